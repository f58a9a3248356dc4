/*
 * Exercises the digitizer from port names up to readings delivered to an owner window. Messages
 * posted to a link window wait in its queue until it is pumped; the driver announces data to the
 * device this way, and the device passes it on through a named block and a fixed-size record.
 * Environment variables say where the driver and serial ports are, so they are set before a device
 * exists and restored after it is gone. Device results arrive asynchronously and are awaited with
 * a time limit.
 */
#include "cmake/TestEnv.h"
#include "costdesk/ui/GtcoDigitizer.h"
#include "costdesk/ui/tests/takeoff_fixture.h"
#include "libs/blockstore/BlockStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope and puts the earlier state back at its end. The name
// is kept as a bare pointer, so it must outlive the object, as a literal does. Declare it before a
// device that reads the variable, so that the device is destroyed first.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // m_had tells an unset variable from one set to an empty text.
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

fs::path TempFolder(const char* tag)
{
    // The process id keeps test processes running at the same time apart; the folder is cleared
    // first in case an earlier process had the same id.
    fs::path dir = fs::temp_directory_path() / ("tolvane-digitizer-" + std::string(tag) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Polls pred on the calling thread about every 10 ms. pred is tried after each sleep before the
// clock is looked at, so a success during the last sleep still counts. The 120 s limits below only
// bound a failure; a passing wait ends early.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

TEST(DigitizerLink, PortNumbers)
{
    struct Case {
        const char* name;
        // 0 stands for no COM port. The prefix matches in either case and the digits end at the
        // first other character, so Com12x gives 12.
        int number;
    } cases[] = {{"COM3", 3}, {"com2", 2}, {"COM10", 10}, {"Com12x", 12}, {"LPT1", 0}, {"COM", 0}, {"", 0}, {"/dev/ttyUSB0", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(DigitizerPortNumber(c.name), c.number) << c.name;
}

TEST(DigitizerLink, RegisteredMessagesAndDispatch)
{
    unsigned dataReady = DigitizerRegisterMessage("DataReady");
    EXPECT_GE(dataReady, 0xC000u);
    EXPECT_EQ(DigitizerRegisterMessage("DataReady"), dataReady);
    EXPECT_NE(DigitizerRegisterMessage("SomethingElse"), dataReady);
    EXPECT_EQ(DigitizerRegisterMessage(""), 0u);

    TakeoffLinkWindow link;
    ASSERT_EQ(link.Create(), 0);
    EXPECT_EQ(link.Title(), "ZiatekNotify");
    EXPECT_NE(link.Handle(), 0u);
    EXPECT_EQ(link.Create(), E_FAIL);

    platform::digitizer::PortEvent first(false), second(false);
    link.RegisterMessage("DataReady", &first);
    link.RegisterMessage("DataReady", &second); // the first mapping stays

    // Posting returns 1 once the message is queued; the mapped event is set when PumpMessages
    // runs. WaitAny gives 0, the index of the single descriptor passed to it.
    EXPECT_EQ(DigitizerPostMessage(link.Handle(), dataReady, 0, 0), 1);
    EXPECT_EQ(platform::digitizer::WaitAny({link.MessageDescriptor()}, 100), 0);
    link.PumpMessages();
    EXPECT_TRUE(first.IsSet());
    EXPECT_FALSE(second.IsSet());
    EXPECT_EQ(link.DefaultHandled(), 1u); // a mapped message still reaches the default handling

    EXPECT_EQ(DigitizerPostMessage(link.Handle(), 0x0400, 1, 2), 1);
    link.PumpMessages();
    EXPECT_EQ(link.DefaultHandled(), 2u);

    // Unknown or withdrawn handles are ignored.
    EXPECT_EQ(DigitizerPostMessage(link.Handle() + 1000, dataReady, 0, 0), 0);
    uint32_t handle = link.Handle();
    link.Destroy();
    EXPECT_EQ(DigitizerPostMessage(handle, dataReady, 0, 0), 0);
}

TEST(DigitizerDevice, WithoutTheDriver)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    fs::path empty = TempFolder("nodriver");
    ScopedEnv folder("TOLVANE_DIGITIZER_FOLDER", empty.string());
    std::unique_ptr<CTakeoffDevice> device(CTakeoffDevice::Create(3));
    device->SetOwnerWindow(&owner);
    // Opening succeeds without a driver. It is StartDigitizer that fails, and the error status
    // follows later, hence the wait.
    ASSERT_EQ(device->Open("COM3"), 0);
    EXPECT_EQ(device->GetStatus(), TAKEOFF_STATUS_ONLINE);
    EXPECT_EQ(device->StartDigitizer(), E_FAIL);
    ASSERT_TRUE(WaitFor([&] { return device->GetStatus() == TAKEOFF_STATUS_COMM_ERROR; }, 120s));
    EXPECT_EQ(device->Close(), 0);
    auto statuses = owner.Statuses();
    ASSERT_GE(statuses.size(), 4u);
    // Compared from the end, so extra statuses posted earlier do not matter; the size check above
    // keeps end() - 4 inside the vector.
    EXPECT_EQ(std::vector<int>(statuses.end() - 4, statuses.end()), (std::vector<int>{212, 216, 211, 213}));
    fs::remove_all(empty);
}

TEST(DigitizerDevice, FakeDriverOverAPty)
{
    RecordingOwner owner; // outlives the device, whose end posts 213
    PtyPair pty;
    ASSERT_FALSE(pty.Path().empty());
    fs::path ports = TempFolder("ports");
    // COM3 maps to ttyS2, as COM numbers start at 1 and ttyS numbers at 0. The link leads the
    // device to the pty.
    fs::create_symlink(pty.Path(), ports / "ttyS2");
    ScopedEnv serial("TOLVANE_SERIAL_DEVICES", ports.string());
    ScopedEnv folder("TOLVANE_DIGITIZER_FOLDER", TestEnv("FAKE_DIGITIZER_FOLDER"));
    // dlopen of a library that is already loaded gives the same instance, so the calls read here
    // are those made by the device. This handle also keeps the library mapped after Close, when
    // the calls are read once more.
    void* driver = dlopen(TestEnv("FAKE_DIGITIZER_FOLDER", "/libdigitize.so").c_str(), RTLD_NOW);
    ASSERT_NE(driver, nullptr) << dlerror();
    auto calls = reinterpret_cast<void (*)(uint32_t*, int*, int*, int*)>(dlsym(driver, "FakeDigitizerCalls"));
    ASSERT_NE(calls, nullptr);
    FreeBlock("Ziatek");
    ASSERT_FALSE(IsBlockAllocated("Ziatek"));

    {
        // The inner scope destroys the device before the block is freed and the driver handle
        // closed.
        std::unique_ptr<CTakeoffDevice> base(CTakeoffDevice::Create(3));
        auto* device = static_cast<CGtcoDigitizerDevice*>(base.get());
        device->SetOwnerWindow(&owner);
        ASSERT_EQ(device->Open("COM3"), 0);
        ASSERT_EQ(device->StartDigitizer(), 0);
        uint32_t link = 0;
        int port = -1, flags = -1, terminated = -1;
        calls(&link, &port, &flags, &terminated);
        EXPECT_NE(link, 0u);
        EXPECT_EQ(port, 3);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(terminated, 0);
        ASSERT_TRUE(WaitFor([&] { return device->DigitizerHandle() == 0x5A17; }, 120s));

        // "DataReady" before the block exists: it is created with 13041 bytes and read whole.
        ASSERT_EQ(DigitizerPostMessage(link, DigitizerRegisterMessage("DataReady"), 0, 0), 1);
        ASSERT_TRUE(owner.WaitUntil(HasData(1), 120s));
        EXPECT_EQ(device->BlockBytesRead(), kZiatekBlockSize);
        EXPECT_TRUE(IsBlockAllocated("Ziatek"));
        EXPECT_EQ(GetBlockSize("Ziatek"), kZiatekBlockSize);
        unsigned char record[kQuantityRecordSize];
        // Filled with 0xAA so that the zeros counted below prove GetLastReading wrote the whole
        // record.
        std::memset(record, 0xAA, sizeof record);
        device->GetLastReading(record);
        EXPECT_EQ(std::count(record, record + sizeof record, 0), static_cast<long>(sizeof record));
        // Marks the first reading as taken; while it is pending, a further report posts nothing to
        // the owner.
        device->ClearReadingPending();

        // The tablet reports a quantity; the driver hands it on through the block and the record.
        const std::string report = "LEN 0012.50 FT AREA 0156.25 SF COUNT 0003 EXTRA";
        pty.Write(report + "\n");
        ASSERT_TRUE(owner.WaitUntil(HasData(2), 120s));
        device->GetLastReading(record);
        // The first 41 characters end just after COUNT 0003, so EXTRA is cut from the record while
        // the block keeps the full report.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record), sizeof record), report.substr(0, 41));
        std::string block(report.size(), '\0');
        ASSERT_EQ(ReadWholeBlock("Ziatek", block.data(), static_cast<DWORD>(block.size())), 0);
        EXPECT_EQ(block, report);

        // A second report before the owner took the first posts no second reading.
        // The driver handles its lines in order, and announces each before it reads the next: once
        // the block holds the third line, the second's "DataReady" is in the link's queue. A handle
        // announcement posted after it is handled after it (the device takes data first), and the
        // device then asks the driver for its handle: by then the second report has been handled.
        auto asks = reinterpret_cast<int (*)()>(dlsym(driver, "FakeDigitizerHandleAsks"));
        ASSERT_NE(asks, nullptr);
        pty.Write("SECOND\nTHIRD\n");
        ASSERT_TRUE(WaitFor([&] {
            // The sixth byte stays zero and ends the five that are read; while the block holds the
            // second line they are SECON.
            char third[6] = {};
            return ReadWholeBlock("Ziatek", third, 5) == 0 && std::string(third) == "THIRD";
        }, 120s));
        const int asked = asks();
        ASSERT_EQ(DigitizerPostMessage(link, DigitizerRegisterMessage("ZiatekHandleReady"), 0, 0), 1);
        ASSERT_TRUE(WaitFor([&] { return asks() > asked; }, 120s));
        EXPECT_EQ(owner.Count(WM_TAKEOFF_DATA), 2u);
        EXPECT_EQ(device->Close(), 0);
        calls(&link, &port, &flags, &terminated);
        EXPECT_EQ(terminated, 1);
        EXPECT_EQ(owner.Statuses().back(), TAKEOFF_STATUS_OFFLINE);
        EXPECT_TRUE(owner.AllFrom(device));
    }
    FreeBlock("Ziatek");
    dlclose(driver);
    fs::remove_all(ports);
}
