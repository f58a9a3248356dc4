// Serial ports over POSIX ttys: port names, exclusive raw 8N1 opening, modem lines, purging,
// and the event descriptors a port thread waits on beside the tty.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::digitizer {

// The device path of a port name: "COMn" (any case) is ttyS(n-1) in the serial device folder
// (/dev, or the folder the environment setting TOLVANE_SERIAL_DEVICES names); a name holding a
// '/' is a path and taken as it is. Empty for a name that is neither.
std::string SerialDevicePath(const std::string& portName);

// The ports offered to the user: "COM1" to "COM4", then the USB and ACM adapters found in
// /sys/class/tty, by device path.
std::vector<std::string> EnumSerialPorts();

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device for reading and writing, exclusively (TIOCEXCL), without making
    // it the controlling terminal and without blocking. False with errno kept on failure.
    bool Open(const std::string& portName);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }

    // Raw 8 data bits, no parity, one stop bit at the given baud rate, receiver on, no flow
    // control of any kind.
    bool Configure(unsigned baud);
    // Clears DTR. A pseudo-terminal has no modem lines; there it counts as done.
    bool ClearDtr();
    // Drops what waits in both directions.
    bool Purge();
    // Bytes waiting to be read; -1 on failure.
    long BytesWaiting() const;
    // Reads up to size bytes; the count, 0 when none wait, -1 on failure.
    long Read(void* buffer, size_t size);
    // Writes all bytes, waiting for the tty to take them; false on failure.
    bool Write(const void* bytes, size_t size);

private:
    int m_fd = -1;
};

// An event a port thread waits on: manual or automatic reset, settable from any thread.
class PortEvent {
public:
    explicit PortEvent(bool manualReset);
    ~PortEvent();
    PortEvent(const PortEvent&) = delete;
    PortEvent& operator=(const PortEvent&) = delete;

    bool Set();
    void Reset();
    // Waits at most the timeout; true when set (an automatic event is then reset).
    bool Wait(std::chrono::milliseconds timeout);
    bool IsSet() const;
    int Descriptor() const { return m_fd; }
    // Takes the signal after a poll reported the descriptor readable (automatic events).
    void Consume();

private:
    int m_fd = -1;
    bool m_manual;
};

// Waits for any of the descriptors to become readable, at most the timeout (negative: no
// limit). The index of the first readable one, -1 on time-out, -2 on failure.
int WaitAny(const std::vector<int>& descriptors, int timeoutMs);

// Milliseconds of a monotonic clock, wrapping as a 32-bit tick count does.
uint32_t TickCount();

} // namespace platform::digitizer
