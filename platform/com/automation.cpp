// Automation values, the variant enumerator, per-thread error information and the task allocator.
#include "platform/com/com.h"

#include <cstdlib>

namespace platform::com {

VARIANT VARIANT::I2(int16_t value)
{
    VARIANT v;
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

VARIANT VARIANT::I4(int32_t value)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT VARIANT::Bstr(std::string value)
{
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = std::move(value);
    return v;
}

VARIANT VARIANT::Dispatch(IUnknown* object)
{
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.punkVal = ComPtr<IUnknown>(object);
    return v;
}

VARIANT VARIANT::Unknown(IUnknown* object)
{
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = ComPtr<IUnknown>(object);
    return v;
}

VARIANT VARIANT::Error(HRESULT code)
{
    VARIANT v;
    v.vt = VT_ERROR;
    // The result code shares the 32-bit integer member with I4, so vt alone tells the two apart.
    v.lVal = code;
    return v;
}

VARIANT VARIANT::Bool(bool value)
{
    VARIANT v;
    v.vt = VT_BOOL;
    // Automation's true is -1, all 16 bits set, not 1; code comparing with VARIANT_TRUE depends on
    // it.
    v.iVal = value ? -1 : 0;
    return v;
}

namespace {

// Walks a list that is never changed after creation. Clones share the list through the shared
// pointer and keep only their own position, so moving one does not move another. The position
// stays between 0 and the list's size.
class VariantEnumerator : public ComObject<IEnumVARIANT> {
public:
    VariantEnumerator(std::shared_ptr<const std::vector<VARIANT>> items, size_t position)
        : m_items(std::move(items)), m_position(position)
    {
    }

    HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override
    {
        // Cleared before the checks so that a refused call also reports zero items.
        if (fetched) *fetched = 0;
        if (count && !items) return E_POINTER;
        // Several items at once need somewhere to say how many came.
        if (count > 1 && !fetched) return E_INVALIDARG;
        ULONG done = 0;
        while (done < count && m_position < m_items->size()) items[done++] = (*m_items)[m_position++];
        if (fetched) *fetched = done;
        // With three items and the position at 2, Next(2) copies one item, reports 1 and returns
        // S_FALSE. Asking for none returns S_OK even at the end.
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // Comparing with what is left, instead of adding first, keeps the position within the list
        // for a huge count. Skipping exactly to the end is still S_OK.
        size_t left = m_items->size() - m_position;
        if (count > left) {
            m_position = m_items->size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    // The copy starts at the current position, not at the first item.
    HRESULT Clone(IEnumVARIANT** out) override
    {
        return CreateComObject<VariantEnumerator>(IEnumVARIANT::kIID, reinterpret_cast<void**>(out), m_items,
                                                  m_position);
    }

private:
    std::shared_ptr<const std::vector<VARIANT>> m_items;
    size_t m_position;
};

// One object with two faces: the maker fills it through ICreateErrorInfo, and the reader gets the
// same fields through IErrorInfo. A getter given a null pointer returns E_POINTER.
class ErrorRecord : public ComObject<ICreateErrorInfo, IErrorInfo> {
public:
    HRESULT SetGUID(const GUID& guid) override { return m_guid = guid, S_OK; }
    HRESULT SetSource(const std::string& source) override { return m_source = source, S_OK; }
    HRESULT SetDescription(const std::string& description) override { return m_description = description, S_OK; }
    HRESULT SetHelpFile(const std::string& helpFile) override { return m_helpFile = helpFile, S_OK; }
    HRESULT SetHelpContext(DWORD helpContext) override { return m_helpContext = helpContext, S_OK; }

    HRESULT GetGUID(GUID* guid) override { return guid ? (*guid = m_guid, S_OK) : E_POINTER; }
    HRESULT GetSource(std::string* source) override { return source ? (*source = m_source, S_OK) : E_POINTER; }
    HRESULT GetDescription(std::string* description) override
    {
        return description ? (*description = m_description, S_OK) : E_POINTER;
    }
    HRESULT GetHelpFile(std::string* helpFile) override
    {
        return helpFile ? (*helpFile = m_helpFile, S_OK) : E_POINTER;
    }
    HRESULT GetHelpContext(DWORD* helpContext) override
    {
        return helpContext ? (*helpContext = m_helpContext, S_OK) : E_POINTER;
    }

private:
    GUID m_guid{};
    std::string m_source, m_description, m_helpFile;
    DWORD m_helpContext = 0;
};

// The one pending error record of each thread. SetErrorInfo replaces it and GetErrorInfo takes it
// out, so threads never see each other's errors.
thread_local ComPtr<IErrorInfo> t_errorInfo;

} // namespace

HRESULT CreateVariantEnumerator(std::vector<VARIANT> items, IUnknown** out)
{
    // Moved into a shared constant vector once, so that cloning costs no copy of the items.
    auto shared = std::make_shared<const std::vector<VARIANT>>(std::move(items));
    return CreateComObject<VariantEnumerator>(IID_IUnknown, reinterpret_cast<void**>(out), std::move(shared),
                                              size_t{0});
}

HRESULT CreateErrorInfo(ICreateErrorInfo** out)
{
    return CreateComObject<ErrorRecord>(ICreateErrorInfo::kIID, reinterpret_cast<void**>(out));
}

// Replaces whatever record was pending on this thread; the first argument is ignored.
HRESULT SetErrorInfo(DWORD, IErrorInfo* info)
{
    t_errorInfo = ComPtr<IErrorInfo>(info);
    return S_OK;
}

// Reading empties the slot: the held reference passes to the caller, who must release it. A second
// call in a row gives null and S_FALSE.
HRESULT GetErrorInfo(DWORD, IErrorInfo** info)
{
    if (!info) return E_POINTER;
    *info = t_errorInfo.Detach();
    return *info ? S_OK : S_FALSE;
}

// Returns hr as it came, so a method can report and return in one statement. If the record can't
// be made, the code still gets through and the thread's earlier record stays in place.
HRESULT ReportError(const std::string& source, const std::string& description, const IID& iid, HRESULT hr)
{
    ComPtr<ICreateErrorInfo> record;
    if (SUCCEEDED(CreateErrorInfo(record.ReleaseAndGetAddressOf()))) {
        record->SetGUID(iid);
        record->SetSource(source);
        record->SetDescription(description);
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(record.As(info))) SetErrorInfo(0, info.Get());
    }
    return hr;
}

// malloc(0) may return null, which a caller would take for lack of memory, so an empty request
// asks for one byte.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

} // namespace platform::com
