/*
 * Turns order targets into a sorted list of vendor entries and maps the selected entry back to its
 * target through the index stored with it. OnInitDialog has to run before OnOK, because it builds
 * the entries that the selection counts in. The window itself comes from a replaceable factory
 * kept in one function static.
 */
#include "costdesk/estimate/OrderFromDlg.h"
#include "costdesk/estimate/EstimateLineTypes.h"

#include "platform/base/base.h"

#include <algorithm>

namespace {

OrderFromDlgFactory& OrderFromFactory()
{
    static OrderFromDlgFactory factory;
    return factory;
}

using estimate_lines::LessNoCase;

} // namespace

void COrderFromDlg::OnInitDialog()
{
    m_chosen = COrderTarget();
    m_okEnabled = false;
    m_entries.clear();
    for (size_t i = 0; i < m_targets.GetCount(); ++i) {
        std::string text = m_targets.GetAt(i).menuName;
        if (text.size() >= 5 && platform::EqualNoCase(std::string_view(text).substr(0, 5), "From ")) text.erase(0, 5);
        m_entries.push_back({std::move(text), i});
    }
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return LessNoCase(a.text, b.text); });
}

void COrderFromDlg::OnOK(int selection)
{
    // A selection of -1 or past the end leaves m_chosen as the blank target, with clsid GUID_NULL.
    if (selection >= 0 && static_cast<size_t>(selection) < m_entries.size())
        m_chosen = m_targets.GetAt(m_entries[static_cast<size_t>(selection)].target);
}

OrderFromDlgFactory SetOrderFromDlgFactory(OrderFromDlgFactory factory)
{
    return std::exchange(OrderFromFactory(), std::move(factory));
}

std::unique_ptr<COrderFromDlg> CreateOrderFromDlg() { return OrderFromFactory() ? OrderFromFactory()() : nullptr; }
