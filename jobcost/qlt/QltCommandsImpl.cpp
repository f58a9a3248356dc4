/*
 * Runs the menu and toolbar commands on the main window. A dialog command follows one path: values
 * are copied from the converter or the report control into a dialog, the host shows it, and only a
 * confirmed dialog is copied back, after which the preview is refreshed if it has changed. Option
 * switches skip the dialog and flip a flag in the program state directly. The communications test
 * is a loop of choosing a company file, testing and asking whether to retry. It shares the single
 * account-names window with the account-names command, so that window is made on demand and
 * dropped when the command ends.
 */
#include "jobcost/qlt/QltCommandsImpl.h"

#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qlt/Startup.h"
#include "platform/ui/ui.h"

#include <exception>

namespace qlt {

using estreader::IQLTConverter;
using namespace platform::ui;

QltCommandsImpl::QltCommandsImpl(QltDialogHost& host, QbCommsDialog commsDialog)
    : m_host(host), m_commsDialog(std::move(commsDialog))
{
}

// Each command has a case in Run or RunDialogCommand, so all are offered. A new enumerator needs a
// case there too, or its menu item would be enabled and do nothing.
bool QltCommandsImpl::Offers(QltCommand) const { return true; }

namespace {

// Runs body with the standard error report of the main window as its error trap.
template <class Body>
void WithErrorReport(frmMain& main, Body&& body)
{
    // Traps may be nested: the inner one reports and swallows the error, so the outer one sees a
    // normal return and the user gets a single report. The body is abandoned at the throw, and
    // whatever it had already stored stays stored.
    try {
        body();
    } catch (const _com_error& failure) {
        main.StandardErrorReport(&failure);
    } catch (const std::exception& failure) {
        main.StandardErrorReport(nullptr, failure.what());
    }
}

// The sixteen account names: the dialog's box (kBoxes order), the converter property and its
// bit in AccountNamesUnset.
struct AccountNameLink {
    // Tested against the mask from AccountNamesUnset; a set bit means the user has not chosen that
    // name yet.
    int32_t bit;
    std::string (*get)(IQLTConverter&);
    void (*set)(IQLTConverter&, const std::string&);
};
// The property's getter and setter are overloads of one name, so a member pointer would need a
// cast to pick one. Lambdas without captures pick by their arguments and still convert to the
// plain function pointers of AccountNameLink.
#define QLT_NAME_LINK(bit, property)                                                                                   \
    AccountNameLink                                                                                                    \
    {                                                                                                                  \
        bit, [](IQLTConverter& c) { return c.property(); }, [](IQLTConverter& c, const std::string& v) { c.property(v); } \
    }
// The position in this table is the index given to the dialog's Member, so reordering rows would
// store names under the wrong accounts. The bits do not follow the position: row 0 is bit 2, row 1
// is bit 8, and bit 4 comes only in row 4.
const AccountNameLink kAccountNameLinks[frmAccountNames::kNames] = {
    QLT_NAME_LINK(2, QBMaterialIncome),       QLT_NAME_LINK(8, QBLaborIncome),
    QLT_NAME_LINK(32, QBEquipmentIncome),     QLT_NAME_LINK(128, QBSubcontractIncome),
    QLT_NAME_LINK(4, QBMaterialExpense),      QLT_NAME_LINK(16, QBLaborExpense),
    QLT_NAME_LINK(64, QBEquipmentExpense),    QLT_NAME_LINK(256, QBSubcontractExpense),
    QLT_NAME_LINK(512, QBOverhead),           QLT_NAME_LINK(1024, QBContingency),
    QLT_NAME_LINK(2048, QBProfit),            QLT_NAME_LINK(4096, TaxAccountMaterial),
    QLT_NAME_LINK(8192, TaxAccountLabor),     QLT_NAME_LINK(16384, TaxAccountEquipment),
    QLT_NAME_LINK(32768, TaxAccountSubcontract), QLT_NAME_LINK(65536, TaxAccountContract),
};
#undef QLT_NAME_LINK

} // namespace

// Without a report control the answer is false, so callers skip the refresh and whatever they do
// after it.
bool QltCommandsImpl::PreviewHasChanged(frmMain& main) { return main.Report() && main.Report()->PreviewHasChanged(); }

void QltCommandsImpl::Run(QltCommand command, frmMain& main)
{
    // The last resort for commands without a trap of their own: an error reaching the event loop
    // would end the program.
    WithErrorReport(main, [&] {
        switch (command) {
        case QltCommand::SaveIif: return SaveAsIifFile(main);
        case QltCommand::SendQbXml: return SendToQuickBooks(main);
        case QltCommand::Print: return Print(main);
        case QltCommand::PrintSetup: return PrintSetup(main);
        case QltCommand::TransactionType: return EditPrintTitle(main, false);
        // A literal nullptr cannot bind to the void*& overload, so this calls the one taking the
        // handle by value, with no parent dialog.
        case QltCommand::QbCommsOnce: return TestQbComms(main, nullptr);
        case QltCommand::Automatic: return main.AutomaticMode(!main.AutomaticMode());
        case QltCommand::RecommendedCrew: return RecommendedCrew(main);
        case QltCommand::QbCommsAlways:
        case QltCommand::QbSameCoFile:
        case QltCommand::QbPricesAdd:
        case QltCommand::QbPricesOverwrite: return Toggle(main, command);
        default: return RunDialogCommand(command, main);
        }
    });
}

// The trap is set around the whole command, so an error in a dialog that automatic mode chains on
// also ends the dialogs that led to it. Markup has no trap here and relies on the one in Run.
void QltCommandsImpl::RunDialogCommand(QltCommand command, frmMain& main)
{
    switch (command) {
    case QltCommand::Customer: return WithErrorReport(main, [&] { Customer(main); });
    case QltCommand::JobName: return WithErrorReport(main, [&] { JobName(main); });
    case QltCommand::EstimateNumber: return WithErrorReport(main, [&] { EstimateNumber(main); });
    case QltCommand::AmountOfDetail: return WithErrorReport(main, [&] { AmountOfDetail(main); });
    case QltCommand::AccountNames: return WithErrorReport(main, [&] { AccountNames(main); });
    case QltCommand::CompanyInfo: return WithErrorReport(main, [&] { CompanyInfo(main); });
    case QltCommand::Markup: return Markup(main);
    default: return;
    }
}

void QltCommandsImpl::Customer(frmMain& main)
{
    IQLTConverter& conv = main.Converter();
    frmCustomer dialog;
    dialog.Company = conv.Company();
    dialog.FirstName = conv.FirstName();
    dialog.MiddleInitial = conv.MiddleInitial();
    dialog.LastName = conv.LastName();
    dialog.StreetAddress = conv.StreetAddress();
    dialog.SecondAddressLine = conv.SecondAddressLine();
    dialog.City = conv.City();
    dialog.State = conv.State();
    dialog.Zip = conv.Zip();
    dialog.CityStateZip = conv.CityStateZip();
    m_host.ShowModal(dialog, main);
    // A cancelled dialog leaves the converter untouched and also ends the automatic chain here.
    if (!dialog.Ok()) return;
    conv.Company(dialog.Company);
    conv.FirstName(dialog.FirstName);
    conv.MiddleInitial(dialog.MiddleInitial);
    conv.LastName(dialog.LastName);
    conv.StreetAddress(dialog.StreetAddress);
    conv.SecondAddressLine(dialog.SecondAddressLine);
    conv.City(dialog.City);
    conv.State(dialog.State);
    conv.Zip(dialog.Zip);
    conv.CityStateZip(dialog.CityStateZip);
    // Done before the preview test, so the toolbar is updated even when the confirmed values
    // change nothing in the preview.
    main.SetToolbarState(true);
    if (!PreviewHasChanged(main)) return;
    main.RefreshPreview();
    // Automatic mode leads from customer to job name to estimate number by nested calls. The
    // innermost dialog therefore writes the customer store first and this method last: with all
    // three confirmed and changed, the store is written three times.
    if (main.AutomaticMode()) JobName(main);
    main.WriteCustomerStore();
}

void QltCommandsImpl::JobName(frmMain& main)
{
    IQLTConverter& conv = main.Converter();
    frmJobName dialog;
    dialog.JobName = conv.JobName();
    m_host.ShowModal(dialog, main);
    if (!dialog.Ok()) return;
    conv.JobName(dialog.JobName);
    if (!PreviewHasChanged(main)) return;
    main.RefreshPreview();
    if (main.AutomaticMode()) EstimateNumber(main);
    main.WriteCustomerStore();
}

void QltCommandsImpl::EstimateNumber(frmMain& main)
{
    IQLTConverter& conv = main.Converter();
    frmEstimateNumber dialog;
    dialog.m_iEstimateNumber = conv.EstimateNumber();
    dialog.m_sItemNamePrefix = conv.ItemNamePrefix();
    dialog.m_bItemHavePrefix = conv.ItemHavePrefix();
    dialog.m_bItemNameNumber = conv.ItemNameNumber();
    // The dialog knows two placements only. Any type other than typeEnd is shown as the beginning,
    // and confirming then stores typeBeginning.
    dialog.m_bTypeEnd = conv.ItemNameType() == estreader::typeEnd;
    m_host.ShowModal(dialog, main);
    if (!dialog.Ok()) return;
    conv.EstimateNumber(dialog.m_iEstimateNumber);
    conv.ItemNamePrefix(dialog.m_sItemNamePrefix);
    conv.ItemHavePrefix(dialog.m_bItemHavePrefix);
    conv.ItemNameNumber(dialog.m_bItemNameNumber);
    conv.ItemNameType(dialog.m_bTypeEnd ? estreader::typeEnd : estreader::typeBeginning);
    if (!PreviewHasChanged(main)) return;
    main.RefreshPreview();
    main.WriteCustomerStore();
}

void QltCommandsImpl::AmountOfDetail(frmMain& main)
{
    IQLTConverter& conv = main.Converter();
    frmDetail dialog;
    // The dialog holds the detail levels as plain 16-bit numbers. They are cast back to the
    // enumeration on OK, so the numbers the dialog uses must match the enumeration's values.
    dialog.EquipmentCosts = static_cast<int16_t>(conv.EquipmentCosts());
    dialog.LaborCosts = static_cast<int16_t>(conv.LaborCosts());
    dialog.MaterialCosts = static_cast<int16_t>(conv.MaterialCosts());
    dialog.SubcontractCosts = static_cast<int16_t>(conv.SubcontractCosts());
    dialog.TaxCosts = static_cast<int16_t>(conv.TaxCosts());
    dialog.OmitTextDescription = conv.OmitTextDescription();
    dialog.ItemSubtotalsOnly = conv.ItemSubtotalsOnly();
    // The same converter property that the separate Markup command edits, so whichever dialog is
    // confirmed last decides.
    dialog.Markup = static_cast<int16_t>(conv.Markup());
    m_host.ShowModal(dialog, main);
    if (!dialog.Ok()) return;
    conv.EquipmentCosts(static_cast<estreader::Detail>(dialog.EquipmentCosts));
    conv.LaborCosts(static_cast<estreader::Detail>(dialog.LaborCosts));
    conv.MaterialCosts(static_cast<estreader::Detail>(dialog.MaterialCosts));
    conv.SubcontractCosts(static_cast<estreader::Detail>(dialog.SubcontractCosts));
    conv.TaxCosts(static_cast<estreader::Detail>(dialog.TaxCosts));
    conv.OmitTextDescription(dialog.OmitTextDescription);
    conv.ItemSubtotalsOnly(dialog.ItemSubtotalsOnly);
    conv.Markup(static_cast<estreader::Markup>(dialog.Markup));
    if (PreviewHasChanged(main)) main.RefreshPreview();
}

void QltCommandsImpl::Markup(frmMain& main)
{
    IQLTConverter& conv = main.Converter();
    frmMarkup dialog;
    dialog.Markup = static_cast<int16_t>(conv.Markup());
    m_host.ShowModal(dialog, main);
    if (!dialog.Ok()) return;
    conv.Markup(static_cast<estreader::Markup>(dialog.Markup));
    if (PreviewHasChanged(main)) main.RefreshPreview();
}

void QltCommandsImpl::CompanyInfo(frmMain& main)
{
    reportctl::IctlReport* report = main.Report();
    // The company details live in the report control, not in the converter, so without one there
    // is nothing to edit and no dialog appears.
    if (!report) return;
    frmCompanyInfo dialog;
    dialog.m_sCompany = report->CompanyName();
    dialog.m_sStreetAddress = report->CompanyAddress();
    dialog.m_sSecondAddress = report->CompanyAddress2();
    dialog.m_sCityStateAndZip = report->CompanyCityStateAndZip();
    dialog.m_sPhoneNumber = report->CompanyPhoneNumber();
    dialog.m_sLicenseNumber = report->CompanyLicenseNumber();
    m_host.ShowModal(dialog, main);
    if (!dialog.Ok()) return;
    report->CompanyName(dialog.m_sCompany);
    report->CompanyAddress(dialog.m_sStreetAddress);
    report->CompanyAddress2(dialog.m_sSecondAddress);
    report->CompanyCityStateAndZip(dialog.m_sCityStateAndZip);
    report->CompanyPhoneNumber(dialog.m_sPhoneNumber);
    report->CompanyLicenseNumber(dialog.m_sLicenseNumber);
    if (PreviewHasChanged(main)) main.RefreshPreview();
}

void QltCommandsImpl::AccountNames(frmMain& main)
{
    frmAccountNames& dialog = AccountNamesWindow(main);
    EditAccountNames(main, dialog);
    // Destroys the window that dialog refers to, so the reference must not be used after this. The
    // next use builds a fresh window.
    UnloadAccountNamesWindow();
}

void QltCommandsImpl::RecommendedCrew(frmMain& main)
{
    WithErrorReport(main, [&] {
        main.ShowRecommendedCrew(!main.ShowRecommendedCrew());
        if (PreviewHasChanged(main)) main.RefreshPreview();
    });
}

// The flag in the program state is flipped first, and the menu check mark is then set from it. The
// two price switches are also passed to the converter, which keeps its own setting.
void QltCommandsImpl::Toggle(frmMain& main, QltCommand command)
{
    basGlobals& g = main.Globals;
    MainWindowView& view = main.View();
    switch (command) {
    case QltCommand::QbCommsAlways:
        g.AlwaysCheckQbComm = !g.AlwaysCheckQbComm;
        view.CheckMenuItem(MenuItem::mnuOptionsQbCommsAlways, g.AlwaysCheckQbComm);
        break;
    case QltCommand::QbSameCoFile:
        g.AlwaysUseSameCoFile = !g.AlwaysUseSameCoFile;
        view.CheckMenuItem(MenuItem::mnuOptionsQbSameCoFile, g.AlwaysUseSameCoFile);
        break;
    case QltCommand::QbPricesAdd:
        g.ItemPricesAdd = !g.ItemPricesAdd;
        view.CheckMenuItem(MenuItem::mnuOptionsQbPricesAdd, g.ItemPricesAdd);
        main.Converter().ItemPricesAdd(g.ItemPricesAdd);
        break;
    case QltCommand::QbPricesOverwrite:
        g.ItemPricesOverwrite = !g.ItemPricesOverwrite;
        view.CheckMenuItem(MenuItem::mnuOptionsQbPricesOverwrite, g.ItemPricesOverwrite);
        main.Converter().ItemPricesOverwrite(g.ItemPricesOverwrite);
        break;
    default: break;
    }
}

frmAccountNames& QltCommandsImpl::AccountNamesWindow(frmMain& main)
{
    // While the window exists every caller gets the same one, so a communications test started
    // from the dialog ticks its box on the window the user is looking at. The callbacks hold
    // references to main and to this object, so both must outlive the window.
    if (!m_accountNames) {
        m_accountNames = std::make_unique<frmAccountNames>();
        frmAccountNames& dialog = *m_accountNames;
        dialog.Globals = &main.Globals;
        dialog.CreateQbXmlObject = [this, &main] { return CreateQbXmlObject(main); };
        // The cast turns the handle into a temporary, which cannot bind to void*&. Passing handle
        // itself would match both TestQbComms overloads equally and not compile.
        dialog.TestQbComms = [this, &main](void*& handle) { TestQbComms(main, static_cast<void*>(handle)); };
        dialog.InvokeHelp = [&main](int32_t context) { main.InvokeHelp(context); };
    }
    return *m_accountNames;
}

bool QltCommandsImpl::EditAccountNames(frmMain& main, frmAccountNames& dialog)
{
    IQLTConverter& conv = main.Converter();
    const int32_t unset = conv.AccountNamesUnset();
    dialog.FirstTime = unset != 0;
    for (int i = 0; i < frmAccountNames::kNames; ++i) {
        const AccountNameLink& link = kAccountNameLinks[i];
        // In first-time mode a name the user has already set (its bit clear) is handed over as
        // it is, so confirming the dialog never puts a default over it.
        dialog.Member(i) = unset != 0 && (unset & link.bit) ? std::string() : link.get(conv);
    }
    // In first-time mode the converter's choice is not passed on, and the dialog keeps its own
    // starting value.
    if (unset == 0) dialog.UseQbXml = conv.UseQbXmlItemNames();
    m_host.ShowModal(dialog, main);
    if (dialog.Ok()) {
        for (int i = 0; i < frmAccountNames::kNames; ++i) kAccountNameLinks[i].set(conv, dialog.Member(i));
        conv.UseQbXmlItemNames(dialog.chkUseQbXml);
        main.SaveSettings();
    }
    // Storing depends on Ok but the result on Cancel, so true means "not cancelled" rather than
    // "names were saved".
    return !dialog.Cancel();
}

void QltCommandsImpl::EditPrintTitle(frmMain& main, bool applyAtOnce)
{
    WithErrorReport(main, [&] {
        reportctl::IctlReport* report = main.Report();
        if (!report) return;
        frmPrintSetup dialog;
        dialog.DocumentTitle(report->PrinterDocumentTitle());
        dialog.IsEstimate(report->IsEstimate());
        dialog.InvokeHelp = [&main](int32_t context) { main.InvokeHelp(context); };
        // With applyAtOnce the dialog is never shown: its OK is pressed on the report's current
        // title and type, so they pass through the same confirmation as a user's entry.
        if (applyAtOnce) dialog.ClickOK();
        else m_host.ShowModal(dialog, main, kTransactionTypeCaption);
        if (dialog.Ok()) {
            report->PrinterDocumentTitle(dialog.DocumentTitle());
            report->IsEstimate(dialog.IsEstimate());
        }
        if (PreviewHasChanged(main)) main.RefreshPreview();
    });
}

bool QltCommandsImpl::CreateQbXmlObject(frmMain& main) { return main.Globals.CreateQbXmlObject(); }

void QltCommandsImpl::TestQbComms(frmMain& main, void*& dialogHandle)
{
    // The cast selects the by-value overload, as in the account-names callback. The caller's
    // handle is only read.
    TestQbComms(main, static_cast<void*>(dialogHandle));
}

QbCommsAnswer QltCommandsImpl::AskQbComms(const QbCommsQuestion& question, frmMain& main)
{
    if (m_commsDialog) return m_commsDialog(question, main);
    QbCommsAnswer answer;
    // The message box cannot ask this, so the current setting is handed back unchanged.
    answer.NeverTryQbComms = question.NeverTryQbComms;
    answer.TryAgain = MessageBox(question.MessageLabel + "\t", kProgramTitle, MB_RETRYCANCEL | MB_ICONEXCLAMATION) ==
                      IDRETRY;
    return answer;
}

void QltCommandsImpl::TestQbComms(frmMain& main, void* parentHandle)
{
    basGlobals& g = main.Globals;
    MainWindowView& view = main.View();
    // Stays set through all retries. Both ways out, the normal end and the catch-all below, must
    // clear it along with the status text and the pointer.
    main.CommsTestRunning = true;
    try {
        while (true) {
            view.SetWindowPointer(true);
            main.DisplayStatus(std::string("Testing qbXML communications"));
            IQLTConverter& conv = main.Converter();
            // Both the program state and the converter must have a company file; if either lacks
            // one, the user is asked to choose.
            if (NoCompanyFile(g.CompanyFilePath) || NoCompanyFile(conv.CoFilePath())) {
                const std::string title =
                    g.ChooseCompanyFile(main.WindowRectPixels(), view.Handle(), parentHandle, main.QbProgramFolder);
                // The converter gets the chosen full path, which the settings save then keeps.
                conv.CoFilePath(title.empty() ? std::string() : g.CompanyFilePath);
            }
            // Still no file after the choice, so the test ends quietly, with no error dialog and
            // no retry question.
            if (NoCompanyFile(g.CompanyFilePath) || NoCompanyFile(conv.CoFilePath())) break;

            // Cleared each round so that a status left by an earlier test cannot be taken for this
            // one's result.
            g.LastResponseStatus = qbxmlkit::RSUnknown;
            std::string errorText;
            bool raised = false;
            // Errors of the test itself are turned into text here, so the user can be offered a
            // retry. Errors from the other steps go to the outer catch and on to the caller.
            try {
                g.TestSdkComms();
            } catch (const _com_error& failure) {
                raised = true;
                errorText = failure.Description();
            } catch (const std::exception& failure) {
                raised = true;
                errorText = failure.what();
            }
            const bool failed = raised || g.LastResponseStatus != qbxmlkit::RSSuccess;
            view.SetWindowPointer(false);

            // A raised error is a failure even when an earlier test left QbCommsOk set.
            if (!raised && g.QbCommsOk && errorText.empty()) {
                // Both flags are held while the box is ticked by program and released in reverse
                // order. The account-names window is created here if none is open.
                g.IgnoreQbXmlClick(true);
                g.IgnoreQbXmlClickLocked(true);
                AccountNamesWindow(main).ClickUseQbXml(true);
                g.AlwaysCheckQbComm = true;
                g.IgnoreQbXmlClickLocked(false);
                g.IgnoreQbXmlClick(false);
                break;
            }

            QbCommsQuestion question;
            // The question is worded the other way round from the stored flag, so it is negated
            // here and again when the answer is stored.
            question.NeverTryQbComms = !g.AlwaysCheckQbComm;
            if (failed) {
                // These two statuses get a fixed text even when the test raised an error with its
                // own description. For the others the raised text is used, which is empty if
                // nothing was raised.
                switch (g.LastResponseStatus) {
                case qbxmlkit::RSCoNameMismatch: question.ErrorStatus = kCoFileMismatchText; break;
                case qbxmlkit::RSCantLogin: question.ErrorStatus = kCantLogInText; break;
                default: question.ErrorStatus = errorText; break;
                }
            }
            question.MessageLabel = question.ErrorStatus;
            // Only the label gets the second line with the hint; ErrorStatus keeps the bare text.
            if (question.ErrorStatus == kCantLogInText) {
                // Appended in place: GCC 12 reports a false -Warray-bounds on operator+ of a temporary string.
                question.MessageLabel = kCantLogInText;
                question.MessageLabel += "\r\n";
                question.MessageLabel += kCantLogInHint;
            }
            // The next round asks for the company file again.
            g.CompanyFilePath = kNoCompanyFile;
            // The company file has already been cleared, so it must be chosen again in the next
            // test even if the user declines to retry now.
            const QbCommsAnswer answer = AskQbComms(question, main);
            if (answer.TryAgain) continue;
            g.AlwaysCheckQbComm = !answer.NeverTryQbComms;
            // With the plain message box the answer repeats the old setting: if AlwaysCheckQbComm
            // was false, Cancel comes back as "never try" and switches the connection off; if it
            // was true, Cancel just ends the test.
            if (answer.NeverTryQbComms) {
                g.QbCommsOk = false;
                g.QbXmlExists(false);
            }
            break;
        }
    } catch (...) {
        // The same clean-up as at the normal end, then the error is passed on, so the main window
        // is not left looking busy while it is reported.
        main.DisplayStatus(0);
        main.CommsTestRunning = false;
        view.SetWindowPointer(false);
        throw;
    }
    main.DisplayStatus(0);
    main.CommsTestRunning = false;
    // Needed although each round already does this after testing: leaving for lack of a company
    // file skips that call.
    view.SetWindowPointer(false);
}

} // namespace qlt
