/*
 * Brings one project file up to date, trying the Download class first and the automation server
 * only when a Download object cannot be created. Both routes create their COM object through the
 * same helper and lower-case the project name before sending it. The fallback starts a run, polls
 * until the server is no longer busy, then ends the run. Its helpers throw _com_error, which is
 * turned into E_FAIL before control returns to the caller.
 */
#include "costdesk/model/UpdateDownloadClient.h"

#include "libs/commonutil/ProcessUtil.h"
#include "update/downloader/IDownload.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

using platform::com::ComPtr;
using platform::com::IDispatch;
using platform::com::IUnknown;
using platform::com::VARIANT;

namespace {

// CoCreateInstance for IUnknown, OleRun, then the wanted interface.
template <class T>
HRESULT CreateRunning(const CLSID& clsid, ComPtr<T>& out)
{
    // Each step runs only if the one before succeeded, so the first failure is returned and out is
    // requested last.
    ComPtr<IUnknown> unknown;
    HRESULT hr = platform::com::CoCreateInstance(clsid, platform::com::IID_IUnknown, unknown.OutPtr());
    if (SUCCEEDED(hr)) hr = platform::com::OleRun(unknown.Get());
    if (SUCCEEDED(hr)) hr = unknown.As(out);
    return hr;
}

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Throws _com_error when the call fails or the answer is not a VT_BOOL.
bool IsBusy(IDispatch* server)
{
    VARIANT result;
    HRESULT hr = server->Invoke(FTPUPDATE_DISPID_BUSY, {}, &result);
    if (FAILED(hr)) _com_issue_error(hr);
    if (result.vt != platform::com::VT_BOOL) _com_issue_error(platform::com::DISP_E_TYPEMISMATCH);
    return result.iVal != 0;
}

} // namespace

HRESULT UpdateFileFromServer(const std::string& project, const std::string& fileName, std::string* failure)
{
    bool missing = false;
    if (failure) failure->clear();
    HRESULT hr = UpdateFileWithDownloader(project, fileName, missing, failure);
    // A download that ran and failed is not retried here; only a failed creation sets missing. The
    // fallback supplies no text, so failure then stays empty.
    if (missing) hr = UpdateFileWithFtpUpdate(project, fileName);
    return hr;
}

HRESULT UpdateFileWithDownloader(const std::string& project, const std::string& fileName, bool& missing,
                                 std::string* failure)
{
    ComPtr<IDownload> download;
    HRESULT hr = CreateRunning(CLSID_Download, download);
    if (FAILED(hr)) {
        missing = true;
        return hr;
    }
    missing = false;
    int32_t returnCode = 0, returnValue = 0;
    std::string description;
    hr = download->UpdateSingleFile("", Lower(project), "", "", fileName, &returnCode, &description, &returnValue);
    // The call can succeed while the run fails: S_OK with return code 3 becomes E_FAIL.
    if (SUCCEEDED(hr) && returnCode != 0) hr = E_FAIL;
    if (failure && FAILED(hr)) *failure = description;
    return hr;
}

HRESULT UpdateFileWithFtpUpdate(const std::string& project, const std::string& fileName)
{
    ComPtr<IDispatch> server;
    HRESULT hr = CreateRunning(CLSID_FtpUpdateApplication, server);
    if (FAILED(hr)) return hr;
    try {
        HRESULT status = CallFtpUpdateMethod(server.Get(), "", Lower(project), "", "", fileName);
        // A nonzero status goes back unchanged, with no polling and no end call.
        if (status != 0) return status;
        // The window stays responsive between polls.
        for (bool busy = IsBusy(server.Get()); busy;) {
            // Busy answers of true, true, false cost two sleeps, at least 400 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            busy = IsBusy(server.Get());
            PumpMessages();
        }
        hr = server->Invoke(FTPUPDATE_DISPID_END, {}, nullptr);
        if (FAILED(hr)) _com_issue_error(hr);
        return S_OK;
    } catch (const _com_error&) {
        return E_FAIL;
    }
}

HRESULT CallFtpUpdateMethod(IDispatch* server, const std::string& site, const std::string& project,
                            const std::string& user, const std::string& password, const std::string& fileName)
{
    if (!server) _com_issue_error(E_POINTER);
    VARIANT result;
    HRESULT hr = server->Invoke(FTPUPDATE_DISPID_START,
                                {VARIANT::Bstr(site), VARIANT::Bstr(project), VARIANT::Bstr(user),
                                 VARIANT::Bstr(password), VARIANT::Bstr(fileName)},
                                &result);
    if (FAILED(hr)) _com_issue_error(hr);
    // The status must arrive as VT_ERROR; any other type throws before lVal is read.
    if (result.vt != platform::com::VT_ERROR) _com_issue_error(platform::com::DISP_E_TYPEMISMATCH);
    return result.lVal;
}
