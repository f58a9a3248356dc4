// The bases of every dialog, option page and property sheet of the estimating program, with
// context help on their controls. Layouts are built in code (BuildLayout), and the window id of
// each control is its control id, so that the help-id rule (ContextHelp.h) and tests address
// controls by number: OK is 1, Cancel 2. Static texts are made with wxID_ANY: wx window ids stop
// at 32766, so the framework's 0xFFFF cannot be one, and an automatic id counts as no id.
//
// GTK has no caption "?" button; F1 and right clicks give the help. F1 asks for the focused
// control, a right click for the control clicked; a dialog looks the control up in its help map
// (direct children only), a page or sheet uses the help id stored in the control, and a right
// click on a page's or sheet's own surface takes the child under the pointer, disabled ones too.
//
// GTK shows true colour only, so the palette messages the dialog base passed on to its
// descendants have nothing to carry: CDibDialog adds nothing to wxDialog.
#pragma once

#include "costdesk/ui/ContextHelp.h"

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/propdlg.h>

#include <string>
#include <vector>

class wxButton;

// The help id a page or sheet stored in a window; 0 when it has none.
void SetWindowContextHelpId(wxWindow* window, uint32_t helpId);
uint32_t GetWindowContextHelpId(const wxWindow* window);

// The window ids of a window's direct children, in order.
std::vector<int64_t> DirectChildIds(const wxWindow* window);

class CDibDialog : public wxDialog {
public:
    CDibDialog() = default;
};

class CContextHelpDialog : public CDibDialog {
public:
    CContextHelpDialog(int templateId, wxWindow* parent);
    CContextHelpDialog(const std::string& templateName, wxWindow* parent);

    // Makes the window with its layout and initialises it (modeless use); false when the window
    // cannot be made.
    bool CreateDialog();
    // Makes the dialog and runs it; the id of the button that ended it (kIdOk, kIdCancel, ...).
    int DoModal();

    // Builds the help map of the direct children; derived dialogs call the base first.
    virtual bool OnInitDialog();

    // (control id, help id) pairs ended by two (0, 0) pairs; empty before initialisation.
    const std::vector<platform::ui::HelpIdPair>& GetHelpMap() const { return m_helpMap; }
    int GetTemplateId() const { return m_templateId; }
    const std::string& GetTemplateName() const { return m_templateName; }

    // Help for a window of the dialog, as F1 (WindowHelp) or a right click (ContextMenu) asks for
    // it; false when it gets none.
    bool HelpForWindow(wxWindow* window, platform::ui::ContextHelpCommand command);

protected:
    // Creates the controls of the dialog's layout; called once the window exists.
    virtual void BuildLayout() {}
    // The window style the dialog is made with.
    virtual long GetDialogStyle() const { return wxDEFAULT_DIALOG_STYLE; }
    // For dialogs that learn their layout and parent only when they are made.
    void SetTemplate(int templateId, wxWindow* parent)
    {
        m_templateId = templateId;
        m_parentWindow = parent;
    }

private:
    void OnHelp(wxHelpEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCharHook(wxKeyEvent& event);

    wxWindow* m_parentWindow;
    int m_templateId = 0;
    std::string m_templateName;
    std::vector<platform::ui::HelpIdPair> m_helpMap;
};

// A property page; a wxPanel in its sheet's book.
class CContextSensitiveHelpPropertyPage : public wxPanel {
public:
    CContextSensitiveHelpPropertyPage(int templateId, int captionId);

    // Makes the page window inside the book with its layout, and initialises it.
    bool CreatePage(wxWindow* book);
    // Numbers the direct children with 0x50000 + id.
    virtual bool OnInitDialog();
    // Takes the page's values when the sheet closes with OK or Apply; false keeps the sheet open.
    virtual bool OnApply() { return true; }
    // Marks the page changed; the sheet then enables Apply.
    void SetModified(bool modified = true);
    bool IsModified() const { return m_modified; }

    int GetTemplateId() const { return m_templateId; }
    // The tab text: the caption string, else the template's number.
    wxString GetCaption() const;

    // Help for a window of the page; a window that is the page itself stands for the child under
    // point (screen coordinates).
    bool HelpForWindow(wxWindow* window, const wxPoint& point, platform::ui::ContextHelpCommand command);

protected:
    virtual void BuildLayout() {}

private:
    void OnHelp(wxHelpEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCharHook(wxKeyEvent& event);

    int m_templateId;
    int m_captionId;
    bool m_modified = false;
};

class CPvkPropertyPage : public CContextSensitiveHelpPropertyPage {
public:
    using CContextSensitiveHelpPropertyPage::CContextSensitiveHelpPropertyPage;
    // Copies the current application settings into the page's fields and refreshes its controls.
    virtual void ReloadFromSettings() = 0;
};

class CContextSensitiveHelpPropertySheet : public wxPropertySheetDialog {
public:
    CContextSensitiveHelpPropertySheet(int captionId, wxWindow* parent, int selectPage = 0);
    CContextSensitiveHelpPropertySheet(const std::string& caption, wxWindow* parent, int selectPage = 0);
    ~CContextSensitiveHelpPropertySheet() override;

    // The sheet takes the page; pages become windows when the sheet is made.
    void AddPage(CContextSensitiveHelpPropertyPage* page);
    size_t GetPageCount() const { return m_pages.size(); }
    CContextSensitiveHelpPropertyPage* GetPage(size_t index) const { return m_pages.at(index); }

    // Makes the sheet window, its tab control (0x3020) and buttons (OK 1, Cancel 2, Apply 0x3021),
    // and initialises it; false when the window cannot be made.
    bool CreateSheet();
    int DoModal();

    // Numbers the sheet's direct children with 0x70000 + id, then makes the pages (which number
    // their own controls).
    virtual bool OnInitDialog();

    bool HelpForWindow(wxWindow* window, const wxPoint& point, platform::ui::ContextHelpCommand command);
    // Called by a page that changed.
    void PageModified();

protected:
    wxBookCtrlBase* CreateBookCtrl() override;

private:
    bool ApplyPages();
    void OnButton(wxCommandEvent& event);
    void OnHelp(wxHelpEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCharHook(wxKeyEvent& event);

    wxWindow* m_parentWindow;
    wxString m_caption;
    int m_selectPage;
    std::vector<CContextSensitiveHelpPropertyPage*> m_pages;
    bool m_created = false;
    wxButton* m_apply = nullptr;
};
