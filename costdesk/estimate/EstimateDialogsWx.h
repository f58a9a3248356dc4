// The estimate's dialogs as wx windows over their rules (EstimateDialogs.h, and the model's
// "Choose One Cost:" and Subtotal rules). Each window is a context-help dialog whose controls
// carry the control ids as window ids; the rules classes below run them modally.
//
// The program installs them all with InstallWxEstimateDialogs(main frame): the estimate
// document's markup, tax-rate and percent commands, the cost lines' "Choose One Cost:" and the
// subtotal line's editor then open these windows, and callers of the other dialogs get them from
// CreateEstimateDialog<...>().
#pragma once

#include "costdesk/estimate/EstimateDialogs.h"
#include "costdesk/ui/CostDialogs.h"

#include <functional>
#include <memory>

class wxDialog;
class wxWindow;

// Installs the windows of every estimate dialog as the factories, over the parent window.
void InstallWxEstimateDialogs(wxWindow* parent);

// Test hook: called with each modal estimate dialog once it is shown; it may end the dialog.
// Returns the previous hook.
using EstimateDialogShownHook = std::function<void(wxDialog& dialog)>;
EstimateDialogShownHook SetEstimateDialogShownHook(EstimateDialogShownHook hook);

class CPercentDialogWx : public CPercentDialog {
public:
    explicit CPercentDialogWx(wxWindow* parent) : m_parent(parent) {}
    int DoModal() override;

private:
    wxWindow* m_parent;
};

class CMarkupDialogWx : public CMarkupDialog {
public:
    explicit CMarkupDialogWx(wxWindow* parent) : m_parent(parent) {}
    int DoModal() override;

private:
    wxWindow* m_parent;
};

class CRatesDialogWx : public CRatesDialog {
public:
    explicit CRatesDialogWx(wxWindow* parent) : m_parent(parent) {}
    int DoModal() override;

private:
    wxWindow* m_parent;
};

class CChooseCostDlgWx : public CChooseCostDlg {
public:
    CChooseCostDlgWx(int resource, wxWindow* parent) : CChooseCostDlg(resource), m_parent(parent) {}

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};

class CChoiceDialogWx : public CChoiceDialog {
public:
    explicit CChoiceDialogWx(wxWindow* parent) : m_parent(parent) {}

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};

// Starts on the list the user last chose; OK remembers the chosen list.
class CSubtotalDlgWx : public CSubtotalDlg {
public:
    explicit CSubtotalDlgWx(wxWindow* parent);
    int DoModal() override;

private:
    wxWindow* m_parent;
};

class CTextLineDialogWx : public CTextLineDialog {
public:
    explicit CTextLineDialogWx(wxWindow* parent) : m_parent(parent) {}

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};

class CRemindIntervalDialogWx : public CRemindIntervalDialog {
public:
    explicit CRemindIntervalDialogWx(wxWindow* parent) : m_parent(parent) {}

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};

class COnlineConnectionDlgWx : public COnlineConnectionDlg {
public:
    explicit COnlineConnectionDlgWx(wxWindow* parent) : m_parent(parent) {}

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};

class CPageChoiceDialogWx : public CPageChoiceDialog {
public:
    explicit CPageChoiceDialogWx(wxWindow* parent) : m_parent(parent) {}

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};

// "Converting User Costbook...Please Wait": the modeless notice is made with the object, shown
// by Show, and closed when the object goes.
class CWaitDialog {
public:
    explicit CWaitDialog(wxWindow* parent);
    ~CWaitDialog();
    CWaitDialog(const CWaitDialog&) = delete;
    CWaitDialog& operator=(const CWaitDialog&) = delete;

    // Shows the notice and paints it at once (the work that follows keeps the event loop busy).
    void Show();
    wxDialog* GetWindow() const { return m_window; }

private:
    wxDialog* m_window;
};
