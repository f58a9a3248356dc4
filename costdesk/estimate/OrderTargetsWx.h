// The Order popup's menus as wx menus.
#pragma once

#include "costdesk/estimate/OrderTargets.h"
#include "costdesk/model/CommandIds.h"

#include <memory>

class wxMenu;

// The Place Order commands (32921-32936) in the window layer's id space (CommandIds.h).
constexpr int OrderMenuWxId(UINT command) { return ToWxId(command); }
// Translates only ids between the wx forms of the first and last Place Order commands; others pass
// through unchanged. The range test relies on ToWxId keeping those commands in order.
constexpr UINT OrderMenuCommand(int wxId)
{
    return wxId >= OrderMenuWxId(ID_PLACE_ORDER_FIRST) && wxId <= OrderMenuWxId(ID_PLACE_ORDER_LAST)
               ? FromWxId(wxId)
               : static_cast<UINT>(wxId);
}

// A thin view of a wxMenu that it does not own. The handle is the wxMenu pointer, so separate
// wrappers of one menu compare equal, which popup removal and restoring depend on.
class COrderMenuWx : public COrderMenu {
public:
    explicit COrderMenuWx(wxMenu* menu) : m_menu(menu) {}

    const void* GetHandle() const override { return m_menu; }
    int GetMenuItemCount() const override;
    UINT GetMenuItemID(int position) const override;
    bool DeleteMenu(int position) override;
    const void* GetSubMenuHandle(int position) const override;
    bool IsSeparator(int position) const override;
    std::string GetItemText(int position) const override;
    bool IsItemEnabled(int position) const override;
    void SetItemText(int position, const std::string& text) override;
    void EnableItem(int position, bool enable) override;
    void AppendItem(UINT id, const std::string& text, bool enable) override;
    void InsertSeparator(int position) override;
    void InsertPopup(int position, const std::string& text, UINT firstId, const std::string& firstText) override;
    // Valid until the next call.
    COrderMenu* GetSubMenu(int position) override;

private:
    wxMenu* m_menu;
    // Owns the wrapper last returned by GetSubMenu, not the menu it wraps.
    std::unique_ptr<COrderMenuWx> m_subMenu;
};
