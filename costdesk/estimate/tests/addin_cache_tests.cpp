// The class-id order and the add-in cache: what it creates, keeps and refuses.
#include "AddInTestSupport.h"

#include "cmake/TestEnv.h"

#include <dlfcn.h>

using platform::com::ComPtr;

// Checks each pair both ways and each id against itself: an order that said yes to both, or to
// equal ids, could not serve as the key order of a map.
TEST(GuidLess, ComparesFieldsInTheirOwnOrder)
{
    struct Case {
        const char* smaller;
        const char* larger;
        const char* why;
    };
    // The last two groups of the text are bytes 8 to 15 in order. In the first signed pair byte 15
    // is 0x80, so bytes 12-15 read little-endian are 0x80000000, a negative number that sorts
    // before 0x01000000. In the last pair byte 8 is FF, giving 255, against byte 9 of 01, giving
    // 256; read big-endian, the order would turn round.
    const Case cases[] = {
        {"{00000001-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{80000000-0000-0000-0000-000000000000}", "Data1 unsigned first"},
        {"{00000000-0001-FFFF-FFFF-FFFFFFFFFFFF}", "{00000000-8000-0000-0000-000000000000}", "Data2 unsigned"},
        {"{00000000-0000-0001-FFFF-FFFFFFFFFFFF}", "{00000000-0000-8000-0000-000000000000}", "Data3 unsigned"},
        // Bytes 12-15 little-endian: byte 15 is the sign byte.
        {"{00000000-0000-0000-0000-000000000080}", "{00000000-0000-0000-0000-000000000001}", "bytes 12-15 signed"},
        {"{00000000-0000-0000-FFFF-FFFF00000000}", "{00000000-0000-0000-0000-000000000100}",
         "bytes 12-15 before bytes 8-11"},
        {"{00000000-0000-0000-0100-000000000005}", "{00000000-0000-0000-0000-800000000005}", "bytes 8-11 unsigned"},
        {"{00000000-0000-0000-FF00-000000000005}", "{00000000-0000-0000-0001-000000000005}",
         "bytes 8-11 little-endian"},
    };
    GuidLess less;
    for (const Case& c : cases) {
        const GUID a = *platform::ParseGuid(c.smaller), b = *platform::ParseGuid(c.larger);
        EXPECT_TRUE(less(a, b)) << c.why;
        EXPECT_FALSE(less(b, a)) << c.why;
        EXPECT_FALSE(less(a, a)) << c.why;
    }
}

using AddInCacheTest = AddInTest;

TEST_F(AddInCacheTest, CreatesOnceAndKeepsTheFirstObject)
{
    // The null id is refused even with the create flag set.
    EXPECT_FALSE(cache.GetOrCreate(GUID_NULL, true));
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_FALSE(cache.GetOrCreate(FakeAddInClsid(0), false)) << "nothing is created without the flag";

    auto first = cache.GetOrCreate(FakeAddInClsid(0), true);
    ASSERT_TRUE(first);
    // S_FALSE says the class was already cached; the pointer compared next shows that the first
    // object stayed and was not replaced.
    EXPECT_EQ(cache.Create(FakeAddInClsid(0)), S_FALSE);
    EXPECT_EQ(cache.Find(FakeAddInClsid(0)).Get(), first.Get());
    EXPECT_EQ(cache.GetCount(), 1u);

    EXPECT_TRUE(cache.FindOrderObject(FakeAddInClsid(0)));
    EXPECT_TRUE(cache.FindPrintObject(FakeAddInClsid(0)));
    EXPECT_FALSE(cache.FindOrderObject(FakeAddInClsid(1))) << "not cached";

    cache.Clear();
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_FALSE(cache.Find(FakeAddInClsid(0)));
}

TEST_F(AddInCacheTest, AnAddInThatFailsToStartIsNotKept)
{
    // Both ways in are tried, and the count is checked after each, so a failed start may not leave
    // even an empty entry behind.
    EXPECT_EQ(cache.Create(kFakeAddInRunFails), E_FAIL);
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_FALSE(cache.GetOrCreate(kFakeAddInRunFails, true));
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST_F(AddInCacheTest, ClassesOutsideTheAddInCategoryCreateNothing)
{
    ASSERT_EQ(RegisterFakeLibrary(TestEnv("FAKE_PLAIN_LIBRARY")), S_OK);
    // Registration loaded it once and let it go; a refused creation must not load it again.
    ASSERT_EQ(::dlopen(TestEnv("FAKE_PLAIN_LIBRARY"), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(cache.Create(kFakePlainComponent), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(cache.GetOrCreate(kFakePlainComponent, true));
    // RTLD_NOLOAD makes dlopen a pure question: it returns a handle only if the library is already
    // in the process and loads nothing itself.
    EXPECT_EQ(::dlopen(TestEnv("FAKE_PLAIN_LIBRARY"), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library was loaded";

    // Changing Data2 gives an id that was never registered. It gets the same answer as the
    // registered class outside the category.
    CLSID unregistered = FakeAddInClsid(0);
    unregistered.Data2 = 0x9999;
    EXPECT_EQ(cache.Create(unregistered), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST_F(AddInCacheTest, InterfacesAndReverseLookupGoByObjectIdentity)
{
    // Add-in 3 is started before 1, which the check of the map order at the end relies on. The
    // answers switches are set after the start, so the lookups have to ask the object and cannot
    // go by what it answered when created.
    FakeAddInState& orderOnly = Start(3);
    orderOnly.answersReport = false;
    FakeAddInState& reportOnly = Start(1);
    reportOnly.answersOrder = false;

    EXPECT_TRUE(cache.AnyOrderObject());
    EXPECT_FALSE(cache.FindOrderObject(FakeAddInClsid(1)));
    EXPECT_FALSE(cache.FindPrintObject(FakeAddInClsid(3)));

    ComPtr<IOrderAddIn> order = cache.FindOrderObject(FakeAddInClsid(3));
    ASSERT_TRUE(order);
    EXPECT_EQ(cache.ClsidOfOrderObject(order.Get()), FakeAddInClsid(3));
    ComPtr<IReportAddIn> report = cache.FindPrintObject(FakeAddInClsid(1));
    ASSERT_TRUE(report);
    EXPECT_EQ(cache.ClsidOfPrintObject(report.Get()), FakeAddInClsid(1));
    EXPECT_EQ(cache.ClsidOfOrderObject(report.Get()), GUID_NULL) << "that add-in answers no order interface";
    EXPECT_EQ(cache.ClsidOfOrderObject(nullptr), GUID_NULL);

    // Now neither add-in answers for orders, yet both stay cached: AnyOrderObject turns false
    // while GetEntries still lists two.
    reportOnly.answersReport = false;
    orderOnly.answersOrder = false;
    EXPECT_FALSE(cache.AnyOrderObject());

    // Map order, not creation order.
    auto entries = cache.GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, FakeAddInClsid(1));
}
