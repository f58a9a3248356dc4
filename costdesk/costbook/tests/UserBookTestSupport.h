// Pieces shared by the user costbook tests: a folder of their own, scripted prompts, services
// that answer the encipherment question, a file system that fails on purpose, and a reader
// that checks a file the way the program opens it.
#pragma once

#include "costdesk/paragraphs/tests/TestSupport.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "costdesk/costbook/UserBookFiles.h"
#include "costdesk/costbook/UserCostBook.h"
#include "costdesk/costbook/testsupport/UserBookWriter.h"
#include "platform/ui/ui.h"

#include <csignal>
#include <filesystem>
#include <map>
#include <set>

class EncipherServices : public CTestDocumentServices {
public:
    bool AskCreateEncryptedUserBook() override { return encipher; }
    bool encipher = false;
};

class FailingFileSystem;

// A disk file whose writes draw on the file system's budget; the write that finds it spent
// writes half its bytes (a torn write, unless tear is off) and fails as a full disk.
class BudgetFile : public CFile {
public:
    explicit BudgetFile(FailingFileSystem& files) : m_files(files) {}
    void Write(const void* buffer, UINT count) override;

private:
    FailingFileSystem& m_files;
};

class FailingFileSystem : public CUserBookFileSystem {
public:
    std::unique_ptr<CFile> OpenFile(const std::string& path, UINT flags, CFileException* error) override
    {
        auto file = std::make_unique<BudgetFile>(*this);
        if (!file->Open(path, flags, error)) return nullptr;
        return file;
    }
    void Rename(const std::string& from, const std::string& to) override
    {
        ++renames;
        if (failRenames) {
            // A move that failed half way: the target is left empty.
            if (emptyTargetOnFailedRename) std::filesystem::resize_file(to, 0);
            throw CFileException(CFileException::accessDenied, 13, from);
        }
        CUserBookFileSystem::Rename(from, to);
    }

    int budget = -1; // writes allowed; -1 for no limit
    int writes = 0;
    int renames = 0;
    bool failRenames = false;
    bool emptyTargetOnFailedRename = false;
    bool tear = true;
    bool killAtBudget = false; // the write that finds the budget spent kills the process instead
};

inline void BudgetFile::Write(const void* buffer, UINT count)
{
    if (m_files.budget >= 0 && m_files.writes++ >= m_files.budget) {
        if (m_files.killAtBudget) ::raise(SIGKILL);
        if (m_files.tear && count > 1) CFile::Write(buffer, count / 2);
        throw CFileException(CFileException::diskFull, 28, GetFilePath());
    }
    CFile::Write(buffer, count);
}

class UserBookTest : public ::testing::Test {
protected:
    UserBookTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("costdesk_ubk_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          promptScope(prompt)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        previousServices = SetDocumentServices(&services);
        previousFiles = SetUserBookFileSystem(&files);
    }
    ~UserBookTest() override
    {
        SetUserBookFileSystem(previousFiles);
        SetDocumentServices(previousServices);
        std::filesystem::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // The names of the files in the test's folder.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // How many prompts showed the text of a message id (its start, before any "%s").
    int Asked(unsigned id) const
    {
        std::string text = LoadUserBookString(id);
        text = text.substr(0, text.find("%s"));
        int n = 0;
        for (const auto& p : prompt.Asked()) n += p.text.compare(0, text.size(), text) == 0;
        return n;
    }

    std::filesystem::path folder;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService promptScope;
    EncipherServices services;
    FailingFileSystem files;
    CDocumentServices* previousServices = nullptr;
    CUserBookFileSystem* previousFiles = nullptr;
};

// Every chain of a version-3 file read as the program reads it: record number -> the texts
// with (position, sub-position). Empty optional when the header, the table or a chain fails.
using ChainTexts = std::map<uint32_t, std::vector<std::tuple<uint16_t, uint16_t, std::string>>>;

inline std::optional<ChainTexts> ReadAllChains(const std::string& path)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return std::nullopt;
    CUserBookHeader header;
    int enciphered = 0;
    if (!CUserCostBook::IsCurrentFormat(file, header, enciphered)) return std::nullopt;
    CRecordIndex table;
    if (!table.Load(file, header.GetRecordTableOffset(), header.GetRecordCount(), enciphered != 0))
        return std::nullopt;
    ChainTexts chains;
    for (uint32_t r = 0; r < table.GetCount(); ++r) {
        if (table.GetAt(r) == 0) continue;
        auto list = CUserCostBook::ReadRecordList(r, file, table, false, enciphered != 0);
        if (!list) return std::nullopt;
        for (int i = 0; i < list->GetCount(); ++i) {
            const CUserBookRec* record = list->GetAt(i);
            chains[r].emplace_back(record->m_position, record->m_subPosition, record->m_text);
        }
    }
    return chains;
}

// A costbook paragraph of a page as the page loader makes it: a text paragraph with its
// costbook record number.
inline CParagraph* MakeBookParagraph(uint32_t recordNumber, const std::string& text, CParagraphOwner* owner)
{
    CParagraph* p = CreateParagraphObject(0);
    p->SetOwner(owner);
    p->SetText(text);
    p->SetRecordRef(recordNumber);
    return p;
}
