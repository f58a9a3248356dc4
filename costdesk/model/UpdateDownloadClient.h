// The estimating program's client of the update download service: one file of an update project
// brought up to date by the Downloader's Download class, or, when that class is not registered,
// by an outside automation server driven by dispatch id. Calls block the calling (user-interface)
// thread; the service shows its own progress.
#pragma once

#include "platform/com/com.h"

#include <string>

// The outside fallback server ("FtpUpdate.Application").
inline constexpr CLSID CLSID_FtpUpdateApplication{0xB4CC2DCD, 0x39FF, 0x11D3, {0x9B, 0xC3, 0x00, 0x80, 0xC6, 0xF7, 0xBB, 0xE7}};
// Its dispatch ids: start a run (five texts, status code back), busy (bool), end the run.
enum : platform::com::DISPID { FTPUPDATE_DISPID_START = 9, FTPUPDATE_DISPID_BUSY = 6, FTPUPDATE_DISPID_END = 7 };

// The Downloader, else the fallback when the Download class cannot be created; the result of
// whichever ran last. A failed run's description (what failed and why, in words) goes to
// failure when given; empty when the run says nothing.
HRESULT UpdateFileFromServer(const std::string& project, const std::string& fileName, std::string* failure = nullptr);
// missing is set when the Download object could not be made (its failure is returned).
HRESULT UpdateFileWithDownloader(const std::string& project, const std::string& fileName, bool& missing,
                                 std::string* failure = nullptr);
HRESULT UpdateFileWithFtpUpdate(const std::string& project, const std::string& fileName);
// Dispatch id 9 with the five texts; the status code it answers. Throws _com_error when the call
// fails or answers no status code.
HRESULT CallFtpUpdateMethod(platform::com::IDispatch* server, const std::string& site, const std::string& project,
                            const std::string& user, const std::string& password, const std::string& fileName);
