// Order targets, the Order popup, Order From, the order items and placing an order, against
// the fake add-in library.
#include "AddInTestSupport.h"
#include "MemoryOrderMenu.h"
#include "costdesk/estimate/OrderFromDlg.h"
#include "costdesk/estimate/PlaceOrder.h"

#include <fstream>

using platform::com::ComPtr;

namespace {

// The fake add-in holds its texts as UTF-16 while the estimate side works in narrow strings, so
// expected values pass through code page 1252 before they are compared.
std::u16string U(const std::string& text) { return platform::Cp1252ToUtf16(text); }

// Keeps the list's own order, so a comparison with the result checks the sequence of the targets
// as well as which ones are there.
std::vector<std::string> Names(const COrderTargetList& targets)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < targets.GetCount(); ++i) names.push_back(targets.GetAt(i).menuName);
    return names;
}

} // namespace

using OrderTargetTest = AddInTest;

// Eight add-ins run but three become targets. The others each drop out in their own way: one
// refuses both lines, one is unavailable, one has no order answer, one fails when offered a line
// and one fails when asked for its information. None of these failures may reach the caller or
// cost the other add-ins their place.
TEST_F(OrderTargetTest, AnAddInIsATargetWhenItTakesACostLine)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, GUID_NULL);
    AddMatrixLine(*doc, kMatrixA);
    AddMatrixLine(*doc, kMatrixB);

    // Started out of order: targets follow the cache's class-id order.
    FakeAddInState& third = Start(2);
    third.menuName = u"From Third";
    FakeAddInState& first = Start(0);
    first.menuName = u"From First";
    // A disabled add-in is still a target. The flag is carried into the list, where the popup uses
    // it to gray the item.
    first.enabled = 0;
    FakeAddInState& picky = Start(1);
    picky.takesMatrix = U(platform::GuidToString(kMatrixB));
    picky.menuName = u"From Picky";
    FakeAddInState& refuses = Start(3);
    refuses.takesMatrix = u"{no such line}";
    FakeAddInState& unavailable = Start(4);
    unavailable.available = 0;
    FakeAddInState& reportOnly = Start(5);
    reportOnly.answersOrder = false;
    FakeAddInState& failing = Start(6);
    // While targets are being collected, a failing line call just leaves the add-in out. The same
    // error does reach the caller of SendOrderItems.
    failing.lineResult = E_UNEXPECTED;
    FakeAddInState& failingInfo = Start(7);
    failingInfo.infoResult = E_FAIL;

    EXPECT_TRUE(doc->HasOrderTargets());
    const COrderTargetList& targets = doc->GetOrderTargets();
    EXPECT_EQ(Names(targets), (std::vector<std::string>{"From First", "From Picky", "From Third"}));
    EXPECT_EQ(targets.GetAt(0).clsid, FakeAddInClsid(0));
    EXPECT_EQ(targets.GetAt(0).enabled, 0);
    EXPECT_EQ(targets.GetAt(1).clsid, FakeAddInClsid(1));
    EXPECT_EQ(targets.GetAt(1).enabled, 1);
    // Lines without a matrix id are never offered; an add-in stops being asked once it takes one.
    EXPECT_EQ(first.lines.size(), 1u);
    // picky refuses the line of kMatrixA and takes the one of kMatrixB, which makes two offers.
    // refuses is offered the same two lines and takes neither.
    EXPECT_EQ(picky.lines.size(), 2u);
    EXPECT_EQ(refuses.lines.size(), 2u);
    EXPECT_EQ(first.lines[0].matrixId, U(platform::GuidToString(kMatrixA)));
    EXPECT_EQ(first.lines[0].typeTag, u"ECST");

    // No add-in takes a line of an estimate without matrix lines.
    auto plain = NewEstimate();
    AddMatrixLine(*plain, GUID_NULL);
    // The add-ins started above are still running, so this answer comes from the estimate's lines
    // alone. It also shows that the targets belong to one document and are not shared with the
    // first.
    EXPECT_FALSE(plain->HasOrderTargets());
}

TEST_F(OrderTargetTest, AtMostSixteenTargetsAreListed)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    // Vendors 0 to 16 make one more than the list can hold, so vendor 16 is the one left out.
    for (int n = 0; n < 17; ++n) Start(n).menuName = U("From Vendor " + std::to_string(n));
    ASSERT_TRUE(doc->HasOrderTargets());
    EXPECT_EQ(doc->GetOrderTargets().GetCount(), kMaxOrderTargets);

    MemoryOrderMenu popup;
    // The placeholder already carries the first order id. The update turns it into the first
    // target's item instead of adding to it, which is why 16 targets give 16 items and not 17.
    popup.AppendItem(ID_PLACE_ORDER_FIRST, "(None)", true);
    COrderCommandUpdate update{&popup, nullptr, 0, ID_PLACE_ORDER_FIRST};
    UpdateOrderMenu(*doc, update);
    ASSERT_EQ(popup.GetMenuItemCount(), 16);
    // The ids run on from the first one without a gap, so the item at index 15 has the last id of
    // the range. A larger target limit would need a wider id range too.
    EXPECT_EQ(popup.GetMenuItemID(15), ID_PLACE_ORDER_LAST);
    EXPECT_EQ(popup.GetItemText(15), "From Vendor 15");
}

TEST_F(OrderTargetTest, PopupItemsFollowTheTargets)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    Start(0).menuName = u"From North";
    FakeAddInState& second = Start(1);
    second.menuName = u"From East";
    // A disabled target keeps its item and its id. If it were skipped, the ids of the targets
    // after it would shift and a command would reach the wrong vendor.
    second.enabled = 0;
    Start(2).menuName = u"From South";

    MemoryOrderMenu popup;
    popup.AppendItem(ID_PLACE_ORDER_FIRST, "(None)", true);
    COrderCommandUpdate update{&popup, nullptr, 0, ID_PLACE_ORDER_FIRST};
    UpdateOrderMenu(*doc, update);
    ASSERT_EQ(popup.GetMenuItemCount(), 3);
    // The ids are written as numbers here, so a change to the command constants shows up as a
    // failure.
    const struct {
        UINT id;
        const char* text;
        bool enabled;
    } expected[] = {{32921, "From North", true}, {32922, "From East", false}, {32923, "From South", true}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(popup.GetMenuItemID(i), expected[i].id) << i;
        EXPECT_EQ(popup.GetItemText(i), expected[i].text) << i;
        EXPECT_EQ(popup.IsItemEnabled(i), expected[i].enabled) << i;
    }
    // The update object itself describes the item it was made for, here the first one, so it takes
    // on the first target's text and state.
    EXPECT_TRUE(update.enabled);
    EXPECT_EQ(update.text, "From North");

    Start(3).menuName = u"From West";
    // The popup already has three filled items at this point. A repeated update must reuse them
    // and append just the fourth.
    UpdateOrderMenu(*doc, update);
    ASSERT_EQ(popup.GetMenuItemCount(), 4);
    EXPECT_EQ(popup.GetMenuItemID(3), 32924u);

    // Targets gone: the items beyond the last are deleted.
    FakeState(cache, FakeAddInClsid(3))->takesMatrix = u"{none}";
    // UpdateOrderMenu asks the add-ins again, so a vendor that stops taking the line loses its
    // item at the next update. Two vendors drop out together here, which makes the update delete
    // more than one trailing item.
    FakeState(cache, FakeAddInClsid(2))->takesMatrix = u"{none}";
    UpdateOrderMenu(*doc, update);
    EXPECT_EQ(popup.Layout(), (std::vector<std::string>{"From North", "From East"}));

    // Both edges of the range are tried: 32920 lies just below the first id and 32923 just past
    // the two targets that are left. Each gives GUID_NULL, so a stale command id finds no vendor.
    const struct {
        UINT id;
        CLSID clsid;
    } ids[] = {{32920, GUID_NULL}, {32921, FakeAddInClsid(0)}, {32922, FakeAddInClsid(1)}, {32923, GUID_NULL}};
    for (const auto& c : ids) EXPECT_EQ(GetOrderTargetClsid(doc.get(), c.id), c.clsid) << c.id;
    EXPECT_EQ(GetOrderTargetClsid(nullptr, 32921), GUID_NULL);
    // The object is the very instance the cache holds, not a second one made from the class id.
    EXPECT_EQ(GetOrderTargetObject(doc.get(), 32922).Get(), cache.Find(FakeAddInClsid(1)).Get());
    EXPECT_FALSE(GetOrderTargetObject(doc.get(), 32923));
}

TEST_F(OrderTargetTest, ThePopupLeavesWithoutTargetsAndComesBackInItsPlace)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    FakeAddInState& vendor = Start(0);
    vendor.takesMatrix = u"{none}";
    // The menu memory is shared state that outlives a test. Without this reset, a popup removed by
    // an earlier test could be taken for this one's.
    GetOrderMenuMemory() = OrderMenuMemory();

    auto file = MakeFileMenu();
    const std::vector<std::string> original = file->Layout();
    // With the submenu given, the update is about the popup's own entry, at index 3 of the parent
    // menu. The updates in the tests above pass nullptr there and are about the items inside the
    // popup.
    COrderCommandUpdate popupUpdate{file.get(), file->GetSubMenu(3), 3, ID_PLACE_ORDER_FIRST};
    UpdateOrderMenu(*doc, popupUpdate);
    // The popup takes one of its two neighbouring separators with it, so the six entries become
    // four and no two separators stand side by side.
    EXPECT_EQ(file->Layout(), (std::vector<std::string>{"&New", "&Open...", "-", "E&xit"}));
    EXPECT_TRUE(GetOrderMenuMemory().removed);
    EXPECT_EQ(GetOrderMenuMemory().position, 3);
    EXPECT_EQ(GetOrderMenuMemory().menu, file.get());

    // Still no target: the menu stays as it is.
    RestoreOrderMenu(*doc, *file, 0, false);
    EXPECT_EQ(file->GetMenuItemCount(), 4);

    // The vendor takes the line again, so from here the menu passed in decides the outcome. The
    // two refusals have to be tried before the real restore, because that one clears the memory
    // and later calls would have nothing to put back.
    vendor.takesMatrix.clear();
    RestoreOrderMenu(*doc, *file, 0, true);
    EXPECT_EQ(file->GetMenuItemCount(), 4) << "the system menu is left alone";
    MemoryOrderMenu other;
    RestoreOrderMenu(*doc, other, 0, false);
    EXPECT_EQ(other.GetMenuItemCount(), 0) << "only the menu it left";
    RestoreOrderMenu(*doc, *file, 0, false);
    EXPECT_EQ(original[3], "[Ord&er]");
    // The popup returns with a separator and under the caption "&Order", where the menu first had
    // "Ord&er". That is why the result is compared with a written-out list and not with original.
    EXPECT_EQ(file->Layout(), (std::vector<std::string>{"&New", "&Open...", "-", "[&Order]", "-", "E&xit"}));
    EXPECT_FALSE(GetOrderMenuMemory().removed);
    ASSERT_NE(file->GetSubMenu(3), nullptr);
    EXPECT_EQ(file->GetSubMenu(3)->GetMenuItemID(0), ID_PLACE_ORDER_FIRST);

    // Shown disabled when the machine says so: grayed in place, never removed.
    appServices.machine["Settings/ShowDisabledOrderMenu"] = 1;
    vendor.takesMatrix = u"{none}";
    COrderCommandUpdate grayed{file.get(), file->GetSubMenu(3), 3, ID_PLACE_ORDER_FIRST};
    UpdateOrderMenu(*doc, grayed);
    // Six entries are the full menu. The setting makes the update gray the entry, so there is
    // nothing to remember and nothing to restore later.
    EXPECT_EQ(file->GetMenuItemCount(), 6);
    EXPECT_FALSE(file->IsItemEnabled(3));
    EXPECT_FALSE(GetOrderMenuMemory().removed);
    vendor.takesMatrix.clear();

    // With targets the popup item is enabled in place.
    COrderCommandUpdate again{file.get(), file->GetSubMenu(3), 3, ID_PLACE_ORDER_FIRST};
    // Grayed by hand first, so that the enabled state checked below can come only from the update.
    file->EnableItem(3, false);
    UpdateOrderMenu(*doc, again);
    EXPECT_TRUE(file->IsItemEnabled(3));
    EXPECT_EQ(file->GetMenuItemCount(), 6);
}

TEST(RemoveSubMenuByHandle, RemovesThePopupAndTheSeparatorsAsked)
{
    const struct {
        bool before, after;
        int position;
        std::vector<std::string> layout;
    } cases[] = {
        {false, false, 3, {"&New", "&Open...", "-", "-", "E&xit"}},
        {true, false, 2, {"&New", "&Open...", "-", "E&xit"}},
        {false, true, 3, {"&New", "&Open...", "-", "E&xit"}},
        {true, true, 2, {"&New", "&Open...", "E&xit"}},
    };
    for (const auto& c : cases) {
        // Each case needs a menu of its own, since the removal changes it.
        auto file = MakeFileMenu();
        const int at = RemoveSubMenuByHandle(*file, file->GetSubMenu(3), c.before, c.after);
        // The result is the index the popup had before the removal. It stays 3 even when the
        // separator in front goes too and the later entries move up by two.
        EXPECT_EQ(at, 3);
        EXPECT_EQ(file->Layout(), c.layout) << c.before << c.after;
    }
    auto file = MakeFileMenu();
    MemoryOrderMenu stranger;
    // -1 means that the popup was not found, in a filled menu as well as in one without items.
    EXPECT_EQ(RemoveSubMenuByHandle(*file, &stranger, true, true), -1);
    MemoryOrderMenu empty;
    EXPECT_EQ(RemoveSubMenuByHandle(empty, &stranger, true, true), -1);
}

namespace {
// Plays the user without a window: it opens the dialog, picks the entry whose shown text matches,
// and goes through the same selection and OK handlers as a real choice. The text to match is the
// entry's, such as "Vendor A", not the target's menu name "from Vendor A".
class ScriptedOrderFromDlg : public COrderFromDlg {
public:
    explicit ScriptedOrderFromDlg(std::string choose) : m_choose(std::move(choose)) {}
    int DoModal() override
    {
        // Must come before OnOK, because initialising also resets the chosen target.
        OnInitDialog();
        for (size_t i = 0; i < GetEntries().size(); ++i)
            if (GetEntries()[i].text == m_choose) {
                OnSelChange();
                OnOK(static_cast<int>(i));
                return platform::ui::IDOK;
            }
        // A text that matches no entry counts as Cancel, and tests use this to try the cancelled
        // order.
        return platform::ui::IDCANCEL;
    }

private:
    std::string m_choose;
};

// The vendors are added against their name order, with the leading word in different case and with
// one disabled. Sorting, stripping that word and carrying the enabled flag can then each be seen
// in the result.
COrderTargetList TwoVendors()
{
    COrderTargetList targets;
    COrderTarget b;
    b.clsid = FakeAddInClsid(0);
    b.menuName = "From Vendor B";
    COrderTarget a;
    a.clsid = FakeAddInClsid(1);
    a.menuName = "from Vendor A";
    a.enabled = 0;
    targets.Add(b);
    targets.Add(a);
    return targets;
}
} // namespace

TEST(OrderFromDlg, ListsVendorsByNameAndReturnsTheChosenTarget)
{
    ScriptedOrderFromDlg dialog("");
    dialog.SetOrderTargets(TwoVendors());
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.GetEntries().size(), 2u);
    EXPECT_EQ(dialog.GetEntries()[0].text, "Vendor A");
    EXPECT_EQ(dialog.GetEntries()[1].text, "Vendor B");
    // OK stays disabled until a selection change arrives, even though the list has entries.
    EXPECT_FALSE(dialog.IsOkEnabled());
    dialog.OnSelChange();
    EXPECT_TRUE(dialog.IsOkEnabled());
    // The index counts the sorted entries, not the targets as they were added. Entry 0 is Vendor
    // A, which was added second and so has class id 1.
    dialog.OnOK(0);
    EXPECT_EQ(dialog.GetChosenTarget().clsid, FakeAddInClsid(1));
    EXPECT_EQ(dialog.GetChosenTarget().menuName, "from Vendor A");
    EXPECT_EQ(dialog.GetChosenTarget().enabled, 0);

    // Opening again resets the choice; OK without a selection keeps the empty target.
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetChosenTarget().clsid, GUID_NULL);
    dialog.OnOK(-1);
    EXPECT_EQ(dialog.GetChosenTarget().clsid, GUID_NULL);
    // A fresh target is enabled by default. The 1 shows that the choice was really reset, since
    // Vendor A chosen above had 0.
    EXPECT_EQ(dialog.GetChosenTarget().enabled, 1);

    ScriptedOrderFromDlg empty("");
    empty.OnInitDialog();
    EXPECT_TRUE(empty.GetEntries().empty());
    EXPECT_FALSE(empty.IsOkEnabled());
}

using OrderNowTest = AddInTest;

TEST_F(OrderNowTest, WithoutTargetsNothingIsAskedOfAnAddIn)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, GUID_NULL);
    FakeAddInState& vendor = Start(0);
    CEstimateOrderService orders(*doc);
    EXPECT_FALSE(orders.HasOrderTargets());
    // The vendor is running and available, but the only line has no matrix id, so there is nothing
    // to offer. The order ends with one message, and not even the start of an item list reaches
    // the add-in.
    orders.OrderNow();
    EXPECT_EQ(CountPrompts(IDS_NOTHING_TO_ORDER), 1);
    EXPECT_EQ(vendor.beginCalls, 0);
    EXPECT_EQ(vendor.submitCalls, 0);
}

TEST_F(OrderNowTest, SeveralTargetsAskWhichVendor)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    FakeAddInState& b = Start(0);
    b.menuName = u"From Vendor B";
    FakeAddInState& a = Start(1);
    a.menuName = u"from Vendor A";

    std::string choose = "Vendor A";
    // The factory holds choose by reference, so assigning to the string changes what the next
    // dialog picks. It must therefore be replaced before choose goes out of scope.
    auto previous = SetOrderFromDlgFactory([&] { return std::make_unique<ScriptedOrderFromDlg>(choose); });
    doc->OrderFromVendor();
    EXPECT_EQ(a.submitCalls, 1);
    EXPECT_EQ(b.submitCalls, 0);

    // No entry has this text, so the dialog returns Cancel and the submit counts stay at one in
    // total.
    choose = "nobody";
    doc->OrderFromVendor();
    EXPECT_EQ(a.submitCalls + b.submitCalls, 1) << "cancel orders nothing";

    // One target: no question.
    b.takesMatrix = u"{none}";
    // Takes the scripted dialog away, so the next order cannot come from its answer.
    SetOrderFromDlgFactory(nullptr);
    doc->OrderFromVendor();
    EXPECT_EQ(a.submitCalls, 2);
    // previous was saved at the first call, so this puts back the factory from before the test and
    // not the null one set just above.
    SetOrderFromDlgFactory(previous);

    // The Place Order command of the target.
    doc->OnPlaceOrder(ID_PLACE_ORDER_FIRST);
    EXPECT_EQ(a.submitCalls, 3);
    // Vendor B still refuses the line, which makes vendor A the first and only target although it
    // was started second. The id after it has no target, and choosing it is ignored without the
    // failure message.
    doc->OnPlaceOrder(ID_PLACE_ORDER_FIRST + 1);
    EXPECT_EQ(a.submitCalls + b.submitCalls, 3) << "no second target";
    EXPECT_EQ(CountPrompts(IDS_ORDER_FAILED), 0);
}

using SendOrderItemsTest = AddInTest;

TEST_F(SendOrderItemsTest, TakenLinesNameTheirMatricesOnce)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, GUID_NULL);
    AddMatrixLine(*doc, kMatrixA);
    AddMatrixLine(*doc, kMatrixB);
    AddMatrixLine(*doc, kMatrixA);
    FakeAddInState& vendor = Start(0);
    vendor.takesMatrix = U(platform::GuidToString(kMatrixA));
    ComPtr<IOrderAddIn> order = cache.FindOrderObject(FakeAddInClsid(0));

    // The set starts with a matrix that the vendor will refuse. The result shows that the call
    // replaces the contents and does not add to them.
    std::set<CLSID, GuidLess> matrices{kMatrixB};
    EXPECT_TRUE(doc->SendOrderItems(order.Get(), matrices));
    EXPECT_EQ(matrices, (std::set<CLSID, GuidLess>{kMatrixA}));
    EXPECT_EQ(vendor.beginCalls, 1);
    // The lines of A, B and A are all offered. Unlike the search for targets, sending goes on
    // after the first line taken, and the set folds the two lines of A into one entry.
    ASSERT_EQ(vendor.lines.size(), 3u) << "the line without a matrix id is skipped";
    // The four texts in field order.
    std::vector<AddInOrderItem> items;
    // GetOrderItems also returns the line without a matrix id, as item 0. The vendor's first line
    // therefore matches item 1.
    doc->GetOrderItems(items);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(vendor.lines[0].matrixId, U(items[1].matrixId));
    EXPECT_EQ(vendor.lines[0].sku, U(items[1].sku));
    EXPECT_EQ(vendor.lines[0].typeTag, u"ECST");
    EXPECT_EQ(vendor.lines[0].xml, U(items[1].xml));
    EXPECT_FALSE(vendor.lines[0].xml.empty());

    vendor.takesMatrix = u"{none}";
    // With no line taken the call returns false and empties the set, so a caller cannot go on with
    // matrices from an earlier call.
    EXPECT_FALSE(doc->SendOrderItems(order.Get(), matrices));
    EXPECT_TRUE(matrices.empty());

    matrices = {kMatrixB};
    EXPECT_FALSE(doc->SendOrderItems(nullptr, matrices));
    EXPECT_EQ(matrices, (std::set<CLSID, GuidLess>{kMatrixB})) << "a null add-in leaves the set";

    // A failing add-in raises to the caller.
    vendor.lineResult = E_UNEXPECTED;
    try {
        // The error leaves as a _com_error and not as a return value. PlaceOrder relies on this to
        // stop the order and show its message.
        doc->SendOrderItems(order.Get(), matrices);
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_UNEXPECTED);
    }
}

TEST(UserEnvironmentData, AppendsOneElementEachTime)
{
    const platform::OleDateTime date(2024, 3, 5, 0, 0, 0);
    std::u16string data;
    CEstimateDoc::BuildUserEnvironmentData(data, date);
    // Started from an empty string, the first call makes a <Data> root with one element. The
    // second call finds that root and adds another element inside it.
    const std::u16string once = data;
    CEstimateDoc::BuildUserEnvironmentData(data, date);

    const struct {
        std::u16string text;
        std::u16string root;
        size_t elements;
    } cases[] = {
        {once, u"<Data>", 1},
        {data, u"<Data>", 2},
        {u"<Order id=\"7\"><Line/></Order>", u"<Order id=\"7\">", 1},
        {u"<Order><Line></Order>", u"<Data>", 1},
        {u"not xml at all", u"<Data>", 1},
    };
    for (const auto& c : cases) {
        std::u16string text = c.text;
        // The first two cases were built above and are only counted. One more call would give them
        // two and three elements. The others show that a well-formed root keeps its attributes,
        // while text that does not parse gives way to a new <Data> root.
        if (&c != &cases[0] && &c != &cases[1]) CEstimateDoc::BuildUserEnvironmentData(text, date);
        const std::string narrow = platform::Utf16ToCp1252(text);
        // rfind from position 0 can match only at the very start, so this checks that the text
        // begins with the root.
        EXPECT_EQ(narrow.rfind(platform::Utf16ToCp1252(c.root), 0), 0u) << narrow;
        size_t count = 0;
        for (size_t at = narrow.find("<UserEnvironmentData PriceFileEffectiveDate=\"3/5/2024\"/>");
             at != std::string::npos; at = narrow.find("<UserEnvironmentData", at + 1))
            ++count;
        EXPECT_EQ(count, c.elements) << narrow;
    }
}

TEST(UserEnvironmentData, NeverReadsExternalEntities)
{
    const std::string secret = (std::filesystem::temp_directory_path() / "order_entity_secret.txt").string();
    // The file really exists and has contents, so a missing text below means that it was not read,
    // not that it could not be found. The temporary stream closes at the end of the statement,
    // which puts the contents on disk before the parse.
    std::ofstream(secret) << "TOPSECRET";
    std::u16string data = U("<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>");
    CEstimateDoc::BuildUserEnvironmentData(data, platform::OleDateTime::Null());
    std::filesystem::remove(secret);
    const std::string narrow = platform::Utf16ToCp1252(data);
    EXPECT_EQ(narrow.find("TOPSECRET"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("PriceFileEffectiveDate=\"\""), std::string::npos) << "no date without price data";
}

namespace {
// Area factors of +10 % on materials, price data dated 3/5/2024.
class PricingClient : public CMatrixClient {
public:
    // Counts the price updates offered, so a test can tell whether an order got as far as the
    // price data.
    int offers = 0;
    bool HasLoadFailed() const override { return false; }
    bool AreTablesLoaded() const override { return true; }
    int32_t GetZone() const override { return 1; }
    bool IsFactorEnabled(int) const override { return true; }
    CAdjustment LookupMaterial(const CMatrixIdList&) override
    {
        // Only materials change, by 10 percent. Labor and equipment return default adjustments, so
        // a repriced estimate shows in its material total.
        CAdjustment adjustment;
        adjustment.Set(10, false, true);
        return adjustment;
    }
    CAdjustment LookupLabor(const CMatrixIdList&) override { return {}; }
    CAdjustment LookupEquipment(const CMatrixIdList&) override { return {}; }
    platform::com::ComPtr<IMatrix> GetMatrix() const override { return {}; }
    HRESULT OfferPriceUpdate() override
    {
        ++offers;
        return S_OK;
    }
    // This date reaches the add-in as PriceFileEffectiveDate="3/5/2024", written without leading
    // zeros.
    HRESULT GetInfoDate(platform::OleDateTime& date) const override
    {
        date = platform::OleDateTime(2024, 3, 5, 0, 0, 0);
        return S_OK;
    }
};

// Written by the same class the estimate uses for its own author information, so the document can
// read it back and the stored profile text can be compared with it exactly.
std::u16string ReturnedAuthor()
{
    CAuthorProjectInfo info;
    info.m_company[CAuthorProjectInfo::CompanyName] = u"Returned Builders";
    return info.WriteAuthorProjectInfoXml();
}
} // namespace

using PlaceOrderTest = AddInTest;

TEST_F(PlaceOrderTest, ReturnedTextsAreKeptOnlyWhenTheOrderWentThrough)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    doc->m_authorInfo.m_company[CAuthorProjectInfo::CompanyName] = u"Own Company";
    doc->m_addInData[FakeAddInClsid(0)] = u"<Vendor account=\"42\"/>";
    // Adding the line and the data above may have marked the estimate modified. Cleared here, the
    // flag tells afterwards whether the order changed anything.
    doc->SetModifiedFlag(FALSE);
    FakeAddInState& vendor = Start(0);
    vendor.returnedAuthor = ReturnedAuthor();
    vendor.returnedData = u"<Vendor account=\"43\"/>";
    ComPtr<IOrderAddIn> order = cache.FindOrderObject(FakeAddInClsid(0));
    const std::u16string author = doc->GetAuthorInfoText();

    // The fake hands back other texts even with changed at 0, so the document has to go by the
    // flag and not by comparing texts.
    vendor.changed = 0;
    doc->PlaceOrder(order.Get(), FakeAddInClsid(0));
    EXPECT_EQ(vendor.submitCalls, 1);
    EXPECT_EQ(vendor.sentAuthor, author);
    EXPECT_EQ(vendor.sentReserved, u"");
    // The stored element closes itself, but the sent one is open because the environment element
    // was put inside it. The check on m_addInData below shows that this was done to a copy and the
    // stored text stayed as it was.
    EXPECT_EQ(platform::Utf16ToCp1252(vendor.sentData).rfind("<Vendor account=\"42\">", 0), 0u)
        << platform::Utf16ToCp1252(vendor.sentData);
    EXPECT_NE(vendor.sentData.find(u"<UserEnvironmentData PriceFileEffectiveDate="), std::u16string::npos);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->m_authorInfo.m_company[CAuthorProjectInfo::CompanyName], u"Own Company");
    EXPECT_EQ(doc->m_addInData[FakeAddInClsid(0)], u"<Vendor account=\"42\"/>");
    EXPECT_EQ(appServices.GetProfileString("Estimate Options", "AuthorProjectInfo", "none"), "none");

    vendor.changed = 1;
    doc->PlaceOrder(order.Get(), FakeAddInClsid(0));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->m_authorInfo.m_company[CAuthorProjectInfo::CompanyName], u"Returned Builders");
    EXPECT_EQ(doc->m_addInData[FakeAddInClsid(0)], u"<Vendor account=\"43\"/>");
    // Accepted author information goes to the user's profile as well as into the document. After
    // the first order the profile still gave the default "none".
    EXPECT_EQ(appServices.GetProfileString("Estimate Options", "AuthorProjectInfo", "none"),
              platform::Utf16ToCp1252(ReturnedAuthor()));
    EXPECT_EQ(CountPrompts(IDS_ORDER_FAILED), 0);

    // No add-in: nothing happens.
    doc->PlaceOrder(nullptr, FakeAddInClsid(0));
    EXPECT_EQ(vendor.submitCalls, 2);
}

TEST_F(PlaceOrderTest, TheEstimateIsRepricedWithTheCurrentFactorsFirst)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    auto client = std::make_shared<PricingClient>();
    appServices.m_matrixClients[kMatrixA] = client;
    FakeAddInState& vendor = Start(0);
    // The line must have a material cost for this test to mean anything, since 10 percent of 0
    // would leave the total unchanged.
    const double before = doc->GetTotals(0).TotalMaterial;

    // The temporary ComPtr lives until the end of the statement, so the raw pointer from Get()
    // stays valid for the whole call.
    doc->PlaceOrder(cache.FindOrderObject(FakeAddInClsid(0)).Get(), FakeAddInClsid(0));
    EXPECT_EQ(client->offers, 1);
    EXPECT_GT(doc->GetTotals(0).TotalMaterial, before);
    EXPECT_EQ(vendor.beginCalls, 2) << "the needed matrices are asked for before and after repricing";
    EXPECT_NE(platform::Utf16ToCp1252(vendor.sentData).find("PriceFileEffectiveDate=\"3/5/2024\""), std::string::npos)
        << platform::Utf16ToCp1252(vendor.sentData);

    // Without the current factors the order goes on at the estimate's prices, with no date.
    appServices.m_collectMatricesSucceeds = false;
    // Failing to collect the matrices does not stop the order. It is submitted a second time, but
    // no price update is offered and the date is left empty, so the add-in is not told of a price
    // date that was not used.
    doc->PlaceOrder(cache.FindOrderObject(FakeAddInClsid(0)).Get(), FakeAddInClsid(0));
    EXPECT_EQ(vendor.submitCalls, 2);
    EXPECT_EQ(client->offers, 1);
    EXPECT_NE(platform::Utf16ToCp1252(vendor.sentData).find("PriceFileEffectiveDate=\"\""), std::string::npos);
}

TEST_F(PlaceOrderTest, AnAddInFailureAtAnyStepShowsOneMessage)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    appServices.m_matrixClients[kMatrixA] = std::make_shared<PricingClient>();
    doc->m_addInData[FakeAddInClsid(0)] = u"<Vendor/>";
    doc->SetModifiedFlag(FALSE);
    FakeAddInState& vendor = Start(0);
    vendor.changed = 1;
    vendor.returnedAuthor = ReturnedAuthor();
    // Compared after the first failure to show that the order stopped before any repricing.
    const double before = doc->GetTotals(0).TotalMaterial;

    // Step 1 asks the add-in which matrices it needs.
    vendor.lineResult = E_UNEXPECTED;
    doc->PlaceOrder(cache.FindOrderObject(FakeAddInClsid(0)).Get(), FakeAddInClsid(0));
    EXPECT_EQ(CountPrompts(IDS_ORDER_FAILED), 1);
    EXPECT_EQ(vendor.submitCalls, 0);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_DOUBLE_EQ(doc->GetTotals(0).TotalMaterial, before);
    EXPECT_EQ(doc->m_addInData[FakeAddInClsid(0)], u"<Vendor/>");

    vendor.lineResult = S_OK;
    // Submitting comes after repricing, so this failure is checked only for the returned texts,
    // which must be dropped although changed is 1. The message count is cumulative: 2 means one
    // more than before.
    vendor.submitResult = E_FAIL;
    doc->PlaceOrder(cache.FindOrderObject(FakeAddInClsid(0)).Get(), FakeAddInClsid(0));
    EXPECT_EQ(CountPrompts(IDS_ORDER_FAILED), 2);
    EXPECT_EQ(vendor.submitCalls, 1);
    EXPECT_EQ(doc->m_addInData[FakeAddInClsid(0)], u"<Vendor/>");
    EXPECT_NE(doc->m_authorInfo.m_company[CAuthorProjectInfo::CompanyName], u"Returned Builders");
}

// Add-in data from the estimate's file that would expand without end (nested entities, under
// 1 KB) ends the order at once with its own message: nothing is repriced, the add-in is asked
// nothing, and the data stays as it was.
TEST_F(PlaceOrderTest, HostileAddInDataEndsTheOrderBeforeAnythingChanges)
{
    std::string entities = "<!DOCTYPE r [<!ENTITY e0 \"lol\">";
    // Each level names the one below ten times, so e9 stands for 10 to the power 9 copies of
    // "lol", about 3 GB. The nine declarations themselves take only 55 characters each, 495
    // together.
    for (int level = 1; level <= 9; ++level) {
        entities += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) entities += "&e" + std::to_string(level - 1) + ";";
        entities += "\">";
    }
    entities += "]><Vendor>&e9;</Vendor>";
    ASSERT_LT(entities.size(), 1024u);
    const std::u16string hostile = U(entities);
    std::u16string text = hostile;
    // Here the call returns false and leaves the text alone. Text that merely fails to parse is
    // handled differently and is replaced by a new <Data> root.
    EXPECT_FALSE(CEstimateDoc::BuildUserEnvironmentData(text, platform::OleDateTime::Null()));
    EXPECT_EQ(text, hostile);

    auto doc = NewEstimate();
    AddMatrixLine(*doc, kMatrixA);
    auto client = std::make_shared<PricingClient>();
    appServices.m_matrixClients[kMatrixA] = client;
    doc->m_addInData[FakeAddInClsid(0)] = hostile;
    doc->SetModifiedFlag(FALSE);
    FakeAddInState& vendor = Start(0);
    vendor.changed = 1;
    const double before = doc->GetTotals(0).TotalMaterial;
    prompts.Clear();
    doc->PlaceOrder(cache.FindOrderObject(FakeAddInClsid(0)).Get(), FakeAddInClsid(0));
    // Exactly one prompt: the message about the data takes the place of the general order failure
    // and is not followed by it.
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, LoadEstimateString(CEstimateDoc::IDS_ADDIN_DATA_TOO_LARGE));
    EXPECT_EQ(vendor.beginCalls, 0);
    EXPECT_EQ(vendor.submitCalls, 0);
    EXPECT_EQ(client->offers, 0);
    EXPECT_DOUBLE_EQ(doc->GetTotals(0).TotalMaterial, before);
    EXPECT_EQ(doc->m_addInData[FakeAddInClsid(0)], hostile);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(PlaceOrderTest, AnAddInAskedForItsDataGetsAStreamInTheNextSave)
{
    auto doc = NewEstimate();
    doc->SetModifiedFlag(FALSE);
    // No add-in with this class id is started. Add-in data is kept by id alone and needs no
    // running library.
    const CLSID fresh = FakeAddInClsid(9);
    // Reading unknown data returns an empty text but also leaves an entry for the id, which is why
    // the save below writes a stream for it. The estimate does not count as modified by this.
    EXPECT_EQ(doc->GetAddInData(fresh), u"");
    EXPECT_FALSE(doc->IsModified());
    const std::string path = Path("House.est");
    ASSERT_TRUE(doc->DoSave(path));
    const OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok);
    // The stream name uses the id's hex digits in upper case, without braces and dashes.
    std::string hex;
    for (char c : platform::GuidToString(fresh))
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(c));
    // "ADDIN_" and 25 of the 32 digits make 31 characters, the longest name a compound file allows
    // for a stream. Ids that differ only in their last seven digits would get the same name.
    EXPECT_EQ(view.streams.count("ADDIN_" + hex.substr(0, 25)), 1u);

    // Storing a text marks the estimate modified, where the read above did not.
    EXPECT_TRUE(doc->SetAddInData(fresh, u"<x/>"));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetAddInData(fresh), u"<x/>");
}
