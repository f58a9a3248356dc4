// What the job-cost program decides before its main window exists: how the command line starts
// it, the text helpers of its commands, where the accounting program is installed, and which
// hand-off values it opens.
#pragma once

#include <string>

namespace qlt {

inline constexpr char kProgramTitle[] = "Quillet";
// Application name and section of the program's settings (own key and toolkit settings area).
inline constexpr char kAppName[] = "Tolvane\\Quillet";
inline constexpr char kSettingsSection[] = "Settings";
// The single-instance hand-off value in the toolkit settings area.
inline constexpr char kOpenFileSetting[] = "OpenFile";

// The command line as one text: the program's arguments joined by single blanks.
std::string CommandLineOf(int argc, char** argv);

struct StartupPlan {
    // No argument or "DEBUG": the splash, and no look for a running instance.
    bool splash = false;
    bool debugMode = false;
    // The estimate the main window opens first (quotes still in it).
    std::string commandLineFileName;
};
StartupPlan PlanStartup(const std::string& commandLine);

// The text without any ":" (StripColons) or '"' (StripQuotes).
std::string StripColons(const std::string& text);
std::string StripQuotes(const std::string& text);

// The part of a path after its last "\" or "/" (the whole path without one), and the rest, with
// its separator.
std::string FileTitleOf(const std::string& path);
std::string FolderOf(const std::string& path);
// A file title up to its first "." (the whole title without one).
std::string BaseNameOf(const std::string& fileTitle);

// The root the accounting program's folders are looked for under: the environment's
// "SystemDrive" when set, else "/".
std::string SystemDrivePathFromEnvironment();

struct QbProgramProbe {
    std::string folder; // with its final "/", empty when none was found
    bool found = false; // "Qbw32.exe" is in it
    // 6, 5 or 0.
    int QuickBooksVersion() const { return found ? 6 : folder.empty() ? 0 : 5; }
};
// The first of the accounting program's three folders under root that exists, names found
// without regard to case.
QbProgramProbe FindDefaultQbExe(const std::string& systemDrivePath);

// True when path (quotes removed) names an existing regular file; a hand-off value naming
// anything else is never opened. Otherwise refused, when given, holds the words for the user:
// the file and what stands there ("<path> could not be opened: it is a folder, not a file.").
bool IsEstimateFileToOpen(const std::string& path, std::string* refused = nullptr);

// Takes the hand-off value: reads "OpenFile" from the toolkit settings area and deletes it.
// Returns it when it names a file to open, else "" with refused (when given) saying why a value
// that was there is not opened.
std::string TakeHandOffFile(std::string* refused = nullptr);

} // namespace qlt
