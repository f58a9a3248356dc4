// The job-cost program's main window, frmMain, as logic: what it creates at load, opening an
// estimate, the export question, the preview refresh and its busy state, the single-instance
// hand-off on the timer, the status texts, the settings table and closing. The wx frame
// (frmMainWx) shows it and forwards its events; tests drive it through a recording view.
//
// Everything runs on the one user-interface thread; re-entry comes only from the event loop and
// is folded by the window's flags (OpenInProgress, PreviewBusy/PreviewPending).
#pragma once

#include "jobcost/estreader/EstReader.h"
#include "jobcost/qlt/basGlobals.h"
#include "jobcost/qlt/CustomerStore.h"
#include "jobcost/qlt/FileDialogs.h"
#include "jobcost/qlt/QltCommands.h"
#include "jobcost/qlt/StatusText.h"
#include "jobcost/reportctl/ReportCtl.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qlt {

using platform::com::ComPtr;

enum class MenuItem {
    mnuFile, mnuFileOpen, mnuFileSave, mnuFileQbXml, mnuFileBar1, mnuFilePrint, mnuFilePrintSetup, mnuFileBar2,
    mnuFileExit,
    mnuJob, mnuJobCustomer, mnuJobName, mnuJobEstimate,
    mnuOptions, mnuOptionsToolbar, mnuOptionsStatusBar, mnuOptionsBar11, mnuOptionsQbOptions, mnuOptionsQbCommsOnce,
    mnuOptionsQbCommsAlways, mnuOptionsQbSameCoFile, mnuOptionsQbPricesAdd, mnuOptionsQbPricesOverwrite,
    mnuOptionsBar1, mnuOptionsDetail, mnuOptionsCrew, mnuOptionsQb, mnuOptionsMarkup, mnuOptionsTrans,
    mnuOptionsUser, mnuOptionsBar2, mnuOptionsAutomatic, mnuOptionsBar3, mnuOptionsBar4, mnuOptionsZoom,
    mnuHelp, mnuHelpContents, mnuHelpSearch, mnuHelpBar1, mnuHelpAbout,
};

// One row of the menu bar: top-level menus have no parent; "-" is a separator.
struct MenuEntry {
    MenuItem item;
    std::optional<MenuItem> parent;
    const char* caption; // Windows-1252, with its access-key "&"
    char ctrlKey;        // 0: no shortcut
    int helpId;
    bool hidden;
    bool checked;
    std::optional<QltCommand> command;
};
const std::vector<MenuEntry>& MenuBar();

struct ToolbarEntry {
    const char* key;
    const char* description; // the button's tag: shown in the status bar under the pointer
    const char* shortText;   // its tooltip
    bool separatorAfter;
    std::optional<QltCommand> command;
};
const std::vector<ToolbarEntry>& Toolbar();

// Window placement in pixels and the window state (0 normal, 1 minimised, 2 maximised).
struct WindowPlacement {
    int left = 0, top = 0, width = 0, height = 0;
};

struct ScreenMetrics {
    int widthPixels = 1280;
    double twipsPerPixelX = 15, twipsPerPixelY = 15;
};

// What the window shows; the wx frame in the program, a recorder in tests.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual std::string StatusText() const = 0;
    // The hourglass over the window (File Open), and for the whole program (preview rendering).
    virtual void SetWindowPointer(bool hourglass) = 0;
    virtual void SetAppPointer(bool hourglass) = 0;
    virtual void EnableToolbarButton(const std::string& key, bool enable) = 0;
    virtual bool IsToolbarButtonEnabled(const std::string& key) const = 0;
    virtual void ReleaseToolbarButton(const std::string& key) = 0;
    virtual void EnableMenuItem(MenuItem item, bool enable) = 0;
    virtual bool IsMenuItemEnabled(MenuItem item) const = 0;
    virtual void CheckMenuItem(MenuItem item, bool check) = 0;
    virtual bool IsMenuItemChecked(MenuItem item) const = 0;
    virtual void ShowToolbar(bool show) = 0;
    virtual void ShowStatusBar(bool show) = 0;
    virtual void LayOut() = 0;
    virtual void BringToFront() = 0;
    virtual WindowPlacement Placement() const = 0;
    virtual void SetPlacement(const WindowPlacement& placement) = 0;
    virtual int WindowState() const = 0;
    virtual void SetWindowState(int state) = 0;
    virtual ScreenMetrics Screen() const = 0;
    virtual void* Handle() = 0;
    virtual void EnsureTimerRunning() = 0;
    // Menu descriptions follow the highlighted menu item from now on.
    virtual void WatchMenuSelection() = 0;
    virtual void ShowAbout() = 0;
    // Closes the program's other windows; false when one stays open.
    virtual bool CloseOtherWindows() = 0;
    // Asks the window to close (File Exit).
    virtual void Close() = 0;
};

// The program-wide values of the accounting connection and the run.
using ProgramState = basGlobals;

struct LoadContext {
    std::string commandLine;
    // The folder of the program file (report design, crew codes).
    std::string programFolder;
    // The folder of the customer store and the kit's files (logs).
    std::string dataFolder;
    // Creates the converter; by default by its ProgID.
    std::function<ComPtr<estreader::IQLTConverter>()> createConverter;
};

class frmMain {
public:
    frmMain(MainWindowView& view, reportctl::IctlReport* report, QltCommands* commands = nullptr);
    ~frmMain();

    // The window's Load event. Throws when the converter cannot be created.
    void Load(const LoadContext& context);
    // The window's Activate event: the first activation opens an estimate.
    void Activate();
    // One tick of Timer1: takes an estimate another instance left.
    void TimerTick();
    void FileOpen();
    // The QueryUnload and Unload events; false cancels the close.
    bool QueryUnload();
    bool Unload();

    // The export question before the open estimate is left; false: stay.
    bool ConfirmExportBeforeClose(bool openingNewEstimate);
    void RefreshPreview();
    void RequestPreview();
    void SetBusyCursor(bool busy);
    // The report control's ReportCompleted event.
    void ReportCompleted() { SetBusyCursor(false); }

    void SetToolbarState(bool bHaveFile);
    void MenuCommand(MenuItem item);
    void ToolbarClick(const std::string& key);
    void RunCommand(QltCommand command);
    bool Offers(QltCommand command) const { return m_commands && m_commands->Offers(command); }
    QltCommands* Commands() { return m_commands; }
    void InvokeHelp(int32_t wCommand = 0);
    void HelpContents();
    void HelpSearch();

    // Status texts: show text; any non-text value (0) shows the default; no argument reads it.
    std::string DisplayStatus();
    std::string DisplayStatus(const std::string& vMessageA);
    std::string DisplayStatus(int vMessageA);
    void SetMenuDescription(const std::string& sCaption);
    // The pointer over the window itself, or over the toolbar (button rectangles, in order).
    void MouseOverWindow();
    void MouseOverToolbar(const std::vector<ToolbarButtonBounds>& bounds, int x, int y);
    // The toolbar button under the pointer (an index into Toolbar(), -1 for none): its tag, or
    // the default text.
    void ShowToolbarTag(int button);

    // The settings table (Settings.cpp).
    void LoadSettings();
    void SaveSettings();

    void AutomaticMode(bool value);
    bool AutomaticMode() const { return m_automaticMode; }
    void ShowRecommendedCrew(bool value);
    bool ShowRecommendedCrew();

    // The standard error report of a command: logged through MyErr and shown.
    void StandardErrorReport(const _com_error* failure, const std::string& fallbackDescription = {});

    estreader::IQLTConverter& Converter();
    reportctl::IctlReport* Report() { return m_report.Get(); }
    CustomerStore& Store() { return *m_store; }
    // Writes the customer store; when it cannot be written the user is told why (once a run
    // while the program runs, and again at exit, where CustomerStoreLost is then set).
    void WriteCustomerStore(bool atExit = false);
    bool CustomerStoreLost = false;
    MainWindowView& View() { return m_view; }
    ProgramState Globals;

    // The window's state.
    std::string CommandLineFileName;
    std::string OpenBrowsePath;
    std::string SaveBrowsePath;
    std::string EstimateBaseName;
    std::string SystemDrivePath;
    std::string QbProgramFolder;
    std::string DefaultStatusText;
    std::string HelpFile;
    bool ExportUnfinished = false;
    bool IifWrittenSinceStart = false;
    bool BumpEstimateNumber = false;
    bool PreviewBusy = false;
    bool PreviewPending = false;
    bool FirstActivateDone = false;
    bool CommsTestRunning = false;
    // A qbXML transfer runs on its own thread: the converter is its until it ends.
    bool TransferRunning = false;
    bool OpenInProgress = false;
    // The window placement in twips and the state the settings hold.
    double MainLeft = 500, MainTop = 500, MainWidth = 7500, MainHeight = 6000;
    int16_t SettingsWindowState = 2;

    PixelRect WindowRectPixels() const;

private:
    MainWindowView& m_view;
    ComPtr<reportctl::IctlReport> m_report;
    QltCommands* m_commands;
    std::function<ComPtr<estreader::IQLTConverter>()> m_createConverter;
    ComPtr<estreader::IQLTConverter> m_converter;
    std::unique_ptr<CustomerStore> m_store;
    bool m_storeFailureTold = false;
    std::string m_programFolder;
    bool m_automaticMode = false;
};

// Creates the converter by its ProgID ("EstReader.QLTConverter"); null when it is not registered.
ComPtr<estreader::IQLTConverter> CreateConverterByProgId();

} // namespace qlt
