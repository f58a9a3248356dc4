// The document tabs as a user meets them, in the real CostDesk (ProgramDriver.h) with two
// estimates open, with and without a window manager: a click on the other estimate's tab brings
// it forward, and a click on the close box of the active tab closes that estimate. The clicks
// are real pointer events on the display (xdotool), aimed at the tab strip's own geometry.
#include "cmake/TestSkip.h"
#include "costdesk/app/tests/ProgramDriver.h"

#include <wx/aui/auibook.h>
#include <wx/aui/tabmdi.h>

#include <optional>

namespace {

std::string EstimatePath(const std::string& name) { return RunFolder() + "/Estimates/" + name + ".est"; }

// Every tab strip of the main window's notebook (the start-up split makes more than one).
void TabStrips(wxWindow* parent, std::vector<wxAuiTabCtrl*>& found)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* strip = dynamic_cast<wxAuiTabCtrl*>(child)) found.push_back(strip);
        TabStrips(child, found);
    }
}

struct Tab {
    wxAuiTabCtrl* strip = nullptr;
    wxRect rect; // in the strip's client coordinates
};

// The tab that shows a document window.
Tab TabOf(wxWindow* page)
{
    std::vector<wxAuiTabCtrl*> strips;
    if (MainFrame() && MainFrame()->GetNotebook()) TabStrips(MainFrame()->GetNotebook(), strips);
    for (wxAuiTabCtrl* strip : strips)
        for (size_t i = 0; i < strip->GetPageCount(); ++i)
            if (strip->GetPage(i).window == page) return {strip, strip->GetPage(i).rect};
    return {};
}

// The open estimate windows, by the file each shows.
std::map<std::string, wxAuiMDIChildFrame*> EstimateWindows()
{
    std::map<std::string, wxAuiMDIChildFrame*> windows;
    wxAuiNotebook* notebook = MainFrame() ? MainFrame()->GetNotebook() : nullptr;
    if (!notebook) return windows;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
        auto* frame = dynamic_cast<CEstimateMDIChild*>(notebook->GetPage(i));
        if (!frame || !frame->GetView()) continue;
        windows[fs::path(frame->GetView()->GetEstimate().GetPathName()).stem().string()] = frame;
    }
    return windows;
}

// A click of the first button at a point of the screen, from outside the program, as a user's.
void ClickOnScreen(const wxPoint& point)
{
    platform::process::Process xdotool;
    ASSERT_TRUE(xdotool.Start({platform::process::FindProgram("xdotool"), "mousemove", "--sync",
                               std::to_string(point.x), std::to_string(point.y), "click", "1"}));
    ASSERT_TRUE(xdotool.Wait(60000));
    EXPECT_EQ(xdotool.ExitCode(), 0);
}

// The close box of a tab, found where the tab strip itself says a point hits it.
std::optional<wxPoint> CloseBoxOf(const Tab& tab)
{
    if (!tab.strip) return std::nullopt;
    for (int x = tab.rect.GetRight(); x >= tab.rect.x; --x) {
        wxAuiTabContainerButton* button = nullptr;
        const int y = tab.rect.y + tab.rect.height / 2;
        if (tab.strip->ButtonHitTest(x, y, &button) && button && button->id == wxAUI_BUTTON_CLOSE)
            return tab.strip->ClientToScreen(wxPoint(x - button->rect.width / 2 + 1, y));
    }
    return std::nullopt;
}

// True once the window is on screen and has stayed where it is for several polls in a row: a
// window manager may still move the main window after it shows, and a click aimed before that
// lands elsewhere.
bool Settled(wxWindow* window)
{
    static wxRect last;
    static int same = 0;
    if (!window || !window->IsShownOnScreen()) return false;
    const wxRect now = window->GetScreenRect();
    if (now != last) {
        last = now;
        same = 0;
        return false;
    }
    return ++same >= 5;
}

} // namespace

TEST(JourneyTabsChild, ATabClickBringsItsEstimateForwardAndItsCloseBoxClosesIt)
{
    if (RunFolder().empty()) GTEST_SKIP() << "run by CostDeskTabsJourney";
    if (!fs::exists(EstimatePath("Second"))) fs::copy_file(EstimatePath("Garage"), EstimatePath("Second"));
    int pressesOnTabs = 0;
    wxAuiMDIChildFrame* garage = nullptr;
    auto steps = [&]() -> std::vector<Step> {
        return {
            {"the Garage estimate is shown", nullptr,
             [&] { return StartedAcknowledgingNotices() && EstimateWindows().count("Garage") == 1; }},
            // The program opens the first file its command line names; the second is opened as
            // File > Open opens it, without its file dialog.
            {"the second estimate is opened beside it, each on its tab",
             [&] { MainFrame()->CallAfter([] { TheApp().App().OpenDocumentFile(EstimatePath("Second")); }); },
             [&] {
                 if (!StartedAcknowledgingNotices() || EstimateWindows().size() < 2) return false;
                 garage = EstimateWindows()["Garage"];
                 const Tab tab = TabOf(garage);
                 if (!Settled(tab.strip)) return false;
                 std::vector<wxAuiTabCtrl*> strips;
                 TabStrips(MainFrame()->GetNotebook(), strips);
                 for (wxAuiTabCtrl* strip : strips)
                     strip->Bind(wxEVT_LEFT_DOWN, [&pressesOnTabs](wxMouseEvent& event) {
                         ++pressesOnTabs;
                         event.Skip();
                     });
                 return true;
             }},
            // The estimate opened last is active; the other one is made so should it not be.
            {"the second estimate is the active window",
             [&] {
                 if (MainFrame()->GetActiveChild() == garage) MainFrame()->SetActiveChild(EstimateWindows()["Second"]);
             },
             [&] { return MainFrame()->GetActiveChild() == EstimateWindows()["Second"]; }},
            {"a click on the Garage estimate's tab makes it the active window",
             [&] {
                 const Tab tab = TabOf(garage);
                 ClickOnScreen(tab.strip->ClientToScreen(wxPoint(tab.rect.x + 12, tab.rect.y + tab.rect.height / 2)));
             },
             [&] { return MainFrame()->GetActiveChild() == garage; }},
            {"a click on its close box closes it",
             [&] {
                 const std::optional<wxPoint> box = CloseBoxOf(TabOf(garage));
                 ASSERT_TRUE(box) << "the active tab shows no close box";
                 ClickOnScreen(*box);
             },
             [&] { return EstimateWindows().count("Garage") == 0 && EstimateWindows().count("Second") == 1; }},
            {"File Exit closes the program", [&] { MenuCommand(ID_APP_EXIT); }, nullptr},
        };
    };
    EXPECT_EQ(RunProgram({EstimatePath("Garage")}, steps), 0);
    EXPECT_GE(pressesOnTabs, 2) << "the tab strip did not get the clicks";
}

TEST(CostDeskTabsJourney, WithoutAWindowManager)
{
    if (platform::process::FindProgram("xdotool").empty()) SKIP_FOR_WANT_OF("xdotool is missing");
    RunChildren({"JourneyTabsChild.ATabClickBringsItsEstimateForwardAndItsCloseBoxClosesIt"});
}

TEST(CostDeskTabsJourney, UnderAWindowManager)
{
    if (platform::process::FindProgram("xdotool").empty()) SKIP_FOR_WANT_OF("xdotool is missing");
    RunChildren({"JourneyTabsChild.ATabClickBringsItsEstimateForwardAndItsCloseBoxClosesIt"}, true);
}
