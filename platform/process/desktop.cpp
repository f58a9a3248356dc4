#include "platform/process/desktop.h"

#include "platform/process/process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::process {

namespace {

// Writes through a temporary file renamed over the old one.
bool WriteWhole(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

// Keeps desktop-entry and XML texts to what the formats allow without escaping.
std::string Plain(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != '<' && c != '>' && c != '&' && c != '"') out += c;
    return out;
}

void RefreshCache(const char* tool, const std::string& folder)
{
    if (FindProgram(tool).empty()) return;
    Process p;
    if (p.Start({tool, folder})) p.Detach();
}

} // namespace

std::string DesktopDataFolder()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.local/share" : std::string();
}

bool RegisterDesktopProgram(const DesktopProgram& program)
{
    std::string data = DesktopDataFolder();
    if (data.empty()) return false;
    std::string mimeList;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const DesktopDocumentType& type : program.types) {
        mimeList += Plain(type.mimeType) + ";";
        xml += "  <mime-type type=\"" + Plain(type.mimeType) + "\">\n    <comment>" + Plain(type.description) +
               "</comment>\n    <glob pattern=\"*" + Plain(type.extension) + "\"/>\n  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    // The program path is quoted as the desktop entry format asks: backslash before " ` $ \.
    std::string exec;
    for (char c : program.program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
        exec += c;
    }
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + Plain(program.name) + "\nExec=\"" + exec +
                        "\" %f\nMimeType=" + mimeList + "\nTerminal=false\nCategories=Office;\n";
    bool ok = WriteWhole(std::filesystem::path(data) / "mime" / "packages" / (program.id + ".xml"), xml);
    ok = WriteWhole(std::filesystem::path(data) / "applications" / (program.id + ".desktop"), entry) && ok;
    if (ok) {
        RefreshCache("update-mime-database", data + "/mime");
        RefreshCache("update-desktop-database", data + "/applications");
    }
    return ok;
}

} // namespace platform::process
