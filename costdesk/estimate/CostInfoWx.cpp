/*
 * Shows the cost entry dialog and ties its controls to the rules class that does the calculating.
 * Most user events pass through Rule, which copies the controls into the rules, runs one handler
 * and shows the resulting texts and states. In the other direction the rules reach the window
 * through the overrides of CCostInfoWx, which find it by m_window, set while DoModal runs. Flags
 * keep events raised by loading, showing and closing from starting rules at the wrong time. The
 * last functions install the dialog as the factory's product and set a hook that runs once a
 * dialog is up.
 */
#include "costdesk/estimate/CostInfoWx.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/PageContainer.h"
#include "costdesk/ui/CostDialogs.h"
#include "costdesk/model/Graphics.h"
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/ui/UnitListsWx.h"
#include "costdesk/ui/DialogBasesWx.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dataobj.h>
#include <wx/grid.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/tglbtn.h>
#include <wx/toolbar.h>

#include <map>

namespace {

// A local static, so the hook exists at its first use whatever the order in which globals are
// initialised.
CostInfoShownHook& ShownHook()
{
    static CostInfoShownHook hook;
    return hook;
}

// A COLORREF keeps red in its lowest byte: 0x000000FF becomes wxColour(255, 0, 0).
wxColour ToWx(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Pastes replace the whole content with the clipboard text cut to the length limit.
class CTruncateOnPasteEdit : public wxTextCtrl {
public:
    CTruncateOnPasteEdit(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, size_t limit)
        : wxTextCtrl(parent, id, wxString(), pos, size), m_limit(limit)
    {
        // This limits typing; OnPaste cuts a paste to the same limit itself.
        SetMaxLength(static_cast<unsigned long>(limit));
        Bind(wxEVT_TEXT_PASTE, &CTruncateOnPasteEdit::OnPaste, this);
    }

private:
    void OnPaste(wxClipboardTextEvent& event)
    {
        // Holds the clipboard open until the handler returns. If it cannot be opened or has no
        // text, Skip leaves the paste to the control's own handling.
        wxClipboardLocker locker;
        if (!locker || !wxTheClipboard->IsSupported(wxDF_TEXT)) {
            event.Skip();
            return;
        }
        wxTextDataObject data;
        // Without Skip the paste ends here and the field keeps its content.
        if (!wxTheClipboard->GetData(data)) return;
        // With everything selected, WriteText replaces instead of inserting, and the text event it
        // raises brings the new value to the rules.
        SelectAll();
        WriteText(AnsiToWx(TextAfterTruncatingPaste(WxToAnsi(data.GetText()), m_limit)));
        ShowPosition(GetLastPosition());
    }
    size_t m_limit;
};

// Edits of the number fields, in tab order.
constexpr int kNumberEdits[] = {CCostInfo::IDC_QUANTITY, CCostInfo::IDC_WAGE, CCostInfo::IDC_HOURS,
                                CCostInfo::IDC_MATERIAL, CCostInfo::IDC_LABOR, CCostInfo::IDC_EQUIPMENT,
                                CCostInfo::IDC_TOTAL};
// These have no event handlers of their own: their text reaches the rules when another control's
// rule or OK copies the controls.
constexpr int kTextEdits[] = {CCostInfo::IDC_TITLE, CCostInfo::IDC_DESCRIPTION};
constexpr int kStatics[] = {CCostInfo::IDC_CRAFT_DESCRIPTION, CCostInfo::IDC_COSTBOOK_WAGE,
                            CCostInfo::IDC_TOTAL_HOURS,      CCostInfo::IDC_TOTAL_MATERIAL,
                            CCostInfo::IDC_TOTAL_LABOR,      CCostInfo::IDC_TOTAL_EQUIPMENT,
                            CCostInfo::IDC_TOTAL_TOTAL,      CCostInfo::IDC_TAKEOFF_STATUS,
                            CCostInfo::IDC_DEVICE_NAME};
// The index is the takeoff mode handed to SetTakeoffMode, and the tips and labels follow the same
// order: index 3 is command 32834, "Wall Area", "Wall".
constexpr int kModeCommands[] = {32841, 32840, 32836, 32834, 32835, 32833};
const char* const kModeTips[] = {"Length", "Counter", "Perimeter", "Wall Area", "Volume", "Floor Area"};
// Short tool labels, so that every tool fits the frame; the tips give the full names.
const char* const kModeLabels[] = {"Len", "Count", "Perim", "Wall", "Vol", "Floor"};

} // namespace

// ---- the window ----

class CCostInfoWindow : public CContextHelpDialog {
public:
    // The client size with the takeoff panel open; the separator at x 425 divides it.
    static constexpr int kFullWidth = 760, kHeight = 345;

    // The rules are held by reference and must outlive the window.
    CCostInfoWindow(CCostInfoWx& rules, wxWindow* parent) : CContextHelpDialog(IDD_COST_INFO, parent), m_rules(rules) {}
    ~CCostInfoWindow() override
    {
        // Focus events of children being destroyed must not reach the rules.
        m_closing = true;
        // Stopped before the children go, because a tick reads the toolbar.
        m_timer.Stop();
        // The children are destroyed here rather than by the base class, while m_closing and the
        // other members that their handlers read still exist.
        DestroyChildren();
    }

    bool OnInitDialog() override
    {
        if (!CContextHelpDialog::OnInitDialog()) return false;
        // In client terms: before the window is shown its frame's size is not known under a
        // window manager, so a whole-window size would lose the title bar's height.
        m_fullClientSize = GetClientSize();
        // The rules fill their fields now while the controls are still blank. An event handled at
        // this point would copy the blanks over those fields, so Rule does nothing until the flag
        // falls.
        m_loading = true;
        m_rules.OnInitDialog();
        m_loading = false;
        ShowRules();
        // Polls twice a second, so that the tools follow changes in the rules that no control
        // event announces.
        m_timer.SetOwner(this, 11);
        wxDialog::Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RefreshToolbar(); }, 11);
        m_timer.Start(500);
        // Comes after m_loading has fallen, because moving the grid cursor raises a select event
        // that the rules should receive.
        if (m_rules.IsTakeoffOpen()) {
            m_grid->SetFocus();
            m_grid->SetGridCursor(0, CTakeoffGrid::ColAmount);
        }
        return true;
    }

    // Controls into the rules.
    void CopyToRules()
    {
        for (int id : kNumberEdits) m_rules.SetFieldText(id, WxToAnsi(Text(id)->GetValue()));
        for (int id : kTextEdits) m_rules.SetFieldText(id, WxToAnsi(Text(id)->GetValue()));
        m_rules.SetFieldText(CCostInfo::IDC_CRAFT, WxToAnsi(m_craft->GetValue()));
        m_rules.SetFieldText(CCostInfo::IDC_UNITS, WxToAnsi(m_units->GetValue()));
        // The check box travels as the text "1" or "0", so that the rules treat it like the other
        // fields.
        m_rules.SetFieldText(CCostInfo::IDC_PASTE_TITLE, m_pasteTitle->GetValue() ? "1" : "0");
    }

    // The rules' texts, states and grid onto the controls.
    void ShowRules()
    {
        // The rules can ask for a refresh through FieldsChanged while one is running; the nested
        // call returns at once and the outer pass finishes.
        if (m_showing) return;
        m_showing = true;
        for (int id : kNumberEdits) SetEditText(id);
        for (int id : kTextEdits) SetEditText(id);
        const wxString craft = AnsiToWx(m_rules.GetFieldText(CCostInfo::IDC_CRAFT));
        if (m_craft->GetValue() != craft) m_craft->ChangeValue(craft);
        const wxString unit = AnsiToWx(m_rules.GetFieldText(CCostInfo::IDC_UNITS));
        if (m_units->GetValue() != unit) m_units->ChangeValue(unit);
        m_pasteTitle->SetValue(m_rules.GetFieldText(CCostInfo::IDC_PASTE_TITLE) == "1");
        for (int id : kStatics) m_controls[id]->SetLabel(AnsiToWx(m_rules.GetFieldText(id)));
        for (auto& [id, window] : m_controls) {
            // A control inside the panel needs both the rules' consent and an open panel. Children
            // without an entry in m_controls, such as the static boxes, are left to
            // ShowTakeoffPanel.
            window->Show(m_rules.IsShown(id) && (!InPanel(window) || m_rules.IsTakeoffOpen()));
            window->Enable(m_rules.IsEnabled(id));
        }
        m_takeoffButton->SetValue(m_rules.GetFieldText(CCostInfo::IDC_TAKEOFF_BUTTON) == "1");
        m_controls[CCostInfo::IDC_TAKEOFF_STATUS]->SetForegroundColour(
            m_rules.IsTakeoffReady() ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)
                                     : ToWx(ModelServices().GetColor(10)));
        ShowGrid();
        m_showing = false;
    }

    // Controls right of the separator; hidden while the panel is closed, since GTK keeps a
    // window wide enough for every shown child.
    bool InPanel(const wxWindow* window) const
    {
        // Membership goes by position alone: the grid at x 445 is in the panel, the OK button at x
        // 330 is not. A control placed right of the separator therefore joins the panel without
        // further work. Before the separator exists nothing is in it.
        return m_separator && window != m_separator && window->GetPosition().x > m_separator->GetPosition().x;
    }

    void ShowTakeoffPanel(bool shown)
    {
        if (!m_separator) return;
        // Walks the window's children rather than m_controls, so that captions and boxes the rules
        // do not know are hidden too.
        for (wxWindow* child : GetChildren())
            if (InPanel(child)) child->Show(shown);
        // Closed, the window ends at the separator: x 425 and width 2 give a right edge of 426,
        // hence a client width of 427. The open width was measured in OnInitDialog before the
        // rules ran, as they may call this during their start.
        const int width = shown ? m_fullClientSize.GetWidth() : m_separator->GetRect().GetRight() + 1;
        // The window is centred again only when its size really changes, so a repeated call leaves
        // it where the user moved it.
        if (width != GetClientSize().GetWidth() || GetClientSize().GetHeight() != m_fullClientSize.GetHeight()) {
            SetClientSize(width, m_fullClientSize.GetHeight());
            CentreOnParent();
        }
    }

    // While set, the leave handlers of the number fields and the craft box skip their rule;
    // MoveFocusTo sets it around its own focus change.
    bool m_suppressLeave = false;

protected:
    // GTK keeps a window that cannot be resized at the size it was first shown with, so the
    // window that opens and closes its panel is a resizable one.
    long GetDialogStyle() const override { return wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER; }

    // Creates the children at fixed client coordinates; the order of creation is the tab order, so
    // moving a line can change how the keyboard travels. Controls the rules address must enter
    // m_controls under the rules' id, because ShowRules, Text and BindHandlers look them up there.
    // The handlers are bound last, when all of those controls exist.
    void BuildLayout() override
    {
        SetTitle("Enter Cost Information");
        SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Tahoma"));
        Label(CCostInfo::IDC_TITLE_LABEL, "Title:", 10, 12);
        Edit(CCostInfo::IDC_TITLE, 90, 10, 320);
        m_pasteTitle = new wxCheckBox(this, CCostInfo::IDC_PASTE_TITLE, "Paste &Title", wxPoint(90, 36));
        m_controls[CCostInfo::IDC_PASTE_TITLE] = m_pasteTitle;
        Label(CCostInfo::IDC_DESCRIPTION_LABEL, "Description:", 10, 62);
        Edit(CCostInfo::IDC_DESCRIPTION, 90, 60, 320);
        Label(CCostInfo::IDC_QUANTITY_LABEL, "Quantity:", 10, 92);
        // Quantity is the one field whose paste replaces the whole content; the wage below has the
        // same length limit but pastes in the ordinary way.
        Register(new CTruncateOnPasteEdit(this, CCostInfo::IDC_QUANTITY, wxPoint(90, 90), wxSize(80, -1),
                                          CCostInfo::EntryLimit));
        m_units = new CSSDBComboWx(this, CCostInfo::IDC_UNITS, m_rules.GetUnitCombo());
        m_units->SetPosition(wxPoint(175, 90));
        m_units->SetSize(wxSize(90, -1));
        m_controls[CCostInfo::IDC_UNITS] = m_units;
        new wxStaticText(this, wxID_ANY, "Craft:", wxPoint(10, 122));
        m_craft = new wxComboBox(this, CCostInfo::IDC_CRAFT, wxString(), wxPoint(90, 120), wxSize(70, -1), 0,
                                 nullptr, wxCB_DROPDOWN | wxCB_SORT);
        m_controls[CCostInfo::IDC_CRAFT] = m_craft;
        Label(CCostInfo::IDC_CRAFT_DESCRIPTION, "", 170, 124, 240);
        Label(CCostInfo::IDC_WAGE_LABEL, "Hourly Wage:", 10, 152);
        auto* wage = Edit(CCostInfo::IDC_WAGE, 90, 150, 80);
        wage->SetMaxLength(CCostInfo::EntryLimit);
        Label(CCostInfo::IDC_COSTBOOK_WAGE_LABEL, "Costbook Wage:", 180, 152);
        Label(CCostInfo::IDC_COSTBOOK_WAGE, "", 280, 152, 100);
        new wxStaticText(this, wxID_ANY, "Unit Costs", wxPoint(90, 178));
        Label(CCostInfo::IDC_EXTENDED_HEADER, "Extended Costs", 200, 178);
        // A label of 0 marks a caption the rules never address, which gets no entry in m_controls.
        // The equipment caption has an id so that the rules can show, hide or disable it.
        struct Row {
            int label;
            const char* text;
            int edit, extended;
        } rows[] = {{0, "Man-Hours:", CCostInfo::IDC_HOURS, CCostInfo::IDC_TOTAL_HOURS},
                    {0, "Material:", CCostInfo::IDC_MATERIAL, CCostInfo::IDC_TOTAL_MATERIAL},
                    {0, "Labor:", CCostInfo::IDC_LABOR, CCostInfo::IDC_TOTAL_LABOR},
                    {CCostInfo::IDC_EQUIPMENT_LABEL, "Equipment:", CCostInfo::IDC_EQUIPMENT, CCostInfo::IDC_TOTAL_EQUIPMENT},
                    {0, "Total:", CCostInfo::IDC_TOTAL, CCostInfo::IDC_TOTAL_TOTAL}};
        // The rows step by 27 from 198: 198, 225, 252, 279 and 306, the last still within the
        // height of 345.
        int y = 198;
        for (const Row& r : rows) {
            if (r.label)
                Label(r.label, r.text, 10, y + 2);
            else
                new wxStaticText(this, wxID_ANY, r.text, wxPoint(10, y + 2));
            Edit(r.edit, 90, y, 90);
            Label(r.extended, "", 200, y + 2, 110);
            y += 27;
        }
        // OK follows Total in the tab order: leaving Equipment with Total disabled lands on OK.
        Register(new wxButton(this, 1, "&OK", wxPoint(330, 10), wxSize(85, -1)));
        Register(new wxButton(this, 2, "&Cancel", wxPoint(330, 42), wxSize(85, -1)));
        Register(new wxButton(this, CCostInfo::IDC_CALCULATOR, "C&alculator", wxPoint(330, 74), wxSize(85, -1)));
        m_controls[CCostInfo::IDC_SEPARATOR_BUTTON] =
            new wxStaticLine(this, CCostInfo::IDC_SEPARATOR_BUTTON, wxPoint(330, 296), wxSize(85, 2));
        m_takeoffButton = new wxToggleButton(this, CCostInfo::IDC_TAKEOFF_BUTTON, "Take Off >>", wxPoint(330, 305),
                                             wxSize(85, -1));
        m_controls[CCostInfo::IDC_TAKEOFF_BUTTON] = m_takeoffButton;
        // Left out of m_controls on purpose of InPanel and ShowTakeoffPanel: ShowRules never hides
        // it, and its position marks where the panel begins.
        m_separator = new wxStaticLine(this, CCostInfo::IDC_SEPARATOR_RIGHT, wxPoint(425, 5), wxSize(2, kHeight - 10),
                                       wxLI_VERTICAL);

        // The takeoff panel; the grid follows the Take Off button in the tab order.
        m_grid = new wxGrid(this, CCostInfo::IDC_TAKEOFF_GRID, wxPoint(445, 115), wxSize(300, 165));
        m_controls[CCostInfo::IDC_TAKEOFF_GRID] = m_grid;
        SetUpGrid();
        Label(CCostInfo::IDC_TAKEOFF_HEADING, "Take Off", 440, 10);
        new wxStaticText(this, wxID_ANY, "Select Takeoff Mode...", wxPoint(440, 30));
        new wxStaticBox(this, wxID_ANY, wxString(), wxPoint(440, 48), wxSize(310, 44));
        m_toolbar = new wxToolBar(this, CCostInfo::IDC_TOOLBAR, wxPoint(441, 56), wxSize(308, 34),
                                  wxTB_FLAT | wxTB_TEXT | wxTB_NOICONS);
        for (int mode = 0; mode < 6; ++mode)
            m_toolbar->AddCheckTool(kModeCommands[mode], kModeLabels[mode], wxNullBitmap, wxNullBitmap, kModeTips[mode]);
        m_toolbar->AddCheckTool(ID_TAKEOFF_LOCK, "Lock", wxNullBitmap, wxNullBitmap, "Lock Values");
        m_toolbar->AddTool(ID_DIGITIZE, "Digit", wxNullBitmap, "Activate Digitizer");
        // Realize has to follow the last added tool; the toolbar lays out its tools there.
        m_toolbar->Realize();
        m_controls[CCostInfo::IDC_TOOLBAR] = m_toolbar;
        new wxStaticBox(this, wxID_ANY, wxString(), wxPoint(440, 100), wxSize(310, 185));
        Label(CCostInfo::IDC_TAKEOFF_STATUS, "Takeoff Status", 440, 300, 190);
        Label(CCostInfo::IDC_DEVICE_NAME, "", 660, 300, 90);
        // Set with the panel's full width, because OnInitDialog takes the open size from it.
        SetClientSize(kFullWidth, kHeight);
        BindHandlers();
    }

private:
    // Without a width the label fits its text. Labels whose text changes later get a fixed width,
    // and the no-autoresize style keeps them from growing over their neighbours, as with the 240
    // of the craft description.
    wxStaticText* Label(int id, const char* text, int x, int y, int width = -1)
    {
        // Static texts have no window id of their own; the rules address them by number here.
        auto* label = new wxStaticText(this, wxID_ANY, text, wxPoint(x, y), wxSize(width, -1), wxST_NO_AUTORESIZE);
        if (width < 0) label->SetSize(label->GetBestSize());
        m_controls[id] = label;
        return label;
    }
    wxTextCtrl* Edit(int id, int x, int y, int width)
    {
        return static_cast<wxTextCtrl*>(Register(new wxTextCtrl(this, id, wxString(), wxPoint(x, y), wxSize(width, -1))));
    }
    // Returns its argument so that a control can be created, entered and cast in one expression.
    wxWindow* Register(wxWindow* window)
    {
        m_controls[window->GetId()] = window;
        return window;
    }
    // Meant for the ids in kNumberEdits and kTextEdits: at() throws for an id that was never
    // entered, and the cast is unchecked.
    wxTextCtrl* Text(int id) const { return static_cast<wxTextCtrl*>(m_controls.at(id)); }
    void SetEditText(int id)
    {
        const wxString text = AnsiToWx(m_rules.GetFieldText(id));
        // ChangeValue raises no text event, so showing a result does not start another
        // calculation. The comparison leaves the caret and selection alone in a field whose text
        // already agrees, such as the one being typed in.
        if (Text(id)->GetValue() != text) Text(id)->ChangeValue(text);
    }

    void SetUpGrid()
    {
        // Starts without rows; ShowGrid adds as many as the model has.
        m_grid->CreateGrid(0, 5);
        m_grid->SetRowLabelSize(0);
        m_grid->SetDefaultRowSize(17, true);
        m_grid->SetDefaultCellBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        const CTakeoffGrid& model = m_rules.GetTakeoffGrid();
        for (int c = 0; c < 5; ++c) {
            m_grid->SetColLabelValue(c, AnsiToWx(model.GetColumn(c).caption));
            // A hidden column still exists, so grid and model share their column numbers. A model
            // width of 60 becomes 90 pixels.
            if (model.GetColumn(c).visible)
                m_grid->SetColSize(c, model.GetColumn(c).width * 3 / 2);
            else
                m_grid->HideCol(c);
        }
        m_grid->SetColLabelSize(20);
    }

    void ShowGrid()
    {
        const CTakeoffGrid& model = m_rules.GetTakeoffGrid();
        const int rows = static_cast<int>(model.GetRowCount());
        // Rows are rebuilt only when their number differs, which keeps the cursor in place through
        // ordinary refreshes.
        if (m_grid->GetNumberRows() != rows) {
            if (m_grid->GetNumberRows()) m_grid->DeleteRows(0, m_grid->GetNumberRows());
            if (rows) m_grid->AppendRows(rows);
        }
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        wxFont bold = m_grid->GetDefaultCellFont().Bold();
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < 5; ++c) {
                const wxString text = AnsiToWx(model.GetCell(r, c));
                if (m_grid->GetCellValue(r, c) != text) m_grid->SetCellValue(r, c, text);
                // Colours and font are set on each pass, styled or not, so that a cell which loses
                // its style goes back to the plain look.
                wxColour back = face, fore = *wxBLACK;
                bool styled = true;
                switch (model.GetCellStyle(r, c)) {
                case CTakeoffGrid::StyleActive: back = ToWx(CTakeoffGrid::kActiveBack); break;
                // The active row's header takes the plain background once values are locked but
                // stays bold, since styled remains true.
                case CTakeoffGrid::StyleActiveRowHeader:
                    back = m_rules.GetLockFlag() ? face : ToWx(CTakeoffGrid::kRowHeaderUnlocked);
                    break;
                case CTakeoffGrid::StyleUnitCellOverride: fore = ToWx(CTakeoffGrid::kOverrideText); break;
                default: styled = false; break;
                }
                m_grid->SetCellBackgroundColour(r, c, back);
                m_grid->SetCellTextColour(r, c, fore);
                m_grid->SetCellFont(r, c, styled ? bold : m_grid->GetDefaultCellFont());
            }
            m_grid->SetReadOnly(r, CTakeoffGrid::ColDimension);
            // The units of the row's dimension; a name outside the list is taken as typed.
            wxArrayString units;
            CUnitDropDown list;
            // Text without a number in it leaves the dimension at 1, so such a row still gets a
            // unit list.
            long dimension = 1;
            AnsiToWx(model.GetCell(r, CTakeoffGrid::ColOrder)).ToLong(&dimension);
            list.Fill(static_cast<int>(dimension));
            for (size_t i = 0; i < list.GetRowCount(); ++i) units.Add(AnsiToWx(list.GetRow(i).at(0)));
            // The grid takes over the editor and frees it when the next refresh replaces it.
            m_grid->SetCellEditor(r, CTakeoffGrid::ColUnits, new wxGridCellChoiceEditor(units, true));
        }
        m_grid->ForceRefresh();
    }

    // Sets the tools from the rules' state. It also runs right after a mode or lock click, because
    // a check tool flips itself when clicked: clicking the current mode would otherwise leave it
    // raised until the next tick.
    void RefreshToolbar()
    {
        if (!m_toolbar->IsShown()) return;
        for (int mode = 0; mode < 6; ++mode) {
            // The counter tool depends on the rules; when disabled it is shown raised too, even if
            // its mode is the current one.
            const bool enabled = mode != TAKEOFF_COUNTER || m_rules.IsCounterEnabled();
            m_toolbar->EnableTool(kModeCommands[mode], enabled && m_rules.IsTakeoffOpen());
            m_toolbar->ToggleTool(kModeCommands[mode], enabled && m_rules.GetTakeoffMode() == mode);
        }
        m_toolbar->ToggleTool(ID_TAKEOFF_LOCK, m_rules.GetLockFlag() != 0);
        m_toolbar->EnableTool(ID_DIGITIZE, m_rules.IsDigitizeEnabled());
    }

    // Runs a rule with the controls copied in, then shows the outcome.
    template <typename F> void Rule(F&& rule)
    {
        // The copy comes first so that the rule calculates with what is on screen, including
        // fields that have no handler. Once the window is closing, late focus events must change
        // nothing.
        if (m_loading || m_closing) return;
        CopyToRules();
        rule();
        ShowRules();
    }

    void BindHandlers()
    {
        for (int id : kNumberEdits) {
            wxWindow* edit = m_controls[id];
            // Raised by typing and pasting but not by ShowRules, which writes with ChangeValue.
            edit->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { Rule([&] { m_rules.OnFieldUpdate(id); }); });
            edit->Bind(wxEVT_SET_FOCUS, [this, id](wxFocusEvent& e) {
                // Skip lets the control do its own focus handling as well; the other focus
                // handlers need it for the same reason.
                e.Skip();
                Rule([&] { m_rules.OnFieldSetFocus(id); });
                // Selecting is put off until the focus event and the click behind it are finished,
                // since those may place the caret and undo the selection.
                CallAfter([this, id] { Text(id)->SelectAll(); });
            });
            edit->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& e) {
                e.Skip();
                if (!m_suppressLeave) Rule([&] { m_rules.OnFieldKillFocus(id); });
            });
        }
        m_craft->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            Rule([&] { m_rules.OnCraftSetFocus(); });
        });
        m_craft->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            if (!m_suppressLeave) Rule([&] { m_rules.OnCraftKillFocus(); });
        });
        m_craft->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
            // The choice is read from the event and handed to the rule on its own, apart from the
            // craft text that Rule copies from the box.
            const std::string text = WxToAnsi(e.GetString());
            Rule([&] { m_rules.OnCraftSelChange(text); });
        });
        wxDialog::Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // The field being edited may not have lost the focus yet, so the controls are copied
            // once more before OnOK.
            CopyToRules();
            const int result = m_rules.OnOK();
            // Raised before EndModal, so that the focus leaving a field while the window closes
            // runs no rule on finished data.
            m_closing = true;
            EndModal(result);
        }, 1);
        wxDialog::Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // Nothing is copied from the controls, so typing since the last rule is dropped.
            m_rules.OnCancel();
            m_closing = true;
            EndModal(2);
        }, 2);
        wxDialog::Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CCostInfo::StartCalculator(m_rules.settings.calculator); },
                       CCostInfo::IDC_CALCULATOR);
        m_takeoffButton->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) {
            // Read before Rule runs, since ShowRules sets the button from the rules again. If the
            // panel did not open, the button comes back up and the focus stays where it is.
            const bool show = m_takeoffButton->GetValue();
            Rule([&] { m_rules.ShowTakeoff(show); });
            if (m_rules.IsTakeoffOpen()) {
                m_grid->SetFocus();
                m_grid->SetGridCursor(0, CTakeoffGrid::ColAmount);
            }
        });
        for (int mode = 0; mode < 6; ++mode)
            m_toolbar->Bind(wxEVT_TOOL, [this, mode](wxCommandEvent&) {
                Rule([&] { m_rules.SetTakeoffMode(mode); });
                RefreshToolbar();
            }, kModeCommands[mode]);
        m_toolbar->Bind(wxEVT_TOOL, [this](wxCommandEvent&) {
            Rule([&] { m_rules.OnLockTakeoff(); });
            RefreshToolbar();
        }, ID_TAKEOFF_LOCK);
        // Runs outside Rule: the controls are not copied, and any refresh comes from the rules
        // themselves through FieldsChanged.
        m_toolbar->Bind(wxEVT_TOOL, [this](wxCommandEvent&) { m_rules.OnDigitize(); }, ID_DIGITIZE);
        m_grid->Bind(wxEVT_GRID_CELL_CHANGED, [this](wxGridEvent& e) {
            const int row = e.GetRow(), column = e.GetCol();
            // CopyToRules does not cover the grid, so the edited cell goes into the model here. It
            // has to come before Rule, whose closing ShowGrid would otherwise write the old model
            // value over the entry.
            m_rules.GetTakeoffGrid().SetCell(row, column, WxToAnsi(m_grid->GetCellValue(row, column)));
            // Unit calculation failures end inside the rules; nothing leaves this handler.
            Rule([&] { m_rules.OnGridColUpdated(column); });
        });
        m_grid->Bind(wxEVT_GRID_SELECT_CELL, [this](wxGridEvent& e) {
            e.Skip();
            const int row = e.GetRow(), column = e.GetCol();
            Rule([&] { m_rules.OnGridRowColChange(row, column); });
        });
    }

    CCostInfoWx& m_rules;
    // Keyed by the rules' ids, which for labels differ from the window id. The pointers are not
    // owned; the dialog destroys its children.
    std::map<int, wxWindow*> m_controls;
    wxCheckBox* m_pasteTitle = nullptr;
    CSSDBComboWx* m_units = nullptr;
    wxComboBox* m_craft = nullptr;
    wxToggleButton* m_takeoffButton = nullptr;
    wxStaticLine* m_separator = nullptr;
    wxGrid* m_grid = nullptr;
    wxToolBar* m_toolbar = nullptr;
    wxTimer m_timer;
    wxSize m_fullClientSize;
    bool m_loading = false;
    bool m_showing = false;
    bool m_closing = false;
};

// ---- the rules' window side ----

CCostInfoWx::CCostInfoWx(int typeCode, wxWindow* parent) : CCostInfo(typeCode), m_parent(parent) {}

// Covers the paths on which DoModal did not release the device. It must be given up while this
// class is intact, because its port thread calls WakeUserInterface.
CCostInfoWx::~CCostInfoWx() { ReleaseTakeoffDevice(); }

int CCostInfoWx::DoModal()
{
    CCostInfoWindow window(*this, m_parent);
    // Set before the dialog is created, because the rules already move the focus and open or close
    // the panel while they start.
    m_window = &window;
    if (!window.CreateDialog()) {
        m_window = nullptr;
        return -1;
    }
    if (ShownHook()) {
        // The hook is copied into the queued call, so replacing it meanwhile does no harm; the
        // call runs once ShowModal handles events.
        CostInfoShownHook hook = ShownHook();
        window.CallAfter([hook, &window, this] { hook(window, *this); });
    }
    const int result = window.ShowModal();
    // The device goes before m_window is cleared and the window destroyed, as its thread reads
    // m_window to queue calls.
    ReleaseTakeoffDevice();
    m_window = nullptr;
    // Everything but OK counts as cancel, whichever way the window was closed. The -1 above stands
    // for a dialog that could not be created.
    return result == 1 ? 1 : 2;
}

bool CCostInfoWx::OfferToCostBooks(const std::string& craft, bool apply, double& rate, std::string& text)
{
    LaborRecord record;
    // When no costbook answers, rate and text keep the caller's values.
    if (!DocumentServices().OfferToCostBooks(craft, apply, record)) return false;
    rate = record.rate;
    text = record.description;
    return true;
}

std::vector<std::string> CCostInfoWx::GetActiveCostBookCrafts() const
{
    std::vector<std::string> crafts;
    CLSID matrix{};
    const LaborTable* labor = nullptr;
    // Without an active costbook or labor table the list is empty. Otherwise it follows the
    // table's order, with repeated crews kept.
    if (DocumentServices().GetActiveCostBook(matrix, labor) && labor)
        for (uint32_t i = 0; i < labor->GetCount(); ++i) crafts.push_back(labor->GetEntry(i).GetCrew());
    return crafts;
}

void CCostInfoWx::MoveFocusTo(int id)
{
    if (!m_window) return;
    // Labels carry no window id of their own, so asking for one finds nothing and the focus stays.
    if (wxWindow* target = m_window->FindWindow(id)) {
        m_window->m_suppressLeave = true; // the rules run the leave handler themselves
        target->SetFocus();
        m_window->m_suppressLeave = false;
    }
}

int CCostInfoWx::GetFocusedControl() const
{
    // The focus may sit in an inner window, such as a cell editor of the grid, so the loop climbs
    // to the dialog's direct child, whose id the rules know. A focus outside the dialog climbs to
    // null and is reported as OK.
    wxWindow* focus = wxWindow::FindFocus();
    if (!m_window || !focus) return IDOK_BUTTON;
    while (focus && focus->GetParent() != m_window) focus = focus->GetParent();
    return focus ? focus->GetId() : IDOK_BUTTON;
}

void CCostInfoWx::FieldsChanged()
{
    if (m_window) m_window->ShowRules();
}

void CCostInfoWx::TakeoffPanelShown(bool shown)
{
    if (m_window) m_window->ShowTakeoffPanel(shown);
}

// False tells the caller that no dialog is open and nothing was queued.
bool CCostInfoWx::WakeUserInterface()
{
    // Called on the device's port thread: the dispatch runs later on the window's thread.
    if (!m_window) return false;
    m_window->CallAfter([this] {
        DispatchTakeoffMessages();
    });
    return true;
}

void InstallWxCostInfoDialog(wxWindow* parent, CostInfoSettingsSource settings, CostInfoDialogModeSink storeMode)
{
    // The lambda keeps copies of both callbacks, but the parent by pointer, so the parent window
    // must outlive the installed factory.
    SetCostInfoFactory([parent, settings, storeMode](int type) -> std::unique_ptr<CCostInfo> {
        class Dialog : public CCostInfoWx {
        public:
            Dialog(int type, wxWindow* parent, CostInfoDialogModeSink sink) : CCostInfoWx(type, parent), m_sink(std::move(sink)) {}
            int DoModal() override
            {
                const int result = CCostInfoWx::DoModal();
                // The dialog mode is handed on after OK only; a cancelled dialog leaves the stored
                // one alone.
                if (result == 1 && m_sink) m_sink(this->settings.costInfoDialogMode);
                return result;
            }

        private:
            CostInfoDialogModeSink m_sink;
        };
        auto dialog = std::make_unique<Dialog>(type, parent, storeMode);
        // The source is asked for each new dialog, so changed settings apply from the next one.
        // Without a source the dialog keeps its defaults.
        if (settings) dialog->settings = settings();
        return dialog;
    });
}

// Returns the previous hook so that the caller can restore it; a dialog already shown is not
// affected.
CostInfoShownHook SetCostInfoShownHook(CostInfoShownHook hook) { return std::exchange(ShownHook(), std::move(hook)); }
