// An idle CostDesk with a large estimate open costs nothing: the real program (build/bin/CostDesk
// on a run folder prepared as `make run` prepares one) is started under a window manager on an
// estimate of 56,000 cost lines (esttool generate, the benches' seed 31), the estimate view is
// given the keyboard (F9, Ctrl+End: its caret blinks from then on, and the toolbar is refreshed
// after each blink), and
// the process's CPU time (user + system, from /proc) is read over the next 60 s in which nothing
// is done.
//
// Check: at most 0.1 s of CPU in those 60 s. In small mode (CI) the figure is taken over 10 s
// on the 16,000-line estimate and printed, without the check.
#include "bench/common/Checks.h"
#include "costdesk/app/tests/WindowManager.h"
#include "platform/process/process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using platform::process::Process;

namespace {

// User + system CPU seconds of a process, from /proc/<pid>/stat.
double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Runs a command to its end; its standard output, or nothing when it failed.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

bool Run(const std::vector<std::string>& argv, int timeoutSeconds)
{
    Process process;
    if (!process.Start(argv)) return false;
    if (!process.Wait(static_cast<DWORD>(timeoutSeconds) * 1000)) {
        process.Terminate();
        return false;
    }
    return process.ExitCode() == 0;
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::printf("bench_idle: no X display (run it under xvfb-run, as `make bench` does)\n");
        return 1;
    }
    const bool small = bench::Small();
    const int lines = small ? 16000 : 56000;
    const int seconds = small ? 10 : 60;
    const double bound = 0.1;

    std::string pattern = (fs::temp_directory_path() / "bench-idle-XXXXXX").string();
    const std::string run = ::mkdtemp(pattern.data());
    struct Removed {
        std::string folder;
        ~Removed()
        {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } removed{run};
    ::setenv("TOLVANE_RUN_FOLDER", run.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (run + "/data").c_str(), 1);
    ::setenv("TOLVANE_REGISTRY", (run + "/registry").c_str(), 1);
    const std::string build = IDLE_BENCH_BUILD;
    if (!Run({IDLE_BENCH_RUN_SCRIPT, build, "--prepare-only"}, 300)) {
        std::printf("bench_idle: the run folder could not be prepared\n");
        return 1;
    }
    const std::string estimate = run + "/Estimates/Idle.est";
    if (!Run({build + "/bin/esttool", "generate", "--lines", std::to_string(lines), "--seed", "31", estimate}, 600)) {
        std::printf("bench_idle: esttool generate failed\n");
        return 1;
    }
    TestWindowManager manager;
    if (!manager.Start()) {
        std::printf("bench_idle: no window manager came up\n");
        return 1;
    }

    Process costdesk;
    if (!costdesk.Start({build + "/bin/CostDesk", estimate})) {
        std::printf("bench_idle: CostDesk did not start\n");
        return 1;
    }
    const std::string pid = std::to_string(costdesk.Id());
    // The estimate's window, once shown; a start-up notice before it is acknowledged with Enter.
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (window.empty() && costdesk.Running() && std::chrono::steady_clock::now() < deadline) {
        window = Output("xdotool search --sync --onlyvisible --pid " + pid + " --name 'Idle\\.est' 2>/dev/null | head -n 1");
        if (!window.empty()) break;
        if (!Output("xdotool search --onlyvisible --pid " + pid + " --name '^Pravik$' 2>/dev/null").empty())
            Output("xdotool key --clearmodifiers Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (window.empty()) {
        std::printf("bench_idle: the estimate window did not show\n");
        if (costdesk.Running()) costdesk.Terminate();
        return 1;
    }
    while (!window.empty() && (window.back() == '\n')) window.pop_back();
    // F9 brings the estimate view the keyboard, Ctrl+End its caret to the last line: the caret
    // blinks from then on.
    Output("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers F9 ctrl+End");
    // What the open and the click set going ends first.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double before = CpuSeconds(costdesk.Id());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double after = CpuSeconds(costdesk.Id());
    const bool alive = costdesk.Running();
    costdesk.Terminate();
    if (!alive || before < 0 || after < 0) {
        std::printf("bench_idle: CostDesk ended during the measurement\n");
        return 1;
    }
    const double used = after - before;
    std::printf("bench_idle: %d cost lines open, %d s idle with the caret in the estimate: %.3f s of CPU (bound %.1f s)\n", lines,
                seconds, used, bound);
    if (small) return 0;
    if (used > bound) {
        std::printf("bench_idle: FAILED: %.3f s > %.1f s\n", used, bound);
        return 1;
    }
    return 0;
}
