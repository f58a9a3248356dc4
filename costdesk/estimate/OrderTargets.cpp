/*
 * Works out which add-ins can take part of an estimate and keeps the Order popup in step with
 * them. RefreshOrderTargets fills m_orderTargets; a target's index in such a list is also its
 * popup position and its command's offset from 32921. UpdateOrderMenu fills the popup or removes
 * it, noting the place in the shared OrderMenuMemory, and RestoreOrderMenu uses that note to put
 * it back once orders are possible. The lookups at the end turn a command id into a class id and
 * then an add-in object.
 */
#include "costdesk/estimate/OrderTargets.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateLineTypes.h"

namespace {

using estimate_lines::kEstimateCostType;

// Whether orders can be placed for the document: some cached add-in takes orders and the
// estimate has a target.
bool OrdersAvailable(CEstimateDoc& document)
{
    try {
        if (!AddInCache().AnyOrderObject()) return false;
    } catch (const std::exception&) {
        return false;
    }
    return document.HasOrderTargets() != FALSE;
}

} // namespace

HRESULT COrderTargetList::AddOrderTarget(IOrderAddIn* addIn)
{
    if (!addIn) return E_POINTER;
    std::u16string menuName, second;
    int32_t available = 0;
    CheckAddInCall(addIn->GetOrderInfo(&menuName, &second, &available), addIn, IOrderAddIn::kIID);
    if (!available) return E_FAIL;
    int32_t enabled = 0;
    CheckAddInCall(addIn->GetOrderEnabled(&enabled), addIn, IOrderAddIn::kIID);
    COrderTarget target;
    target.clsid = AddInCache().ClsidOfOrderObject(addIn);
    target.enabled = enabled ? 1 : 0;
    target.menuName = platform::Utf16ToCp1252(menuName);
    target.secondText = platform::Utf16ToCp1252(second);
    m_targets.push_back(std::move(target));
    return S_OK;
}

void CEstimateDoc::RefreshOrderTargets()
{
    m_orderTargets.RemoveAll();
    for (const auto& entry : AddInCache().GetEntries()) {
        if (m_orderTargets.GetCount() >= kMaxOrderTargets) break;
        // Runs in idle-time updates: an add-in that fails here is one without a target.
        try {
            platform::com::ComPtr<IOrderAddIn> addIn;
            const HRESULT hr = entry.second.As(addIn);
            // An add-in without the order interface is simply passed over; other failures are
            // raised and end only this add-in's turn.
            if (hr == E_NOINTERFACE) continue;
            if (FAILED(hr)) _com_issue_error(hr);
            for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
                const CParagraph* p = m_paragraphs.GetNext(pos);
                if (p->GetType() != kEstimateCostType) continue;
                AddInOrderItem item;
                p->FillOrderItem(item);
                if (item.matrixId.empty()) continue;
                if (OfferOrderItem(addIn.Get(), item)) {
                    // One accepted line is enough, so the break gives an add-in at most one
                    // target. The result is ignored: an add-in that reports none available adds
                    // nothing and is not asked about further lines.
                    m_orderTargets.AddOrderTarget(addIn.Get());
                    break;
                }
            }
        } catch (const std::exception&) {
        }
    }
}

BOOL CEstimateDoc::HasOrderTargets()
{
    // Each call asks the add-ins again, so the answer reflects the current lines and
    // m_orderTargets is fresh afterwards.
    RefreshOrderTargets();
    return m_orderTargets.GetCount() > 0 ? TRUE : FALSE;
}

// ---- the Order popup ----

void COrderCommandUpdate::Enable(bool on)
{
    enabled = on;
    if (menu) menu->EnableItem(index, on);
}

void COrderCommandUpdate::SetText(const std::string& value)
{
    text = value;
    // With subMenu set the item is the popup itself, whose caption stays as it is.
    if (menu && !subMenu) menu->SetItemText(index, value);
}

OrderMenuMemory& GetOrderMenuMemory()
{
    static OrderMenuMemory memory;
    return memory;
}

int RemoveSubMenuByHandle(COrderMenu& menu, const void* popup, bool separatorBefore, bool separatorAfter)
{
    if (!popup) return -1;
    for (int position = menu.GetMenuItemCount() - 1; position >= 0; --position) {
        if (menu.GetSubMenuHandle(position) != popup) continue;
        // Deletes from the highest position down, so the lower positions remain valid. With a
        // separator at 4 and the popup at 5, item 5 goes first, then 4, and the result is still 5,
        // the popup's place before the removal.
        if (separatorAfter && position + 1 < menu.GetMenuItemCount() && menu.IsSeparator(position + 1))
            menu.DeleteMenu(position + 1);
        menu.DeleteMenu(position);
        if (separatorBefore && position > 0 && menu.IsSeparator(position - 1)) menu.DeleteMenu(position - 1);
        return position;
    }
    return -1;
}

void UpdateOrderMenu(CEstimateDoc& document, COrderCommandUpdate& update)
{
    const bool available = OrdersAvailable(document);
    if (update.menu && update.subMenu) {
        // Unless the setting is nonzero, an unavailable popup is removed rather than greyed.
        if (!available && DocumentServices().GetMachineProfileInt("Settings", "ShowDisabledOrderMenu", 0) == 0) {
            const void* menuHandle = update.menu->GetHandle();
            const int position = RemoveSubMenuByHandle(*update.menu, update.subMenu->GetHandle(), true, false);
            if (position >= 0) GetOrderMenuMemory() = {true, position, menuHandle};
        } else {
            update.menu->EnableItem(update.index, available);
        }
        return;
    }
    // The update of the first command rebuilds the whole popup; those of the other commands have
    // nothing to do.
    if (update.id != ID_PLACE_ORDER_FIRST || !available) return;
    const COrderTargetList targets = document.GetOrderTargets();
    COrderMenu* popup = update.menu;
    for (size_t n = 0; n < targets.GetCount() && n < kMaxOrderTargets; ++n) {
        const COrderTarget& target = targets.GetAt(n);
        const bool enabled = target.enabled != 0;
        // Existing items are reused and missing ones appended. With one item and three targets,
        // item 0 is rewritten and the other two are added as 32922 and 32923.
        if (popup && static_cast<int>(n) < popup->GetMenuItemCount()) {
            popup->SetItemText(static_cast<int>(n), target.menuName);
            popup->EnableItem(static_cast<int>(n), enabled);
        } else if (popup) {
            popup->AppendItem(ID_PLACE_ORDER_FIRST + static_cast<UINT>(n), target.menuName, enabled);
        }
        if (n == 0) {
            update.enabled = enabled;
            update.text = target.menuName;
        }
    }
    if (popup && targets.GetCount() > 0) {
        // Drops items left from a longer list: five items with three targets lose positions 4 and
        // 3.
        const int listed = static_cast<int>(std::min(targets.GetCount(), kMaxOrderTargets));
        while (popup->GetMenuItemCount() > listed) popup->DeleteMenu(popup->GetMenuItemCount() - 1);
    }
}

void RestoreOrderMenu(CEstimateDoc& document, COrderMenu& popupMenu, int /*index*/, bool systemMenu)
{
    if (systemMenu) return;
    OrderMenuMemory& memory = GetOrderMenuMemory();
    if (!memory.removed || memory.menu != popupMenu.GetHandle()) return;
    // Returning here keeps the memory, so a later call can still restore the popup.
    if (!OrdersAvailable(document)) return;
    const std::string text = LoadEstimateString(IDS_ORDER_POPUP);
    // The menu may have shrunk since the removal, so the position is limited to its end.
    const int position = std::min(memory.position, popupMenu.GetMenuItemCount());
    popupMenu.InsertSeparator(position);
    // Inserting at the same position pushes the new separator behind the popup. If the popup stood
    // at 5 between separators at 4 and 6, the removal left one at 4, and this gives 4, 5 and 6
    // again.
    popupMenu.InsertPopup(position, text, ID_PLACE_ORDER_FIRST, text);
    memory = OrderMenuMemory();
}

CLSID GetOrderTargetClsid(CEstimateDoc* document, UINT id)
{
    if (!document || id < ID_PLACE_ORDER_FIRST) return GUID_NULL;
    const COrderTargetList targets = document->GetOrderTargets();
    // The check above keeps this unsigned subtraction from wrapping; 32923 gives index 2.
    const size_t index = id - ID_PLACE_ORDER_FIRST;
    return index < targets.GetCount() ? targets.GetAt(index).clsid : GUID_NULL;
}

ComObjectCache::AddInPtr GetOrderTargetObject(CEstimateDoc* document, UINT id)
{
    const CLSID clsid = GetOrderTargetClsid(document, id);
    if (clsid == GUID_NULL) return {};
    return AddInCache().GetOrCreate(clsid, true);
}
