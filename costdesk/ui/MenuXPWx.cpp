/*
 * Prepares native wx menus for the menu layer and keeps the measured data in static maps.
 * UpdateMenuBar accepts only frames marked through SetXPMenu; it records each title and sends the
 * popup below it, with its submenus, through UpdateMenu. That step caches texts and toolbar
 * images, puts images on the items and stores the packed sizes. ItemOf, ItemData, MenuBarItemData
 * and OnMenuChar read those results, so a menu must be prepared before they can answer fully, and
 * again after its items change. Menu pointers serve as keys and are not owned.
 */
#include "costdesk/ui/MenuXPWx.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/toolbar.h>

#include <unordered_map>
#include <unordered_set>

namespace MenuXP {
namespace {

std::unordered_set<const wxWindow*>& Marked()
{
    static std::unordered_set<const wxWindow*> windows;
    return windows;
}

// Item data by menu and position, so that a menu whose items are made afresh (the recent files)
// overwrites its entries instead of adding new ones.
struct Slot {
    uintptr_t menu;
    size_t pos;
    bool operator==(const Slot&) const = default;
};
struct SlotHash {
    size_t operator()(const Slot& s) const { return std::hash<uintptr_t>()(s.menu) * 31 + s.pos; }
};
std::unordered_map<Slot, uint32_t, SlotHash>& DataBySlot()
{
    static std::unordered_map<Slot, uint32_t, SlotHash> data;
    return data;
}

// Finds the item's position by comparing pointers, so items with equal ids stay distinct. An item
// outside a menu has no slot, and ItemData then answers 0.
bool SlotOf(const wxMenuItem& item, Slot& slot)
{
    const wxMenu* menu = item.GetMenu();
    if (!menu) return false;
    size_t pos = 0;
    for (const wxMenuItem* child : menu->GetMenuItems()) {
        if (child == &item) {
            slot = {reinterpret_cast<uintptr_t>(menu), pos};
            return true;
        }
        ++pos;
    }
    return false;
}

// The submenus that still exist, for purging the submenu caches.
std::unordered_set<uintptr_t>& LiveMenus()
{
    static std::unordered_set<uintptr_t> menus;
    return menus;
}

uintptr_t Handle(const wxMenu* menu) { return reinterpret_cast<uintptr_t>(menu); }

// Takes the nearest frame that has a toolbar, so a child frame without one passes the search on to
// its parent.
wxFrame* ToolbarFrame(wxWindow* window)
{
    for (wxWindow* w = window; w; w = w->GetParent()) {
        if (auto* frame = wxDynamicCast(w, wxFrame); frame && frame->GetToolBar()) return frame;
    }
    return nullptr;
}

// The menu font's measurements, from a client DC of the window.
struct Metrics {
    explicit Metrics(wxWindow* window) : dc(window)
    {
        font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        dc.SetFont(font);
        // Taken here, while the unmodified menu font is selected; Width leaves its own bold or
        // normal font in the DC.
        tmHeight = dc.GetCharHeight();
    }
    int Width(const std::string& text, bool bold)
    {
        wxFont f = font;
        f.SetWeight(bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        dc.SetFont(f);
        return dc.GetTextExtent(wxString::FromUTF8(text)).GetWidth();
    }
    wxClientDC dc;
    wxFont font;
    int tmHeight = 0;
};

std::string FullText(const wxMenuItem& item)
{
    // The label with mnemonics, then a tab and the accelerator.
    return item.GetItemLabel().utf8_string();
}

// A wx menu item can take a new bitmap only while it is outside its menu.
void GiveBitmap(wxMenu* menu, wxMenuItem* item, const wxBitmap& bitmap)
{
    // The position must be read before Remove, which takes the item out without deleting it.
    // Inserting it at the same place keeps the positions that serve as keys in DataBySlot.
    size_t pos = 0;
    menu->FindChildItem(item->GetId(), &pos);
    menu->Remove(item);
    item->SetBitmap(bitmap);
    menu->Insert(pos, item);
}

std::unordered_map<uintptr_t, uint32_t>& DataByBarMenu()
{
    static std::unordered_map<uintptr_t, uint32_t> data;
    return data;
}

// The menu itself comes first: UpdateMenu may take items out and put them back, so the loop over
// its items starts only when that is finished.
void UpdateTree(wxFrame* frame, wxMenu* menu)
{
    UpdateMenu(frame, menu, true, false);
    for (wxMenuItem* item : menu->GetMenuItems())
        if (wxMenu* sub = item->GetSubMenu()) UpdateTree(frame, sub);
}

} // namespace

void SetXPMenu(wxWindow* window, bool on)
{
    if (!window) return;
    if (!on) {
        Marked().erase(window);
        return;
    }
    // Binds only when the window is newly inserted, so marking it twice adds no second handler.
    // The handler removes the pointer when the window dies, before another window could reuse the
    // address.
    if (Marked().insert(window).second)
        window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& e) {
            // Destroy events of child windows can propagate up to this handler, so the mark goes
            // only when the window itself is the source.
            if (e.GetEventObject() == window) Marked().erase(window);
            e.Skip();
        });
}

bool IsXPMenuWindow(const wxWindow* window) { return window && Marked().count(window) != 0; }

Item ItemOf(const wxMenuItem& item)
{
    Item x;
    x.id = static_cast<uint32_t>(item.GetId());
    if (item.IsSeparator()) x.type |= kSeparator;
    if (item.IsRadio()) x.type |= kRadioCheck;
    // IsCheckable is asked first because wxGTK asserts when IsChecked is called on a plain item.
    if (item.IsCheckable() && item.IsChecked()) x.state |= kChecked;
    if (!item.IsEnabled()) x.state |= kDisabledMask;
    // An item without a submenu gets handle 0, which makes LookUp use the command id instead.
    x.submenu = Handle(item.GetSubMenu());
    x.data = ItemData(item);
    return LookUp(x);
}

uint32_t ItemData(const wxMenuItem& item)
{
    Slot slot{};
    if (!SlotOf(item, slot)) return 0;
    auto it = DataBySlot().find(slot);
    return it == DataBySlot().end() ? 0 : it->second;
}

void UpdateMenu(wxWindow* window, wxMenu* menu, bool enabled, bool isMenuBar)
{
    if (!enabled || !menu) return;
    PurgeSubmenus([](uintptr_t handle) { return LiveMenus().count(handle) != 0; });
    // Without a window the application's top window serves for measuring only; no toolbar is
    // searched, so no images are assigned.
    wxWindow* measureOn = window ? window : wxTheApp->GetTopWindow();
    if (!measureOn) return;
    Metrics metrics(measureOn);
    wxToolBar* toolbar = nullptr;
    if (wxFrame* frame = window ? ToolbarFrame(window) : nullptr) toolbar = frame->GetToolBar();

    // A copy, because GiveBitmap removes and reinserts items and would disturb a loop over the
    // menu's own list.
    std::vector<wxMenuItem*> items(menu->GetMenuItems().begin(), menu->GetMenuItems().end());
    std::vector<Item> views;
    for (wxMenuItem* item : items) {
        // Registered before its text is cached, since the purge at the start of the next call
        // drops submenu entries that are not in this set.
        if (wxMenu* sub = item->GetSubMenu()) LiveMenus().insert(Handle(sub));
        Item view = ItemOf(*item);
        if (!view.IsSeparator()) {
            CacheText(view, FullText(*item));
            // Images are cached for commands only. An item that already has a bitmap keeps it, so
            // preparing the menu again does not reinsert the item.
            if (toolbar && !view.submenu) {
                if (wxToolBarToolBase* tool = toolbar->FindById(item->GetId()); tool && tool->GetNormalBitmap().IsOk()) {
                    CacheImage(view, {reinterpret_cast<uintptr_t>(toolbar), toolbar->GetToolPos(item->GetId())});
                    // A check or radio item shows its mark; GTK draws no image beside it.
                    if (!item->GetBitmap().IsOk() && !item->IsCheckable())
                        GiveBitmap(menu, item, tool->GetNormalBitmap());
                }
            }
        }
        // ItemOf filled the view before the new text and image were cached, so it is looked up
        // again; PopupData would otherwise measure the old text.
        views.push_back(LookUp(view));
    }
    if (isMenuBar) return;
    std::vector<uint32_t> data = PopupData(views, metrics.tmHeight,
                                           [&](const std::string& t, bool bold) { return metrics.Width(t, bold); });
    // PopupData returns one value per item in the same order, so i is also the item's position in
    // the menu.
    for (size_t i = 0; i < items.size(); ++i) DataBySlot()[Slot{Handle(menu), i}] = data[i];
}

void UpdateMenuBar(wxFrame* frame)
{
    if (!IsXPMenuWindow(frame) || !frame->GetMenuBar()) return;
    wxMenuBar* bar = frame->GetMenuBar();
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        wxMenu* menu = bar->GetMenu(i);
        // Must come before UpdateTree: the purge inside UpdateMenu would otherwise discard the
        // title cached just below.
        LiveMenus().insert(Handle(menu));
        std::string label = bar->GetMenuLabel(i).utf8_string();
        Item view;
        view.submenu = Handle(menu);
        CacheText(view, label);
        {
            Metrics metrics(frame);
            // A bar title is measured in normal weight and stored by its menu, apart from the
            // slots, because it has no wxMenuItem of its own.
            DataByBarMenu()[Handle(menu)] = BarItemData(metrics.Width(MeasuredLabel(label), false));
        }
        UpdateTree(frame, menu);
    }
}

uint32_t MenuBarItemData(const wxMenu* menu)
{
    auto it = DataByBarMenu().find(Handle(menu));
    return it == DataByBarMenu().end() ? 0 : it->second;
}

int32_t OnMenuChar(const wxMenu& menu, uint32_t ch, uint32_t flags)
{
    std::vector<Item> items;
    // Separators are passed along too, so the position in the answer is the item's real position
    // in the menu. The search sees the cached texts: a label changed since the last UpdateMenu is
    // still matched by its old mnemonic.
    for (const wxMenuItem* item : menu.GetMenuItems()) items.push_back(ItemOf(*item));
    return MenuXP::OnMenuChar(items, ch, flags);
}

} // namespace MenuXP
