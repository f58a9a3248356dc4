// Starting programs, links, message boxes, failure reports, formatting and small window, menu,
// time and memory helpers.
#pragma once

#include "platform/base/base.h"

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// --- Processes ------------------------------------------------------------------------------

// Lets the calling thread's waiting window events run (the program's installed message pump).
void PumpMessages();
// Starts the command line (split into arguments by the Windows rules; no shell) in the working
// folder (null: the caller's). With wait, waits up to timeoutMs (INFINITE allowed), pumping
// messages meanwhile when pump is set. TRUE when it started and, when waiting, ended in time.
BOOL RunCommandLine(const char* commandLine, const char* workingFolder, BOOL wait, DWORD timeoutMs, BOOL pump);

// --- Links ----------------------------------------------------------------------------------
// Prefixes compare without regard to case.

bool StartsWithProtocol(const std::string& text, const char* prefix);
bool IsEmailAddress(const std::string& text);        // "mailto:"
bool LooksLikeEmailAddress(const std::string& text); // name@domain.tld
bool IsRemoteWebLink(const std::string& text);       // "ftp.", "ftp:", "www.", "http:", "https:"
bool IsPrivateProtocol(const std::string& text);     // "x-bookfile:"
bool IsLocalMachineLink(const std::string& text);
bool IsValidLink(const std::string& text);
// The text up to and including its first colon; empty when it has none ("C:\x" gives "C:").
std::string ParseLinkProtocol(const std::string& text);
bool LinkHasProtocol(const std::string& text);
// "www." texts get "http://", "ftp." texts "ftp://", e-mail-like texts "mailto:".
std::string AddLinkProtocol(const std::string& text);
// Hands the target to the desktop: web, ftp and mail addresses open directly; "x-bookfile:"
// links are refused; "file:" links, local paths and other protocols open only when the user
// agrees, and files that could run as programs never open. A failure beeps. True when opened.
bool SurfTheInternet(const std::string& target);
bool SurfThisLink(const std::string& link);

// --- Message boxes and failure reports --------------------------------------------------------

// The string-table text of stringId formatted printf-style with the further arguments, shown in a
// message box of the given type; the button pressed.
int PrintFMessageBox(UINT stringId, UINT type, ...);
// With show set, shows "<title>: <system text for hr>" in an OK box; the title is the string-table
// text of stringId, or "HRESULT Error Occurred!" for 0. inserts fill %1.. of the system text.
void DoReportFailedHResult(UINT stringId, HRESULT hr, BOOL show, const std::vector<std::string>* inserts);
void ReportFailedHResult(HRESULT hr, BOOL show);
void ReportFailedHResult(HRESULT hr, BOOL show, const std::vector<std::string>& inserts);
void ReportFailedHResult(UINT stringId, HRESULT hr, BOOL show);
void ReportFailedHResult(UINT stringId, HRESULT hr, BOOL show, const std::vector<std::string>& inserts);
// The system's message text for hr (without its final line end).
std::string SystemMessageText(HRESULT hr, const std::vector<std::string>* inserts = nullptr);

// --- Formatting -----------------------------------------------------------------------------

// Formats into out, however long the text; the formatted length, or -1 (out unchanged) on failure.
int FormatString(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
int FormatStringVA(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// --- Other helpers --------------------------------------------------------------------------

// Writes a hex dump of the memory to the diagnostic output (standard error).
void DumpPointer(const void* address, long length);

// The menu of a command's user-interface update: the program adapts its toolkit's menu to this.
class CMenuAccess {
public:
    virtual ~CMenuAccess() = default;
    virtual int GetMenuItemCount() const = 0;
    // The item's command id; 0 for a separator, 0xFFFFFFFF for a submenu.
    virtual UINT GetMenuItemID(int position) const = 0;
    virtual bool DeleteMenu(int position) = 0;
};
struct CCmdUI {
    CMenuAccess* m_pMenu = nullptr;
    UINT m_nID = 0;
};
// Removes the command's item from its menu, with the separator just after and/or just before it
// when asked and present.
void DeleteMenuItem(CCmdUI* cmdUI, BOOL separatorBefore, BOOL separatorAfter);

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
// Cuts the rectangle to the bounds' size where larger, then moves it just inside the bounds.
void MoveRectIntoRect(RECT& rect, const RECT& bounds);

// Sets dateTime to the local date and time of time and returns it.
std::tm& SetDateEq(std::tm& dateTime, std::time_t time);

// A zero-initialised copy of a memory block; null for none.
std::unique_ptr<std::vector<uint8_t>> CopyGlobalData(const std::vector<uint8_t>* block);
