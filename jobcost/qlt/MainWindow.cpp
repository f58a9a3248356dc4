/*
 * Drives the main window through the MainWindowView interface: menu and toolbar tables, startup,
 * opening estimates, the report preview, status text and closing. Load has to run first, because
 * it sets up the converter and the customer store that FileOpen relies on. Clicks are either
 * handled by the window itself or passed through RunCommand to the command object when Offers
 * allows it. Dialogs and renderings can let further events in, so flags such as OpenInProgress,
 * PreviewBusy and TransferRunning decide whether a new request is dropped or postponed.
 */
#include "jobcost/qlt/MainWindow.h"

#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "jobcost/qlt/Startup.h"
#include "platform/ui/help.h"
#include "platform/ui/ui.h"

#include <exception>

namespace qlt {

using namespace platform::ui;
using estreader::IQLTConverter;

// Each row names its parent, and a parent stands before its children. A row without a command is a
// heading, a separator or an item that MenuCommand handles in its switch. The \xAE in some
// captions is a lone byte that is not valid UTF-8, so these texts cannot be treated as UTF-8.
const std::vector<MenuEntry>& MenuBar()
{
    using M = MenuItem;
    using C = QltCommand;
    static const std::vector<MenuEntry> kMenu = {
        {M::mnuFile, {}, "&File", 0, 0, false, false, {}},
        {M::mnuFileOpen, M::mnuFile, "&Open...", 'O', 11, false, false, {}},
        {M::mnuFileSave, M::mnuFile, "&Save...", 0, 15, true, false, C::SaveIif},
        {M::mnuFileQbXml, M::mnuFile, "&Send to QuickBooks\xAE", 'S', 0, false, false, C::SendQbXml},
        {M::mnuFileBar1, M::mnuFile, "-", 0, 0, false, false, {}},
        {M::mnuFilePrint, M::mnuFile, "&Print...", 'P', 0, false, false, C::Print},
        {M::mnuFilePrintSetup, M::mnuFile, "&Print Setup...", 0, 16, true, false, C::PrintSetup},
        {M::mnuFileBar2, M::mnuFile, "-", 0, 0, false, false, {}},
        {M::mnuFileExit, M::mnuFile, "E&xit", 0, 20, false, false, {}},
        {M::mnuJob, {}, "&Job", 0, 0, false, false, {}},
        {M::mnuJobCustomer, M::mnuJob, "&Customer...", 'R', 24, false, false, C::Customer},
        {M::mnuJobName, M::mnuJob, "&Job Name...", 'J', 25, false, false, C::JobName},
        {M::mnuJobEstimate, M::mnuJob, "&Estimate Number...", 0, 26, false, false, C::EstimateNumber},
        {M::mnuOptions, {}, "&Options", 0, 0, false, false, {}},
        {M::mnuOptionsToolbar, M::mnuOptions, "&Toolbar", 0, 29, false, true, {}},
        {M::mnuOptionsStatusBar, M::mnuOptions, "Status &Bar", 0, 30, false, true, {}},
        {M::mnuOptionsBar11, M::mnuOptions, "-", 0, 0, true, false, {}},
        {M::mnuOptionsQbOptions, M::mnuOptions, "Quickbooks\xAE qbXML", 0, 0, true, false, {}},
        {M::mnuOptionsQbCommsOnce, M::mnuOptionsQbOptions, "Test Quickbooks\xAE Pro Communications Now", 0, 0, true,
         false, C::QbCommsOnce},
        {M::mnuOptionsQbCommsAlways, M::mnuOptionsQbOptions, "Always Test Quickbooks\xAE Pro Communications", 0, 0,
         true, false, C::QbCommsAlways},
        {M::mnuOptionsQbSameCoFile, M::mnuOptionsQbOptions, "Always Use Same Comapny Database", 0, 0, true, false,
         C::QbSameCoFile},
        {M::mnuOptionsQbPricesAdd, M::mnuOptionsQbOptions, "Add Item Prices to Database", 0, 0, true, false,
         C::QbPricesAdd},
        {M::mnuOptionsQbPricesOverwrite, M::mnuOptionsQbOptions, "Overwrite Database Prices", 0, 0, true, false,
         C::QbPricesOverwrite},
        {M::mnuOptionsBar1, M::mnuOptions, "-", 0, 0, false, false, {}},
        {M::mnuOptionsDetail, M::mnuOptions, "&Amount of Detail...", 0, 31, false, false, C::AmountOfDetail},
        {M::mnuOptionsCrew, M::mnuOptions, "&Show Recommended Crew", 0, 32, false, false, C::RecommendedCrew},
        {M::mnuOptionsQb, M::mnuOptions, "&QuickBooks\xAE Options", 0, 33, false, false, C::AccountNames},
        {M::mnuOptionsMarkup, M::mnuOptions, "&Markup...", 0, 34, true, false, C::Markup},
        {M::mnuOptionsTrans, M::mnuOptions, "&Transaction Type", 0, 0, false, false, C::TransactionType},
        {M::mnuOptionsUser, M::mnuOptions, "&Your Company Info", 0, 0, false, false, C::CompanyInfo},
        {M::mnuOptionsBar2, M::mnuOptions, "-", 0, 0, false, false, {}},
        {M::mnuOptionsAutomatic, M::mnuOptions, "A&utomatic", 0, 35, false, false, C::Automatic},
        {M::mnuOptionsBar3, M::mnuOptions, "-", 0, 0, true, false, {}},
        {M::mnuOptionsBar4, M::mnuOptions, "-", 0, 0, true, false, {}},
        {M::mnuOptionsZoom, M::mnuOptions, "&Zoom", 0, 0, true, false, {}},
        {M::mnuHelp, {}, "&Help", 0, 0, false, false, {}},
        {M::mnuHelpContents, M::mnuHelp, "&Contents", 0, 37, false, false, {}},
        {M::mnuHelpSearch, M::mnuHelp, "&Search For Help On", 0, 38, false, false, {}},
        {M::mnuHelpBar1, M::mnuHelp, "-", 0, 0, false, false, {}},
        {M::mnuHelpAbout, M::mnuHelp, "&About Quillet", 0, 39, false, false, {}},
    };
    return kMenu;
}

// Row order matters, because ShowToolbarTag uses a button's position as an index into this table.
// The key in the first column ties a row to ToolbarClick and SetToolbarState; rows without a
// command are handled there by key.
const std::vector<ToolbarEntry>& Toolbar()
{
    using C = QltCommand;
    static const std::vector<ToolbarEntry> kToolbar = {
        {"Open", "Open an estimate (*.est) file", "Open File", false, {}},
        {"Save", "Export an estimate in a form QuickBooks can use", "Save File", false, C::SaveIif},
        {"qbXML", "Export to QuickBooks", "Send to QuickBooks", true, C::SendQbXml},
        {"Customer", "Enter a name and address for the customer", "Customer Info", false, C::Customer},
        {"Job", "Enter a name for the job", "Job Name", false, C::JobName},
        {"Number", "Check or change the estimate number", "Estimate Number", true, C::EstimateNumber},
        {"Details", "Select display options", "Details", false, C::AmountOfDetail},
        {"Names", "Select account names for exports to QuickBooks", "QuickBooks Options", false, C::AccountNames},
        {"Title", "Select title and type of transaction", "Transaction Type", true, C::TransactionType},
        {"Exit", "Quit Quillet", "Exit", false, {}},
        {"Help", "Search the help index", "Help", false, {}},
    };
    return kToolbar;
}

ComPtr<IQLTConverter> CreateConverterByProgId()
{
    ComPtr<IQLTConverter> converter;
    // Failure gives an empty pointer rather than an error; Converter() is where that turns into a
    // raised error.
    if (FAILED(platform::com::CoCreateInstance(estreader::kQLTConverterProgId, converter))) return {};
    return converter;
}

frmMain::frmMain(MainWindowView& view, reportctl::IctlReport* report, QltCommands* commands)
    : m_view(view), m_report(report), m_commands(commands)
{
}

frmMain::~frmMain() = default;

IQLTConverter& frmMain::Converter()
{
    // Created on first use with the factory that Load stores. After a failure the member stays
    // empty, so the next call tries again.
    if (!m_converter) {
        if (m_createConverter) m_converter = m_createConverter();
        if (!m_converter)
            qbxmlkit::RaiseError(429, "QltFrmMain.Converter",
                                 std::string("The estimate reader ") + estreader::kQLTConverterProgId +
                                     " is not registered.");
    }
    return *m_converter.Get();
}

PixelRect frmMain::WindowRectPixels() const
{
    WindowPlacement p = m_view.Placement();
    // The placement has a size where the rectangle needs edges: left 100 and width 640 give right
    // 740.
    return {p.left, p.top, p.left + p.width, p.top + p.height};
}

void frmMain::Load(const LoadContext& context)
{
    m_programFolder = context.programFolder;
    // A factory given in the context takes precedence over creation by program id.
    m_createConverter = context.createConverter ? context.createConverter : CreateConverterByProgId;
    // Stored before anything else because the converter setup, the qbXML submenu and the item-name
    // option below all read it. Without a command object it is false.
    Globals.QbXmlExists(m_commands && m_commands->CreateQbXmlObject(*this));
    IQLTConverter& conv = Converter();
    // The kit writes its logs under the per-user data folder, beside the customer store.
    conv.QltPath(context.dataFolder);
    SystemDrivePath = SystemDrivePathFromEnvironment();
    QbProgramProbe probe = FindDefaultQbExe(SystemDrivePath);
    QbProgramFolder = probe.folder;
    conv.QuickBooksVersion(probe.QuickBooksVersion());
    // The converter gets this same error object, and StandardErrorReport later takes its
    // description from it.
    Globals.MyErr = qbxmlkit::NewMyErr();
    conv.MyErr(Globals.MyErr.Get());
    conv.QbXmlExists(Globals.QbXmlExists());
    LoadSettings();
    IifWrittenSinceStart = BumpEstimateNumber = false;

    // Rows without a command are not enabled or disabled here and keep the state the view gave
    // them.
    for (const MenuEntry& entry : MenuBar()) {
        if (entry.command) m_view.EnableMenuItem(entry.item, Offers(*entry.command));
        if (entry.checked) m_view.CheckMenuItem(entry.item, true);
    }
    // The submenu heading has no command of its own, so the loop above passed it by.
    m_view.EnableMenuItem(MenuItem::mnuOptionsQbOptions, Globals.QbXmlExists());
    m_view.CheckMenuItem(MenuItem::mnuOptionsQbCommsAlways, Globals.AlwaysCheckQbComm);
    m_view.CheckMenuItem(MenuItem::mnuOptionsQbSameCoFile, Globals.AlwaysUseSameCoFile);
    m_view.CheckMenuItem(MenuItem::mnuOptionsQbPricesAdd, Globals.ItemPricesAdd);
    m_view.CheckMenuItem(MenuItem::mnuOptionsQbPricesOverwrite, Globals.ItemPricesOverwrite);
    // Buttons without a command are enabled outright. The ones that need an estimate are turned
    // off again by SetToolbarState(false) further down.
    for (const ToolbarEntry& button : Toolbar())
        m_view.EnableToolbarButton(button.key, !button.command || Offers(*button.command));

    conv.ItemPricesAdd(Globals.ItemPricesAdd);
    conv.ItemPricesOverwrite(Globals.ItemPricesOverwrite);
    conv.UseQbXmlItemNames(Globals.QbXmlExists() && Globals.AlwaysCheckQbComm);
    SetToolbarState(false);
    // The match is exact: "debug" or "DEBUG x" leaves the mode off. In debug mode the menu
    // selection is not watched either.
    if (context.commandLine == "DEBUG") {
        Globals.DebugMode = true;
        conv.DebugMode(true);
    }
    if (m_report) m_report->Initialize(&conv, m_programFolder + "/QBReport.rpt");
    DefaultStatusText = kDefaultStatusText;
    DisplayStatus(DefaultStatusText);
    if (!Globals.DebugMode) m_view.WatchMenuSelection();
    conv.ApplicationPath(m_programFolder);
    // No help book ships; a help file name, once there is one, is made absolute here.
    if (!HelpFile.empty() && HelpFile.front() != '/') HelpFile = m_programFolder + "/" + HelpFile;
    // FileOpen uses this pointer without a null check, so no estimate may be opened before this
    // point.
    m_store = std::make_unique<CustomerStore>(context.dataFolder);
    m_store->LoadCustomerStore(conv);
    if (!m_store->ReadFailure().empty())
        MessageBox(m_store->ReadFailure() +
                       " The customer and job names given for your estimates start empty in this run, and the file "
                       "is left as it is.\t",
                   kProgramTitle, MB_OK | MB_ICONEXCLAMATION);
}

void frmMain::Activate()
{
    // While a test or transfer runs, the first open is put off to a later activation, since
    // FirstActivateDone stays false.
    if (FirstActivateDone || CommsTestRunning || TransferRunning) return;
    FileOpen();
    // Set after FileOpen returns, so TimerTick leaves hand-offs alone while the first open dialog
    // is still up. Another activation in that time is stopped by OpenInProgress.
    FirstActivateDone = true;
}

void frmMain::TimerTick()
{
    // Returning before TakeHandOffFile leaves a waiting hand-off for a later tick.
    if (!FirstActivateDone || CommsTestRunning || TransferRunning) return;
    std::string refused;
    std::string handOff = TakeHandOffFile(&refused);
    if (handOff.empty()) {
        // Handed something that is not a file: the running window says so, since the second
        // QLT has ended.
        if (!refused.empty()) {
            m_view.BringToFront();
            MessageBox(refused + "\t", kProgramTitle, MB_OK | MB_ICONEXCLAMATION);
        }
        return;
    }
    // FileOpen takes this name in place of showing the open dialog, the same way as a name from
    // the command line.
    CommandLineFileName = handOff;
    m_view.BringToFront();
    FileOpen();
}

void frmMain::StandardErrorReport(const _com_error* failure, const std::string& fallbackDescription)
{
    // Three sources in turn: the fallback text, then the logged description, which replaces it
    // even when blank, then the failure's own text if the result is empty. An exception while
    // logging is swallowed so that the message still appears.
    std::string description = fallbackDescription;
    try {
        if (Globals.MyErr) {
            Globals.MyErr->LogError(failure);
            description = Globals.MyErr->Description();
        }
    } catch (...) {
    }
    if (description.empty() && failure) description = failure->Description();
    MessageBox(description + "\t", kProgramTitle, MB_OK | MB_ICONINFORMATION);
}

void frmMain::FileOpen()
{
    // The prompts and dialogs below handle events while they are up, so an activation or timer
    // tick could enter here a second time.
    if (OpenInProgress) return;
    OpenInProgress = true;
    m_view.SetWindowPointer(true);
    SetToolbarState(false);
    DisplayStatus(std::string("Opening estimate"));
    // Decides whether a failure is shown. Errors raised while this is false, as in the export
    // prompt or the file dialog, end the open without a message.
    bool reading = false;
    try {
        if (ConfirmExportBeforeClose(true)) {
            std::string path, fileTitle;
            // A handed-over name is used once. It is cleared before the reading, so a file that
            // fails is not tried again at the next open.
            if (!CommandLineFileName.empty()) {
                path = StripQuotes(CommandLineFileName);
                fileTitle = FileTitleOf(path);
                CommandLineFileName.clear();
            } else {
                std::string fileName;
                path = ShowOpenFileDialog(WindowRectPixels(), m_view.Handle(), OpenBrowsePath, fileName, false);
                fileTitle = fileName;
            }
            if (!path.empty()) {
                IQLTConverter& conv = Converter();
                conv.QbXmlClearAllInfo();
                // What steps before the reading change, put back when the reading fails so the
                // open estimate keeps its own customer, job and number.
                struct {
                    std::string first, middle, last, company, street, second, cityStateZip, city, state, zip, job;
                    int32_t estimateNumber;
                    bool bump;
                    std::string baseName, folder;
                } saved{conv.FirstName(), conv.MiddleInitial(), conv.LastName(), conv.Company(),
                        conv.StreetAddress(), conv.SecondAddressLine(), conv.CityStateZip(), conv.City(),
                        conv.State(), conv.Zip(), conv.JobName(), conv.EstimateNumber(), BumpEstimateNumber,
                        EstimateBaseName, OpenBrowsePath};
                // The first open has no earlier estimate whose customer needs keeping. On later
                // opens the names must be stored before ClearJobInformation, which works on the
                // same converter.
                if (Globals.FirstFileOpen) Globals.FirstFileOpen = false;
                else m_store->StoreCustomerInfo(conv);
                // The flag is handed over and then reset, so one request to bump the number counts
                // for one open; the saved copy brings it back if the reading fails.
                conv.ClearJobInformation(BumpEstimateNumber);
                BumpEstimateNumber = false;
                OpenBrowsePath = FolderOf(path);
                EstimateBaseName = BaseNameOf(fileTitle);
                SetToolbarState(true);
                reading = true;
                try {
                    // Assigning the file name is what makes the converter read the estimate, so
                    // this is where an unreadable file throws.
                    conv.EstFilename(path);
                } catch (...) {
                    // Puts back the values saved above and rethrows, leaving the message to the
                    // outer handlers. The caption needs no restoring because it is set after a
                    // successful read.
                    conv.FirstName(saved.first), conv.MiddleInitial(saved.middle), conv.LastName(saved.last);
                    conv.Company(saved.company), conv.StreetAddress(saved.street);
                    conv.SecondAddressLine(saved.second), conv.City(saved.city), conv.State(saved.state);
                    conv.Zip(saved.zip), conv.JobName(saved.job), conv.CityStateZip(saved.cityStateZip);
                    conv.EstimateNumber(saved.estimateNumber);
                    BumpEstimateNumber = saved.bump;
                    EstimateBaseName = saved.baseName;
                    OpenBrowsePath = saved.folder;
                    throw;
                }
                m_view.SetCaption(std::string(kProgramTitle) + " - " + EstimateBaseName);
                m_store->RecallCustomerInfo(conv);
                // A preview already on show would still be that of the previous estimate.
                if (m_report && m_report->PreviewHasChanged()) RefreshPreview();
                // Automatic mode asks for the customer at most twice, then for the job. If the
                // last name is still blank after the second time, the job prompt is skipped; it is
                // also skipped when a job name is already there.
                if (m_automaticMode) {
                    RunCommand(QltCommand::Customer);
                    if (conv.FirstName().empty() || conv.LastName().empty()) RunCommand(QltCommand::Customer);
                    if (!conv.FirstName().empty() && !conv.LastName().empty() && conv.JobName().empty())
                        RunCommand(QltCommand::JobName);
                }
            }
        }
    } catch (const _com_error& failure) {
        if (reading) StandardErrorReport(&failure);
    } catch (const std::exception& failure) {
        if (reading) StandardErrorReport(nullptr, failure.what());
    } catch (...) {
        if (reading) StandardErrorReport(nullptr, "The estimate could not be opened.");
    }
    // Cancelled, failed and successful opens all arrive here, as the handlers above let nothing
    // through. Without the reset of OpenInProgress at the end, each later open would return at
    // once.
    m_view.SetWindowPointer(false);
    DisplayStatus(0);
    SetToolbarState(true);
    OpenInProgress = false;
}

bool frmMain::ConfirmExportBeforeClose(bool openingNewEstimate)
{
    // True means the caller may go on. No converter, or no change since the last export, needs no
    // question.
    if (!m_converter || !m_converter->HasIifChanged()) return true;
    std::string text = "Would you like to export the current estimate/invoice to QuickBooks(r) before closing it?\t";
    if (openingNewEstimate) text = "You are about to open a new estimate.\r\n\r\n" + text;
    // Enter picks No when another estimate is being opened and Yes when the window is closing.
    int answer =
        MessageBox(text, kProgramTitle, MB_YESNOCANCEL | (openingNewEstimate ? MB_DEFBUTTON2 : MB_DEFBUTTON1));
    if (answer == IDYES) {
        // Without an export command the estimate stays unexported, and so open.
        ExportUnfinished = true;
        // The export has to clear ExportUnfinished itself through the window it is given; an
        // export that breaks off leaves it set, and the estimate stays open.
        RunCommand(QltCommand::SendQbXml);
        return !ExportUnfinished;
    }
    // No lets the estimate go unexported; Cancel returns false and stops the open or the close.
    return answer == IDNO;
}

// Asks twice on purpose of the flags: the first request starts a rendering and sets PreviewBusy,
// the second finds it busy and sets PreviewPending. When the first rendering ends,
// SetBusyCursor(false) sees the pending mark and starts one more.
void frmMain::RefreshPreview()
{
    RequestPreview();
    RequestPreview();
}

void frmMain::RequestPreview()
{
    // A request during a rendering is remembered, not queued: three of them still set the one flag
    // and lead to a single refresh.
    if (PreviewBusy) {
        PreviewPending = true;
        return;
    }
    if (!m_converter || m_converter->EstFilename().empty() || !m_report) return;
    // The report carries the company name, so a blank one is asked for before the preview is
    // built.
    if (m_report->CompanyName().empty()) RunCommand(QltCommand::CompanyInfo);
    m_report->DisplayReportPreview();
    SetBusyCursor(true);
    m_view.EnsureTimerRunning();
}

void frmMain::SetBusyCursor(bool busy)
{
    // End of a rendering with a request waiting. PreviewBusy has to drop first, or RefreshPreview
    // would merely mark itself pending and draw nothing.
    if (!busy && PreviewPending) {
        PreviewBusy = false;
        RefreshPreview();
        // Cleared after the refresh, because the second request inside RefreshPreview has just set
        // it again. Cleared earlier, each finished rendering would start another without end.
        PreviewPending = false;
        // The refresh started a rendering: the window stays busy until it completes.
        return;
    }
    PreviewBusy = busy;
    m_view.SetAppPointer(busy);
}

void frmMain::SetToolbarState(bool bHaveFile)
{
    // These five act on an open estimate. The remaining buttons keep the state Load gave them.
    for (const char* key : {"Customer", "Job", "Number", "Save", "qbXML"}) {
        std::optional<QltCommand> command;
        for (const ToolbarEntry& button : Toolbar())
            if (std::string(button.key) == key) command = button.command;
        // A button needs both an open estimate and a command that is on offer; the Send menu item
        // below follows the same rule.
        m_view.EnableToolbarButton(key, bHaveFile && command && Offers(*command));
    }
    m_view.EnableMenuItem(MenuItem::mnuFileQbXml, bHaveFile && Offers(QltCommand::SendQbXml));
}

void frmMain::RunCommand(QltCommand command)
{
    // Offers is the one guard before m_commands is dereferenced, so it has to answer false when
    // the window was built without a command object.
    if (Offers(command)) m_commands->Run(command, *this);
}

void frmMain::MenuCommand(MenuItem item)
{
    // Items the window handles itself return from the switch. The others are looked up in the menu
    // table, where headings and separators have no command and so do nothing.
    switch (item) {
    case MenuItem::mnuFileOpen: FileOpen(); return;
    case MenuItem::mnuFileExit: m_view.Close(); return;
    case MenuItem::mnuOptionsToolbar:
    case MenuItem::mnuOptionsStatusBar: {
        // The check mark serves as the record of whether the bar is visible: the new state is its
        // opposite, and the mark is updated along with the bar before the window is laid out
        // again.
        bool show = !m_view.IsMenuItemChecked(item);
        if (item == MenuItem::mnuOptionsToolbar) m_view.ShowToolbar(show);
        else m_view.ShowStatusBar(show);
        m_view.CheckMenuItem(item, show);
        m_view.LayOut();
        return;
    }
    case MenuItem::mnuHelpContents: HelpContents(); return;
    case MenuItem::mnuHelpSearch: HelpSearch(); return;
    case MenuItem::mnuHelpAbout: m_view.ShowAbout(); return;
    default: break;
    }
    for (const MenuEntry& entry : MenuBar())
        if (entry.item == item && entry.command) RunCommand(*entry.command);
}

void frmMain::ToolbarClick(const std::string& key)
{
    // A disabled File menu blocks the toolbar as a whole, Exit and Help included.
    if (!m_view.IsMenuItemEnabled(MenuItem::mnuFile)) return;
    if (key == "Open") return FileOpen();
    if (key == "Exit") return m_view.Close();
    if (key == "Help") return HelpSearch();
    // Markup has no row in the toolbar table, so the loop below would not find it.
    if (key == "Markup") return RunCommand(QltCommand::Markup);
    for (const ToolbarEntry& button : Toolbar())
        if (key == button.key && button.command) return RunCommand(*button.command);
}

void frmMain::InvokeHelp(int32_t wCommand)
{
    // Command 0 and an empty help file name are ignored without a message, unlike in HelpContents.
    if (wCommand != 0 && !HelpFile.empty()) GetHelpService().ShowHtmlHelp(HelpFile);
}

void frmMain::HelpContents()
{
    if (HelpFile.empty()) {
        MessageBox("Unable to display Help Contents. There is no Help associated with this project.\t",
                   m_view.Caption(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    GetHelpService().ShowHtmlHelp(HelpFile);
}

void frmMain::HelpSearch() { HelpContents(); }

std::string frmMain::DisplayStatus() { return m_view.StatusText(); }

std::string frmMain::DisplayStatus(const std::string& vMessageA)
{
    m_view.SetStatusText(vMessageA);
    return m_view.StatusText();
}

// The number is ignored; its type alone picks this overload, which puts the default text back.
// DisplayStatus(0) in FileOpen ends up here.
std::string frmMain::DisplayStatus(int)
{
    m_view.SetStatusText(kDefaultStatusText);
    return m_view.StatusText();
}

void frmMain::SetMenuDescription(const std::string& sCaption) { m_view.SetStatusText(MenuDescription(sCaption)); }

void frmMain::MouseOverWindow()
{
    // Compares first so that a stream of mouse moves does not rewrite the same text each time.
    if (m_view.StatusText() != DefaultStatusText) m_view.SetStatusText(DefaultStatusText);
}

void frmMain::MouseOverToolbar(const std::vector<ToolbarButtonBounds>& bounds, int x, int y)
{
    ShowToolbarTag(ToolbarButtonAt(bounds, x, y));
}

void frmMain::ShowToolbarTag(int button)
{
    // A negative index means the pointer is over no button. It is tested before the cast, which
    // would turn -1 into a huge unsigned value.
    if (button < 0 || static_cast<size_t>(button) >= Toolbar().size()) {
        m_view.SetStatusText(DefaultStatusText);
        return;
    }
    const std::string tag = Toolbar()[button].description;
    if (tag != m_view.StatusText()) m_view.SetStatusText(tag);
}

// During a transfer the answer is no before CloseOtherWindows is called, so the other windows stay
// open.
bool frmMain::QueryUnload() { return !TransferRunning && m_view.CloseOtherWindows(); }

// The export question comes first, since a refusal has to leave everything as it is. Then the
// current names go into the store, the store is written, and the settings are saved. A failed
// store write is reported but does not keep the window open.
bool frmMain::Unload()
{
    if (!ConfirmExportBeforeClose(false)) {
        // The close may have come from the Exit button, which must not stay pressed when the
        // window remains.
        m_view.ReleaseToolbarButton("Exit");
        return false;
    }
    // Either may be empty if Load did not get to the end.
    if (m_store && m_converter) {
        m_store->StoreCustomerInfo(*m_converter.Get());
        WriteCustomerStore(true);
    }
    SaveSettings();
    return true;
}

void frmMain::WriteCustomerStore(bool atExit)
{
    if (!m_store || m_store->WriteCustomerStore()) return;
    if (atExit) CustomerStoreLost = true;
    // Failures during the run are told once, while one at exit is told regardless: two failed
    // saves in the run and a third at exit give two messages.
    if (m_storeFailureTold && !atExit) return;
    m_storeFailureTold = true;
    MessageBox("The customer and job names given for your estimates could not be saved: " + m_store->WriteFailure() +
                   (atExit ? ". The names given in this run are lost when QLT closes."
                           : ". They are kept while QLT runs; saving is tried again at each change and when QLT "
                             "closes.") +
                   "\t",
               kProgramTitle, MB_OK | MB_ICONEXCLAMATION);
}

void frmMain::AutomaticMode(bool value)
{
    m_automaticMode = value;
    // Keeps the menu mark in step with the flag that FileOpen reads.
    m_view.CheckMenuItem(MenuItem::mnuOptionsAutomatic, value);
}

void frmMain::ShowRecommendedCrew(bool value)
{
    Converter().ShowRecommendedCrew(value);
    // The mark shows what the converter reports back, not the value asked for.
    m_view.CheckMenuItem(MenuItem::mnuOptionsCrew, Converter().ShowRecommendedCrew());
}

bool frmMain::ShowRecommendedCrew() { return Converter().ShowRecommendedCrew(); }

} // namespace qlt
