// The account names dialog as rules: sixteen names in four sections, the unset highlighting, the
// blank and cross-section duplicate checks, the two ready sets of names and the qbXML check box
// with its communications test.
#pragma once

#include "jobcost/qlt/frmJobDialogs.h"
#include "jobcost/qlt/MainWindow.h"

namespace qlt {

class frmAccountNames : public QltDialogRules {
public:
    enum Section { Income = 0, Cogs, MarkupSection, TaxItems };
    static constexpr int kNames = 16;
    // The accounting package's longest entity name.
    static constexpr int kNameMax = 31;
    static constexpr char kUnsetMarker[] = "*_*";

    struct NameBox {
        const char* box;     // the control's name
        const char* caption; // the row caption
        Section section;
        const char* defaultName;
    };
    // The boxes in table order: income, cost of goods (material, labor, equipment, subcontract),
    // markup (overhead, other markup, profit), tax items 0 to 4.
    static const NameBox kBoxes[kNames];

    std::string IncomeAccountMaterial, IncomeAccountLabor, IncomeAccountEquipment, IncomeAccountSubcontract;
    std::string CogsAccountMaterial, CogsAccountLabor, CogsAccountEquipment, CogsAccountSubcontract;
    std::string MarkupAccountOverhead, MarkupAccountContingency, MarkupAccountProfit;
    std::string TaxAccountMaterial, TaxAccountLabor, TaxAccountEquipment, TaxAccountSubcontract, TaxAccountContract;
    bool FirstTime = false;
    bool UseQbXml = false;

    // What the dialog reaches of the program: its state, the request processor's creation and the
    // communications test, and the busy pointer while a test runs.
    ProgramState* Globals = nullptr;
    std::function<bool()> CreateQbXmlObject;
    std::function<void(void*&)> TestQbComms;
    std::function<void(bool)> ShowBusy;
    void* WindowHandle = nullptr;

    // The controls' state, in kBoxes order.
    std::string text[kNames];
    bool highlighted[kNames] = {};
    bool chkUseQbXml = false;

    static constexpr char kIntroduction[] =
        "Quillet uses the following accounts to send information to Quickbooks\xAE.\r\n\r\n"
        "The highlighted items are currently unset. To keep these default values just click on the Ok button.\r\n\r\n"
        "Feel free to change the account names to suit your needs.\t";
    static constexpr char kBlankNames[] = "Account names may not be blank.\t";
    static constexpr char kDuplicateNames[] = "Account names may not have duplicate names across sections.\r\n\r\n"
                                              "The highligted accounts have duplicate names.\t";
    static constexpr char kQbXmlUnavailable[] =
        "Unable to initiate qbXML communications with QuickBooks\xAE.\r\n\r\n"
        "If your version of QuickBooks\xAE supports qbXML integration, \r\n"
        "please refer to your QuickBooks\xAE documentation and make \r\n"
        "sure that it is installed properly.\r\n\r\n"
        "If your version of QuickBooks\xAE does not support qbXML integration, \r\n"
        "then this feature cannot be used.\r\n"
        "QuickBooks\xAE Pro 2002 and higher versions should support this feature.\t";

    std::string& Member(int index);
    void Load();
    // The first activation shows the introduction when FirstTime.
    void Activate();
    // False when refused (the dialog stays open).
    bool ClickOk();
    void ClickCancel() override;
    void ClickReset();
    void ClickGuide();
    // A tick or untick of the qbXML box, by the user or by code.
    void ClickUseQbXml(bool ticked);
    // Stores the trimmed box texts into the members; true when OK was accepted and something
    // changed (a name, or the check box against UseQbXml).
    bool Ok();
    bool Cancel() const { return m_cancel; }

private:
    int32_t HelpContext() const override { return 33; }
    bool NameUsedElsewhere(const std::string& name, Section excluded);
    bool HasDuplicateNames();
    void Message(const char* text, unsigned icon);
    bool m_okPressed = false;
    bool m_cancel = false;
    bool m_testInProgress = false;
    void* m_savedWindowHandle = nullptr;
};

} // namespace qlt
