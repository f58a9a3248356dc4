// Document types on the desktop, the XDG way: a .desktop entry that starts a program with a
// file, and a shared-mime-info type per document kind, written under the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share). The desktop's own caches are refreshed with
// update-mime-database and update-desktop-database when they are installed (in the background;
// nothing waits for them). Files are replaced whole, so a crash never leaves half an entry.
#pragma once

#include <string>
#include <vector>

namespace platform::process {

struct DesktopDocumentType {
    std::string mimeType;    // "application/x-tolvane-estimate"
    std::string description; // "Pravik Estimate"
    std::string extension;   // ".est"
};

struct DesktopProgram {
    std::string id;          // file name of the entry without ".desktop"
    std::string name;        // shown name
    std::string genericName; // what kind of program it is ("Construction Estimating"); optional
    std::string comment;     // the menu's tooltip; optional
    std::string program;     // absolute path of the program
    std::string arguments = "%f"; // after the program on the Exec line
    std::string iconSvg;     // the icon as SVG text, installed beside the entry; optional
    std::vector<DesktopDocumentType> types;
};

// The user's data folder with no final slash; empty without a home.
std::string DesktopDataFolder();
// Writes the entry, its icon (under icons/hicolor/scalable/apps, named by the entry's Icon= with
// its full path) and the types; false when a file could not be written.
bool RegisterDesktopProgram(const DesktopProgram& program);
// Removes the entry, its icon and its types, where present.
void RemoveDesktopProgram(const std::string& id);

} // namespace platform::process
