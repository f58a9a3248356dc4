/*
 * Runs a digitizer tablet through its driver library, mostly on a port thread. Run creates the
 * link window and waits on a set of events; registered messages reaching that window set two of
 * them, and a wake then reads a quantity record or fetches the driver's handle. The handle, the
 * block size and the wait timeout are shared with other threads under m_mutex.
 */
#include "costdesk/ui/GtcoDigitizer.h"

#include "libs/blockstore/BlockStore.h"

#include <cctype>
#include <cstring>
#include <new>

using platform::digitizer::DigitizerLibrary;
using platform::digitizer::WaitAny;

TakeoffLinkWindow::~TakeoffLinkWindow()
{
    // With the map emptied first, a message delivered while the window is being destroyed sets no
    // event.
    m_events.clear();
    Destroy();
}

HRESULT TakeoffLinkWindow::Create()
{
    return LinkWindow::Create("ZiatekNotify");
}

void TakeoffLinkWindow::RegisterMessage(const char* name, platform::digitizer::PortEvent* event)
{
    unsigned id = DigitizerRegisterMessage(name);
    if (id != 0)
        m_events.emplace(id, event);
}

void TakeoffLinkWindow::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto it = m_events.find(message);
    if (it != m_events.end() && it->second)
        it->second->Set();
    LinkWindow::OnMessage(message, wParam, lParam);
}

int DigitizerPortNumber(const std::string& portName)
{
    if (portName.size() < 3)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(portName[i])) != "COM"[i])
            return 0;
    int number = 0;
    // "com12:" gives 1, then 1 * 10 + 2 = 12, and stops at the colon; "COM" alone gives 0.
    for (size_t i = 3; i < portName.size() && std::isdigit(static_cast<unsigned char>(portName[i])); ++i) {
        // Tested before the multiplication, so the largest result is 1000009 and the int cannot
        // overflow.
        if (number > 100000)
            return 0;
        number = number * 10 + (portName[i] - '0');
    }
    return number;
}

CTakeoffDevice* CreateDigitizerDevice()
{
    return new (std::nothrow) CGtcoDigitizerDevice;
}

CGtcoDigitizerDevice::CGtcoDigitizerDevice() : CTakeoffDevice(500, 500)
{
}

CGtcoDigitizerDevice::~CGtcoDigitizerDevice()
{
    // Run calls into the library and uses the link window, so the thread must have ended before
    // either is released.
    StopThread();
    m_library.Free();
    m_link.Destroy();
}

uint32_t CGtcoDigitizerDevice::DigitizerHandle() const
{
    std::lock_guard lock(m_mutex);
    return m_digitizerHandle;
}

unsigned long CGtcoDigitizerDevice::BlockBytesRead() const
{
    std::lock_guard lock(m_mutex);
    return m_blockBytes;
}

void CGtcoDigitizerDevice::GetLastReading(void* record) const
{
    // The pending flag orders this after the port thread's write: the record is filled before
    // the data message is posted.
    if (record)
        std::memcpy(record, m_quantities, sizeof m_quantities);
}

HRESULT CGtcoDigitizerDevice::ConfigurePort()
{
    if (!m_library.Load())
        return E_FAIL;
    HRESULT hr = m_link.Create();
    m_link.RegisterMessage("DataReady", &m_dataReady);
    m_link.RegisterMessage("ZiatekHandleReady", &m_handleReady);
    return hr;
}

HRESULT CGtcoDigitizerDevice::StartDigitizer()
{
    // Wakes the port thread, whose write branch has nothing to send for this device and so just
    // fetches the digitizer handle.
    m_writeRequest.Set();
    auto go = reinterpret_cast<DigitizerLibrary::GoDigitizerFn>(m_library.Entry("go_digitizer"));
    if (!go)
        return E_FAIL;
    return go(m_link.Handle(), DigitizerPortNumber(m_portName), 0) > 0 ? 0 : E_FAIL;
}

HRESULT CGtcoDigitizerDevice::ReadPending()
{
    // An unallocated block, or a reported size of 0xFFFFFFFF, falls back to kZiatekBlockSize.
    DWORD size = IsBlockAllocated("Ziatek") ? GetBlockSize("Ziatek") : kZiatekBlockSize;
    if (size == 0xFFFFFFFFu)
        size = kZiatekBlockSize;
    unsigned char* buffer = m_block.GetBufferLen(size);
    HRESULT hr = ReadBlockStoreBlock("Ziatek", kZiatekBlockSize, buffer, size);
    if (hr < 0)
        return hr;
    {
        // Reached after a successful read only, so a failed one leaves the previous byte count
        // standing.
        std::lock_guard lock(m_mutex);
        m_blockBytes = size;
    }
    // Cleared so that bytes the driver leaves unwritten do not carry over from the previous
    // reading.
    std::memset(m_quantities, 0, sizeof m_quantities);
    auto get = reinterpret_cast<DigitizerLibrary::GetDigitizerQuantitiesFn>(m_library.Entry("GetDigitizerQuantities"));
    if (!get)
        return E_FAIL;
    get(m_quantities);
    PostReading();
    return 0;
}

HRESULT CGtcoDigitizerDevice::ClosePort()
{
    auto terminate = reinterpret_cast<DigitizerLibrary::TerminateDigitizerFn>(m_library.Entry("TerminateDigitizer"));
    if (!terminate) {
        SetStatus(TAKEOFF_STATUS_CANT_OPEN);
        return E_FAIL;
    }
    terminate();
    return 0;
}

HRESULT CGtcoDigitizerDevice::Run()
{
    m_dataReady.Reset();
    m_handleReady.Reset();
    ConfigurePort();
    if (!m_started.Set())
        return TAKEOFF_E_SET_STARTED;
    for (;;) {
        DWORD timeout;
        {
            // The timeout is copied out so that the lock is not held during the wait.
            std::lock_guard lock(m_mutex);
            timeout = m_waitTimeout;
        }
        // The positions here are the case numbers below: 0 data, 1 write, 2 stop, 3 handle. The
        // window's descriptor goes last, as 4, so its absence shifts none of them.
        std::vector<int> waits{m_dataReady.Descriptor(), m_writeRequest.Descriptor(), m_stop.Descriptor(),
                               m_handleReady.Descriptor()};
        if (m_link.Handle() != 0)
            waits.push_back(m_link.MessageDescriptor());
        int which = WaitAny(waits, static_cast<int>(timeout));
        bool fetchHandle = false;
        switch (which) {
        case 0:
            m_dataReady.Consume();
            SetStatus(ReadPending() != 0 ? TAKEOFF_STATUS_COMM_ERROR : TAKEOFF_STATUS_ONLINE);
            break;
        case 1:
            m_writeRequest.Consume();
            if (WritePending() != 0)
                SetStatus(TAKEOFF_STATUS_COMM_ERROR);
            fetchHandle = true;
            break;
        case 3:
            m_handleReady.Consume();
            fetchHandle = true;
            break;
        case -1:
            OnWaitTimeout();
            break;
        default:
            break;
        }
        if (fetchHandle) {
            {
                // Readers see 0 until the new handle arrives, and the lock is free while the
                // driver is called.
                std::lock_guard lock(m_mutex);
                m_digitizerHandle = 0;
            }
            auto get = reinterpret_cast<DigitizerLibrary::GetDigitizerHandleFn>(m_library.Entry("GetDigitizerHandle"));
            if (get) {
                uint32_t handle = get();
                std::lock_guard lock(m_mutex);
                m_digitizerHandle = handle;
            } else {
                SetStatus(TAKEOFF_STATUS_COMM_ERROR);
            }
        }
        // Dispatching here runs OnMessage on this thread; the events it sets are picked up by the
        // next wait.
        if (m_link.Handle() != 0)
            m_link.PumpMessages();
        if (which == 2)
            break;
    }
    m_dataReady.Reset();
    // The driver was given the link window's handle, so it is terminated while that window still
    // exists.
    ClosePort();
    m_link.Destroy();
    return 0;
}
