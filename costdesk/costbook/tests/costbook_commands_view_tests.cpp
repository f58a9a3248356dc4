// The costbook view's commands: the item states, copying, adding lines to the current estimate
// through the main frame's seam, the picture popup, and the outcome of a text search.
#include "CostBookViewTestSupport.h"

#include "costdesk/costbook/FindText.h"
#include "costdesk/costbook/CostBookIndexViewAdapter.h"
#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphTypes.h"

#include <gtest/gtest.h>

namespace {

// The clipboard and the current estimate: Paste appends the clipboard's lines to the estimate.
struct FakeDesk {
    // Empty until something is copied, so a test can tell "nothing was copied" from a copy with no
    // text, and can reset it to be sure that later content is new.
    std::optional<COleDataSource> clipboard;
    bool busy = false;
    // When false, a paste is accepted without effect, as if there were no estimate to take the
    // lines.
    bool estimateOpen = true;
    std::vector<std::vector<uint8_t>> estimateLines;

    // The view must exist before this is called. The functions hold a pointer to this desk, so the
    // desk has to stay where it is for as long as the view may call them.
    void Install(CCostBookView& view)
    {
        // A busy clipboard refuses the copy and keeps its old content, so a test can check both
        // the failure and that nothing was replaced.
        view.m_services.setClipboard = [this](const COleDataSource& source) {
            if (busy) return false;
            clipboard = source;
            return true;
        };
        view.m_services.clipboardHasLines = [this] {
            return clipboard && clipboard->Find(ModelServices().GetEstimateClipboardFormat(1)) != nullptr;
        };
        // What Find returns is used without a check, so a clipboard that reaches this point must
        // hold a block of estimate format 1, the one clipboardHasLines looks for.
        view.m_services.pasteAtEstimateEnd = [this] {
            if (estimateOpen && clipboard)
                estimateLines.push_back(*clipboard->Find(ModelServices().GetEstimateClipboardFormat(1)));
        };
    }
};

// The log belongs to the test and is held by reference, so the "close" entry can still be read
// after the view has destroyed the popup. The log must therefore outlive the popup.
class FakePopup : public CCostBookPicturePopup {
public:
    explicit FakePopup(CSize size, std::vector<std::string>& log) : m_size(size), m_log(log) { m_log.push_back("open"); }
    ~FakePopup() override { m_log.push_back("close"); }
    CSize GetPopupSize() const override { return m_size; }
    bool ShowPicture(uint32_t number, const CParagraphAttributes*) override
    {
        m_log.push_back("show " + std::to_string(number));
        return true;
    }
    void SetVisible(bool visible) override { m_log.push_back(visible ? "visible" : "hidden"); }
    // Public so that a test can change it in place, which stands for the user resizing the window.
    // GetPopupSize then reports the new size.
    CSize m_size;

private:
    std::vector<std::string>& m_log;
};

class CostBookCommandsTest : public CostBookViewTest {
protected:
    // Page 1 names picture 12 in its heading and page 2 names none, which the popup test relies
    // on. The word "wall" stands in "Stud wall" on page 1 and in "Ridge board wall" on page 2 for
    // the searches. The line of type 40 is the one estimates cannot take.
    void OpenBook()
    {
        Open({Page(1, {{2, "HDR1[Picture(12,pic)]", "Framing"}, Subheading("Walls"), {0, "TXT[Long]", "Long words"},
                       Cost("Stud wall"), Text("Plates"), {40, "TNOEDIT", "Whole line"}}),
              Page(2, {Heading("Roofs"), Text("Rafters"), Text("Ridge board wall")})});
        desk.Install(*view);
    }
    // Compares only the start of each line, so a line that goes on after the given words still
    // matches, and the first match wins. If there is none, the failure is recorded and 0 returned,
    // and the test runs on with the first line.
    int32_t LineOf(const std::string& text)
    {
        const std::vector<std::string> texts = LineTexts();
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].compare(0, text.size(), text) == 0) return static_cast<int32_t>(i);
        ADD_FAILURE() << "no line " << text;
        return 0;
    }
    void CaretAt(const std::string& text, int32_t column = 0) { ASSERT_TRUE(view->SetCaret(LineOf(text), column, false)); }
    // Gives an empty string both when nothing was copied and when the copy has no CF_TEXT block.
    // Check desk.clipboard itself where the difference matters.
    std::string ClipboardText() const
    {
        const std::vector<uint8_t>* block = desk.clipboard ? desk.clipboard->Find(CF_TEXT) : nullptr;
        return block ? std::string(block->begin(), block->end()) : std::string();
    }
    std::vector<std::string> Prompts() const
    {
        std::vector<std::string> out;
        for (const auto& p : prompt.Asked()) out.push_back(p.text);
        return out;
    }

    FakeDesk desk;
};

TEST_F(CostBookCommandsTest, CopyPutsFourFormatsAndALongTextLineTakesItsCostLine)
{
    OpenBook();
    // Nothing is selected yet, so the item offers the current paragraph. The same item reads
    // "&Copy" at the end of the test, once the copy has left a selection.
    EXPECT_EQ(view->GetItemState(CostBookCommand::kCopy).text, "&Copy Current Paragraph\tCtrl+C");
    CaretAt("Long words");
    view->OnCommand(CostBookCommand::kCopy);
    ASSERT_TRUE(desk.clipboard);
    std::vector<UINT> formats;
    for (const auto& item : desk.clipboard->GetItems()) formats.push_back(item.format);
    // Vectors compare element by element, so this fixes the order of the formats as well as the
    // set.
    EXPECT_EQ(formats, (std::vector<UINT>{ModelServices().GetEstimateClipboardFormat(2),
                                          ModelServices().GetRichTextClipboardFormat(),
                                          ModelServices().GetEstimateClipboardFormat(1), CF_TEXT}));
    EXPECT_NE(ClipboardText().find("Long words"), std::string::npos);
    // The caret was on the long text alone, yet the cost line after it must come along. "Plates",
    // the next line, must not, so the copy stops at the cost line.
    EXPECT_NE(ClipboardText().find("Stud wall"), std::string::npos);
    EXPECT_EQ(ClipboardText().find("Plates"), std::string::npos);
    // The text and its cost line stay selected.
    ASSERT_TRUE(view->HasSelection());
    EXPECT_EQ(view->GetSelection().GetStart().m_line, LineOf("Long words"));
    EXPECT_EQ(view->GetSelection().GetStop().m_line, LineOf("Stud wall"));
    EXPECT_EQ(view->GetItemState(CostBookCommand::kCopy).text, "&Copy\tCtrl+C");
}

TEST_F(CostBookCommandsTest, ABusyClipboardBeepsAndShows121)
{
    OpenBook();
    desk.busy = true;
    CaretAt("Plates");
    view->OnCommand(CostBookCommand::kCopy);
    EXPECT_EQ(window.beeps, 1);
    EXPECT_EQ(Prompts(), (std::vector<std::string>{
                             "The Clipboard is currently in use by another application.  Please try again later."}));
    // The failed copy must leave nothing behind, so the one prompt and the one beep are its whole
    // effect.
    EXPECT_FALSE(desk.clipboard);
}

TEST_F(CostBookCommandsTest, AddToEstimateCopiesThenPastesAtTheEstimatesEnd)
{
    OpenBook();
    EXPECT_EQ(view->GetItemState(CostBookCommand::kPaste).text, "&Paste Into Current Estimate\tCtrl+V");
    // Nothing has been copied yet, so there are no lines to paste and the item is disabled.
    EXPECT_FALSE(view->GetItemState(CostBookCommand::kPaste).enabled);

    // F8 on a cost line with an estimate open: the line goes to its end.
    CaretAt("Stud wall");
    view->OnCommand(CostBookCommand::kAddToEstimate);
    EXPECT_FALSE(desk.clipboard); // posted, not yet handled
    // Pump handles the posted message, and only then do the copy and the paste take place.
    window.Pump(*view);
    ASSERT_EQ(desk.estimateLines.size(), 1u);
    EXPECT_EQ(ClipboardText().find("Plates"), std::string::npos);
    EXPECT_NE(ClipboardText().find("Stud wall"), std::string::npos);
    EXPECT_TRUE(view->HasSelection()); // F8 leaves the selection

    // Without an estimate the line is copied and no estimate changes.
    desk.estimateOpen = false;
    // Emptied so that the text found below can only come from this second copy.
    desk.clipboard.reset();
    view->ClearSelection();
    CaretAt("Plates");
    view->OnCommand(CostBookCommand::kAddToEstimate);
    window.Pump(*view);
    EXPECT_NE(ClipboardText().find("Plates"), std::string::npos);
    // Still the one line from the first half: the copy succeeded, but the paste had no estimate to
    // go to.
    EXPECT_EQ(desk.estimateLines.size(), 1u);

    // Add Current Item leaves no selection behind.
    desk.estimateOpen = true;
    view->ClearSelection();
    CaretAt("Plates");
    ASSERT_TRUE(view->GetItemState(CostBookCommand::kAddCurrentItem).enabled);
    view->OnCommand(CostBookCommand::kAddCurrentItem);
    window.Pump(*view);
    // The count goes from 1 to 2, so the item pastes just as F8 does; the difference is the
    // selection, which is gone here.
    EXPECT_EQ(desk.estimateLines.size(), 2u);
    EXPECT_FALSE(view->HasSelection());
}

TEST_F(CostBookCommandsTest, AKindEstimatesCannotTakeShows166AndLeavesTheClipboard)
{
    OpenBook();
    CaretAt("Plates");
    // Gives the clipboard a known content first. Without it, the comparison at the end could not
    // show that the refused line left the clipboard alone.
    view->OnCommand(CostBookCommand::kCopy);
    const std::string before = ClipboardText();
    view->ClearSelection();
    CaretAt("Whole line");
    // Guards the premise of the test: if type 40 became editable, the checks below would fail for
    // a reason that has nothing to do with the command.
    ASSERT_FALSE(ParagraphTypeIsEditable(40));
    EXPECT_FALSE(view->GetItemState(CostBookCommand::kAddCurrentItem).enabled);
    // The menu item is disabled, but the key command still arrives and has to refuse by itself. It
    // does so before copying, which is why the old text survives.
    view->OnCommand(CostBookCommand::kAddToEstimate);
    window.Pump(*view);
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"Selected paragraph type cannot be pasted into estimates."}));
    EXPECT_EQ(ClipboardText(), before);
    EXPECT_TRUE(desk.estimateLines.empty());
}

TEST_F(CostBookCommandsTest, WithoutAParagraphOnTheCaretLineTheCommandsDoNothing)
{
    Open({Page(1, {Heading("Only a heading")})});
    desk.Install(*view);
    // A page with only a heading gives the caret no paragraph. Both commands must cope with that
    // null, and Pump makes sure that nothing they posted acts later.
    ASSERT_EQ(view->GetCurrentParagraph(), nullptr);
    EXPECT_FALSE(view->GetItemState(CostBookCommand::kCut).enabled);
    EXPECT_FALSE(view->GetItemState(CostBookCommand::kAddCurrentItem).enabled);
    view->OnCommand(CostBookCommand::kAddToEstimate);
    view->OnCommand(CostBookCommand::kCut);
    window.Pump(*view);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_FALSE(desk.clipboard);
}

TEST_F(CostBookCommandsTest, BookSectionItemsGoWithoutTheSetting)
{
    OpenBook();
    for (unsigned id : {CostBookCommand::kShowFeatures, CostBookCommand::kInsertBookHeaders,
                        CostBookCommand::kEditBookHeaders, CostBookCommand::kDeleteBookHeaders}) {
        SCOPED_TRACE(id);
        // No function is installed at this point, and the view has to treat that like a setting
        // that is off: the item is disabled and also marked for removal.
        const CostBookItemState off = view->GetItemState(id);
        EXPECT_FALSE(off.enabled);
        EXPECT_TRUE(off.remove);
        view->m_services.addBookSections = [] { return true; };
        const CostBookItemState on = view->GetItemState(id);
        EXPECT_TRUE(on.enabled);
        EXPECT_FALSE(on.remove);
        // Taken out again so that the next id starts without the setting too.
        view->m_services.addBookSections = nullptr;
    }
    // Their keys do nothing without the setting.
    int sections = 0;
    // The comma expression counts the call and then returns false, so the command is seen to reach
    // the editor without a section being accepted.
    view->m_services.editSection = [&](CNewSectionInfo&, bool, const CParagraph*) { return ++sections, false; };
    view->OnCommand(CostBookCommand::kInsertBookHeaders);
    EXPECT_EQ(sections, 0);
    view->m_services.addBookSections = [] { return true; };
    view->OnCommand(CostBookCommand::kInsertBookHeaders);
    EXPECT_EQ(sections, 1);
}

TEST_F(CostBookCommandsTest, ThePicturePopupFollowsThePagesAndClosingItTurnsPicturesOff)
{
    OpenBook();
    std::vector<std::string> log;
    // A plain pointer to a popup that the view owns. It is valid only until the view closes that
    // popup, and each new popup replaces it.
    FakePopup* popup = nullptr;
    std::vector<CSize> createdAt;
    // Only picture 12 can be loaded, the number in the heading of page 1.
    view->m_services.canLoadPicture = [](uint32_t number) { return number == 12; };
    view->m_services.createPicturePopup = [&](const std::string& title, int width, int height) {
        EXPECT_EQ(title, doc->GetTitle() + " Picture");
        // Records the size asked for at each creation, which is how the test sees whether the size
        // of the earlier popup was kept.
        createdAt.push_back(CSize{width, height});
        auto made = std::make_unique<FakePopup>(CSize{width, height}, log);
        popup = made.get();
        return made;
    };
    CFixedMetricDC dc;
    // Page changes below are followed by Pump and then a draw, and the popup is checked only after
    // both, when the posted work is done and the new page has been painted.
    auto draw = [&] { view->Draw(dc, CRect{0, 0, 9000, 3000}, nullptr); };

    ASSERT_TRUE(view->GetItemState(CostBookCommand::kShowPictures).enabled);
    // Starts from a known off state, so the command below must turn pictures on and not off.
    doc->SetShowPictures(0);
    EXPECT_FALSE(view->GetItemState(CostBookCommand::kShowPictures).checked);
    view->OnCommand(CostBookCommand::kShowPictures);
    EXPECT_TRUE(view->GetItemState(CostBookCommand::kShowPictures).checked);
    ASSERT_NE(view->GetPicturePopup(), nullptr);
    EXPECT_EQ(view->FindPictureNumber(), 12u);
    popup->m_size = CSize{300, 200}; // the user resized it

    // To a page without a picture: the popup goes and keeps its size; back: it returns.
    ASSERT_TRUE(view->GoToPage(2, nullptr, 0));
    window.Pump(*view);
    draw();
    EXPECT_EQ(view->GetPicturePopup(), nullptr);
    // The popup went because the page has no picture, not because pictures were turned off. The
    // setting stays at 1, and that is what lets the popup return on page 1.
    EXPECT_EQ(doc->GetShowPictures(), 1);
    ASSERT_TRUE(view->GoToPage(1, nullptr, 0));
    window.Pump(*view);
    draw();
    ASSERT_NE(view->GetPicturePopup(), nullptr);
    ASSERT_EQ(createdAt.size(), 2u);
    // The second creation asks for 300 by 200, the size set on the first popup before it was
    // closed, and not the size that one was created with.
    EXPECT_EQ(createdAt[1], (CSize{300, 200}));

    // Losing the focus hides it; closing it turns pictures off.
    view->OnKillFocus();
    // "hidden" is the last entry and no "close" follows it, so losing the focus keeps the popup
    // object.
    EXPECT_EQ(log.back(), "hidden");
    view->OnPicturesClosed();
    EXPECT_EQ(view->GetPicturePopup(), nullptr);
    EXPECT_EQ(doc->GetShowPictures(), 0);
    // Page 1 still has its picture, so this draw would bring the popup back if the setting were
    // still on.
    draw();
    EXPECT_EQ(view->GetPicturePopup(), nullptr);
}

TEST_F(CostBookCommandsTest, SearchOutcomesPlaceTheCaretByDirectionAndReportTheEnd)
{
    OpenBook();
    CaretAt("Plates", 2);
    FindTextRecord start;
    view->GetSearchStart(start);
    EXPECT_EQ(view->GetSearchedPage(), 1u);
    EXPECT_EQ(start.position, view->GetLine(LineOf("Plates"))->position);
    // The search starts at the caret itself, column 2 of the line, and not at the start of the
    // paragraph.
    EXPECT_EQ(start.column, 2);

    struct Case {
        int32_t direction;
        int32_t caretColumn;
    };
    // In "Ridge board wall" the word "wall" takes columns 12 to 16. A search down leaves the caret
    // behind the match at 16 and a search up in front of it at 12, so the next search in that
    // direction does not find the same match again.
    for (const Case c : {Case{FindTextRecord::kDown, 16}, Case{FindTextRecord::kUp, 12}}) {
        SCOPED_TRACE(c.direction);
        FindTextRecord found;
        found.position = view->GetLine(LineOf("Ridge board wall"))->position;
        found.line = 0;
        found.column = 12;
        found.text = "wall";
        found.direction = c.direction;
        found.outcome = FindTextRecord::kFound;
        view->OnFindProgress(found);
        // The line number is taken from the lines as they stand after the call, not from those
        // before it.
        const int32_t line = LineOf("Ridge board wall");
        EXPECT_EQ(view->GetCaret(), (CostBookCell{line, c.caretColumn}));
        ASSERT_TRUE(view->HasSelection());
        // The selection runs from 12 to 16 in both cases; only the caret depends on the direction.
        EXPECT_EQ(view->GetSelection().GetStart().m_offset, 12);
        EXPECT_EQ(view->GetSelection().GetStop().m_offset, 16);
    }
    // One activation for each of the two matches found.
    EXPECT_EQ(window.activations, 2);

    // Down ends at the "end" of the costbook and up at its "beginning", so the wording has to
    // follow the direction even though no match was found.
    for (const auto& [direction, word] : {std::pair{FindTextRecord::kDown, "end"}, std::pair{FindTextRecord::kUp, "beginning"}}) {
        prompt.Clear();
        FindTextRecord end;
        end.direction = direction;
        end.outcome = FindTextRecord::kEndReached;
        view->OnFindProgress(end);
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].text, std::string("The search has reached the ") + word + " of the costbook.");
        EXPECT_EQ(prompt.Asked()[0].caption, "Find Text in Costbook");
    }
}


// While a search moves the page cache the window paints a picture frozen before it: the picture
// is drawn over the whole client area, and Draw touches nothing until the picture is released.
TEST_F(CostBookCommandsTest, ASnapshotFreezesThePictureUntilItIsDropped)
{
    OpenBook();
    CFixedMetricDC picture;
    // The window calls this while the snapshot is being taken. IsDrawingSnapshot holds only during
    // that call, which is how Draw knows to fill the picture instead of leaving the screen alone.
    window.freeze = [&] {
        EXPECT_TRUE(view->IsDrawingSnapshot());
        view->Draw(picture, CRect{0, 0, 10, 10}, nullptr);
        return true;
    };
    view->TakeSnapshot();
    ASSERT_TRUE(view->HasSnapshot());
    EXPECT_FALSE(view->IsDrawingSnapshot());
    // The whole client area was drawn, not the tiny update area passed in.
    ASSERT_FALSE(picture.outputs.empty());
    // The update area ends at 10, so output below it shows that Draw ignored the passed rectangle.
    EXPECT_GT(picture.outputs.back().y, 10);
    view->TakeSnapshot();
    // The second TakeSnapshot found a picture already held and did not ask the window again.
    // Snapshots do not nest, so a single DropSnapshot ends them.
    EXPECT_EQ(window.freezes, 1);

    ASSERT_TRUE(view->GoToPage(2, nullptr, 0));
    window.Pump(*view);
    // Counted after Pump, so that anything Draw posts while frozen would show up as a difference.
    const size_t postedBefore = window.posted.size();
    CFixedMetricDC frozen;
    view->Draw(frozen, CRect{0, 0, 9000, 3000}, nullptr);
    EXPECT_TRUE(frozen.outputs.empty());
    EXPECT_TRUE(frozen.fills.empty());
    EXPECT_EQ(window.posted.size(), postedBefore);

    const int erasures = window.erasures;
    view->DropSnapshot();
    EXPECT_FALSE(view->HasSnapshot());
    EXPECT_EQ(window.releases, 1);
    // Dropping the picture erases the window once more. Without that, the frozen picture could
    // stay on screen although the view has moved to page 2.
    EXPECT_EQ(window.erasures, erasures + 1);
    CFixedMetricDC after;
    view->Draw(after, CRect{0, 0, 9000, 3000}, nullptr);
    EXPECT_FALSE(after.outputs.empty());

    // A window that cannot make the picture leaves the view drawing as usual.
    window.freeze = [] { return false; };
    view->TakeSnapshot();
    EXPECT_FALSE(view->HasSnapshot());
    view->DropSnapshot();
    // The count is still 1 from the earlier release: a snapshot that was never made must not be
    // released.
    EXPECT_EQ(window.releases, 1);
}

// The Costbook Index window's find, run through the adapter as the window runs it: the match
// is selected and highlighted, the caret follows the direction, and the picture is released.
TEST_F(CostBookCommandsTest, TheIndexWindowsFindSelectsTheMatchThroughTheAdapter)
{
    struct Case {
        int32_t direction;
        const char* startLine;
        const char* matchLine;
        int32_t from, to, caretColumn;
    };
    // Down from "Plates" the match is on page 2, at 12 to 16 with the caret at 16. Up from it,
    // "Stud wall" comes first, with "wall" at 5 to 9 and the caret in front of it at 5.
    for (const Case c : {Case{FindTextRecord::kDown, "Plates", "Ridge board wall", 12, 16, 16},
                         Case{FindTextRecord::kUp, "Plates", "Stud wall", 5, 9, 5}}) {
        SCOPED_TRACE(c.direction);
        // The book is opened anew for each case, so the caret and selection left by the first
        // search do not carry into the second.
        OpenBook();
        CaretAt(c.startLine);
        CCostBookIndexViewAdapter adapter(*view);
        FindTextRecord record;
        // The adapter fills in where the search starts, from the caret; the word and the direction
        // are added after it.
        adapter.GetFindStart(record);
        record.text = "wall";
        record.direction = c.direction;
        // The picture is taken before the search and dropped only after the result has been shown,
        // so the window does not paint the pages the search passes through.
        adapter.TakeSnapshot();
        EXPECT_TRUE(view->HasSnapshot());
        FindTextInParagraphs(adapter.GetFindDocument(), record);
        ASSERT_EQ(record.outcome, FindTextRecord::kFound);
        adapter.OnFindProgress(record);
        adapter.DropSnapshot();
        EXPECT_FALSE(view->HasSnapshot());

        const int32_t line = LineOf(c.matchLine);
        EXPECT_EQ(view->GetCaret(), (CostBookCell{line, c.caretColumn}));
        ASSERT_TRUE(view->HasSelection());
        EXPECT_EQ(view->GetSelection().GetStart().m_line, line);
        EXPECT_EQ(view->GetSelection().GetStart().m_offset, c.from);
        EXPECT_EQ(view->GetSelection().GetStop().m_offset, c.to);
        std::vector<CRect> highlights;
        CFixedMetricDC dc;
        view->Draw(dc, CRect{0, 0, 9000, 30000}, &highlights);
        // Exactly one highlighted area: the match lies on a single line, and nothing else on the
        // drawn pages may be marked.
        EXPECT_EQ(highlights.size(), 1u);
    }
}

} // namespace
