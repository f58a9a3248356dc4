// The kit's shared state and XML escaping.
//
// State is per thread (thread_local): each thread that uses the kit sees its own item collection,
// application folder and error object, starting empty, and nothing is locked. Kit objects are not
// handed between threads.
//
// Escaping works on Windows-1252 text: a character from 32 to 126 is itself or one of the five
// entities "&apos;", "&quot;", "&lt;", "&gt;", "&amp;"; any other becomes a decimal reference
// "&#N;" of its Unicode code point. The bytes 0x80 to 0x9F are written as the code points they stand
// for ("&#8364;" for the euro sign), never as their own codes, which are control characters in XML;
// the five bytes Windows-1252 leaves unassigned are left out, with a line in the trace file
// Logs/qbXML-Trace.txt. useUnicode is kept for callers and changes nothing.
#pragma once

#include "jobcost/qbxmlkit/KitClasses.h"

#include <optional>
#include <string>
#include <string_view>

namespace qbxmlkit {

// Interface id of the entity library's item collection (`_QltItemsCol`).
inline constexpr IID IID__QltItemsCol{0x39C9B10C, 0xF328, 0x46D3, {0x9F, 0x54, 0xDD, 0x62, 0xCD, 0x5A, 0x7D, 0x29}};

// The thread's item collection. A value that answers the item collection's interface replaces it
// first; any other value, null included, is ignored.
ComPtr<IUnknown> GlobalItemsCol(IUnknown* value = nullptr);
// The thread's application folder ("" until set); a given value replaces it first. A folder
// written with "\" or a drive is made a path here when the kit uses it (AppFolderPath).
std::string GlobalAppPath(std::optional<std::string> value = std::nullopt);
// The thread's error object, created on first use.
ComPtr<IclsMyErr> GlobalMyErr();
// Replaces the thread's error object; null makes the next GlobalMyErr create a fresh one.
void SetGlobalMyErr(IclsMyErr* value);

// The folder the kit writes under: GlobalAppPath as a path here, or, when it is empty, the
// per-user default $XDG_DATA_HOME/tolvane/Quillet ($HOME/.local/share/tolvane/Quillet).
std::string AppFolderPath();
// The default application folder.
std::string DefaultAppFolder();

// A byte that stands for no Windows-1252 character is left out of an escaped text, with a trace line.
// While a KeepUnassignedBytes lives on the thread it is written as its own code instead, which the
// kit's readers read back as the byte: for texts only this program reads, such as the customer store,
// where leaving it out would change the stored value (and could make two stored names one).
class KeepUnassignedBytes {
public:
    KeepUnassignedBytes();
    ~KeepUnassignedBytes();
    KeepUnassignedBytes(const KeepUnassignedBytes&) = delete;
    KeepUnassignedBytes& operator=(const KeepUnassignedBytes&) = delete;

private:
    bool m_before;
};

std::string XMLEscapeChar(char c, bool useUnicode = false);
std::string XMLEscapeString(std::string_view text, bool useUnicode = false);
// The escaped text. With a maximum above 0 the first maxLength characters are escaped and the
// result cut to maxLength characters, never ending inside an entity; a maximum of 0 or less gives "".
std::string XMLEscape(std::string_view text, std::optional<int32_t> maxLength = std::nullopt,
                      bool useUnicode = false);
// True when text holds an "&" with no ";" after the last one.
bool EndsWithCutEntity(std::string_view text);
// text without a trailing cut entity.
std::string DropCutEntity(std::string_view text);
// Decodes the five entities and decimal references in one left-to-right pass, so decoded text is
// never decoded again ("&amp;lt;" gives "&lt;"). References without ";", hexadecimal references
// and other entities stay as they are. A code point of a Windows-1252 character gives its byte (and
// the codes 0x80 to 0x9F the bytes themselves). "&#;" raises 13; a code with no character raises 5.
std::string XMLUnEscape(std::string_view text, bool useUnicode = false);
// The same, in the text's own room (an escape is never shorter than the byte it stands for); a bad
// escape raises with the text partly decoded.
void XMLUnEscapeInPlace(std::string& text);

} // namespace qbxmlkit
