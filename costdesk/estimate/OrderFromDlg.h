// "Order From...", the choice of one vendor when an estimate's lines can be ordered from several.
#pragma once

#include "costdesk/estimate/OrderTargets.h"

#include <functional>
#include <memory>

// "Order From...": the estimate's targets by menu name without a leading "From ", sorted; the
// chosen one after OK. The window runs it modally (DoModal: 1 OK, 2 Cancel).
class COrderFromDlg {
public:
    static constexpr int IDD = 386;
    static constexpr int IDC_VENDORS = 397;

    virtual ~COrderFromDlg() = default;
    void SetOrderTargets(const COrderTargetList& targets) { m_targets = targets; }

    struct Entry {
        std::string text;
        size_t target; // index into the targets
    };
    // Resets the choice and fills the entries in list-box order.
    void OnInitDialog();
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    bool IsOkEnabled() const { return m_okEnabled; }
    void OnSelChange() { m_okEnabled = true; }
    // OK with the entry selected (-1 none).
    void OnOK(int selection);
    const COrderTarget& GetChosenTarget() const { return m_chosen; }

    virtual int DoModal() = 0;

private:
    COrderTargetList m_targets;
    std::vector<Entry> m_entries;
    COrderTarget m_chosen;
    bool m_okEnabled = false;
};
using OrderFromDlgFactory = std::function<std::unique_ptr<COrderFromDlg>()>;
// Installs the window; returns the previous factory. Without one the dialog counts as cancelled.
OrderFromDlgFactory SetOrderFromDlgFactory(OrderFromDlgFactory factory);
// The installed window, or null.
std::unique_ptr<COrderFromDlg> CreateOrderFromDlg();
