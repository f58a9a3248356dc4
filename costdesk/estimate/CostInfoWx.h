// The window of "Enter Cost Information": a context-help dialog that shows the fields of its
// CCostInfo rules and the takeoff panel (a toolbar of modes and a wxGrid showing the rules' grid
// state). Every handler copies the controls into the rules, runs the rule and shows the outcome.
#pragma once

#include "costdesk/ui/CostInfo.h"

#include <functional>

class wxDialog;
class wxWindow;
class CCostInfoWindow;

class CCostInfoWx : public CCostInfo {
public:
    CCostInfoWx(int typeCode, wxWindow* parent);
    ~CCostInfoWx() override;
    // 1 OK, 2 Cancel, -1 when the window cannot be made.
    int DoModal() override;

protected:
    bool OfferToCostBooks(const std::string& craft, bool apply, double& rate, std::string& description) override;
    std::vector<std::string> GetActiveCostBookCrafts() const override;
    void MoveFocusTo(int id) override;
    int GetFocusedControl() const override;
    void FieldsChanged() override;
    void TakeoffPanelShown(bool shown) override;
    bool WakeUserInterface() override;

private:
    friend class CCostInfoWindow;
    wxWindow* m_parent;
    CCostInfoWindow* m_window = nullptr;
};

// Installs the window as the dialog of every cost line: settings read when a dialog opens, and
// the takeoff panel's state handed back after OK.
using CostInfoSettingsSource = std::function<CostInfoSettings()>;
using CostInfoDialogModeSink = std::function<void(int mode)>;
void InstallWxCostInfoDialog(wxWindow* parent, CostInfoSettingsSource settings = nullptr,
                             CostInfoDialogModeSink storeMode = nullptr);

// Test hook: called with the dialog once it is shown; it may end it. Returns the previous hook.
using CostInfoShownHook = std::function<void(wxDialog& dialog, CCostInfoWx& rules)>;
CostInfoShownHook SetCostInfoShownHook(CostInfoShownHook hook);
