// The keyword list and the Choose One Section dialog under a display.
#include "IndexTestSupport.h"

#include "costdesk/costbook/ChooseSectionWx.h"
#include "costdesk/costbook/IndexList.h"
#include "costdesk/costbook/IndexWindows.h"
#include "costdesk/costbook/KeywordListWx.h"
#include "costdesk/ui/tests/WxTestSupport.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <set>

namespace {

// Keeps which entries the line requests answered and which lines were handed back.
class CountingProvider : public CVlistProvider {
public:
    // Holds the list by reference and doesn't own it, so the list must outlive this wrapper.
    explicit CountingProvider(CIndexList& list) : m_list(list) {}
    bool AnswerRequest(int request, VlistRequest& record) override
    {
        // The list answers first, because the bookkeeping below reads the status, index and data
        // as they stand in the record after the call.
        const bool handled = m_list.AnswerRequest(request, record);
        // A forget request names its line through data, and the tests compare that value with
        // entry indexes. Count and find requests are left out of the answered set because they ask
        // for no line to show, and so is a request that ends with a nonzero status.
        if (request == VLR_FORGET) forgotten.insert(record.data);
        else if (request != VLR_COUNT && request != VLR_FIND && record.status == 0) answered.insert(record.index);
        return handled;
    }
    std::set<int> answered, forgotten;

private:
    CIndexList& m_list;
};

// Runs a real list window over 10000 entries with the unavailable ones hidden. Requests pass from
// the window through the counting provider to the index list, so a test can compare what was asked
// for with what was on screen.
class KeywordListWxTest : public ::testing::Test {
protected:
    KeywordListWxTest()
    {
        source.SetHideUnavailable(true);
        indexList.Attach(nullptr, &source, nullptr);
        frame = new wxFrame(nullptr, wxID_ANY, "keywords", wxPoint(10, 10), wxSize(400, 400));
        list = new CKeywordList(frame, IDC_KEYWORD_LIST_ID, wxPoint(0, 0), wxSize(380, 360));
        list->SetProvider(&provider);
        list->SetTabStops({10, 16, 175, 400});
        frame->Show();
        EXPECT_TRUE(wxtest::Flush());
        // The first page is loaded last, once the provider and tab stops are set and the frame is
        // up. These requests are already counted, so a test has to start everShown from this page.
        list->ResetList();
    }
    // The list is a child window of the frame and goes with it. This body runs before the members
    // are destroyed, so the provider is still there while the window closes.
    ~KeywordListWxTest() override { EXPECT_TRUE(wxtest::Destroy(frame)); }

    static constexpr int IDC_KEYWORD_LIST_ID = 152;
    // Hands a made-up key event straight to the list's handler. It needs no keyboard focus, and
    // the key has been handled when the call returns.
    void Key(int code)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        event.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(event);
    }
    std::set<int> Shown() const
    {
        std::set<int> out;
        for (const auto& line : list->GetModel().GetLines()) out.insert(line.index);
        return out;
    }
    // Checks that the page is full, holds no hidden entry and contains the selection. It also adds
    // the page to everShown, so it has to follow each move; a page that is skipped would later be
    // reported as asked for but never shown.
    void ExpectOnShownEntries(const char* step)
    {
        SCOPED_TRACE(step);
        ASSERT_FALSE(list->GetModel().GetLines().empty());
        EXPECT_EQ(static_cast<int>(list->GetModel().GetLines().size()), list->GetVisibleLineCount());
        for (int line : Shown()) EXPECT_FALSE(ScriptedIndexSource::IsUnavailable(line)) << line;
        EXPECT_NE(list->GetSelectedLine(), -1);
        EXPECT_TRUE(Shown().count(list->GetSelectedLine()));
        const std::set<int> shown = Shown();
        everShown.insert(shown.begin(), shown.end());
    }

    ScriptedIndexSource source{10000};
    CIndexList indexList;
    // Declared after indexList, to which it keeps a reference, so it is destroyed first.
    CountingProvider provider{indexList};
    wxFrame* frame = nullptr;
    CKeywordList* list = nullptr;
    std::set<int> everShown;
};

TEST_F(KeywordListWxTest, KeysAndThumbWalkShownEntriesAskingOnlyForShownLines)
{
    ASSERT_GT(list->GetVisibleLineCount(), 5);
    // The page loaded by the fixture counts as shown too.
    everShown = Shown();
    Key(WXK_PAGEDOWN);
    ExpectOnShownEntries("page down");
    EXPECT_GT(list->GetTopLine(), 0);
    Key(WXK_PAGEUP);
    ExpectOnShownEntries("page up");
    EXPECT_EQ(list->GetTopLine(), 0);
    Key(WXK_END);
    ExpectOnShownEntries("end");
    EXPECT_EQ(list->GetSelectedLine(), 9999);
    Key(WXK_HOME);
    ExpectOnShownEntries("home");
    EXPECT_EQ(list->GetSelectedLine(), 0);

    // Thumb position 40 on a scale of 100 stands for entry 4000 of 10000. The tolerance of 2 below
    // lets the list settle on a neighbour when the entry itself is hidden.
    wxScrollWinEvent drag(wxEVT_SCROLLWIN_THUMBTRACK, 40, wxVERTICAL);
    drag.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(drag);
    // The helper wants the selection on the page, so the new top line is selected after the drag.
    list->SelectLine(0, list->GetTopLine());
    ExpectOnShownEntries("thumb");
    EXPECT_NEAR(list->GetTopLine(), 4000, 2);
    EXPECT_EQ(list->GetScrollPos(wxVERTICAL), 40);

    everShown.insert(9999); // reset's one question for the last entry, to scale the thumb
    for (int line : provider.answered) EXPECT_TRUE(everShown.count(line)) << "line " << line << " was never shown";
    // A line that has left the screen must have been handed back. Lines of the current page are
    // not due yet, and 9999 is exempt because of the extra question.
    for (int line : everShown) {
        if (!Shown().count(line) && line != 9999) {
            EXPECT_TRUE(provider.forgotten.count(line)) << line;
        }
    }
}

TEST_F(KeywordListWxTest, FieldsSitOnTheTabStopsAndADoubleClickChoosesALine)
{
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    // The leading tab makes an empty first field, so there are two positions, and the second field
    // starts 2 pixels past the first tab stop.
    const std::vector<int> xs = list->FieldPositions("\tEntry 4: 5", dc);
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(xs[1], list->GetTabStopPixels()[0] + 2);
    EXPECT_FALSE(list->SetTabStops({}));

    std::vector<int> notes;
    list->SetNotify([&](int code) { notes.push_back(code); });
    wxMouseEvent click(wxEVT_LEFT_DCLICK);
    // Two line heights plus one pixel falls just inside the third row. With entry 1 hidden the
    // rows begin 0, 2, 3, so entry 3 is hit.
    click.m_y = list->GetLineHeight() * 2 + 1;
    click.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(list->GetSelectedLine(), 3) << "the third shown line (1 is hidden)";
    list->SetNotify(nullptr); // the focus may arrive after this test
    ASSERT_FALSE(notes.empty());
    // Only the last note is compared, as other notifications may come before the choice.
    EXPECT_EQ(notes.back(), kListLineChosen);
}

class ChooseSectionWxTest : public ::testing::Test {
protected:
    ChooseSectionWxTest()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(10, 10), wxSize(300, 200));
        frame->Show();
        // The subject has blanks and a tab around it to show that the prompt trims them. Page 41
        // gets no name here, so the dialog has to fall back on "Page 41".
        rules.SetEntries({12, 40, 41}, "  Brick\t", [](uint32_t page) {
            return page == 12 ? std::string("Concrete") : page == 40 ? std::string("Masonry") : std::string();
        });
    }
    ~ChooseSectionWxTest() override { EXPECT_TRUE(wxtest::Destroy(frame)); }
    wxFrame* frame = nullptr;
    CChooseSectionRules rules;
};

TEST_F(ChooseSectionWxTest, ListsPagesInOrderAndEnablesOkOnlyWithASelection)
{
    CChooseSectionDlg dialog(frame, rules);
    ASSERT_TRUE(dialog.CreateDialog());
    auto* text = dynamic_cast<wxStaticText*>(dialog.FindWindow(IDC_CHOOSE_SECTION_TEXT));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel().utf8_string(), "Select desired section for:\nBrick");
    wxListCtrl* list = dialog.GetList();
    ASSERT_EQ(list->GetItemCount(), 3);
    const char* const names[] = {"Concrete", "Masonry", "Page 41"};
    const char* const pages[] = {"12", "40", "41"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->GetItemText(i, 0).utf8_string(), names[i]);
        EXPECT_EQ(list->GetItemText(i, 1).utf8_string(), pages[i]);
    }
    wxWindow* ok = dialog.FindWindow(kIdOk);
    EXPECT_FALSE(ok->IsEnabled());

    list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // The button may follow the selection only after events are handled, so the test pumps them
    // until the state changes.
    EXPECT_TRUE(wxtest::PumpUntil([&] { return ok->IsEnabled(); }));
    list->SetItemState(1, 0, wxLIST_STATE_SELECTED);
    EXPECT_TRUE(wxtest::PumpUntil([&] { return !ok->IsEnabled(); }));

    dialog.OnListActivated();
    EXPECT_EQ(dialog.GetResult(), -1) << "a double click without a row does nothing";
    dialog.OnTurnToPage();
    EXPECT_EQ(dialog.GetResult(), -1);
    list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    dialog.OnListActivated();
    // The result is the page number of the row, 41, and not the row index 2.
    EXPECT_EQ(dialog.GetResult(), 41);
    dialog.Destroy();
}

// Answers the dialog that is about to run modally: picks a row (or none) and presses a button.
void AnswerChooser(int row, int button)
{
    // The call is queued and runs once the dialog's modal loop handles events, so AnswerChooser
    // must be called before the code that opens the dialog. Row and button are captured by value
    // because this function has returned by then.
    wxTheApp->CallAfter([row, button] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CChooseSectionDlg*>(window)) {
                if (row >= 0) dialog->GetList()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
                wxCommandEvent press(wxEVT_BUTTON, button);
                press.SetEventObject(dialog->FindWindow(button));
                // The press goes to the button's own handler; as a command event it can travel up
                // to the dialog.
                dialog->FindWindow(button)->GetEventHandler()->ProcessEvent(press);
                return;
            }
    });
}

TEST_F(ChooseSectionWxTest, GoToEntryOfThreePagesRunsTheChooser)
{
    ScriptedIndexSource source(10);
    // Three pages for one entry leave the target open, which is what brings up the chooser.
    source.pageTexts[3] = "12, 40, 41";
    RecordingFrame host;
    CIndexList list;
    list.Attach(&host, &source, nullptr);
    list.SetSectionChooser([this](CChooseSectionRules& r) { return RunChooseSection(frame, r); });

    // A row is selected as well, which shows that Cancel wins over a selection: no page is turned.
    AnswerChooser(1, kIdCancel);
    EXPECT_FALSE(list.GoToEntry(3));
    EXPECT_TRUE(host.turns.empty());

    AnswerChooser(2, kIdOk);
    EXPECT_TRUE(list.GoToEntry(3));
    ASSERT_EQ(host.turns.size(), 1u);
    EXPECT_EQ(host.turns[0].page, 41u);
}

} // namespace
