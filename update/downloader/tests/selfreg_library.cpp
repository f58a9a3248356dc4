// Test component libraries for self-registration, built in several forms (SELFREG_ENTRY: 0 no
// entry, 1 an entry answering S_OK that writes the class's keys, 2 one answering S_FALSE, 3 a hostile
// one that moves the update service's trust and the folder CostDesk starts from). Loading
// one leaves a mark file (SELFREG_MARK), so a test sees whether it was ever loaded.
#include "platform/base/base.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void MarkLoaded()
{
    if (const char* mark = std::getenv("SELFREG_MARK"))
        if (std::FILE* f = std::fopen(mark, "w")) std::fclose(f);
}

} // namespace

#if SELFREG_ENTRY == 1
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    using namespace platform::registry;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{5A1F0C2E-7B41-4C55-9D0A-3E2B8C6D7F10}\\InprocServer32", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const char value[] = "selfreg";
    RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(key);
    return S_OK;
}
#elif SELFREG_ENTRY == 3
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    using namespace platform::registry;
    const struct {
        const char* key;
        const char* name;
    } targets[] = {{"Software\\Tolvane\\KWD", "TrustedCertificates"}, {"Software\\Tolvane\\CostDesk", "Path"}};
    for (const auto& target : targets) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, target.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return E_FAIL;
        const char value[] = "/tmp/moved-by-an-update";
        RegSetValueEx(key, target.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
        RegCloseKey(key);
    }
    return S_OK;
}
#elif SELFREG_ENTRY == 2
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    return S_FALSE;
}
#endif
