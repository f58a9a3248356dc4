/*
 * Supplies the stand-alone answers to what documents ask of the application: settings, folders,
 * prompts and texts. User settings go through the current AppProfile, while machine settings are
 * read from HKEY_LOCAL_MACHINE by ReadMachineValue, which turns numbers and strings alike into
 * text. DocumentServices() hands out the installed object or a built-in one, so callers need not
 * know which is in force. Methods here call one another as virtuals, so an override of LoadString
 * or GetMachineProfileString also changes the prompts and folders built on it.
 */
#include "costdesk/paragraphs/DocumentServices.h"

#include "costdesk/ui/FilePrompt.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Not owned; null means that the built-in services are in force.
CDocumentServices* g_services = nullptr;

const std::map<unsigned, const char*>& BuiltInTexts()
{
    // Looked up by id, so the order of entries does not matter. Marks such as %d, %s and %1 are
    // returned unfilled, so an edited text must keep the marks its caller fills in.
    static const std::map<unsigned, const char*> texts = {
        {IDS_COSTBOOK_DAMAGED, "This costbook file appears to be damaged."},
        {IDS_COSTBOOK_PAGE_CORRUPT, "Unable to load the indicated costbook.  The file appears corrupted."},
        {118, "The current line will be deleted.  Continue?"},
        {124, "This Costbook has a damaged page table and cannot be used."},
        {125, "The system was unable to load this costbook."},
        {129, "Loading Page %d...Please Wait"},
        {168, "The system is not able to create the default user costbook.  Use the New User Costbook option on "
              "the File menu to create a user costbook."},
        {142, "Open User Costbook"},
        {167, "Can't create the specified user costbook."},
        {175, "Cannot open specified user costbook."},
        {179, "Delete changes and restore the original?"},
        {181, "Migrate Old User Costbook"},
        {183, "Select user costbook to migrate"},
        {184, "Select associated costbook"},
        {185, "Cannot locate costbook for indicated user costbook.  The original costbook is required to perform "
              "migration."},
        {186, "That Costbook doesn't go with the current User Costbook."},
        {190, "The User costbook you have selected is from a previous year.  Would you like to migrate it to the "
              "current costbook now?"},
        {191, "User Costbook Migration requires two different versions (years) of the same book."},
        {193, "This will delete all changes and restore the original values within the selected section.\n\n"
              "You may not be able to undo this change.  Continue?"},
        {252, "Unable to open the file, or the file is not a valid User Costbook.  If the User Costbook is open, "
              "close it before attempting this operaton."},
        {263, "To migrate, you must go from an older costbook to a newer one."},
        {204, "Required program component Extract (the picture-book reader, libExtract.so) is not registered in "
              "the settings folder %1: the costbook opens without its pictures.  To register it, run this, then "
              "open the costbook again:\n  %2"},
        {253, "Create New User Costbook"},
        {258, "Cannot open the default User Costbook (%s).  Do you want to create a new one?\n\n"
              "Yes: choose where to create a new user costbook.\nNo: use the costbook without a user costbook; "
              "its lines cannot be changed."},
        {265, "Please select the store you prefer."},
        {283, "N/A"},
        {323, "You have not selected a localized data region.  You will see average prices, but localized prices "
              "will not be availble until you select a preferred area.  Would you like to go back and select an "
              "area now?"},
        {331, "Unable to load the indicated costbook."},
        {57345, "For Help, press F1"},
        {61699, "Save changes to %1?"},
    };
    return texts;
}

namespace reg = platform::registry;

// The machine value as text: strings as stored, numbers in decimal. False when absent.
bool ReadMachineValue(const std::string& section, const std::string& entry, std::string& out)
{
    // Without a current profile or a registry key name there is no path to look under, and the
    // value counts as absent.
    const reg::AppProfile* profile = reg::AppProfile::Current();
    if (!profile || profile->RegistryKeyName().empty()) return false;
    // With key name K, profile P and section "Settings" this is Software\K\P\Settings.
    std::string path = "Software\\" + profile->RegistryKeyName() + "\\" + profile->ProfileName() + "\\" + section;
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), 0, reg::KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool found = false;
    // The first query passes no buffer and learns the size; the second fetches the bytes.
    if (reg::RegQueryValueEx(key, entry.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // The extra byte keeps the buffer from being empty for a value of size 0, when data()
        // could be null and the call would again ask just for the size.
        std::vector<BYTE> data(size + 1, 0);
        DWORD got = size;
        if (reg::RegQueryValueEx(key, entry.c_str(), nullptr, &type, data.data(), &got) == ERROR_SUCCESS) {
            if (type == reg::REG_DWORD && got >= 4) {
                // Read as signed, so the stored bytes FF FF FF FF become "-1".
                out = std::to_string(static_cast<int32_t>(platform::ReadLE32(data.data())));
                found = true;
            } else if (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ) {
                out.assign(reinterpret_cast<const char*>(data.data()), got);
                // The stored length may include the terminator: the four bytes "abc" and NUL would
                // otherwise give a string of length 4 that does not equal "abc".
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
    // With no current profile reads give the default, and the write methods below return false
    // with nothing stored.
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
    // The default stands in for an absent value; a stored empty string is returned as empty.
    return ReadMachineValue(section, entry, value) ? value : defaultValue;
}

int CDocumentServices::GetMachineProfileInt(const std::string& section, const std::string& entry,
                                            int defaultValue) const
{
    std::string value;
    if (!ReadMachineValue(section, entry, value)) return defaultValue;
    int number = 0;
    // from_chars does not skip leading blanks, so they are passed over here; a value of blanks
    // alone gives the default.
    size_t start = value.find_first_not_of(" \t");
    if (start == std::string::npos) return defaultValue;
    auto [end, ec] = std::from_chars(value.data() + start, value.data() + value.size(), number);
    (void)end;
    // Digits followed by other text still count, so "12 pages" gives 12; "abc", "+5" or a number
    // too large for int gives the default.
    return ec == std::errc() ? number : defaultValue;
}

bool CDocumentServices::HasMachineProfileValue(const std::string& section, const std::string& entry) const
{
    std::string value;
    return ReadMachineValue(section, entry, value);
}

int CDocumentServices::PageCacheSize() const
{
    // Read as unsigned: a negative stored value is a large one and gives the upper bound.
    const auto stored = static_cast<uint32_t>(GetProfileInt("Costbook Options", "PageCacheSize", 5));
    // 0 to 2 become 3, the default 5 stays as it is, and 4294967295, from a stored -1, becomes 30.
    return static_cast<int>(std::clamp<uint32_t>(stored, 3, 30));
}

namespace {

std::string WithFinalSlash(std::string folder)
{
    // An empty folder stays empty; adding a slash would turn it into the root folder.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

} // namespace

std::string CDocumentServices::GetUserCostBookFolder() const
{
    std::string folder = GetMachineProfileString("FileLocations", "UBK", std::string());
    // "CSIDL_PERSONAL" stands for the user's documents folder and is handled like a missing
    // setting.
    if (folder.empty() || folder == "CSIDL_PERSONAL") {
        const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
        const char* home = std::getenv("HOME");
        // A variable that is set but empty counts as unset. With no XDG_DOCUMENTS_DIR and
        // HOME=/home/u the folder is /home/u/Documents, and with neither it is the current folder.
        folder = documents && *documents ? documents : home && *home ? std::string(home) + "/Documents" : ".";
    }
    return WithFinalSlash(platform::NativePath(folder));
}

std::string CDocumentServices::GetProgramFolder() const { return WithFinalSlash(platform::process::ProgramFolder()); }

bool CDocumentServices::PromptForFile(std::string& path, int kind, unsigned titleId, uint32_t flags, bool open)
{
    // The leading :: is needed: inside the class the plain name finds this five-parameter method,
    // not the six-parameter function.
    return ::PromptForFile(path, static_cast<UINT>(kind), titleId, flags, open ? TRUE : FALSE, nullptr) != FALSE;
}

std::string ExtractMissingText(const std::string& text)
{
    const std::string settings = platform::registry::RegistryFolder();
    // Taken without the final slash that GetProgramFolder adds, since the names appended below
    // bring their own.
    const std::string folder = platform::process::ProgramFolder();
    // The settings folder goes in front as an environment assignment, which in a shell holds for
    // this one command. The three paths are quoted separately, so the assignment's name and the
    // blanks between the words stay outside the quoting.
    const std::string command = "TOLVANE_REGISTRY=" + platform::process::ShellWord(settings) + " " +
                                platform::process::ShellWord(folder + "/regcomp") + " " +
                                platform::process::ShellWord(folder + "/libExtract.so");
    std::string out = text;
    // Replaces the first occurrence of each mark; a text without the mark is left as it is.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%1", settings}, {"%2", command}})
        if (const size_t at = out.find(mark); at != std::string::npos) out.replace(at, mark.size(), value);
    return out;
}

void CDocumentServices::ReportExtractMissing()
{
    if (m_extractReported) return;
    // Set before the box opens, so a call that arrives while it is showing returns without opening
    // a second one.
    m_extractReported = true;
    platform::ui::MessageBox(ExtractMissingText(LoadString(204)), {}, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
}

bool CDocumentServices::AskCreateEncryptedUserBook()
{
    // An absent setting reads as 0, so the question is put just on machines where it has been
    // switched on.
    if (GetMachineProfileInt("Settings", "CreateUBKFormat", 0) == 0) return false;
    return platform::ui::MessageBox("Create Encrypted UBK?", {}, platform::ui::MB_YESNO) == platform::ui::IDYES;
}

std::string CDocumentServices::LoadString(unsigned id) const
{
    std::string text;
    if (platform::ui::Strings().Load(id, text)) return text;
    auto it = BuiltInTexts().find(id);
    return it == BuiltInTexts().end() ? std::string() : it->second;
}

CDocumentServices& DocumentServices()
{
    // Made on the first call and kept for the rest of the run, so its wait depth and status text
    // survive while other services are installed.
    static CDocumentServices builtIn;
    return g_services ? *g_services : builtIn;
}

// The caller keeps the installed object alive until it is replaced. The result is null when the
// built-in services were in force, and passing it back restores them. Change services while no
// CWaitCursor exists, because its begin and its end each go to the services in force at that
// moment.
CDocumentServices* SetDocumentServices(CDocumentServices* services)
{
    CDocumentServices* previous = g_services;
    g_services = services;
    return previous;
}

std::string LoadDocumentString(unsigned id) { return DocumentServices().LoadString(id); }
