// The machine settings that name a program, or a folder of programs, that one of the suite's
// programs starts or loads: CostDesk, QLT, the Launcher, TutorLaunch and the update service. Only
// the installer writes them; the update service refuses every one of them, under any key, in a
// content file's [REGISTRY] command. Every reader of such a setting names it through this list,
// so a new one cannot be read without being refused.
//
// Each setting lives under HKEY_LOCAL_MACHINE (QLT's under HKEY_CURRENT_USER)
// Software\Tolvane\<program>[\<section>], value <value>.
#pragma once

#include <cstddef>
#include <string>

namespace program_paths {

struct Setting {
    const char* program;  // the key below Software\Tolvane
    const char* section;  // the subkey below it; "" for the program's own key
    const char* value;
    const char* use;      // who starts or loads what it names

    // Appended in place: GCC 12 reports a false -Warray-bounds on operator+ of a temporary string.
    std::string Key() const
    {
        std::string key = "Software\\Tolvane\\";
        key += program;
        if (*section) {
            key += '\\';
            key += section;
        }
        return key;
    }
};

// The folder the Launcher starts CostDesk from and the update service loads its expander from.
inline constexpr Setting kCostDeskFolder{"CostDesk", "", "Path", "Launcher, update service"};
inline constexpr Setting kCalculator{"CostDesk", "Settings", "Calculator", "CostDesk: the calculator button"};
// The help book the help viewer opens (CostDesk and the area-factor plug-in).
inline constexpr Setting kHelpBook{"CostDesk", "Settings", "HelpPath", "CostDesk: the help viewer"};
inline constexpr Setting kDemoEngine{"CostDesk", "ShowMe", "DemoEngine", "CostDesk: demo links"};
inline constexpr Setting kDemoFolder{"CostDesk", "ShowMe", "Demos", "CostDesk: the demos the engine runs"};
inline constexpr Setting kTutorialLauncher{"CostDesk", "ShowMe", "MovieLauncher", "CostDesk: Show Me"};
inline constexpr Setting kTutorialEngine{"CostDesk", "ShowMe", "QrxDirectorEngine", "TutorLaunch"};
inline constexpr Setting kTutorialFolder{"CostDesk", "ShowMe", "QrxDirectorDir", "TutorLaunch: start folder"};
inline constexpr Setting kHelpTutorialEngine{"CostDesk", "ShowMe", "QrxHelpDirectorEngine", "TutorLaunch"};
inline constexpr Setting kHelpTutorialFolder{"CostDesk", "ShowMe", "QrxHelpDirectorDir", "TutorLaunch: start folder"};
// The accounting program QLT starts, and the file name it must have.
inline constexpr Setting kAccountingProgram{"Quillet", "LaunchQB", "ExePath", "QLT"};
inline constexpr Setting kAccountingProgramName{"Quillet", "LaunchQB", "ExpectedExeFileName", "QLT"};

inline constexpr Setting kAll[] = {kCostDeskFolder,     kCalculator,         kHelpBook,          kDemoEngine,
                                   kDemoFolder,         kTutorialLauncher,   kTutorialEngine,    kTutorialFolder,
                                   kHelpTutorialEngine, kHelpTutorialFolder, kAccountingProgram, kAccountingProgramName};

// Whether valueName is one of the list's values (without regard to ASCII case, as the settings
// store finds values).
inline bool NamesProgramPath(const std::string& valueName)
{
    for (const Setting& setting : kAll) {
        const std::string name = setting.value;
        if (name.size() != valueName.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
            same = lower(static_cast<unsigned char>(name[i])) == lower(static_cast<unsigned char>(valueName[i]));
        }
        if (same) return true;
    }
    return false;
}

// The public key that a library or program sent by an update must be signed with before the update
// service loads or starts it (update/downloader/CodeSignature.h). Only the installer writes it;
// [REGISTRY] refuses it under any key as it refuses the list above.
inline constexpr Setting kUpdateSigningKey{"KWD", "", "UpdateSigningKey", "update service: [REGSVR] and [RUN]"};

inline bool NamesSigningKey(const std::string& valueName)
{
    const std::string name = kUpdateSigningKey.value;
    if (name.size() != valueName.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(name[i])) != lower(static_cast<unsigned char>(valueName[i]))) return false;
    }
    return true;
}

} // namespace program_paths
