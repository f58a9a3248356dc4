/*
 * Runs programs, opens links, shows failure texts and formats strings on top of the platform's
 * process and ui layers. A link goes from SurfThisLink through SurfTheInternet to OpenTarget,
 * which completes the protocol, refuses private links, passes web and mail links to the desktop
 * and asks the user about the rest. The failure reports meet in DoReportFailedHResult, which takes
 * its text from SystemMessageText. FormatString and PrintFMessageBox share FormatStringVA. The
 * helpers at the end stand alone, and no state is kept between calls.
 */
#include "libs/commonutil/ProcessUtil.h"

#include "platform/process/process.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ui = platform::ui;
namespace proc = platform::process;

void PumpMessages() { proc::PumpMessages(); }

BOOL RunCommandLine(const char* commandLine, const char* workingFolder, BOOL wait, DWORD timeoutMs, BOOL pump)
{
    // TRUE means that the program was started when wait is off, and that it ended in time when
    // wait is on; a failed start and a time-out both give FALSE. The program's exit code plays no
    // part.
    if (!commandLine) return FALSE;
    proc::Process process;
    if (!process.StartCommandLine(commandLine, workingFolder ? workingFolder : "")) return FALSE;
    if (!wait) return TRUE;
    if (!pump) return process.Wait(timeoutMs) ? TRUE : FALSE;

    // Waits in short slices so the pump runs while the program does.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == proc::INFINITE ? 0 : timeoutMs);
    for (;;) {
        DWORD slice = 50;
        if (timeoutMs != proc::INFINITE) {
            // Rounding up keeps a rest of 0.4 ms at 1 ms instead of a zero wait that would spin.
            // With 120 ms left the slice is 50, and past the deadline it is 0.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            slice = static_cast<DWORD>(std::clamp<int64_t>(left, 0, 50));
        }
        if (process.Wait(slice)) return TRUE;
        PumpMessages();
        // One last look catches a program that ended while the messages were pumped.
        if (timeoutMs != proc::INFINITE && Clock::now() >= deadline) return process.Wait(0) ? TRUE : FALSE;
    }
}

// --- Links ----------------------------------------------------------------------------------

bool StartsWithProtocol(const std::string& text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return text.size() >= n && platform::EqualNoCase(std::string_view(text).substr(0, n), prefix);
}

bool IsEmailAddress(const std::string& text) { return StartsWithProtocol(text, "mailto:"); }

bool LooksLikeEmailAddress(const std::string& text)
{
    size_t at = text.find('@');
    if (at == std::string::npos) return false;
    size_t period = text.find('.', at);
    size_t blank = text.find(' ', at);
    if (period == std::string::npos || period == at + 1 || period == text.size() - 1) return false;
    if (blank != std::string::npos && blank >= period) return false;
    return std::any_of(text.begin() + static_cast<ptrdiff_t>(at), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool IsRemoteWebLink(const std::string& text)
{
    for (const char* p : {"ftp.", "ftp:", "www.", "http:", "https:"})
        if (StartsWithProtocol(text, p)) return true;
    return false;
}

bool IsPrivateProtocol(const std::string& text) { return StartsWithProtocol(text, "x-bookfile:"); }

bool IsLocalMachineLink(const std::string& text)
{
    return StartsWithProtocol(text, "file:") || IsPrivateProtocol(text) || IsEmailAddress(text) ||
           LooksLikeEmailAddress(text);
}

bool IsValidLink(const std::string& text) { return IsLocalMachineLink(text) || IsRemoteWebLink(text); }

std::string ParseLinkProtocol(const std::string& text)
{
    // Everything up to the first colon counts, whatever it is: "C:\x" gives "C:", two characters
    // long, which OpenTarget relies on to see a drive path.
    size_t colon = text.find(':');
    return colon == std::string::npos ? std::string() : text.substr(0, colon + 1);
}

bool LinkHasProtocol(const std::string& text) { return !ParseLinkProtocol(text).empty(); }

std::string AddLinkProtocol(const std::string& text)
{
    if (LinkHasProtocol(text)) return text;
    if (StartsWithProtocol(text, "ftp.")) return "ftp://" + text;
    if (StartsWithProtocol(text, "www.")) return "http://" + text;
    if (LooksLikeEmailAddress(text)) return "mailto:" + text;
    return text;
}

namespace {

void DefaultBeep()
{
    // Only a terminal gets the bell; in a redirected error stream it would be a stray byte.
    if (::isatty(2)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path a "file:" link or a path names.
std::string LocalPathOf(const std::string& target)
{
    std::string path = target;
    if (StartsWithProtocol(path, "file:")) {
        path = path.substr(5);
        if (path.rfind("//", 0) == 0) {
            size_t slash = path.find('/', 2);
            path = slash == std::string::npos ? std::string() : path.substr(slash);
        }
        std::string decoded;
        for (size_t i = 0; i < path.size(); ++i) {
            // An escape needs two hex digits; "%4" at the end or "%zz" is kept as written. The
            // result is not decoded again, so "%2541" gives "%41". A path without "file:" does not
            // get here and keeps its percent signs.
            if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0) {
                decoded.push_back(static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2])));
                i += 2;
            } else {
                decoded.push_back(path[i]);
            }
        }
        path = decoded;
        // "file:///C:/x" names a drive path.
        if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path = path.substr(1);
    }
    return platform::ResolvePathNoCase(platform::NativePath(path));
}

// Files the desktop might run rather than show.
bool MightRun(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Folders carry execute bits too, so only regular files are judged by them. The endings below
    // are matched in any case and count without an execute bit.
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return true;
    for (const char* ext : {".desktop", ".exe", ".bat", ".cmd", ".com", ".sh", ".jar", ".appimage", ".msi"}) {
        size_t n = std::strlen(ext);
        if (path.size() > n && platform::EqualNoCase(std::string_view(path).substr(path.size() - n), ext)) return true;
    }
    return false;
}

bool OpenTarget(const std::string& given)
{
    std::string target = LinkHasProtocol(given) ? given : AddLinkProtocol(given);
    if (IsPrivateProtocol(target)) return false;
    std::string protocol = ParseLinkProtocol(target);
    bool web = StartsWithProtocol(target, "http:") || StartsWithProtocol(target, "https:") ||
               StartsWithProtocol(target, "ftp:") || IsEmailAddress(target);
    if (web) return proc::OpenWithDesktop(target);
    // What remains is a local path or a link with another protocol. No protocol, a two-character
    // one such as "C:" and "file:" all mean local, and the question then shows the path
    // LocalPathOf made, the same text that is opened later.
    bool local = protocol.empty() || protocol.size() == 2 || StartsWithProtocol(target, "file:");
    std::string shown = local ? LocalPathOf(target) : target;
    if (shown.empty()) return false;
    std::string question = local ? "Open the local file\n" + shown + "\n?" : "Open the link\n" + shown + "\n?";
    // The second button, No, is the default, so Enter alone declines. A refusal returns false like
    // a failure, and SurfTheInternet beeps for both.
    if (ui::MessageBox(question, {}, ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2) != ui::IDYES)
        return false;
    // Comes after the question: even after Yes, a file that MightRun picks out is only named in a
    // warning.
    if (local && MightRun(shown)) {
        ui::MessageBox("This file is a program and is not opened from a link:\n" + shown, {}, ui::MB_OK | ui::MB_ICONWARNING);
        return false;
    }
    return proc::OpenWithDesktop(shown);
}

} // namespace

bool SurfTheInternet(const std::string& target)
{
    if (OpenTarget(target)) return true;
    DefaultBeep();
    return false;
}

bool SurfThisLink(const std::string& link)
{
    if (LinkHasProtocol(link)) {
        // Returns before SurfTheInternet, so a private link is refused without the beep.
        if (IsPrivateProtocol(link)) return false;
        return SurfTheInternet(link);
    }
    return SurfTheInternet(AddLinkProtocol(link));
}

// --- Message boxes and failure reports ------------------------------------------------------

int PrintFMessageBox(UINT stringId, UINT type, ...)
{
    // The variable arguments have to match the conversions in the loaded string; the compiler
    // cannot check them against text that comes from a table at run time.
    std::string format = ui::Strings().Load(stringId);
    std::string text;
    va_list args;
    va_start(args, type);
    // The format is the program's own string-table text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = FormatStringVA(text, format.c_str(), args);
#pragma GCC diagnostic pop
    va_end(args);
    // When formatting fails the user still sees the raw string, conversions and all.
    if (n < 0) text = format;
    return ui::MessageBox(text, {}, type);
}

std::string SystemMessageText(HRESULT hr, const std::vector<std::string>* inserts)
{
    static const struct {
        HRESULT hr;
        const char* text;
    } kTexts[] = {
        {S_OK, "The operation completed successfully."},
        {E_FAIL, "Unspecified error"},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_ACCESSDENIED, "Access is denied."},
        {E_HANDLE, "The handle is invalid."},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {DISP_E_EXCEPTION, "Exception occurred."},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified."},
        {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), "The system cannot open the file."},
        {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION),
         "The process cannot access the file because it is being used by another process."},
        {HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION),
         "The process cannot access the file because another process has locked a portion of the file."},
        {HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), "Reached the end of the file."},
        {HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "The file exists."},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "There is not enough space on the disk."},
        {HRESULT_FROM_WIN32(ERROR_INVALID_NAME), "The filename, directory name, or volume label syntax is incorrect."},
        {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "The specified module could not be found."},
        {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), "The specified procedure could not be found."},
        {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), "Cannot create a file when that file already exists."},
        {HRESULT_FROM_WIN32(ERROR_CANCELLED), "The operation was canceled by the user."},
        {static_cast<HRESULT>(0x80030002u), "%1 could not be found."},
        {static_cast<HRESULT>(0x80030003u), "The path %1 could not be found."},
        {static_cast<HRESULT>(0x80030005u), "Access Denied."},
        {static_cast<HRESULT>(0x8003001Du), "A disk error occurred during a write operation."},
        {static_cast<HRESULT>(0x80030070u), "There is insufficient disk space to complete operation."},
        {static_cast<HRESULT>(0x80030020u), "The process cannot access the file because it is being used by another process."},
        {static_cast<HRESULT>(0x800300FBu), "The file %1 is not a valid compound file."},
    };
    // Texts with "%1" are filled only when inserts is given; without it the mark stays in the
    // text.
    for (const auto& t : kTexts)
        if (t.hr == hr) return inserts ? ui::FormatString(t.text, *inserts) : std::string(t.text);
    char buf[48];
    std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    return buf;
}

void DoReportFailedHResult(UINT stringId, HRESULT hr, BOOL show, const std::vector<std::string>* inserts)
{
    if (!show) return;
    // Exceptions from loading, building or showing the text end here, so a caller already handling
    // a failure gets no second one.
    try {
        std::string title = stringId == 0 ? std::string("HRESULT Error Occurred!") : ui::Strings().Load(stringId);
        ui::MessageBox(title + ": " + SystemMessageText(hr, inserts) + "\n", {}, ui::MB_OK);
    } catch (...) {
    }
}

void ReportFailedHResult(HRESULT hr, BOOL show) { DoReportFailedHResult(0, hr, show, nullptr); }
void ReportFailedHResult(HRESULT hr, BOOL show, const std::vector<std::string>& inserts)
{
    DoReportFailedHResult(0, hr, show, &inserts);
}
void ReportFailedHResult(UINT stringId, HRESULT hr, BOOL show) { DoReportFailedHResult(stringId, hr, show, nullptr); }
void ReportFailedHResult(UINT stringId, HRESULT hr, BOOL show, const std::vector<std::string>& inserts)
{
    DoReportFailedHResult(stringId, hr, show, &inserts);
}

// --- Formatting -----------------------------------------------------------------------------

int FormatString(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatStringVA(out, format, args);
    va_end(args);
    return n;
}

int FormatStringVA(std::string& out, const char* format, va_list args)
{
    if (!format) return -1;
    try {
        // vsnprintf uses up the argument list it is given, so each pass gets its own copy. The
        // first only measures: "%d" with 42 gives 2, and the text then gets 3 bytes, one for the
        // terminator.
        va_list measure;
        va_copy(measure, args);
        int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (n < 0) return -1;
        std::string text(static_cast<size_t>(n) + 1, '\0');
        va_list copy;
        va_copy(copy, args);
        int written = std::vsnprintf(text.data(), text.size(), format, copy);
        va_end(copy);
        if (written < 0) return -1;
        // Cuts at the first zero byte, not just the terminator: "a%cb" with a zero character
        // returns 3 but leaves "a" in out.
        text.resize(std::strlen(text.c_str()));
        // Assigned only now, so out keeps its old text on failure and its own c_str() may be one
        // of the arguments.
        out = std::move(text);
        return written;
    } catch (...) {
        return -1;
    }
}

// --- Other helpers --------------------------------------------------------------------------

void DumpPointer(const void* address, long length)
{
    static const char kStars[] = "****************************************************************\n";
    auto bytes = static_cast<const uint8_t*>(address);
    std::string out;
    char buf[128];
    auto banner = [&](const char* what) {
        out += kStars;
        std::snprintf(buf, sizeof buf, "%s 0x%04lx for %ld(0x%lx) bytes\n", what,
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)), length,
                      static_cast<unsigned long>(length));
        out += buf;
        out += kStars;
    };
    banner("Dumping pointer");
    // A null address or a length of zero or less prints the two banners alone.
    for (long row = 0; bytes && row < length; row += 16) {
        std::snprintf(buf, sizeof buf, "%04lx ", static_cast<unsigned long>(row));
        out += buf;
        std::string chars;
        for (int i = 0; i < 16; ++i) {
            // The last row is filled up to 16 columns: 20 bytes give a second row with 4 values
            // and 12 gaps, shown as "*" in the character column.
            if (row + i < length) {
                uint8_t b = bytes[row + i];
                std::snprintf(buf, sizeof buf, "%02x ", b);
                out += buf;
                chars.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');
            } else {
                out += "   ";
                chars.push_back('*');
            }
            if (i == 7) out += "- ";
        }
        out += ' ';
        out += chars;
        out += '\n';
    }
    banner("Done - Dumping pointer");
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void DeleteMenuItem(CCmdUI* cmdUI, BOOL separatorBefore, BOOL separatorAfter)
{
    if (!cmdUI || !cmdUI->m_pMenu) return;
    CMenuAccess& menu = *cmdUI->m_pMenu;
    // Runs from the end and stops after the first match, so with duplicate ids only the last item
    // goes.
    for (int pos = menu.GetMenuItemCount() - 1; pos >= 0; --pos) {
        if (menu.GetMenuItemID(pos) != cmdUI->m_nID) continue;
        // The separator behind goes first, while pos still names the item. For an item at 3 the
        // deletions are 4, 3 and 2, and none shifts a position that is still needed. Id 0 is taken
        // as a separator.
        if (separatorAfter && pos + 1 < menu.GetMenuItemCount() && menu.GetMenuItemID(pos + 1) == 0)
            menu.DeleteMenu(pos + 1);
        menu.DeleteMenu(pos);
        if (separatorBefore && pos > 0 && menu.GetMenuItemID(pos - 1) == 0) menu.DeleteMenu(pos - 1);
        return;
    }
}

void MoveRectIntoRect(RECT& rect, const RECT& bounds)
{
    if (rect.left >= bounds.left && rect.top >= bounds.top && rect.right <= bounds.right && rect.bottom <= bounds.bottom)
        return;
    // Cutting the size to that of bounds first means that a shift to one edge cannot push the
    // other edge out. With bounds from 0 to 100, a rectangle from 80 to 130 moves to 50 to 100,
    // and one from -20 to 200 shrinks to 100 and lands on 0 to 100.
    LONG width = std::min(rect.right - rect.left, bounds.right - bounds.left);
    LONG height = std::min(rect.bottom - rect.top, bounds.bottom - bounds.top);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    if (rect.top < bounds.top) {
        rect.top = bounds.top;
        rect.bottom = rect.top + height;
    } else if (rect.bottom > bounds.bottom) {
        rect.bottom = bounds.bottom;
        rect.top = rect.bottom - height;
    }
    if (rect.left < bounds.left) {
        rect.left = bounds.left;
        rect.right = rect.left + width;
    } else if (rect.right > bounds.right) {
        rect.right = bounds.right;
        rect.left = rect.right - width;
    }
}

std::tm& SetDateEq(std::tm& dateTime, std::time_t time)
{
    std::tm local{};
    // When the conversion fails dateTime keeps its old value, and the returned reference does not
    // tell the caller so.
    if (::localtime_r(&time, &local)) dateTime = local;
    return dateTime;
}

std::unique_ptr<std::vector<uint8_t>> CopyGlobalData(const std::vector<uint8_t>* block)
{
    // The copy belongs to the caller. Null stands for both no block and no memory, while an empty
    // block gives a new empty vector.
    if (!block) return nullptr;
    try {
        return std::make_unique<std::vector<uint8_t>>(*block);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
