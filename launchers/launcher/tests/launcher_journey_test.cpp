// The Launcher as a user meets it, under a window manager: a pending update whose command the
// update refuses. The first start tells it in a box carrying the Launcher's name (which update,
// the command and why), and once the box is closed with Enter starts the program as usual; the
// update is dropped, so the next start shows nothing and starts the program. Each start runs the
// Launcher's application object, with the real update service, in a child process of this test.
#include "cmake/TestEnv.h"
#include "cmake/TestSkip.h"
#include "cmake/TestWait.h"
#include "costdesk/app/tests/WindowManager.h"
#include "launchers/launcher/LauncherWx.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include "ReadFile.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace platform::registry;

// A start takes 12 to 20 s on a quiet machine (ten of them the Launcher's wait before it ends).
constexpr int kEndsWithin = 200000;

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void SetValue(const std::string& key, const std::string& name, const std::string& text)
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>(text.size() + 1));
    RegCloseKey(opened);
}

std::string Value(const std::string& key, const std::string& name)
{
    HKEY opened = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
    char text[1024] = {};
    DWORD size = sizeof text - 1, type = 0;
    const bool read = RegQueryValueEx(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(opened);
    return read ? std::string(text) : std::string();
}

// Blanks and line ends as one blank: a box wraps its lines to fit the screen.
std::string Flat(const std::string& text)
{
    return std::regex_replace(std::regex_replace(text, std::regex("\\s+"), " "), std::regex("^ | $"), "");
}

const char* Record() { return std::getenv("LAUNCHER_JOURNEY_RECORD"); }

// ---- inside the child: the Launcher's run, its boxes read and closed as a user does ----

// The words a box shows: its static texts, in order.
std::string ShownWords(wxWindow* window)
{
    std::string words;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child)) words += label->GetLabelText().utf8_string() + "\n";
        words += ShownWords(child);
    }
    return words;
}

// Every few milliseconds: a message box up is written down (title, then its words on one line)
// once, and closed with Enter once the keyboard is in it (else with a click on its button).
class BoxReader : public wxEvtHandler {
public:
    BoxReader() : m_timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(50);
    }

private:
    void Tick()
    {
        wxMessageDialogBase* box = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* message = dynamic_cast<wxMessageDialogBase*>(window); message && message->IsShown())
                box = message;
        if (box == nullptr) return;
        if (box != m_seen) {
            m_seen = box;
            m_ticks = 0;
            m_pressed = false;
            std::ofstream(Record(), std::ios::app)
                << box->GetTitle().utf8_string() << "\t" << Flat(ShownWords(box)) << "\n";
            box->Raise();
        }
        ++m_ticks;
        wxWindow* focus = wxWindow::FindFocus();
        if (!m_pressed && focus && wxGetTopLevelParent(focus) == box) {
            m_pressed = true;
            m_ticks = 0;
            wxUIActionSimulator().Char(WXK_RETURN);
            return;
        }
        // A box that did not get the keyboard (or lost the key) is closed with a click on its button.
        if (m_ticks % 40 == 0) {
            if (auto* button = dynamic_cast<wxButton*>(box->FindWindow(wxID_OK))) {
                const wxRect area = button->GetScreenRect();
                wxUIActionSimulator mouse;
                mouse.MouseMove(area.GetX() + area.GetWidth() / 2, area.GetY() + area.GetHeight() / 2);
                mouse.MouseClick();
            }
        }
    }

    wxTimer m_timer;
    wxMessageDialogBase* m_seen = nullptr;
    int m_ticks = 0;
    bool m_pressed = false;
};

TEST(LauncherJourneyChild, OneStart)
{
    if (Record() == nullptr) GTEST_SKIP() << "run by LauncherJourney";
    std::unique_ptr<BoxReader> reader;
    struct Starter : wxEventFilter {
        std::function<void()> start;
        int FilterEvent(wxEvent& event) override
        {
            if (start && event.GetEventType() == wxEVT_IDLE && wxTheApp) std::exchange(start, nullptr)();
            return Event_Skip;
        }
    } starter;
    starter.start = [&] { reader = std::make_unique<BoxReader>(); };
    wxEvtHandler::AddFilter(&starter);
    std::string program = "Launcher", job = "job.est";
    char* argv[] = {program.data(), job.data(), nullptr};
    int argc = 2;
    wxApp::SetInstance(new launcher::LauncherAppWx);
    const int code = wxEntry(argc, argv);
    wxEvtHandler::RemoveFilter(&starter);
    reader.reset();
    EXPECT_EQ(code, 0);
}

// ---- the test ----

TEST(LauncherJourney, ARefusedUpdateIsToldOnceThenTheProgramStarts)
{
    if (!std::getenv("DISPLAY")) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");
    TestWindowManager manager;
    ASSERT_TRUE(manager.Start()) << "no window manager came up on the display";
    TempRegistry registry;
    std::string pattern = (fs::temp_directory_path() / "tolvane-journey-XXXXXX").string();
    const std::string run = ::mkdtemp(pattern.data());
    struct Removed {
        std::string folder;
        ~Removed()
        {
            std::error_code ignored;
            testwait::Until([&] { return fs::remove_all(folder, ignored), !fs::exists(folder); });
        }
    } removed{run};
    for (const char* sub : {"tmp", "proj", "app", "data"}) fs::create_directories(run + "/" + sub);
    fs::create_symlink(TestEnv("STANDIN"), run + "/app/CostDesk");
    SetValue("SOFTWARE\\Tolvane\\CostDesk", "Path", run + "/app/");
    ::setenv("TMPDIR", (run + "/tmp").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (run + "/data").c_str(), 1);
    ::setenv("STANDIN_RECORD", (run + "/arguments.txt").c_str(), 1);

    // The hand-off of one downloaded row whose command names the folder CostDesk starts from.
    const std::string command = "[REGISTRY](STRING)HKLM\\Software\\Tolvane\\CostDesk\\Path=elsewhere";
    auto cacheFile = [&](const std::string& bytes) {
        std::string path = run + "/tmp/kwdXXXXXX";
        ::close(::mkstemp(path.data()));
        Write(path, bytes);
        return path;
    };
    const std::string table =
        "FileName,FileGroup,CRC,size,VersionID,UpdateDate,Force Download,Snoozable,Can Back Version,HomeDir,"
        "NeedsDecompression,FTPFile,FTPFileCheckSum,LZWCompressedFile,LZWCompressedFileCheckSum,Command,ZipCommand,"
        "DependancyOrder,InterestedParties,UpgradeStatus,DownLoadCacheFile\r\n"
        "AREAFACTORS.CBP,Main,,,,7/1/2026 10:00:00,1,0,0,,0,,,,," + command + ",,,,Downloaded," +
        cacheFile("new area factors") + "\r\n";
    const std::string project = "Software\\Tolvane\\KWD\\sample";
    SetValue(project, "DefaultPath", run + "/proj");
    SetValue(project, "ContentFileName", cacheFile(table));
    SetValue(project, "ContentFileMode", "All");
    SetValue(project, "ContentFileTarget", "AREAFACTORS.CBP");
    Write(run + "/proj/AREAFACTORS.CBP", "old area factors");

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto start = [&](const std::string& record) {
        ::setenv("LAUNCHER_JOURNEY_RECORD", record.c_str(), 1);
        Write(record, "");
        platform::process::Process child;
        ASSERT_TRUE(child.Start({self, "--gtest_filter=LauncherJourneyChild.OneStart"}, run));
        if (!child.Wait(kEndsWithin)) {
            child.Terminate();
            FAIL() << "the Launcher did not end";
        }
        ASSERT_EQ(child.ExitCode(), 0) << "its output is above";
        ::unsetenv("LAUNCHER_JOURNEY_RECORD");
    };

    ASSERT_NO_FATAL_FAILURE(start(run + "/first.txt"));
    // The Launcher's boxes carry the name its window carries.
    EXPECT_EQ(Read(run + "/first.txt"),
              "Pravik\tThe update of AREAFACTORS.CBP was not installed: one of its commands failed. The command "
              "[REGISTRY] " + command.substr(10) +
                  " failed after AREAFACTORS.CBP was copied into place: Registry value names the folder a program "
                  "starts from; only the installer sets it. The files of its group were put back as they were; tell "
                  "your support desk.\n");
    EXPECT_EQ(Read(run + "/proj/AREAFACTORS.CBP"), "old area factors");
    EXPECT_EQ(Value("SOFTWARE\\Tolvane\\CostDesk", "Path"), run + "/app/");
    EXPECT_EQ(Value(project, "ContentFileName"), "") << "the hand-off was kept";
    EXPECT_TRUE(fs::is_empty(run + "/tmp")) << "the hand-off's files were kept";
    EXPECT_TRUE(testwait::Until([&] { return Read(run + "/arguments.txt") == "job.est\n"; }))
        << "CostDesk was not started after the box";

    fs::remove(run + "/arguments.txt");
    ASSERT_NO_FATAL_FAILURE(start(run + "/second.txt"));
    EXPECT_EQ(Read(run + "/second.txt"), "") << "the next start showed a box";
    EXPECT_EQ(Read(run + "/proj/AREAFACTORS.CBP"), "old area factors");
    EXPECT_TRUE(testwait::Until([&] { return Read(run + "/arguments.txt") == "job.est\n"; }))
        << "CostDesk was not started";
    for (const char* name : {"TMPDIR", "XDG_DATA_HOME", "STANDIN_RECORD"}) ::unsetenv(name);
}

}  // namespace
