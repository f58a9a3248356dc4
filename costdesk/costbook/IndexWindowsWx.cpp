/*
 * Builds and runs two windows over the costbook's keyword index: a pane that takes the place of
 * the costbook in the frame, and a resizable modeless window with browse, search and text find
 * modes. In both, m_list supplies the lines of the keyword control and carries out the jump to a
 * chosen entry. In the window, a tab click or a refresh goes through ApplyMode, which sets the
 * mode, shows the matching controls and lays them out. A text find runs inside OnFindNext while
 * events are still handled, so m_findRunning holds back closing, retargeting and a second find
 * until it ends.
 */
#include "costdesk/costbook/IndexWindowsWx.h"

#include "costdesk/costbook/ChooseSectionWx.h"
#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/costbook/IndexResultTreeWx.h"
#include "costdesk/costbook/KeywordListWx.h"
#include "costdesk/ui/ContextHelp.h"
#include "costdesk/ui/WindowPlacement.h"
#include "platform/ui/help.h"
#include "platform/ui/ui_wx.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/imaglist.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/utils.h>

namespace {

constexpr int kIndexPaneId = 131;
constexpr int kIndexWindowId = 172;
constexpr int kRefreshTimer = 1;

std::string Utf8(const wxString& text) { return text.utf8_string(); }

// Dialog units of a window's font in pixels.
wxRect Dlu(wxWindow* window, int x, int y, int w, int h)
{
    const wxPoint p = window->ConvertDialogToPixels(wxPoint(x, y));
    const wxSize s = window->ConvertDialogToPixels(wxSize(w, h));
    return wxRect(p, s);
}

// The result tree's two 16 x 16 images: a page for a cost line (0) and a closed book for a group
// of them (1), masked by their top-left pixel's colour.
wxBitmap ResultImage(bool group)
{
    const wxColour mask(255, 0, 255);
    wxBitmap bitmap(16, 16, 24);
    {
        // The inner scope ends the DC's hold on the bitmap before the mask is made from it.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(mask));
        // Fills the whole image with the mask colour, so whatever is not drawn over becomes
        // transparent.
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        if (group) {
            dc.SetBrush(wxBrush(wxColour(0, 0, 128)));
            dc.DrawRectangle(2, 2, 12, 13);
            dc.SetPen(*wxWHITE_PEN);
            dc.DrawLine(4, 12, 13, 12);
        } else {
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(3, 1, 10, 14);
            for (int y = 4; y <= 10; y += 3) dc.DrawLine(5, y, 11, y);
        }
    }
    // The bitmap takes ownership of the mask.
    bitmap.SetMask(new wxMask(bitmap, mask));
    return bitmap;
}

} // namespace

wxFont IndexListFont()
{
    // The family gives wx a similar face to fall back on when Arial is not installed.
    return wxFont(wxFontInfo(8).FaceName("Arial").Family(wxFONTFAMILY_SWISS));
}

// ---- index pane ---------------------------------------------------------------------------

CIndexView::CIndexView(wxWindow* parent, CCostBookIndexHost& frame, CCostBookDoc* document)
    : wxPanel(parent, kIndexPaneId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), m_frame(frame),
      m_document(document)
{
    Build();
}

CIndexView::CIndexView(wxWindow* parent, CCostBookIndexHost& frame, CIndexDataSource* source, CCostBookDoc* document)
    : wxPanel(parent, kIndexPaneId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), m_frame(frame),
      m_document(document), m_source(source)
{
    // The source is only stored here; OnInitialUpdate attaches the list to it.
    Build();
}

// Creates the controls and connects their events, but attaches no index; the list has its data
// only after OnInitialUpdate.
void CIndexView::Build()
{
    // The font comes first because Dlu converts dialog units by the panel's current font.
    SetFont(wxFont(wxFontInfo(8).FaceName("Arial")));
    const wxRect prompt = Dlu(this, 202, 8, 84, 8);
    new wxStaticText(this, wxID_ANY, "Enter Keyword to Locate:", prompt.GetPosition(), prompt.GetSize());
    const wxRect edit = Dlu(this, 202, 20, 92, 13);
    m_edit = new wxTextCtrl(this, IDC_KEYWORD_EDIT, wxString(), edit.GetPosition(), edit.GetSize(), wxTE_PROCESS_ENTER);
    const wxRect list = Dlu(this, 0, 2, 186, 128);
    m_keywords = new CKeywordList(this, IDC_KEYWORD_LIST, list.GetPosition(), list.GetSize());
    m_keywords->SetProvider(&m_list);
    m_list.SetSectionChooser([this](CChooseSectionRules& rules) { return RunChooseSection(this, rules); });

    m_edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (m_updating) return;
        // The pane passes the text as typed, whereas the window trims it through KeywordToLocate
        // first.
        CIndexList::LocateKeyword(*m_keywords, Utf8(m_edit->GetValue()));
        m_edit->SetFocus();
    });
    m_edit->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnEnter(); });
    m_keywords->SetNotify([this](int code) {
        if (code == kListLineChosen) GoToSelection();
    });
    // This hook sees a key before the focused control does, and a key that is not skipped goes no
    // further, so Enter and Escape act the same wherever the focus is in the pane.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) {
            OnEnter();
        } else if (event.GetKeyCode() == WXK_ESCAPE) {
            m_frame.OpenViewMenu();
        } else if (event.GetKeyCode() == WXK_F1) {
            GetUiHost().ShowHelp();
        } else {
            event.Skip();
        }
    });
    // The frame's commands pass on to their own handlers after the costbook is back.
    for (int command : kIndexPaneFrameCommands)
        Bind(
            wxEVT_MENU,
            [this](wxCommandEvent& event) {
                ReturnToCostBook();
                event.Skip();
            },
            command);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayoutList();
        event.Skip();
    });
    // The panel has no use for the focus itself, so it hands it to the keyword edit.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_edit->SetFocus(); });
}

// Must run after Build. The list is attached before the control is reset, so that the reset finds
// the new data, and the font is set before the tab stops and the first selection.
void CIndexView::OnInitialUpdate()
{
    if (m_source)
        m_list.Attach(&m_frame, m_source, m_document);
    else
        m_list.Attach(&m_frame, m_document);
    m_font = IndexListFont();
    m_keywords->SetFont(m_font);
    // The control is told separately about the new font after SetFont.
    m_keywords->ListFontChanged();
    m_keywords->SetTabStops({10, 16, 175, 400});
    m_keywords->ResetList();
    m_keywords->SelectLine(VLR_FIRST, 0);
    m_edit->SetFocus();
    CIndexList::LocateKeyword(*m_keywords, "A");
}

// Stretches the list down to five dialog units above the pane's bottom and leaves its position and
// width alone. If those units are 8 pixels, a client height of 400 and a top of 3 give a height of
// 389.
void CIndexView::LayoutList()
{
    if (!m_keywords) return;
    const wxRect rect = m_keywords->GetRect();
    const int bottom = GetClientSize().GetHeight() - ConvertDialogToPixels(wxSize(0, 5)).GetHeight();
    // In a very low pane the difference turns negative, hence the floor of 0.
    m_keywords->SetSize(rect.x, rect.y, rect.width, std::max(bottom - rect.y, 0));
}

void CIndexView::OnEnter()
{
    wxWindow* focus = FindFocus();
    // The first Enter only moves the focus to the list, so the user can see the located line;
    // Enter in the list then goes to it.
    if (focus != m_keywords) {
        m_keywords->SetFocus();
        return;
    }
    GoToSelection();
}

void CIndexView::GoToSelection()
{
    const int selected = m_keywords->GetSelectedLine();
    // The pane stays open when nothing is selected or the jump fails.
    if (selected >= 0 && m_list.GoToEntry(selected)) ReturnToCostBook();
}

// Leaves the index for the costbook and rewinds the list to its first line, so that the pane does
// not keep the place of this visit.
void CIndexView::ReturnToCostBook()
{
    m_edit->SetFocus();
    m_frame.ShowCostBookPane();
    m_keywords->ResetList();
    m_keywords->SetTopLine(0);
    m_keywords->SelectLine(VLR_BY_INDEX, m_keywords->GetTopLine());
    m_keywords->SelectLine(-1, 0);
    m_frame.ShowCostBookPane();
}

// ---- Costbook Index window ----------------------------------------------------------------

namespace {

// The designed client area, in dialog units.
constexpr int kDesignWidth = 250, kDesignHeight = 200;
// Rows of the layout, in dialog units from the top.
constexpr int kEditRow = 32, kSearchRow = 47, kStatusRow = 64, kLineRow = 75, kPlaceholderRow = 78;

} // namespace

CostbookIndexWindow::CostbookIndexWindow(wxWindow* parent) : CContextHelpDialog(kIndexWindowId, parent) {}

// wx destroys the child controls, but the timer is not a window and SetImageList leaves ownership
// with the caller, so both are deleted here. The timer is stopped first so that it cannot fire any
// more.
CostbookIndexWindow::~CostbookIndexWindow()
{
    if (m_timer) m_timer->Stop();
    delete m_timer;
    delete m_images;
}

long CostbookIndexWindow::GetDialogStyle() const
{
    return wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;
}

bool CostbookIndexWindow::CreateModeless() { return CreateDialog(); }

// Text find is a state of this window alone: m_list is not told about it and keeps its last browse
// or search mode meanwhile.
int CostbookIndexWindow::GetMode() const { return m_textFindMode ? kIndexModeFind : m_list.GetMode(); }

// Gives an empty text as long as the edit has not been created.
std::string CostbookIndexWindow::KeywordText() const { return m_edit ? Utf8(m_edit->GetValue()) : std::string(); }

// Creates the controls of all three modes at once, without positions. UpdateModeControls later
// shows those of the current mode and LayoutControls places them. The creation order sets the tab
// order and the radio groups, so it must not be changed lightly.
void CostbookIndexWindow::BuildLayout()
{
    SetTitle("Costbook Index");
    // The size conversion on the next line depends on this font.
    SetFont(wxFont(wxFontInfo(8).FaceName("Tahoma")));
    SetClientSize(ConvertDialogToPixels(wxSize(kDesignWidth, kDesignHeight)));

    m_tabs = new wxNotebook(this, IDC_INDEX_TABS);
    m_prompt = new wxStaticText(this, IDC_INDEX_PROMPT, "Enter &Keyword:");
    m_edit = new wxTextCtrl(this, IDC_KEYWORD_EDIT, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    m_line = new wxStaticText(this, IDC_INDEX_LINE, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
    m_findLabel = new wxStaticText(this, IDC_SEARCH_FIND_LABEL, "Find:");
    // wxRB_GROUP starts a group that runs on to the two buttons after it, so one of the three
    // search options is chosen at a time.
    m_exact = new wxRadioButton(this, IDC_SEARCH_EXACT, "Exact Phrase", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_allWords = new wxRadioButton(this, IDC_SEARCH_ALL_WORDS, "All Words");
    m_anyWords = new wxRadioButton(this, IDC_SEARCH_ANY_WORDS, "Any Words");
    // The label carries the format only until OnInitDialog copies it to m_statusFormat and clears
    // it.
    m_status = new wxStaticText(this, IDC_INDEX_STATUS, kIndexStatusFormat);
    m_help = new wxButton(this, IDC_INDEX_HELP, "Help");
    m_search = new wxButton(this, IDC_INDEX_SEARCH, "Search");
    m_display = new wxButton(this, IDC_INDEX_DISPLAY, "Display");
    m_matchCase = new wxCheckBox(this, IDC_FIND_MATCH_CASE, "Match &case");
    m_wholeWord = new wxCheckBox(this, IDC_FIND_WHOLE_WORD, "Match &whole word");
    m_direction = new wxStaticBox(this, IDC_FIND_DIRECTION, "Direction");
    // Starts a second group, which keeps the direction independent of the search options.
    m_up = new wxRadioButton(this, IDC_FIND_UP, "&Up", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_down = new wxRadioButton(this, IDC_FIND_DOWN, "&Down");
    m_findNext = new wxButton(this, IDC_FIND_NEXT, "Find Next");
    m_cancel = new wxButton(this, IDC_FIND_CANCEL, "Cancel");
    m_placeholder = new wxStaticText(this, IDC_INDEX_PLACEHOLDER, wxString());
    m_tree = new CIndexResultTree(this, IDC_INDEX_TREE);
    m_keywords = new CKeywordList(this, IDC_KEYWORD_LIST);
    // Enter on a keyword or a result goes to it.
    platform::ui::MarkUsesEnter(*m_tree);
    platform::ui::MarkUsesEnter(*m_keywords);
    m_keywords->SetProvider(&m_list);
    m_list.SetSectionChooser([this](CChooseSectionRules& rules) { return RunChooseSection(this, rules); });

    m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        // Rebuilding the tabs can raise this event as well; the flag keeps that from being taken
        // for a user's choice of mode.
        if (m_settingTabs) return;
        const int page = event.GetSelection();
        if (page >= 0 && page < static_cast<int>(m_tabModes.size())) SelectTabMode(m_tabModes[page].mode);
    });
    m_edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnKeywordChanged(); });
    // Enter in the keyword edit presses the tab's own button: Display, Search or Find Next.
    m_edit->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        if (GetMode() == kIndexModeSearch)
            OnSearch();
        else if (GetMode() == kIndexModeBrowse)
            OnDisplay();
        else if (m_findNext->IsEnabled())
            OnFindNext();
    });
    m_search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearch(); });
    m_display->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDisplay(); });
    m_help->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnHelpButton(); });
    m_findNext->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFindNext(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelFind(); });
    m_allWords->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_list.SetSearchOption(1); });
    m_anyWords->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_list.SetSearchOption(0); });
    m_exact->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_list.SetSearchOption(2); });
    m_keywords->SetNotify([this](int code) {
        if (code == kListLineChosen) {
            const int selected = m_keywords->GetSelectedLine();
            if (selected >= 0) m_list.GoToEntry(selected);
        } else if (code == kListGotFocus) {
            const int selected = m_keywords->GetSelectedLine();
            // A selected line that has no row in the list is made the top line, so the focus does
            // not land on something out of view.
            if (selected >= 0 && m_keywords->GetModel().RowOf(selected) < 0) m_keywords->SetTopLine(selected);
        }
    });
    m_tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& event) {
        const CIndexResultNode* node = m_tree->GetNode(event.GetItem());
        if (node && node->IsLeaf()) {
            const int position = node->GetValue();
            // The jump is put off until the tree has finished its event. Only the position is
            // captured, because the node could be freed by a new search before the call runs.
            CallAfter([this, position] { GoToResult(position); });
        } else {
            event.Skip();
        }
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayoutControls();
        // A new size changes how much of the list shows, so the keyword is located again once the
        // window is ready.
        if (m_ready) OnKeywordChanged();
        event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &CostbookIndexWindow::OnClose, this);
    // OK and Cancel of the dialog (Enter in the edit, Escape) close it too.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            CloseWindow();
        } else if (event.GetKeyCode() == WXK_F1) {
            GetUiHost().ShowHelp();
        } else {
            event.Skip();
        }
    });
    m_timer = new wxTimer(this, kRefreshTimer);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // One refresh is wanted for each start of the timer.
        m_timer->Stop();
        RefreshIndex();
    }, kRefreshTimer);
}

// Prepares the window in a fixed order: sizes and images, tabs, then the saved text, mode and
// search option, and last the placement. m_ready stays unset until the controls hold their saved
// values, which keeps early size and text events from acting on a half-filled window.
bool CostbookIndexWindow::OnInitDialog()
{
    CContextHelpDialog::OnInitDialog();
    m_designedSize = GetSize();
    // The window can shrink to six tenths of its designed height, for example from 400 to 240
    // pixels, but not below its designed width.
    m_minSize = wxSize(m_designedSize.GetWidth(), MinimumIndexWindowHeight(m_designedSize.GetHeight()));
    // Uses the display of the parent, or of this window without one, and falls back to the first
    // display when neither is on any.
    const wxRect work = wxDisplay(wxDisplay::GetFromWindow(GetParent() ? GetParent() : this) == wxNOT_FOUND
                                      ? 0u
                                      : static_cast<unsigned>(wxDisplay::GetFromWindow(GetParent() ? GetParent() : this)))
                            .GetClientArea();
    // The -1 leaves the width without an upper limit, while the height may not exceed the work
    // area.
    SetSizeHints(m_minSize, wxSize(-1, work.GetHeight()));

    m_statusFormat = Utf8(m_status->GetLabel());
    m_status->SetLabel(wxString());
    m_line->Hide();
    m_placeholder->Hide();

    m_font = IndexListFont();
    m_keywords->SetFont(m_font);
    m_images = new wxImageList(16, 16, true);
    // The order matters: the tree uses index 0 for leaves and 1 for groups.
    m_images->Add(ResultImage(false));
    m_images->Add(ResultImage(true));
    m_tree->SetImageList(m_images);
    BuildTabs();
    m_keywords->SetTabStops({10, 16, 22, 175, 175, 400});

    const IndexWindowState state = IndexWindowState::Load();
    // ChangeValue sets the text without sending a text event.
    m_edit->ChangeValue(wxString::FromUTF8(state.text.c_str()));
    m_edit->SelectAll();
    m_down->SetValue(true);

    // A mode the profile should not contain falls back to browse. Whether the index supports a
    // search mode is not asked here; RefreshIndex checks that when the timer fires.
    if (state.mode == kIndexModeBrowse || state.mode == kIndexModeSearch) {
        m_textFindMode = false;
        m_list.SetMode(state.mode);
    } else if (state.mode == kIndexModeFind) {
        m_textFindMode = true;
    } else {
        m_textFindMode = false;
        m_list.SetMode(kIndexModeBrowse);
    }
    UpdateModeControls();
    if (GetMode() == kIndexModeBrowse) {
        m_keywords->Enable();
        m_keywords->ResetList();
    }
    if (GetMode() != kIndexModeSearch) OnKeywordChanged();

    const int option = StoredSearchOption(state.searchOption);
    (option == 0 ? m_anyWords : option == 1 ? m_allWords : m_exact)->SetValue(true);
    m_list.SetSearchOption(option);

    SetTitleFromDocument();
    // Set before the placement is restored, so the size event it causes already locates the
    // keyword at the final size.
    m_initialised = m_ready = true;
    RestorePlacement(state.placement);
    // The full refresh waits 50 milliseconds, which lets the dialog finish its initialisation
    // first.
    m_timer->StartOnce(50);
    return true;
}

// Called again on refresh, as the document can change while the window stays open.
void CostbookIndexWindow::SetTitleFromDocument()
{
    CCostBookDoc* document = m_list.GetDocument();
    SetTitle(document ? wxString::FromUTF8((document->GetTitle() + " Index").c_str()) : wxString("Costbook Index"));
}

// Makes one page for each possible mode, keeping page i and m_tabModes[i] in step, since the page
// handler and UpdateModeControls both rely on that. The pages are empty panels; the real controls
// are children of the window and are shown or hidden by mode.
void CostbookIndexWindow::BuildTabs()
{
    m_settingTabs = true;
    m_tabs->DeleteAllPages();
    m_tabModes = BuildIndexTabs(m_list.GetSupportedModes());
    for (const IndexTab& tab : m_tabModes) {
        wxString label = wxString::FromUTF8(tab.label.c_str());
        // The labels carry '&' access key marks, which are removed for the notebook.
        label.Replace("&", "");
        m_tabs->AddPage(new wxPanel(m_tabs), label);
    }
    m_settingTabs = false;
}

// Brings tabs, prompt and visible controls into line with GetMode, so the mode must be set before
// the call. It changes no mode itself.
void CostbookIndexWindow::UpdateModeControls()
{
    const int mode = GetMode();
    m_settingTabs = true;
    // ChangeSelection sends no page event, and an already selected page is left alone.
    for (size_t i = 0; i < m_tabModes.size(); ++i)
        if (m_tabModes[i].mode == mode && m_tabs->GetSelection() != static_cast<int>(i)) m_tabs->ChangeSelection(i);
    m_settingTabs = false;
    m_prompt->SetLabel(wxString::FromUTF8(IndexPromptText(mode).c_str()));

    const bool find = mode == kIndexModeFind;
    const bool search = mode == kIndexModeSearch;
    for (wxWindow* window : {static_cast<wxWindow*>(m_search), static_cast<wxWindow*>(m_status),
                             static_cast<wxWindow*>(m_exact), static_cast<wxWindow*>(m_allWords),
                             static_cast<wxWindow*>(m_anyWords), static_cast<wxWindow*>(m_findLabel)})
        window->Show(search);
    m_help->Show(!find);
    // Display and Find Next occupy the same place, as do Help and Cancel, so each pair must never
    // be shown together.
    m_display->Show(!find);
    for (wxWindow* window : {static_cast<wxWindow*>(m_matchCase), static_cast<wxWindow*>(m_wholeWord),
                             static_cast<wxWindow*>(m_direction), static_cast<wxWindow*>(m_up),
                             static_cast<wxWindow*>(m_down)})
        window->Show(find);
    m_findNext->Show(find);
    m_findNext->Enable(find);
    m_cancel->Show(find);
    // Cancel is enabled only while OnFindNext is searching.
    m_cancel->Disable();
    m_tree->Show(search);
    m_keywords->Show(!find && !search);
    // The top of the list depends on the mode, so a mode change needs a new layout even at the
    // same size.
    LayoutControls();
}

// The one way to change mode once the window is set up. After the controls are switched, browse
// reloads its lines and locates the keyword, and find enables its button only if there is text.
void CostbookIndexWindow::ApplyMode(int mode)
{
    if (mode == kIndexModeFind) {
        m_textFindMode = true;
    } else {
        m_textFindMode = false;
        m_list.SetMode(mode);
    }
    UpdateModeControls();
    if (GetMode() == kIndexModeBrowse) {
        m_keywords->Enable();
        // The lines are reloaded before locating, because the mode may have changed what the list
        // supplies.
        m_keywords->ResetList();
        LocateKeyword();
        m_edit->SetFocus();
    } else if (GetMode() == kIndexModeFind) {
        m_findNext->Enable(!m_edit->GetValue().empty());
        m_edit->SetFocus();
    }
}

void CostbookIndexWindow::SelectTabMode(int mode) { ApplyMode(mode); }

void CostbookIndexWindow::LocateKeyword()
{
    if (GetMode() == kIndexModeBrowse) CIndexList::LocateKeyword(*m_keywords, KeywordToLocate(KeywordText()));
}

void CostbookIndexWindow::OnKeywordChanged()
{
    if (!m_ready) return;
    // During a find the button stays disabled whatever happens to the text; OnFindNext sets it
    // again at its end.
    if (GetMode() == kIndexModeBrowse) LocateKeyword();
    else if (GetMode() == kIndexModeFind && !m_findRunning) m_findNext->Enable(!m_edit->GetValue().empty());
}

// Adapts the window to the attached index: new tabs, title and fonts, then the old mode again if
// it is still possible. It does nothing before OnInitDialog is through.
void CostbookIndexWindow::RefreshIndex()
{
    if (!m_initialised) return;
    // Read before the tabs are rebuilt, so that the user's mode outlives them.
    const int mode = GetMode();
    BuildTabs();
    SetTitleFromDocument();
    m_keywords->Freeze();
    m_keywords->SetFont(m_font);
    m_keywords->ListFontChanged();
    m_keywords->SetTabStops({10, 16, 22, 175, 175, 400});
    m_keywords->Thaw();
    if (IsIndexModePossible(mode, m_list.GetSupportedModes())) {
        ApplyMode(mode);
    } else {
        // The old mode is gone, so the page the notebook now shows decides. Leaving search for an
        // index with browse only gives the tabs Index and Find; with page 0 selected the mode
        // becomes browse.
        const int page = m_tabs->GetSelection();
        ApplyMode(page >= 0 && page < static_cast<int>(m_tabModes.size()) ? m_tabModes[page].mode : kIndexModeBrowse);
    }
    if (GetMode() == kIndexModeBrowse) LocateKeyword();
    m_edit->SetFocus();
    m_edit->SelectAll();
}

// Points the window at another frame, document and view. During a find the switch cannot happen at
// once, because the search still uses the old view: the find is asked to stop and the target is
// kept, a later one replacing an earlier one.
void CostbookIndexWindow::Activate(const IndexWindowTarget& target)
{
    if (m_findRunning) {
        m_cancelRequested = true;
        m_pendingTarget = target;
        return;
    }
    m_target = target;
    m_list.Attach(target.frame, target.document);
    // Before initialisation attaching is enough, since the start timer refreshes the window later.
    if (m_initialised) RefreshIndex();
}

void CostbookIndexWindow::FocusKeywordEdit()
{
    // Shown before it is raised and focused, as a hidden window cannot take the focus.
    Show();
    Raise();
    m_edit->SetFocus();
    m_edit->SelectAll();
    m_edit->ShowPosition(m_edit->GetLastPosition());
}

// Runs the search to its end, then updates the status line and the view. The statistics belong to
// the search just made, so they are asked for after Find; without any, the old status text is
// cleared.
void CostbookIndexWindow::OnSearch()
{
    const std::string text = KeywordToSearch(KeywordText());
    m_list.Find(text);
    int lines = 0, hits = 0, kept = 0, milliseconds = 0;
    if (m_list.GetSearchStats(lines, hits, kept, milliseconds))
        m_status->SetLabel(wxString::FromUTF8(FormatSearchStatus(kept, milliseconds).c_str()));
    else
        m_status->SetLabel(wxString());
    if (GetMode() == kIndexModeSearch) m_list.ShowResultTree(m_tree);
    else m_keywords->ResetList();
}

// In browse mode this goes to the selected line; in search mode it goes to a selected leaf, or
// opens or closes a selected group.
void CostbookIndexWindow::OnDisplay()
{
    if (GetMode() == kIndexModeBrowse) {
        const int selected = m_keywords->GetSelectedLine();
        if (selected >= 0) m_list.GoToEntry(selected);
    } else if (GetMode() == kIndexModeSearch) {
        const wxTreeItemId item = m_tree->GetSelection();
        if (!item.IsOk()) return;
        const CIndexResultNode* node = m_tree->GetNode(item);
        if (node && node->IsLeaf()) {
            const int position = node->GetValue();
            // Deferred with the bare position for the same reason as an activation in the tree.
            CallAfter([this, position] { GoToResult(position); });
        } else if (m_tree->IsExpanded(item)) {
            // Collapse and Expand are the tree's own overrides, which also remove or insert the
            // group's items.
            m_tree->Collapse(item);
        } else {
            m_tree->Expand(item);
        }
    }
}

// The position is the viewer's result index that the model stored in the leaf.
void CostbookIndexWindow::GoToResult(int position) { m_list.GoToEntry(position); }

void CostbookIndexWindow::OnHelpButton()
{
    const std::string page = platform::ui::ContextHelpTopicPath(GetHelpFilePath(), kIndexWindowHelpTopic);
    // An empty path means there is no page for the topic, and no help is opened.
    if (!page.empty()) platform::ui::GetHelpService().ShowHtmlHelp(page);
}

// Runs one text find from start to finish: lock the controls, fill the record, search, report,
// unlock. The call returns only when the search is over, but Step lets events in meanwhile, so
// other methods of this window can run in the middle of it.
void CostbookIndexWindow::OnFindNext()
{
    CIndexFindView* view = m_target.view;
    // Enter in the edit can call this too, so a running find and a missing view are both turned
    // away here.
    if (m_findRunning || !view) return;
    m_findRunning = true;
    m_tabs->Disable();
    m_edit->SetEditable(false);
    for (wxWindow* window : {static_cast<wxWindow*>(m_findNext), static_cast<wxWindow*>(m_matchCase),
                             static_cast<wxWindow*>(m_wholeWord), static_cast<wxWindow*>(m_up),
                             static_cast<wxWindow*>(m_down)})
        window->Disable();

    const std::string text = KeywordText();
    FindTextRecord record;
    // The view fills in the start first; the assignments after it then set the options from the
    // controls.
    view->GetFindStart(record);
    record.direction = m_down->GetValue() ? FindTextRecord::kDown : FindTextRecord::kUp;
    record.matchCase = m_matchCase->GetValue() ? 1 : 0;
    record.wholeWord = m_wholeWord->GetValue() ? 1 : 0;
    // The pointer comes from a local that lives until the method returns, well past the search.
    record.text = text.c_str();
    record.outcome = FindTextRecord::kNone;
    // Makes the search call Step on this window, which is how it can be cancelled.
    record.callback = this;

    view->TakeSnapshot();
    // Clears a request left by an earlier find, which would otherwise stop this one at its first
    // step.
    m_cancelRequested = false;
    m_cancel->Enable();
    {
        // Every other window waits, so the document cannot change under the search; this one
        // stays live for Cancel.
        wxWindowDisabler others(this);
        FindTextInParagraphs(view->GetFindDocument(), record);
    }
    m_cancel->Disable();
    // The view handles the outcome while its snapshot is still held, and the snapshot is dropped
    // only afterwards.
    view->OnFindProgress(record);
    view->DropSnapshot();

    for (wxWindow* window : {static_cast<wxWindow*>(m_matchCase), static_cast<wxWindow*>(m_wholeWord),
                             static_cast<wxWindow*>(m_up), static_cast<wxWindow*>(m_down),
                             static_cast<wxWindow*>(m_tabs)})
        window->Enable();
    m_edit->SetEditable(true);
    m_findNext->Enable(!m_edit->GetValue().empty());
    // Must be cleared before the pending target is activated, or Activate would only postpone it
    // again.
    m_findRunning = false;
    if (m_pendingTarget) {
        // Copied before the reset, which destroys the stored target.
        const IndexWindowTarget target = *m_pendingTarget;
        m_pendingTarget.reset();
        Activate(target);
    }
}

// Called by the search as it goes along. Yielding handles waiting events, so a request to cancel
// can arrive; the flag is read after that and takes effect in the same step.
void CostbookIndexWindow::Step(CParagraphDoc&, FindTextRecord& record)
{
    wxTheApp->Yield(true);
    if (m_cancelRequested) record.outcome = FindTextRecord::kCancelled;
}

// Places all controls from the current client size, hidden ones too, so a mode change finds them
// in position. The rows are fixed in dialog units, and the buttons keep to the right edge while
// the edit takes the width left over. It returns at once if the controls do not exist yet.
void CostbookIndexWindow::LayoutControls()
{
    if (!m_tabs) return;
    const wxSize client = GetClientSize();
    const int width = ConvertPixelsToDialog(client).GetWidth();
    auto place = [this](wxWindow* window, int x, int y, int w, int h) {
        window->SetSize(wxRect(ConvertDialogToPixels(wxPoint(x, y)), ConvertDialogToPixels(wxSize(w, h))));
    };
    const int right = width - 8;
    place(m_tabs, 4, 4, width - 8, 15);
    place(m_prompt, 8, 22, width - 16, 9);
    // At a width of 250 units, right is 242: the edit runs from 8 to 134, the left button from 138
    // to 188 and the right one from 192 to 242. The minimum of 20 keeps the edit usable in a
    // narrow window.
    place(m_edit, 8, kEditRow, std::max(right - 116, 20), 13);
    place(m_display, right - 104, kEditRow - 1, 50, 14);
    place(m_help, right - 50, kEditRow - 1, 50, 14);
    place(m_findNext, right - 104, kEditRow - 1, 50, 14);
    place(m_cancel, right - 50, kEditRow - 1, 50, 14);
    place(m_findLabel, 8, kSearchRow + 2, 22, 9);
    place(m_exact, 32, kSearchRow + 1, 56, 11);
    place(m_allWords, 90, kSearchRow + 1, 46, 11);
    place(m_anyWords, 138, kSearchRow + 1, 46, 11);
    place(m_search, right - 50, kSearchRow, 50, 14);
    place(m_status, 8, kStatusRow, width - 16, 9);
    place(m_line, 8, kLineRow, width - 16, 1);
    place(m_matchCase, 8, kSearchRow + 1, 90, 11);
    place(m_wholeWord, 8, kSearchRow + 13, 90, 11);
    place(m_direction, 104, kSearchRow - 2, 84, 28);
    place(m_up, 110, kSearchRow + 9, 32, 11);
    place(m_down, 144, kSearchRow + 9, 40, 11);

    // The list and the tree fill the rest down to one dialog unit above the bottom; without the
    // search row they start higher.
    const int top = kPlaceholderRow - (GetMode() == kIndexModeSearch ? 0 : kLineRow - kSearchRow);
    // top is 78 units in search mode and 78 - (75 - 47) = 50 otherwise.
    const wxPoint origin = ConvertDialogToPixels(wxPoint(8, top));
    const int bottom = client.GetHeight() - ConvertDialogToPixels(wxSize(0, 1)).GetHeight();
    const wxRect area(origin, wxSize(std::max(client.GetWidth() - origin.x - ConvertDialogToPixels(wxSize(8, 0)).GetWidth(), 0),
                                     std::max(bottom - origin.y, 0)));
    // These three share one area, as at most one of them is meant to be seen.
    m_placeholder->SetSize(area);
    m_keywords->SetSize(area);
    m_tree->SetSize(area);
}

// Puts the window where it was last, or, without a usable placement, at the right inside edge of
// its parent, or in the centre of the screen if it has no parent.
void CostbookIndexWindow::RestorePlacement(const std::string& text)
{
    WINDOWPLACEMENT placement;
    wxWindow* main = GetParent();
    if (!text.empty() && ParseWindowPlacement(text, placement)) {
        wxRect rect(placement.left, placement.top, placement.right - placement.left, placement.bottom - placement.top);
        // The minimum size is applied first and the work area after it, so on a small display the
        // work area wins.
        rect.SetWidth(std::max(rect.GetWidth(), m_minSize.GetWidth()));
        rect.SetHeight(std::max(rect.GetHeight(), m_minSize.GetHeight()));
        const int display = wxDisplay::GetFromWindow(main ? main : this);
        const wxRect work = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
        rect.SetHeight(std::min(rect.GetHeight(), work.GetHeight()));
        rect.SetWidth(std::min(rect.GetWidth(), work.GetWidth()));
        // On a work area from 0 to 1919, a width of 500 allows x up to 1919 - 500 + 1 = 1420. The
        // size was cut to the work area above, which keeps the upper bound from falling below the
        // lower one, as std::clamp requires.
        rect.x = std::clamp(rect.x, work.x, work.GetRight() - rect.GetWidth() + 1);
        rect.y = std::clamp(rect.y, work.y, work.GetBottom() - rect.GetHeight() + 1);
        SetSize(rect);
        // Maximised after SetSize, so that restoring the window returns it to the stored size. A
        // stored minimised state is ignored and the window opens normally.
        if (placement.showCmd == SW_SHOWMAXIMIZED) Maximize();
    } else if (main) {
        const wxRect client(main->ClientToScreen(wxPoint(0, 0)), main->GetClientSize());
        const int inset = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X, this) +
                          wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 2;
        // The inset leaves the parent's frame and vertical scroll bar uncovered. With a right edge
        // at 1000, an inset of 23 and a width of 400, the window starts at x = 577.
        Move(client.GetRight() + 1 - inset - GetSize().GetWidth(), client.y);
    } else {
        Centre();
    }
    // Moving alone may cause no size event, so the layout is done here in any case.
    LayoutControls();
}

// Reads the state from the live controls, so it must run before they are destroyed.
void CostbookIndexWindow::SaveState()
{
    IndexWindowState state;
    WINDOWPLACEMENT placement;
    const wxRect rect = GetRect();
    placement.showCmd = IsMaximized() ? SW_SHOWMAXIMIZED : IsIconized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    placement.left = rect.x;
    placement.top = rect.y;
    // Right and bottom lie just past the window, since RestorePlacement gets the size by
    // subtracting left and top.
    placement.right = rect.x + rect.width;
    placement.bottom = rect.y + rect.height;
    state.placement = FormatWindowPlacement(placement);
    state.mode = GetMode();
    // The same numbers as in OnInitDialog: 0 any words, 1 all words, 2 exact phrase.
    state.searchOption = m_anyWords->GetValue() ? 0 : m_allWords->GetValue() ? 1 : 2;
    state.text = KeywordText();
    state.Save();
}

// Saves and destroys the window, or returns false and changes nothing while a find is running,
// because OnFindNext is then still on the stack and will use the controls again.
bool CostbookIndexWindow::CloseWindow()
{
    if (m_findRunning) return false;
    SaveState();
    // Keeps a refresh from running on a window that is about to go.
    if (m_timer) m_timer->Stop();
    Hide();
    // wx deletes a top-level window later, not inside this call, so the method can still finish.
    Destroy();
    // The services are told to drop their reference to this window, as it is on its way out.
    DocumentServices().ForgetIndexWindow();
    return true;
}

void CostbookIndexWindow::OnClose(wxCloseEvent& event)
{
    // A close request during a find is refused rather than kept; the user has to close the window
    // again afterwards.
    if (m_findRunning && event.CanVeto()) {
        event.Veto();
        return;
    }
    if (!CloseWindow()) event.Veto();
}
