/*
 * Keeps menu texts and images in process-wide maps and computes the size, mnemonic and colour data
 * of menu items without touching a window. Entries go in through CacheText and CacheImage and come
 * back through LookUp, keyed by the submenu handle when there is one and by the command id
 * otherwise. PopupData packs widths and height into one integer per item, which MeasureItem later
 * unpacks. OnMenuChar searches the text held in the items it is given, so LookUp has to fill them
 * first.
 */
#include "costdesk/ui/MenuXP.h"

#include "costdesk/ui/MenuTools.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace MenuXP {
namespace {

struct Caches {
    std::unordered_map<uint32_t, std::string> textById;
    std::unordered_map<uintptr_t, std::string> textBySubmenu;
    std::unordered_map<uint32_t, ImageRef> imageById;
    std::unordered_map<uintptr_t, ImageRef> imageBySubmenu;
};

Caches& State()
{
    static Caches caches;
    return caches;
}

template <class Map>
void PurgeDead(Map& map, const std::function<bool(uintptr_t)>& isMenu)
{
    std::erase_if(map, [&](const auto& entry) { return !isMenu(entry.first); });
}

} // namespace

std::string Item::Label() const
{
    // The first tab divides the text: "Open\tCtrl+O" has the label "Open" and the accelerator
    // "Ctrl+O". Without a tab the whole text is the label and Accelerator returns an empty string.
    size_t tab = text.find('\t');
    return tab == std::string::npos ? text : text.substr(0, tab);
}

std::string Item::Accelerator() const
{
    size_t tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

void CacheText(const Item& item, std::string_view text)
{
    std::string kept(text.substr(0, std::min(text.size(), kMaxItemText)));
    if (item.submenu) State().textBySubmenu[item.submenu] = std::move(kept);
    else State().textById[item.id] = std::move(kept);
}

void CacheImage(const Item& item, ImageRef image)
{
    if (item.submenu) State().imageBySubmenu[item.submenu] = image;
    else State().imageById[item.id] = image;
}

Item& LookUp(Item& item)
{
    // Cleared first, so that a cache miss leaves the item empty instead of keeping an older text
    // or image.
    item.text.clear();
    item.image = {};
    if (item.IsSeparator()) return item;
    Caches& s = State();
    if (item.submenu) {
        if (auto t = s.textBySubmenu.find(item.submenu); t != s.textBySubmenu.end()) item.text = t->second;
        if (auto i = s.imageBySubmenu.find(item.submenu); i != s.imageBySubmenu.end()) item.image = i->second;
    } else {
        if (auto t = s.textById.find(item.id); t != s.textById.end()) item.text = t->second;
        if (auto i = s.imageById.find(item.id); i != s.imageById.end()) item.image = i->second;
    }
    return item;
}

// Only the submenu maps are purged: their keys are handles that can go stale, while a command id
// does not depend on a menu's lifetime.
void PurgeSubmenus(const std::function<bool(uintptr_t)>& isMenu)
{
    PurgeDead(State().textBySubmenu, isMenu);
    PurgeDead(State().imageBySubmenu, isMenu);
}

void ResetCaches() { State() = {}; }

// A font height of 13 gives max(15, 16) + 4 = 20, and a height of 16 gives 22.
int ItemHeight(int tmHeight) { return std::max(tmHeight + 2, 16) + 4; }
int SeparatorHeight(int tmHeight) { return tmHeight / 2 + 2; }
// The low byte stays 0, which is how MeasureItem tells a bar item from a popup item.
uint32_t BarItemData(int labelWidth) { return static_cast<uint32_t>(labelWidth) << 16; }

// The label width has 16 bits, the accelerator width and the height 8 bits each; higher bits are
// cut off. Widths 120 and 40 with height 20 give 0x00782814.
uint32_t PopupItemData(int maxLabel, int maxAccel, int itemHeight)
{
    return (static_cast<uint32_t>(maxLabel) & 0xFFFF) << 16 | (static_cast<uint32_t>(maxAccel) & 0xFF) << 8 |
           (static_cast<uint32_t>(itemHeight) & 0xFF);
}

std::string MeasuredLabel(std::string_view label)
{
    std::string text(label);
    // Only the first ampersand goes, so "&File" is measured as "File" and "A&&B" as "A&B".
    if (size_t amp = text.find('&'); amp != std::string::npos) text.erase(amp, 1);
    return text;
}

std::vector<uint32_t> PopupData(const std::vector<Item>& items, int tmHeight, const TextWidth& width)
{
    int maxLabel = 0, maxAccel = 0;
    // The maxima must be complete before anything is packed, because each item except a separator
    // carries the widest label and accelerator of the whole popup.
    for (const Item& item : items) {
        if (item.IsSeparator()) continue;
        std::string label = item.Label(), accel = item.Accelerator();
        if (!label.empty()) maxLabel = std::max(maxLabel, width(MeasuredLabel(label), item.IsDefault()));
        if (!accel.empty()) maxAccel = std::max(maxAccel, width(MeasuredLabel(accel), item.IsDefault()));
    }
    std::vector<uint32_t> data;
    data.reserve(items.size());
    for (const Item& item : items)
        data.push_back(item.IsSeparator() ? static_cast<uint32_t>(SeparatorHeight(tmHeight))
                                          : PopupItemData(maxLabel, maxAccel, ItemHeight(tmHeight)));
    return data;
}

void MeasureItem(MeasureItemStruct* m)
{
    if (!m || m->ctlType != 1) return;
    uint32_t height = m->itemData & 0xFF;
    m->itemHeight = height;
    // 0x00782814 measures 120 + 40 + 42 = 202 wide and 20 high. A separator's data holds just its
    // height, so its width is 42; a bar label 30 wide gives width 34 and height 0.
    m->itemWidth = height == 0 ? (m->itemData >> 16) + 4 : (m->itemData >> 16) + ((m->itemData >> 8) & 0xFF) + 42;
}

int32_t OnMenuChar(const std::vector<Item>& items, uint32_t ch, uint32_t flags)
{
    // Flags 0 and 0x10 pass, while 0x2010, a popup that is the system menu, is turned away.
    if ((flags & (kMenuCharPopup | kMenuCharSystem)) != kMenuCharPopup && flags != 0) return 0;
    auto upper = [](unsigned char c) { return static_cast<char>(std::toupper(c)); };
    char target = upper(static_cast<unsigned char>(ch));
    for (size_t pos = 0; pos < items.size(); ++pos) {
        std::string label = items[pos].Label();
        std::transform(label.begin(), label.end(), label.begin(), [&](char c) { return upper(c); });
        // From the right, so that "&&x" (an escaped ampersand) is never read as a mnemonic.
        for (int p = static_cast<int>(label.size()) - 2; p >= 0; --p) {
            // The first match wins, disabled or not, and separators count in the position.
            // Position 0 yields 0x20000, so a hit is never mistaken for the 0 of no match.
            if (label[p] == '&' && label[p + 1] == target && (p == 0 || label[p - 1] != '&'))
                return static_cast<int32_t>(kExecute << 16 | static_cast<uint32_t>(pos));
        }
    }
    return 0;
}

Settings ReadSettings(const platform::registry::AppProfile& profile, COLORREF buttonFace)
{
    auto colour = [&](const char* key, COLORREF fallback, int derivedShift) {
        auto value = static_cast<uint32_t>(profile.GetProfileInt("MenuXP", key, static_cast<int>(fallback)));
        // All bits set cannot be a colour, as a COLORREF uses 24 bits, so -1 is free to mean
        // "derive". From a button face of luminance 200, a shift of 20 gives 211 and a shift of 75
        // gives 241.
        return value == 0xFFFFFFFFu ? ShiftHLS(buttonFace, derivedShift, 0) : static_cast<COLORREF>(value);
    };
    Settings s;
    s.showGradient = profile.GetProfileInt("MenuXP", "ShowGradient", 1) != 0;
    s.showGradientSel = profile.GetProfileInt("MenuEx", "ShowGradientSel", 1) != 0;
    s.gradientStart = colour("GradientStart", 14992564, 20);
    s.gradientEnd = colour("GradientEnd", 16777215, 75);
    s.gradientWidth = static_cast<int>(profile.GetProfileInt("MenuXP", "GradientWidth", 30));
    return s;
}

const Settings& CurrentSettings(COLORREF buttonFace)
{
    // The first call decides for the whole process: a later buttonFace is ignored, and if no
    // profile is current at that moment the defaults stay. Call it once the profile is in place.
    static const Settings settings = [&] {
        platform::registry::AppProfile* profile = platform::registry::AppProfile::Current();
        return profile ? ReadSettings(*profile, buttonFace) : Settings{};
    }();
    return settings;
}

} // namespace MenuXP
