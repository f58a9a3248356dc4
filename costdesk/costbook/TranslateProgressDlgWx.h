// The "Translating..." dialog as a wx window over CTranslateProgressDlg: a gauge, the stage and
// the three counters, a Cancel button, and a 10 ms timer that steps the engine.
#pragma once

#include "costdesk/costbook/TranslateProgressDlg.h"

class wxWindow;

class CTranslateProgressDlgWx {
public:
    explicit CTranslateProgressDlgWx(wxWindow* parent) : m_parent(parent) {}

    CTranslateProgressDlg& Rules() { return m_rules; }
    // Starts the engine and runs the dialog modally; IDOK after a run that ended (finished or
    // aborted by the engine), IDCANCEL when it did not start or was cancelled.
    int DoModal();
    // Test hook: called once the dialog is shown, with the dialog window.
    void (*onShown)(wxWindow* dialog) = nullptr;

private:
    wxWindow* m_parent;
    CTranslateProgressDlg m_rules;
};
