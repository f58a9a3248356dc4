// The commands of the real program, for each kind of active window (none, the estimate, the
// costbook): every item of the kind's menu bar, every toolbar button and every key of the kind's
// accelerator table reaches a handler, and every command the program is to offer on the kind's
// menus is there. A command reaches a handler when its update, sent to the active window as the
// command itself is sent (view, document, frame), is answered there, or when the main frame or the
// application answers it; anything else the main frame only disables.
#include "costdesk/app/tests/ProgramDriver.h"

#include "costdesk/app/HelpCommands.h"
#include "costdesk/ui/CommandRoutingWx.h"

#include <wx/menu.h>
#include <wx/toolbar.h>

#include <set>

namespace {

struct Offered {
    unsigned command;
    std::string where;
};

// What the kind offers: its menu bar's items (submenus walked), the toolbar's buttons and its keys.
std::vector<Offered> OfferedCommands(FrameMenuKind kind)
{
    std::vector<Offered> offered;
    std::function<void(wxMenu*, const std::string&)> walk = [&](wxMenu* menu, const std::string& path) {
        for (wxMenuItem* item : menu->GetMenuItems()) {
            const std::string label = path + " > " + item->GetItemLabelText().utf8_string();
            if (item->IsSubMenu())
                walk(item->GetSubMenu(), label);
            else if (!item->IsSeparator())
                offered.push_back({FromWxId(item->GetId()), label});
        }
    };
    wxMenuBar* bar = MainFrame()->GetKindMenuBar(kind);
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) walk(bar->GetMenu(i), bar->GetMenuLabelText(i).utf8_string());
    wxToolBar* tools = MainFrame()->GetToolBar();
    for (size_t i = 0; tools && i < tools->GetToolsCount(); ++i)
        if (const wxToolBarToolBase* tool = tools->GetToolByPos(static_cast<int>(i)); tool && !tool->IsSeparator())
            offered.push_back({FromWxId(tool->GetId()), "toolbar button " + tool->GetShortHelp().utf8_string()});
    for (const AcceleratorSpec& key : AcceleratorsOf(kind))
        offered.push_back({key.command, "key " + std::to_string(key.flags) + "+" + std::to_string(key.key)});
    return offered;
}

// Whether the command's update is answered by the active window (its view, document or frame,
// without passing it on to the main frame), or the command is the main frame's or the
// application's own.
bool ReachesAHandler(unsigned command)
{
    if (CMainFrame::IsFrameCommand(command)) return true;
    wxAuiMDIChildFrame* child = MainFrame()->GetActiveChild();
    if (!child) return false;
    wxUpdateUIEvent update(ToWxId(command));
    update.SetEventObject(child);
    update.StopPropagation();
    return child->GetEventHandler()->ProcessEvent(update);
}

std::set<unsigned> MenuCommands(FrameMenuKind kind)
{
    std::set<unsigned> commands;
    for (const Offered& o : OfferedCommands(kind))
        if (o.where.rfind("toolbar", 0) != 0 && o.where.rfind("key", 0) != 0) commands.insert(o.command);
    return commands;
}

// The commands each kind's menus offer: the application's and the main frame's, the estimate
// window's (its view, document and frame) and the costbook window's.
const std::vector<unsigned> kEveryKind = {
    ID_FILE_NEW, ID_FILE_OPEN, ID_OPEN_COSTBOOK, ID_FILE_PRINT_SETUP, ID_APP_EXIT, ID_OPTIONS, ID_TAX_RATES,
    ID_APP_ABOUT, ID_HELP_INDEX, ID_HELP_SEARCH, ID_TIP_OF_THE_DAY, ID_FAQ, ID_TECH_SUPPORT, ID_REPORT_BUG,
    ID_SPLIT_WINDOW, ID_COSTBOOK_WINDOW, ID_DEFAULT_COSTBOOK, ID_ESTIMATE_WINDOW, ID_INDEX_WINDOW,
    ID_TURN_TO_COSTBOOK_PAGE, ID_TRIPLE_WINDOW};
const std::vector<unsigned> kNoDocument = {ID_IMPORT_COSTBOOK, ID_CONVERT_USERBOOK};
const std::vector<unsigned> kEveryDocument = {ID_FILE_CLOSE,          ID_FILE_SAVE,     ID_FILE_SAVE_AS,
                                              ID_FILE_PRINT_PREVIEW,  ID_TOGGLE_WINDOWS, ID_GOTO_ESTIMATE_PAGE,
                                              ID_SEND_TO_JOB_COST,    ID_EDIT_UNDO,     ID_EDIT_CUT,
                                              ID_EDIT_COPY,           ID_EDIT_PASTE,    ID_CHANGE_COST_LINE,
                                              ID_INSERT_TEXT_LINE,    ID_INSERT_COST_LINE, ID_SHOW_PICTURES,
                                              ID_FIND_IN_ESTIMATE,    ID_SHOW_PERCENT_CHANGES,
                                              ID_HIDE_COMPONENT_COSTS, ID_DOUBLE_SPACE, ID_SHOW_UNIT_COSTS};
const std::vector<unsigned> kEstimate = {ID_FILE_PRINT,      ID_INSERT_SUBTOTAL, ID_CURRENT_MARKUP, ID_EDIT_TAX_RATES,
                                         ID_SET_PERCENT_CHANGES, ID_SOURCE_DETAILS, ID_PASTE_AT_END, ID_EDIT_SELECT_ALL,
                                         ID_TOTAL_BAR,       ID_REPRICE_ESTIMATE};
const std::vector<unsigned> kCostBook = {ID_PRINT_COSTBOOK,  ID_ADD_CURRENT_ITEM, ID_INSERT_SUBTOTAL,
                                         ID_NEW_USERBOOK,    ID_SWITCH_USERBOOK,  ID_MIGRATE_USERBOOK,
                                         ID_BOOK_PERCENT_CHANGES, ID_BOOK_MARKUP, ID_BOOK_TAX_RATES};

// Checks the active kind's table; true once the kind is the expected one.
bool CheckKind(FrameMenuKind kind)
{
    if (MainFrame()->GetMenuKind() != kind) return false;
    const char* name = kind == FrameMenuKind::frame ? "no window" : kind == FrameMenuKind::estimate ? "estimate" : "costbook";
    size_t checked = 0;
    for (const Offered& o : OfferedCommands(kind)) {
        ++checked;
        if (ReachesAHandler(o.command)) continue;
        // The toolbar is the same for every kind: a button whose command only a window answers is
        // disabled while none is active.
        if (kind == FrameMenuKind::frame && o.where.rfind("toolbar", 0) == 0) {
            EXPECT_FALSE(IsCommandEnabled(*MainFrame(), ToWxId(o.command))) << name << ": " << o.where;
            continue;
        }
        ADD_FAILURE() << name << ": " << o.where << " (" << o.command << ") reaches no handler";
    }
    EXPECT_GT(checked, 50u) << name;
    const std::set<unsigned> menus = MenuCommands(kind);
    std::vector<unsigned> expected = kEveryKind;
    const auto add = [&](const std::vector<unsigned>& more) { expected.insert(expected.end(), more.begin(), more.end()); };
    if (kind == FrameMenuKind::frame) add(kNoDocument);
    if (kind != FrameMenuKind::frame) add(kEveryDocument);
    if (kind == FrameMenuKind::estimate) add(kEstimate);
    if (kind == FrameMenuKind::costbook) add(kCostBook);
    for (unsigned command : expected) EXPECT_EQ(menus.count(command), 1u) << name << ": command " << command << " is on no menu";
    // The application offers these only while no document is active.
    if (kind != FrameMenuKind::frame) {
        for (unsigned command : kNoDocument) EXPECT_EQ(menus.count(command), 0u) << name << ": " << command;
    }
    return true;
}

} // namespace

TEST(CommandTableChild, EveryKind)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskCommands";
    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the estimate and the costbook are shown", nullptr,
             [] { return StartedAcknowledgingNotices() && EstimateFrame() && CostBookFrame(); }},
            {"Estimate Window", [] { MenuCommand(ID_ESTIMATE_WINDOW); }, [] { return CheckKind(FrameMenuKind::estimate); }},
            {"Costbook Window", [] { MenuCommand(ID_COSTBOOK_WINDOW); }, [] { return CheckKind(FrameMenuKind::costbook); }},
            // Closing both windows leaves the frame's own menus.
            {"File Close on each window",
             [] {
                 if (CEstimateDoc* estimate = Estimate()) estimate->SetModifiedFlag(FALSE);
                 MenuCommand(ID_FILE_CLOSE);
             },
             [] {
                 if (!MainFrame()->GetActiveChild()) return CheckKind(FrameMenuKind::frame);
                 if (g_keys.empty() && !ShownModalDialog("")) MenuCommand(ID_FILE_CLOSE);
                 return false;
             }},
            {"File Exit closes the program", [] { MenuCommand(ID_APP_EXIT); }, nullptr},
        };
    };
    EXPECT_EQ(RunProgram({RunFolder() + "/Estimates/Garage.est"}, steps), 0);
}

TEST(CostDeskCommands, EveryCommandOfEveryKindReachesAHandler) { RunChildren({"CommandTableChild.EveryKind"}); }
