/*
 * Supplies document code with settings, message texts and one yes/no prompt through a replaceable
 * service object. Ordinary settings are read and written through the current application profile,
 * while machine settings are only read, straight from HKEY_LOCAL_MACHINE. DocumentServices()
 * returns the object set by SetDocumentServices, or a built-in one when none is set, and
 * LoadDocumentString asks whichever is current.
 */
#include "costdesk/documents/DocumentServices.h"

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

#include <charconv>
#include <map>
#include <vector>

namespace {

// The replacement set by SetDocumentServices, not owned here; null selects the built-in object. It
// must outlive its use or be reset first.
CDocumentServices* g_services = nullptr;

const std::map<unsigned, const char*>& BuiltInTexts()
{
    static const std::map<unsigned, const char*> texts = {
        {IDS_COSTBOOK_DAMAGED, "This costbook file appears to be damaged."},
        {IDS_COSTBOOK_PAGE_CORRUPT, "Unable to load the indicated costbook.  The file appears corrupted."},
    };
    return texts;
}

namespace reg = platform::registry;

// The machine value as text: strings as stored, numbers in decimal. False when absent.
bool ReadMachineValue(const std::string& section, const std::string& entry, std::string& out)
{
    const reg::AppProfile* profile = reg::AppProfile::Current();
    if (!profile || profile->RegistryKeyName().empty()) return false;
    std::string path = "Software\\" + profile->RegistryKeyName() + "\\" + profile->ProfileName() + "\\" + section;
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), 0, reg::KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool found = false;
    // The first query only asks for the size, the second fetches the data. If the value has grown
    // in between, the second query fails and the value counts as absent.
    if (reg::RegQueryValueEx(key, entry.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // The extra byte keeps the buffer non-empty for a value of size 0.
        std::vector<BYTE> data(size + 1, 0);
        DWORD got = size;
        if (reg::RegQueryValueEx(key, entry.c_str(), nullptr, &type, data.data(), &got) == ERROR_SUCCESS) {
            if (type == reg::REG_DWORD && got >= 4) {
                // Read as signed, so a stored 0xFFFFFFFF becomes "-1" and fits the int parsing in
                // GetMachineProfileInt.
                out = std::to_string(static_cast<int32_t>(platform::ReadLE32(data.data())));
                found = true;
            } else if (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ) {
                out.assign(reinterpret_cast<const char*>(data.data()), got);
                // The stored size may include the terminating zero, so the text is cut at the
                // first one. Without a zero it is kept whole.
                out.resize(out.find('\0') == std::string::npos ? out.size() : out.find('\0'));
                found = true;
            }
        }
    }
    reg::RegCloseKey(key);
    return found;
}

} // namespace

std::string CDocumentServices::GetProfileString(const std::string& section, const std::string& entry,
                                                const std::string& defaultValue) const
{
    const reg::AppProfile* profile = reg::AppProfile::Current();
    return profile ? profile->GetProfileString(section, entry, defaultValue.c_str()) : defaultValue;
}

int CDocumentServices::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    const reg::AppProfile* profile = reg::AppProfile::Current();
    return profile ? static_cast<int>(profile->GetProfileInt(section, entry, defaultValue)) : defaultValue;
}

bool CDocumentServices::WriteProfileString(const std::string& section, const std::string& entry,
                                           const std::string& value)
{
    const reg::AppProfile* profile = reg::AppProfile::Current();
    return profile && profile->WriteProfileString(section, entry.c_str(), value.c_str());
}

bool CDocumentServices::WriteProfileInt(const std::string& section, const std::string& entry, int value)
{
    const reg::AppProfile* profile = reg::AppProfile::Current();
    return profile && profile->WriteProfileInt(section, entry, value);
}

std::string CDocumentServices::GetMachineProfileString(const std::string& section, const std::string& entry,
                                                       const std::string& defaultValue) const
{
    std::string value;
    return ReadMachineValue(section, entry, value) ? value : defaultValue;
}

int CDocumentServices::GetMachineProfileInt(const std::string& section, const std::string& entry,
                                            int defaultValue) const
{
    std::string value;
    if (!ReadMachineValue(section, entry, value)) return defaultValue;
    int number = 0;
    size_t start = value.find_first_not_of(" \t");
    if (start == std::string::npos) return defaultValue;
    // Leading digits are enough: "12 days" gives 12. Text with no number at the start, a leading
    // plus sign or a number too large for int gives the default.
    auto [end, ec] = std::from_chars(value.data() + start, value.data() + value.size(), number);
    (void)end;
    return ec == std::errc() ? number : defaultValue;
}

bool CDocumentServices::AskCreateEncryptedUserBook()
{
    // The question appears only when the machine setting is present and not 0; otherwise the
    // answer is no without asking.
    if (GetMachineProfileInt("Settings", "CreateUBKFormat", 0) == 0) return false;
    return platform::ui::MessageBox("Create Encrypted UBK?", {}, platform::ui::MB_YESNO) == platform::ui::IDYES;
}

std::string CDocumentServices::LoadString(unsigned id) const
{
    std::string text;
    // The string table comes first; the built-in texts cover only ids it cannot supply, and an id
    // unknown to both gives an empty string.
    if (platform::ui::Strings().Load(id, text)) return text;
    auto it = BuiltInTexts().find(id);
    return it == BuiltInTexts().end() ? std::string() : it->second;
}

CDocumentServices& DocumentServices()
{
    static CDocumentServices builtIn;
    return g_services ? *g_services : builtIn;
}

CDocumentServices* SetDocumentServices(CDocumentServices* services)
{
    // Returning the old pointer lets a caller put it back later. It is null if the built-in object
    // was in use.
    CDocumentServices* previous = g_services;
    g_services = services;
    return previous;
}

std::string LoadDocumentString(unsigned id) { return DocumentServices().LoadString(id); }
