// What a tool says when a component it creates by ProgID cannot be made: which component, in
// which settings folder, and the commands that register the libraries it needs, with the
// component runtime's code last in brackets.
#pragma once

#include "platform/com/com.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tools {

inline std::string HexCode(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
    return code;
}

// what: the component in words ("the estimate reader"); libraries: the file names of the libraries
// the tool needs registered, in the order to register them ("libEstReader.so").
inline std::string ComponentFailure(const std::string& what, const std::string& progId, HRESULT hr,
                                    const std::vector<std::string>& libraries)
{
    const std::string folder = platform::process::ProgramFolder();
    const std::string settings = platform::registry::RegistryFolder();
    std::string register_;
    for (const auto& library : libraries) register_ += "\n  " + folder + "/regcomp " + folder + "/" + library;
    std::string text;
    if (hr == REGDB_E_CLASSNOTREG || hr == CO_E_CLASSSTRING) {
        text = what + " (" + progId + ") is not registered in the settings folder " + settings +
               ". Register the components there, then run this again:" + register_;
    } else {
        CLSID clsid{};
        std::string library;
        if (SUCCEEDED(platform::com::CLSIDFromProgID(progId, &clsid)))
            library = platform::com::InprocServerPath(clsid);
        text = what + " (" + progId + ") could not be started from its registered library" +
               (library.empty() ? std::string() : " " + library) +
               ". Build the programs (make build) and register the components again in the settings folder " +
               settings + ":" + register_;
    }
    text += "\n(TOLVANE_REGISTRY names the settings folder; the README's QLT section shows the steps.) [" +
            HexCode(hr) + "]";
    return text;
}

} // namespace tools
