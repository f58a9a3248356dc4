// A class factory for kit classes whose construction can fail: the failure reaches a creator by
// class id or ProgID as its HRESULT with the error information set, never as an exception.
#pragma once

#include "platform/com/com.h"

namespace qbxmlkit {

template <class T>
class GuardedFactory : public platform::com::ComObject<platform::com::IClassFactory> {
public:
    HRESULT CreateInstance(platform::com::IUnknown* outer, const IID& iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            return platform::com::CreateComObject<T>(iid, out);
        } catch (const _com_error& e) {
            platform::com::SetErrorInfo(0, e.ErrorInfo());
            return e.Error();
        }
    }
    HRESULT LockServer(BOOL lock) override
    {
        lock ? platform::com::ModuleAddRef() : platform::com::ModuleRelease();
        return S_OK;
    }
};

} // namespace qbxmlkit
