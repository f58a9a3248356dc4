// The run's windows under Xvfb: UpdateSingleFile in a wx application shows the progress dialog
// (compact, or widened to an advertisement page), asks the options question on the
// user-interface thread, and ends on its result with "&Close". A screenshot of the finished
// dialog is kept beside the test program's output.
#include "FileRowTestUtil.h"

#include "cmake/TestEnv.h"
#include "cmake/TestWait.h"
#include "costdesk/ui/tests/DialogKeys.h"
#include "update/downloader/CommercialDlg.h"
#include "update/downloader/CommercialDlgWx.h"
#include "update/downloader/Download.h"
#include "libs/commonutil/RegistryUtil.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdlib>

// The LeakSanitizer runtime looks this function up by its plain C name, so extern "C" has to stay;
// in a build without the sanitizer nothing needs it.
extern "C" const char* __lsan_default_suppressions()
{
    // One "leak:" rule per line, each ended by \n. A rule drops a leak when its text matches a
    // module, source file or function in the allocation's stack, so allocations made through the
    // desktop libraries do not fail the run, while leaks with none of these names in the stack are
    // still reported.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n";
}

namespace {

// Starts wxWidgets once for the whole test program: googletest calls SetUp before the first test
// and TearDown after the last, so the tests share one application object.
struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        // The application object must be in place before wxEntryStart, which would otherwise make
        // one itself. wxEntryCleanup deletes it, so nothing here does.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        // Without a PNG handler wxImage::SaveFile cannot write the screenshot. The handler list
        // takes ownership of the object.
        wxImage::AddHandler(new wxPNGHandler);
        UseWxRunView();
    }
    void TearDown() override { wxEntryCleanup(); }
};
// Initializing this variable registers the environment before main runs. googletest owns and
// deletes the object; the pointer is not read again.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

// What a test saw of the progress dialog once it showed its result.
struct Seen {
    std::string status;
    std::string button;
    wxSize finalSize;
    // Starts as true so that a run which recorded nothing fails the compact test, which expects
    // false.
    bool placeholderShown = true;
    wxSize placeholderSize;
    bool pageShown = false;
    // The two bars and the status text are measured from their parent's client area and the tests
    // compare them directly with the client size. Rows of the screenshot count from the same top
    // edge, so a rectangle's top and bottom also serve as picture rows.
    wxRect client, itemBar, overallBar, statusRect;
    int statusLineHeight = 0;
    wxImage screenshot;
    bool optionsOnMainThread = false;
    std::string optionsFields;
    bool criticalEnabled = false;
};

// A missing window gives an empty text, which holds no result, so a polling caller just goes on
// waiting.
std::string Label(wxWindow* window) { return window ? window->GetLabel().utf8_string() : std::string(); }

// Whether a row of the picture between top and bottom mostly differs from the background row.
bool MarkedRowWithin(const wxImage& image, int top, int bottom, int backgroundRow)
{
    // Both ends of the range count, matching wxRect::GetBottom, which is the last row inside the
    // rectangle. The range is clipped to the picture, but backgroundRow is not, so the caller must
    // pass a row that exists.
    const int width = image.GetWidth();
    for (int y = std::max(top, 0); y <= bottom && y < image.GetHeight(); ++y) {
        int count = 0;
        // A pixel counts when its red, green and blue differences add up to more than 24:
        // 240,240,240 against 230,230,230 gives 30 and counts, against 232,232,232 it gives 24 and
        // does not. Small shading differences are thereby ignored.
        for (int x = 0; x < width; ++x)
            count += std::abs(image.GetRed(x, y) - image.GetRed(x, backgroundRow)) +
                             std::abs(image.GetGreen(x, y) - image.GetGreen(x, backgroundRow)) +
                             std::abs(image.GetBlue(x, y) - image.GetBlue(x, backgroundRow)) >
                         24
                         ? 1
                         : 0;
        // More than half the width must differ: in a picture 400 wide, 201 pixels are enough and
        // 200 are not. A few glyphs or a border at the side therefore do not pass for a bar.
        if (count > width / 2) return true;
    }
    return false;
}

// Watches each shown dialog: answers the options question with `choice`, and once the progress
// dialog shows a result, records it and presses Close.
class Watcher {
public:
    // Keeps a reference to `seen`, so the Seen must be declared before the Watcher and outlive it.
    // barsPictured is for a test that examines the picture itself; otherwise the first picture
    // taken is accepted.
    Watcher(Seen& seen, int choiceButton, bool barsPictured = false)
        : m_seen(seen), m_choiceButton(choiceButton), m_barsPictured(barsPictured)
    {
        // The hook captures this object, which is why the destructor has to clear it: a dialog
        // shown later would otherwise call into a destroyed Watcher.
        SetRunWindowShownHook([this](wxDialog* dialog) { Shown(dialog); });
        // A timer without an owner sends its events to itself, so Poll runs from the event loop
        // that the modal dialog keeps turning, on the user-interface thread.
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
    }
    ~Watcher() { SetRunWindowShownHook(nullptr); }

private:
    // The title tells the two windows apart. The options question is answered at once, inside the
    // hook; any other dialog is taken for the progress dialog and polled until it shows a result.
    void Shown(wxDialog* dialog)
    {
        if (dialog->GetTitle() == "Download Options") {
            m_seen.optionsOnMainThread = wxThread::IsMain();
            // The values are joined in this order, each followed by a blank: size and time of
            // everything, then size and time of the critical part. A test can thus check the first
            // one by its leading characters.
            for (int id : {IDC_OPTIONS_ALL_SIZE, IDC_OPTIONS_ALL_TIME, IDC_OPTIONS_CRITICAL_SIZE, IDC_OPTIONS_CRITICAL_TIME})
                if (auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id)))
                    m_seen.optionsFields += field->GetValue().utf8_string() + " ";
            m_seen.criticalEnabled = dialog->FindWindow(IDC_OPTIONS_CRITICAL)->IsEnabled();
            // The press is handed straight to the dialog's handlers, so no pointer, focus or
            // window manager is involved.
            wxCommandEvent press(wxEVT_BUTTON, m_choiceButton);
            dialog->GetEventHandler()->ProcessEvent(press);
            return;
        }
        m_dialog = dialog;
        m_timer.Start(100);
    }
    // Runs at each timer tick and passes through stages: wait for a result, let the pending layout
    // finish, record what is shown, and close the dialog once the picture is acceptable. An early
    // return simply leaves the work to the next tick.
    void Poll()
    {
        const std::string status = Label(m_dialog->FindWindow(IDC_COMMERCIAL_STATUS));
        // Both result texts, "Update complete, click on "Close" ..." and "Update Failed, press
        // "Close" ...", contain the word in quotes. Text without it means the run is still going.
        if (status.find("\"Close\"") == std::string::npos) return;
        // What the result posted (its layout) runs before a marker posted now. With barsPictured,
        // the picture is then taken again at each tick until it shows both bars, as the finished
        // layout reaches the screen a little after the status (or until the bound passes, and the
        // test's checks say what it shows).
        const auto now = std::chrono::steady_clock::now();
        if (!m_closeShown) {
            m_closeShown = now;
            m_dialog->CallAfter([this] { m_flushed = true; });
        }
        if (!m_flushed) return;
        // Everything is recorded again at each tick that gets this far, so the sizes and
        // rectangles belong to the same moment as the last screenshot.
        m_seen.status = status;
        m_seen.button = Label(m_dialog->FindWindow(wxID_CANCEL));
        m_seen.finalSize = m_dialog->GetSize();
        wxWindow* placeholder = m_dialog->FindWindow(IDC_COMMERCIAL_PLACEHOLDER);
        m_seen.placeholderShown = placeholder->IsShown();
        m_seen.placeholderSize = placeholder->GetSize();
        auto* page = dynamic_cast<wxHtmlWindow*>(m_dialog->FindWindow(IDC_COMMERCIAL_BROWSER));
        // True only when the control exists as an HTML window, is visible and holds a parsed page.
        // If the cast fails, page is null and the result is false.
        m_seen.pageShown = page && page->IsShown() && page->GetInternalRepresentation();
        const wxPoint origin = m_dialog->GetClientAreaOrigin();
        m_seen.client = wxRect(origin, m_dialog->GetClientSize());
        m_seen.itemBar = m_dialog->FindWindow(IDC_COMMERCIAL_ITEM_BAR)->GetRect();
        m_seen.overallBar = m_dialog->FindWindow(IDC_COMMERCIAL_OVERALL_BAR)->GetRect();
        m_seen.statusRect = m_dialog->FindWindow(IDC_COMMERCIAL_STATUS)->GetRect();
        m_seen.statusLineHeight = m_dialog->FindWindow(IDC_COMMERCIAL_STATUS)->GetCharHeight();
        // Paints what is still due and lets waiting events run first, because the picture below is
        // read from the screen and not from the window's own state.
        m_dialog->Update();
        wxYield();
        // The screen context works in screen coordinates. Starting at the client area's corner
        // leaves out the title bar and frame, so row 0 of the picture is row 0 of the client area.
        const wxRect screen(m_dialog->ClientToScreen(wxPoint(0, 0)), m_dialog->GetClientSize());
        wxBitmap picture(screen.width, screen.height);
        {
            // The inner block ends the memory context, which releases the bitmap, before the
            // bitmap is converted to an image.
            wxScreenDC screenDc;
            wxMemoryDC memory(picture);
            memory.Blit(0, 0, screen.width, screen.height, &screenDc, screen.x, screen.y);
        }
        m_seen.screenshot = picture.ConvertToImage();
        // The reference row lies two pixels above the status text, where only background is
        // expected: text starting at row 30 gives row 28. At the very top it is held at 0 to stay
        // inside the picture.
        const int background = std::max(m_seen.statusRect.GetTop() - 2, 0);
        const bool barsShown =
            MarkedRowWithin(m_seen.screenshot, m_seen.itemBar.GetTop(), m_seen.itemBar.GetBottom(), background) &&
            MarkedRowWithin(m_seen.screenshot, m_seen.overallBar.GetTop(), m_seen.overallBar.GetBottom(), background);
        if (m_barsPictured && !barsShown && now - *m_closeShown < testwait::kBound) return;
        // The timer stops before the dialog is closed, since a later tick would use m_dialog after
        // the window had ended.
        m_timer.Stop();
        wxCommandEvent close(wxEVT_BUTTON, wxID_CANCEL);
        m_dialog->GetEventHandler()->ProcessEvent(close);
    }

    Seen& m_seen;
    int m_choiceButton;
    wxDialog* m_dialog = nullptr;
    wxTimer m_timer;
    bool m_barsPictured;
    // Empty until a result is first seen. It also marks that the layout marker was posted, so the
    // marker goes out once, and it starts the time limit for the bars. It is not reset, so a
    // Watcher serves one progress dialog.
    std::optional<std::chrono::steady_clock::time_point> m_closeShown;
    bool m_flushed = false;
};

// Gives each test its own project folder, site folder, temporary folder and local web server, with
// the "proj" settings pointing at them. A test fills the site folder with what the server should
// hand out and then calls Run.
class DownloaderWxTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        for (const char* sub : {"site", "tmp", "bin"}) std::filesystem::create_directories(folder.Path(sub));
        downloader::StartModule(folder.Path("bin/libDownloader.so"));
        const char* old = std::getenv("TMPDIR");
        // An unset TMPDIR is remembered as empty text, and TearDown removes the variable again in
        // that case instead of setting it.
        m_oldTemp = old ? old : "";
        ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
        server = std::make_unique<TestServer>(
            std::vector<std::string>{TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder.Path("site")});
        auto& settings = ServiceSettings();
        settings.WriteMachineProfileString("proj", "DefaultPath", Project().c_str());
        // The address contains the server's port, so the server has to be started before this
        // setting is written.
        settings.WriteMachineProfileString("proj", "Site", ("http://127.0.0.1:" + std::to_string(server->Port())).c_str());
        settings.WriteMachineProfileString("proj", "GetScript", "get?");
        settings.WriteMachineProfileString("proj", "CommercialEnabledScript", "");
    }
    void TearDown() override
    {
        if (m_oldTemp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_oldTemp.c_str(), 1);
        ProjectTest::TearDown();
    }
    std::string Site(const std::string& name) const { return folder.Path("site/" + name); }

    // Makes a new Download object for each call and returns only its result; the code, description
    // and return value are dropped, as the tests read the outcome from the window and the files.
    // The dialog is closed by a hook or a key while this call runs, so the call has returned
    // before a test reads what was recorded.
    HRESULT Run(const std::string& file)
    {
        platform::com::ComPtr<IDownload> download;
        EXPECT_EQ(platform::com::CreateComObject<Download>(IID_IDownload, download.OutPtr()), S_OK);
        int32_t code = -1, returnValue = -1;
        std::string description;
        return download->UpdateSingleFile("", "proj", "", "", file, &code, &description, &returnValue);
    }

    std::unique_ptr<TestServer> server;

private:
    std::string m_oldTemp;
};

TEST_F(DownloaderWxTest, CompactRunEndsOnItsResultWithBothBarsAlongTheBottom)
{
    const std::string app = Bytes(3000, 1);
    WriteFile(Site("app.bin"), app);
    // The row installs the site's app.bin as app.exe. The two names differ, so finding app.exe
    // with the right bytes shows that the FTPFile column was followed.
    WriteFile(Site("proj_content.txt"), "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,"
                                        "NeedsDecompression,UpgradeStatus,DownLoadCacheFile\n"
                                        "app.exe,G," + CrcText(app) + ",3000,0,app.bin," + CrcText(app) + ",0,,\n");
    Seen seen;
    Watcher watcher(seen, IDC_OPTIONS_ALL, true);
    EXPECT_EQ(Run("app.exe"), S_OK);
    EXPECT_EQ(ReadWholeFile(Project("app.exe")), app);
    EXPECT_EQ(seen.status, "Update complete, click on \"Close\" to continue");
    EXPECT_EQ(seen.button, "&Close");
    EXPECT_FALSE(seen.pageShown);
    // Compact: the placeholder gave its room away.
    EXPECT_FALSE(seen.placeholderShown);
    // The whole dialog has become lower than the placeholder alone, so the placeholder's room
    // cannot still be part of it.
    EXPECT_LT(seen.finalSize.y, seen.placeholderSize.y);

    ASSERT_TRUE(seen.screenshot.IsOk());
    const std::string picture = TestEnv("SCREENSHOT_DIR", "/downloader_compact_run.png");
    EXPECT_TRUE(seen.screenshot.SaveFile(picture, wxBITMAP_TYPE_PNG)) << picture;
    // Both bars span the client width along its bottom, the upper right above the lower.
    EXPECT_EQ(seen.overallBar.GetBottom(), seen.client.height - 1);
    // GetBottom is the last row inside, hence the + 1: an upper bar on rows 80 to 99 must be
    // followed by a lower bar starting at 100. There is neither a gap nor an overlap.
    EXPECT_EQ(seen.itemBar.GetBottom() + 1, seen.overallBar.GetTop());
    EXPECT_EQ(seen.overallBar.width, seen.client.width);
    EXPECT_EQ(seen.itemBar.width, seen.client.width);
    // In the picture: each bar's rows hold a line that is not the background above the status text.
    const int background = std::max(seen.statusRect.GetTop() - 2, 0);
    EXPECT_TRUE(MarkedRowWithin(seen.screenshot, seen.itemBar.GetTop(), seen.itemBar.GetBottom(), background))
        << "no bar found in the upper bar's rows of " << picture;
    EXPECT_TRUE(MarkedRowWithin(seen.screenshot, seen.overallBar.GetTop(), seen.overallBar.GetBottom(), background))
        << "no bar found in the lower bar's rows of " << picture;
}

// Once a run is done, Escape on the keyboard presses Close.
TEST_F(DownloaderWxTest, EscapeClosesTheFinishedRun)
{
    const std::string app = Bytes(3000, 1);
    WriteFile(Site("app.bin"), app);
    WriteFile(Site("proj_content.txt"), "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,"
                                        "NeedsDecompression,UpgradeStatus,DownLoadCacheFile\n"
                                        "app.exe,G," + CrcText(app) + ",3000,0,app.bin," + CrcText(app) + ",0,,\n");
    // No Watcher is used here, because it would press Close itself and the test would pass without
    // the key. This hook answers the options question and leaves the progress dialog alone.
    SetRunWindowShownHook([](wxDialog* dialog) {
        if (dialog->GetTitle() != "Download Options") return;
        wxCommandEvent all(wxEVT_BUTTON, IDC_OPTIONS_ALL);
        dialog->GetEventHandler()->ProcessEvent(all);
    });
    // Starts as a failure, so S_OK below can only come from a run that returned.
    HRESULT result = E_FAIL;
    const wxtest::KeyOutcome escape = wxtest::PressKeyInModalDialog(
        [&] { result = Run("app.exe"); }, WXK_ESCAPE,
        // Its one control: the bars and the status take no focus.
        [](wxDialog& dialog) { return dialog.FindWindow(wxID_CANCEL); }, wxID_CANCEL, [](wxDialog& dialog) {
            return Label(dialog.FindWindow(IDC_COMMERCIAL_STATUS)).find("\"Close\"") != std::string::npos;
        });
    // There is no Watcher whose destructor would do this, and a hook left in place would act on
    // the dialogs of later tests.
    SetRunWindowShownHook(nullptr);
    EXPECT_EQ(escape.buttons, std::vector<int>{wxID_CANCEL});
    EXPECT_TRUE(escape.closed);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(ReadWholeFile(Project("app.exe")), app);
}

// A run that the site's certificate ends: the failure window says why and what to do, on lines
// of their own that the window grows to show above the bars, and the file stays as it was.
TEST_F(DownloaderWxTest, FailureWindowShowsTheCause)
{
    ASSERT_TRUE(MakeCertificate(folder.Path("bin"), "site", "IP:127.0.0.1,DNS:localhost"));
    // A second server beside the fixture's, handing out the same site folder over TLS. The Site
    // setting written next moves the run from the plain server to this one.
    TestServer https({TestEnv("TEST_SERVERS_DIR", "/http_test_server.py"), "--root", folder.Path("site"), "--cert",
                      folder.Path("bin/site.pem"), "--key", folder.Path("bin/site.key")});
    // No scheme: https, and the certificate is trusted nowhere.
    ServiceSettings().WriteMachineProfileString("proj", "Site", ("127.0.0.1:" + std::to_string(https.Port())).c_str());
    WriteFile(Site("proj_content.txt"), "FileName,FileGroup,CRC\napp.exe,G,1\n");
    WriteFile(Project("app.exe"), "the installed edition");
    Seen seen;
    Watcher watcher(seen, IDC_OPTIONS_ALL);
    EXPECT_EQ(Run("app.exe"), E_FAIL);
    EXPECT_EQ(ReadWholeFile(Project("app.exe")), "the installed edition");
    // The label wraps at blanks; compared with its breaks as blanks.
    std::string status = seen.status;
    std::replace(status.begin(), status.end(), '\n', ' ');
    EXPECT_EQ(status, "Update Failed, press \"Close\" to continue The update site's certificate is not one this "
                      "computer trusts, so nothing was fetched. Ask your support desk to check the machine setting "
                      "TrustedCertificates. (Certificate error 12045)");
    // Two breaks mean at least three lines, so the text really was wrapped and the window had to
    // make room.
    EXPECT_GE(std::count(seen.status.begin(), seen.status.end(), '\n'), 2);
    // Every line is shown: the text's rectangle lies in the window, above the bars.
    const int lines = static_cast<int>(std::count(seen.status.begin(), seen.status.end(), '\n')) + 1;
    // With three lines of 17 pixels each, the rectangle must be at least 51 high.
    EXPECT_GE(seen.statusRect.height, lines * seen.statusLineHeight);
    EXPECT_GE(seen.statusRect.GetTop(), 0);
    EXPECT_LT(seen.statusRect.GetBottom(), seen.itemBar.GetTop());
}

// A row whose command the update refuses: the window says the update failed, which command and
// why (never "Update complete"); the row's file stays as it was and no hand-off is left for the
// next start to run the same command again.
TEST_F(DownloaderWxTest, RefusedCommandIsToldInTheWindow)
{
    const std::string app = Bytes(3000, 1);
    WriteFile(Site("app.bin"), app);
    const std::string command = "[REGISTRY](STRING)HKLM\\Software\\Tolvane\\CostDesk\\Path=elsewhere";
    // This list has an eleventh column, Command. The row leaves UpgradeStatus and
    // DownLoadCacheFile empty, so one more comma stands before the command than ends the rows of
    // the other tests.
    WriteFile(Site("proj_content.txt"), "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,"
                                        "NeedsDecompression,UpgradeStatus,DownLoadCacheFile,Command\n"
                                        "app.exe,G," + CrcText(app) + ",3000,0,app.bin," + CrcText(app) + ",0,,," +
                                            command + "\n");
    WriteFile(Project("app.exe"), "the installed edition");
    Seen seen;
    Watcher watcher(seen, IDC_OPTIONS_ALL);
    EXPECT_EQ(Run("app.exe"), E_FAIL);
    // As the message below tells, the new app.exe was already in place when the command failed, so
    // the old text here shows that the file was put back.
    EXPECT_EQ(ReadWholeFile(Project("app.exe")), "the installed edition");
    std::string status = seen.status;
    std::replace(status.begin(), status.end(), '\n', ' ');
    // "[REGISTRY]" is 10 characters long, so substr(10) starts at "(STRING)". The window shows a
    // blank between the two parts that the command in the list does not have.
    EXPECT_EQ(status, "Update Failed, press \"Close\" to continue The command [REGISTRY] " + command.substr(10) +
                          " failed after app.exe was copied into place: Registry value names the folder a program "
                          "starts from; only the installer sets it. The files of its group were put back as they were; "
                          "tell your support desk.");
    EXPECT_EQ(ServiceSettings().GetMachineProfileString("proj", "ContentFileName"), "");
    EXPECT_EQ(GetRegistryString(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Tolvane\\CostDesk", "Path"), "");
}

TEST_F(DownloaderWxTest, AdvertisementPageWidensTheDialog)
{
    const std::string app = Bytes(1000, 1);
    WriteFile(Site("app.bin"), app);
    WriteFile(Site("proj_content.txt"), "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,"
                                        "NeedsDecompression,UpgradeStatus,DownLoadCacheFile\n"
                                        "app.exe,G," + CrcText(app) + ",1000,0,app.bin," + CrcText(app) + ",0,,\n");
    WriteFile(Site("has.txt"), "Success: 2");
    // The table's fixed width of 1100 forces the page, and with it the dialog, to be at least that
    // wide. The picture points at a port where no server is expected, so the page has to appear
    // without it.
    WriteFile(Site("ad.html"), "<html><body><table width=\"1100\"><tr><td>Spring offer on cost books</td></tr></table>"
                               "<img src=\"http://127.0.0.1:1/never.png\"></body></html>");
    auto& settings = ServiceSettings();
    // Both scripts ask the test server for a named file, so has.txt and ad.html in the site folder
    // stand for the answers of a real site. They replace what the fixture set.
    settings.WriteMachineProfileString("proj", "CommercialEnabledScript", "get?FileName=has.txt&");
    settings.WriteMachineProfileString("proj", "CommercialScript", "get?FileName=ad.html&");
    Seen seen;
    Watcher watcher(seen, IDC_OPTIONS_ALL);
    EXPECT_EQ(Run("app.exe"), S_OK);
    EXPECT_EQ(seen.status, "Update complete, click on \"Close\" to continue");
    EXPECT_TRUE(seen.pageShown);
    EXPECT_GE(seen.finalSize.x, 1100);
    EXPECT_GT(seen.finalSize.x, seen.placeholderSize.x);
}

TEST_F(DownloaderWxTest, OptionsQuestionOpensOnTheInterfaceThreadAndItsChoiceReachesTheRun)
{
    // A threshold that is not a number must not keep the options question from opening; the checks
    // below fail if it does not open.
    ServiceSettings().WriteProfileString("proj", "PromptThreshold", "abc");
    const std::string app = Bytes(3000, 1), lib = Bytes(2000, 2);
    WriteFile(Site("app.bin"), app);
    WriteFile(Site("lib.bin"), lib);
    // The two rows differ in Force Download: app.exe has 0 and lib.dll has 1. Choosing the
    // critical part must therefore fetch lib.dll and leave app.exe out.
    WriteFile(Site("proj_content.txt"),
              "FileName,FileGroup,CRC,size,Force Download,FTPFile,FTPFileCheckSum,NeedsDecompression\n"
              "app.exe,G," + CrcText(app) + ",3000,0,app.bin," + CrcText(app) + ",0\n"
              "lib.dll,M," + CrcText(lib) + ",2000,1,lib.bin," + CrcText(lib) + ",0\n");
    WriteFile(Site("proj_content.txt.slow"), "");
    Seen seen;
    Watcher watcher(seen, IDC_OPTIONS_CRITICAL);
    Run("app.exe");
    // The flag starts as false and is set only when the options dialog appears, so this check also
    // proves that the question was asked.
    EXPECT_TRUE(seen.optionsOnMainThread);
    EXPECT_TRUE(seen.criticalEnabled);
    // 5000 / 1024 is 4.88 and the fraction is dropped. The blank after the digit is compared too,
    // so a value such as 48 would fail.
    EXPECT_EQ(seen.optionsFields.substr(0, 2), "4 ");  // 5000 bytes: 4 kilobytes
    EXPECT_EQ(ReadWholeFile(Project("lib.dll")), lib);
    EXPECT_FALSE(std::filesystem::exists(Project("app.exe")));
    EXPECT_EQ(seen.button, "&Close");
}

TEST(DownloadOptionsWindow, CloseBoxCancelsAndEqualSizesLeaveOnlyAll)
{
    struct Case {
        uint32_t criticalKilobytes;
        bool closeBox;
        DownloadOptionsDlg::Choice choice;
        bool criticalEnabled;
    };
    // The whole update is 1500 kilobytes in both cases. A critical part of 300 is a real choice;
    // one of 1500 equals the whole, so its button is disabled and only the full download is left.
    const Case cases[] = {{300, true, DownloadOptionsDlg::Cancel, true},
                          {1500, false, DownloadOptionsDlg::AllComponents, false}};
    for (const auto& c : cases) {
        bool criticalEnabled = true;
        std::string tip;
        // The hook runs inside ShowDownloadOptions, while the window exists, and copies what the
        // checks need into the locals. It captures them by reference, so it has to be cleared
        // before this pass of the loop ends.
        SetRunWindowShownHook([&](wxDialog* dialog) {
            criticalEnabled = dialog->FindWindow(IDC_OPTIONS_CRITICAL)->IsEnabled();
            tip = dialog->FindWindow(IDC_OPTIONS_ALL)->GetToolTipText().utf8_string();
            if (c.closeBox) {
                dialog->Close();
            } else {
                // Enter presses the default button.
                auto* button = dynamic_cast<wxButton*>(dialog->GetDefaultItem());
                ASSERT_NE(button, nullptr);
                wxCommandEvent press(wxEVT_BUTTON, button->GetId());
                dialog->GetEventHandler()->ProcessEvent(press);
            }
        });
        DownloadOptionsDlg rules(1500, 12, c.criticalKilobytes, 3);
        EXPECT_EQ(ShowDownloadOptions(rules), c.choice);
        EXPECT_EQ(criticalEnabled, c.criticalEnabled);
        EXPECT_EQ(tip, "Download the entire update 1500 kilobytes, 12 minutes estimated time");
        SetRunWindowShownHook(nullptr);
    }
}

// Real key presses with the focus in a size field: Enter downloads everything (the default),
// Escape cancels the run.
TEST(DownloadOptionsWindow, EnterTakesAllComponentsAndEscapeCancels)
{
    const struct {
        int key;
        int button;
        DownloadOptionsDlg::Choice choice;
    } rows[] = {{WXK_RETURN, IDC_OPTIONS_ALL, DownloadOptionsDlg::AllComponents},
                {WXK_ESCAPE, wxID_CANCEL, DownloadOptionsDlg::Cancel}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        DownloadOptionsDlg rules(1500, 12, 300, 3);
        // Starts with the one choice that neither row expects, so a window that never gave its
        // answer cannot pass.
        DownloadOptionsDlg::Choice choice = DownloadOptionsDlg::CriticalOnly;
        const wxtest::KeyOutcome outcome = wxtest::PressKeyInModalDialog(
            [&] { choice = ShowDownloadOptions(rules); }, row.key,
            [](wxDialog& dialog) { return dialog.FindWindow(IDC_OPTIONS_ALL_SIZE); });
        EXPECT_EQ(outcome.focusId, IDC_OPTIONS_ALL_SIZE);
        // The whole list is compared, so a key that pressed a second button as well, or none,
        // fails.
        EXPECT_EQ(outcome.buttons, std::vector<int>{row.button});
        EXPECT_TRUE(outcome.closed);
        EXPECT_EQ(choice, row.choice);
    }
}

}  // namespace
