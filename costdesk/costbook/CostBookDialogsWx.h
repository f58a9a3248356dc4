// The windows of the small costbook dialogs: "Paste Option", "Source Costbook" and "Edit
// Paragraph Features". Their rules are in CostBookDialogs.h and ParagraphClipboard.h.
// InstallCostBookDialogs makes the paragraph documents' paste ask "Paste Option" in a window.
#pragma once

#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/costbook/CostBookDialogs.h"

#include <functional>

class wxDialog;
class wxWindow;

void InstallCostBookDialogs(wxWindow* parent);

// Test hook: called with each of these dialogs once it is shown; it may end the dialog.
// Returns the previous hook.
using CostBookDialogShownHook = std::function<void(wxDialog& dialog)>;
CostBookDialogShownHook SetCostBookDialogShownHook(CostBookDialogShownHook hook);

class CPasteOptionDlgWx : public CPasteOptionDlg {
public:
    explicit CPasteOptionDlgWx(wxWindow* parent) : m_parent(parent) {}
    int DoModal() override;

private:
    wxWindow* m_parent;
};

class CSourceCostBookDlgWx : public CSourceCostBookDlg {
public:
    explicit CSourceCostBookDlgWx(wxWindow* parent) : m_parent(parent) {}

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};

class CParagraphFeaturesDlgWx : public CParagraphFeaturesDlg {
public:
    explicit CParagraphFeaturesDlgWx(wxWindow* parent) : m_parent(parent) {}

protected:
    int RunModal() override;

private:
    wxWindow* m_parent;
};
