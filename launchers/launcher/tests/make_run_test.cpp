// `make run`'s script in a temporary run folder under Xvfb: it starts the launcher, which applies
// the sample update project's pending row and starts CostDesk with the sample estimate.
#include "cmake/TestEnv.h"
#include "launchers/tutorlaunch/ProcessWindows.h"
#include "platform/process/process.h"

#include "ReadFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

// The CostDesk processes started with this run folder's registry.
std::vector<pid_t> CostDeskProcesses(const std::string& registry)
{
    std::vector<pid_t> found;
    const std::string program = fs::canonical(TestEnv("BUILD_FOLDER", "/bin/CostDesk")).string();
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string() != program) continue;
        const std::string environment = Read("/proc/" + std::to_string(pid) + "/environ");
        if (environment.find("TOLVANE_REGISTRY=" + registry + '\0') != std::string::npos) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

TEST(MakeRun, StartsCostDeskThroughTheLauncherAfterTheSampleUpdate)
{
    std::string pattern = (fs::temp_directory_path() / "tolvane-make-run-XXXXXX").string();
    const std::string run = ::mkdtemp(pattern.data());
    fs::create_directories(run + "/tmp");
    ::setenv("TOLVANE_RUN_FOLDER", run.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (run + "/share").c_str(), 1);
    ::setenv("TOLVANE_REGISTRY", (run + "/registry").c_str(), 1);
    ::setenv("TMPDIR", (run + "/tmp").c_str(), 1);

    // The programs the launcher starts and leaves running become this program's children when it
    // ends, so that their end can be awaited and checked.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    platform::process::Process script;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(script.Start({TestEnv("RUN_COSTDESK_SCRIPT"), TestEnv("BUILD_FOLDER")}));
    tutorlaunch::ProcessWindows windows;
    ASSERT_TRUE(windows.HasDisplay());
    pid_t costDesk = -1;
    tutorlaunch::ProcessWindow mainWindow;
    // Bounds only end a run that hangs: on a quiet machine the window shows within 5 s and the
    // whole run takes 16 s.
    const auto windowDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (mainWindow.id == 0 && std::chrono::steady_clock::now() < windowDeadline) {
        for (pid_t pid : CostDeskProcesses(run + "/registry"))
            for (const auto& window : windows.Of(pid))
                if (window.title.find("Pravik") != std::string::npos) costDesk = pid, mainWindow = window;
        if (mainWindow.id == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(mainWindow.id, 0u) << "no CostDesk window appeared";
    // The launcher (the script became it) ends about ten seconds after it started CostDesk.
    ASSERT_TRUE(script.Wait(180000));
    EXPECT_EQ(script.ExitCode(), 0);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 9.5);
    // The update's folder is run/data: the settings and the estimates lie beside it.
    EXPECT_EQ(Read(run + "/data/Matrix/AREAFACTORS.CBP"),
              Read(TestEnv("BUILD_FOLDER", "/samples/update/site/AREAFACTORS.CBP")));
    EXPECT_FALSE(fs::exists(run + "/Matrix"));
    EXPECT_TRUE(fs::exists(run + "/registry/HKEY_LOCAL_MACHINE.db"));
    EXPECT_TRUE(fs::exists(run + "/Estimates/Garage.est"));
    // The hand-off is used up: nothing left in the service's temporary folder.
    EXPECT_TRUE(fs::is_empty(run + "/tmp"));

    if (costDesk > 0) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(mainWindow.id);
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, static_cast<Window>(mainWindow.id), False, NoEventMask, &event);
        XFlush(display);
        XCloseDisplay(display);
        // CostDesk, left by the ended launcher, is this program's child now (the subreaper set
        // above), so its end and how it ended can be read. A second or two on a quiet machine.
        int status = 0;
        pid_t ended = 0;
        const auto endDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while ((ended = ::waitpid(costDesk, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < endDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ended == 0) {
            ::kill(costDesk, SIGKILL);
            ::waitpid(costDesk, &status, 0);
            ADD_FAILURE() << "CostDesk did not end after WM_DELETE_WINDOW";
        } else {
            ASSERT_EQ(ended, costDesk) << "CostDesk was not left to this program";
            EXPECT_TRUE(WIFEXITED(status)) << "CostDesk ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        }
    }
    for (const char* name : {"TOLVANE_RUN_FOLDER", "XDG_DATA_HOME", "TOLVANE_REGISTRY", "TMPDIR"}) ::unsetenv(name);
    std::error_code ignored;
    fs::remove_all(run, ignored);
}

}  // namespace
