/*
 * Writes the suite's desktop menu entries for the programs found in one folder and removes the
 * entries of absent ones. RegisterSuiteDesktopEntries fills one record per program and passes each
 * to a local helper, which checks the executable and then either registers or removes the entry.
 * The title from the registry goes into the CostDesk and tutorial entries, while the ids stay
 * fixed whatever the title is.
 */
#include "libs/commonutil/SuiteDesktop.h"

#include "libs/commonutil/RegistryUtil.h"
#include "platform/process/desktop.h"
#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace commonutil {

namespace {

// The icons, drawn for any size: a priced page (CostDesk), a ledger (QLT), a play button (the
// tutorial), on the suite's blue.
constexpr const char* kCostDeskIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<rect x="4" y="4" width="56" height="56" rx="10" fill="#1f5f99"/>)"
    R"(<path d="M18 12h22l8 8v32H18z" fill="#ffffff"/><path d="M40 12v8h8" fill="#c9d9ea"/>)"
    R"(<path d="M23 26h20M23 33h20M23 40h12" stroke="#1f5f99" stroke-width="3"/>)"
    R"(<circle cx="44" cy="44" r="9" fill="#f2a900"/>)"
    R"(<path d="M44 38v12M41 41.5h5a2 2 0 0 1 0 4h-4a2 2 0 0 0 0 4h5" stroke="#ffffff" stroke-width="2" fill="none"/>)"
    R"(</svg>)"
    "\n";
constexpr const char* kQltIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<rect x="4" y="4" width="56" height="56" rx="10" fill="#2e7d4f"/>)"
    R"(<rect x="14" y="14" width="36" height="38" rx="3" fill="#ffffff"/>)"
    R"(<path d="M14 24h36M26 14v38M18 31h4M18 38h4M18 45h4M30 31h16M30 38h16M30 45h10" stroke="#2e7d4f" stroke-width="2.5"/>)"
    R"(</svg>)"
    "\n";
constexpr const char* kTutorialIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<rect x="4" y="4" width="56" height="56" rx="10" fill="#1f5f99"/>)"
    R"(<circle cx="32" cy="32" r="19" fill="#ffffff"/><path d="M27 22l15 10-15 10z" fill="#f2a900"/>)"
    R"(</svg>)"
    "\n";

// Registration and removal both go by these ids. An entry written under an id that is later
// changed would stay in the menu unless the old id is removed explicitly, as is done for the
// former Launcher entry.
constexpr const char* kCostDeskId = "tolvane-costdesk";
constexpr const char* kQltId = "tolvane-qlt";
constexpr const char* kTutorialId = "tolvane-tutorial";
// The Launcher's own entry of earlier versions: a second entry for the same program.
constexpr const char* kFormerLauncherId = "tolvane-launcher";

// The regular-file test matters because directories usually carry the execute bit too. stat
// follows symbolic links, so a link to a program counts as one.
bool IsProgram(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string CostDeskTitle()
{
    std::string title = GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE,
                                          "Software\\Tolvane\\CostDesk\\Settings", "AppTitle");
    // GetRegistryString returns empty text for a missing key, a missing value and an empty value
    // alike, so all three end in the default name.
    return title.empty() ? std::string("Pravik") : title;
}

std::vector<std::string> SuiteDesktopIds() { return {kCostDeskId, kQltId, kTutorialId}; }

bool RegisterSuiteDesktopEntries(const std::string& programFolder)
{
    // Trailing slashes go because each program path is built as folder plus "/name":
    // "/opt/suite//" becomes "/opt/suite". The size test stops at one character, so a root folder
    // of "/" is kept.
    std::string folder = programFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    platform::process::RemoveDesktopProgram(kFormerLauncherId);
    const std::string title = CostDeskTitle();
    bool ok = true;
    // Takes the record by value and reports through ok, which it captures by reference.
    auto write = [&](platform::process::DesktopProgram program) {
        if (!IsProgram(program.program)) {
            // An absent program is not a failure: its entry is removed and ok keeps its value, so
            // a folder holding only some of the programs can still give true.
            platform::process::RemoveDesktopProgram(program.id);
            return;
        }
        // The call stands before "&& ok" so that it runs even after an earlier entry failed. With
        // the operands swapped, one failure would skip the registration of the programs after it.
        ok = platform::process::RegisterDesktopProgram(program) && ok;
    };

    platform::process::DesktopProgram costDesk;
    costDesk.id = kCostDeskId;
    costDesk.name = title;
    costDesk.genericName = "Construction Estimating";
    costDesk.comment = "Costbooks, area prices and estimates with markup and taxes (CostDesk)";
    costDesk.program = folder + "/CostDesk";
    costDesk.iconSvg = kCostDeskIcon;
    // The type names shown to the user follow the title, for example "Pravik Estimate" with the
    // default one, while the MIME types and extensions stay fixed.
    costDesk.types = {{"application/x-tolvane-estimate", title + " Estimate", ".est"},
                      {"application/x-tolvane-costbook", title + " Costbook", ".cbk"}};
    write(costDesk);

    platform::process::DesktopProgram qlt;
    qlt.id = kQltId;
    qlt.name = "Quillet";
    qlt.genericName = "Job Costing";
    qlt.comment = "Turns an estimate into an IIF file or sends it to the accounting service (QLT)";
    qlt.program = folder + "/QLT";
    qlt.iconSvg = kQltIcon;
    write(qlt);

    platform::process::DesktopProgram tutorial;
    tutorial.id = kTutorialId;
    tutorial.name = title + " Demos";
    tutorial.genericName = "Tutorial";
    tutorial.comment = "The " + title + " tutorial (TutorLaunch)";
    tutorial.program = folder + "/TutorLaunch";
    // Passed to the tutorial program at start; it is also the first name in showme::Topics, whose
    // page is "001.htm".
    tutorial.arguments = "Introduction";
    tutorial.iconSvg = kTutorialIcon;
    write(tutorial);
    return ok;
}

} // namespace commonutil
