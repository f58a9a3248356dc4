// Shared by the property-sheet tests: the fake page library registered in a private registry,
// and objects that list page classes.
#pragma once

#include "FakePages.h"
#include "cmake/TestEnv.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <vector>

namespace optionstest {

using namespace platform::com;

// Registers the fake page library for the test program's life.
class FakePagesRegistered : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_registry = std::make_unique<TempRegistry>();
        // Kept loaded (RTLD_NODELETE): unloading the desktop stack it links would leave that stack's
        // start-up allocations to the leak check.
        void* handle = ::dlopen(TestEnv("FAKE_PAGES_LIBRARY"), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ::dlclose(handle);
    }
    void TearDown() override { m_registry.reset(); }

private:
    std::unique_ptr<TempRegistry> m_registry;
};

// An object whose property pages are the given classes.
class ListingObject : public ComObject<ISpecifyPropertyPages> {
public:
    explicit ListingObject(std::vector<CLSID> pages) : m_pages(std::move(pages)) {}
    HRESULT GetPages(CAUUID* pages) override
    {
        pages->cElems = static_cast<ULONG>(m_pages.size());
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(m_pages.size() * sizeof(GUID)));
        if (!m_pages.empty()) std::memcpy(pages->pElems, m_pages.data(), m_pages.size() * sizeof(GUID));
        return S_OK;
    }

private:
    std::vector<CLSID> m_pages;
};

inline ComPtr<IUnknown> Listing(std::vector<CLSID> pages)
{
    ComPtr<IUnknown> object;
    CreateComObject<ListingObject>(IID_IUnknown, object.OutPtr(), std::move(pages));
    return object;
}

inline ComPtr<IPropertyPage> MakePage(const CLSID& clsid)
{
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(CoCreateInstance(clsid, page), S_OK);
    return page;
}

inline ComPtr<fakepages::IFakePage> Fake(IPropertyPage* page)
{
    ComPtr<fakepages::IFakePage> fake;
    EXPECT_EQ(ComPtr<IPropertyPage>(page).As(fake), S_OK);
    return fake;
}

} // namespace optionstest
