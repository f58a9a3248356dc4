// A private registry with the fake add-in libraries registered, and a cache installed as the
// application's, for one test.
#pragma once

#include "EstimateTestSupport.h"
#include "FakeAddIns.h"
#include "platform/registry/tests/TempRegistry.h"

#include <dlfcn.h>

inline HRESULT RegisterFakeLibrary(const char* path)
{
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
    const HRESULT hr = entry ? entry() : E_FAIL;
    ::dlclose(handle);
    return hr;
}

class AddInTest : public EstimateTest {
protected:
    AddInTest() : m_previousCache(SetAddInCache(&cache)) {}
    ~AddInTest() override
    {
        cache.Clear();
        SetAddInCache(m_previousCache);
    }
    void SetUp() override { ASSERT_EQ(RegisterFakeLibrary(FAKE_ADDINS_LIBRARY), S_OK); }

    // Creates fake add-in n in the cache and gives its state.
    FakeAddInState& Start(int n)
    {
        EXPECT_EQ(cache.Create(FakeAddInClsid(n)), S_OK);
        FakeAddInState* state = FakeState(cache, FakeAddInClsid(n));
        if (!state) throw std::runtime_error("fake add-in did not start");
        return *state;
    }

    TempRegistry registry;
    ComObjectCache cache;

private:
    ComObjectCache* m_previousCache;
};
