// A stand-in digitizer driver for the tests (never installed). go_digitizer opens the tablet's
// port through the serial layer; each line the tablet writes becomes the "Ziatek" block and the
// quantity record (the line's first 41 bytes), announced with a "DataReady" post.
#include "libs/blockstore/BlockStore.h"
#include "platform/digitizer/link.h"
#include "platform/digitizer/serial.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex g_lock;
unsigned char g_record[41];
uint32_t g_link = 0;
int g_port = -1;
int g_flags = -1;
int g_terminated = 0;
std::atomic<bool> g_stop{false};
std::atomic<int> g_handleAsks{0};
std::thread g_reader;
platform::digitizer::SerialPort g_serial;

void ReadTablet()
{
    std::string line;
    while (!g_stop) {
        if (platform::digitizer::WaitAny({g_serial.Descriptor()}, 50) != 0)
            continue;
        char buf[128];
        long n = g_serial.Read(buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        for (long i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            WriteBlockStoreBlock("Ziatek", 13041, line.data(), static_cast<DWORD>(line.size()));
            uint32_t link;
            {
                std::lock_guard lock(g_lock);
                std::memset(g_record, 0, sizeof g_record);
                std::memcpy(g_record, line.data(), std::min(line.size(), sizeof g_record));
                link = g_link;
            }
            DigitizerPostMessage(link, DigitizerRegisterMessage("DataReady"), 0, 0);
            line.clear();
        }
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int go_digitizer(uint32_t link, int port, int flags)
{
    {
        std::lock_guard lock(g_lock);
        g_link = link;
        g_port = port;
        g_flags = flags;
    }
    if (!g_reader.joinable()) {
        if (!g_serial.Open("COM" + std::to_string(port)) || !g_serial.Configure(9600))
            return 0;
        g_stop = false;
        g_reader = std::thread(ReadTablet);
    }
    DigitizerPostMessage(link, DigitizerRegisterMessage("ZiatekHandleReady"), 0, 0);
    return 1;
}

__attribute__((visibility("default"))) uint32_t GetDigitizerHandle()
{
    ++g_handleAsks;
    return 0x5A17;
}

__attribute__((visibility("default"))) void GetDigitizerQuantities(unsigned char* record)
{
    std::lock_guard lock(g_lock);
    std::memcpy(record, g_record, sizeof g_record);
}

__attribute__((visibility("default"))) void TerminateDigitizer()
{
    g_stop = true;
    if (g_reader.joinable())
        g_reader.join();
    g_serial.Close();
    std::lock_guard lock(g_lock);
    ++g_terminated;
}

// For the tests: what go_digitizer was last called with, and how often the driver was stopped.
__attribute__((visibility("default"))) void FakeDigitizerCalls(uint32_t* link, int* port, int* flags, int* terminated)
{
    std::lock_guard lock(g_lock);
    *link = g_link;
    *port = g_port;
    *flags = g_flags;
    *terminated = g_terminated;
}

// For the tests: how often the device asked for the driver's handle.
__attribute__((visibility("default"))) int FakeDigitizerHandleAsks()
{
    return g_handleAsks;
}
}
