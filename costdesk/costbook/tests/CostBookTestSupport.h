// Pieces of the costbook document tests: a temporary registry with the program's profile,
// services that record what the document asked of the application, a fake area-factor host,
// client and plug-in object, a view that keeps the page-cache hints, and books from the test
// writer in a folder of the test's own.
#pragma once

#include "UserBookTestSupport.h"

#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/ui/ui.h"
#include "plugins/areafactors/AreaFactorInterfaces.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace reg = platform::registry;
namespace ui = platform::ui;

inline constexpr CLSID kOtherPlugin{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The plug-in object of a fake host: a display title and, as IMatrix3, a caption of its own.
class FakeMatrixObject : public platform::com::ComObject<IMatrix3> {
public:
    // The displayTitle field is a suffix: the title "Book" with " 2026" gives "Book 2026". While
    // it is empty the call answers E_NOTIMPL and leaves the output alone, as an object without
    // this feature would.
    HRESULT get_DisplayBookTitle(const std::string& title, std::string* value) override
    {
        if (!value) return E_POINTER;
        if (displayTitle.empty()) return E_NOTIMPL;
        *value = title + displayTitle;
        return S_OK;
    }
    // This and the other E_NOTIMPL methods write nothing to their outputs, so a caller must go by
    // the result code.
    HRESULT get_MatrixGuid(std::string*) override { return E_NOTIMPL; }
    HRESULT get_MSIProductCode(std::string*) override { return E_NOTIMPL; }
    HRESULT get_MSIProductCodeFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    HRESULT get_ZoneID(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_ZoneID(int32_t) override { return E_NOTIMPL; }
    HRESULT get_FileFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    HRESULT LoadFromRegistry(const std::string&) override { return E_NOTIMPL; }
    HRESULT SaveToRegistry(const std::string&) override { return E_NOTIMPL; }
    HRESULT get_ConfigFileName(std::string*) override { return E_NOTIMPL; }
    HRESULT GetStreams(int32_t, std::string*, std::string*, std::string*) override { return E_NOTIMPL; }
    HRESULT get_UpdateProjectName(std::string*) override { return E_NOTIMPL; }
    HRESULT get_UpdateQueryPrompt(std::string*) override { return E_NOTIMPL; }
    HRESULT get_StoreFilter(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_StoreFilter(int32_t) override { return E_NOTIMPL; }
    HRESULT get_ZoneSelectorDialogTitle(std::string* value) override
    {
        if (!value) return E_POINTER;
        // An empty caption counts as not implemented, so a newly made object offers neither title
        // nor caption until the test sets them.
        if (zoneCaption.empty()) return E_NOTIMPL;
        *value = zoneCaption;
        return S_OK;
    }

    std::string displayTitle;
    std::string zoneCaption;
};

// A client whose material answers are set per key text ("1-1-000001" -> adjustment); keys not
// listed give an empty adjustment.
class FakeClient : public CMatrixClient {
public:
    bool HasLoadFailed() const override { return loadFailed; }
    bool AreTablesLoaded() const override { return tablesLoaded; }
    int32_t GetZone() const override { return zone; }
    // Labor is the only category a test can switch off; the others are reported as enabled.
    bool IsFactorEnabled(int category) const override { return category == Labor ? laborEnabled : true; }
    CAdjustment LookupMaterial(const CMatrixIdList& ids) override
    {
        // Counts misses as well as hits. The lookup uses find, so asking for an unlisted key does
        // not add it to the map.
        ++materialLookups;
        auto it = material.find(ids.ToString());
        return it == material.end() ? CAdjustment() : it->second;
    }
    // Gives the same adjustment whatever the ids are, unlike material, which is looked up by key.
    CAdjustment LookupLabor(const CMatrixIdList&) override { return labor; }
    CAdjustment LookupEquipment(const CMatrixIdList&) override { return {}; }
    // Without an object the result is a null pointer. Both arms spell out the type because a
    // conditional needs a common one.
    platform::com::ComPtr<IMatrix> GetMatrix() const override
    {
        return object ? platform::com::ComPtr<IMatrix>(object.Get()) : platform::com::ComPtr<IMatrix>();
    }

    bool loadFailed = false, tablesLoaded = true, laborEnabled = true;
    int32_t zone = 0;
    int materialLookups = 0;
    std::map<std::string, CAdjustment> material;
    CAdjustment labor;
    platform::com::ComPtr<FakeMatrixObject> object;
};

// Hands out no client: GetClient fails and leaves the caller's pointer as it was. What a test can
// steer is the zone, the availability and the list of property objects.
class FakeHost : public CMatrixHost {
public:
    HRESULT GetClient(std::shared_ptr<CMatrixClient>&) override { return E_NOTIMPL; }
    HRESULT GetDataInfo(int32_t, MatrixDataInfo&) override { return E_NOTIMPL; }
    void DeleteClients() override {}
    // Appends to the caller's list without clearing it. The result is 0 when something was added
    // and 1 when there was nothing to add.
    int AddPropertyObject(std::vector<platform::com::ComPtr<platform::com::IUnknown>>& list) override
    {
        for (auto& object : objects) list.push_back(object);
        return objects.empty() ? 1 : 0;
    }
    bool RefreshClients() override { return false; }
    void ReloadClients() override {}
    int32_t GetDefaultZone() override
    {
        ++zoneReads;
        // Runs before zone is read, so a callback that sets zone from 0 to 5 makes this same call
        // return 5. It also lets a test act in the middle of the document's zone query.
        if (onZone) onZone();
        return zone;
    }
    bool IsMatrixAvailable() override { return available; }

    bool available = true;
    int32_t zone = 0;
    int zoneReads = 0;
    std::function<void()> onZone;
    std::vector<platform::com::ComPtr<platform::com::IUnknown>> objects;
};

class CostBookServices : public CTestDocumentServices {
public:
    std::string GetUserCostBookFolder() const override { return userBookFolder; }
    std::string GetProgramFolder() const override { return programFolder; }
    // Records the text and still passes it to the base, which keeps its own behaviour.
    void SetStatusText(const std::string& text) override
    {
        statusTexts.push_back(text);
        CDocumentServices::SetStatusText(text);
    }
    bool AskCreateEncryptedUserBook() override { return encipher; }
    // Answers come from the front of sheetAnswers, one for each call: {1, 2} gives 1, then 2, then
    // 0 from there on. The captions of all calls are kept, but noApply only from the latest.
    int ShowObjectPropertySheet(const std::string& caption, const ObjectList&, bool noApply) override
    {
        sheetCaptions.push_back(caption);
        sheetNoApply = noApply;
        if (sheetAnswers.empty()) return 0;
        int answer = sheetAnswers.front();
        sheetAnswers.erase(sheetAnswers.begin());
        return answer;
    }

    std::string userBookFolder;
    std::string programFolder;
    std::vector<std::string> statusTexts;
    std::vector<std::string> sheetCaptions;
    std::vector<int> sheetAnswers;
    bool sheetNoApply = false;
    bool encipher = false;
};

// Keeps a copy of every page-cache hint the document sends.
class HintView : public CDocumentObserver {
public:
    // Counts every update, with or without a hint. The cast gives null for a null hint or one of
    // another type, and such updates leave the hints list unchanged.
    void OnDocumentUpdate(CDocumentObserver*, intptr_t, CObject* hint) override
    {
        ++updates;
        if (auto* h = dynamic_cast<CCostBookHint*>(hint)) hints.push_back(*h);
    }
    std::vector<CCostBookHint> hints;
    int updates = 0;
};

// Counts the seeks to each record, to see which pages were read.
class CountingCostBookDoc : public CCostBookDoc {
public:
    ULONGLONG SeekRecord(uint32_t record) override
    {
        // A record's first seek creates its entry at 0 and makes it 1. Counting comes before the
        // base call, so a seek that fails there is counted too.
        ++seeks[record];
        return CCostBookDoc::SeekRecord(record);
    }
    std::map<uint32_t, int> seeks;
};

// The order of the members matters. The registry is declared before the profile and the prompt
// before its scope, so the later one can use the earlier and is destroyed first. The constructor
// installs pointers to profile and services, and the destructor takes them out while both still
// exist.
class CostBookTest : public ::testing::Test {
protected:
    // The process id and the test's name make the folder, so tests run in parallel processes do
    // not meet. A test must be running when this is constructed, as current_test_info is null
    // otherwise.
    CostBookTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("costdesk_cbk_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          profile("CostDesk", "Tolvane"), promptScope(prompt)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "ubk");
        reg::AppProfile::SetCurrent(&profile);
        // Both folder names end in a slash. Only ubk is created on disk; program is just a name
        // until a test makes it.
        services.userBookFolder = (folder / "ubk").string() + "/";
        services.programFolder = (folder / "program").string() + "/";
        // These books have no pictures and the temporary registry no Extract: its message is
        // the picture tests' business.
        services.m_extractReported = true;
        previousServices = SetDocumentServices(&services);
        // These are static and would carry over from one test to the next in the same process.
        CCostBookDoc::s_migrationInProgress = false;
        CCostBookDoc::s_pendingMigrationPath.clear();
    }
    ~CostBookTest() override
    {
        // Both installed pointers refer to members of this fixture and must be gone before those
        // are destroyed.
        SetDocumentServices(previousServices);
        reg::AppProfile::SetCurrent(nullptr);
        std::filesystem::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // A book of pages first..last, each a page paragraph and count text lines.
    static CTestCostbookWriter Book(uint32_t first, uint32_t last, int count = 2)
    {
        // With last below first the book has no pages. The header takes the first page as 16 bits,
        // so first must stay within 65535 to match the page numbers.
        CTestCostbookWriter writer;
        for (uint32_t p = first; p <= last; ++p) {
            writer.pages.push_back(MakeTestPage(p, count));
            writer.pages.back().records[0].tag = "P" + std::to_string(p); // the page number, as compiled
        }
        writer.header.Book().SetFirstPage(static_cast<uint16_t>(first));
        return writer;
    }
    // A failed save marks the test as failed but does not stop it, and the path is returned all
    // the same.
    std::string Save(CTestCostbookWriter& writer, const std::string& name)
    {
        std::string path = Path(name);
        EXPECT_TRUE(writer.Save(path));
        return path;
    }

    // Creates the key when it is missing. The ASSERT leaves only this function, so the calling
    // test goes on after a failure.
    static void SetMachine(const std::string& section, const std::string& entry, DWORD value)
    {
        const std::string key = "Software\\Tolvane\\CostDesk\\" + section;
        reg::HKEY h = nullptr;
        ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, reg::KEY_ALL_ACCESS,
                                      nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        BYTE data[4];
        // Writes the bytes in little-endian order whatever the host: 1 becomes 01 00 00 00.
        platform::WriteLE32(data, value);
        reg::RegSetValueEx(h, entry.c_str(), 0, reg::REG_DWORD, data, 4);
        reg::RegCloseKey(h);
    }
    static void ClearMachine(const std::string& section, const std::string& entry)
    {
        const std::string key = "Software\\Tolvane\\CostDesk\\" + section;
        reg::HKEY h = nullptr;
        // With no key there is no value to clear, so this is not a failure. Otherwise the value
        // goes and the key stays.
        if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, key.c_str(), 0, reg::KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
        reg::RegDeleteValue(h, entry.c_str());
        reg::RegCloseKey(h);
    }

    // How many prompts began with the text of a document string (up to any "%").
    int Asked(unsigned id) const
    {
        // Compares only the fixed start of the message: "Open %s?" is cut to "Open ". A string
        // with no percent sign is compared whole, as the start of the prompt. One that begins with
        // the sign leaves an empty start, which matches every prompt.
        std::string text = LoadDocumentString(id);
        text = text.substr(0, text.find('%'));
        int n = 0;
        for (const auto& p : prompt.Asked()) n += p.text.compare(0, text.size(), text) == 0;
        return n;
    }

    std::filesystem::path folder;
    TempRegistry registry;
    reg::AppProfile profile;
    ui::ScriptedPrompt prompt;
    ui::ScopedPromptService promptScope;
    CostBookServices services;
    CDocumentServices* previousServices = nullptr;
};

// A paragraph for the filter fixtures: kind, text and attribute text.
inline CParagraph* FilterLine(CParagraphOwner* owner, int type, const std::string& text,
                              const std::string& attributes = {})
{
    // Returns a raw pointer that this function does not keep; releasing the paragraph is up to the
    // caller or the list it is put in.
    CParagraph* p = CreateParagraphObject(type);
    p->SetOwner(owner);
    p->SetText(text);
    // Without attribute text the paragraph keeps the attributes it was created with. Text that
    // does not parse fails the test, with the text in the message, but the paragraph is still
    // returned.
    if (!attributes.empty()) {
        CParagraphAttributes record;
        EXPECT_EQ(record.Parse(attributes), CParagraphAttributes::ParseOk) << attributes;
        p->SetAttributes(record);
    }
    return p;
}

inline std::vector<std::string> Texts(const CParagraphList& list)
{
    std::vector<std::string> out;
    // GetNext moves p on as it returns the paragraph, which is why the loop has no step of its
    // own.
    for (POSITION p = list.GetHeadPosition(); p;) out.push_back(list.GetNext(p)->GetText());
    return out;
}

inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    // A missing file gives an empty vector. The stream buffer iterators copy raw bytes, so white
    // space and zero bytes are kept.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
