/*
 * Turns port names into tty devices, drives one tty without blocking reads, and supplies eventfd
 * signals that can be polled beside it. A name becomes a path, Open claims the device exclusively,
 * and Configure then sets the raw line mode; the other port calls fail while no descriptor is
 * held. Both SerialPort and PortEvent expose their descriptors so that WaitAny can wait on a
 * mixture of them. WaitAny reports which one is ready but takes nothing from it: the caller then
 * reads the port or consumes the event.
 */
#include "platform/digitizer/serial.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace platform::digitizer {

namespace {

std::string SerialDeviceFolder()
{
    const char* folder = std::getenv("TOLVANE_SERIAL_DEVICES");
    return folder && *folder ? folder : "/dev";
}

speed_t SpeedOf(unsigned baud)
{
    switch (baud) {
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    // Equals B0, which asks a tty to hang up, so Configure can treat it as an unsupported rate.
    default: return 0;
    }
}

} // namespace

std::string SerialDevicePath(const std::string& portName)
{
    if (portName.find('/') != std::string::npos)
        return portName;
    if (portName.size() < 4)
        return {};
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(portName[i])) != "COM"[i])
            return {};
    unsigned long number = 0;
    for (size_t i = 3; i < portName.size(); ++i) {
        char c = portName[i];
        // The bound is tested before the multiplication, so the number never passes 100000 * 10 +
        // 9 = 1000009 and cannot overflow.
        if (c < '0' || c > '9' || number > 100000)
            return {};
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (number == 0)
        return {};
    // Port names count from 1 and ttyS devices from 0, so COM10 gives ttyS9. Zero had to be
    // refused above because subtracting 1 from it would wrap.
    return SerialDeviceFolder() + "/ttyS" + std::to_string(number - 1);
}

std::vector<std::string> EnumSerialPorts()
{
    std::vector<std::string> ports{"COM1", "COM2", "COM3", "COM4"};
    std::vector<std::string> adapters;
    std::error_code ec;
    // With an error code passed in, a folder that cannot be opened gives an empty range instead of
    // an exception, leaving just the four fixed names.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
            adapters.push_back(SerialDeviceFolder() + "/" + name);
    }
    // Directory order is unspecified. The sort compares text, so ttyUSB10 comes before ttyUSB2.
    std::sort(adapters.begin(), adapters.end());
    ports.insert(ports.end(), adapters.begin(), adapters.end());
    return ports;
}

SerialPort::~SerialPort()
{
    Close();
}

bool SerialPort::Open(const std::string& portName)
{
    // Done before the name is examined, so a failed Open leaves the port closed rather than on its
    // former device.
    Close();
    std::string path = SerialDevicePath(portName);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!isatty(fd) || ::ioctl(fd, TIOCEXCL) != 0) {
        // The cause is set aside because close may overwrite errno; a device that is no tty
        // reports ENOTTY.
        int saved = isatty(fd) ? errno : ENOTTY;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    return true;
}

void SerialPort::Close()
{
    // Exclusive mode belongs to the tty, not to this descriptor, and would outlast the close if
    // another descriptor kept the tty open.
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool SerialPort::Configure(unsigned baud)
{
    speed_t speed = SpeedOf(baud);
    termios tio{};
    // An unsupported rate is refused before any setting is touched, so the port keeps its former
    // mode.
    if (m_fd < 0 || speed == 0 || ::tcgetattr(m_fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // With VMIN and VTIME both 0, a read returns at once with what has arrived, even if that is
    // nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
        return false;
    return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

bool SerialPort::ClearDtr()
{
    if (m_fd < 0)
        return false;
    int bits = TIOCM_DTR;
    if (::ioctl(m_fd, TIOCMBIC, &bits) == 0)
        return true;
    // A pseudo-terminal has no modem lines to clear.
    return errno == ENOTTY || errno == EINVAL;
}

bool SerialPort::Purge()
{
    return m_fd >= 0 && ::tcflush(m_fd, TCIOFLUSH) == 0;
}

long SerialPort::BytesWaiting() const
{
    int count = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &count) != 0)
        return -1;
    return count;
}

long SerialPort::Read(void* buffer, size_t size)
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? 0 : -1;
    }
}

bool SerialPort::Write(const void* bytes, size_t size)
{
    if (m_fd < 0)
        return false;
    const auto* p = static_cast<const unsigned char*>(bytes);
    // The tty may take fewer bytes than offered, so the rest is offered again. Each time it is
    // full it gets up to 1000 ms to make room, so the limit is per stall and not for the whole
    // call. A false result can follow a partly sent buffer.
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd{m_fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

PortEvent::PortEvent(bool manualReset) : m_manual(manualReset)
{
    m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PortEvent::~PortEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PortEvent::Set()
{
    if (m_fd < 0)
        return false;
    // A manual event stays readable once set; a count of 1 is enough for either kind.
    if (IsSet())
        return true;
    uint64_t one = 1;
    return ::write(m_fd, &one, sizeof one) == sizeof one;
}

void PortEvent::Reset()
{
    uint64_t value;
    // One read returns the whole count and zeroes it; the next fails with EAGAIN, which ends the
    // loop.
    if (m_fd >= 0)
        while (::read(m_fd, &value, sizeof value) == sizeof value) {
        }
}

void PortEvent::Consume()
{
    if (!m_manual)
        Reset();
}

bool PortEvent::IsSet() const
{
    pollfd pfd{m_fd, POLLIN, 0};
    return m_fd >= 0 && ::poll(&pfd, 1, 0) == 1;
}

bool PortEvent::Wait(std::chrono::milliseconds timeout)
{
    if (WaitAny({m_fd}, static_cast<int>(timeout.count())) != 0)
        return false;
    Consume();
    return true;
}

int WaitAny(const std::vector<int>& descriptors, int timeoutMs)
{
    std::vector<pollfd> fds;
    for (int fd : descriptors)
        fds.push_back({fd, POLLIN, 0});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Recomputed on each pass so that a signal does not restart the full time: 1000 ms
            // interrupted after 400 leaves about 600. A negative timeout skips this and poll waits
            // without limit.
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        int n = ::poll(fds.data(), fds.size(), wait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -2;
        if (n == 0)
            return -1;
        // The lowest index wins when several are ready, so the caller's order sets the priority.
        // Hang-up and error count as ready, which lets the caller meet them on its next read.
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                return static_cast<int>(i);
        return -2;
    }
}

uint32_t TickCount()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned
    // subtraction still gives the span: from 4294967290 to 4 is 10 ms.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

} // namespace platform::digitizer
