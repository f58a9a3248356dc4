// The top-level windows a process shows on the X display (by _NET_WM_PID), with their titles
// (_NET_WM_NAME, else WM_NAME). Without a display there are none.
#pragma once

#include "launchers/tutorlaunch/TutorLaunchRules.h"

#include <sys/types.h>
#include <vector>

namespace tutorlaunch {

class ProcessWindows {
public:
    ProcessWindows();
    ~ProcessWindows();
    ProcessWindows(const ProcessWindows&) = delete;
    ProcessWindows& operator=(const ProcessWindows&) = delete;

    bool HasDisplay() const { return m_display != nullptr; }
    // Mapped top-level windows of pid.
    std::vector<ProcessWindow> Of(pid_t pid);
    void Raise(const ProcessWindow& window);

private:
    void* m_display = nullptr;
};

}  // namespace tutorlaunch
