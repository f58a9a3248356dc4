// The costbook index windows: the index pane in the lower row of every costbook frame, and the
// modeless Costbook Index window (tabs Index, Search and Find; one at most in the program).
#pragma once

#include "costdesk/costbook/IndexList.h"
#include "costdesk/costbook/IndexWindows.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <wx/font.h>
#include <wx/panel.h>

#include <optional>

class CCostBookDoc;
class CIndexResultTree;
class CKeywordList;
class wxButton;
class wxCheckBox;
class wxNotebook;
class wxRadioButton;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;
class wxImageList;
class wxTimer;

// The list font of both windows: Arial, 8 points.
wxFont IndexListFont();

// The index pane (form 131): a keyword edit that locates as the user types, and the keyword list.
class CIndexView : public wxPanel {
public:
    CIndexView(wxWindow* parent, CCostBookIndexHost& frame, CCostBookDoc* document);
    // The same over any index source (page titles from the document when there is one).
    CIndexView(wxWindow* parent, CCostBookIndexHost& frame, CIndexDataSource* source, CCostBookDoc* document);

    // Attaches the list to the frame's costbook (open by now) and shows its first keywords.
    void OnInitialUpdate();

    CIndexList& GetIndexList() { return m_list; }
    CKeywordList* GetKeywordList() const { return m_keywords; }
    wxTextCtrl* GetKeywordEdit() const { return m_edit; }

    // Enter: from the edit to the list; in the list, to its selected entry.
    void OnEnter();
    // The list's chosen line: go to it, and on success back to the costbook.
    void GoToSelection();
    // Shows the costbook pane again with the list at its top and no line chosen.
    void ReturnToCostBook();

private:
    void Build();
    void LayoutList();

    CCostBookIndexHost& m_frame;
    CCostBookDoc* m_document = nullptr;
    CIndexDataSource* m_source = nullptr;
    CIndexList m_list;
    CKeywordList* m_keywords = nullptr;
    wxTextCtrl* m_edit = nullptr;
    wxFont m_font;
    bool m_updating = false;
};

// The Costbook Index window (172).
class CostbookIndexWindow : public CContextHelpDialog, public CFindTextCallback {
public:
    explicit CostbookIndexWindow(wxWindow* parent);
    ~CostbookIndexWindow() override;

    // Makes the modeless window; false when it could not be made.
    bool CreateModeless();
    // Points the window at a costbook frame, its costbook and view, and refreshes it. While a text
    // find runs the find is cancelled first and the new target taken when it has ended.
    void Activate(const IndexWindowTarget& target);
    // Activates the window and selects the whole keyword.
    void FocusKeywordEdit();
    // Saves the state and destroys the window; refused while a text find runs.
    bool CloseWindow();

    int GetMode() const;
    CIndexList& GetIndexList() { return m_list; }
    CKeywordList* GetKeywordList() const { return m_keywords; }
    CIndexResultTree* GetResultTree() const { return m_tree; }
    wxTextCtrl* GetKeywordEdit() const { return m_edit; }
    wxNotebook* GetTabs() const { return m_tabs; }
    bool IsFindRunning() const { return m_findRunning; }
    wxSize GetDesignedSize() const { return m_designedSize; }

    // The commands of the window's buttons and tabs.
    void SelectTabMode(int mode);
    void OnSearch();
    void OnDisplay();
    void OnFindNext();
    void OnCancelFind() { m_cancelRequested = true; }
    void OnHelpButton();
    void OnKeywordChanged();
    void RefreshIndex();

    // ---- CFindTextCallback ----
    void Step(CParagraphDoc& document, FindTextRecord& record) override;

protected:
    void BuildLayout() override;
    bool OnInitDialog() override;
    long GetDialogStyle() const override;

private:
    void BuildTabs();
    void UpdateModeControls();
    void ApplyMode(int mode);
    void LocateKeyword();
    void GoToResult(int position);
    void LayoutControls();
    void RestorePlacement(const std::string& placement);
    void SetTitleFromDocument();
    void SaveState();
    void OnClose(wxCloseEvent& event);
    std::string KeywordText() const;

    IndexWindowTarget m_target;
    std::optional<IndexWindowTarget> m_pendingTarget;
    CIndexList m_list;
    wxNotebook* m_tabs = nullptr;
    std::vector<IndexTab> m_tabModes;
    wxStaticText* m_prompt = nullptr;
    wxTextCtrl* m_edit = nullptr;
    wxStaticText* m_line = nullptr;
    wxStaticText* m_findLabel = nullptr;
    wxRadioButton* m_exact = nullptr;
    wxRadioButton* m_allWords = nullptr;
    wxRadioButton* m_anyWords = nullptr;
    wxStaticText* m_status = nullptr;
    wxButton* m_help = nullptr;
    wxButton* m_search = nullptr;
    wxButton* m_display = nullptr;
    wxCheckBox* m_matchCase = nullptr;
    wxCheckBox* m_wholeWord = nullptr;
    wxStaticBox* m_direction = nullptr;
    wxRadioButton* m_up = nullptr;
    wxRadioButton* m_down = nullptr;
    wxButton* m_findNext = nullptr;
    wxButton* m_cancel = nullptr;
    wxStaticText* m_placeholder = nullptr;
    CIndexResultTree* m_tree = nullptr;
    CKeywordList* m_keywords = nullptr;
    wxFont m_font;
    wxImageList* m_images = nullptr;
    std::string m_statusFormat;

    bool m_textFindMode = false;
    bool m_findRunning = false;
    bool m_cancelRequested = false;
    bool m_initialised = false;
    bool m_ready = false;
    bool m_settingTabs = false;
    wxSize m_designedSize;
    wxTimer* m_timer = nullptr;
    wxSize m_minSize;
};
