// The Extract server: one creatable class, Exe16Info.
#include "plugins/extract/Exe16Objects.h"

namespace {

using namespace platform::com;

class Exe16InfoFactory : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return extract::CreateExe16Info(iid, out);
    }
    HRESULT LockServer(BOOL lock) override
    {
        lock ? ModuleAddRef() : ModuleRelease();
        return S_OK;
    }
};

HRESULT GetExe16InfoFactory(const IID& iid, void** out) { return CreateComObject<Exe16InfoFactory>(iid, out); }

const ClassEntry kClasses[] = {{
    .clsid = CLSID_Exe16Info,
    .progId = kExe16InfoProgId,
    .versionIndependentProgId = kExe16InfoVersionIndependentProgId,
    .description = "Exe16Info Class",
    .threadingModel = "Apartment",
    .getFactory = &GetExe16InfoFactory,
    // No type library is shipped; its id is written for callers that look for it.
    .typeLib = &LIBID_EXTRACTLib,
    .programmable = true,
}};

} // namespace

TOLVANE_COM_SERVER(kClasses)
