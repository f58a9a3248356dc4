// The job-cost program's commands: the job and option dialogs run against the converter and the
// report control, the Options switches, the account-names and print-title runners, the
// communications test, the two exports (IIF file and qbXML transfer) and printing.
//
// Dialogs are shown through a QltDialogHost (the wx dialogs in the program, a script in tests);
// the communication-error dialog through a QbCommsDialog function with its inputs and answers.
#pragma once

#include "jobcost/qlt/MainWindow.h"
#include "jobcost/qlt/frmAccountNames.h"
#include "jobcost/qlt/frmDetail.h"
#include "jobcost/qlt/frmEstimateNumber.h"
#include "jobcost/qlt/frmJobDialogs.h"
#include "jobcost/qlt/frmReportDialogs.h"

#include <functional>
#include <memory>
#include <string>

namespace qlt {

// Shows an option dialog modally over the main window. The host loads the rules (their Load)
// where they have one; caption, when not empty, replaces the dialog's own.
class QltDialogHost {
public:
    virtual ~QltDialogHost() = default;
    virtual void ShowModal(QltDialogRules& dialog, frmMain& main, const std::string& caption = {}) = 0;
    // Runs a qbXML transfer to its end and gives its result, or raises its failure. The program
    // runs it off the window thread behind a progress window whose Cancel cancels the transfer's
    // calls to the accounting package; without windows it runs here.
    virtual bool RunTransfer(frmMain&, const std::function<bool()>& transfer) { return transfer(); }
};

// What the communication-error dialog is given, and what the user answered.
struct QbCommsQuestion {
    bool NeverTryQbComms = false;
    std::string ErrorStatus;
    std::string MessageLabel;
};
struct QbCommsAnswer {
    bool TryAgain = false;
    bool NeverTryQbComms = false;
};
using QbCommsDialog = std::function<QbCommsAnswer(const QbCommsQuestion&, frmMain&)>;

inline constexpr char kCoFileMismatchText[] =
    "QuickBooks\xAE already has a company data file open and it is different from the requested one";
inline constexpr char kCantLogInText[] = "QLT was unable to log in to QuickBooks\xAE";
inline constexpr char kCantLogInHint[] = "This can happen when QuickBooks\xAE Pro 2002 (or higher) is not running";
inline constexpr char kTransactionTypeCaption[] = " Transaction Type";

class QltCommandsImpl : public QltCommands {
public:
    // host must outlive the commands. Without a communication-error dialog a message box asks
    // Retry or Cancel.
    explicit QltCommandsImpl(QltDialogHost& host, QbCommsDialog commsDialog = {});

    bool Offers(QltCommand command) const override;
    void Run(QltCommand command, frmMain& main) override;
    bool CreateQbXmlObject(frmMain& main) override;
    void TestQbComms(frmMain& main, void*& dialogHandle) override;

    // The runners the exports share with the menus.
    bool EditAccountNames(frmMain& main, frmAccountNames& dialog);
    void EditPrintTitle(frmMain& main, bool applyAtOnce);
    void TestQbComms(frmMain& main, void* parentHandle = nullptr);

    // The exports (QltExport.cpp).
    void SendToQuickBooks(frmMain& main);
    void SaveAsIifFile(frmMain& main);
    bool SaveOrSendTransaction(frmMain& main, bool byQbXml);
    // Writes the IIF text whole beside path and renames it over path, so a failure leaves any
    // earlier file as it was. Failures are recorded and logged through MyErr, then raised.
    bool WriteIifFile(frmMain& main, const std::string& path);
    bool EnsureAccountNames(frmMain& main);
    void Print(frmMain& main);
    void PrintSetup(frmMain& main);

    // The program's one account-names window (made on first use, with the main window's state).
    frmAccountNames& AccountNamesWindow(frmMain& main);
    void UnloadAccountNamesWindow() { m_accountNames.reset(); }

private:
    void RunDialogCommand(QltCommand command, frmMain& main);
    void Customer(frmMain& main);
    void JobName(frmMain& main);
    void EstimateNumber(frmMain& main);
    void AmountOfDetail(frmMain& main);
    void Markup(frmMain& main);
    void AccountNames(frmMain& main);
    void CompanyInfo(frmMain& main);
    void RecommendedCrew(frmMain& main);
    void Toggle(frmMain& main, QltCommand command);
    bool PreviewHasChanged(frmMain& main);
    QbCommsAnswer AskQbComms(const QbCommsQuestion& question, frmMain& main);

    QltDialogHost& m_host;
    QbCommsDialog m_commsDialog;
    // Why the last qbXML transfer sent nothing, or what it may have stored, in the converter's words.
    std::string m_transferOutcome;
    std::unique_ptr<frmAccountNames> m_accountNames;
};

// Writes text to a new file beside path and renames it over path: the IIF file's write. The new
// file takes the permissions of the file it replaces and reaches the disk before the rename.
// Raises the IIF export's write error when it fails.
void ReplaceIifFile(const std::string& path, const std::string& text);

} // namespace qlt
