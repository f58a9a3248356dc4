// A menu held in memory for the order-menu operations, and the File menu of the estimate
// frame's resource with its Order popup.
#pragma once

#include "costdesk/estimate/OrderTargets.h"

#include <memory>
#include <string>
#include <vector>

// Stands in for a window menu so that order-menu code can run and be inspected without a user
// interface. Items sit in a vector in menu order, and a popup is an item that owns a nested menu
// of the same class. Tests build a menu, usually with MakeFileMenu, pass it as a COrderMenu, and
// compare Layout or the items afterwards.
class MemoryOrderMenu : public COrderMenu {
public:
    struct Item {
        UINT id = 0; // 0 separator
        std::string text;
        bool enabled = true;
        std::unique_ptr<MemoryOrderMenu> popup;
    };

    // The object's address serves as its handle, so a popup's GetHandle equals what
    // GetSubMenuHandle gives for its position in the parent.
    const void* GetHandle() const override { return this; }
    int GetMenuItemCount() const override { return static_cast<int>(items.size()); }
    UINT GetMenuItemID(int position) const override
    {
        const Item& item = items.at(static_cast<size_t>(position));
        // A popup answers with all bits set, as the Windows call does, which keeps it apart from a
        // separator's 0.
        return item.popup ? 0xFFFFFFFFu : item.id;
    }
    bool DeleteMenu(int position) override
    {
        if (position < 0 || position >= GetMenuItemCount()) return false;
        // Later items move down one place, so deleting position 2 turns item 3 into item 2. If the
        // item is a popup, its menu is destroyed and pointers to it become invalid.
        items.erase(items.begin() + position);
        return true;
    }
    const void* GetSubMenuHandle(int position) const override
    {
        return items.at(static_cast<size_t>(position)).popup.get();
    }
    bool IsSeparator(int position) const override
    {
        const Item& item = items.at(static_cast<size_t>(position));
        // Popups are stored with id 0 too, so the id alone does not identify a separator.
        return !item.popup && item.id == 0;
    }
    std::string GetItemText(int position) const override { return items.at(static_cast<size_t>(position)).text; }
    bool IsItemEnabled(int position) const override { return items.at(static_cast<size_t>(position)).enabled; }
    void SetItemText(int position, const std::string& text) override { items.at(static_cast<size_t>(position)).text = text; }
    void EnableItem(int position, bool enable) override { items.at(static_cast<size_t>(position)).enabled = enable; }
    void AppendItem(UINT id, const std::string& text, bool enable) override
    {
        items.push_back({id, text, enable, nullptr});
    }
    // The position may equal the item count, which appends; anything beyond that is not checked.
    void InsertSeparator(int position) override { items.insert(items.begin() + position, Item{}); }
    void InsertPopup(int position, const std::string& text, UINT firstId, const std::string& firstText) override
    {
        auto popup = std::make_unique<MemoryOrderMenu>();
        // A popup is never created empty: it starts with this one enabled item.
        popup->AppendItem(firstId, firstText, true);
        items.insert(items.begin() + position, Item{0, text, true, std::move(popup)});
    }
    COrderMenu* GetSubMenu(int position) override { return items.at(static_cast<size_t>(position)).popup.get(); }

    // Texts, with "-" for separators and "[popup]" for a popup.
    std::vector<std::string> Layout() const
    {
        std::vector<std::string> texts;
        // For the menu from MakeFileMenu this gives "&New", "&Open...", "-", "[Ord&er]", "-",
        // "E&xit".
        for (const Item& item : items) texts.push_back(item.popup ? "[" + item.text + "]" : item.id ? item.text : "-");
        return texts;
    }

    std::vector<Item> items;
};

// New, Open, -, Ord&er > (None), -, Exit.
inline std::unique_ptr<MemoryOrderMenu> MakeFileMenu()
{
    // Items are added from the top down, so each insert position equals the current count: the
    // separator goes to 2, the popup to 3, the next separator to 4.
    auto file = std::make_unique<MemoryOrderMenu>();
    file->AppendItem(57600, "&New", true);
    file->AppendItem(57601, "&Open...", true);
    file->InsertSeparator(2);
    file->InsertPopup(3, "Ord&er", ID_PLACE_ORDER_FIRST, "(None)");
    file->InsertSeparator(4);
    file->AppendItem(57665, "E&xit", true);
    return file;
}
