// A private registry with the fake add-in libraries registered, and a cache installed as the
// application's, for one test.
#pragma once

#include "EstimateFileSupport.h"
#include "cmake/TestEnv.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "FakeAddIns.h"
#include "platform/registry/tests/TempRegistry.h"

#include <dlfcn.h>
#include <map>

// Gives a test its own add-in world: a temporary registry, a cache and in-memory settings.
// AddInTest installs the cache and services when constructed, registers the fake library in SetUp,
// and puts the previous ones back when destroyed. Tests then call Start to create a fake add-in
// and script it through the state it returns.
inline constexpr CLSID kMatrixA{0x7A000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr CLSID kMatrixB{0x7A000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

inline HRESULT RegisterFakeLibrary(const char* path)
{
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
    // A library without the entry point counts as a failure, just like one that does not load.
    const HRESULT hr = entry ? entry() : E_FAIL;
    ::dlclose(handle);
    return hr;
}

// Stand-alone services whose user profile and machine numbers are held in memory.
struct AddInServices : CTestDocumentServices {
    // Both maps are keyed by section and entry joined with a slash, so section "A" and entry "B"
    // are found under "A/B".
    std::map<std::string, std::string> profile;
    std::map<std::string, int> machine;
    int GetMachineProfileInt(const std::string& section, const std::string& entry, int defaultValue) const override
    {
        auto it = machine.find(section + "/" + entry);
        return it == machine.end() ? defaultValue : it->second;
    }
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue) const override
    {
        auto it = profile.find(section + "/" + entry);
        return it == profile.end() ? defaultValue : it->second;
    }
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) override
    {
        profile[section + "/" + entry] = value;
        return true;
    }
};

class AddInTest : public EstimateFileTest {
protected:
    // The base fixture has already installed its own services, so those are what gets remembered
    // and later restored.
    AddInTest() : m_previousCache(SetAddInCache(&cache)) { m_previousServices = SetDocumentServices(&appServices); }
    ~AddInTest() override
    {
        // The add-ins are released while this cache and these services are still the installed
        // ones.
        cache.Clear();
        SetAddInCache(m_previousCache);
        SetDocumentServices(m_previousServices);
    }
    void SetUp() override { ASSERT_EQ(RegisterFakeLibrary(TestEnv("FAKE_ADDINS_LIBRARY")), S_OK); }

    // Creates fake add-in n in the cache and gives its state.
    FakeAddInState& Start(int n)
    {
        EXPECT_EQ(cache.Create(FakeAddInClsid(n)), S_OK);
        FakeAddInState* state = FakeState(cache, FakeAddInClsid(n));
        // Start returns a reference and so cannot use a fatal ASSERT; throwing ends the test
        // instead of going on with a null state.
        if (!state) throw std::runtime_error("fake add-in did not start");
        return *state;
    }

    // A cost line priced from the area-factor matrix (none for GUID_NULL).
    static CParagraph* AddMatrixLine(CEstimateDoc& doc, const CLSID& matrix, double material = 100)
    {
        CParagraph* line = AddCostLine(doc, material, 0, 0);
        if (matrix != GUID_NULL) {
            CParagraphAttributes attributes;
            attributes.SetMatrixId(matrix);
            line->SetAttributes(attributes);
        }
        return line;
    }

    // Takes a string id; the base function, hidden by this one, takes the text itself.
    int CountPrompts(unsigned id) const { return EstimateFileTest::CountPrompts(LoadEstimateString(id)); }

    // Declared before the cache so that it is destroyed after it.
    TempRegistry registry;
    ComObjectCache cache;
    AddInServices appServices;

private:
    ComObjectCache* m_previousCache;
    CDocumentServices* m_previousServices = nullptr;
};
