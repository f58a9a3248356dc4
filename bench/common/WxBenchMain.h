// The main of a bench that measures with the toolkit's screen context: it needs an X display
// (`make bench` runs each bench under xvfb-run), starts the toolkit, answers every message box with
// its default, takes the display's metrics and the reference measuring context, then runs the
// benchmarks and the bench's checks.
#pragma once

#include "Checks.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bench {

struct QuietPrompt : platform::ui::PromptService {
    int Ask(const platform::ui::Prompt& prompt) override { return platform::ui::DefaultAnswer(prompt.type); }
};

// The program's exit code: 1 without a display or toolkit, else RunChecked's.
inline int RunWxBench(int argc, char** argv, const char* name,
                      const std::function<void(Checks&, RecordingReporter&)>& check)
{
    if (!std::getenv("DISPLAY")) {
        std::printf("%s: no X display (run it under xvfb-run, as `make bench` does)\n", name);
        return 1;
    }
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, wxArgv)) return 1;
    int code = 0;
    {
        QuietPrompt prompt;
        platform::ui::ScopedPromptService scope(prompt);
        InitDeviceMetricsFromDisplay();
        InstallWxReferenceDC();
        benchmark::Initialize(&argc, argv);
        RecordingReporter reporter;
        code = RunChecked(reporter, [&](Checks& checks) { check(checks, reporter); });
        benchmark::Shutdown();
    }
    wxEntryCleanup();
    return code;
}

} // namespace bench
