/*
 * Resolves a dialog control to a help topic on disk and hands that file to the desktop. A context
 * request goes from control id to help id through the caller's pair map, from help id to topic
 * name through the parsed book text, and from there to a path beside the book. A step that finds
 * nothing yields 0 or an empty string, which the next step passes on until the caller gets false.
 * The service in use sits in one atomic pointer, where null stands for the built-in desktop
 * service.
 */
#include "platform/ui/help.h"

#include "platform/base/base.h"
#include "platform/file/read.h"
#include "platform/process/process.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace platform::ui {

namespace {
DesktopHelp g_desktopHelp;
std::atomic<HelpService*> g_help{nullptr};
} // namespace

uint32_t LookUpHelpId(const HelpIdPair* map, uint32_t controlId)
{
    if (map == nullptr) return 0;
    // The map carries no length, so only a pair with both ids 0 stops the loop; {1000, 0} is an
    // ordinary entry. The first of two pairs for the same control wins.
    for (; map->controlId != 0 || map->helpId != 0; ++map)
        if (map->controlId == controlId) return map->helpId;
    return 0;
}

namespace {

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts the text only if all of it is a number that fits 32 bits: the ptr check turns down a
// tail, as in "12L". from_chars knows no 0x prefix, so it is cut off first: "0x503E8" is read as
// 503E8 in base 16 and gives 328680.
bool ParseNumber(const std::string& text, uint32_t& value)
{
    int base = 10;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    auto [ptr, ec] = std::from_chars(begin, end, value, base);
    return ec == std::errc() && ptr == end;
}

} // namespace

std::map<uint32_t, std::string> ParseHelpBookMap(const std::string& projectText)
{
    std::map<std::string, uint32_t> ids;          // name -> help id, from [MAP]
    std::map<std::string, std::string> aliases;   // name -> topic file, from [ALIAS]
    std::string section;
    size_t pos = 0;
    // With <=, pos may equal the size once, giving an empty last line; the step to end + 1 then
    // ends the loop.
    while (pos <= projectText.size()) {
        size_t end = projectText.find('\n', pos);
        if (end == std::string::npos) end = projectText.size();
        std::string line = Trim(projectText.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Lower(line);
            continue;
        }
        if (section == "[map]" && line.rfind("#define", 0) == 0) {
            std::istringstream words(line.substr(7));
            std::string name, number;
            uint32_t id = 0;
            // Words after the number are ignored, a number that does not parse skips the line, and
            // a repeated name keeps its last id.
            if (words >> name >> number && ParseNumber(number, id)) ids[Lower(name)] = id;
        } else if (section == "[alias]") {
            size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            std::string file = Trim(line.substr(equals + 1));
            if (!file.empty()) aliases[Lower(Trim(line.substr(0, equals)))] = file;
        }
    }
    std::map<uint32_t, std::string> topics;
    // Joining only after the whole text is read lets the two sections come in either order. A name
    // without an alias is dropped; if two names share an id, the alphabetically later one decides
    // the topic.
    for (const auto& [name, id] : ids) {
        auto alias = aliases.find(name);
        if (alias != aliases.end()) topics[id] = alias->second;
    }
    return topics;
}

bool HelpService::ShowContextHelp(const std::string&, ContextHelpCommand, uint32_t, const HelpIdPair*)
{
    return false;
}

std::string ContextHelpTopicPath(const std::string& book, uint32_t helpId)
{
    // LookUpHelpId returns 0 for "not found", so 0 is turned away before the book is read.
    if (book.empty() || helpId == 0) return {};
    const std::string path = ResolvePathNoCase(NativePath(book));
    // A help book's topic map is small; a larger file is not one.
    constexpr size_t kMaxHelpBookBytes = size_t{16} << 20;
    std::string text;
    if (platform::file::ReadWholeFile(path, kMaxHelpBookBytes, "a help book", text)) return {};
    auto topics = ParseHelpBookMap(text);
    auto topic = topics.find(helpId);
    if (topic == topics.end()) return {};
    // Topic files are named relative to the book and stay inside its folder.
    std::string file = NativePath(topic->second);
    // The test looks for ".." anywhere in the name, so "notes..old.htm" is turned down as well.
    if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos) return {};
    size_t slash = path.rfind('/');
    // The slash stays on: "/help/Book.hhp" gives "/help/". A book path without a slash leaves the
    // folder empty.
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return ResolvePathNoCase(folder + file);
}

bool DesktopHelp::ShowContextHelp(const std::string& book, ContextHelpCommand, uint32_t controlId,
                                  const HelpIdPair* map)
{
    std::string topic = ContextHelpTopicPath(book, LookUpHelpId(map, controlId));
    return !topic.empty() && ShowHtmlHelp(topic);
}

bool DesktopHelp::ShowHtmlHelp(const std::string& file)
{
    if (file.empty()) return false;
    const std::string path = ResolvePathNoCase(NativePath(file));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return process::OpenWithDesktop(path);
}

// Swaps the pointer in one atomic step. Nothing is deleted here, so a service must outlive its
// installation.
HelpService* SetHelpService(HelpService* service) { return g_help.exchange(service); }

HelpService& GetHelpService()
{
    HelpService* service = g_help.load();
    return service ? *service : g_desktopHelp;
}

} // namespace platform::ui
