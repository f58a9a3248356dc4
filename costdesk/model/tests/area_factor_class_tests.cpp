/*
 * Checks which class names are accepted as area-factor plug-ins. The test registers one class in
 * the category and leaves another out, gives both a ProgID, then asks ResolveAreaFactorClass for
 * each by id and by ProgID. The same decision is then seen through the MATRIXID attribute, where
 * Parse answers 0 or an error number.
 */
#include "costdesk/model/AreaFactorClasses.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::registry;

namespace {

void SetProgId(const char* progId, const char* clsidText)
{
    HKEY key = nullptr;
    std::string sub = std::string(progId) + "\\CLSID";
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The null value name writes the key's default value, where a ProgID keeps its class id; the
    // length of a REG_SZ includes the terminating zero.
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsidText),
                  static_cast<DWORD>(std::strlen(clsidText) + 1));
    RegCloseKey(key);
}

} // namespace

// The default resolver asks the component registry: only classes registered in the
// area-factor category are accepted, whether named by class id or by ProgID.
TEST(AreaFactorClasses, ComponentRegistryDecides)
{
    TempRegistry registry;
    const char* pluginText = "{3A1B2C3D-0000-4000-8000-00000000AF01}";
    const char* otherText = "{3A1B2C3D-0000-4000-8000-00000000AF02}";
    CLSID plugin = *platform::ParseGuid(pluginText);
    ASSERT_EQ(platform::com::RegisterClassImplCategories(plugin, &CATID_AreaFactorPlugins, 1), S_OK);
    SetProgId("Test.AreaFactors.1", pluginText);
    SetProgId("Test.Other.1", otherText);

    CLSID found{};
    EXPECT_TRUE(ResolveAreaFactorClass(pluginText, &found));
    EXPECT_EQ(found, plugin);
    // Cleared so that the id found by the first call cannot satisfy the next check.
    found = {};
    EXPECT_TRUE(ResolveAreaFactorClass("test.areafactors.1", &found));
    EXPECT_EQ(found, plugin);
    EXPECT_FALSE(ResolveAreaFactorClass(otherText, &found));
    EXPECT_FALSE(ResolveAreaFactorClass("Test.Other.1", &found));
    EXPECT_FALSE(ResolveAreaFactorClass("Not.Registered", &found));
    EXPECT_FALSE(ResolveAreaFactorClass("{not a guid}", &found));

    CParagraphAttributes a;
    EXPECT_EQ(a.Parse(std::string("MATRIXID(") + pluginText + ")"), 0);
    EXPECT_EQ(a.Parse("MATRIXID(Test.Other.1)"), 6);
}
