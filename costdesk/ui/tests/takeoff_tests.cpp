#include "costdesk/ui/TakeoffDevice.h"
#include "costdesk/ui/tests/takeoff_fixture.h"
#include "cmake/TestWait.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <memory>
#include <termios.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Reply of the fixture scaler: fields "12.5", "-3", " 7", "", "0" .. "4", "99" (field 9), "5",
// eleven separators; the last byte holds the eleventh.
const unsigned char kReply[] = {0x21, 0x5E, 0xCD, 0xD3, 0x7A, 0xDD, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0x99, 0x5D, 0xFD};

std::string Bytes(const unsigned char* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

struct StringsInstalled : ::testing::Environment {
    void SetUp() override { AddTakeoffStrings(platform::ui::Strings()); }
};
const auto* const kStrings = ::testing::AddGlobalTestEnvironment(new StringsInstalled);

} // namespace

TEST(TakeoffTable, RowsCreationAndCapabilities)
{
    const char* names[][2] = {{"None", "None"}, {"Scalex", "Scalex"}, {"Scale Master II", "SM2"}, {"GTCO Rollup II", "GTCO"}};
    for (int id = 0; id < 4; ++id) {
        const TakeoffDeviceEntry* row = GetTakeoffDeviceEntry(id);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->displayName, names[id][0]);
        EXPECT_STREQ(row->shortName, names[id][1]);
        EXPECT_EQ(row->id, id);
    }
    EXPECT_EQ(GetTakeoffDeviceEntry(4), nullptr);
    EXPECT_EQ(GetTakeoffDeviceEntry(-1), nullptr);

    struct Case {
        int id, deviceId, capabilities;
    } cases[] = {{0, 0, 1}, {1, 1, 31}, {2, 2, 0}, {3, 3, 40}, {5, 0, 1}, {-7, 0, 1}};
    for (const auto& c : cases) {
        std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(c.id));
        ASSERT_TRUE(device) << c.id;
        EXPECT_EQ(device->GetDeviceId(), c.deviceId) << c.id;
        EXPECT_EQ(device->GetCapabilities(), c.capabilities) << c.id;
        EXPECT_EQ(device->GetStatus(), TAKEOFF_STATUS_OFFLINE) << c.id;
    }
}

TEST(TakeoffTable, ExceptionIsCreatableByName)
{
    const CRuntimeClass* cls = CRuntimeClass::FromName("CTakeoffDataException");
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<CObject> made(cls->CreateObject());
    auto* exception = dynamic_cast<CTakeoffDataException*>(made.get());
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->m_code, 0);
    EXPECT_STREQ(CTakeoffDataException(7, "bad line").what(), "bad line");
}

TEST(TakeoffTable, NullDeviceNeverOpens)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(5));
    device->SetOwnerWindow(&owner);
    EXPECT_EQ(device->Open("/nonexistent/tty"), 0);
    EXPECT_FALSE(device->HasPortThread());
    EXPECT_EQ(device->Send(reinterpret_cast<const BYTE*>("x"), 1), 0);
    EXPECT_EQ(device->Close(), 0);
    EXPECT_EQ(device->GetStatus(), TAKEOFF_STATUS_OFFLINE);
    EXPECT_TRUE(device->IsReady());
    EXPECT_EQ(device->StartDigitizer(), E_FAIL);
}

TEST(TakeoffStatus, ReadyTableAndTexts)
{
    std::unique_ptr<CTakeoffDevice> sm2(CTakeoffDevice::Create(2)), scalex(CTakeoffDevice::Create(1));
    for (int status = 210; status <= 218; ++status) {
        bool base = status == 212 || status == 213;
        EXPECT_EQ(sm2->IsReadyStatus(status), base) << status;
        EXPECT_EQ(scalex->IsReadyStatus(status), base || status == 215) << status;
    }
    const char* texts[] = {"Can't open scaler port", "Online!", "Offline", "Scalex not connected",
                           "Looking for Scalex", "Communications Error", "Scaler Input Locked"};
    for (int id = 211; id <= 217; ++id) {
        sm2->SetStatus(id);
        std::string text;
        EXPECT_EQ(sm2->GetStatusText(text), 0);
        EXPECT_EQ(text, texts[id - 211]);
    }
    sm2->SetStatus(299);
    std::string text;
    EXPECT_EQ(sm2->GetStatusText(text), E_FAIL);
    EXPECT_EQ(text, "ERROR: Status Unavailable");
}

TEST(TakeoffPosting, OneReadingAtATimeStatusBeforeData)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(2));
    EXPECT_EQ(device->PostReading(), E_FAIL); // no owner: nothing is posted, nothing pending
    EXPECT_FALSE(device->IsReadingPending());

    device->SetOwnerWindow(&owner);
    device->SetStatus(216);
    owner.Clear();
    EXPECT_EQ(device->PostReading(), 0);
    auto posts = owner.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].message, WM_TAKEOFF_STATUS);
    EXPECT_EQ(posts[0].status, TAKEOFF_STATUS_ONLINE);
    EXPECT_EQ(posts[1].message, WM_TAKEOFF_DATA);
    EXPECT_TRUE(device->IsReadingPending());

    EXPECT_EQ(device->PostReading(), 1);
    EXPECT_EQ(owner.Posts().size(), 2u);
    device->ClearReadingPending();
    EXPECT_EQ(device->PostReading(), 0);
    EXPECT_EQ(owner.Count(WM_TAKEOFF_DATA), 2u);
    EXPECT_TRUE(owner.AllFrom(device.get()));

    device->SetOwnerWindow(nullptr);
    device->ClearReadingPending();
    owner.Clear();
    device->SetStatus(212);
    EXPECT_EQ(device->PostStatus(), E_FAIL);
    EXPECT_EQ(device->PostReading(), E_FAIL);
    EXPECT_TRUE(owner.Posts().empty());
}

TEST(TakeoffPort, OpenCloseTwiceAndSettings)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    PtyPair pty;
    ASSERT_FALSE(pty.Path().empty());
    std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(1));
    device->SetOwnerWindow(&owner);
    EXPECT_EQ(device->Close(), 1);
    ASSERT_EQ(device->Open(pty.Path().c_str()), 0);
    EXPECT_EQ(device->GetStatus(), TAKEOFF_STATUS_ONLINE);
    EXPECT_EQ(device->Open(pty.Path().c_str()), 1);

    // The slave side's settings as the device left them: raw 600 baud 8N1, no flow control.
    int probe = ::open(pty.Path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (probe >= 0) { // an exclusive tty refuses a second open unless run as administrator
        termios tio{};
        ASSERT_EQ(tcgetattr(probe, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B600));
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
        ::close(probe);
    }
    EXPECT_EQ(device->Close(), 0);
    EXPECT_EQ(device->GetStatus(), TAKEOFF_STATUS_OFFLINE);
    EXPECT_EQ(device->Close(), 1);
    EXPECT_FALSE(device->HasPortThread());
    auto statuses = owner.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), TAKEOFF_STATUS_OFFLINE);

    // Opening again after a close starts a fresh thread.
    ASSERT_EQ(device->Open(pty.Path().c_str()), 0);
    EXPECT_EQ(device->Close(), 0);
}

TEST(TakeoffPort, MissingPortFailsAtOnce)
{
    std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(2));
    // With a handshake of an hour, Open can return within the bound only on the port thread's end,
    // the event that says the port did not open: never by waiting the handshake out.
    device->SetHandshakeWait(std::chrono::hours(1));
    auto result = std::make_shared<std::promise<HRESULT>>();
    std::future<HRESULT> opened = result->get_future();
    std::thread([result, raw = device.get()] { result->set_value(raw->Open("/nonexistent/ttyS9")); }).detach();
    if (opened.wait_for(120s) != std::future_status::ready) {
        (void)device.release(); // still in Open on the detached thread
        FAIL() << "Open waited for the handshake instead of the port thread's end";
    }
    EXPECT_EQ(opened.get(), E_FAIL);
    EXPECT_EQ(device->GetStatus(), TAKEOFF_STATUS_CANT_OPEN);
    EXPECT_FALSE(device->HasPortThread());
    EXPECT_EQ(device->Close(), 1);
}

TEST(ScaleMaster, ReadingLines)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    PtyPair pty;
    std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(2));
    device->SetOwnerWindow(&owner);
    ASSERT_EQ(device->Open(pty.Path().c_str()), 0);

    struct Case {
        const char* line;
        const char* reading;
        const char* shown;
    } cases[] = {
        {"125.5\r", "125.5", "125.5"},
        {"12;6xx\r", "12;6", "12' 6\""},
        {";\r", "", ""},
        {"4;\r", "", ""},
    };
    size_t taken = 0;
    for (const auto& c : cases) {
        pty.Write(c.line);
        ASSERT_TRUE(owner.WaitUntil(HasData(taken + 1), 120s)) << c.line;
        ++taken;
        EXPECT_EQ(device->ReadingText(), c.reading);
        EXPECT_EQ(device->FormatReading(), c.shown);
        device->ClearReadingPending();
    }

    // Bytes without the line end wait in the buffer once the device has read them: the line they
    // start is one reading, and a reading made of the first bytes alone would show 7' 1".
    pty.Write("7;1");
    ASSERT_TRUE(testwait::Until([&] { return pty.Drained(); }));
    pty.Write("0ab\r");
    ASSERT_TRUE(owner.WaitUntil(HasData(taken + 1), 120s));
    EXPECT_EQ(device->FormatReading(), "7' 10\"");
    EXPECT_EQ(owner.Count(WM_TAKEOFF_DATA), taken + 1);

    // A second reading before the first was taken posts only the status. The count of posts is
    // taken before the line is written, so a post that comes at once is not missed.
    const size_t postsBefore = owner.Posts().size();
    pty.Write("99\r");
    ASSERT_TRUE(owner.WaitUntil(
        [postsBefore](const std::vector<RecordingOwner::Post>& p) { return p.size() > postsBefore; }, 120s));
    EXPECT_EQ(owner.Statuses().back(), TAKEOFF_STATUS_ONLINE);
    // Closing ends the port thread: whatever the line made it post has been posted by then.
    EXPECT_EQ(device->Close(), 0);
    EXPECT_EQ(owner.Count(WM_TAKEOFF_DATA), taken + 1);
    EXPECT_TRUE(owner.AllFrom(device.get()));
}

TEST(ScaleMaster, SendReachesTheLine)
{
    PtyPair pty;
    std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(2));
    ASSERT_EQ(device->Open(pty.Path().c_str()), 0);
    EXPECT_EQ(device->SendString("AB"), 0);
    std::string got;
    for (int i = 0; i < 40 && got.size() < 2; ++i) {
        pollfd pfd{pty.Master(), POLLIN, 0};
        if (::poll(&pfd, 1, 50) == 1) {
            char buf[8];
            ssize_t n = ::read(pty.Master(), buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        }
    }
    EXPECT_EQ(got, "AB");
}

// The owner goes away while the port thread posts: it detaches in its destructor, and no post
// may reach it afterwards (the sanitizer build checks the memory).
TEST(ScaleMaster, OwnerDestroyedWhileThreadPosts)
{
    PtyPair pty;
    std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(2));
    struct DetachingOwner : RecordingOwner {
        CTakeoffDevice* device;
        explicit DetachingOwner(CTakeoffDevice* d) : device(d) { d->SetOwnerWindow(this); }
        ~DetachingOwner() override { device->SetOwnerWindow(nullptr); }
    };
    auto owner = std::make_unique<DetachingOwner>(device.get());
    ASSERT_EQ(device->Open(pty.Path().c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            pty.Write("1\r");
            device->ClearReadingPending(); // the owner's user-interface thread taking readings
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(owner->WaitUntil(HasData(20), 120s));
    owner.reset();
    stop = true;
    writer.join();
    // One more reading with no owner: the port thread has taken it in once the tty's queue is
    // empty, and it handles what it took before it looks at its stop signal again.
    pty.Write("1\r");
    device->ClearReadingPending();
    ASSERT_TRUE(testwait::Until([&] { return pty.Drained(); }));
    device.reset();
}

TEST(Scalex, DecodesTheFixtureReplyAndKeepsThePrevious)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    std::unique_ptr<CTakeoffDevice> base(CTakeoffDevice::Create(1));
    auto* scalex = static_cast<CScalexDevice*>(base.get());
    scalex->SetOwnerWindow(&owner);
    EXPECT_EQ(scalex->DecodePacket(kReply, sizeof kReply), 0);
    const char* expected[10] = {"12.5", "-3", "7", "", "0", "1", "2", "3", "4", "5"};
    TakeoffReading reading = scalex->CurrentReading();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(reading.fields[i], expected[i]) << i;
    EXPECT_EQ(owner.Count(WM_TAKEOFF_DATA), 1u);

    scalex->ClearReadingPending();
    const unsigned char second[] = {0xD8, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD}; // "8" and eleven separators
    EXPECT_EQ(scalex->DecodePacket(second, sizeof second), 0);
    EXPECT_EQ(scalex->CurrentReading().fields[0], "8");
    EXPECT_EQ(scalex->CurrentReading().fields[9], "");
    EXPECT_EQ(scalex->PreviousReading().fields[0], "12.5");
    EXPECT_EQ(scalex->PreviousReading().fields[9], "5");
}

TEST(Scalex, TenSeparatorsWaitTheEleventhCompletes)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    PtyPair pty;
    std::unique_ptr<CTakeoffDevice> base(CTakeoffDevice::Create(1));
    auto* scalex = static_cast<CScalexDevice*>(base.get());
    scalex->SetOwnerWindow(&owner);
    ASSERT_EQ(scalex->Open(pty.Path().c_str()), 0);
    pty.Write(Bytes(kReply, sizeof kReply - 1));
    ASSERT_TRUE(testwait::Until([&] { return pty.Drained(); }));
    pty.Write(Bytes(kReply + sizeof kReply - 1, 1));
    ASSERT_TRUE(owner.WaitUntil(HasData(1), 120s));
    EXPECT_EQ(owner.Count(WM_TAKEOFF_DATA), 1u);
    EXPECT_EQ(scalex->CurrentReading().fields[0], "12.5");
    EXPECT_EQ(scalex->CurrentReading().fields[9], "5");
}

// Silent for five polls, then one reply, then silent again: 1500 ms between polls, 215 for the
// first three unanswered polls and 214 after, and the reply starts the count afresh.
TEST(Scalex, PollsAndRetriesWithoutReply)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    PtyPair pty;
    std::atomic<int> answerPoll{6};
    ScriptedDevice tablet(pty, [&](int poll) {
        if (poll == answerPoll)
            pty.Write(Bytes(kReply, sizeof kReply));
    });
    std::unique_ptr<CTakeoffDevice> base(CTakeoffDevice::Create(1));
    base->SetOwnerWindow(&owner);
    ASSERT_EQ(base->Open(pty.Path().c_str()), 0);

    auto lookingOrLost = [&] {
        std::vector<int> out;
        for (int s : owner.Statuses())
            if (s == 214 || s == 215)
                out.push_back(s);
        return out;
    };
    ASSERT_TRUE(owner.WaitUntil(HasData(1), 120s));
    EXPECT_EQ(lookingOrLost(), (std::vector<int>{215, 215, 215, 214, 214}));
    auto polls = tablet.PollTimes();
    ASSERT_GE(polls.size(), 6u);
    for (size_t i = 1; i < polls.size(); ++i) {
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(polls[i] - polls[i - 1]).count();
        EXPECT_GE(gap, 1300) << i;
        EXPECT_LE(gap, 2500) << i;
    }

    // After the reply the next unanswered poll is the first retry again.
    size_t before = lookingOrLost().size();
    const auto anotherLookingOrLost = [before](const std::vector<RecordingOwner::Post>& posts) {
        size_t n = 0;
        for (const auto& p : posts) n += p.message == WM_TAKEOFF_STATUS && (p.status == 214 || p.status == 215);
        return n > before;
    };
    owner.WaitUntil(anotherLookingOrLost, 120s);
    auto after = lookingOrLost();
    ASSERT_GT(after.size(), before);
    EXPECT_EQ(after[before], 215);
    EXPECT_EQ(base->Close(), 0);
}
