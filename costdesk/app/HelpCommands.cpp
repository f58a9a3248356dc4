/*
 * Turns help and tutorial commands into a help book page, a detached tutorial or demo process, a
 * web address to offer, or a message box. The free functions do the path and text work, while
 * CHelpCommands adds the application's profile settings and the dialog hooks. Its constructor
 * registers the message texts, so an object has to exist before GetShowMeTopicUrl or any message
 * can load them. Settings are read again by each command instead of being kept, which suits the
 * short-lived objects that callers create for a single command.
 */
#include "costdesk/app/HelpCommands.h"

#include <filesystem>

#include "costdesk/app/EstimatorApp.h"
#include "libs/commonutil/ProgramPaths.h"
#include "libs/commonutil/ProcessUtil.h"
#include "libs/commonutil/RegistryUtil.h"
#include "libs/commonutil/ShowMeTopics.h"
#include "platform/process/process.h"
#include "platform/ui/help.h"
#include "platform/ui/ui.h"

namespace ui = platform::ui;
namespace reg = platform::registry;

namespace {

constexpr const char* kShowMeKey = "Software\\Tolvane\\CostDesk\\ShowMe";
constexpr const char* kShowMeCopyKey = "Software\\Tolvane\\CostDesk\\ShowMeCopy";
constexpr const char* kTutorialFolder = "/support/pvk/showme/data/";

bool HasCdromDrive(const char* key)
{
    return !GetRegistryString(reg::HKEY_LOCAL_MACHINE, key, "CDromDrive").empty();
}

// Copies the machine key over the other machine key and over the user's ShowMe key.
void CopyShowMeKey(const char* from, const char* to)
{
    CopyRegistrySettings(reg::HKEY_LOCAL_MACHINE, from, reg::HKEY_LOCAL_MACHINE, to, TRUE, FALSE, TRUE);
    CopyRegistrySettings(reg::HKEY_LOCAL_MACHINE, from, reg::HKEY_CURRENT_USER, kShowMeKey, TRUE, FALSE, TRUE);
}

// The file name of a setting that may hold a Windows or POSIX path.
std::string FileNameOf(const std::string& path)
{
    // The colon counts as a separator so that "C:PLAY.EXE" gives "PLAY.EXE", as
    // "C:\Tutor\PLAY.EXE" does. A path ending in a separator gives an empty name.
    const auto slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithFinalSeparator(std::string folder)
{
    // An empty folder stays empty: adding a separator would turn a relative path into one that
    // starts at the root.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

// Starts the program and leaves it running.
bool StartDetached(const std::vector<std::string>& argv)
{
    // True means only that the program started; nothing waits for it or reads its exit code.
    platform::process::Process process;
    if (!process.Start(argv))
        return false;
    process.Detach();
    return true;
}

} // namespace

void RegisterHelpCommandStrings()
{
    ui::Strings().Add({
        {IDS_SHOWME_LAUNCH_FAILED, "Unable to launch interactive video for the requested tip.\n\nMake sure CD is in "
                                   "the CD-ROM drive.  Reinstall if problem persists."},
        {IDS_SUPPORT_SITE, "https://www.tolvane.example"},
        {IDS_CHM_NOT_FOUND, "The help book %s could not be opened: it is missing or cannot be read.\n\nInstall it "
                            "there, or set HelpPath under HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings "
                            "to the help project file (.hhp) of an installed help book."},
        {IDS_HELP_NOT_INSTALLED, "No help book is installed.\n\nTo use one, set HelpPath under "
                                 "HKEY_LOCAL_MACHINE\\Software\\Tolvane\\CostDesk\\Settings to its help project "
                                 "file (.hhp)."},
    });
}

std::string GetShowMeTopicUrl(const std::string& topicCommand)
{
    // "-h Markup@3" is cut at the '@' to "-h Markup", and dropping the three characters "-h "
    // leaves "Markup". Without an '@' the whole text is kept, and three characters or fewer give
    // an empty topic.
    std::string topic = topicCommand.substr(0, topicCommand.find('@'));
    topic = topic.size() > 3 ? topic.substr(3) : std::string();
    return ui::Strings().Load(IDS_SUPPORT_SITE) + kTutorialFolder + showme::TopicPage(topic);
}

bool IsShowMeAvailable()
{
    // This query also writes to the registry. The ShowMe key is tested first, so when both keys
    // name a drive it wins and overwrites the backup; the backup is read only when the main key
    // has lost its value.
    if (HasCdromDrive(kShowMeKey)) {
        CopyShowMeKey(kShowMeKey, kShowMeCopyKey);
        return true;
    }
    if (HasCdromDrive(kShowMeCopyKey)) {
        CopyShowMeKey(kShowMeCopyKey, kShowMeKey);
        return true;
    }
    return false;
}

void ParseDemoText(const std::string& demoText, std::vector<std::string>& switches, std::string& name)
{
    // Starting with one empty word keeps words.back() valid from the first character on.
    std::vector<std::string> words(1);
    bool quoted = false;
    for (char c : demoText) {
        // Quotes only switch the grouping, so -x "My Demo" gives the words -x and My Demo. An
        // unclosed quote groups everything up to the end.
        if (c == '"')
            quoted = !quoted;
        else if (c == ' ' && !quoted)
            words.emplace_back();
        else
            words.back() += c;
    }
    for (const std::string& word : words) {
        // Blanks in a row leave empty words behind; skipping them also makes word[0] below valid.
        if (word.empty())
            continue;
        if (word[0] == '-' || word[0] == '/')
            switches.push_back(word);
        else
            name = word;
    }
}

std::string CompiledHelpPath(const std::string& helpPath)
{
    const std::string tail = helpPath.size() > 4 ? helpPath.substr(helpPath.size() - 4) : helpPath;
    if (tail.find(".chm") != std::string::npos)
        return helpPath;
    std::string path = helpPath;
    // Both endings have four characters, so at + 4 lands just past the replacement and the loop
    // ends.
    for (size_t at = path.find(".hlp"); at != std::string::npos; at = path.find(".hlp", at + 4))
        path.replace(at, 4, ".chm");
    return path;
}

CHelpCommands::CHelpCommands(CEstimatorApp& app)
    : programFolder(app.GetProgramFolder()), makeConnectionDialog(CreateEstimateDialog<COnlineConnectionDlg>),
      m_app(app)
{
    // Done for each object, before any of its methods can load one of these texts.
    RegisterHelpCommandStrings();
}

void CHelpCommands::ShowHtmlHelp()
{
    const std::string path = CompiledHelpPath(GetRegistryString(reg::HKEY_LOCAL_MACHINE, program_paths::kHelpBook.Key(), program_paths::kHelpBook.value));
    if (path.empty()) {
        ui::MessageBox(ui::Strings().Load(IDS_HELP_NOT_INSTALLED), {}, ui::MB_OK);
    } else if (!ui::GetHelpService().ShowHtmlHelp(path)) {
        std::string text = ui::Strings().Load(IDS_CHM_NOT_FOUND);
        // Plain replacement instead of printf formatting, so a '%' inside the path is shown as it
        // is.
        if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
        ui::MessageBox(text, {}, ui::MB_OK);
    }
}

bool CHelpCommands::IsHelpBookInstalled() const
{
    const std::string path = CompiledHelpPath(GetRegistryString(reg::HKEY_LOCAL_MACHINE, program_paths::kHelpBook.Key(), program_paths::kHelpBook.value));
    if (path.empty()) return false;
    // With an error code is_regular_file reports failure as false instead of throwing, which
    // matters because menu updates call this.
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::ResolvePathNoCase(platform::NativePath(path)), ec);
}

void CHelpCommands::ShowHelpTopic(long topic)
{
    // The topic lookup gets HelpPath as it is set, not the name CompiledHelpPath makes of it.
    const std::string book = GetRegistryString(reg::HKEY_LOCAL_MACHINE, program_paths::kHelpBook.Key(), program_paths::kHelpBook.value);
    const std::string page = ui::ContextHelpTopicPath(book, static_cast<uint32_t>(topic));
    if (!page.empty())
        ui::GetHelpService().ShowHtmlHelp(page);
}

bool CHelpCommands::IsShowMeInstalled() const
{
    // Only the launcher setting is tested, not whether its file exists.
    return !m_app.GetMachineProfileString(program_paths::kTutorialLauncher.section, program_paths::kTutorialLauncher.value, "").empty();
}

void CHelpCommands::OnUpdateShowMe(CCmdUI* cmdUI) const
{
    if (!IsShowMeInstalled())
        DeleteMenuItem(cmdUI, FALSE, FALSE);
}

void CHelpCommands::OnShowMe()
{
    // Offering the web address counts as success, so the message appears only when the launcher
    // did not start.
    if (FAILED(RunShowMe("-h Introduction")))
        ui::MessageBoxId(IDS_SHOWME_LAUNCH_FAILED, ui::MB_OK);
}

HRESULT CHelpCommands::RunShowMe(const std::string& topicCommand)
{
    if (!IsShowMeAvailable()) {
        if (showUrlDialog)
            showUrlDialog(GetShowMeTopicUrl(topicCommand));
        return S_OK;
    }
    // Only the file name of the setting is used: with the program folder "C:/CostDesk",
    // "D:\Tutor\PLAY.EXE" becomes "C:/CostDesk/help/PLAY.EXE".
    const std::string launcher =
        WithFinalSeparator(programFolder) + "help/" +
        FileNameOf(m_app.GetMachineProfileString(program_paths::kTutorialLauncher.section, program_paths::kTutorialLauncher.value,
                                      "TUTORLAUNCH.EXE"));
    // The topic command's own words, split as the launcher's command line would be.
    std::vector<std::string> argv = platform::process::SplitCommandLine("x " + topicCommand);
    // The "x" only held the place of the program name; setting the launcher after the split keeps
    // blanks in its path from dividing it.
    argv[0] = launcher;
    return StartDetached(argv) ? S_OK : E_FAIL;
}

HRESULT CHelpCommands::RunDemo(const std::string& demoText)
{
    const std::string engine = m_app.GetMachineProfileString(program_paths::kDemoEngine.section, program_paths::kDemoEngine.value, "");
    const std::string demos = m_app.GetMachineProfileString(program_paths::kDemoFolder.section, program_paths::kDemoFolder.value, "");
    if (engine.empty() || demos.empty())
        return E_INVALIDARG;
    std::vector<std::string> switches;
    std::string name;
    ParseDemoText(demoText, switches, name);

    // The player gets the configured options first, then the text's switches, and the
    // demonstration's path last. The demo text -f Intro with the folder "D:/demos" and no
    // DemoOptions set gives -q -f D:/demos/Intro.
    std::vector<std::string> argv = platform::process::SplitCommandLine(
        "x " + m_app.GetMachineProfileString("ShowMe", "DemoOptions", "-q"));
    argv[0] = engine;
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(WithFinalSeparator(demos) + name);
    return StartDetached(argv) ? S_OK : E_FAIL;
}

BOOL CHelpCommands::ConfirmWebConnect()
{
    // A reference into the settings, so the assignment at the end changes the application's own
    // value. Zero means connect without asking.
    int& warnings = m_app.Settings().costbook.showWebConnectWarnings;
    if (!warnings)
        return TRUE;
    if (!makeConnectionDialog)
        return FALSE;
    std::unique_ptr<COnlineConnectionDlg> dialog = makeConnectionDialog();
    if (!dialog)
        return FALSE; // no window to ask with: never connect unasked
    dialog->alwaysConnect = 0;
    // An answer other than 1 refuses the connection and leaves the setting alone, even if the box
    // was ticked.
    if (dialog->DoModal() != 1)
        return FALSE;
    warnings = dialog->alwaysConnect ? 0 : 1;
    return TRUE;
}

bool CEstimatorApp::ConfirmWebConnect()
{
    return CHelpCommands(*this).ConfirmWebConnect() != FALSE;
}
