// The contract of the update download service: the component class Download of the Downloader
// library and its one interface, IDownload. Callers (the estimating program's download client)
// create the class by its class id or ProgID, start it with OleRun and make one call at a time.
//
// UpdateSingleFile runs a whole download run for one project and answers through its HRESULT:
// S_OK the file was updated, S_FALSE all files were current, 0x40303 changes wait for the next
// start, 0x40304 the file was already current, E_UNEXPECTED the file is not in the project, the
// four run outcomes below, E_FAIL anything else. lReturnCode and ReturnDescription carry the
// run's own result (0 and empty on success).
#pragma once

#include "platform/com/com.h"

#include <cstdint>
#include <string>

inline constexpr GUID LIBID_DOWNLOADERLib{0x93C14E36, 0xDE2B, 0x4B3D, {0xB1, 0xD3, 0xE8, 0xCC, 0x42, 0xC2, 0x03, 0xE6}};
inline constexpr CLSID CLSID_Download{0xFD8E8EBE, 0x7A45, 0x11D4, {0xB6, 0xC0, 0x00, 0x80, 0x5F, 0x05, 0x01, 0xD4}};
inline constexpr IID IID_IDownload{0x3E17F7A7, 0x1DA6, 0x4731, {0xA3, 0xA7, 0x1A, 0x98, 0x62, 0x5C, 0x5C, 0xA7}};
// The class's event interface; it has no methods.
inline constexpr IID DIID__IDownloadEvents{0x0E0611B8, 0x12D7, 0x4B44, {0x8D, 0xB2, 0xEE, 0xA3, 0xA8, 0x8B, 0x7B, 0x04}};

inline constexpr const char* kDownloadProgId = "Downloader.Download.1";
inline constexpr const char* kDownloadVersionIndependentProgId = "Downloader.Download";

// Outcomes of a run that replace its recorded error.
inline constexpr HRESULT DOWNLOAD_E_LIMIT_EXCEEDED = static_cast<HRESULT>(0x80040300u);
inline constexpr HRESULT DOWNLOAD_E_ACCESS_DENIED = static_cast<HRESULT>(0x80040301u);
inline constexpr HRESULT DOWNLOAD_E_CANCELLED = static_cast<HRESULT>(0x80040302u);
inline constexpr HRESULT DOWNLOAD_E_DOWNLOADS_FAILED = static_cast<HRESULT>(0x80040306u);
// Successes beside S_OK and S_FALSE.
inline constexpr HRESULT DOWNLOAD_S_CHANGES_PENDING = 0x40303;
inline constexpr HRESULT DOWNLOAD_S_FILE_CURRENT = 0x40304;

struct IDownload : platform::com::IUnknown {
    static constexpr GUID kIID = IID_IDownload;
    // SiteName, UserName and Password are accepted and not used: the site comes from the
    // project's settings. FileName is matched trimmed and without regard to case. Every
    // out-argument is written; bReturnValue is 1 only for a run that ended without error.
    virtual HRESULT UpdateSingleFile(const std::string& SiteName, const std::string& ProjectName,
                                     const std::string& UserName, const std::string& Password,
                                     const std::string& FileName, int32_t* lReturnCode,
                                     std::string* ReturnDescription, int32_t* bReturnValue) = 0;
};
