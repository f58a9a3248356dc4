// The link between a program and a digitizer driver library: message names registered to
// process-wide ids, link handles the driver posts to, and loading the driver with its exports.
// A link is no window: it belongs to the thread that created it, which waits on its descriptor
// and dispatches its messages; drivers may post from any thread.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <deque>
#include <string>

extern "C" {
// The id of a message name, from 0xC000; the same name always gives the same id. 0 for a null
// or empty name.
unsigned DigitizerRegisterMessage(const char* name);
// Queues a message to the link of the handle; 0 for an unknown handle (nothing is posted).
int DigitizerPostMessage(uint32_t link, unsigned message, uintptr_t wParam, intptr_t lParam);
}

namespace platform::digitizer {

class LinkWindow {
public:
    LinkWindow();
    virtual ~LinkWindow();
    LinkWindow(const LinkWindow&) = delete;
    LinkWindow& operator=(const LinkWindow&) = delete;

    // Gives the link a handle and a name; 0, or E_FAIL when it exists already.
    HRESULT Create(const std::string& title);
    // Withdraws the handle: later posts to it are ignored. Messages still queued are dropped.
    void Destroy();
    uint32_t Handle() const { return m_handle; }
    const std::string& Title() const { return m_title; }
    // Readable while messages wait.
    int MessageDescriptor() const { return m_wake; }
    // Dispatches every waiting message to OnMessage, in order.
    void PumpMessages();
    // Messages that reached the default handling.
    unsigned long DefaultHandled() const { return m_defaultHandled; }

protected:
    // The default handling of a message; overrides handle theirs and call this.
    virtual void OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

private:
    struct Message {
        unsigned id;
        uintptr_t wParam;
        intptr_t lParam;
    };
    friend int ::DigitizerPostMessage(uint32_t, unsigned, uintptr_t, intptr_t);

    uint32_t m_handle = 0;
    std::string m_title;
    int m_wake = -1;
    std::deque<Message> m_queue; // guarded by the process's link table lock
    unsigned long m_defaultHandled = 0;
};

// The driver library "digitize": libdigitize.so in the folder the environment setting
// TOLVANE_DIGITIZER_FOLDER names, else in the program's folder. Entries are looked up at each use.
class DigitizerLibrary {
public:
    DigitizerLibrary() = default;
    ~DigitizerLibrary();
    DigitizerLibrary(const DigitizerLibrary&) = delete;
    DigitizerLibrary& operator=(const DigitizerLibrary&) = delete;

    static std::string Path();
    bool Load();
    void Free();
    bool IsLoaded() const { return m_module != nullptr; }
    void* Entry(const char* name) const;

    using GetDigitizerHandleFn = uint32_t (*)();
    using GoDigitizerFn = int (*)(uint32_t link, int port, int flags);
    using GetDigitizerQuantitiesFn = void (*)(unsigned char* record41);
    using TerminateDigitizerFn = void (*)();

private:
    void* m_module = nullptr;
};

} // namespace platform::digitizer
