/*
 * Keeps a run's failure text and its pending events behind two separate mutexes, and hands
 * progress text on. Signal sets a bit, WaitAny takes one bit out, and bits outside a waiter's mask
 * stay pending.
 */
#include "update/downloader/RunRecord.h"
#include "update/downloader/ManifestSteps.h"

#include <chrono>

void CDO::SetFailureCause(const std::string& cause)
{
    std::lock_guard<std::mutex> lock(m_causeLock);
    m_failureCause = cause;
}

std::string CDO::FailureCause() const
{
    std::lock_guard<std::mutex> lock(m_causeLock);
    return m_failureCause;
}

void CDO::Signal(Event event)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_signalled |= event;
    }
    // Waiters with different masks share this condition variable, so waking just one could wake
    // the wrong one.
    m_changed.notify_all();
}

unsigned CDO::WaitAny(unsigned mask, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lowest event first, so a signalled end is not starved by a stream of progress.
        for (unsigned e = GoEvent; e <= AbortEvent; e <<= 1) {
            if ((m_signalled & mask & e) != 0) {
                m_signalled &= ~e;
                return e;
            }
        }
        // The deadline is fixed once, so unrelated wake-ups do not prolong the wait. An event
        // arriving right at the time-out is still taken by another pass.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && (m_signalled & mask) == 0) return 0;
    }
}

CProgressData& ServiceProgress()
{
    static CProgressData progress;
    return progress;
}

void ReportProgressText(ProgressCallback callback, const std::string& text)
{
    ServiceProgress().SetText(text);
    if (callback) callback(&ServiceProgress());
}
