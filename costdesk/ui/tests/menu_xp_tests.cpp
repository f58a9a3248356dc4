/*
 * Tests the menu code that needs no window: packed item data and the sizes measured from it, the
 * mnemonic search, the text and image caches, and the settings read from a registry profile. A
 * popup's items are reduced to one 32-bit value apiece, which MeasureItem later unpacks, so the
 * packing and the measuring have to agree on the field layout. CacheText and CacheImage store what
 * LookUp later copies into an item. That store outlives a single test, which is why the cache test
 * runs on a fixture that empties it.
 */
#include "costdesk/ui/MenuTools.h"
#include "costdesk/ui/MenuXP.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"

#include <gtest/gtest.h>

using namespace MenuXP;

namespace {

// The submenu stays at its default, so the caches file such an item under its id.
Item Command(uint32_t id, uint32_t state = 0)
{
    Item item;
    item.id = id;
    item.state = state;
    return item;
}

Item Separator()
{
    Item item;
    item.type = kSeparator;
    return item;
}

// Clearing before the test keeps entries left by other tests from satisfying a lookup; clearing
// after it keeps ids such as 57601 from leaking into later tests.
class MenuXPCaches : public ::testing::Test {
protected:
    void SetUp() override { ResetCaches(); }
    void TearDown() override { ResetCaches(); }
};

} // namespace

TEST(MenuXPData, PackingAndMeasuring)
{
    // 13 + 2 + 4 would be 19, so the minimum of 20 wins here; the next line is above it.
    EXPECT_EQ(ItemHeight(13), 20);     // at least 16 + 4
    EXPECT_EQ(ItemHeight(20), 26);     // tmHeight + 2 + 4
    EXPECT_EQ(SeparatorHeight(13), 8); // 13 / 2 + 2
    // Label width from bit 16 up, accelerator width in bits 8 to 15, height in bits 0 to 7.
    // Masking matters below: 300 is 0x12C, and without the cut to 0x2C (44) its top bit would land
    // in the label field.
    EXPECT_EQ(PopupItemData(300, 20, 24), 300u << 16 | 20u << 8 | 24u);
    // Fields keep their low bits only: the label width 16, the accelerator width 8.
    EXPECT_EQ(PopupItemData(0x12345, 300, 0x1FF), 0x2345u << 16 | 44u << 8 | 0xFFu);

    // The separator row has empty width fields, so its width is the fixed 42 alone: 0 + 0 + 42.
    struct Case {
        uint32_t data;
        uint32_t width, height;
    } const cases[] = {
        {BarItemData(57), 61, 0},                   // bar: label + 4
        {PopupItemData(100, 30, 24), 172, 24},      // popup: label + accelerator + 42
        {static_cast<uint32_t>(SeparatorHeight(13)), 42, 8},
    };
    for (const Case& c : cases) {
        MeasureItemStruct m;
        m.itemData = c.data;
        MeasureItem(&m);
        EXPECT_EQ(m.itemWidth, c.width);
        EXPECT_EQ(m.itemHeight, c.height);
    }
    // Same data as the first row above, so the control type alone explains why the width stays 0.
    MeasureItemStruct notMenu;
    notMenu.ctlType = 4;
    notMenu.itemData = BarItemData(57);
    MeasureItem(&notMenu);
    EXPECT_EQ(notMenu.itemWidth, 0u);
}

TEST(MenuXPData, PopupDataTakesTheWidestLabelAndAccelerator)
{
    std::vector<Item> items(5);
    items[0].text = "&Open...\tCtrl+O";
    items[1].text = "E&xit";
    items[2] = Separator();
    items[3].text = "&Default";
    items[3].state = kDefault;
    items[4].text = "A\tCtrl+Shift+F12"; // one-character label with an accelerator
    // Records the calls in order, so the test can check what was measured as well as the result.
    std::vector<std::pair<std::string, bool>> measured;
    // A fake font of 7 units a character, 9 in bold. "Open..." and "Default" both have seven
    // characters, so bold decides the widest label: 63 against 49.
    auto width = [&](const std::string& t, bool bold) {
        measured.emplace_back(t, bold);
        return static_cast<int>(t.size()) * (bold ? 9 : 7);
    };
    auto data = PopupData(items, 13, width);
    ASSERT_EQ(data.size(), 5u);
    // Widest label: "Default" bold, 7 * 9; widest accelerator: "Ctrl+Shift+F12", 14 * 7.
    EXPECT_EQ(data[0], PopupItemData(63, 98, 20));
    // A separator's value is its bare height, 13 / 2 + 2, with both width fields zero.
    EXPECT_EQ(data[2], 8u);
    // Items of one popup share its maxima, whatever their own text measures.
    EXPECT_EQ(data[4], data[0]);
    // The first ampersand is dropped before measuring; separators are not measured.
    EXPECT_EQ(measured[0], (std::pair<std::string, bool>{"Open...", false}));
    EXPECT_EQ(measured[3], (std::pair<std::string, bool>{"Default", true}));
    // Four labels and two accelerators; "E&xit" and "&Default" have no accelerator and cost one
    // call apiece.
    EXPECT_EQ(measured.size(), 6u);
}

// A hit returns 2 in the high word and the item's position in the low word; 0 means no item
// answered. The search ignores case, and the popup flag is tested as a bit, so 0x10 | 0x80 still
// searches.
TEST(MenuXPMenuChar, MnemonicSearch)
{
    std::vector<Item> items(6);
    items[0].text = "&&Save";       // escaped ampersand: no mnemonic
    items[1].text = "Sa&ve As";
    items[2].text = "E&xit\tAlt+F4";
    items[3].text = "Trail&";       // trailing ampersand: no mnemonic
    items[4].text = "&open";
    items[5].text = "Ne&w\t&Q";     // the accelerator is not searched
    struct Case {
        uint32_t ch, flags;
        int32_t expected;
    } const cases[] = {
        {'v', 0x10, 2 << 16 | 1},  {'V', 0x10, 2 << 16 | 1}, {'x', 0, 2 << 16 | 2}, {'O', 0x10, 2 << 16 | 4},
        {'o', 0x10, 2 << 16 | 4},  {'s', 0x10, 0},           {'l', 0x10, 0},        {'q', 0x10, 0},
        {'w', 0x10 | 0x80, 2 << 16 | 5},
        {'v', 0x10 | 0x2000, 0}, // the system menu
        {'v', 0x2000, 0},
        {'v', 0x80, 0},          // neither popup nor 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnMenuChar(items, c.ch, c.flags), c.expected) << char(c.ch) << " flags " << c.flags;
}

TEST_F(MenuXPCaches, TextsAndImagesByIdOrSubmenu)
{
    Item open = Command(57601);
    CacheText(open, "&Open...\tCtrl+O");
    CacheImage(open, {7, 3});
    // Same id as the command above, but with a submenu the entry is filed under the submenu, so
    // neither text overwrites the other.
    Item popup = Command(57601);
    popup.submenu = 0x1234;
    CacheText(popup, "Recent &Files");

    // A fresh item carrying just the id, so what it shows afterwards comes from the caches.
    Item view = Command(57601);
    LookUp(view);
    EXPECT_EQ(view.text, "&Open...\tCtrl+O");
    EXPECT_EQ(view.Label(), "&Open...");
    EXPECT_EQ(view.Accelerator(), "Ctrl+O");
    EXPECT_EQ(view.image, (ImageRef{7, 3}));
    LookUp(popup);
    EXPECT_EQ(popup.text, "Recent &Files");
    // The image cached for command 57601 must not show up on the submenu with that id.
    EXPECT_EQ(popup.image, ImageRef{});
    EXPECT_EQ(popup.Accelerator(), "");

    // Given an id that has a cached text, to show that LookUp skips separators.
    Item separator = Separator();
    separator.id = 57601;
    EXPECT_EQ(LookUp(separator).text, "");

    // Long texts are cut to 255 characters.
    Item longItem = Command(9);
    CacheText(longItem, std::string(300, 'a'));
    EXPECT_EQ(LookUp(longItem).text, std::string(255, 'a'));

    // Submenu entries go with their menu; command entries stay.
    PurgeSubmenus([](uintptr_t) { return false; });
    // The predicate called every menu gone. The item still held "Recent &Files" from the earlier
    // lookup, so LookUp also has to clear old text when it finds no entry.
    EXPECT_EQ(LookUp(popup).text, "");
    EXPECT_EQ(LookUp(view).text, "&Open...\tCtrl+O");
}

TEST(MenuXPSettings, DefaultsSectionsAndDerivedColours)
{
    // Declared before the profile, so it is destroyed after it. Nothing is stored yet, and the
    // first read therefore returns the defaults.
    TempRegistry registry;
    platform::registry::AppProfile profile("CostDesk", "Tolvane");
    const COLORREF face = RGB(212, 208, 200);

    Settings s = ReadSettings(profile, face);
    EXPECT_TRUE(s.showGradient);
    EXPECT_TRUE(s.showGradientSel);
    EXPECT_EQ(s.gradientStart, RGB(180, 196, 228));
    EXPECT_EQ(s.gradientEnd, RGB(255, 255, 255));
    EXPECT_EQ(s.gradientWidth, 30);

    // "ShowGradientSel" belongs to "MenuEx"; the same key under "MenuXP" is not read.
    profile.WriteProfileInt("MenuXP", "ShowGradientSel", 0);
    EXPECT_TRUE(ReadSettings(profile, face).showGradientSel);
    profile.WriteProfileInt("MenuEx", "ShowGradientSel", 0);
    profile.WriteProfileInt("MenuXP", "ShowGradient", 0);
    // A stored -1 asks for a colour derived from the face colour: luminance raised by 20 percent
    // for the start and 75 for the end.
    profile.WriteProfileInt("MenuXP", "GradientStart", -1);
    profile.WriteProfileInt("MenuXP", "GradientEnd", -1);
    profile.WriteProfileInt("MenuXP", "GradientWidth", 22);
    s = ReadSettings(profile, face);
    EXPECT_FALSE(s.showGradientSel);
    EXPECT_FALSE(s.showGradient);
    EXPECT_EQ(s.gradientStart, ShiftHLS(face, 20, 0));
    EXPECT_EQ(s.gradientEnd, ShiftHLS(face, 75, 0));
    EXPECT_EQ(s.gradientWidth, 22);
}
