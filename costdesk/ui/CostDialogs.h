// The rules of the dialogs that cost lines open: the "Choose One Cost:" price choice, the cost
// column editor and the Subtotal dialog. Each derives from the request the cost lines see
// (costdesk/model/CostLineDialogs.h); the window part is a subclass (the programs install
// factories for them, tests install scripted ones), and installing a factory here serves the
// cost lines too.
#pragma once

#include "costdesk/model/CostLineDialogs.h"
#include "costdesk/model/Currency.h"
#include "costdesk/ui/CostInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// "Enter Cost Information" (CCostInfo) has its own header.

// ---- "Choose One Cost:" (CChooseCostDlg) ----

class CChooseCostDlg : public CChooseCostRequest {
public:
    explicit CChooseCostDlg(int resource) : m_resource(resource) {}
    ~CChooseCostDlg() override = default;

    int GetResource() const { return m_resource; }

    // Trims the texts, captions the buttons and presses the only price that is not 0 itself;
    // otherwise the window part runs. 1 for OK (a price pressed), 2 for Cancel.
    int DoModal() override;
    std::string GetCaption(int index) const;
    bool IsButtonShown(int index) const { return index >= 0 && index < 6 && !headings[index].empty(); }
    // Price button i: the column's stored price rounded to 2 decimals (never the caption read
    // back, which shows ">999,999,999.99" for larger prices), and the heading.
    void Press(int index);

protected:
    // The window part: calls Press and answers 1, or answers 2 for Cancel.
    virtual int RunModal() = 0;

private:
    int m_resource;
    std::string m_captions[6];
};

using ChooseCostFactory = std::function<std::unique_ptr<CChooseCostDlg>(int resource)>;
ChooseCostFactory SetChooseCostFactory(ChooseCostFactory factory);
std::unique_ptr<CChooseCostDlg> CreateChooseCostDlg(int resource);

// ---- the cost column editor (CCostColumnsDlg) ----

// The number entry of money edits: false with the message for a text that is not a number.
bool ParseNumberEntry(const std::string& text, double& value, std::string& message);

class CCostColumnsDlg : public CCostColumnsRequest {
public:
    static constexpr int DescriptionTypingLimit = 20;
    static constexpr size_t UnitLimit = 9;

    explicit CCostColumnsDlg(int resource) : m_resource(resource) {}
    ~CCostColumnsDlg() override = default;

    int GetResource() const { return m_resource; }
    // Column edits the resource has: 6 (resource 133) or 4.
    int GetEditCount() const { return m_resource == IDD_COST_COLUMNS_6 ? 6 : 4; }


    // Shows the dialog: OnInitDialog, then the window part. 1 for OK, 2 otherwise.
    int DoModal() override;

    // ---- rules the window part calls ----
    // Opening: keeps the starting values (of the first showing only, so that an edit is never
    // taken for no change after a refused truncation) and trims the texts.
    void OnInitDialog();
    bool IsColumnShown(int index) const { return index >= 0 && index < GetEditCount() && !headings[index].empty(); }
    // A column's value as its edit shows it (two decimals, thousands separators).
    std::string GetColumnText(int index) const;
    // Exchanges a column edit's text into its value; false with the message when refused (the
    // value is kept).
    bool ExchangeColumn(int index, const std::string& text, std::string& message);
    // Exchanges the unit; false with the message when it is longer than the limit.
    bool ExchangeUnit(const std::string& text, std::string& message);
    // After a successful exchange: 1 (OK) when a value, the unit or the description differs from
    // the starting values, 2 (Cancel) when nothing does.
    int EndWithOk() const;

protected:
    virtual int RunModal() = 0;

private:
    int m_resource;
    bool m_started = false;
    std::string m_startDescription;
    std::string m_startUnit;
    double m_startValues[6] = {0, 0, 0, 0, 0, 0};
};

using CostColumnsFactory = std::function<std::unique_ptr<CCostColumnsDlg>(int resource)>;
CostColumnsFactory SetCostColumnsFactory(CostColumnsFactory factory);
std::unique_ptr<CCostColumnsDlg> CreateCostColumnsDlg(int resource);

// ---- the Subtotal dialog (CSubtotalDlg) ----

// The description offers ready-made division names from one of three lists; the window keeps
// the chosen list in the user's settings.
class CSubtotalDlg : public CSubtotalRequest {
public:
    static constexpr size_t NameLimit = 60;
    enum { CsiDivisions = 0, ResidentialDivisions = 1, SixteenDivisions = 2, ListCount = 3 };
    ~CSubtotalDlg() override = default;
    int chosenList = CsiDivisions; // the list radio: 0 CSI, 1 Residential, 2 16 Divisions
    // The list the drop-down holds; -1 before the first loading.
    int GetLoadedList() const { return m_loadedList; }

    // The names of a list, in drop-down order; any other number gives the CSI list.
    static const std::vector<std::string>& GetNamesList(int list);
    // Opening and every click of a list's radio: true when the drop-down must be refilled with
    // GetNamesList(chosenList). A chosen list that is not one of the three becomes the CSI list.
    bool LoadNamesList();
    // The description as typed; false with the message when it is longer than NameLimit.
    bool ExchangeText(const std::string& typed, std::string& message);

    // 1 for OK.
    int DoModal() override = 0;

private:
    int m_loadedList = -1;
};

using SubtotalDlgFactory = std::function<std::unique_ptr<CSubtotalDlg>()>;
SubtotalDlgFactory SetSubtotalDlgFactory(SubtotalDlgFactory factory);
std::unique_ptr<CSubtotalDlg> CreateSubtotalDlg();
