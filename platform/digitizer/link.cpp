/*
 * Carries messages from driver threads to the thread that owns a link, and loads the driver
 * library. One process-wide table holds the name ids and the live handles, and its single mutex
 * also guards the queue of each link. A post finds the link by handle, queues the message and
 * raises the link's eventfd; the owner, woken by that descriptor, pumps the queue into OnMessage.
 * Posts reach a link just between Create and Destroy.
 */
#include "platform/digitizer/link.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

struct LinkTable {
    std::mutex lock;
    std::map<std::string, unsigned> names;
    std::map<uint32_t, platform::digitizer::LinkWindow*> links;
    uint32_t nextHandle = 1;
};

LinkTable& Table()
{
    static LinkTable table;
    return table;
}

} // namespace

extern "C" unsigned DigitizerRegisterMessage(const char* name)
{
    if (!name || !*name)
        return 0;
    auto& table = Table();
    std::lock_guard lock(table.lock);
    auto [it, added] = table.names.emplace(name, 0);
    if (added) {
        if (table.names.size() > 0x4000) {
            table.names.erase(it);
            return 0;
        }
        // Accepted names stay in the table, so its size yields a fresh id: the first name gets
        // 0xC000 and the 0x4000th gets 0xFFFF, the last 16-bit value.
        it->second = 0xC000u + static_cast<unsigned>(table.names.size() - 1);
    }
    return it->second;
}

extern "C" int DigitizerPostMessage(uint32_t link, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto& table = Table();
    // Held through the write below, so a Destroy on another thread cannot withdraw the link
    // between the lookup and the use of its queue and descriptor.
    std::lock_guard lock(table.lock);
    auto it = table.links.find(link);
    if (it == table.links.end())
        return 0;
    platform::digitizer::LinkWindow* window = it->second;
    window->m_queue.push_back({message, wParam, lParam});
    uint64_t one = 1;
    return ::write(window->MessageDescriptor(), &one, sizeof one) == sizeof one ? 1 : 0;
}

namespace platform::digitizer {

LinkWindow::LinkWindow()
{
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

LinkWindow::~LinkWindow()
{
    // The handle is withdrawn first, so no post can write to the descriptor once it is closed.
    Destroy();
    if (m_wake >= 0)
        ::close(m_wake);
}

HRESULT LinkWindow::Create(const std::string& title)
{
    if (m_handle != 0 || m_wake < 0)
        return E_FAIL;
    auto& table = Table();
    std::lock_guard lock(table.lock);
    m_handle = table.nextHandle++;
    if (m_handle == 0)
        m_handle = table.nextHandle++;
    m_title = title;
    table.links[m_handle] = this;
    return 0;
}

void LinkWindow::Destroy()
{
    if (m_handle == 0)
        return;
    auto& table = Table();
    std::lock_guard lock(table.lock);
    table.links.erase(m_handle);
    m_queue.clear();
    m_handle = 0;
}

void LinkWindow::PumpMessages()
{
    // The count is cleared before the queue is drained. A post that comes later raises the
    // descriptor again, so its message is not left without a wake-up.
    uint64_t count;
    (void)!::read(m_wake, &count, sizeof count);
    for (;;) {
        Message message;
        {
            // Released before OnMessage runs, so a handler may post or call Destroy without
            // deadlocking on this non-recursive mutex.
            std::lock_guard lock(Table().lock);
            if (m_queue.empty())
                return;
            message = m_queue.front();
            m_queue.pop_front();
        }
        OnMessage(message.id, message.wParam, message.lParam);
    }
}

void LinkWindow::OnMessage(unsigned, uintptr_t, intptr_t)
{
    ++m_defaultHandled;
}

DigitizerLibrary::~DigitizerLibrary()
{
    Free();
}

std::string DigitizerLibrary::Path()
{
    const char* folder = std::getenv("TOLVANE_DIGITIZER_FOLDER");
    std::filesystem::path base;
    if (folder && *folder) {
        base = folder;
    } else {
        std::error_code ec;
        base = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    }
    return (base / "libdigitize.so").string();
}

bool DigitizerLibrary::Load()
{
    if (!m_module)
        m_module = ::dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_module != nullptr;
}

void DigitizerLibrary::Free()
{
    if (m_module) {
        ::dlclose(m_module);
        m_module = nullptr;
    }
}

void* DigitizerLibrary::Entry(const char* name) const
{
    // On Linux a null handle is RTLD_DEFAULT, which would make dlsym search the whole program
    // instead of the driver.
    return m_module ? ::dlsym(m_module, name) : nullptr;
}

} // namespace platform::digitizer
