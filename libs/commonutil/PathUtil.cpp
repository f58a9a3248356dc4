/*
 * Takes paths apart and rebuilds them, makes folders, copies files and reshapes small texts.
 * ExplodePath and ImplodePath carry the path edits: a function such as SetFileName splits the
 * path, swaps parts and joins them again, so the rules for drive, separator and dot live in those
 * two. The file copies end in CopyPieces, and the tab-delimited converters, apart from the RTF
 * one, start from SplitTabFields. Nothing is kept between calls.
 */
#include "libs/commonutil/PathUtil.h"

#include "platform/base/base.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char SeparatorOf(const std::string& path)
{
    // The first separator found sets the style, so a path that mixes both follows its leftmost
    // one.
    for (char c : path)
        if (IsSeparator(c)) return c;
    return '/';
}

std::string ExtensionOf(const std::string& path)
{
    std::string drive, dir, name, ext;
    ExplodePath(path, drive, dir, name, ext);
    return ext;
}

std::vector<std::string> SplitTabFields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t tab = text.find('\t', pos);
        if (tab == std::string::npos) tab = text.size();
        // Empty fields are dropped: two tabs in a row between "a" and "b" still give two fields.
        if (tab > pos) fields.push_back(text.substr(pos, tab - pos));
        pos = tab + 1;
    }
    return fields;
}

void FitField(std::string& out, const std::string& field, int width)
{
    // With width 4, "ab" becomes "ab" plus two blanks and "abcdef" becomes "abcd"; a zero or
    // negative width adds nothing.
    size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    if (field.size() >= w)
        out.append(field, 0, w);
    else
        out.append(field).append(w - field.size(), ' ');
}

void CopyPieces(CFile& source, CFile& target)
{
    unsigned char piece[1000];
    source.SeekToBegin();
    for (;;) {
        UINT n = source.Read(piece, sizeof piece);
        if (n == 0) break;
        target.Write(piece, n);
    }
}

} // namespace

void ExplodePath(const std::string& path, std::string& drive, std::string& dir, std::string& name, std::string& ext)
{
    size_t pos = 0;
    drive.clear();
    if (path.size() >= 2 && path[1] == ':') {
        drive = path.substr(0, 2);
        pos = 2;
    }
    size_t lastSep = std::string::npos;
    for (size_t i = pos; i < path.size(); ++i)
        if (IsSeparator(path[i])) lastSep = i;
    size_t nameStart = pos;
    if (lastSep != std::string::npos) {
        dir = path.substr(pos, lastSep + 1 - pos);
        nameStart = lastSep + 1;
    } else {
        dir.clear();
    }
    // The dot counts only inside the name part: in "C:\a.b\file" the last dot is at 4 and the name
    // starts at 7, so there is no extension. A name such as ".profile" is all extension, with an
    // empty name.
    size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot >= nameStart) {
        name = path.substr(nameStart, dot - nameStart);
        ext = path.substr(dot);
    } else {
        name = path.substr(nameStart);
        ext.clear();
    }
}

std::string ImplodePath(const std::string& drive, const std::string& dir, const std::string& name,
                        const std::string& ext)
{
    std::string path;
    if (!drive.empty()) {
        // Only the first character is used, so "C" and "C:" both give "C:".
        path += drive[0];
        path += ':';
    }
    if (!dir.empty()) {
        path += dir;
        if (!IsSeparator(dir.back())) path += SeparatorOf(dir);
    }
    path += name;
    if (!ext.empty()) {
        if (ext[0] != '.') path += '.';
        path += ext;
    }
    return path;
}

int ForceExt(std::string& path, const char* ext, const char* altExt)
{
    std::string drive, dir, name, current;
    ExplodePath(path, drive, dir, name, current);
    std::string wanted = ext ? ext : "";
    // ExplodePath returns the extension with its dot, so a non-empty ext matches only when it
    // carries one too. For "a.TXT" with ".txt" and ".bak" the result is "a.bak".
    if (platform::EqualNoCase(current, wanted)) {
        if (altExt == nullptr || *altExt == '\0' || platform::EqualNoCase(altExt, wanted)) return 0;
        wanted = altExt;
    }
    path = ImplodePath(drive, dir, name, wanted);
    return 1;
}

void ConvertExt(std::string& path, const char* a, const char* b)
{
    if (a == nullptr || *a == '\0') return;
    std::string ext = ExtensionOf(path);
    if (ext.size() < 4) {
        path += a;
        return;
    }
    // Index of the extension's fourth character, dot included: in "data.doc" it is 8 - 4 + 3 = 7,
    // the "c". With "x" for a and "y" for b, repeated calls give "data.dox", then "data.doy", then
    // "data.dox" again.
    size_t at = path.size() - ext.size() + 3;
    if (path[at] == a[0]) {
        if (b != nullptr && *b != '\0') path[at] = b[0];
    } else {
        path[at] = a[0];
    }
}

void SetFileName(std::string& path, const char* fileName)
{
    std::string drive, dir, name, ext, d2, dir2, name2, ext2;
    ExplodePath(path, drive, dir, name, ext);
    ExplodePath(fileName ? fileName : "", d2, dir2, name2, ext2);
    path = ImplodePath(drive, dir, name2, ext2);
}

int BuildPathName(std::string& path, const char* other, unsigned short flags)
{
    std::string own[4], theirs[4];
    ExplodePath(path, own[0], own[1], own[2], own[3]);
    ExplodePath(other ? other : "", theirs[0], theirs[1], theirs[2], theirs[3]);
    std::string part[4];
    for (int i = 0; i < 4; ++i) {
        // Both masks move right together from drive to extension. Flags 0x83 take the drive from
        // other, the name and extension from path, and leave the folder empty.
        unsigned ownBit = 8u >> i;
        unsigned otherBit = 0x80u >> i;
        if (flags & ownBit)
            part[i] = own[i];
        else if (flags & otherBit)
            part[i] = theirs[i];
    }
    path = ImplodePath(part[0], part[1], part[2], part[3]);
    return 1;
}

std::string ForceFinalSlash(const std::string& path)
{
    if (!path.empty() && IsSeparator(path.back())) return path;
    return path + SeparatorOf(path);
}

bool CheckDirectoryExists(const std::string& path)
{
    if (path.size() == 2 && path[1] == ':') return true;
    struct stat st {};
    return ::stat(platform::NativePath(path).c_str(), &st) == 0;
}

std::string GetNextLevelDirectory(const std::string& path)
{
    // Cuts at the last separator: "/a/b" gives "/a", "/a/b/" gives "/a/b" and "/a" gives an empty
    // string. With no separator the path comes back unchanged, which CreateDirectoryStructure uses
    // to stop climbing.
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

bool CreateDirectoryStructure(const std::string& path)
{
    if (path.empty()) return false;
    if (path.size() == 2 && path[1] == ':') return true;
    struct stat existing {};
    // Something already there counts only when it is a folder: a file of that name is a failure.
    if (::stat(platform::NativePath(path).c_str(), &existing) == 0) return S_ISDIR(existing.st_mode);
    std::string parent = GetNextLevelDirectory(path);
    // The parent's result is not checked here, since the stat after mkdir decides for the whole
    // chain.
    if (parent != path && !parent.empty()) CreateDirectoryStructure(parent);
    std::string native = platform::NativePath(path);
    ::mkdir(native.c_str(), 0777);
    // Asking the file system rather than mkdir means that a folder another process made in the
    // meantime also counts as success.
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CopyFile(CFile& source, CFile& target, bool flush)
{
    CopyPieces(source, target);
    if (flush) target.Flush();
}

void CopyFile(CFile& source, CMemFile& target) { CopyPieces(source, target); }

void CopyFile(CFile& source, const char* targetPath)
{
    CFile target(targetPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    CopyPieces(source, target);
    target.Close();
}

void CopyFile(const char* sourcePath, const char* targetPath)
{
    CFile source(sourcePath, CFile::modeRead | CFile::shareDenyWrite);
    CopyFile(source, targetPath);
}

int CopyBinaryFile(const char* sourcePath, const char* targetPath)
{
    // Only file exceptions turn into 0; others, such as a failed allocation, pass to the caller.
    try {
        CopyFile(sourcePath, targetPath);
        return 1;
    } catch (const CFileException&) {
        return 0;
    }
}

std::string GetTempFile(std::string* folder)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && *tmp) ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    if (folder) *folder = dir;
    std::string pattern = dir + "kwdXXXXXX";
    // mkstemp overwrites the six X characters in place, so pattern holds the real name afterwards.
    // The file stays on disk and its removal is up to the caller.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}

std::string GetTempFile() { return GetTempFile(static_cast<std::string*>(nullptr)); }
std::string GetTempFile(std::string& folder) { return GetTempFile(&folder); }

int CompareNoCase(const char* a, const char* b)
{
    return platform::CompareNoCaseAscii(a ? a : "", b ? b : "");
}

int CompareNoCase(const unsigned short* a, const unsigned short* b)
{
    static const unsigned short empty = 0;
    if (!a) a = &empty;
    if (!b) b = &empty;
    auto lower = [](unsigned short c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned short>(c + 32) : c; };
    for (;; ++a, ++b) {
        // Only ASCII letters are folded. The units are widened to int, so the difference keeps its
        // sign: "a" against "B" gives 97 - 98 = -1, and a shorter text sorts before a longer one
        // that starts with it.
        int x = lower(*a), y = lower(*b);
        if (x != y || x == 0) return x - y;
    }
}

void StringTransform(std::string& text, char from, char to)
{
    for (char& c : text)
        if (c == from) c = to;
}

std::string& QuoteString(std::string& text)
{
    StringTransform(text, '"', ' ');
    text = '"' + text + '"';
    return text;
}

std::string QuoteString(const char* text)
{
    std::string s = text ? text : "";
    return QuoteString(s);
}

std::string DoubleQuoteString(const char* text)
{
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') out += '"';
        out += *p;
    }
    out += '"';
    return out;
}

void ConvertTabDelim2RTFTabs(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The blank ends the RTF control word; without it a following letter would be read as part
        // of the word.
        if (c == '\t')
            out += "\\tab ";
        else
            out += c;
    }
    text = std::move(out);
}

void ConvertTabDelim2CommaDelim(std::string& text)
{
    std::string out;
    for (auto& field : SplitTabFields(text)) {
        // A quoted field holds at least its two quotes, so out is empty only before the first
        // field.
        if (!out.empty()) out += ',';
        out += QuoteString(field);
    }
    text = std::move(out);
}

void ConvertTabDelim2CsvFields(std::string& text)
{
    std::string out;
    for (auto& field : SplitTabFields(text)) {
        if (!out.empty()) out += ',';
        out += DoubleQuoteString(field.c_str());
    }
    text = std::move(out);
}

void ConvertTabDelim2FixedText(std::string& text, int width)
{
    std::string out;
    for (const auto& field : SplitTabFields(text)) FitField(out, field, width);
    text = std::move(out);
}

void ConvertTabDelim2FixedText(std::string& text, int count, const int* widths)
{
    std::string out;
    int lastWidth = 10;
    bool fixed = false; // once a field had no usable width, the last one is kept for the rest
    auto fields = SplitTabFields(text);
    for (size_t i = 0; i < fields.size(); ++i) {
        // Widths 5, 0, 8 fit four fields to 5 characters each: the zero sets fixed, and the 8 is
        // then not looked at. A missing first width leaves the starting 10.
        if (!fixed && widths != nullptr && static_cast<int>(i) < count && widths[i] > 0)
            lastWidth = widths[i];
        else
            fixed = true;
        FitField(out, fields[i], lastWidth);
    }
    text = std::move(out);
}

int32_t Hexatol(const char* text)
{
    if (text == nullptr) return 0;
    // Unsigned arithmetic makes the wrap well defined; "0xFFFFFFFF" comes back as -1. Signs and
    // leading blanks are not skipped, so "-5" gives 0.
    uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2;; ++p) {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (*p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            value = value * 16u + static_cast<uint32_t>(d);
        }
    } else {
        for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    return static_cast<int32_t>(value);
}

std::string ExtractWordFromStringAtPoint(const char* textIn, int offset, int& start, int& end, const char* wordChars)
{
    std::string text = textIn ? textIn : "";
    const int len = static_cast<int>(text.size());
    if (len == 0) {
        start = end = 0;
        return {};
    }
    auto isWord = [&](char c) {
        if (wordChars != nullptr) return c != '\0' && std::strchr(wordChars, c) != nullptr;
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::strchr(".:/\\\"@~-_", c) != nullptr;
    };
    if (offset < 0) offset = 0;

    int last;
    int from;
    // Before the last character the word is followed both ways; at or beyond it the search starts
    // on the last character and runs left only. In "ab cd", offset 3 gives "cd" with start 3 and
    // end 5, while offset 2 gives the blank alone, with start 2 and end 3.
    if (offset < len - 1) {
        from = offset;
        last = offset;
        if (isWord(text[offset]))
            while (last + 1 < len && isWord(text[last + 1])) ++last;
    } else {
        from = last = len - 1;
    }
    int first = last;
    if (isWord(text[from])) {
        first = from;
        while (first > 0 && isWord(text[first - 1])) --first;
    }
    start = first;
    end = last + 1;
    return text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
}
