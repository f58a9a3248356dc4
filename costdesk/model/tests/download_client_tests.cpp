// The update download client against a fake Download class and a fake fallback server
// registered in a private registry.
#include "AreaFactorHostTestSupport.h"

#include "costdesk/model/UpdateDownloadClient.h"
#include "platform/registry/registry.h"
#include "update/downloader/IDownload.h"

using namespace hosttest;

namespace {

// Deletes the class's whole CLSID key, so a later attempt to create it finds no registration.
// ASSERT_EQ returns from this helper only: a failed delete marks the test as failed, but the
// calling test still goes on.
void Unregister(const CLSID& clsid)
{
    namespace reg = platform::registry;
    ASSERT_EQ(reg::RegDeleteTree(reg::HKEY_CLASSES_ROOT, ("CLSID\\" + platform::GuidToString(clsid)).c_str()),
              ERROR_SUCCESS);
}

} // namespace

using DownloadClientTest = HostTest;

TEST_F(DownloadClientTest, DownloaderGetsTheLowerCasedProject)
{
    auto& download = Fakes().download;
    EXPECT_EQ(UpdateFileFromServer("AreaFactors_AreaMods", "AREAFACTORS.CBP"), S_OK);
    EXPECT_EQ(download.arguments,
              (std::vector<std::string>{"", "areafactors_areamods", "", "", "AREAFACTORS.CBP"}));

    // The run's return code counts only when the call itself gives S_OK: S_OK with 7 becomes
    // E_FAIL, while E_UNEXPECTED with 1 stays E_UNEXPECTED. Other success codes, such as 0x40304,
    // must come back unchanged.
    const struct {
        HRESULT result;
        int32_t returnCode;
        HRESULT expected;
    } cases[] = {
        {S_FALSE, 0, S_FALSE},
        {0x40304, 0, 0x40304},
        {S_OK, 7, E_FAIL}, // success with the run's own failure code
        {static_cast<HRESULT>(0x80040302u), 0, static_cast<HRESULT>(0x80040302u)},
        {E_UNEXPECTED, 1, E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        download.result = c.result;
        download.returnCode = c.returnCode;
        // Starts as true so that the check below proves the client clears it, even when the run
        // fails.
        bool missing = true;
        EXPECT_EQ(UpdateFileWithDownloader("p", "f", missing), c.expected) << std::hex << c.result;
        EXPECT_FALSE(missing);
    }
    EXPECT_TRUE(Fakes().fallback.calls.empty());
}

TEST_F(DownloadClientTest, FallbackRunsUntilItIsIdle)
{
    Unregister(CLSID_Download);
    auto& fallback = Fakes().fallback;
    // The fake answers one entry per poll, so the client must start (9), poll three times (6)
    // until it reads false, and then end the run (7).
    fallback.busy = {true, true, false};
    EXPECT_EQ(UpdateFileFromServer("AreaFactors_AreaMods", "AREAFACTORS.CBP"), S_OK);
    EXPECT_EQ(fallback.arguments, (std::vector<std::string>{"", "areafactors_areamods", "", "", "AREAFACTORS.CBP"}));
    EXPECT_EQ(fallback.calls, (std::vector<platform::com::DISPID>{9, 6, 6, 6, 7}));
    // Guards the loop below, which would check nothing if fewer than two polls were recorded.
    ASSERT_EQ(fallback.busyTimes.size(), 3u);
    for (size_t i = 1; i < fallback.busyTimes.size(); ++i)
        EXPECT_GE(fallback.busyTimes[i] - fallback.busyTimes[i - 1], 0.19);
    // With its class unregistered, the fake downloader must not have been reached at all.
    EXPECT_EQ(Fakes().download.calls, 0);

    // A run the server refuses ends at once with its status.
    fallback = FakeFallbackState();
    // The refusal travels in the result variant while Invoke itself returns S_OK, so the client
    // has to look at both. After a refusal it must neither poll nor end the run.
    fallback.startStatus = 5;
    EXPECT_EQ(UpdateFileWithFtpUpdate("p", "f"), 5);
    EXPECT_EQ(fallback.calls, (std::vector<platform::com::DISPID>{9}));

    // A failing dispatch call.
    for (platform::com::DISPID failing : {9, 6, 7}) {
        // A fresh state drops the previous round's calls and poll times, which would otherwise
        // shift the index into the busy answers.
        fallback = FakeFallbackState();
        fallback.failing = failing;
        EXPECT_EQ(UpdateFileWithFtpUpdate("p", "f"), E_FAIL) << failing;
    }
}

TEST_F(DownloadClientTest, NeitherServerGivesTheCreationFailure)
{
    Unregister(CLSID_Download);
    Unregister(CLSID_FtpUpdateApplication);
    // Starts as false, the opposite of the expected value, so the client has to set it.
    bool missing = false;
    EXPECT_EQ(UpdateFileWithDownloader("p", "f", missing), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(missing);
    EXPECT_EQ(UpdateFileFromServer("p", "f"), REGDB_E_CLASSNOTREG);
}
