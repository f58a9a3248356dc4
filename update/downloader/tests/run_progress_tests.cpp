// The path from the engine's progress record to the window of a run, and the done code.
#include "update/downloader/ManifestParser.h"
#include "update/downloader/RunRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the progress functions and the done code without a real window. The target set by
// SetProgressTarget is a CDO that leads to two bars and a text callback; Window and RecordText
// write what reaches them into one shared log, so a single comparison shows the order across bars
// and text. The target outlives a call, so a test that sets one has to clear it again.
struct Window : IRunProgressBar {
    explicit Window(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
    void SetRange32(uint32_t low, uint32_t high) override
    {
        log.push_back(std::string(name) + " range " + std::to_string(low) + "-" + std::to_string(high));
    }
    void SetPos(uint32_t position) override { log.push_back(std::string(name) + " pos " + std::to_string(position)); }
    std::vector<std::string>& log;
    const char* name;
};

void RecordText(void* context, const char* text)
{
    static_cast<std::vector<std::string>*>(context)->push_back(std::string("text ") + text);
}

TEST(RunProgress, WithoutTargetNothingIsShownButFlagsClear)
{
    SetProgressTarget(nullptr);
    EXPECT_FALSE(ShowProgressText("x"));
    EXPECT_FALSE(SetOverallBarRange(0, 5));
    EXPECT_FALSE(SetItemBarPos(3));
    EXPECT_FALSE(IsRunCancelled());
    CProgressData progress;
    progress.SetText("hello");
    progress.SetOverallRange(4);
    progress.SetItemPos(2);
    // The changed flags are cleared even though no target took the values, so old changes do not
    // wait for a later target.
    EXPECT_TRUE(DownloaderProgressCallback(&progress));
    EXPECT_FALSE(progress.TextChanged || progress.OverallRangeChanged || progress.ItemPosChanged);
    EXPECT_TRUE(DownloaderProgressCallback(nullptr));
}

TEST(RunProgress, CallbackOrderAndWhatCountsAsProgress)
{
    std::vector<std::string> log;
    Window overall(log, "overall"), item(log, "item");
    CDO record;
    record.overallBar = &overall;
    record.itemBar = &item;
    record.textCallback = RecordText;
    record.callbackContext = &log;
    SetProgressTarget(&record);

    CProgressData progress;
    // Set in exactly the reverse of the order expected in the log: the callback's own order
    // counts, and each range reaches its bar before the position within it.
    progress.SetItemPos(7);
    progress.SetOverallPos(3);
    progress.SetItemRange(9);
    progress.SetOverallRange(10);
    progress.SetText("step");
    DownloaderProgressCallback(&progress);
    EXPECT_EQ(log, (std::vector<std::string>{"text step", "overall range 0-10", "item range 0-9", "overall pos 3",
                                             "item pos 7"}));
    // This wait also uses the event up; otherwise the wait under hold below would still find it
    // and not return 0.
    EXPECT_EQ(record.WaitAny(CDO::ProgressEvent, 0), CDO::ProgressEvent);

    record.hold = true;
    EXPECT_TRUE(ShowProgressText("held"));
    EXPECT_EQ(record.WaitAny(CDO::ProgressEvent, 0), 0u);  // a text under hold is no progress
    EXPECT_TRUE(SetItemBarPos(1));
    EXPECT_EQ(record.WaitAny(CDO::ProgressEvent, 0), CDO::ProgressEvent);  // a bar change is
    record.cancelled = true;
    EXPECT_TRUE(IsRunCancelled());
    // The record is a local of this test, so the target must be dropped before it goes out of
    // scope.
    SetProgressTarget(nullptr);
}

TEST(RunProgress, DoneCodeOrder)
{
    // Deriving gives the test access to the parser's state, so no run is needed to reach each
    // code.
    struct Parser : CManifestParser {
        void Set(bool denied, bool limit, int32_t result)
        {
            m_accessDenied = denied;
            m_limitExceeded = limit;
            m_resultCode = result;
        }
    };
    // Each row drops the strongest condition of the one before: cancelled (3) wins over denied
    // (4), that over the limit (5), and that over a failing result (1). The failing result tested
    // alone is negative as an int32_t.
    const struct {
        bool cancelled, denied, limit;
        int32_t result;
        int code;
    } cases[] = {
        {true, true, true, 1, 3}, {false, true, true, 1, 4}, {false, false, true, 1, 5},
        {false, false, false, static_cast<int32_t>(0x800000D9u), 1}, {false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        Parser parser;
        CDO record;
        record.cancelled = c.cancelled;
        parser.SetRunRecord(&record);
        parser.Set(c.denied, c.limit, c.result);
        EXPECT_EQ(parser.GetDoneCode(), c.code);
    }
}

}  // namespace
