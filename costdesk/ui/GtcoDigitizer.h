// The digitizer tablet device: its driver library draws the tablet's window and reports
// quantities through the link window, the "Ziatek" block and a 41-byte quantity record.
#pragma once

#include "costdesk/ui/TakeoffDevice.h"
#include "platform/digitizer/link.h"

#include <map>

// The link window of a digitizer device: registered message ids mapped to events. It lives on
// the port thread.
class TakeoffLinkWindow : public platform::digitizer::LinkWindow {
public:
    ~TakeoffLinkWindow() override;
    HRESULT Create();
    // Maps the registered id of name to event; an id mapped already keeps its first event.
    void RegisterMessage(const char* name, platform::digitizer::PortEvent* event);

protected:
    void OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    std::map<unsigned, platform::digitizer::PortEvent*> m_events;
};

// The port number a port name gives the driver: every digit after "COM" (any case), else 0.
int DigitizerPortNumber(const std::string& portName);

constexpr DWORD kZiatekBlockSize = 13041;
constexpr size_t kQuantityRecordSize = 41;

class CGtcoDigitizerDevice final : public CTakeoffDevice {
public:
    CGtcoDigitizerDevice();
    ~CGtcoDigitizerDevice() override;
    int GetDeviceId() const override { return 3; }
    int GetCapabilities() const override { return 40; }
    HRESULT StartDigitizer() override;
    // Copies the 41-byte quantity record.
    void GetLastReading(void* record) const override;
    uint32_t DigitizerHandle() const;
    // The block buffer as the last data-ready read it.
    unsigned long BlockBytesRead() const;

protected:
    HRESULT ConfigurePort() override;
    HRESULT ParseInput() override { return E_FAIL; }
    HRESULT WritePending() override { return 0; }
    HRESULT ReadPending() override;
    HRESULT ClosePort() override;
    HRESULT Run() override;

private:
    CGrowableBuffer m_block{kZiatekBlockSize, 500};
    platform::digitizer::DigitizerLibrary m_library;
    platform::digitizer::PortEvent m_handleReady{false};
    platform::digitizer::PortEvent m_dataReady{false};
    unsigned char m_quantities[kQuantityRecordSize] = {};
    TakeoffLinkWindow m_link;
    uint32_t m_digitizerHandle = 0;
    unsigned long m_blockBytes = 0;
};
