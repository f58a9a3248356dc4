// The job-cost program's connection state: whether the accounting package's request processor
// exists, whether qbXML communication is wanted and works, the company file, the last test's
// status and the shared error object; and the three operations on it (creating the request
// processor, choosing the company file, one communications test).
//
// The state lives on the user-interface thread from start-up to exit. The settings table of the
// main window loads and saves the members that have a setting; nothing here touches the registry.
#pragma once

#include "jobcost/qbxmlkit/KitClasses.h"
#include "jobcost/qlt/FileDialogs.h"

#include <optional>
#include <string>

namespace qlt {

// The text that stands for "no company file chosen" in CompanyFilePath and CompanyFileTitle.
inline constexpr char kNoCompanyFile[] = "*_*";
// The source an unexpected failure to create the request processor is recorded under.
inline constexpr char kCreateQbXmlObjectSource[] = "QltFrmMain.Load.CreateQbXmlObject";

// True for "" and "*_*": no company file is known.
bool NoCompanyFile(const std::string& path);

class basGlobals {
public:
    bool QbCommsOk = false;
    bool AlwaysCheckQbComm = true;
    bool AlwaysUseSameCoFile = true;
    std::string CompanyFilePath = kNoCompanyFile;
    std::string CompanyFileTitle = kNoCompanyFile;
    bool ItemPricesAdd = true;
    bool ItemPricesOverwrite = false;
    int32_t LastResponseStatus = 0;
    bool FirstFileOpen = true;
    bool DebugMode = false;
    platform::com::ComPtr<qbxmlkit::IclsMyErr> MyErr;

    bool QbXmlExists() const { return m_qbXmlExists; }
    // qbXML cannot be in use without the request processor: False also clears AlwaysCheckQbComm.
    void QbXmlExists(bool value);

    // Set while code ticks the account-names dialog's qbXML box, so its click handler does
    // nothing. A value is stored only while the lock is off; the current value is returned.
    bool IgnoreQbXmlClick(std::optional<bool> value = std::nullopt);
    bool IgnoreQbXmlClickLocked(std::optional<bool> value = std::nullopt);

    // Whether the request processor can be created; stores and returns QbXmlExists. An
    // unregistered class is the silent case; any other failure is recorded in MyErr (when set).
    bool CreateQbXmlObject();

    // Asks for the company file over callingForm (owned by ownerHandle when given, else by the
    // form), starting at defaultPath while none has been chosen. Returns CompanyFileTitle after the
    // choice; "" means no company file is known. A cancel keeps CompanyFilePath as it was.
    std::string ChooseCompanyFile(const PixelRect& callingForm, void* callingFormHandle, void* ownerHandle = nullptr,
                                  std::optional<std::string> defaultPath = std::nullopt);

    // One session opened and closed on CompanyFilePath; stores QbCommsOk and LastResponseStatus.
    // The kit's errors reach the caller with both left as they were.
    bool TestSdkComms();

private:
    bool m_qbXmlExists = false;
    bool m_ignoreQbXmlClick = false;
    bool m_ignoreQbXmlClickLocked = false;
};

} // namespace qlt
