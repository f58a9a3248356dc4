// The amount-of-detail dialog as rules: six rows of three columns, two check boxes and the rules
// that refuse or move combinations as the user clicks.
#pragma once

#include "jobcost/qlt/frmJobDialogs.h"

namespace qlt {

enum Detail : int16_t { ShowAll = 0, SubtotalsOnly = 1, OmitEntirely = 2 };

class frmDetail : public QltDialogRules {
public:
    // Rows top to bottom; the first four are the item rows.
    enum Row { RowMaterial = 0, RowLabor, RowEquipment, RowSubcontract, RowMarkup, RowTax };
    static constexpr int kRows = 6;
    static constexpr char kOmitCostsMessage[] = "Setting the display options to 'Omit Entirely' can make the "
                                                "displayed total different from the originally estimated total.";

    int16_t EquipmentCosts = ShowAll, LaborCosts = ShowAll, MaterialCosts = ShowAll, SubcontractCosts = ShowAll;
    bool OmitTextDescription = false;
    bool ItemSubtotalsOnly = false;
    int16_t TaxCosts = 0, Markup = 0;

    // The controls' state. selected is -1 for a row with no option selected (a stored value
    // outside 0..2 selects none, and OK then leaves that member as it was).
    int selected[kRows] = {-1, -1, -1, -1, -1, -1};
    bool enabled[kRows][3] = {{true, true, true}, {true, true, true}, {true, true, true},
                              {true, true, true}, {true, true, true}, {true, true, true}};
    bool chkItemSubtotalsOnly = false;
    bool chkOmitDescription = false;
    bool omitDescriptionEnabled = false;
    bool warningVisible = false;
    std::string lblOmitCostsMessage;

    void Load();
    // A user click on an option; a disabled or already selected option does nothing.
    void ClickOption(Row row, int column);
    void ClickItemSubtotalsOnly(bool ticked);
    void ClickOmitDescription(bool ticked);
    void ClickItemColumn(int column);
    void ClickMarkTaxColumn(int column);
    void VerifyTaxLocation();
    void ClickOk();
    bool Ok() const { return m_confirmed && m_changed; }

private:
    int32_t HelpContext() const override { return 31; }
    void Select(int row, int column);
    void RowClick();
    void UpdateOmitDescription();
    void UpdateOmitCostsMessage();
    int16_t* Member(int row);
    bool m_changed = false;
};

} // namespace qlt
