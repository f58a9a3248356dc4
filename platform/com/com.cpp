/*
 * Provides COM's class services for servers held in shared libraries, with the registry as the
 * directory of classes. A creation call goes from ProgID to CLSID, from there to the registered
 * library, then through the library's DllGetClassObject to a factory and the object. The
 * registration functions write the keys that this path reads. Loaded libraries are cached for the
 * process until CoFreeUnusedLibraries drops them. Call cancellation keeps a separate table with
 * one event per thread, and the last part turns failure codes and error records into C++
 * exceptions.
 */
#include "platform/com/com.h"

#include "platform/registry/registry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::com {

using namespace platform::registry;

namespace {

// Guards g_libs. It is not recursive, so code running under it must not come back into
// CoGetClassObject or CoFreeUnusedLibraries.
std::mutex g_libsLock;
std::map<std::string, void*> g_libs; // library path -> dlopen handle
std::atomic<long> g_initCount{0};

using GetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);
using CanUnloadFn = HRESULT (*)();

// The default value of HKCR\<path> as text, when it is a text value.
bool ReadDefault(const std::string& path, std::string& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // The first query asks only for type and size, so that the buffer can be made to fit. Other
    // types, empty data and anything over 65536 bytes are refused.
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0 && size <= 65536;
    if (ok) {
        std::string data(size, '\0');
        ok = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
             ERROR_SUCCESS;
        // Going through c_str() cuts the text at its first NUL and so drops the stored terminator.
        // On failure the caller's text stays untouched.
        if (ok) text = std::string(data.c_str());
    }
    RegCloseKey(key);
    return ok;
}

LSTATUS WriteKey(const std::string& path, const char* valueName, const std::string& value)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // A null value name sets the key's default value. The size counts the closing NUL, as REG_SZ
    // data must include it.
    status = RegSetValueEx(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return status;
}

// For keys that carry meaning by merely existing, such as Programmable.
LSTATUS CreateKey(const std::string& path)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return status;
}

std::string ProgramFolder()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

bool IsFile(const std::string& path)
{
    // stat follows links, so a link to a regular file counts as a file, while a folder does not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The registered file name made a path here: Windows separators turned, a bare name taken
// from the program's folder, "Name.dll" also found as "libName.so".
std::string LibraryFile(const std::string& registered)
{
    std::string path = NativePath(registered);
    // From here on the path holds a slash, which the split into folder and name below relies on.
    if (path.find('/') == std::string::npos) path = ProgramFolder() + "/" + path;
    std::string resolved = ResolvePathNoCase(path);
    if (IsFile(resolved)) return resolved;
    size_t slash = path.find_last_of('/');
    std::string name = path.substr(slash + 1);
    // With the program in /opt/app, a registered Name.dll is first looked for as /opt/app/Name.dll
    // and then as /opt/app/libName.so. The length check keeps a bare ".dll" from becoming
    // "lib.so".
    if (name.size() > 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".dll")) {
        std::string so = path.substr(0, slash + 1) + "lib" + name.substr(0, name.size() - 4) + ".so";
        resolved = ResolvePathNoCase(so);
        if (IsFile(resolved)) return resolved;
    }
    return {};
}

} // namespace

HRESULT ServerGetClassObject(const ClassEntry* entries, size_t count, const CLSID& clsid, const IID& iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // The first entry with the CLSID wins, and its factory function decides whether it supports
    // the interface.
    for (size_t i = 0; i < count; ++i)
        if (entries[i].clsid == clsid) return entries[i].getFactory(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerRegister(const ClassEntry* entries, size_t count, const std::string& modulePath)
{
    // Without a path, InprocServer32 would name no library and the class could never be loaded.
    if (modulePath.empty()) return SELFREG_E_CLASS;
    for (size_t i = 0; i < count; ++i) {
        const ClassEntry& e = entries[i];
        std::string clsidText = GuidToString(e.clsid);
        std::string base = "CLSID\\" + clsidText;
        std::string description = e.description ? e.description : "";
        // Removes the whole old key first, so that subkeys from an earlier registration don't
        // linger. A key that isn't there is no error.
        if (e.replaceClassKey) {
            LSTATUS removed = RegDeleteTree(HKEY_CLASSES_ROOT, base.c_str());
            if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
                return removed == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : SELFREG_E_CLASS;
        }
        // Each later write runs only while s is still ERROR_SUCCESS, so s ends up holding the
        // first failure. Keys written before it stay.
        LSTATUS s = WriteKey(base, nullptr, description);
        if (s == ERROR_SUCCESS) s = WriteKey(base + "\\InprocServer32", nullptr, modulePath);
        if (s == ERROR_SUCCESS && e.threadingModel)
            s = WriteKey(base + "\\InprocServer32", "ThreadingModel", e.threadingModel);
        if (s == ERROR_SUCCESS && e.progId) {
            // Only the link from class to ProgID is optional. ProgIDFromCLSID reads it and finds
            // nothing for a class registered without it, while lookup by ProgID works either way.
            if (e.progIdUnderClsid) s = WriteKey(base + "\\ProgID", nullptr, e.progId);
            if (s == ERROR_SUCCESS) s = WriteKey(e.progId, nullptr, description);
            if (s == ERROR_SUCCESS) s = WriteKey(std::string(e.progId) + "\\CLSID", nullptr, clsidText);
        }
        if (s == ERROR_SUCCESS && e.versionIndependentProgId) {
            std::string vip = e.versionIndependentProgId;
            if (e.progIdUnderClsid) s = WriteKey(base + "\\VersionIndependentProgID", nullptr, vip);
            if (s == ERROR_SUCCESS) s = WriteKey(vip, nullptr, description);
            if (s == ERROR_SUCCESS) s = WriteKey(vip + "\\CLSID", nullptr, clsidText);
            if (s == ERROR_SUCCESS && e.progId) s = WriteKey(vip + "\\CurVer", nullptr, e.progId);
        }
        if (s == ERROR_SUCCESS && e.programmable) s = CreateKey(base + "\\Programmable");
        if (s == ERROR_SUCCESS && e.typeLib) s = WriteKey(base + "\\TypeLib", nullptr, GuidToString(*e.typeLib));
        if (s != ERROR_SUCCESS) return s == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : SELFREG_E_CLASS;
        if (e.categoryCount) {
            // Comes after the writes above because replaceClassKey would delete the category keys,
            // which lie below the class key.
            HRESULT hr = RegisterClassImplCategories(e.clsid, e.categories, e.categoryCount);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

HRESULT ServerUnregister(const ClassEntry* entries, size_t count)
{
    // A failure doesn't stop the loop: the remaining keys and classes are still removed, and the
    // last failure recorded is returned.
    HRESULT result = S_OK;
    for (size_t i = 0; i < count; ++i) {
        const ClassEntry& e = entries[i];
        std::string clsidText = GuidToString(e.clsid);
        // A ProgID now registered to another class is left alone.
        for (const char* progId : {e.progId, e.versionIndependentProgId}) {
            if (!progId) continue;
            CLSID current{};
            if (CLSIDFromProgID(progId, &current) == S_OK && current == e.clsid) {
                LSTATUS s = RegDeleteTree(HKEY_CLASSES_ROOT, progId);
                if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) result = SELFREG_E_CLASS;
            }
        }
        std::string base = "CLSID\\" + clsidText;
        // Takes the InprocServer32, TypeLib and category keys along, as they all lie below the
        // class key.
        LSTATUS s = RegDeleteTree(HKEY_CLASSES_ROOT, base.c_str());
        if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND)
            result = s == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : SELFREG_E_CLASS;
    }
    return result;
}

// Finds the library or program that contains the given address, so a server can pass the address
// of something of its own. The result is empty when the address belongs to no module, which
// ServerRegister then refuses. If realpath fails, the loader's name is returned as it is.
std::string ModulePath(const void* address)
{
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

HRESULT OleRun(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    ComPtr<IRunnableObject> runnable;
    // An object without IRunnableObject has no separate running state, so there is nothing to
    // start and the call succeeds.
    if (FAILED(object->QueryInterface(IRunnableObject::kIID, runnable.OutPtr()))) return S_OK;
    return runnable->Run(nullptr);
}

// The count covers the whole process, not each thread: the call that raises it from 0 gets S_OK
// and the others S_FALSE, which is also a success.
HRESULT CoInitialize(void*) { return g_initCount++ == 0 ? S_OK : S_FALSE; }
void CoUninitialize()
{
    if (g_initCount > 0) --g_initCount;
}

namespace {

// Threads that enabled call cancellation: an eventfd each, and how often they enabled it.
struct Cancellable {
    int event = -1;
    // Enable and disable calls nest; the event lives until this returns to 0.
    int depth = 0;
};
// Held whenever the table or an event in it is changed, so that CoCancelCall can't write to a
// descriptor that its thread is just closing.
std::mutex g_cancelLock;
std::map<DWORD, Cancellable> g_cancellable;

} // namespace

// The kernel's thread id, which is also the key of the cancellation table and what CoCancelCall
// expects.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

HRESULT CoEnableCallCancellation(void*)
{
    std::lock_guard guard(g_cancelLock);
    // A first call creates the entry with event -1 and then opens the eventfd; nested calls find
    // it open and only raise the depth. If opening fails, the entry is erased again, so no entry
    // is left without an event.
    Cancellable& entry = g_cancellable[GetCurrentThreadId()];
    if (entry.event < 0) entry.event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (entry.event < 0) {
        g_cancellable.erase(GetCurrentThreadId());
        return E_OUTOFMEMORY;
    }
    ++entry.depth;
    return S_OK;
}

HRESULT CoDisableCallCancellation(void*)
{
    std::lock_guard guard(g_cancelLock);
    auto found = g_cancellable.find(GetCurrentThreadId());
    if (found == g_cancellable.end()) return CO_E_CANCEL_DISABLED;
    if (--found->second.depth == 0) {
        ::close(found->second.event);
        g_cancellable.erase(found);
    }
    return S_OK;
}

HRESULT CoCancelCall(DWORD threadId, ULONG)
{
    std::lock_guard guard(g_cancelLock);
    auto found = g_cancellable.find(threadId);
    if (found == g_cancellable.end()) return CO_E_CANCEL_DISABLED;
    const uint64_t one = 1;
    // EAGAIN means the event's counter is full, so it is already signalled and the cancel counts
    // as delivered.
    return ::write(found->second.event, &one, sizeof one) == sizeof one || errno == EAGAIN ? S_OK : E_FAIL;
}

// Looks without waiting and without reading the event, so a cancel stays pending and later calls
// report it too, until the thread's last disable closes the event. A thread that never enabled
// cancellation gets S_OK.
HRESULT CoTestCancel()
{
    const int event = CoCallCancelEvent();
    if (event < 0) return S_OK;
    pollfd ready{event, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 ? RPC_E_CALL_CANCELED : S_OK;
}

// Gives the calling thread's descriptor to wait on together with others, or -1 when cancellation
// is not enabled. The table owns it: the caller must not close it or use it after the last
// disable.
int CoCallCancelEvent()
{
    std::lock_guard guard(g_cancelLock);
    auto found = g_cancellable.find(GetCurrentThreadId());
    return found == g_cancellable.end() ? -1 : found->second.event;
}

HRESULT CLSIDFromString(const std::string& text, CLSID* clsid)
{
    if (!clsid) return E_POINTER;
    // 38 is 32 hex digits, four dashes and two braces. ParseGuid also accepts text without braces,
    // so the braced form is enforced here.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return CO_E_CLASSSTRING;
    auto parsed = ParseGuid(text);
    if (!parsed) return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid)
{
    if (!clsid) return E_POINTER;
    std::string text;
    // A backslash would make the name reach into another key's subkeys, so it is refused like an
    // empty name.
    if (progId.empty() || progId.find('\\') != std::string::npos || !ReadDefault(progId + "\\CLSID", text))
        return CO_E_CLASSSTRING;
    return CLSIDFromString(text, clsid);
}

HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string& progId)
{
    std::string text;
    if (!ReadDefault("CLSID\\" + GuidToString(clsid) + "\\ProgID", text)) return REGDB_E_CLASSNOTREG;
    progId = text;
    return S_OK;
}

// Empty when the class has no such key or value, which CoGetClassObject takes as not registered.
std::string InprocServerPath(const CLSID& clsid)
{
    std::string path;
    ReadDefault("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", path);
    return path;
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    std::string registered = InprocServerPath(clsid);
    if (registered.empty()) return REGDB_E_CLASSNOTREG;
    std::string file = LibraryFile(registered);
    if (file.empty()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    void* handle = nullptr;
    {
        // Held over both lookup and load, so two threads asking for the same library don't both
        // load it. It is released before the server's own code is called, since that code may ask
        // for another class.
        std::lock_guard guard(g_libsLock);
        auto it = g_libs.find(file);
        if (it != g_libs.end()) {
            handle = it->second;
        } else {
            // RTLD_NOW makes a library with unresolved symbols fail here instead of at some later
            // call. RTLD_LOCAL keeps its symbols, such as the entry points every server exports,
            // out of the lookup of other libraries.
            handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
            g_libs.emplace(file, handle);
        }
    }
    auto get = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!get) return CO_E_ERRORINDLL;
    return get(clsid, iid, out);
}

HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, IClassFactory::kIID, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // Catches a server that reports success but hands back no factory.
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(nullptr, iid, out);
    // The factory is needed for this one object only and is released whether or not the creation
    // worked.
    factory->Release();
    return hr;
}

HRESULT CoCreateInstance(const std::string& progId, const IID& iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    // Whatever went wrong in the lookup, the caller sees an unregistered class, not the
    // malformed-text code of CLSIDFromProgID.
    if (FAILED(hr)) return REGDB_E_CLASSNOTREG;
    return CoCreateInstance(clsid, iid, out);
}

// Asks each cached library whether it still has objects or locks out. One that answers anything
// but S_OK, or lacks DllCanUnloadNow, stays loaded. The question is asked under g_libsLock, so the
// answering function must not request classes.
void CoFreeUnusedLibraries()
{
    std::lock_guard guard(g_libsLock);
    for (auto it = g_libs.begin(); it != g_libs.end();) {
        auto canUnload = reinterpret_cast<CanUnloadFn>(::dlsym(it->second, "DllCanUnloadNow"));
        if (canUnload && canUnload() == S_OK) {
            ::dlclose(it->second);
            it = g_libs.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT RegisterCategory(const GUID& catid, const std::string& description)
{
    // The description goes into the value named "409", not into the key's default value.
    LSTATUS s = WriteKey("Component Categories\\" + GuidToString(catid), "409", description);
    return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(s);
}

HRESULT RegisterClassImplCategories(const CLSID& clsid, const GUID* catids, size_t count)
{
    if (count && !catids) return E_POINTER;
    for (size_t i = 0; i < count; ++i) {
        // The key's existence is the whole record; it holds no value, and ClassImplementsCategory
        // tests only whether it opens.
        std::string path = "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories\\" + GuidToString(catids[i]);
        HKEY key = nullptr;
        LSTATUS s = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (s != ERROR_SUCCESS) return HRESULT_FROM_WIN32(s);
        RegCloseKey(key);
    }
    return S_OK;
}

HRESULT UnRegisterClassImplCategories(const CLSID& clsid, const GUID* catids, size_t count)
{
    if (count && !catids) return E_POINTER;
    for (size_t i = 0; i < count; ++i) {
        std::string path = "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories\\" + GuidToString(catids[i]);
        LSTATUS s = RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
        // A category that was never registered counts as removed; any other error ends the loop,
        // with the later categories untouched.
        if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(s);
    }
    return S_OK;
}

bool ClassImplementsCategory(const CLSID& clsid, const GUID& catid)
{
    std::string path = "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories\\" + GuidToString(catid);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

} // namespace platform::com

// --- Error information ---------------------------------------------------------------------------

namespace platform::com {

// Fills a new record through ICreateErrorInfo and returns its reading side. The result is null
// when no record can be made, so callers must allow for that. The thread's pending error is not
// touched.
ComPtr<IErrorInfo> MakeErrorInfo(const std::string& source, const std::string& description,
                                 const std::string& helpFile, DWORD helpContext, const GUID& guid)
{
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) return info;
    create->SetSource(source);
    create->SetDescription(description);
    create->SetHelpFile(helpFile);
    create->SetHelpContext(helpContext);
    create->SetGUID(guid);
    create.As(info);
    return info;
}

void RaiseComError(HRESULT hr, const std::string& source, const std::string& description,
                   const std::string& helpFile, DWORD helpContext)
{
    ComPtr<IErrorInfo> info = MakeErrorInfo(source, description, helpFile, helpContext);
    // Detach gives up the local reference without releasing it, so the record outlives this
    // function inside the exception.
    throw _com_error(hr, info.Detach());
}

} // namespace platform::com

// Always throws. The thread's pending record is taken only if the object confirms that it reports
// errors for this interface; otherwise the record could stem from an unrelated earlier call, and
// the exception carries the code alone.
void _com_issue_errorex(HRESULT hr, platform::com::IUnknown* object, const IID& iid)
{
    using namespace platform::com;
    IErrorInfo* info = nullptr;
    ComPtr<ISupportErrorInfo> support;
    if (object && SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.OutPtr())) &&
        support->InterfaceSupportsErrorInfo(iid) == S_OK)
        GetErrorInfo(0, &info);
    throw _com_error(hr, info);
}
