/*
 * Turns the program's arguments into a start-up plan, finds the accounting program's folder on
 * disk, and takes over a file name that was left in the toolkit settings area. The plan and the
 * hand-off value both carry a file name with its quotes still in it; the check for an openable
 * file strips them from its own copy only. The path and text helpers work on plain strings and
 * touch neither disk nor settings.
 */
#include "jobcost/qlt/Startup.h"
#include "jobcost/qlt/TextTrim.h"

#include "jobcost/qlt/clsRegistry.h"
#include "platform/base/base.h"
#include "platform/file/read.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qlt {

std::string CommandLineOf(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

StartupPlan PlanStartup(const std::string& commandLine)
{
    StartupPlan plan;
    // The match is exact: "debug" or "DEBUG x" is taken as a file name.
    if (commandLine.empty() || commandLine == "DEBUG") {
        plan.splash = true;
        plan.debugMode = commandLine == "DEBUG";
    } else {
        plan.commandLineFileName = commandLine;
    }
    return plan;
}

namespace {
std::string WithoutChar(const std::string& text, char drop)
{
    std::string out;
    for (char c : text)
        if (c != drop) out += c;
    return out;
}
} // namespace

std::string StripColons(const std::string& text) { return WithoutChar(text, ':'); }
std::string StripQuotes(const std::string& text) { return WithoutChar(text, '"'); }

std::string FileTitleOf(const std::string& path)
{
    // For "C:\jobs\a.est" the cut is at 7, which gives the title "a.est" here and the folder
    // "C:\jobs\" in FolderOf.
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderOf(const std::string& path)
{
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string BaseNameOf(const std::string& fileTitle) { return fileTitle.substr(0, fileTitle.find('.')); }

std::string SystemDrivePathFromEnvironment()
{
    const char* drive = std::getenv("SystemDrive");
    // A variable that is set but empty counts as unset.
    return drive && *drive ? drive : "/";
}

namespace {
bool IsFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsRegularFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

QbProgramProbe FindDefaultQbExe(const std::string& systemDrivePath)
{
    std::string root = systemDrivePath;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The candidates begin with "/", so a root of "/" becomes empty to avoid "//QBooksW/".
    if (root == "/") root.clear();
    for (const char* candidate : {"/QBooksW/", "/Program Files/Intuit/QuickBooks/", "/Program Files/Intuit/QuickBooks Pro/"}) {
        std::string wanted = root + candidate;
        std::string folder = platform::ResolvePathNoCase(wanted.substr(0, wanted.size() - 1));
        // The first folder that exists ends the search, even when the program file is not in it;
        // later candidates are not tried.
        if (!IsFolder(folder)) continue;
        QbProgramProbe result;
        result.folder = folder + "/";
        result.found = IsRegularFile(platform::ResolvePathNoCase(result.folder + "Qbw32.exe"));
        return result;
    }
    return {};
}

bool IsEstimateFileToOpen(const std::string& path, std::string* refused)
{
    std::string stripped = StripQuotes(path);
    // A name that is empty or only quotes ends here, with refused left untouched.
    if (stripped.empty()) return false;
    // The shared open: never waits on a pipe, and says what stands there.
    platform::file::ReadRefusal refusal;
    const int fd = platform::file::OpenForReading(stripped, &refusal);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (refused) *refused = platform::file::OpenFailureText(stripped, refusal);
    return false;
}

std::string TakeHandOffFile(std::string* refused)
{
    std::string value = GetToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting);
    if (value.empty()) return {};
    // Deleted before the check, so a refused value is not met again at the next call.
    DeleteToolkitSetting(kAppName, kSettingsSection, kOpenFileSetting);
    return IsEstimateFileToOpen(value, refused) ? value : std::string();
}

std::string TrimSpaces(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // The text has a non-blank here, so the last search cannot fail: "  ab " gives first 2, last 3
    // and length 2. Tabs stay.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace qlt
