/*
 * Holds the launcher's work that needs no window of its own: building and starting the estimating
 * program's command line, registering the document types, and passing update progress on to the
 * bars. A launch reads the folder from the registry, quotes the path, joins it to the arguments
 * and hands the line to a replaceable start function; a failure is turned into a message that
 * tells the user how to repair the setting. Registration takes its texts from the process's string
 * table, which the functions that need it fill first. The progress callback reaches the window
 * through one shared pointer, so that pointer has to be set before updates run and cleared before
 * the window goes.
 */
#include "launchers/launcher/LauncherRules.h"

#include "libs/commonutil/ProgramPaths.h"
#include "libs/commonutil/RegistryUtil.h"
#include "libs/commonutil/SuiteDesktop.h"
#include "platform/file/read.h"
#include "platform/process/desktop.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace launcher {

namespace {

using namespace platform::registry;

// Borrowed, not owned. Null means no bars are showing, and the progress callback then only clears
// flags.
IProgressBars* g_bars = nullptr;

// Strips spaces only, so tabs stay. "  a b " has its first non-blank at 2 and its last at 4,
// giving 3 characters, "a b".
std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Creates the key when it is missing. The null value name selects the key's default value, which
// is where the shell looks for type names and commands.
bool SetDefaultValue(const std::string& key, const std::string& text)
{
    HKEY opened = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // REG_SZ data counts its terminating null, hence size() + 1.
    const bool set = RegSetValueEx(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(opened);
    return set;
}

}  // namespace

void LoadLauncherStrings()
{
    // Each template text starts with a line break, so its first field, the window title, is empty.
    // The field order must match DocumentTemplate.
    platform::ui::Strings().Add({
        {IDR_MAINFRAME, kProgramTitle},
        {IDR_ESTIMATETYPE, "\nEstimate\nEstimate\nEstimates (*.est)\n.est\nConstructionEstimate\nPravik Estimate\n"},
        {IDR_COSTBOOKTYPE, "\nCostbook\n\nCostbooks (*.cbk)\n.cbk\nEstimatingCostbook\nPravik Costbook\n"},
        {IDS_LAUNCH_FAILED, "Unable to launch the Pravik."},
    });
}

DocumentTemplate ParseDocumentTemplate(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t cut; (cut = text.find('\n', start)) != std::string::npos; start = cut + 1)
        fields.push_back(text.substr(start, cut - start));
    fields.push_back(text.substr(start));
    // Exactly seven fields are read below. Missing ones become empty, and the empty eighth left by
    // a closing line break is dropped.
    fields.resize(7);
    return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}

// The order matters: RegisterShellFileTypes derives each type's icon index from its position here.
std::vector<DocumentTemplate> RegisteredTemplates()
{
    LoadLauncherStrings();
    return {ParseDocumentTemplate(platform::ui::Strings().Load(IDR_COSTBOOKTYPE)),
            ParseDocumentTemplate(platform::ui::Strings().Load(IDR_ESTIMATETYPE))};
}

std::string GetEstimatorPath()
{
    std::string folder = GetRegistryString(HKEY_LOCAL_MACHINE, program_paths::kCostDeskFolder.Key(),
                                           program_paths::kCostDeskFolder.value);
    // The cut comes before the separator is dropped, so the limit applies to the text as stored. A
    // value of "/" then becomes empty and yields "/CostDesk".
    if (folder.size() > 1000) folder.resize(1000);
    if (folder.empty()) return {};
    if (folder.back() == '\\' || folder.back() == '/') folder.pop_back();
    return folder + "/" + kEstimatorFile;
}

std::string JoinArguments(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += platform::process::QuoteArgument(argument);
    }
    return line;
}

std::string EstimatorCommand(const std::string& path, const std::string& commandLine)
{
    // With no arguments the joining blank would be left at the end; trimming removes it.
    return TrimBlanks(path + " " + commandLine);
}

bool StartDetached(const std::string& commandLine)
{
    platform::process::Process process;
    if (!process.StartCommandLine(commandLine)) return false;
    process.Detach();
    return true;
}

HRESULT LaunchEstimator(const std::string& commandLine, const StartCommand& start)
{
    const std::string path = GetEstimatorPath();
    // An unset folder fails at once, without trying the working folder. The fallback below is only
    // for a registered path that did not start.
    if (path.empty()) return E_FAIL;
    // The path may hold blanks: quoted, so the Windows split gives it back whole.
    if (start(EstimatorCommand(platform::process::QuoteArgument(path), commandLine))) return S_OK;
    return start(EstimatorCommand(std::string("./") + kEstimatorFile, commandLine)) ? S_OK : E_FAIL;
}

namespace {

// The key goes into a printf format, where two backslashes print as one, so SOFTWARE\Tolvane has
// to be written SOFTWARE\\Tolvane.
std::string DoubledBackslashes(const std::string& text)
{
    std::string doubled;
    for (char c : text) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return doubled;
}

} // namespace

std::string LaunchFailedText()
{
    LoadLauncherStrings();
    const program_paths::Setting& setting = program_paths::kCostDeskFolder;
    const std::string settings = platform::registry::RegistryFolder();
    const std::string path = GetEstimatorPath();
    const std::string here = platform::process::ProgramFolder();
    std::string text = platform::ui::Strings().Load(IDS_LAUNCH_FAILED) + "\n\n";
    if (path.empty())
        text += "The setting \"" + std::string(setting.value) + "\" under HKEY_LOCAL_MACHINE\\" + setting.Key() +
                " is not set in the settings folder " + settings + ": it names the folder that holds " +
                kEstimatorFile + ".";
    else
        text += path + " could not be started, nor ./" + kEstimatorFile + " from the current folder. The setting \"" +
                setting.value + "\" under HKEY_LOCAL_MACHINE\\" + setting.Key() + " in the settings folder " +
                settings + " names the folder that holds " + kEstimatorFile + ".";
    // The way out, one line to type: a REGEDIT4 file naming this program's own folder, imported
    // into the settings folder this program reads.
    text += "\n\nTo set it to " + here + ", run:\n  printf 'REGEDIT4\\n\\n[HKEY_LOCAL_MACHINE\\\\" +
            DoubledBackslashes(setting.Key()) + "]\\n\"" + setting.value + "\"=\"%s\"\\n' " +
            platform::process::ShellWord(here) + " > Path.reg && TOLVANE_REGISTRY=" +
            platform::process::ShellWord(settings) + " " + platform::process::ShellWord(here + "/regtext") +
            " import Path.reg";
    return text;
}

HRESULT LaunchEstimatorOrReport(const std::string& commandLine, const StartCommand& start)
{
    const HRESULT hr = LaunchEstimator(commandLine, start);
    // Shown only after both start attempts are over; the caller still gets the failure code.
    if (FAILED(hr)) platform::ui::MessageBox(LaunchFailedText(), {}, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
    return hr;
}

// exitCode is written only when the process was seen to end, so it keeps its old value after a
// failed start, a timeout or a call without wait.
bool RunProcess(const std::string& commandLine, const std::string& folder, bool wait, DWORD timeoutMs, bool pump,
                int* exitCode)
{
    platform::process::Process process;
    if (!process.StartCommandLine(commandLine, folder)) return false;
    if (!wait) {
        process.Detach();
        return true;
    }
    bool ended = false;
    if (!pump) {
        ended = process.Wait(timeoutMs);
    } else {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        for (;;) {
            // Waiting in 50 ms slices lets messages be pumped in between. The limit is checked
            // after a slice, so 120 ms runs out at about 150 ms, and a limit of 0 still waits one
            // slice.
            if (process.Wait(50)) {
                ended = true;
                break;
            }
            platform::process::PumpMessages();
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            // INFINITE is itself a DWORD number and would count as a finite limit without its own
            // test.
            if (timeoutMs != platform::process::INFINITE && elapsed >= static_cast<long long>(timeoutMs)) break;
        }
    }
    if (!ended) {
        // On a timeout the process is let go, not ended, so it may still be running when the
        // caller gets false.
        process.Detach();
        return false;
    }
    if (exitCode) *exitCode = process.ExitCode();
    return true;
}

int IconCount(const std::string& iconFile)
{
    const int fd = platform::file::OpenForReading(iconFile);
    if (fd < 0) return 0;
    ::close(fd);
    std::ifstream in(iconFile, std::ios::binary);
    unsigned char header[6] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    // Header fields are 16-bit little-endian: the low byte comes first.
    const unsigned reserved = header[0] | header[1] << 8, type = header[2] | header[3] << 8;
    if (reserved != 0 || type != 1) return 0;
    const int count = header[4] | header[5] << 8;
    // Only directory entries that are present in the file count.
    in.seekg(0, std::ios::end);
    const auto size = static_cast<long long>(in.tellg());
    // The header takes 6 bytes and each directory entry 16. A 38-byte file claiming 3 images has
    // room for (38 - 6) / 16 = 2, so 2 is returned.
    const long long room = (size - 6) / 16;
    return static_cast<int>(std::min<long long>(count, std::max<long long>(room, 0)));
}

std::string IconText(const std::string& program, const std::string& iconFile, int index)
{
    // Indexes start at 0: a file with 2 images accepts index 1, while index 2 falls back to 0.
    return program + "," + std::to_string(IconCount(iconFile) > index ? index : 0);
}

bool RegisterShellFileTypes(const std::string& launcherPath, const std::string& iconFile)
{
    bool ok = true;
    int number = 0;
    for (const DocumentTemplate& type : RegisteredTemplates()) {
        // Counted before the skip, so a type without an id does not shift the icons of later ones.
        // The costbook gets index 1 and the estimate 2.
        ++number;
        if (type.fileTypeId.empty()) continue;
        // The write stands before "&& ok" here and below, so one failure does not stop the
        // remaining writes but still makes the result false.
        ok = SetDefaultValue(type.fileTypeId, type.fileTypeName) && ok;
        ok = SetDefaultValue(type.fileTypeId + "\\shell\\open\\ddeexec", "[open(\"%1\")]") && ok;
        ok = SetDefaultValue(type.fileTypeId + "\\shell\\open\\command", launcherPath + " \"%1\"") && ok;
        if (!type.filterExtension.empty()) {
            const std::string current = GetRegistryString(HKEY_CLASSES_ROOT, type.filterExtension, "");
            // An extension that already belongs to another type is left alone, and that does not
            // count as a failure.
            if (current.empty() || current == type.fileTypeId)
                ok = SetDefaultValue(type.filterExtension, type.fileTypeId) && ok;
        }
        ok = SetDefaultValue(type.fileTypeId + "\\DefaultIcon", IconText(launcherPath, iconFile, number)) && ok;
    }
    // On the desktop: the suite's menu entries for the programs beside the launcher.
    const std::string self = std::filesystem::absolute(launcherPath).lexically_normal().string();
    // The path was made absolute first, since a relative launcher path could have an empty parent
    // folder.
    return commonutil::RegisterSuiteDesktopEntries(std::filesystem::path(self).parent_path().string()) && ok;
}

void SetProgressBars(IProgressBars* bars) { g_bars = bars; }

// Flags are cleared even when no bars are set, so those changes are not replayed to a window that
// appears later.
bool UpdateProgressCallback(CProgressData* data)
{
    if (data == nullptr) return true;
    // Ranges go before positions because the window clamps a position to the current range: with
    // the range going from 100 to 500, a position of 300 sent first would stop at 100.
    if (data->OverallRangeChanged) {
        if (g_bars) g_bars->SetRange(IDC_OVERALL_BAR, data->OverallRange);
        data->OverallRangeChanged = false;
    }
    if (data->ItemRangeChanged) {
        if (g_bars) g_bars->SetRange(IDC_ITEM_BAR, data->ItemRange);
        data->ItemRangeChanged = false;
    }
    if (data->OverallPosChanged) {
        if (g_bars) g_bars->SetPos(IDC_OVERALL_BAR, data->OverallPos);
        data->OverallPosChanged = false;
    }
    if (data->ItemPosChanged) {
        if (g_bars) g_bars->SetPos(IDC_ITEM_BAR, data->ItemPos);
        data->ItemPosChanged = false;
    }
    return true;
}

}  // namespace launcher
