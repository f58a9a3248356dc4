// The shared error record and its log.
#include "jobcost/qbxmlkit/KitClasses.h"
#include "jobcost/qbxmlkit/KitFiles.h"
#include "jobcost/qbxmlkit/basGlobals.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// Holds one error as plain fields and is both the place an error is kept and the way it is thrown
// again or logged. A number of 0 stands for "no error". The plain setters store what they get
// without a check.
class CclsMyErr : public ComObject<IclsMyErr> {
public:
    std::string Description() override { return m_description; }
    void Description(const std::string& value) override { m_description = value; }
    std::string HelpContext() override { return m_helpContext; }
    void HelpContext(const std::string& value) override { m_helpContext = value; }
    std::string HelpFile() override { return m_helpFile; }
    void HelpFile(const std::string& value) override { m_helpFile = value; }
    int32_t LastDllError() override { return m_lastDllError; }
    void LastDllError(int32_t value) override { m_lastDllError = value; }
    int32_t Number() override { return m_number; }
    void Number(int32_t value) override { m_number = value; }
    std::string Source() override { return m_source; }
    void Source(const std::string& value) override { m_source = value; }

    void Clear() override
    {
        m_description.clear();
        m_helpContext.clear();
        m_helpFile.clear();
        m_lastDllError = 0;
        m_number = 0;
        m_source.clear();
    }

    // The source of the error is chosen in order. oErr wins and replaces the whole record, and the
    // other arguments are then ignored. Otherwise lNumber lays the given arguments over the
    // record. With neither, the error already recorded is raised as it stands.
    void Raise(const _com_error* oErr, std::optional<int32_t> lNumber, std::optional<std::string> sSource,
               std::optional<std::string> sDescription, std::optional<std::string> sHelpFile,
               std::optional<std::string> sHelpContext, std::optional<int32_t> lLastDllError) override
    {
        if (oErr) {
            SetError(*oErr, oErr->Source());
        } else if (lNumber) {
            // Fields that are not given keep their earlier values: with source "A" and number 5
            // recorded, Raise(nullptr, 7) raises 7 with source "A".
            m_number = *lNumber;
            if (sSource) m_source = *sSource;
            if (sDescription) m_description = *sDescription;
            if (sHelpFile) m_helpFile = *sHelpFile;
            if (sHelpContext) m_helpContext = *sHelpContext;
            if (lLastDllError) m_lastDllError = *lLastDllError;
        }
        // On a cleared record this returns normally, so callers cannot rely on Raise to end their
        // flow.
        if (m_number != 0) {
            // Qualified because the member SetErrorInfo would hide it. As in COM, it drops the
            // thread's pending error object before the new error is raised.
            platform::com::SetErrorInfo(0, nullptr);
            RaiseError(m_number, m_source, m_description);
        }
    }

    void SetErrorInfo(std::optional<int32_t> lErrorNumber, std::optional<std::string> sSource,
                      std::optional<std::string> sDescription, std::optional<std::string> sHelpFile,
                      std::optional<std::string> sHelpContext) override
    {
        // Unlike Raise, this starts from an empty record, so arguments left out end up empty or 0,
        // and the last DLL error is 0 too.
        Clear();
        if (lErrorNumber) m_number = *lErrorNumber;
        if (sSource) m_source = *sSource;
        if (sDescription) m_description = *sDescription;
        if (sHelpFile) m_helpFile = *sHelpFile;
        if (sHelpContext) m_helpContext = *sHelpContext;
    }

    void SetError(const _com_error& ErrObj, const std::string& Source) override
    {
        // Source may be a reference into ErrObj's record; take the copy before clearing.
        std::string source = Source;
        Clear();
        m_description = ErrObj.Description();
        // A help context of 0 becomes the text "0", while Clear leaves the text empty.
        m_helpContext = std::to_string(ErrObj.HelpContext());
        m_helpFile = ErrObj.HelpFile();
        m_number = ErrNumber(ErrObj);
        m_source = std::move(source);
    }

    void LogError(const _com_error* oErr) override
    {
        // A given error replaces the record for good, not just for this entry; with null the
        // present record is logged.
        if (oErr) SetError(*oErr, oErr->Source());
        std::string logs = JoinKitPath(AppFolderPath(), "\\Logs");
        std::string entry = "Error Date: " + FormatDate(Now(), "ddd mmm dd, yyyy  hh:nn:ss AM/PM") + "\r\n" +
                            "\terror number: " + std::to_string(m_number) + "\r\n" +
                            "\terror source: " + m_source + "\r\n" +
                            "\terror description: \r\n" +
                            "\t" + m_description + "\r\n" +
                            "\r\n";
        // The entry is lost when the log cannot be written; the error being logged never is.
        if (CreateFolders(logs)) WritePrivateFile(JoinKitPath(logs, "\\ErrorLog.txt"), entry);
    }

private:
    std::string m_description, m_helpContext, m_helpFile, m_source;
    int32_t m_lastDllError = 0;
    int32_t m_number = 0;
};

} // namespace

ComPtr<IclsMyErr> NewMyErr()
{
    ComPtr<IclsMyErr> err;
    platform::com::CreateComObject<CclsMyErr>(IclsMyErr::kIID, err.OutPtr());
    return err;
}

HRESULT detail::clsMyErrFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CclsMyErr>(iid, out);
}

} // namespace qbxmlkit
