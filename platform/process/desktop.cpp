/*
 * Registers a program and its document types with the user's desktop by writing a desktop entry,
 * an optional SVG icon and a MIME package below the data folder, and removes them again. The three
 * files are named after the program's id, so registering the same id again replaces them and
 * removal needs nothing but the id. The paths are built separately in the two functions and must
 * stay the same in both. Cache tools are started last, once the files they read have been changed,
 * and their results are not looked at.
 */
#include "platform/process/desktop.h"

#include "platform/process/process.h"
#include "platform/file/save.h"

#include <cstdlib>
#include <filesystem>

namespace platform::process {

namespace {

// Writes through a temporary file renamed over the old one; through a link, the file it names.
bool WriteWhole(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, the write that follows fails and
    // is reported.
    std::filesystem::create_directories(path.parent_path(), ec);
    return platform::file::ReplaceFileContents(path.string(), text.data(), text.size()) == 0;
}

// Keeps desktop-entry and XML texts to what the formats allow without escaping.
std::string Plain(const std::string& text)
{
    // Characters are dropped, not escaped, so "A & B" becomes "A  B". A line break left in would
    // start a new key in the desktop entry.
    std::string out;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != '<' && c != '>' && c != '&' && c != '"') out += c;
    return out;
}

void RefreshCache(const char* tool, const std::string& folder)
{
    // A missing tool is not an error, since the registration's files are already in place.
    if (FindProgram(tool).empty()) return;
    Process p;
    if (p.Start({tool, folder})) p.Detach();
}

} // namespace

std::string DesktopDataFolder()
{
    // A variable that is set but empty counts as unset, here and for HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.local/share" : std::string();
}

bool RegisterDesktopProgram(const DesktopProgram& program)
{
    std::string data = DesktopDataFolder();
    if (data.empty()) return false;
    const std::filesystem::path folder(data);
    const std::filesystem::path mimeFile = folder / "mime" / "packages" / (program.id + ".xml");
    const std::filesystem::path iconFile = folder / "icons" / "hicolor" / "scalable" / "apps" / (program.id + ".svg");
    bool ok = true;
    std::error_code ec;
    std::string mimeList;
    if (program.types.empty()) {
        // A program that no longer has types must not keep the package of an earlier registration.
        std::filesystem::remove(mimeFile, ec);
    } else {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
        for (const DesktopDocumentType& type : program.types) {
            // Each type ends in a semicolon, as the entry's MimeType list wants it, the last one
            // included.
            mimeList += Plain(type.mimeType) + ";";
            xml += "  <mime-type type=\"" + Plain(type.mimeType) + "\">\n    <comment>" + Plain(type.description) +
                   "</comment>\n    <glob pattern=\"*" + Plain(type.extension) + "\"/>\n  </mime-type>\n";
        }
        xml += "</mime-info>\n";
        // The write stands before "&& ok" so that it still runs when an earlier one failed; the
        // same holds for the writes below.
        ok = WriteWhole(mimeFile, xml) && ok;
    }
    // The program path is quoted as the desktop entry format asks: backslash before " ` $ \.
    std::string exec;
    for (char c : program.program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
        exec += c;
    }
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + Plain(program.name) + "\n";
    if (!program.genericName.empty()) entry += "GenericName=" + Plain(program.genericName) + "\n";
    if (!program.comment.empty()) entry += "Comment=" + Plain(program.comment) + "\n";
    // The arguments stay outside the quotes, so that a field code such as %f is replaced by the
    // file to open.
    entry += "Exec=\"" + exec + "\"" + (program.arguments.empty() ? "" : " " + Plain(program.arguments)) + "\n";
    if (!program.iconSvg.empty()) {
        ok = WriteWhole(iconFile, program.iconSvg) && ok;
        entry += "Icon=" + iconFile.string() + "\n";
    }
    if (!mimeList.empty()) entry += "MimeType=" + mimeList + "\n";
    entry += "Terminal=false\nCategories=Office;\n";
    ok = WriteWhole(folder / "applications" / (program.id + ".desktop"), entry) && ok;
    // The caches are refreshed only when every write succeeded.
    if (ok) {
        if (!program.types.empty()) RefreshCache("update-mime-database", data + "/mime");
        RefreshCache("update-desktop-database", data + "/applications");
    }
    return ok;
}

void RemoveDesktopProgram(const std::string& id)
{
    std::string data = DesktopDataFolder();
    // An empty id would make paths such as ".desktop", which belong to no program.
    if (data.empty() || id.empty()) return;
    const std::filesystem::path folder(data);
    std::error_code ec;
    // remove gives false for a file that was not there, so a cache is refreshed only if its own
    // folder changed. With ec it reports errors without throwing.
    const bool entry = std::filesystem::remove(folder / "applications" / (id + ".desktop"), ec);
    const bool types = std::filesystem::remove(folder / "mime" / "packages" / (id + ".xml"), ec);
    std::filesystem::remove(folder / "icons" / "hicolor" / "scalable" / "apps" / (id + ".svg"), ec);
    if (types) RefreshCache("update-mime-database", data + "/mime");
    if (entry) RefreshCache("update-desktop-database", data + "/applications");
}

} // namespace platform::process
