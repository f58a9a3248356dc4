// Test doubles of the job-cost program: a view that records what the main window shows, a report
// control that counts renderings, a file dialog that answers from a script, and the converter
// registered in a private registry.
#pragma once

#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/qlt/MainWindow.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace qlt::testing {

// These doubles let frmMain run with no real window, printer or file dialog, and keep what it did
// in public fields that tests read and set. MainWindowFixture joins them: Start builds frmMain
// over the view, the report and a set of commands, then Load makes the converter through a
// callback that also keeps it for the test. File dialogs arrive at ScriptedDialogs through the
// backend that ScopedDialogs installs. Until a test calls Start, both main and converter are
// empty. The raw registry helpers go around the program's own settings code, so a test can check
// or plant the exact bytes stored.
struct RecordingView : MainWindowView {
    std::string caption = "Quillet", status;
    std::vector<std::string> statusHistory;
    // Both flags hold the last pointer asked for, so a test can see after a command that the
    // hourglass was taken down again.
    bool windowHourglass = false, appHourglass = false;
    std::map<std::string, bool> toolbar;
    // Both maps hold just the items the window has touched; the two getters below choose the
    // answer for an item that is missing.
    std::map<MenuItem, bool> menuEnabled, menuChecked;
    std::vector<std::string> released;
    bool toolbarShown = true, statusShown = true, watchingMenus = false, closeOthers = true;
    int broughtToFront = 0, abouts = 0, closes = 0, timerStarts = 0;
    WindowPlacement placement{10, 20, 500, 400};
    int state = 0;
    ScreenMetrics screen;
    std::function<void()> onStatus;

    void SetCaption(const std::string& text) override { caption = text; }
    std::string Caption() const override { return caption; }
    void SetStatusText(const std::string& text) override
    {
        // The status line is overwritten by the next text, so the history is the one place where a
        // passing message, such as the one shown during a communications test, can still be found
        // afterwards.
        status = text;
        statusHistory.push_back(text);
    }
    std::string StatusText() const override { return status; }
    void SetWindowPointer(bool hourglass) override { windowHourglass = hourglass; }
    void SetAppPointer(bool hourglass) override { appHourglass = hourglass; }
    void EnableToolbarButton(const std::string& key, bool enable) override { toolbar[key] = enable; }
    bool IsToolbarButtonEnabled(const std::string& key) const override
    {
        // A button that was never set reads as disabled. The lookup uses find because operator[]
        // would add an entry and is not allowed in a const method.
        auto found = toolbar.find(key);
        return found != toolbar.end() && found->second;
    }
    void ReleaseToolbarButton(const std::string& key) override { released.push_back(key); }
    void EnableMenuItem(MenuItem item, bool enable) override { menuEnabled[item] = enable; }
    bool IsMenuItemEnabled(MenuItem item) const override
    {
        // The default is the opposite of the toolbar's: a menu item nobody touched counts as
        // enabled, and it reads as disabled only after an explicit EnableMenuItem with false.
        auto found = menuEnabled.find(item);
        return found == menuEnabled.end() || found->second;
    }
    void CheckMenuItem(MenuItem item, bool check) override { menuChecked[item] = check; }
    bool IsMenuItemChecked(MenuItem item) const override
    {
        // An item that was never checked or unchecked reads as unchecked.
        auto found = menuChecked.find(item);
        return found != menuChecked.end() && found->second;
    }
    void ShowToolbar(bool show) override { toolbarShown = show; }
    void ShowStatusBar(bool show) override { statusShown = show; }
    void LayOut() override {}
    void BringToFront() override { ++broughtToFront; }
    WindowPlacement Placement() const override { return placement; }
    void SetPlacement(const WindowPlacement& p) override { placement = p; }
    int WindowState() const override { return state; }
    void SetWindowState(int s) override { state = s; }
    ScreenMetrics Screen() const override { return screen; }
    // The view's own address serves as the handle: it is not null and differs between views, but
    // no native window is behind it.
    void* Handle() override { return this; }
    // Requests are counted and no timer runs, so nothing driven by a timer happens on its own in a
    // test.
    void EnsureTimerRunning() override { ++timerStarts; }
    void WatchMenuSelection() override { watchingMenus = true; }
    void ShowAbout() override { ++abouts; }
    // Set closeOthers to false to play a second window that refuses to close.
    bool CloseOtherWindows() override { return closeOthers; }
    // Closing is counted and nothing more; the window object lives on until the fixture resets it,
    // so a test can still inspect it.
    void Close() override { ++closes; }
};

// The report control's members as plain fields; renderings are counted.
struct CountingReport : platform::com::ComObject<reportctl::IctlReport> {
    // The count grows for the life of the report, so tests note it before a command and compare
    // afterwards instead of expecting a fixed number.
    int renderings = 0;
    std::string reportName;
    ComPtr<estreader::IQLTConverter> converter;
    std::string company, address, address2, cityLine, phone, license, title = "Estimate";
    int32_t zoom = 100, copies = 1;
    bool isEstimate = true, modified = false;

    void Site(wxWindow*) override {}
    void Advise(reportctl::IctlReportEvents*) override {}
    void Initialize(estreader::IQLTConverter* conv, const std::string& name) override
    {
        // The converter is kept because PreviewHasChanged and DisplayReportPreview work on its
        // changed flag and not on a flag of the report.
        converter = ComPtr<estreader::IQLTConverter>(conv);
        reportName = name;
    }
    // This flag is separate from the fields below: writing a company field does not raise it.
    bool ModifiedCompanyFields() override { return modified; }
    void ModifiedCompanyFields(bool value) override { modified = value; }
    std::string CompanyName() override { return company; }
    void CompanyName(const std::string& v) override { company = v; }
    std::string CompanyAddress() override { return address; }
    void CompanyAddress(const std::string& v) override { address = v; }
    std::string CompanyAddress2() override { return address2; }
    void CompanyAddress2(const std::string& v) override { address2 = v; }
    std::string CompanyCityStateAndZip() override { return cityLine; }
    void CompanyCityStateAndZip(const std::string& v) override { cityLine = v; }
    std::string CompanyPhoneNumber() override { return phone; }
    void CompanyPhoneNumber(const std::string& v) override { phone = v; }
    std::string CompanyLicenseNumber() override { return license; }
    void CompanyLicenseNumber(const std::string& v) override { license = v; }
    int32_t PreviewScaleFactor() override { return zoom; }
    void PreviewScaleFactor(int32_t v) override { zoom = v; }
    bool IsEstimate() override { return isEstimate; }
    void IsEstimate(bool v) override { isEstimate = v; }
    std::string PrinterDocumentTitle() override { return title; }
    void PrinterDocumentTitle(const std::string& v) override { title = v; }
    int32_t PrinterNumCopies() override { return copies; }
    void PrinterNumCopies(int32_t v) override { copies = v; }
    void StartPage(int32_t) override {}
    void StopPage(int32_t) override {}
    void SetPrinter(const std::string&, const std::string&, const std::string&) override {}
    // Before Initialize there is no converter and the answer is false.
    bool PreviewHasChanged() override { return converter && converter->HasPreviewChanged(); }
    int prints = 0;
    void PrintReport() override { ++prints; }
    void DisplayReportPreview() override
    {
        // A rendering clears the converter's changed flag, so a second look finds the preview up
        // to date. It does not announce its own completion; a test has to call ReportCompleted on
        // the window for that.
        ++renderings;
        if (converter) converter->ResetPreviewChanged();
    }
    void ReportCompleted() override {}
    // A reference cannot be null, so code that reaches for the real control gets an exception and
    // the test fails at that point.
    reportctl::ctlReport& Control() override { throw std::logic_error("no control behind the test double"); }
};

// Answers file dialogs from a queue: a path (accepted) or "" (cancelled); records what was asked.
struct ScriptedDialogs : CommonDialogBackend {
    // Used from the front, one for each dialog shown. An empty queue acts like "", so a dialog the
    // test did not plan for is cancelled instead of blocking.
    std::deque<std::string> answers;
    std::vector<OpenFileName> asked;
    std::vector<bool> saves;
    std::function<void()> whileShown;
    // What the user does to the Save dialog's extras before answering.
    std::optional<bool> chooseEstimate, chooseClassNames;

    int32_t GetFileName(bool save, OpenFileName& ofn, int32_t& extendedError) override
    {
        // The copy is taken before the answer is written into ofn, so it shows what the caller
        // offered and not what was chosen.
        asked.push_back(ofn);
        saves.push_back(save);
        // A return of 0 with no extended error means that the user cancelled; a nonzero error
        // would mean that the dialog failed.
        extendedError = 0;
        // The hook runs before the answer is taken from the queue, so it can look at the program's
        // state while the dialog is up and can even still add the answer.
        if (whileShown) whileShown();
        // An optional left unset keeps the choice the caller prepared. The choices are stored even
        // when the dialog is then cancelled.
        if (chooseEstimate) DialogState().SaveAsEstimateChoice = *chooseEstimate;
        if (chooseClassNames) DialogState().InclClassNamesChoice = *chooseClassNames;
        std::string answer = answers.empty() ? std::string() : answers.front();
        if (!answers.empty()) answers.pop_front();
        // A cancel returns before ofn is changed, so the caller keeps the file name it passed in.
        if (answer.empty()) return 0;
        // The null is written into the string because readers cut these fields at the first null.
        // For "/books/Shop.qbw" the title is "Shop.qbw"; with no slash, npos + 1 wraps to 0 and
        // the whole answer becomes the title.
        ofn.file = answer + '\0';
        ofn.fileTitle = answer.substr(answer.find_last_of('/') + 1) + '\0';
        return 1;
    }
    // This and the three calls below return 0 and leave their arguments as they were.
    int32_t ChooseColor(void*, int32_t&, int32_t, int32_t&) override { return 0; }
    int32_t ChooseFont(void*, FontChoice&, int32_t, int32_t&) override { return 0; }
    int32_t PrintDlg(PrintChoice&, int32_t, int32_t&) override { return 0; }
    int32_t WinHelp(void*, const std::string&, int32_t, int32_t) override { return 0; }
};

// Installs a backend for the length of a scope and puts the previous one back, so scopes can nest
// as long as they end in reverse order. The backend is held by pointer and must outlive the scope.
struct ScopedDialogs {
    explicit ScopedDialogs(CommonDialogBackend& backend) : previous(SetCommonDialogBackend(&backend)) {}
    ~ScopedDialogs() { SetCommonDialogBackend(previous); }
    CommonDialogBackend* previous;
};

// Commands that record what ran; each may be told what to do.
struct RecordingCommands : QltCommands {
    // Empty at the start, so no command is offered until a test adds it. Run does not look at this
    // set.
    std::set<QltCommand> offered;
    std::vector<QltCommand> ran;
    std::map<QltCommand, std::function<void(frmMain&)>> actions;
    bool Offers(QltCommand c) const override { return offered.count(c) > 0; }
    void Run(QltCommand c, frmMain& main) override
    {
        // The command is recorded before its action runs, so a command started from within an
        // action appears after the one that started it. Without an action it is just recorded.
        ran.push_back(c);
        if (auto found = actions.find(c); found != actions.end()) found->second(main);
    }
};

// Gives the tool's exit code, or -1 when it could not be started or did not end within the wait.
// Callers compare with 0, so all these failures look the same to them.
inline int RunTool(const std::vector<std::string>& argv)
{
    platform::process::Process tool;
    if (!tool.Start(argv) || !tool.Wait(60000)) return -1;
    return tool.ExitCode();
}

// mkdtemp replaces the six X's in place, which is why the pattern is a modifiable string. The
// folder is created at once, and the caller has to remove it.
inline std::string TempFolder(const char* stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

// Binary mode keeps line ends and nulls as they are. A file that cannot be opened gives an empty
// string, the same as an empty file.
inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace qlt::testing

namespace qlt::testing {

// Both paths are relative to HKEY_CURRENT_USER, the root that ReadRaw and WriteRaw use.
inline constexpr char kSettingsKey[] = "Software\\Tolvane\\Quillet\\Settings";
inline constexpr char kToolkitKey[] = "Software\\Tolvane\\Toolkit Settings\\Tolvane\\Quillet\\Settings";

// The present flag tells a missing value from one that is stored with zero bytes.
struct RawValue {
    bool present = false;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

// A missing key and a missing value both give a result with present false, so a test can ask for a
// value that may not have been written.
inline RawValue ReadRaw(const char* key, const char* name)
{
    using namespace platform::registry;
    RawValue value;
    HKEY opened = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return value;
    DWORD type = 0, size = 0;
    // The first query passes no buffer and just learns the size; the second one fills a buffer of
    // that size.
    if (RegQueryValueEx(opened, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        value.bytes.resize(size);
        RegQueryValueEx(opened, name, nullptr, &type, value.bytes.data(), &size);
        value.present = true;
        value.type = type;
    }
    RegCloseKey(opened);
    return value;
}

// Creates the key when it is missing and opens it otherwise. ASSERT_EQ needs a void function and
// leaves this function alone, so the calling test goes on after a failure here.
inline void WriteRaw(const char* key, const char* name, uint32_t type, const std::vector<uint8_t>& bytes)
{
    using namespace platform::registry;
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(created, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(created);
}

// Builds the data of a string value: "Q" gives 0x51, 0x00. Pass false for withNul to plant a
// string stored without its terminator.
inline std::vector<uint8_t> Bytes(const std::string& text, bool withNul = true)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (withNul) bytes.push_back(0);
    return bytes;
}

// Lowest byte first, as a DWORD is stored: 258 gives 2, 1, 0, 0 and -1 gives four 0xFF bytes. The
// cast to unsigned comes first so that the shifts work on plain bits for negative values too.
inline std::vector<uint8_t> Dword(int32_t value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

// A main window over the recording view, the counting report and a converter of its own, loaded
// against a private registry and data folder.
class MainWindowFixture : public ::testing::Test {
protected:
    // Points SystemDrive into the test's own folder before any window exists. A derived fixture
    // must call this before it calls Start.
    void SetUp() override
    {
        ::setenv("SystemDrive", (data + "/drive").c_str(), 1);
    }
    void TearDown() override
    {
        // The window goes first, while the view, the report and the data folder it works with
        // still exist.
        main.reset();
        ::unsetenv("SystemDrive");
        // With an error code remove_all does not throw, so a leftover file cannot turn a passed
        // test into a failed one.
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
    // with: the commands the window runs; the recording ones when not given.
    void Start(const std::string& commandLine = {}, QltCommands* with = nullptr)
    {
        main = std::make_unique<frmMain>(view, report.Get(), with ? with : &commands);
        LoadContext context;
        context.commandLine = commandLine;
        context.programFolder = data + "/program";
        context.dataFolder = data + "/user";
        // The fixture keeps the concrete converter and hands the window the same object through
        // its interface, so what a test sets on converter is what the window sees.
        context.createConverter = [this] {
            converter = estreader::NewQLTConverter();
            return ComPtr<estreader::IQLTConverter>(converter.Get());
        };
        main->Load(context);
    }

    // Members are destroyed from last to first, so the order matters: the registry is there before
    // everything else and goes last, each scoped object goes before the double it installed, and
    // main goes before all it points to.
    TempRegistry registry;
    std::string data = TempFolder("qlt-test");
    RecordingView view;
    ComPtr<CountingReport> report{new CountingReport};
    RecordingCommands commands;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService prompts{prompt};
    ScriptedDialogs dialogs;
    ScopedDialogs scopedDialogs{dialogs};
    ComPtr<estreader::QLTConverter> converter;
    std::unique_ptr<frmMain> main;
};

} // namespace qlt::testing
