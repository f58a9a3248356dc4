/*
 * Carries out the order-menu operations on a wxMenu, converting text between the program's ANSI
 * strings and wx strings, and command ids to and from wx ids. Item lookups use the found item
 * directly, so callers must pass a position inside the menu; DeleteMenu alone checks it. A wrapper
 * without a menu counts as empty.
 */
#include "costdesk/estimate/OrderTargetsWx.h"

#include "costdesk/ui/GraphicsWx.h"

#include <wx/menu.h>

int COrderMenuWx::GetMenuItemCount() const { return m_menu ? static_cast<int>(m_menu->GetMenuItemCount()) : 0; }

UINT COrderMenuWx::GetMenuItemID(int position) const
{
    const wxMenuItem* item = m_menu->FindItemByPosition(static_cast<size_t>(position));
    // Follows the Win32 convention: all bits set for a popup, 0 for a separator.
    if (item->IsSubMenu()) return 0xFFFFFFFFu;
    return item->IsSeparator() ? 0 : OrderMenuCommand(item->GetId());
}

bool COrderMenuWx::DeleteMenu(int position)
{
    if (position < 0 || position >= GetMenuItemCount()) return false;
    // Destroy also deletes an attached submenu, so wrappers of that submenu must not be used
    // afterwards.
    return m_menu->Destroy(m_menu->FindItemByPosition(static_cast<size_t>(position)));
}

const void* COrderMenuWx::GetSubMenuHandle(int position) const
{
    return m_menu->FindItemByPosition(static_cast<size_t>(position))->GetSubMenu();
}

bool COrderMenuWx::IsSeparator(int position) const
{
    return m_menu->FindItemByPosition(static_cast<size_t>(position))->IsSeparator();
}

std::string COrderMenuWx::GetItemText(int position) const
{
    return WxToAnsi(m_menu->FindItemByPosition(static_cast<size_t>(position))->GetItemLabel());
}

bool COrderMenuWx::IsItemEnabled(int position) const
{
    return m_menu->FindItemByPosition(static_cast<size_t>(position))->IsEnabled();
}

void COrderMenuWx::SetItemText(int position, const std::string& text)
{
    m_menu->FindItemByPosition(static_cast<size_t>(position))->SetItemLabel(AnsiToWx(text));
}

void COrderMenuWx::EnableItem(int position, bool enable)
{
    m_menu->FindItemByPosition(static_cast<size_t>(position))->Enable(enable);
}

void COrderMenuWx::AppendItem(UINT id, const std::string& text, bool enable)
{
    m_menu->Append(OrderMenuWxId(id), AnsiToWx(text))->Enable(enable);
}

void COrderMenuWx::InsertSeparator(int position) { m_menu->InsertSeparator(static_cast<size_t>(position)); }

void COrderMenuWx::InsertPopup(int position, const std::string& text, UINT firstId, const std::string& firstText)
{
    auto* popup = new wxMenu;
    popup->Append(OrderMenuWxId(firstId), AnsiToWx(firstText));
    // The menu takes ownership of the popup. The popup item needs no command id, as it is found by
    // its submenu's handle.
    m_menu->Insert(static_cast<size_t>(position), wxID_ANY, AnsiToWx(text), popup);
}

COrderMenu* COrderMenuWx::GetSubMenu(int position)
{
    wxMenu* popup = m_menu->FindItemByPosition(static_cast<size_t>(position))->GetSubMenu();
    if (!popup) return nullptr;
    // Replaces the wrapper from the previous call, which ends that pointer's life; the wx menu
    // underneath is untouched.
    m_subMenu = std::make_unique<COrderMenuWx>(popup);
    return m_subMenu.get();
}
