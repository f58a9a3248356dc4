// The menu layer of the frames: item texts and toolbar images cached by command id or submenu,
// the packed item data with the measured widths, measuring, the menu-character search and the
// menu colour settings. Window code (MenuXPWx.h) applies it to the toolkit's menus.
#pragma once

#include "costdesk/model/Graphics.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {
class AppProfile;
}

namespace MenuXP {

constexpr size_t kMaxItemText = 255;

// Item type and state bits.
constexpr uint32_t kBitmapItem = 0x4;
constexpr uint32_t kOwnerDraw = 0x100;
constexpr uint32_t kRadioCheck = 0x200;
constexpr uint32_t kSeparator = 0x800;
constexpr uint32_t kDisabledMask = 0x3;
constexpr uint32_t kChecked = 0x8;
constexpr uint32_t kDefault = 0x1000;

// Menu-character flags and answers.
constexpr uint32_t kMenuCharPopup = 0x10;
constexpr uint32_t kMenuCharSystem = 0x2000;
constexpr uint32_t kExecute = 2;

// A toolbar image: the image list (opaque to this layer; 0 for none) and the index in it.
struct ImageRef {
    uintptr_t list = 0;
    int index = 0;
    friend bool operator==(const ImageRef&, const ImageRef&) = default;
};

// One menu item as the layer sees it.
struct Item {
    uint32_t type = 0;
    uint32_t state = 0;
    uint32_t id = 0;
    uintptr_t submenu = 0; // 0: the item opens nothing
    uint32_t data = 0;
    std::string text;      // label, optionally a tab and the accelerator
    ImageRef image;

    bool IsSeparator() const { return (type & kSeparator) != 0; }
    bool IsChecked() const { return (state & kChecked) != 0; }
    bool IsRadioCheck() const { return (type & kRadioCheck) != 0; }
    bool IsDisabled() const { return (state & kDisabledMask) != 0; }
    bool IsDefault() const { return (state & kDefault) != 0; }
    std::string Label() const;
    std::string Accelerator() const;
};

// Caches live for the process. Texts are cut to kMaxItemText characters.
void CacheText(const Item& item, std::string_view text);
void CacheImage(const Item& item, ImageRef image);
// Fills text and image from the caches (a separator looks nothing up).
Item& LookUp(Item& item);
// Drops the submenu entries whose handle no longer names a menu.
void PurgeSubmenus(const std::function<bool(uintptr_t)>& isMenu);
// Forgets everything (tests).
void ResetCaches();

int ItemHeight(int tmHeight);
int SeparatorHeight(int tmHeight);
uint32_t BarItemData(int labelWidth);
uint32_t PopupItemData(int maxLabel, int maxAccel, int itemHeight);

// The label with its first "&" removed: the text that is measured.
std::string MeasuredLabel(std::string_view label);
// Width of a text, bold or normal, in the menu font.
using TextWidth = std::function<int(const std::string& text, bool bold)>;
// The data of every item of a popup: widest label and accelerator with the item height, or the
// separator height for separators.
std::vector<uint32_t> PopupData(const std::vector<Item>& items, int tmHeight, const TextWidth& width);

struct MeasureItemStruct {
    uint32_t ctlType = 1; // 1: a menu
    uint32_t itemId = 0;
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    uint32_t itemData = 0;
};
void MeasureItem(MeasureItemStruct* m);

// The mnemonic search of a popup: (kExecute << 16) | position of the first item whose label
// marks ch, else 0; only for a popup that is not the system menu, or flags 0.
int32_t OnMenuChar(const std::vector<Item>& items, uint32_t ch, uint32_t flags);

struct Settings {
    bool showGradient = true;
    bool showGradientSel = true;
    COLORREF gradientStart = 14992564;
    COLORREF gradientEnd = 16777215;
    int gradientWidth = 30;
};
// Read from the application profile; -1 colours derive from the button face.
Settings ReadSettings(const platform::registry::AppProfile& profile, COLORREF buttonFace);
// The current application's settings, read once per process.
const Settings& CurrentSettings(COLORREF buttonFace);

} // namespace MenuXP
