// Reading the settings at start-up and writing them at exit. U is the per-user profile
// (HKEY_CURRENT_USER\Software\Tolvane\<profile>), M the machine store (HKEY_LOCAL_MACHINE).
#include "costdesk/app/EstimatorApp.h"

#include "costdesk/ui/WindowPlacement.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/base/base.h"

#include <cstdlib>
#include <cstdio>

using platform::OleDateTime;

namespace {

// The parse's outcome isn't passed on, so a caller that must tell a usable date from a bad one
// asks IsValid on the result, as the default costbook choice in LoadSettings does.
OleDateTime ParseSettingDate(const std::string& text)
{
    OleDateTime date;
    date.ParseDateTime(text);
    return date;
}

// Gives a rate six decimals and a dot whatever the locale: 8.25 becomes "8.250000" even where
// printf would produce "8,250000". SaveSettings compares these texts, not the doubles, so a change
// beyond the sixth decimal doesn't count as a change and is not written.
std::string FormatRate(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value); // "%lf": the numbers are ours, the "C" locale's
    std::string out = text;
    for (char& c : out)
        if (c == ',') c = '.';
    return out;
}

double ParseRate(const std::string& text)
{
    // Starting from 0 gives the rate a defined value should the parser store nothing.
    double value = 0;
    platform::ParseDecimalNumber(text, value);
    return value;
}

// The user's documents folder: $XDG_DOCUMENTS_DIR when set, else ~/Documents when it exists,
// else the home folder.
std::string DocumentsFolder()
{
    // A variable that is set but empty counts as unset. The folder it names is taken without
    // checking that it exists, unlike ~/Documents below.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    // An empty result means no folder could be determined; ResolveFolder tests for it before
    // replacing anything.
    if (!home || !*home) return {};
    std::string documents = std::string(home) + "/Documents";
    return CheckDirectoryExists(documents) ? documents : std::string(home);
}

// An empty setting and the literal text "CSIDL_PERSONAL" both stand for the documents folder. The
// work is done on a copy, so the setting keeps its stored form and SaveSettings never sees the
// resolved path as a change.
std::string ResolveFolder(const std::string& member)
{
    std::string folder = member;
    if (folder.empty() || folder == "CSIDL_PERSONAL") {
        std::string documents = DocumentsFolder();
        if (!documents.empty()) folder = documents;
    }
    return folder.empty() ? folder : ForceFinalSlash(folder);
}

} // namespace

// The order matters here: the user store is topped up from the machine store part way through, the
// next update date is worked out before the last one is replaced, and the snapshot that
// SaveSettings compares against is taken once every setting is in place.
void CEstimatorApp::LoadSettings()
{
    EstimateOptions& e = m_settings.estimate;
    CostbookOptions& c = m_settings.costbook;
    PriceUpdateInfo& p = m_settings.priceUpdate;
    FileLocationSettings& f = m_settings.locations;
    auto userInt = [this](const char* section, const char* entry, int def) {
        return static_cast<int>(AppProfile::GetProfileInt(section, entry, def));
    };
    auto userText = [this](const char* section, const char* entry, const std::string& def) {
        return AppProfile::GetProfileString(section, entry, def.c_str());
    };
    auto machineInt = [this](const char* section, const char* entry, int def) {
        return static_cast<int>(CMyApp::GetMachineProfileInt(section, entry, def));
    };
    auto machineText = [this](const char* section, const char* entry, const std::string& def) {
        return CMyApp::GetMachineProfileString(section, entry, def.c_str());
    };

    e.showTipOfDay = userInt("Settings", "ShowTipOfDay", 1);
    e.currentTip = static_cast<uint16_t>(userInt("Settings", "CurrentTipOfDay", 1));
    // A missing entry counts as a first run; SaveSettings stores 0 to end that state.
    m_firstRun = userInt("Settings", "FirstRun", 1);
    // This is not read from the store: each load resets it, and SaveSettings writes whatever it
    // holds by then, on a first run only.
    m_automaticWindows = 0;

    // -2 marks "not set", which keeps a stored 0 distinct from a missing entry. The user's value
    // wins, then the machine's, then 1, and any other non-zero value becomes 1. With no user entry
    // and a machine 0 the result is 0; a user 5 gives 1.
    int machineColour = machineInt("Settings", "ColorCostLines", -2);
    int userColour = userInt("Settings", "ColorCostLines", -2);
    c.colorCostLines = userColour != -2 ? userColour != 0 : machineColour != -2 ? machineColour != 0 : 1;

    e.appTitle = machineText("Settings", "AppTitle", "Pravik");
    e.pasteCostlineTitles = userInt("Settings", "PasteCostlineTitles", 1);
    c.showWebConnectWarnings = userInt("Settings", "ShowWebConnectWarnings", 1);
    std::string helpPath = machineText("Settings", "HelpPath", "");
    // Without a machine entry the help path already in effect is left alone.
    if (!helpPath.empty()) SetHelpFilePath(helpPath);
    // The file name is appended directly, so m_programFolder must be set before this runs and must
    // end in a separator.
    e.configFile = machineText("Settings", "ConfigFile", m_programFolder + "PVKCFG.DAT");
    e.tipsFile = machineText("Settings", "TipsFile", m_programFolder + "HELP.TPS");

    // Machine values fill what the user never set; everything read from U below sees them.
    std::string path = "software\\" + RegistryKeyName() + "\\" + ProfileName();
    // Both sides use the same path, so entries keep their section and name. The user reads above
    // happen before this copy and don't see what it brings in; ColorCostLines therefore consults
    // both stores itself.
    CopyRegistrySettings(platform::registry::HKEY_LOCAL_MACHINE, path, platform::registry::HKEY_CURRENT_USER, path,
                         FALSE, TRUE, FALSE);

    p.updateSite = machineText("MatrixUpdates", "FtpSite", "");
    p.days = machineInt("MatrixUpdates", "Days", 1);
    p.tellUserUpdateOk = machineInt("MatrixUpdates", "TellUserUpdateOk", 0) != 0;
    std::string machineCostBooks = machineText("FileLocations", "CBK", "");

    std::string nextText = machineText("MatrixUpdates", "NextDate", "");
    OleDateTime next;
    // A stored date wins. Otherwise the date is counted from the last update still in memory,
    // which is why LastDate is read only afterwards and Days before: with Days at 7, a last update
    // on 10 March gives 17 March. A last update that is invalid or from 1980 or earlier is passed
    // over in favour of the current time.
    if (!nextText.empty()) {
        next = ParseSettingDate(nextText);
    } else if (p.lastUpdate.IsValid() && p.lastUpdate.GetYear() > 1980) {
        next = p.lastUpdate + p.days; // the previous load's last update, as documented
    } else {
        next = OleDateTime::GetCurrentTime();
    }
    // Only the day is kept. The snapshot below is built from this shortened value, so dropping the
    // time does not by itself cause a write at exit.
    p.nextUpdate = next.DatePart();
    std::string lastText = machineText("MatrixUpdates", "LastDate", "");
    p.lastUpdate = lastText.empty() ? OleDateTime::Null() : ParseSettingDate(lastText);

    e.doubleSpacing = userInt("Estimate Options", "DblSpace", 0);
    e.showAdjustments = userInt("Estimate Options", "ShowAdjust", 0);
    e.showUnits = userInt("Estimate Options", "ShowUnits", 0);
    e.allowWageAdjustment = userInt("Estimate Options", "AllowWageAdj", 1);
    e.splitEstimateToTop = userInt("Estimate Options", "SplitEstimateToTop", 0);
    e.enableAutoSave = userInt("Estimate Options", "EnableAutoSave", 1);
    e.autoSaveInterval = static_cast<uint16_t>(userInt("Estimate Options", "AutoSaveInterval", 10));

    OleDateTime machineTime = ParseSettingDate(machineText("Costbook Options", "DefCostBookTime", ""));
    OleDateTime userTime = ParseSettingDate(userText("Costbook Options", "DefCostBookTime", ""));
    // The machine's book wins only when its time is valid and the user's is invalid or earlier;
    // equal times go to the user. Machine 1 May against user 1 April takes the machine's book,
    // user 1 May takes the user's.
    bool usersChoice = !machineTime.IsValid() || (userTime.IsValid() && machineTime <= userTime);
    std::string machineBook = machineText("Costbook Options", "DefCostBook", "");
    e.defaultCostBook = machineBook;
    // An empty machine book never wins, whatever the times say, and a user without an entry of
    // their own still gets the machine's book as the default.
    if (usersChoice || machineBook.empty()) e.defaultCostBook = userText("Costbook Options", "DefCostBook", machineBook);

    unsigned cache = AppProfile::GetProfileInt("Costbook Options", "PageCacheSize", 5);
    // Limits the size to 3..30: 2 becomes 3, 50 becomes 30. Because the value is unsigned, a
    // stored -1 turns into a huge number and ends at 30, not 3.
    c.pageCacheSize = cache <= 3 ? 3 : cache >= 30 ? 30 : static_cast<int>(cache);
    c.oldStyleIndex = userInt("Costbook Options", "OldStyleIndex", 0);

    m_costDialogMode = userInt("Takeoff", "CostInfoDialogMode", 0);
    c.enableTakeoffDevices = userInt("Takeoff", "EnableTakeoffDevices", 0);
    c.defaultTakeoffDevice = userInt("Takeoff", "DefaultTakeOffDevice", 0);
    c.takeoffPort = userText("Takeoff", "TakeOffPort", "");

    // Rates are kept as text in the form FormatRate writes.
    m_taxRates.equipment = ParseRate(userText("DefaultTaxRate", "Equipment", "0"));
    m_taxRates.labor = ParseRate(userText("DefaultTaxRate", "Labor", "0"));
    m_taxRates.subContract = ParseRate(userText("DefaultTaxRate", "SubContract", "0"));
    m_taxRates.material = ParseRate(userText("DefaultTaxRate", "Material", "0"));
    m_taxRates.contract = ParseRate(userText("DefaultTaxRate", "Contract", "0"));

    f.estimates = userText("FileLocations", "EST", "");
    // The machine's costbook folder is used only if the user has no entry. The folders stay as
    // stored here; the Get...Folder methods resolve them when asked.
    f.costbooks = userText("FileLocations", "CBK", machineCostBooks);
    f.userBooks = userText("FileLocations", "UBK", "");

    e.colorUbkLines = machineInt("Settings", "ColorUBKLines", 0);
    // Editing needs exactly 1; a 2 is treated as 0.
    e.allowEditUbks = machineInt("Settings", "AllowEditUBKs", 0) == 1 ? 1 : 0;
    e.createUbkFormat = machineInt("Settings", "CreateUBKFormat", 0);

    // This must stay last. It records the values as held in memory, defaults and limits included,
    // so a stored cache size of 50 is remembered as 30 and the store keeps its 50 until the user
    // changes the setting.
    m_settingsAsRead = SettingsToWrite();
    m_firstRunAsRead = m_firstRun;
}

// The recent-file list is read only while empty, so files added during the session survive a
// reload. The settings have no such protection: LoadSettings replaces them and the snapshot,
// dropping unsaved changes.
int CEstimatorApp::ReloadSettings()
{
    if (m_recentFiles.empty()) ReadRecentFileList();
    LoadSettings();
    return 0;
}

// SaveSettings matches two of these lists by position, so every call must yield the same entries
// in the same order: add entries unconditionally, never depending on a value. Numbers travel as
// text and are turned back when written. Settings that are only read from the machine store, such
// as AppTitle, have no place here.
std::vector<CEstimatorApp::WrittenSetting> CEstimatorApp::SettingsToWrite() const
{
    const EstimateOptions& e = m_settings.estimate;
    const CostbookOptions& c = m_settings.costbook;
    const PriceUpdateInfo& p = m_settings.priceUpdate;
    const FileLocationSettings& f = m_settings.locations;
    std::vector<WrittenSetting> out;
    auto userInt = [&out](const char* section, const char* entry, int value) {
        out.push_back({false, true, section, entry, std::to_string(value)});
    };
    auto userText = [&out](const char* section, const char* entry, const std::string& value) {
        out.push_back({false, false, section, entry, value});
    };

    userInt("Settings", "ColorCostLines", c.colorCostLines);
    userInt("Settings", "ShowTipOfDay", e.showTipOfDay);
    userInt("Settings", "CurrentTipOfDay", e.currentTip);
    userInt("Settings", "ShowWebConnectWarnings", c.showWebConnectWarnings);
    userInt("Settings", "PasteCostlineTitles", e.pasteCostlineTitles);

    // Machine entries are pushed directly because the two helpers always mark an entry as the
    // user's.
    out.push_back({true, false, "MatrixUpdates", "FtpSite", p.updateSite});
    out.push_back({true, false, "MatrixUpdates", "NextDate", p.nextUpdate.Format("%m/%d/%Y %H:%M:%S")});
    out.push_back({true, false, "MatrixUpdates", "LastDate", PriceUpdateInfo::FormatDate(p.lastUpdate, true)});
    out.push_back({true, true, "MatrixUpdates", "Days", std::to_string(p.days)});

    userInt("Estimate Options", "DblSpace", e.doubleSpacing);
    userInt("Estimate Options", "ShowAdjust", e.showAdjustments);
    userInt("Estimate Options", "ShowUnits", e.showUnits);
    userInt("Estimate Options", "AllowWageAdj", e.allowWageAdjustment);
    userInt("Estimate Options", "SplitEstimateToTop", e.splitEstimateToTop);
    userInt("Estimate Options", "EnableAutoSave", e.enableAutoSave);
    userInt("Estimate Options", "AutoSaveInterval", e.autoSaveInterval);

    userInt("Costbook Options", "PageCacheSize", c.pageCacheSize);
    userInt("Costbook Options", "OldStyleIndex", c.oldStyleIndex);
    // A change to this entry also makes SaveSettings store DefCostBookTime, which LoadSettings
    // weighs against the machine's time.
    userText("Costbook Options", "DefCostBook", e.defaultCostBook);

    userInt("Takeoff", "EnableTakeoffDevices", c.enableTakeoffDevices);
    userInt("Takeoff", "DefaultTakeOffDevice", c.defaultTakeoffDevice);
    userInt("Takeoff", "CostInfoDialogMode", m_costDialogMode);
    userText("Takeoff", "TakeOffPort", c.takeoffPort);

    userText("DefaultTaxRate", "Equipment", FormatRate(m_taxRates.equipment));
    userText("DefaultTaxRate", "Labor", FormatRate(m_taxRates.labor));
    userText("DefaultTaxRate", "SubContract", FormatRate(m_taxRates.subContract));
    userText("DefaultTaxRate", "Material", FormatRate(m_taxRates.material));
    userText("DefaultTaxRate", "Contract", FormatRate(m_taxRates.contract));

    userText("FileLocations", "EST", f.estimates);
    userText("FileLocations", "CBK", f.costbooks);
    userText("FileLocations", "UBK", f.userBooks);
    return out;
}

// Writes back only the values this program changed since it read them: a value another program
// (regtext, the update service, a second CostDesk) wrote meanwhile stays as that program left it.
void CEstimatorApp::SaveSettings()
{
    // FirstRun is handled apart from the list because its stored value must become 0 although
    // m_firstRun itself stays unchanged for the rest of the session.
    if (m_firstRunAsRead != 0) {
        AppProfile::WriteProfileInt("Settings", "FirstRun", 0);
        AppProfile::WriteProfileInt("Settings", "AutomaticWindows", m_automaticWindows);
    }
    const std::vector<WrittenSetting> now = SettingsToWrite();
    for (size_t i = 0; i < now.size(); ++i) {
        const WrittenSetting& s = now[i];
        // Equal entries are skipped: if only the auto-save interval went from 10 to 15, only
        // AutoSaveInterval is written. With no snapshot yet, every entry counts as changed.
        if (i < m_settingsAsRead.size() && m_settingsAsRead[i] == s) continue;
        if (s.machine) {
            // A read-only machine store refuses these quietly.
            if (s.number)
                CMyApp::WriteMachineProfileInt(s.section.c_str(), s.entry.c_str(), std::atoi(s.value.c_str()));
            else
                CMyApp::WriteMachineProfileString(s.section.c_str(), s.entry.c_str(), s.value.c_str());
        } else if (s.number) {
            AppProfile::WriteProfileInt(s.section.c_str(), s.entry.c_str(), std::atoi(s.value.c_str()));
        } else {
            AppProfile::WriteProfileString(s.section.c_str(), s.entry.c_str(), s.value.c_str());
        }
        // The time of the user's own choice of default costbook, against the installation's.
        if (!s.machine && s.entry == "DefCostBook")
            AppProfile::WriteProfileString("Costbook Options", "DefCostBookTime",
                                           OleDateTime::GetCurrentTime().Format("%m/%d/%Y %H:%M:%S").c_str());
    }
    // Makes a second save write only what changed after this one. The snapshot moves on whether or
    // not a store accepted the value, so a refused one is not tried again until it changes.
    m_settingsAsRead = now;
    m_firstRunAsRead = 0;
}

// Copies field by field to leave out the values owned by the machine store and shownText;
// assigning the whole struct would overwrite them from the caller's copy. Nothing reaches the
// store until SaveSettings runs.
void CEstimatorApp::SetEstimateOptions(const EstimateOptions& o)
{
    EstimateOptions& e = m_settings.estimate;
    e.doubleSpacing = o.doubleSpacing;
    e.showAdjustments = o.showAdjustments;
    e.showUnits = o.showUnits;
    e.allowWageAdjustment = o.allowWageAdjustment;
    e.defaultCostBook = o.defaultCostBook;
    e.splitEstimateToTop = o.splitEstimateToTop;
    e.showTipOfDay = o.showTipOfDay;
    e.currentTip = o.currentTip;
    e.pasteCostlineTitles = o.pasteCostlineTitles;
    e.enableAutoSave = o.enableAutoSave;
    e.autoSaveInterval = o.autoSaveInterval;
}

// The parameter order differs from the order in DefaultTaxRates, and since all five are doubles
// the compiler won't catch a swapped pair.
void CEstimatorApp::GetDefaultTaxRates(double& material, double& labor, double& equipment, double& subContract,
                                       double& contract) const
{
    material = m_taxRates.material;
    labor = m_taxRates.labor;
    equipment = m_taxRates.equipment;
    subContract = m_taxRates.subContract;
    contract = m_taxRates.contract;
}

std::string CEstimatorApp::GetEstimateFolder() const { return ResolveFolder(m_settings.locations.estimates); }
std::string CEstimatorApp::GetCostBookFolder() const { return ResolveFolder(m_settings.locations.costbooks); }
std::string CEstimatorApp::GetUserCostBookFolder() const { return ResolveFolder(m_settings.locations.userBooks); }

// The recent-file list: user section "Recent File List", "File1" to "File4".
void CEstimatorApp::ReadRecentFileList()
{
    m_recentFiles.clear();
    for (int i = 1; i <= 4; ++i) {
        std::string path = AppProfile::GetProfileString("Recent File List", "File" + std::to_string(i), "");
        // Gaps close up: with only File1 and File3 set, the list holds two paths at positions 0
        // and 1.
        if (!path.empty()) m_recentFiles.push_back(path);
    }
    m_recentFilesAsRead = m_recentFiles;
}

void CEstimatorApp::WriteRecentFileList()
{
    // Compares with the list as last read or written, so an untouched list leaves the store alone.
    // Once anything differs, all four slots are rewritten, not just the changed ones.
    if (m_recentFiles == m_recentFilesAsRead) return;
    m_recentFilesAsRead = m_recentFiles;
    // Slots past the end of the list are passed null instead of a path: with two files, that is
    // File3 and File4.
    for (size_t i = 0; i < 4; ++i) {
        std::string entry = "File" + std::to_string(i + 1);
        AppProfile::WriteProfileString("Recent File List", entry.c_str(),
                                       i < m_recentFiles.size() ? m_recentFiles[i].c_str() : nullptr);
    }
}

// Moves a known path to the front instead of listing it twice: adding B to A, B, C gives B, A, C.
// Paths must match exactly, so another spelling of the same file becomes a second entry.
void CEstimatorApp::AddToRecentFileList(const std::string& path)
{
    for (size_t i = 0; i < m_recentFiles.size(); ++i) {
        if (m_recentFiles[i] == path) {
            m_recentFiles.erase(m_recentFiles.begin() + static_cast<long>(i));
            break;
        }
    }
    m_recentFiles.insert(m_recentFiles.begin(), path);
    // A new path can make five; the oldest, at the end, drops out.
    if (m_recentFiles.size() > 4) m_recentFiles.resize(4);
}

// An index past the end is ignored. Later entries move up one, and the store follows at the next
// WriteRecentFileList.
void CEstimatorApp::RemoveFromRecentFileList(size_t index)
{
    if (index < m_recentFiles.size()) m_recentFiles.erase(m_recentFiles.begin() + static_cast<long>(index));
}
