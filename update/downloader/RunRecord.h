// The record one download run shares between the window that shows it, the worker that does the
// work and the watch that stops a stalled worker (CDO), and the process's progress record.
//
// Flags are atomics written by one side and polled by the others. The four events are auto-reset
// and live behind one mutex and condition variable, so a waiter can wait for any of them with a
// time-out. Bars and callbacks belong to the window; the worker calls them from its own thread.
#pragma once

#include "update/downloader/ProgressData.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class CManifestParser;

// A progress bar of the window showing a run.
class IRunProgressBar {
public:
    virtual ~IRunProgressBar() = default;
    virtual void SetRange32(uint32_t low, uint32_t high) = 0;
    virtual void SetPos(uint32_t position) = 0;
};

class CDO {
public:
    enum Event : unsigned { GoEvent = 1, EndEvent = 2, ProgressEvent = 4, AbortEvent = 8 };

    // Signals one event; a waiter takes it (auto-reset).
    void Signal(Event event);
    // Waits for any event of mask; the event taken, or 0 after timeoutMs.
    unsigned WaitAny(unsigned mask, uint32_t timeoutMs);

    // Why the run failed, in words for the user (empty: no cause known). Set before the done
    // callback; read by the window from its own thread.
    void SetFailureCause(const std::string& cause);
    std::string FailureCause() const;

    // Cancelled by the user, or stopped by the watch: long work ends at its next check.
    bool StopRequested() const { return cancelled || stopped; }

    std::atomic<bool> cancelled{false};
    std::atomic<bool> stopped{false};
    // While set the watch does not time out and progress texts do not count as progress.
    std::atomic<bool> hold{false};
    // The body transfer running (its serial, counted from 1; 0 when none) and the body bytes the
    // run has received: the watch measures a transfer's rate from them.
    std::atomic<uint32_t> transferSerial{0};
    std::atomic<bool> transferring{false};
    std::atomic<uint64_t> bytesReceived{0};
    IRunProgressBar* overallBar = nullptr;
    IRunProgressBar* itemBar = nullptr;
    void (*doneCallback)(void* context, int doneCode) = nullptr;
    void (*textCallback)(void* context, const char* text) = nullptr;
    void* callbackContext = nullptr;
    CManifestParser* parser = nullptr;

private:
    mutable std::mutex m_causeLock;
    std::string m_failureCause;
    std::mutex m_lock;
    std::condition_variable m_changed;
    unsigned m_signalled = 0;
};

// The progress record the engine fills for whoever shows a run (one per process).
CProgressData& ServiceProgress();

// The record the forwarders act on: the running download's, none outside a run (one run at a time
// per process). Without one every forwarder answers false.
void SetProgressTarget(CDO* record);
bool IsRunCancelled();
// Text to the window's text callback; unless hold is set it counts as progress.
bool ShowProgressText(const char* text);
// Bar changes always count as progress.
bool SetOverallBarRange(uint32_t low, uint32_t high);
bool SetItemBarRange(uint32_t low, uint32_t high);
bool SetOverallBarPos(uint32_t position);
bool SetItemBarPos(uint32_t position);
// Passes each changed part of progress on (text, overall range, item range, overall position,
// item position) and clears its flag; true.
bool DownloaderProgressCallback(CProgressData* progress);
