/*
 * Exercises port naming, tty settings, transfers and events without serial hardware. A
 * pseudo-terminal stands in for the device: SerialPort opens the slave by path while the test
 * plays the remote end through the master. The event tests need no tty and combine PortEvent with
 * WaitAny. Naming tests change a process-wide environment setting, so they must restore it for
 * whatever runs next.
 */
#include "platform/digitizer/serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace platform::digitizer;

namespace {

// Owns both ends for the length of a test. If openpty fails, the path stays empty and the
// descriptors stay -1, so the destructor closes nothing.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    Pty()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
    }
    ~Pty()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
};

} // namespace

TEST(SerialPortNames, ComNamesMapToTtysInTheDeviceFolder)
{
    // Cleared first so that a setting inherited from the shell cannot change the expected /dev
    // paths.
    unsetenv("TOLVANE_SERIAL_DEVICES");
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"}, {"com2", "/dev/ttyS1"}, {"COM10", "/dev/ttyS9"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"COM0", ""}, {"LPT1", ""}, {"COM", ""}, {"COM1x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialDevicePath(c.name), c.path) << c.name;
    // The folder is looked up on each call, so the change takes effect at once.
    setenv("TOLVANE_SERIAL_DEVICES", "/tmp/ports", 1);
    EXPECT_EQ(SerialDevicePath("COM3"), "/tmp/ports/ttyS2");
    unsetenv("TOLVANE_SERIAL_DEVICES");
}

TEST(SerialPortNames, EnumerationStartsWithFourComPorts)
{
    auto ports = EnumSerialPorts();
    ASSERT_GE(ports.size(), 4u);
    EXPECT_EQ(ports[0], "COM1");
    EXPECT_EQ(ports[3], "COM4");
    // Equal first and last positions mean "/tty" occurs no more than once, so the folder was not
    // joined twice. Without adapters the loop checks nothing.
    for (size_t i = 4; i < ports.size(); ++i)
        EXPECT_EQ(ports[i].find("/tty"), ports[i].rfind("/tty")) << ports[i];
}

TEST(SerialPort, OpensExclusivelyAndConfiguresRaw8N1)
{
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.path));
    ASSERT_TRUE(port.Configure(600));

    termios tio{};
    ASSERT_EQ(tcgetattr(port.Descriptor(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B600));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);

    // An open port can change its rate without being reopened.
    ASSERT_TRUE(port.Configure(9600));
    ASSERT_EQ(tcgetattr(port.Descriptor(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    // No speed constant exists for 1234, so the call fails before the tty is touched.
    EXPECT_FALSE(port.Configure(1234));

    // Exclusive: a second open of the same tty fails while the first holds it (the kernel
    // lets an administrator through).
    if (geteuid() != 0) {
        SerialPort second;
        EXPECT_FALSE(second.Open(pty.path));
    }
    EXPECT_TRUE(port.ClearDtr());
}

TEST(SerialPort, ReadsWritesAndPurges)
{
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.path));
    ASSERT_TRUE(port.Configure(9600));
    // Raw mode turns output processing off, so the carriage return must reach the master
    // unchanged.
    ASSERT_TRUE(port.Write("\r", 1));
    char c = 0;
    ASSERT_EQ(read(pty.master, &c, 1), 1);
    EXPECT_EQ(c, '\r');

    ASSERT_EQ(write(pty.master, "abc", 3), 3);
    // Waits for delivery before counting. The bytes are readable without a line end because
    // Configure has turned canonical mode off.
    ASSERT_EQ(WaitAny({port.Descriptor()}, 1000), 0);
    EXPECT_EQ(port.BytesWaiting(), 3);
    char buf[8] = {};
    EXPECT_EQ(port.Read(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // An empty port reads as 0, which callers must tell apart from the -1 of a failure.
    EXPECT_EQ(port.Read(buf, sizeof buf), 0);

    ASSERT_EQ(write(pty.master, "xyz", 3), 3);
    ASSERT_EQ(WaitAny({port.Descriptor()}, 1000), 0);
    EXPECT_TRUE(port.Purge());
    EXPECT_EQ(port.BytesWaiting(), 0);
}

TEST(SerialPort, MissingDeviceFailsToOpen)
{
    SerialPort port;
    // The slash makes this a path that reaches the system's open call, while LPT1 is already
    // refused as a name.
    EXPECT_FALSE(port.Open("/nonexistent/ttyS0"));
    EXPECT_FALSE(port.Open("LPT1"));
    EXPECT_FALSE(port.IsOpen());
}

TEST(PortEvents, ManualStaysSetAutomaticResetsOnWait)
{
    PortEvent manual(true), automatic(false);
    EXPECT_FALSE(manual.Wait(std::chrono::milliseconds(0)));
    manual.Set();
    // Setting twice leaves one signal, so the single Reset below is enough to clear it.
    manual.Set();
    EXPECT_TRUE(manual.Wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(manual.Wait(std::chrono::milliseconds(0)));
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    automatic.Set();
    automatic.Set();
    // The manual event was reset, so index 1 is the ready one. WaitAny does not consume the
    // signal, which is why the next Wait still succeeds and the one after it fails.
    EXPECT_EQ(WaitAny({manual.Descriptor(), automatic.Descriptor()}, 100), 1);
    EXPECT_TRUE(automatic.Wait(std::chrono::milliseconds(0)));
    EXPECT_FALSE(automatic.Wait(std::chrono::milliseconds(0)));
    EXPECT_EQ(WaitAny({manual.Descriptor(), automatic.Descriptor()}, 10), -1);
}
