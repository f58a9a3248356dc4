#include "jobcost/qlt/basGlobals.h"

#include "jobcost/qbxmlkit/RequestKit.h"
#include "platform/qbxmlrp/qbxmlrp.h"

#include <cstdio>

namespace qlt {

using platform::com::ComPtr;

bool NoCompanyFile(const std::string& path) { return path.empty() || path == kNoCompanyFile; }

void basGlobals::QbXmlExists(bool value)
{
    m_qbXmlExists = value;
    if (!value) AlwaysCheckQbComm = false;
}

bool basGlobals::IgnoreQbXmlClick(std::optional<bool> value)
{
    if (value && !m_ignoreQbXmlClickLocked) m_ignoreQbXmlClick = *value;
    return m_ignoreQbXmlClick;
}

bool basGlobals::IgnoreQbXmlClickLocked(std::optional<bool> value)
{
    if (value) m_ignoreQbXmlClickLocked = *value;
    return m_ignoreQbXmlClickLocked;
}

namespace {

// Not registered (no ProgID, or no class behind it): the machine simply has no request processor.
bool IsUnregistered(HRESULT hr) { return hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG; }

// The failure with the error record the creation left, or one naming the class and the code.
_com_error CreationError(HRESULT hr)
{
    platform::com::IErrorInfo* info = nullptr;
    if (platform::com::GetErrorInfo(0, &info) == S_OK && info) return _com_error(hr, info);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    // Appended in place: GCC 12 reports a false -Warray-bounds on operator+ of a temporary string.
    std::string description = platform::qbxmlrp::kRequestProcessorProgId;
    description += " could not be created (";
    description += code;
    description += ").";
    ComPtr<platform::com::IErrorInfo> made =
        platform::com::MakeErrorInfo(kCreateQbXmlObjectSource, description);
    return _com_error(hr, made.Get(), true);
}

} // namespace

bool basGlobals::CreateQbXmlObject()
{
    ComPtr<platform::qbxmlrp::IRequestProcessor> processor;
    HRESULT hr = E_FAIL;
    try {
        hr = platform::com::CoCreateInstance(platform::qbxmlrp::kRequestProcessorProgId, processor);
    } catch (const _com_error& failure) {
        hr = failure.Error();
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr) && !IsUnregistered(hr) && MyErr) {
        try {
            MyErr->SetError(CreationError(hr), kCreateQbXmlObjectSource);
        } catch (...) {
        }
    }
    // Only an instance actually held counts; it is released at once.
    QbXmlExists(SUCCEEDED(hr) && processor);
    return QbXmlExists();
}

std::string basGlobals::ChooseCompanyFile(const PixelRect& callingForm, void* callingFormHandle, void* ownerHandle,
                                          std::optional<std::string> defaultPath)
{
    std::string fileName = CompanyFileTitle == kNoCompanyFile ? std::string() : CompanyFileTitle;
    std::string startPlace = NoCompanyFile(CompanyFilePath) && defaultPath ? *defaultPath : CompanyFilePath;
    std::string chosen = ShowOpenFileDialog(callingForm, callingFormHandle, startPlace, fileName, true, ownerHandle);
    // A cancel keeps what was chosen before (or the not-chosen marker), never the start folder:
    // a folder stored as the company file would be offered to the accounting package later.
    if (!chosen.empty()) CompanyFilePath = chosen;
    CompanyFileTitle = fileName;
    return CompanyFileTitle;
}

bool basGlobals::TestSdkComms()
{
    ComPtr<qbxmlkit::IQltXmlProcessor> processor = qbxmlkit::NewQltXmlProcessor();
    processor->MyErr(MyErr.Get());
    ComPtr<qbxmlkit::IQltXmlSdkWrapper> api = processor->API();
    api->CompanyFilePath(CompanyFilePath);
    const bool ok = api->TestForSdkComms(api->CompanyFilePath());
    const int32_t status = api->ResponseStatus();
    QbCommsOk = ok;
    LastResponseStatus = status;
    return QbCommsOk;
}

} // namespace qlt
