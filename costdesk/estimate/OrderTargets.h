// Order targets: the order add-ins that can take part of an estimate, and the "Ord&er" popup of
// the File menu that lists them.
//
// Targets are worked out anew on every refresh by asking each cached order add-in about the
// estimate's cost lines. Refreshes run in idle-time menu and pane updates, so an add-in that
// fails there offers no target instead of taking the user interface down. At most 16 targets
// are listed: their commands 32921-32936 are the ones the document handles, and 32937 belongs
// to another command.
#pragma once

#include "costdesk/estimate/ComObjectCache.h"
#include "libs/commonutil/ProcessUtil.h"

#include <string>
#include <vector>

class CEstimateDoc;

class COrderTarget {
public:
    virtual ~COrderTarget() = default;
    CLSID clsid = GUID_NULL;
    uint8_t enabled = 1;
    std::string menuName;
    std::string secondText;
};

class COrderTargetList {
public:
    size_t GetCount() const { return m_targets.size(); }
    const COrderTarget& GetAt(size_t index) const { return m_targets.at(index); }
    void RemoveAll() { m_targets.clear(); }
    void Add(const COrderTarget& target) { m_targets.push_back(target); }
    // Appends the add-in's target: E_FAIL (nothing added) when it says it offers none. A failed
    // call of the add-in raises _com_error.
    HRESULT AddOrderTarget(IOrderAddIn* addIn);

private:
    std::vector<COrderTarget> m_targets;
};

// The Place Order commands: 32921 + n for target n.
inline constexpr unsigned ID_PLACE_ORDER_FIRST = 32921;
inline constexpr unsigned ID_PLACE_ORDER_LAST = 32936;
inline constexpr size_t kMaxOrderTargets = ID_PLACE_ORDER_LAST - ID_PLACE_ORDER_FIRST + 1;
// "&Order", the text of a rebuilt popup and of its first item.
inline constexpr unsigned IDS_ORDER_POPUP = 277;
inline constexpr unsigned IDS_NOTHING_TO_ORDER = 284;
inline constexpr unsigned IDS_ORDER_FAILED = 272;

// A menu as the order-menu operations change it; the program adapts its toolkit's menus.
// Handles identify menus (a popup's handle is its menu's).
class COrderMenu : public CMenuAccess {
public:
    virtual const void* GetHandle() const = 0;
    // The popup at the position; null for a command or separator.
    virtual const void* GetSubMenuHandle(int position) const = 0;
    virtual bool IsSeparator(int position) const = 0;
    virtual std::string GetItemText(int position) const = 0;
    virtual bool IsItemEnabled(int position) const = 0;
    virtual void SetItemText(int position, const std::string& text) = 0;
    virtual void EnableItem(int position, bool enable) = 0;
    virtual void AppendItem(UINT id, const std::string& text, bool enable) = 0;
    virtual void InsertSeparator(int position) = 0;
    // A new popup with one item (firstId, firstText) at the position.
    virtual void InsertPopup(int position, const std::string& text, UINT firstId, const std::string& firstText) = 0;
    // The popup at the position as a menu; null when the item is none.
    virtual COrderMenu* GetSubMenu(int position) = 0;
};

// The update of one Order command. For the popup item itself both menus are set and id is its
// first item's; for an item of the popup, menu is the popup.
struct COrderCommandUpdate {
    COrderCommandUpdate(COrderMenu* menu_, COrderMenu* subMenu_, int index_, UINT id_)
        : menu(menu_), subMenu(subMenu_), index(index_), id(id_)
    {
    }
    COrderMenu* menu = nullptr;
    COrderMenu* subMenu = nullptr;
    int index = 0;
    UINT id = 0;
    // What a command without a menu item (a toolbar button) is told.
    bool enabled = true;
    std::string text;

    void Enable(bool on);
    void SetText(const std::string& value);
};

// -1 when the menu holds no popup with that handle; otherwise its position, after removing it
// (and the separator after and/or before it when asked and present).
int RemoveSubMenuByHandle(COrderMenu& menu, const void* popup, bool separatorBefore, bool separatorAfter);
void UpdateOrderMenu(CEstimateDoc& document, COrderCommandUpdate& update);
void RestoreOrderMenu(CEstimateDoc& document, COrderMenu& popupMenu, int index, bool systemMenu);
CLSID GetOrderTargetClsid(CEstimateDoc* document, UINT id);
ComObjectCache::AddInPtr GetOrderTargetObject(CEstimateDoc* document, UINT id);

// The program-wide memory of a removed Order popup (one at a time).
struct OrderMenuMemory {
    bool removed = false;
    int position = -1;
    const void* menu = nullptr;
};
OrderMenuMemory& GetOrderMenuMemory();
