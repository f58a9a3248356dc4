// Progress of a run on its way from the engine's progress record to the window showing it.
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"

namespace {

// Each forwarder loads this pointer once into a local and tests that copy, so a change to null
// between test and use cannot bite. The record itself is not kept alive by this: it must outlive
// calls already under way.
std::atomic<CDO*> g_target{nullptr};

}  // namespace

void SetProgressTarget(CDO* record) { g_target = record; }

bool IsRunCancelled()
{
    CDO* record = g_target;
    return record != nullptr && record->cancelled;
}

bool ShowProgressText(const char* text)
{
    CDO* record = g_target;
    if (record == nullptr) return false;
    bool result = false;
    if (record->textCallback && record->callbackContext) {
        record->textCallback(record->callbackContext, text ? text : "");
        result = true;
    }
    // The signal does not depend on a callback having taken the text, so false can be returned
    // although progress was counted.
    if (!record->hold) record->Signal(CDO::ProgressEvent);
    return result;
}

namespace {

// The bar is chosen by pointer to member, so it is read from the same record that is signalled
// below. For a position, low is ignored.
bool SetBar(IRunProgressBar* CDO::*bar, bool range, uint32_t low, uint32_t high)
{
    CDO* record = g_target;
    if (record == nullptr) return false;
    bool result = false;
    if (IRunProgressBar* control = record->*bar) {
        if (range)
            control->SetRange32(low, high);
        else
            control->SetPos(high);
        result = true;
    }
    record->Signal(CDO::ProgressEvent);
    return result;
}

}  // namespace

bool SetOverallBarRange(uint32_t low, uint32_t high) { return SetBar(&CDO::overallBar, true, low, high); }
bool SetItemBarRange(uint32_t low, uint32_t high) { return SetBar(&CDO::itemBar, true, low, high); }
bool SetOverallBarPos(uint32_t position) { return SetBar(&CDO::overallBar, false, 0, position); }
bool SetItemBarPos(uint32_t position) { return SetBar(&CDO::itemBar, false, 0, position); }

// Ranges go before positions: if range 200 and position 150 arrive together, the bar knows 0 to
// 200 before it is set to 150. A null record is accepted.
bool DownloaderProgressCallback(CProgressData* progress)
{
    if (progress == nullptr) return true;
    if (progress->TextChanged) {
        ShowProgressText(progress->Text);
        progress->TextChanged = false;
    }
    if (progress->OverallRangeChanged) {
        SetOverallBarRange(0, progress->OverallRange);
        progress->OverallRangeChanged = false;
    }
    if (progress->ItemRangeChanged) {
        SetItemBarRange(0, progress->ItemRange);
        progress->ItemRangeChanged = false;
    }
    if (progress->OverallPosChanged) {
        SetOverallBarPos(progress->OverallPos);
        progress->OverallPosChanged = false;
    }
    if (progress->ItemPosChanged) {
        SetItemBarPos(progress->ItemPos);
        progress->ItemPosChanged = false;
    }
    return true;
}

// The first match wins, so a cancelled run with failed downloads gives 3, not 1. A run that was
// only stopped does not give 3.
int CManifestParser::GetDoneCode() const
{
    if (m_runRecord && m_runRecord->cancelled) return 3;
    if (m_accessDenied) return 4;
    if (m_limitExceeded) return 5;
    // Failed downloads are a failure for the window too, not only for the caller.
    return m_resultCode != 0 || m_downloadsFailed ? 1 : 0;
}
