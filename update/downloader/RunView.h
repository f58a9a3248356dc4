// What a download run needs from the window that shows it. The window runs on the caller's
// thread inside Show; it sends go through the record once it is on screen, shows the texts, bars
// and done code the record's callbacks bring, and asks for a cancel through the record.
// AskOptions and ShowConnectionFailure are called from the worker: a window implementation hands
// them to its own thread and waits for the answer.
#pragma once

#include <cstdint>
#include <string>

class CDO;

class IRunView {
public:
    enum Choice { AllComponents, CriticalOnly, CancelRun };
    virtual ~IRunView() = default;
    // Modal: returns once the window has closed.
    virtual void Show(CDO& record) = 0;
    virtual Choice AskOptions(uint32_t totalKilobytes, uint32_t totalMinutes, uint32_t mandatoryKilobytes,
                              uint32_t mandatoryMinutes) = 0;
    // The connection message, at most once per run.
    virtual void ShowConnectionFailure(const std::string& text) = 0;
};
