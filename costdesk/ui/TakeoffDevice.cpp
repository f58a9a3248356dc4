/*
 * Talks to a measuring device on a serial port from a worker thread and tells the owner window
 * about it by posted messages. Open starts the thread and waits until the port is up or the thread
 * has ended; Run then waits on the port, a write request and a stop request until Close asks it to
 * stop. Incoming bytes gather in m_receive until the concrete class's ParseInput finds a complete
 * reading. Status, owner and readings are guarded by m_mutex, outgoing bytes by m_sendLock. The
 * methods return 0 when done, mostly 1 when there was nothing to do, and an error code on failure.
 */
#include "costdesk/ui/TakeoffDevice.h"

#include "costdesk/model/TextHelpers.h"
#include "platform/ui/ui.h"

#include <chrono>
#include <cstring>
#include <new>

using platform::digitizer::TickCount;
using platform::digitizer::WaitAny;

namespace {

// The number in each row is the id CTakeoffDevice::Create takes: 1, 2 and 3 have a case there, 0
// falls to its default.
const TakeoffDeviceEntry kDevices[] = {
    {"None", "None", 0},
    {"Scalex", "Scalex", 1},
    {"Scale Master II", "SM2", 2},
    {"GTCO Rollup II", "GTCO", 3},
};

} // namespace

IMPLEMENT_DYNCREATE(CTakeoffDataException, CObject)

void AddTakeoffStrings(platform::ui::StringTable& table)
{
    table.Add({
        {IDS_TAKEOFF_SETUP_FAILED, "Unable to Setup Takeoff Device"},
        {TAKEOFF_STATUS_CANT_OPEN, "Can't open scaler port"},
        {TAKEOFF_STATUS_ONLINE, "Online!"},
        {TAKEOFF_STATUS_OFFLINE, "Offline"},
        {TAKEOFF_STATUS_NOT_CONNECTED, "Scalex not connected"},
        {TAKEOFF_STATUS_LOOKING, "Looking for Scalex"},
        {TAKEOFF_STATUS_COMM_ERROR, "Communications Error"},
        {TAKEOFF_STATUS_LOCKED, "Scaler Input Locked"},
    });
}

const TakeoffDeviceEntry* GetTakeoffDeviceEntry(int n)
{
    // The 4 is the number of rows in kDevices and has to change with the table.
    return n >= 0 && n < 4 ? &kDevices[n] : nullptr;
}

CTakeoffDevice::CTakeoffDevice(unsigned long bufferSize, unsigned long growStep)
    : m_receive(bufferSize, growStep), m_send(bufferSize, growStep)
{
}

// Destroying a std::thread that is still joinable ends the program, so the join must come before
// the members go. It has no time limit.
CTakeoffDevice::~CTakeoffDevice()
{
    // The concrete classes stop the thread in their own destructors, while their overrides
    // still exist; this only catches a thread that Close could not end in time.
    if (m_thread.joinable())
        m_thread.join();
}

// Status values are themselves string ids, the ones AddTakeoffStrings registers, so a new status
// needs a text there. On failure the text is filled in all the same.
HRESULT CTakeoffDevice::GetStatusText(std::string& text)
{
    if (platform::ui::Strings().Load(static_cast<unsigned>(GetStatus()), text))
        return 0;
    text = "ERROR: Status Unavailable";
    return E_FAIL;
}

void CTakeoffDevice::ThreadMain()
{
    HRESULT result = Run();
    {
        // Stored before m_ended is set, so whoever that wakes finds the result in place.
        std::lock_guard lock(m_mutex);
        m_threadResult = result;
    }
    // Signalled on every exit, a failed open included, so no waiter needs to guess.
    m_ended.Set();
}

HRESULT CTakeoffDevice::Open(const char* port)
{
    // A joinable thread means the device is open. That includes one Close gave up on, until a
    // later Close or StopThread has joined it.
    if (m_thread.joinable())
        return 1;
    // The events keep their state from the last run; a stop request left set would end the new
    // thread at once.
    m_stop.Reset();
    m_started.Reset();
    m_ended.Reset();
    m_writeRequest.Reset();
    // Written before the thread exists, so Run can read it without a lock. A null port gives an
    // empty name, and a longer one is cut to 99 characters.
    m_portName = port ? std::string(port).substr(0, 99) : std::string();
    try {
        m_thread = std::thread(&CTakeoffDevice::ThreadMain, this);
    } catch (const std::system_error&) {
        SetStatus(TAKEOFF_STATUS_CANT_OPEN);
        return TAKEOFF_E_START_THREAD;
    }
    // Waiting on both events lets a failed open return at once: Run then ends without setting
    // m_started, index 1 is signalled, and the full handshake time is not spent.
    int which = WaitAny({m_started.Descriptor(), m_ended.Descriptor()}, static_cast<int>(m_handshake.count()));
    if (which != 0 || !m_started.IsSet()) {
        // The port did not open, or the thread did not start in time: stop it and wait for it.
        m_stop.Set();
        m_thread.join();
        SetStatus(TAKEOFF_STATUS_CANT_OPEN);
        return E_FAIL;
    }
    SetStatus(TAKEOFF_STATUS_ONLINE);
    return 0;
}

HRESULT CTakeoffDevice::Close()
{
    if (!m_thread.joinable())
        return 1;
    if (!m_stop.Set())
        return TAKEOFF_E_SET_STOP;
    // Waits for the event first because join has no time limit. After a timeout the stop request
    // stays set and the thread stays joinable, so Close can be called again.
    if (!m_ended.Wait(m_handshake)) {
        // Still busy: it ends on its own once its current call returns; the status stays.
        return TAKEOFF_E_THREAD_STUCK;
    }
    m_thread.join();
    SetStatus(TAKEOFF_STATUS_OFFLINE);
    return 0;
}

// Unlike Close, this waits as long as the thread needs, so that no thread is left running in an
// object about to go.
void CTakeoffDevice::StopThread()
{
    if (Close() == TAKEOFF_E_THREAD_STUCK && m_thread.joinable()) {
        m_thread.join();
        SetStatus(TAKEOFF_STATUS_OFFLINE);
    }
}

HRESULT CTakeoffDevice::SendString(const char* text)
{
    return Send(reinterpret_cast<const BYTE*>(text), text ? static_cast<DWORD>(std::strlen(text)) : 0);
}

// Hands the bytes over and returns; the worker thread writes them. A result of 0 therefore does
// not mean they have been sent, and a write error shows up later as a status.
HRESULT CTakeoffDevice::Send(const BYTE* bytes, DWORD length)
{
    {
        std::lock_guard lock(m_sendLock);
        m_send.SetData(bytes, length);
    }
    m_writeRequest.Set();
    return 0;
}

// Offline counts as ready, so a device that was closed normally is; one that could not open its
// port or had a communications error is not.
bool CTakeoffDevice::IsReadyStatus(int status) const
{
    return status == TAKEOFF_STATUS_ONLINE || status == TAKEOFF_STATUS_OFFLINE;
}

HRESULT CTakeoffDevice::StartDigitizer()
{
    return E_FAIL;
}

int CTakeoffDevice::GetCapabilities() const
{
    return 0;
}

// Run reads the value before each wait, so a wait under way still ends after the old time.
HRESULT CTakeoffDevice::SetWaitTimeout(DWORD ms)
{
    std::lock_guard lock(m_mutex);
    m_waitTimeout = ms;
    return 0;
}

// Posts are made under the same mutex, so once this returns with null the former owner gets no
// more messages.
HRESULT CTakeoffDevice::SetOwnerWindow(ITakeoffOwner* owner)
{
    std::lock_guard lock(m_mutex);
    m_owner = owner;
    return 0;
}

int CTakeoffDevice::GetStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool CTakeoffDevice::IsReady() const
{
    return IsReadyStatus(GetStatus());
}

// Posts even when the status is unchanged. The owner is called with the mutex held, so its
// PostTakeoffMessage must not wait for another thread that needs this device.
void CTakeoffDevice::SetStatus(int id)
{
    std::lock_guard lock(m_mutex);
    m_status = id;
    PostLocked(WM_TAKEOFF_STATUS);
}

HRESULT CTakeoffDevice::PostLocked(unsigned message)
{
    // Callers hold the mutex; a detached owner gets nothing.
    if (!m_owner || !m_owner->PostTakeoffMessage(message, this))
        return E_FAIL;
    return 0;
}

HRESULT CTakeoffDevice::PostStatus()
{
    std::lock_guard lock(m_mutex);
    return PostLocked(WM_TAKEOFF_STATUS);
}

HRESULT CTakeoffDevice::PostReading()
{
    std::lock_guard lock(m_mutex);
    // At most one reading message is outstanding: until ClearReadingPending is called, further
    // readings post nothing.
    if (m_readingPending)
        return 1;
    m_status = TAKEOFF_STATUS_ONLINE;
    PostLocked(WM_TAKEOFF_STATUS);
    if (PostLocked(WM_TAKEOFF_DATA) != 0)
        return E_FAIL;
    // Set only after the post went through; otherwise a failed post would block the readings that
    // follow.
    m_readingPending = 1;
    return 0;
}

void CTakeoffDevice::ClearReadingPending()
{
    std::lock_guard lock(m_mutex);
    m_readingPending = 0;
}

bool CTakeoffDevice::IsReadingPending() const
{
    std::lock_guard lock(m_mutex);
    return m_readingPending != 0;
}

// Turns a feet;inches reading into its written form: 12;6 becomes 12' 6". Text without a semicolon
// is returned as it is.
std::string CTakeoffDevice::FormatReading() const
{
    std::string text = ReadingText();
    size_t semicolon = text.find(';');
    if (semicolon == std::string::npos)
        return text;
    return text.substr(0, semicolon) + "' " + text.substr(semicolon + 1) + "\"";
}

void CTakeoffDevice::GetLastReading(void*) const
{
}

HRESULT CTakeoffDevice::OnWaitTimeout()
{
    return 1;
}

HRESULT CTakeoffDevice::ResetPort()
{
    // Two separate calls, so the purge is done even when clearing DTR fails.
    bool dtr = m_port.ClearDtr();
    bool purged = m_port.Purge();
    return dtr && purged ? 0 : E_FAIL;
}

HRESULT CTakeoffDevice::WritePending()
{
    if (!m_port.IsOpen())
        return TAKEOFF_E_WRITE_CLOSED;
    std::string bytes;
    {
        std::lock_guard lock(m_sendLock);
        unsigned long size = 0;
        const unsigned char* data = m_send.GetData(size);
        if (size == 0)
            return 1;
        // Copied so that the slow port write runs without the lock and Send is not held up
        // meanwhile.
        bytes.assign(reinterpret_cast<const char*>(data), size);
    }
    return m_port.Write(bytes.data(), bytes.size()) ? 0 : TAKEOFF_E_PORT_ERROR;
}

HRESULT CTakeoffDevice::ReadPending()
{
    if (!m_port.IsOpen())
        return TAKEOFF_E_READ_CLOSED;
    long waiting = m_port.BytesWaiting();
    if (waiting < 0)
        return TAKEOFF_E_PORT_ERROR;
    if (waiting == 0)
        return 0;
    // Bytes are added behind what is already held, as a reading may arrive in pieces. With 5 bytes
    // held, 8 waiting and 6 read, the size ends at 11; on a read error it goes back to 5.
    unsigned long before = m_receive.GetSize();
    unsigned char* target = m_receive.GetBlockAtEnd(static_cast<int>(waiting), true);
    std::memset(target, 0, static_cast<size_t>(waiting));
    long got = m_port.Read(target, static_cast<size_t>(waiting));
    if (got < 0) {
        m_receive.SetPosition(before, false);
        return TAKEOFF_E_PORT_ERROR;
    }
    m_receive.SetPosition(before + static_cast<unsigned long>(got), false);
    ParseInput();
    return 0;
}

HRESULT CTakeoffDevice::ClosePort()
{
    if (m_port.IsOpen()) {
        ResetPort();
        m_port.Close();
    }
    return 0;
}

HRESULT CTakeoffDevice::Run()
{
    if (!m_port.Open(m_portName))
        return TAKEOFF_E_OPEN_PORT;
    ConfigurePort();
    // Set once the port is open and configured, which is what lets Open return success.
    if (!m_started.Set()) {
        ClosePort();
        return TAKEOFF_E_SET_STARTED;
    }
    for (;;) {
        DWORD timeout;
        {
            std::lock_guard lock(m_mutex);
            timeout = m_waitTimeout;
        }
        int which = WaitAny({m_port.Descriptor(), m_writeRequest.Descriptor(), m_stop.Descriptor()},
                            static_cast<int>(timeout));
        if (which == 0 && m_port.BytesWaiting() == 0) {
            // Readable with nothing to read: the other side hung up. Wait for write or stop
            // only, so a dead line does not spin the thread.
            which = WaitAny({m_writeRequest.Descriptor(), m_stop.Descriptor()}, 100);
            // Maps the two-way result back to the numbering above: write 0 becomes 1, stop 1
            // becomes 2. A timeout or error becomes -3, which no case takes, so a dead line does
            // not trigger OnWaitTimeout.
            which = which < 0 ? -3 : which + 1;
        }
        switch (which) {
        case 0:
            SetStatus(ReadPending() != 0 ? TAKEOFF_STATUS_COMM_ERROR : TAKEOFF_STATUS_ONLINE);
            break;
        case 1:
            // Consumed before the bytes are fetched: a Send that comes in between sets the request
            // again and is not lost.
            m_writeRequest.Consume();
            // A result of 1 means nothing to send and is no error, hence the test for negative
            // values.
            if (WritePending() < 0)
                SetStatus(TAKEOFF_STATUS_COMM_ERROR);
            break;
        case -1:
            OnWaitTimeout();
            break;
        case 2:
            ClosePort();
            return 0;
        default:
            break;
        }
    }
}

// The scalers.

CScalexDevice::CScalexDevice() : CTakeoffDevice(100, 100)
{
    // The pause after which Run calls OnWaitTimeout, and so the pace at which a quiet device is
    // polled.
    m_waitTimeout = 1500;
}

bool CScalexDevice::IsReadyStatus(int status) const
{
    return status == TAKEOFF_STATUS_LOOKING || CTakeoffDevice::IsReadyStatus(status);
}

TakeoffReading CScalexDevice::CurrentReading() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

TakeoffReading CScalexDevice::PreviousReading() const
{
    std::lock_guard lock(m_mutex);
    return m_previous;
}

HRESULT CScalexDevice::ConfigurePort()
{
    return m_port.Configure(600) ? 0 : E_FAIL;
}

// Forgets the outstanding poll and any partial packet, so the next timeout polls afresh without
// counting a retry.
HRESULT CScalexDevice::ResetPort()
{
    m_awaitingReply = 0;
    m_receive.ResetPosition(false);
    return CTakeoffDevice::ResetPort();
}

// Polls the device by sending one byte whenever the line has been quiet. The first three
// unanswered polls give the looking status, from the fourth on it is not connected; polling goes
// on either way, and a complete packet sets the count back to 0.
HRESULT CScalexDevice::OnWaitTimeout()
{
    uint32_t now = TickCount();
    if (m_awaitingReply) {
        // A reply gets 800 ms. The constructor's 1500 ms wait is longer than that, so this matters
        // when SetWaitTimeout has chosen a shorter one.
        if (now - m_lastPoll < 800)
            return 1;
        ResetPort();
        if (m_retries < 3) {
            SetStatus(TAKEOFF_STATUS_LOOKING);
            ++m_retries;
        } else {
            SetStatus(TAKEOFF_STATUS_NOT_CONNECTED);
        }
    }
    // Has to follow ResetPort, which clears this flag.
    m_awaitingReply = 1;
    m_lastPoll = now;
    m_receive.ResetPosition(false);
    const BYTE poll = 0x0D;
    // This runs on the worker thread itself: Send just queues the byte, and the next turn of Run
    // writes it.
    Send(&poll, 1);
    return 0;
}

HRESULT CScalexDevice::ParseInput()
{
    unsigned long size = 0;
    const unsigned char* data = m_receive.GetData(size);
    int separators = 0;
    // Each byte holds two 4-bit codes and either may be a separator, so 0xDD counts as two.
    // DecodePacket reads fields up to number 10, and 11 separators mean that one is finished as
    // well.
    for (unsigned long i = 0; i < size; ++i)
        separators += ((data[i] & 0x0F) == 0x0D) + ((data[i] >> 4) == 0x0D);
    if (size == 0 || separators < 11)
        return 1;
    // Must come before ResetPort, which resets the buffer that data points into.
    DecodePacket(data, static_cast<int>(size));
    ResetPort();
    m_retries = 0;
    return 0;
}

HRESULT CScalexDevice::DecodePacket(const BYTE* bytes, int length)
{
    static const char kCodes[] = "0123456789  -\r. ";
    std::string text;
    text.reserve(static_cast<size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        // The low half of a byte comes first: 0x21 0xD3 becomes 1, 2, 3 and a carriage return, the
        // field separator.
        text += kCodes[bytes[i] & 0x0F];
        text += kCodes[bytes[i] >> 4];
    }
    // Field 9 of the packet is passed over; the tenth stored field is number 10.
    static const int kFields[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    std::lock_guard lock(m_mutex);
    m_previous = m_current;
    for (int i = 0; i < 10; ++i)
        m_current.fields[i] = TrimBlanksTabs(GetDelimitedField(text, '\r', kFields[i], 0));
    // PostReading locks m_mutex again, so the mutex must allow a second lock by the same thread.
    // Holding it throughout keeps readers from seeing a half-filled reading.
    return PostReading();
}

HRESULT CScaleMasterDevice::ConfigurePort()
{
    return m_port.Configure(9600) ? 0 : E_FAIL;
}

std::string CScaleMasterDevice::ReadingText() const
{
    std::lock_guard lock(m_mutex);
    return m_reading;
}

HRESULT CScaleMasterDevice::ParseInput()
{
    unsigned long size = 0;
    const unsigned char* data = m_receive.GetData(size);
    if (size == 0)
        return 1;
    // The line is not finished yet; its bytes stay in the buffer and the next read adds to them.
    if (data[size - 1] != 0x0D)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size - 1);
    text = text.substr(0, text.find('\0'));
    // A feet;inches line carries two trailing characters before its end; a shorter text
    // loses what it has.
    if (text.find(';') != std::string::npos)
        text.resize(text.size() - std::min<size_t>(2, text.size()));
    {
        std::lock_guard lock(m_mutex);
        // Without an owner the reading is dropped and the last one kept; the buffer is emptied in
        // both cases so the next line starts clean.
        if (m_owner) {
            m_reading = text;
            PostReading();
        }
    }
    m_receive.ResetPosition(false);
    return 0;
}

// An unknown id gives the device that does nothing. Allocation failure gives null and no
// exception, so callers have to check the result.
CTakeoffDevice* CTakeoffDevice::Create(int id)
{
    switch (id) {
    case 1: return new (std::nothrow) CScalexDevice;
    case 2: return new (std::nothrow) CScaleMasterDevice;
    case 3: return CreateDigitizerDevice();
    default: return new (std::nothrow) CNoTakeoffDevice;
    }
}
