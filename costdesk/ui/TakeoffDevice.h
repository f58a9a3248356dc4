// Takeoff devices: plan scalers and the digitizer tablet that send quantities over a serial
// port. A device runs one port thread; it reports to its owner only by posting messages that the
// owner queues to its user-interface thread.
#pragma once

#include "libs/commonutil/GrowableBuffer.h"
#include "platform/archive/archive.h"
#include "platform/base/base.h"
#include "platform/digitizer/serial.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace platform::ui {
class StringTable;
}

// Messages a device posts; lParam is the device.
constexpr unsigned WM_TAKEOFF_DATA = 0x604;
constexpr unsigned WM_TAKEOFF_STATUS = 0x605;

// Status ids (string-table ids).
enum : int {
    TAKEOFF_STATUS_CANT_OPEN = 211,
    TAKEOFF_STATUS_ONLINE = 212,
    TAKEOFF_STATUS_OFFLINE = 213,
    TAKEOFF_STATUS_NOT_CONNECTED = 214,
    TAKEOFF_STATUS_LOOKING = 215,
    TAKEOFF_STATUS_COMM_ERROR = 216,
    TAKEOFF_STATUS_LOCKED = 217,
};
constexpr unsigned IDS_TAKEOFF_SETUP_FAILED = 205;

// Result codes of the device operations.
constexpr HRESULT TAKEOFF_E_OPEN_PORT = static_cast<HRESULT>(0x80040300u);
constexpr HRESULT TAKEOFF_E_START_THREAD = static_cast<HRESULT>(0x80040301u);
constexpr HRESULT TAKEOFF_E_NO_DEVICE = static_cast<HRESULT>(0x80040302u);
constexpr HRESULT TAKEOFF_E_SET_STOP = static_cast<HRESULT>(0x80040303u);
constexpr HRESULT TAKEOFF_E_THREAD_STUCK = static_cast<HRESULT>(0x80040304u);
constexpr HRESULT TAKEOFF_E_SET_STARTED = static_cast<HRESULT>(0x80040305u);
constexpr HRESULT TAKEOFF_E_PORT_ERROR = static_cast<HRESULT>(0x80040307u);
constexpr HRESULT TAKEOFF_E_READ_CLOSED = static_cast<HRESULT>(0x80040308u);
constexpr HRESULT TAKEOFF_E_WRITE_CLOSED = static_cast<HRESULT>(0x80040309u);

// The takeoff exception: a code (0 at construction) and a message. The device operations report
// through result codes and status ids and never raise it.
class CTakeoffDataException : public CObject, public std::exception {
    DECLARE_DYNCREATE(CTakeoffDataException)
public:
    CTakeoffDataException() = default;
    CTakeoffDataException(int code, std::string message) : m_code(code), m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    int m_code = 0;
    std::string m_message;
};

// Adds the device texts (205, 211 to 217) to a program's string table.
void AddTakeoffStrings(platform::ui::StringTable& table);

struct TakeoffDeviceEntry {
    const char* displayName;
    const char* shortName;
    int id;
};

// The row of device id n (0..3); null outside.
const TakeoffDeviceEntry* GetTakeoffDeviceEntry(int n);

// The reading record; the scalers fill the ten texts.
struct TakeoffReading {
    std::string fields[10];
    double number = 0;
    std::string text;
    double number2 = 0;
    double number3 = 0;
};

class CTakeoffDevice;

// The digitizer device (id 3), made by its own source.
CTakeoffDevice* CreateDigitizerDevice();

// The owner of a device (the cost-information dialog): it queues each posted message to its
// user-interface thread. Called on the port thread with the device's mutex held.
class ITakeoffOwner {
public:
    virtual ~ITakeoffOwner() = default;
    virtual bool PostTakeoffMessage(unsigned message, CTakeoffDevice* device) = 0;
};

class CTakeoffDevice {
public:
    // The device of id (1 Scalex, 2 Scale Master II, 3 digitizer; anything else the null device).
    static CTakeoffDevice* Create(int id);

    virtual ~CTakeoffDevice();
    CTakeoffDevice(const CTakeoffDevice&) = delete;
    CTakeoffDevice& operator=(const CTakeoffDevice&) = delete;

    virtual int GetDeviceId() const = 0;
    virtual HRESULT GetStatusText(std::string& text);
    virtual HRESULT Open(const char* port);
    virtual HRESULT Close();
    virtual HRESULT SendString(const char* text);
    virtual HRESULT Send(const BYTE* bytes, DWORD length);
    virtual bool IsReadyStatus(int status) const;
    virtual HRESULT StartDigitizer();
    virtual int GetCapabilities() const;
    virtual HRESULT SetWaitTimeout(DWORD ms);

    // Attaches or (null) detaches the owner. Once it returns with null, nothing more reaches the
    // old owner: posts happen under the same mutex.
    HRESULT SetOwnerWindow(ITakeoffOwner* owner);
    int GetStatus() const;
    bool IsReady() const;
    void SetStatus(int id);
    HRESULT PostStatus();
    // One reading at a time: 1 while the owner has not taken the previous one.
    HRESULT PostReading();
    // The reading text for display: "12;6" shows as 12' 6" (feet and inches).
    std::string FormatReading() const;
    // The scaler's reading text, under the mutex; empty for devices without one.
    virtual std::string ReadingText() const { return {}; }
    virtual void GetLastReading(void* record) const;
    // Called by the owner after it took a reading.
    void ClearReadingPending();
    bool IsReadingPending() const;
    // The mutex guarding the status, the pending flag and the readings (recursive).
    std::recursive_mutex& Mutex() const { return m_mutex; }
    bool HasPortThread() const { return m_thread.joinable(); }
    // How long Open waits for the port thread to say it started (or ended) before giving up.
    void SetHandshakeWait(std::chrono::milliseconds wait) { m_handshake = wait; }

protected:
    CTakeoffDevice(unsigned long bufferSize, unsigned long growStep);

    virtual HRESULT OnWaitTimeout();
    virtual HRESULT ConfigurePort() = 0;
    virtual HRESULT ParseInput() = 0;
    virtual HRESULT ResetPort();
    virtual HRESULT WritePending();
    virtual HRESULT ReadPending();
    virtual HRESULT ClosePort();
    virtual HRESULT Run();

    HRESULT PostLocked(unsigned message);
    // For destructors of concrete classes: Close, and when the thread does not end in time,
    // wait for it, since it still runs on this object's state.
    void StopThread();

    CGrowableBuffer m_receive;
    CGrowableBuffer m_send;
    int m_readingPending = 0;
    ITakeoffOwner* m_owner = nullptr;
    std::string m_portName;
    HRESULT m_threadResult = 0;
    platform::digitizer::SerialPort m_port;
    mutable std::recursive_mutex m_mutex;
    int m_status = TAKEOFF_STATUS_OFFLINE;
    platform::digitizer::PortEvent m_stop{true};
    platform::digitizer::PortEvent m_writeRequest{false};
    platform::digitizer::PortEvent m_started{true};
    platform::digitizer::PortEvent m_ended{true};
    DWORD m_waitTimeout = 30000;
    std::chrono::milliseconds m_handshake{1000};
    std::thread m_thread;
    // Guards the send buffer between the caller of Send and the port thread.
    std::mutex m_sendLock;

private:
    void ThreadMain();
};

class CNoTakeoffDevice final : public CTakeoffDevice {
public:
    CNoTakeoffDevice() : CTakeoffDevice(500, 500) {}
    ~CNoTakeoffDevice() override { StopThread(); }
    int GetDeviceId() const override { return 0; }
    HRESULT Open(const char*) override { return 0; }
    HRESULT Close() override { return 0; }
    HRESULT Send(const BYTE*, DWORD) override { return 0; }
    int GetCapabilities() const override { return 1; }

protected:
    HRESULT ConfigurePort() override { return 0; }
    HRESULT ParseInput() override { return 0; }
};

class CScalexDevice final : public CTakeoffDevice {
public:
    CScalexDevice();
    ~CScalexDevice() override { StopThread(); }
    int GetDeviceId() const override { return 1; }
    bool IsReadyStatus(int status) const override;
    int GetCapabilities() const override { return 31; }
    // The current and previous readings, copied under the mutex.
    TakeoffReading CurrentReading() const;
    TakeoffReading PreviousReading() const;
    // Expands a reply and stores its fields 0-8 and 10 as the current reading; posts it.
    HRESULT DecodePacket(const BYTE* bytes, int length);

protected:
    HRESULT OnWaitTimeout() override;
    HRESULT ConfigurePort() override;
    HRESULT ParseInput() override;
    HRESULT ResetPort() override;

private:
    int m_retries = 0;
    TakeoffReading m_current;
    TakeoffReading m_previous;
    uint32_t m_lastPoll = 0;
    int m_awaitingReply = 0;
};

class CScaleMasterDevice final : public CTakeoffDevice {
public:
    CScaleMasterDevice() : CTakeoffDevice(100, 100) {}
    ~CScaleMasterDevice() override { StopThread(); }
    int GetDeviceId() const override { return 2; }
    int GetCapabilities() const override { return 0; }
    std::string ReadingText() const override;

protected:
    HRESULT ConfigurePort() override;
    HRESULT ParseInput() override;

private:
    std::string m_reading;
};
