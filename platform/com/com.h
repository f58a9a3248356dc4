// The component runtime: IUnknown-shaped interfaces, reference-counted objects, class factories,
// in-process servers (shared libraries exporting DllGetClassObject, DllRegisterServer,
// DllUnregisterServer and DllCanUnloadNow) and creation by class id or ProgID through the
// registry (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, HKEY_CLASSES_ROOT\<ProgID>\CLSID).
//
// An interface is an abstract class deriving from IUnknown (or from another interface, named by
// `using Base = ...;`) with its id in `static constexpr GUID kIID`. An object derives from
// ComObject<Interfaces...>; a server library lists its classes in a ClassEntry table and
// defines its exports with TOLVANE_COM_SERVER(table).
#pragma once

#include "platform/base/base.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::com {

constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
    static constexpr GUID kIID = IID_IUnknown;
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    static constexpr GUID kIID = IID_IClassFactory;
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

// An owning interface pointer.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit ComPtr(T* p) : m_p(p)
    {
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    // Takes over a reference the caller owns.
    void Attach(T* p)
    {
        Reset();
        m_p = p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    // For out-arguments: releases what is held and gives the address to fill.
    T** ReleaseAndGetAddressOf()
    {
        Reset();
        return &m_p;
    }
    void** OutPtr() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }
    template <class U>
    HRESULT As(ComPtr<U>& out) const
    {
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(U::kIID, out.OutPtr());
    }

private:
    T* m_p = nullptr;
};

// Live objects and server locks of the module (each shared library has its own count).
namespace detail {
[[gnu::visibility("hidden")]] inline std::atomic<long> g_moduleRefs{0};
template <class I>
constexpr bool Answers(const IID& iid)
{
    if (iid == I::kIID) return true;
    if constexpr (requires { typename I::Base; })
        return Answers<typename I::Base>(iid);
    else
        return false;
}
} // namespace detail
// Hidden like the count, so a library's objects never count in another library that happens to
// export the same inline code.
[[gnu::visibility("hidden")]] inline void ModuleAddRef() { ++detail::g_moduleRefs; }
[[gnu::visibility("hidden")]] inline void ModuleRelease() { --detail::g_moduleRefs; }
[[gnu::visibility("hidden")]] inline long ModuleRefCount() { return detail::g_moduleRefs.load(); }

// Reference counting and QueryInterface for the listed interfaces (and their bases). The count
// starts at 0; CreateComObject hands out the first reference.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() { ModuleAddRef(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown)
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        else if (!(Try<First>(iid, out) || (Try<Rest>(iid, out) || ...)))
            *out = QueryOther(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~ComObject() override { ModuleRelease(); }
    // Interfaces beyond the listed ones: return the pointer (not yet AddRef'd) or null.
    virtual void* QueryOther(const IID&) { return nullptr; }

private:
    template <class I>
    bool Try(const IID& iid, void** out)
    {
        if (!detail::Answers<I>(iid)) return false;
        *out = static_cast<I*>(this);
        return true;
    }
    std::atomic<ULONG> m_refs{0};
};

// Makes a T and asks it for iid. A T with `HRESULT FinalConstruct()` finishes its construction
// there (holding one reference); when that fails the half-made object is destroyed and its
// result returned, so a class can refuse creation with error information set.
template <class T, class... Args>
HRESULT CreateComObject(const IID& iid, void** out, Args&&... args)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    T* object = new T(std::forward<Args>(args)...);
    object->AddRef();
    if constexpr (requires { object->FinalConstruct(); }) {
        HRESULT constructed = object->FinalConstruct();
        if (FAILED(constructed)) {
            object->Release();
            return constructed;
        }
    }
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

template <class T>
class ClassFactory : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateComObject<T>(iid, out);
    }
    HRESULT LockServer(BOOL lock) override
    {
        lock ? ModuleAddRef() : ModuleRelease();
        return S_OK;
    }
};

// One creatable class of a server library.
struct ClassEntry {
    CLSID clsid;
    const char* progId;                   // "Maker.Class.1"
    const char* versionIndependentProgId; // "Maker.Class", or null
    const char* description;
    const char* threadingModel;           // "Apartment", "Free", "Both"
    HRESULT (*getFactory)(const IID& iid, void** out);
    const GUID* categories = nullptr;     // component categories the class implements
    size_t categoryCount = 0;
    const GUID* typeLib = nullptr;        // written as the class's TypeLib value
    bool programmable = false;            // adds the class's Programmable key
    // False: the ProgID keys exist, but the class id key names no ProgID (a property page that
    // hosts find by class id only).
    bool progIdUnderClsid = true;
    // True: registration first removes the class id key with all below it, so nothing of an
    // earlier registration survives.
    bool replaceClassKey = false;
};

template <class T>
HRESULT FactoryOf(const IID& iid, void** out)
{
    return CreateComObject<ClassFactory<T>>(iid, out);
}

// The work of the four exports over a class table.
HRESULT ServerGetClassObject(const ClassEntry* entries, size_t count, const CLSID& clsid, const IID& iid,
                             void** out);
HRESULT ServerRegister(const ClassEntry* entries, size_t count, const std::string& modulePath);
HRESULT ServerUnregister(const ClassEntry* entries, size_t count);
// The file of the shared library or program that holds address.
std::string ModulePath(const void* address);

// --- Automation values ----------------------------------------------------------------------
using VARTYPE = uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UNKNOWN = 13;

// The automation values components pass: empty, 16- and 32-bit integers, text (Windows-1252
// bytes, as every text here) and an interface pointer. VT_DISPATCH marks an object's automation
// interface, VT_UNKNOWN any other; either may be null. The variant holds one reference of its
// own, so copies and clears need no care from the caller. Only the member vt names is meaningful.
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    int16_t iVal = 0;
    int32_t lVal = 0;
    std::string bstrVal;
    ComPtr<IUnknown> punkVal;

    static VARIANT I2(int16_t value);
    static VARIANT I4(int32_t value);
    static VARIANT Bstr(std::string value);
    static VARIANT Dispatch(IUnknown* object); // adds a reference
    static VARIANT Unknown(IUnknown* object);  // adds a reference
    // VT_ERROR carries its status code in lVal; VT_BOOL its value in iVal (-1 true, 0 false).
    static VARIANT Error(HRESULT code);
    static VARIANT Bool(bool value);
    void Clear() { *this = VARIANT(); }
};

// Late-bound calls by dispatch id, as outside automation servers answer them: a method with
// positional arguments (first argument first) and an optional result.
using DISPID = int32_t;
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IDispatch : IUnknown {
    static constexpr GUID kIID = IID_IDispatch;
    // DISP_E_MEMBERNOTFOUND for an unknown id. result may be null when the caller wants none.
    virtual HRESULT Invoke(DISPID id, const std::vector<VARIANT>& arguments, VARIANT* result) = 0;
};
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);

inline constexpr IID IID_IEnumVARIANT{0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IEnumVARIANT : IUnknown {
    static constexpr GUID kIID = IID_IEnumVARIANT;
    // Fills up to count items; S_FALSE when fewer were left. fetched may be null.
    virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) = 0;
};

// An enumerator (as a collection's _NewEnum hands out) over its own copy of items, so changes to
// the collection afterwards do not reach it. Clones share the copy and keep their own position.
HRESULT CreateVariantEnumerator(std::vector<VARIANT> items, IUnknown** out);

// --- Error information ------------------------------------------------------------------------
// Each thread holds at most one error record: a server sets it before returning a failure, the
// caller takes it (GetErrorInfo empties the slot). Records live in this library, so a process
// has one slot per thread whichever component library sets it.
inline constexpr IID IID_IErrorInfo{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo{0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct IErrorInfo : IUnknown {
    static constexpr GUID kIID = IID_IErrorInfo;
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(std::string* source) = 0;
    virtual HRESULT GetDescription(std::string* description) = 0;
    virtual HRESULT GetHelpFile(std::string* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr GUID kIID = IID_ICreateErrorInfo;
    virtual HRESULT SetGUID(const GUID& guid) = 0;
    virtual HRESULT SetSource(const std::string& source) = 0;
    virtual HRESULT SetDescription(const std::string& description) = 0;
    virtual HRESULT SetHelpFile(const std::string& helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

// Answered by objects that set error information: S_OK for the interfaces whose failures carry
// it, S_FALSE for others.
struct ISupportErrorInfo : IUnknown {
    static constexpr GUID kIID = IID_ISupportErrorInfo;
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;
};

// A new, empty record; it also answers IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces the thread's record (null clears it).
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Takes the thread's record: S_OK with it, S_FALSE and null when there is none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
// Sets the thread's record from its parts (an empty source stays empty) and returns hr, the way
// a server ends a failing call.
HRESULT ReportError(const std::string& source, const std::string& description, const IID& iid, HRESULT hr);

// --- Task allocator ---------------------------------------------------------------------------
// Memory handed across component boundaries; whoever receives it frees it with CoTaskMemFree.
// A request for 0 bytes still gives a pointer. Null when memory is short.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* block);

// --- Running objects and property pages ------------------------------------------------------
inline constexpr IID IID_IRunnableObject{0x00000126, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Objects that must be started before use (a local server's objects); in-process objects that
// do not answer it run as soon as they exist.
struct IRunnableObject : IUnknown {
    static constexpr GUID kIID = IID_IRunnableObject;
    virtual HRESULT Run(void* bindContext) = 0;
    virtual BOOL IsRunning() = 0;
};

// Puts the object in its running state: IRunnableObject::Run when it answers that interface,
// else S_OK. E_INVALIDARG for null.
HRESULT OleRun(IUnknown* object);

// A counted array of class ids whose block comes from CoTaskMemAlloc; the receiver frees it.
struct CAUUID {
    ULONG cElems = 0;
    GUID* pElems = nullptr;
};

struct PageSize {
    LONG cx = 0;
    LONG cy = 0;
};

struct PageRect {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

// What a property page tells its frame: title, size in pixels, doc string, help file and topic.
// The frame sets cb to kPropPageInfoSize before asking, as pages may check it.
inline constexpr ULONG kPropPageInfoSize = 28;
struct PROPPAGEINFO {
    ULONG cb = 0;
    std::string pszTitle;
    PageSize size;
    std::string pszDocString;
    std::string pszHelpFile;
    DWORD dwHelpContext = 0;
};

inline constexpr IID IID_ISpecifyPropertyPages{0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyPageSite{0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyPage{0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct ISpecifyPropertyPages : IUnknown {
    static constexpr GUID kIID = IID_ISpecifyPropertyPages;
    // Fills pages with the class ids of the object's property pages.
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

// Status flags a page passes to OnStatusChange.
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x01;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x02;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x04;

// The frame (property sheet) that holds a page.
struct IPropertyPageSite : IUnknown {
    static constexpr GUID kIID = IID_IPropertyPageSite;
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(DWORD* localeId) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    // message is the frame's keyboard event, or null.
    virtual HRESULT TranslateAccelerator(void* message) = 0;
};

} // namespace platform::com

class wxWindow;

namespace platform::com {

// A page that edits the objects it is given. Its window is a child of the frame's window (a
// wxWindow) between Activate and Deactivate.
struct IPropertyPage : IUnknown {
    static constexpr GUID kIID = IID_IPropertyPage;
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    virtual HRESULT Activate(wxWindow* parent, const PageRect* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT cmdShow) = 0;
    virtual HRESULT Move(const PageRect* rect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(const std::string& helpDir) = 0;
    virtual HRESULT TranslateAccelerator(void* message) = 0;
};

// --- Clients ------------------------------------------------------------------------------
// No apartments here: these only count calls.
HRESULT CoInitialize(void* reserved = nullptr);
void CoUninitialize();

// Cancelling a thread's outgoing calls from another thread, as CoCancelCall does. A thread enables
// cancellation for the span of the calls that may be cancelled; CoCancelCall(its id) then marks its
// calls cancelled until it disables cancellation again. A component that waits on a peer polls
// CoCallCancelEvent() beside its own descriptors (readable once cancelled) and ends the wait,
// failing the call with RPC_E_CALL_CANCELED. Process-wide: one table in this shared library.
constexpr HRESULT RPC_E_CALL_CANCELED = static_cast<HRESULT>(0x80010002u);
constexpr HRESULT CO_E_CANCEL_DISABLED = static_cast<HRESULT>(0x80010140u);
DWORD GetCurrentThreadId();
HRESULT CoEnableCallCancellation(void* reserved = nullptr);
HRESULT CoDisableCallCancellation(void* reserved = nullptr);
// CO_E_CANCEL_DISABLED when the thread has not enabled cancellation (or has ended it).
HRESULT CoCancelCall(DWORD threadId, ULONG timeout = 0);
// RPC_E_CALL_CANCELED when the calling thread's calls were cancelled, else S_OK.
HRESULT CoTestCancel();
// The calling thread's cancel descriptor, -1 when it has not enabled cancellation.
int CoCallCancelEvent();

// HKEY_CLASSES_ROOT\<ProgID>\CLSID; the ProgID matched without regard to case.
// CO_E_CLASSSTRING when it is not registered.
HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID; REGDB_E_CLASSNOTREG when absent.
HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string& progId);
// Braced class-id text; CO_E_CLASSSTRING when it is not one.
HRESULT CLSIDFromString(const std::string& text, CLSID* clsid);
// The registered library of a class (InprocServer32 default value), or empty.
std::string InprocServerPath(const CLSID& clsid);

// Loads the class's registered library (once) and asks its DllGetClassObject.
// REGDB_E_CLASSNOTREG for an unregistered class, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the
// library cannot be loaded, CO_E_ERRORINDLL when it has no DllGetClassObject.
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out);
HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** out);
HRESULT CoCreateInstance(const std::string& progId, const IID& iid, void** out);
template <class T>
HRESULT CoCreateInstance(const CLSID& clsid, ComPtr<T>& out)
{
    return CoCreateInstance(clsid, T::kIID, out.OutPtr());
}
template <class T>
HRESULT CoCreateInstance(const std::string& progId, ComPtr<T>& out)
{
    return CoCreateInstance(progId, T::kIID, out.OutPtr());
}
// Unloads the loaded libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Component categories: HKEY_CLASSES_ROOT\Component Categories\{catid} with the description
// under "409", and HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid}.
HRESULT RegisterCategory(const GUID& catid, const std::string& description);
HRESULT RegisterClassImplCategories(const CLSID& clsid, const GUID* catids, size_t count);
HRESULT UnRegisterClassImplCategories(const CLSID& clsid, const GUID* catids, size_t count);
bool ClassImplementsCategory(const CLSID& clsid, const GUID& catid);

// --- Error records as exceptions ---------------------------------------------------------------
// Beside its HRESULT a failed call can leave a record of where it arose and why; the caller takes it
// once with GetErrorInfo, or receives it inside the _com_error a wrapper throws.
// A filled record.
ComPtr<IErrorInfo> MakeErrorInfo(const std::string& source, const std::string& description,
                                 const std::string& helpFile = {}, DWORD helpContext = 0,
                                 const GUID& guid = GUID_NULL);

} // namespace platform::com

// A failed COM call raised as an exception: the HRESULT and, when the failing side left one,
// its error information.
class _com_error : public std::exception {
public:
    // Takes over the caller's reference to info, or takes one of its own when addRef is true.
    explicit _com_error(HRESULT hr, platform::com::IErrorInfo* info = nullptr, bool addRef = false)
        : m_hr(hr)
    {
        if (info && addRef) info->AddRef();
        m_info.Attach(info);
        m_what = Description();
        if (m_what.empty()) m_what = "COM error";
    }
    HRESULT Error() const { return m_hr; }
    // Borrowed; null when the error carries no information.
    platform::com::IErrorInfo* ErrorInfo() const { return m_info.Get(); }
    std::string Source() const { return Field(&platform::com::IErrorInfo::GetSource); }
    std::string Description() const { return Field(&platform::com::IErrorInfo::GetDescription); }
    std::string HelpFile() const { return Field(&platform::com::IErrorInfo::GetHelpFile); }
    DWORD HelpContext() const
    {
        DWORD context = 0;
        if (m_info) m_info->GetHelpContext(&context);
        return context;
    }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string Field(HRESULT (platform::com::IErrorInfo::*get)(std::string*)) const
    {
        std::string text;
        if (m_info) (m_info.Get()->*get)(&text);
        return text;
    }

    HRESULT m_hr;
    platform::com::ComPtr<platform::com::IErrorInfo> m_info;
    std::string m_what;
};

[[noreturn]] inline void _com_issue_error(HRESULT hr) { throw _com_error(hr); }
// Throws hr with the thread's error information when object says it leaves some for iid.
[[noreturn]] void _com_issue_errorex(HRESULT hr, platform::com::IUnknown* object, const IID& iid);

namespace platform::com {
// Throws hr carrying a record with these fields.
[[noreturn]] void RaiseComError(HRESULT hr, const std::string& source, const std::string& description,
                                const std::string& helpFile = {}, DWORD helpContext = 0);
} // namespace platform::com

// Defines the four exports of a server library over a ClassEntry table.
#define TOLVANE_COM_SERVER(table)                                                                     \
    namespace {                                                                                       \
    void TolvaneComModuleAnchor() {}                                                                  \
    }                                                                                                 \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                     \
        const CLSID& clsid, const IID& iid, void** out)                                               \
    {                                                                                                 \
        return ::platform::com::ServerGetClassObject(table, std::size(table), clsid, iid, out);       \
    }                                                                                                 \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                    \
    {                                                                                                 \
        return ::platform::com::ServerRegister(                                                       \
            table, std::size(table),                                                                  \
            ::platform::com::ModulePath(reinterpret_cast<const void*>(&TolvaneComModuleAnchor)));     \
    }                                                                                                 \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                  \
    {                                                                                                 \
        return ::platform::com::ServerUnregister(table, std::size(table));                            \
    }                                                                                                 \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()                      \
    {                                                                                                 \
        return ::platform::com::ModuleRefCount() == 0 ? S_OK : S_FALSE;                               \
    }
