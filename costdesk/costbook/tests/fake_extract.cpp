// A stand-in Extract server for tests: a "picture book" is a text table instead of an NE file.
// Its first line is "FAKE PICTURE BOOK"; then "S <n> <text>" lines give string n and
// "R <type> <id>" lines a resource (type a name, or "#<number>" for an integer type with bit 15
// set; id the picture number). Every FindResource call is appended to "<book>.log" as
// "<type> <id>" so tests see the order of the lookups.
#include "plugins/extract/ExtractInterfaces.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace com = platform::com;

// Carries no data: every property answers E_NOTIMPL. Getting an object at all tells the caller
// that the lookup succeeded.
class FakeResource : public com::ComObject<IExe16Resource> {
public:
    HRESULT get_wOffset(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_wOffset(int32_t) override { return E_NOTIMPL; }
    HRESULT get_wLength(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_wLength(int32_t) override { return E_NOTIMPL; }
    HRESULT get_wFlags(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_wFlags(int16_t) override { return E_NOTIMPL; }
    HRESULT get_wID(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_wID(int16_t) override { return E_NOTIMPL; }
    HRESULT get_ResourceName(std::string*) override { return E_NOTIMPL; }
    HRESULT put_ResourceName(const std::string&) override { return E_NOTIMPL; }
};

// ReadFile has to come first. It fills the string and resource tables, and FindResource and
// LoadStringResource then answer from them.
class FakeExe16Info : public com::ComObject<IExe16Info> {
public:
    HRESULT get_OldHeader(IExe16OldHeader**) override { return E_NOTIMPL; }
    HRESULT put_OldHeader(IExe16OldHeader*) override { return E_NOTIMPL; }
    HRESULT get_NewHeader(IExe16NewHeader**) override { return E_NOTIMPL; }
    HRESULT put_NewHeader(IExe16NewHeader*) override { return E_NOTIMPL; }
    HRESULT get_EntryPointTable(IExe16EntryTable**) override { return E_NOTIMPL; }
    HRESULT put_EntryPointTable(IExe16EntryTable*) override { return E_NOTIMPL; }
    HRESULT get_ResourceTypes(IExe16ResourceTypes**) override { return E_NOTIMPL; }
    HRESULT put_ResourceTypes(IExe16ResourceTypes*) override { return E_NOTIMPL; }
    HRESULT get_Filename(std::string* value) override
    {
        if (!value) return E_POINTER;
        *value = m_file;
        return S_OK;
    }
    HRESULT ReadFile(const std::string& fileName) override
    {
        std::ifstream in(fileName);
        std::string line;
        // A file that is absent, empty or has another first line fails with the same code, as a
        // picture book with an unreadable header.
        if (!in || !std::getline(in, line) || line != "FAKE PICTURE BOOK")
            return Exe16ErrorCode(kExe16ErrReadingOldHeader);
        // Set after the header check, so a refused file does not change the name that the log path
        // is built from.
        m_file = fileName;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind, key;
            fields >> kind >> key;
            if (kind == "S") {
                std::string text;
                // Skips the blanks after the number and takes the rest of the line, so the text
                // may contain spaces.
                std::getline(fields >> std::ws, text);
                m_strings[std::stoi(key)] = text;
            } else if (kind == "R") {
                int id = 0;
                fields >> id;
                // Integer ids carry bit 15 in NE resource tables, so picture 5 is stored as
                // 0x8005, which is 32773.
                m_resources.insert({key, id | 0x8000});
            }
        }
        return S_OK;
    }
    HRESULT FindResource(const com::VARIANT& type, const com::VARIANT& resource, IExe16Resource** found) override
    {
        if (!found) return E_POINTER;
        *found = nullptr;
        std::string typeName;
        // A type given by name is used as it is. An integer type becomes "#" and its unsigned
        // value, the same spelling the table uses.
        if (type.vt == com::VT_BSTR) typeName = type.bstrVal;
        else if (type.vt == com::VT_I2) typeName = "#" + std::to_string(static_cast<uint16_t>(type.iVal));
        else return E_INVALIDARG;
        if (resource.vt != com::VT_I2) return E_INVALIDARG;
        // An id with bit 15 set is negative as a 16-bit integer. Going through uint16_t turns
        // -32763 back into 32773, the value ReadFile stored.
        const int id = static_cast<uint16_t>(resource.iVal);
        // Written before the lookup, so failed searches appear in the log too. The temporary
        // stream closes at the end of the statement, and a test can read the line at once.
        std::ofstream(m_file + ".log", std::ios::app) << typeName << ' ' << id << '\n';
        bool typeKnown = false;
        // Looks for the type by itself so that an unknown type and a missing id under a known type
        // give different error codes.
        for (const auto& entry : m_resources) typeKnown = typeKnown || entry.first == typeName;
        if (!typeKnown) return Exe16ErrorCode(kExe16ErrCantFindResourceType);
        if (!m_resources.count({typeName, id})) return Exe16ErrorCode(kExe16ErrCantFindResourceItem);
        return com::CreateComObject<FakeResource>(IExe16Resource::kIID, reinterpret_cast<void**>(found));
    }
    HRESULT LoadStringResource(int16_t number, std::string* text) override
    {
        if (!text) return E_POINTER;
        auto it = m_strings.find(number);
        if (it == m_strings.end()) {
            // A missing string leaves the caller with empty text, not with what the variable held
            // before.
            text->clear();
            return Exe16ErrorCode(kExe16ErrCantFindResourceItem);
        }
        *text = it->second;
        return S_OK;
    }

private:
    std::string m_file;
    std::map<int, std::string> m_strings;
    // Pairs of type name and id, the id with bit 15 already set.
    std::set<std::pair<std::string, int>> m_resources;
};

// The fake is listed under CLSID_Exe16Info, so code that creates that class from this server gets
// the text-table reader.
const com::ClassEntry kClasses[] = {
    {CLSID_Exe16Info, "Test.FakeExtract.1", "Test.FakeExtract", "Fake picture-book reader", "Apartment",
     &com::FactoryOf<FakeExe16Info>},
};

} // namespace

TOLVANE_COM_SERVER(kClasses)
