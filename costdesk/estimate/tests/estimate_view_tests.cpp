// The estimate view's commands without a display: insert positions, enabling, Delete, the
// clipboard and the total-bar texts.
#include "ParagraphViewTestSupport.h"

#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/estimate/EstimateTotalBar.h"
#include "costdesk/estimate/EstimateView.h"
#include "costdesk/ui/CostDialogs.h"
#include "costdesk/model/MatrixClient.h"
#include "costdesk/model/ParagraphAttributes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <functional>
#include <random>
#include <sstream>
#include <tuple>

namespace {

// An in-memory clipboard: the map from format to block is its whole contents, so a test can put
// blocks there directly or let Copy fill it through SetData. The flags make the two steps that can
// fail do so: busy refuses Open, refuseSet refuses new data.
struct FakeClipboard : CEstimateClipboard {
    std::map<UINT, std::vector<uint8_t>> data;
    bool busy = false;
    bool refuseSet = false;
    bool open = false;
    // The wait cursor's depth when the data arrived (-1: never).
    const CTestDocumentServices* services = nullptr;
    int waitDepthAtSet = -1;

    bool Open() override
    {
        // The refusal comes before the flag is set, so open tells whether a successful Open is
        // still waiting for its Close. The paste tests read it afterwards to see that the view
        // closed what it opened.
        if (busy) return false;
        open = true;
        return true;
    }
    void Close() override { open = false; }
    bool IsFormatAvailable(UINT format) const override { return data.count(format) != 0; }
    bool GetData(UINT format, std::vector<uint8_t>& block) override
    {
        auto it = data.find(format);
        // An unknown format leaves the caller's block as it was and returns false. A format that
        // is present copies its bytes out, so the stored block can be pasted again.
        if (it == data.end()) return false;
        block = it->second;
        return true;
    }
    bool SetData(COleDataSource&& source) override
    {
        // The depth is noted before the refusal below, so it is recorded for a refused set as
        // well. Without services the field keeps its former value, -1 unless a test has written
        // it.
        if (services) waitDepthAtSet = services->GetWaitDepth();
        // A refused set returns before the clear, so the former contents stay. The cut test relies
        // on this: an empty clipboard is still empty after the refused Cut.
        if (refuseSet) return false;
        // New data replaces the contents whole, so no format of an earlier copy stays beside the
        // new ones. Should the source hold one format twice, the later item wins.
        data.clear();
        for (const auto& item : source.GetItems()) data[item.format] = item.block;
        return true;
    }
};

// Stands for the frame window and keeps what the view tells it: the latest title and pane texts,
// the menu mnemonics in the order asked for, and how often it was activated.
struct RecordingFrame : CEstimateViewFrame {
    std::string title;
    std::vector<char> menus;
    std::map<unsigned, std::string> panes;
    // Empty until the view reports a state, so a comparison with false passes after an actual call
    // to disable and fails when the view has said nothing.
    std::optional<bool> orderNow;
    int activated = 0;
    void SetTitleText(const std::string& text, int) override { title = text; }
    void OpenMenuByMnemonic(char mnemonic) override { menus.push_back(mnemonic); }
    void SetPaneText(unsigned id, const std::string& text) override { panes[id] = text; }
    void EnableOrderNow(bool enable) override { orderNow = enable; }
    void ActivateFrame() override { ++activated; }
};

// The ordering side of the view: targets decides whether there is anything to order, and orders
// counts how often the command got as far as placing one.
struct ScriptedOrders : CEstimateOrders {
    bool targets = false;
    int orders = 0;
    bool HasOrderTargets() const override { return targets; }
    void OrderNow() override { ++orders; }
};

// The view under test, with its protected parts opened up. It turns character places into client
// pixels for the mouse tests, can swap the line table for one of small blocks, and counts the
// snapshots that editing commands ask for, refusing them on request.
class TestEstimateView : public CEstimateView {
public:
    using CEstimateView::CEstimateView;
    bool refuseSnapshot = false;
    int snapshots = 0;
    // The client pixel just inside a character place.
    CViewPoint ClientOf(int line, int offset) const
    {
        // The character's point is in document units, so the scroll origin is taken off before the
        // conversion to pixels. The extra pixel right and down puts the point within the character
        // instead of on the edge it shares with its neighbour.
        const CViewPoint at = GetLinePoint(line, offset);
        return CViewPoint{ToPixelsX(at.x - m_origin.x) + 1, ToPixelsY(at.y - m_origin.y) + 1};
    }
    // Line table blocks of at most `lines` records, so that a short note spans several.
    void UseLineBlocksOf(size_t lines) { m_lines = CViewLineTable(lines); }

protected:
    bool TakeSnapshot() override
    {
        // Counted before the refusal is looked at, so the number is that of snapshots asked for,
        // granted or not.
        ++snapshots;
        // When refused, the short circuit keeps the base class from running: the history gets no
        // record and the command sees the same false that a failed snapshot would give.
        return !refuseSnapshot && CEstimateView::TakeSnapshot();
    }
};

// A cost editor and a subtotal dialog that answer OK or Cancel.
struct AnsweringCostInfo : CCostInfo {
    // The type goes on to the real cost editor, so the record is prepared as usual and DoModal
    // alone is replaced. The tests use 1 for OK and 2 for Cancel.
    AnsweringCostInfo(int type, int answer) : CCostInfo(type), m_answer(answer) {}
    int DoModal() override { return m_answer; }
    int m_answer;
};
struct AnsweringSubtotal : CSubtotalDlg {
    explicit AnsweringSubtotal(int answer) : m_answer(answer) {}
    int DoModal() override
    {
        // The text is filled in before either answer is returned, so a cancelled dialog also
        // carries a text, and the test of Cancel shows that it is not used.
        text = "Sitework";
        return m_answer;
    }
    int m_answer;
};

// A text of words that the layout width wraps onto several lines.
std::string Words(int count)
{
    std::string text;
    // A word is four letters, one digit and a space, six characters in all: Words(30) has 180 and
    // Words(100000) has 600,000. The result ends with a space, and a count of 0 gives an empty
    // text.
    for (int i = 0; i < count; ++i) text += "word" + std::to_string(i % 10) + " ";
    return text;
}

// The fixture of the view tests. It holds the view with the doubles it talks to, and for the time
// of a test replaces the factories of the two editors, which would otherwise open dialogs. A test
// fills doc first, then calls OpenView, which lays out what is there, and drives the view through
// its commands and keys.
class EstimateViewTest : public ParagraphViewTest {
protected:
    EstimateViewTest()
    {
        // The factory reads editorAnswer when an editor is made, not here, so a test can change
        // the answer between two commands. The former factory is kept for the destructor.
        m_previousCost = SetCostInfoFactory([this](int type) {
            ++editorsShown;
            return std::make_unique<AnsweringCostInfo>(type, editorAnswer);
        });
        m_previousSubtotal = SetSubtotalDlgFactory([this] {
            ++editorsShown;
            return std::make_unique<AnsweringSubtotal>(editorAnswer);
        });
    }
    ~EstimateViewTest() override
    {
        // The view goes first, while the document, window, clipboard and frame it was given still
        // exist.
        est.reset();
        // The installed factories hold a pointer to this fixture, so they must not outlive it: an
        // editor opened by a later test would otherwise write to a destroyed object.
        SetCostInfoFactory(m_previousCost);
        SetSubtotalDlgFactory(m_previousSubtotal);
    }

    // Makes a new view of doc and drops the former one, so a reference returned by an earlier call
    // is no longer valid. The window, clipboard and frame are set before OnInitialUpdate, which
    // lays the estimate out; focus comes last. A blockLines of 0 keeps the line table's own block
    // size.
    TestEstimateView& OpenView(size_t blockLines = 0)
    {
        est = std::make_unique<TestEstimateView>(doc);
        // This replaces the line table as a whole, so it has to come before OnInitialUpdate fills
        // it.
        if (blockLines) est->UseLineBlocksOf(blockLines);
        est->SetWindow(&window);
        est->SetClipboard(&clipboard);
        est->SetFrame(&frame);
        est->OnInitialUpdate();
        est->OnSetFocus();
        return *est;
    }
    int Line(const CParagraph* p) const { return est->FirstLineOfParagraph(p); }
    // The offset counts within the paragraph's first line. To reach a later line of a wrapped
    // paragraph the tests call UpdateCaretAndScroll themselves with a line number.
    void CaretAt(const CParagraph* p, int offset = 0) { est->UpdateCaretAndScroll(Line(p), offset, false); }
    // The paragraphs' types and texts in document order.
    std::vector<std::pair<int, std::string>> Contents() const
    {
        // Paragraphs are compared by type and text instead of by pointer, so two lists are equal
        // after an Undo even where it put new objects in place of the old ones.
        std::vector<std::pair<int, std::string>> out;
        for (POSITION pos = doc.GetHeadPosition(); pos;) {
            CParagraph* p = doc.GetNext(pos);
            out.emplace_back(p->GetType(), p->GetText());
        }
        return out;
    }
    // The text, a cost line, the end marker and a generated total below it.
    void BuildEstimate()
    {
        // Run this before OpenView, as the view lays out what the document holds at that time. The
        // text is 16 characters long, so offset 16 is its end and offset 4 stands between the two
        // words.
        text = Add(0, "Site preparation");
        cost = AddCost();
        end = Add(28);
        total = Add(27);
        // Shown, the total takes a line of its own below the end marker. The tests need such a
        // line to try commands with the caret in the generated part of the estimate.
        total->SetHidden(false);
    }
    // The blocks Copy puts on the clipboard for the whole text of a new text paragraph.
    std::map<UINT, std::vector<uint8_t>> CopiedBlocks(const std::string& words)
    {
        // The copy is made with a document, window and clipboard of its own, so neither the
        // estimate under test nor its clipboard, selection or snapshot count is touched.
        CEstimateDoc source;
        CParagraph* p = CreateParagraphObject(0);
        p->SetOwner(&source);
        p->SetText(words);
        source.AppendParagraph(p);
        RecordingWindow sourceWindow;
        FakeClipboard sourceClipboard;
        CEstimateView sourceView(source);
        sourceView.SetWindow(&sourceWindow);
        sourceView.SetClipboard(&sourceClipboard);
        sourceView.OnInitialUpdate();
        sourceView.BeginSelectionAt(sourceView.PositionAt(0, 0));
        sourceView.FinishSelectionAt(sourceView.PositionAt(0, static_cast<int>(words.size())));
        EXPECT_TRUE(sourceView.Copy());
        return sourceClipboard.data;
    }

    FakeClipboard clipboard;
    RecordingFrame frame;
    std::unique_ptr<TestEstimateView> est;
    // What the next editor answers: 1 is OK, 2 is Cancel.
    int editorAnswer = 1;
    // Counts editors made by the factories, so a test can tell a command that was cancelled in its
    // editor from one that never opened it.
    int editorsShown = 0;
    // These four are null until BuildEstimate runs. Tests that make their own paragraphs leave
    // them unused.
    CParagraph* text = nullptr;
    CParagraph* cost = nullptr;
    CParagraph* end = nullptr;
    CParagraph* total = nullptr;

private:
    CostInfoFactory m_previousCost;
    SubtotalDlgFactory m_previousSubtotal;
};

// The numbers of the estimate's own formats come from the model services instead of being
// constants like CF_TEXT. The tests use them as keys of the clipboard map and of the dropped data.
const UINT kVersion2 = ModelServices().GetEstimateClipboardFormat(2);
const UINT kVersion1 = ModelServices().GetEstimateClipboardFormat(1);

// ---- insert position and enabling ----

TEST_F(EstimateViewTest, NewCostLineGoesBeforeOnlyAtTheStartOfAParagraphsFirstLine)
{
    CParagraph* wrapped = Add(0, Words(30));
    Add(28);
    OpenView();
    // 180 characters have to wrap here, since the third case below puts the caret on the
    // paragraph's second line.
    ASSERT_GT(wrapped->GetLineCount(0), 1);
    struct Case {
        int lineInParagraph, offset;
        bool before;
    } cases[] = {{0, 0, true}, {0, 3, false}, {1, 0, false}};
    for (const Case& c : cases) {
        est->UpdateCaretAndScroll(Line(wrapped) + c.lineInParagraph, c.offset, false);
        const size_t count = doc.GetParagraphs().GetCount();
        est->OnCommand(CEstimateView::ID_INSERT_COST_LINE);
        ASSERT_EQ(doc.GetParagraphs().GetCount(), count + 1);
        // GetPrev and GetNext return the paragraph at the position and then move the position on.
        // After one call it stands on the neighbour, or is null at the end of the list, and the
        // assertion below catches that.
        POSITION at = doc.FindParagraph(wrapped);
        CParagraph* neighbour = nullptr;
        if (c.before)
            doc.GetPrev(at), neighbour = at ? doc.GetAt(at) : nullptr;
        else
            doc.GetNext(at), neighbour = at ? doc.GetAt(at) : nullptr;
        ASSERT_NE(neighbour, nullptr);
        EXPECT_EQ(neighbour->GetType(), CParagraphPT_ESTCOST::TypeCode)
            << c.lineInParagraph << "," << c.offset;
        // The editor answers OK without changing its record, so a quantity of 1 is what a new cost
        // line starts with.
        EXPECT_DOUBLE_EQ(neighbour->GetCostRecord()->Qty, 1.0);
        // The new line is taken out again and the view laid out afresh, so the next case finds the
        // same line numbers and neighbours.
        doc.DeleteParagraph(neighbour);
        est->OnUpdate(nullptr, 0, nullptr);
    }
}

// The end marker's line divides the estimate. On a line above it one can insert and paste; on the
// marker itself one can still insert, since the new line goes before it, but not paste; below it
// neither is enabled.
TEST_F(EstimateViewTest, AppendingCommandsAndPasteAroundTheEndLine)
{
    BuildEstimate();
    OpenView();
    clipboard.data[CF_TEXT] = {'x'};
    const int e = est->FindEndLine();
    ASSERT_EQ(e, Line(end));
    // The shown total gives a line after the marker, without which the third case would point past
    // the last line.
    ASSERT_GT(est->GetLineCount(), e + 1);
    // The append line is the last one before the end marker, here that of the cost line.
    EXPECT_EQ(est->FindAppendLine(), e - 1);
    struct Case {
        int line;
        bool insert, paste;
    } cases[] = {{Line(text), true, true}, {e, true, false}, {e + 1, false, false}};
    for (const Case& c : cases) {
        est->UpdateCaretAndScroll(c.line, 0, false);
        EXPECT_EQ(est->GetCommandState(CEstimateView::ID_INSERT_COST_LINE).enabled, c.insert) << c.line;
        EXPECT_EQ(est->GetCommandState(CEstimateView::ID_INSERT_SUBTOTAL).enabled, c.insert) << c.line;
        EXPECT_EQ(est->GetCommandState(CEstimateView::ID_EDIT_PASTE).enabled, c.paste) << c.line;
    }
    // Every format of the priority list enables Paste; another does not.
    est->UpdateCaretAndScroll(Line(text), 0, false);
    for (const UINT format : {kVersion2, kVersion1, CF_TEXT, UINT{0xBEEF}}) {
        // The clipboard holds this one format at a time, so no other format can be what enables
        // the command. The byte does not matter, as the state depends on the format being there.
        clipboard.data = {{format, {'x'}}};
        EXPECT_EQ(est->GetCommandState(CEstimateView::ID_EDIT_PASTE).enabled, format != 0xBEEF) << format;
    }
}

// A new line is inserted when its editor answers OK and the snapshot is granted. The first case
// fails the one condition and the second the other, and both must leave the estimate as it was.
TEST_F(EstimateViewTest, CancelledEditorOrRefusedSnapshotLeavesNoNewLine)
{
    BuildEstimate();
    OpenView();
    CaretAt(text);
    const auto before = Contents();
    struct Case {
        int answer;
        bool refuse;
    } cases[] = {{2, false}, {1, true}};
    for (const Case& c : cases) {
        editorAnswer = c.answer;
        est->refuseSnapshot = c.refuse;
        for (unsigned id : std::initializer_list<unsigned>{CEstimateView::ID_INSERT_COST_LINE, unsigned{CEstimateView::ID_INSERT_SUBTOTAL}}) {
            // Counted per command. The editor is expected once in both cases, so a snapshot that
            // will be refused does not keep it from opening.
            editorsShown = 0;
            est->OnCommand(id);
            EXPECT_EQ(editorsShown, 1) << id;
            EXPECT_EQ(Contents(), before) << id << " answer " << c.answer;
        }
        // The append messages insert at the end marker instead of at the caret, but obey the same
        // two conditions.
        for (unsigned message : std::initializer_list<unsigned>{CEstimateView::WM_APPEND_SUBTOTAL, unsigned{CEstimateView::WM_APPEND_COST_LINE}}) {
            est->OnAppendMessage(message);
            EXPECT_EQ(Contents(), before) << message;
        }
    }
}

TEST_F(EstimateViewTest, AppendMessagesInsertBeforeTheEndMarkerAndLeaveTheCaretOnTheAppendLine)
{
    BuildEstimate();
    OpenView();
    // The caret starts below the end marker, where inserting at the caret is disabled. The lines
    // must go in all the same, because these messages find their own place.
    est->UpdateCaretAndScroll(Line(total), 0, false);
    est->OnAppendMessage(CEstimateView::WM_APPEND_TEXT_LINE);
    est->OnAppendMessage(CEstimateView::WM_APPEND_SUBTOTAL);
    auto contents = Contents();
    const auto endAt = std::find_if(contents.begin(), contents.end(), [](auto& p) { return p.first == 28; });
    // Two lines must stand before the marker for the two lookups below to stay within the list.
    ASSERT_GE(endAt - contents.begin(), 2);
    // The text line was appended first and the subtotal after it, so they stand in that order
    // right before the marker: a later append goes after an earlier one.
    EXPECT_EQ((endAt - 2)->first, 0);
    EXPECT_EQ((endAt - 1)->first, CParagraphPT_SUBTOTAL_MARKER::TypeCode);
    EXPECT_EQ(est->GetCaretLine(), est->FindAppendLine());
    EXPECT_EQ(est->GetCaretOffset(), 0);
}

// ---- text lines and Delete ----

TEST_F(EstimateViewTest, InsertTextLineMidParagraphLeavesTheCaretAtTheEndOfTheFirstPart)
{
    CParagraph* p = Add(0, "hello world");
    Add(28);
    OpenView();
    // Offset 5 is just before the space, so the split gives \"hello\" and \" world\": the space
    // goes with the second part, and nothing is trimmed.
    CaretAt(p, 5);
    est->OnCommand(CParagraphView::ID_INSERT_TEXT_LINE);
    EXPECT_EQ(p->GetText(), "hello");
    // The existing paragraph keeps the first part and the caret; the new one takes the rest.
    EXPECT_EQ(est->GetCurrentParagraph(), p);
    EXPECT_EQ(est->GetCaretOffset(), 5);
    POSITION next = doc.FindParagraph(p);
    doc.GetNext(next);
    EXPECT_EQ(doc.GetAt(next)->GetText(), " world");
}

// On a cost line the new text line goes before it (caret at its start) or after it (caret
// within it), and the caret goes to the new line.
TEST_F(EstimateViewTest, InsertTextLineOnACostLineTakesTheCaretToTheNewLine)
{
    Add(0, "first");
    CParagraph* cost = AddCost();
    Add(0, "last");
    Add(28);
    OpenView();
    // Both passes work on the same estimate. The first leaves its empty line before the cost line,
    // and the second adds one after it, so the neighbour is looked up from the cost line each
    // time.
    for (int offset : {0, 3}) {
        SCOPED_TRACE(offset);
        CaretAt(cost, offset);
        est->OnCommand(CParagraphView::ID_INSERT_TEXT_LINE);
        const CParagraph* current = est->GetCurrentParagraph();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->GetType(), 0);
        EXPECT_EQ(current->GetText(), "");
        EXPECT_EQ(est->GetCaretOffset(), 0);
        POSITION at = doc.FindParagraph(cost);
        // Called to move the position by one paragraph; the returned paragraph is the cost line
        // itself and is not needed.
        offset == 0 ? doc.GetPrev(at) : doc.GetNext(at);
        EXPECT_EQ(doc.GetAt(at), current) << "the new line is " << (offset == 0 ? "before" : "after") << " the cost line";
    }
}

// Delete within a line takes one character. At a line's end it joins the next text line, and
// before a cost line it can join nothing and beeps. An empty line before a cost line is removed
// instead. Each case runs on a document of its own and is undone at the end.
TEST_F(EstimateViewTest, DeleteKeyOnTextLines)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> paragraphs; // type 26: a cost line
        int caretParagraph, caretOffset;
        std::vector<std::pair<int, std::string>> after;
        std::vector<unsigned> beeps;
        int snapshots; // a character inside a line is recorded by what it changes
    } cases[] = {
        {"inside", {{0, "abc"}}, 0, 1, {{0, "ac"}}, {}, 0},
        {"text end before text joins", {{0, "abc"}, {0, "def"}}, 0, 3, {{0, "abcdef"}}, {}, 1},
        {"text end before a cost line beeps", {{0, "abc"}, {26, ""}}, 0, 3, {{0, "abc"}, {26, ""}}, {0}, 1},
        {"empty line before a cost line joins up", {{0, "top"}, {0, ""}, {26, ""}}, 1, 0, {{0, "top"}, {26, ""}}, {}, 1},
    };
    for (const Case& c : cases) {
        CEstimateDoc document;
        std::vector<CParagraph*> made;
        for (const auto& [type, words] : c.paragraphs) {
            // A cost line needs the creator that takes the owner, so type 26 does not go through
            // the general one.
            CParagraph* p = type == 26 ? CParagraphPT_ESTCOST::CreateWithOwner(&document) : CreateParagraphObject(type);
            p->SetOwner(&document);
            if (type == 0) p->SetText(words);
            document.AppendParagraph(p);
            made.push_back(p);
        }
        RecordingWindow w;
        TestEstimateView v(document);
        v.SetWindow(&w);
        v.OnInitialUpdate();
        v.UpdateCaretAndScroll(v.FirstLineOfParagraph(made[static_cast<size_t>(c.caretParagraph)]), c.caretOffset,
                               false);
        v.OnKeyDown(CEstimateView::VK_DELETE, false, false);
        std::vector<std::pair<int, std::string>> after;
        for (POSITION pos = document.GetHeadPosition(); pos;) {
            CParagraph* p = document.GetNext(pos);
            // A cost line's text is left out, so the table can write it as an empty string and the
            // comparison rests on the order of the types.
            after.emplace_back(p->GetType(), p->GetType() == 0 ? p->GetText() : std::string());
        }
        EXPECT_EQ(after, c.after) << c.name;
        EXPECT_EQ(w.beeps, c.beeps) << c.name;
        // The beep setting must be on afterwards, also in the cases that are expected to make no
        // sound.
        EXPECT_TRUE(v.GetBeep()) << c.name;
        EXPECT_EQ(v.snapshots, c.snapshots) << c.name;
        // Undo must succeed even where Delete only beeped: that case took its snapshot before it
        // found nothing to join, so there is a record to go back to.
        ASSERT_TRUE(document.Undo()) << c.name;
        std::vector<std::pair<int, std::string>> undone;
        for (POSITION pos = document.GetHeadPosition(); pos;) {
            CParagraph* p = document.GetNext(pos);
            undone.emplace_back(p->GetType(), p->GetType() == 0 ? p->GetText() : std::string());
        }
        EXPECT_EQ(undone, c.paragraphs) << c.name;
    }
}

// A character deleted from a line (Delete or Backspace) makes the line shorter: the repaint
// reaches past its new end, to the right edge of the window, so the old last character goes.
TEST_F(EstimateViewTest, ShortenedLinesAreRepaintedToTheWindowEdge)
{
    for (const unsigned key : {unsigned(CEstimateView::VK_DELETE), 8u}) {
        SCOPED_TRACE(key);
        CEstimateDoc document;
        CParagraph* p = CreateParagraphObject(0);
        p->SetOwner(&document);
        p->SetText("AND FOUNDATION");
        document.AppendParagraph(p);
        RecordingWindow w;
        TestEstimateView v(document);
        v.SetWindow(&w);
        v.OnInitialUpdate();
        // Both keys remove the D at index 2: Delete takes the character after a caret at 2,
        // Backspace the one before a caret at 3.
        v.UpdateCaretAndScroll(v.FirstLineOfParagraph(p), key == 8u ? 3 : 2, false);
        // Cleared after the caret is placed, so that what opening the view and moving the caret
        // repainted is not taken for the edit's own repaint.
        w.invalidations.clear();
        if (key == 8u)
            v.OnChar(8, false);
        else
            v.OnKeyDown(key, false, false);
        ASSERT_EQ(p->GetText(), "AN FOUNDATION");
        bool toTheEdge = false;
        // An invalidation without a rectangle covers the whole window and so reaches the edge as
        // well. One that does so is enough; the others may be narrower.
        for (const auto& invalidation : w.invalidations)
            toTheEdge |= !invalidation.rect || invalidation.rect->right >= w.client.cx;
        EXPECT_TRUE(toTheEdge) << w.invalidations.size() << " invalidations, none to the window's edge";
    }
}

TEST_F(EstimateViewTest, DeleteKeyOnOtherLines)
{
    BuildEstimate();
    OpenView();
    // A generated line: status text 116 and the stop beep, nothing asked.
    CaretAt(total);
    est->OnKeyDown(CEstimateView::VK_DELETE, false, false);
    EXPECT_EQ(services.GetStatusText(), "Automatically generated lines cannot be edited.");
    EXPECT_EQ(window.beeps, std::vector<unsigned>{CParagraphView::MB_ICONHAND});
    EXPECT_TRUE(prompts.Asked().empty());
    EXPECT_TRUE(doc.FindParagraph(total));

    // A cost line: question 118; No keeps it, Yes deletes it.
    for (int answer : {platform::ui::IDNO, platform::ui::IDYES}) {
        prompts.Clear();
        prompts.Answer(answer);
        CaretAt(cost);
        est->OnKeyDown(CEstimateView::VK_DELETE, false, false);
        ASSERT_EQ(prompts.Asked().size(), 1u);
        EXPECT_EQ(prompts.Asked()[0].text, "The current line will be deleted.  Continue?");
        EXPECT_EQ(doc.FindParagraph(cost) != nullptr, answer == platform::ui::IDNO);
    }
}

TEST_F(EstimateViewTest, EscapeAsksForTheViewMenu)
{
    BuildEstimate();
    OpenView();
    est->OnKeyDown(CEstimateView::VK_ESCAPE, false, false);
    EXPECT_EQ(frame.menus, std::vector<char>{'V'});
}

// ---- clipboard ----

TEST_F(EstimateViewTest, PastePrefersVersion2ThenVersion1ThenText)
{
    std::map<UINT, std::vector<uint8_t>> offered;
    // Each format carries a different word, so the pasted text shows which of them the view has
    // read.
    offered[kVersion2] = CopiedBlocks("alpha").at(kVersion2);
    offered[kVersion1] = CopiedBlocks("beta").at(kVersion1);
    offered[CF_TEXT] = {'g', 'a', 'm', 'm', 'a', 0};
    struct Case {
        std::vector<UINT> formats;
        const char* expected;
    } cases[] = {{{kVersion2, kVersion1, CF_TEXT}, "alpha"}, {{kVersion1, CF_TEXT}, "beta"}, {{CF_TEXT}, "gamma"}};
    for (const Case& c : cases) {
        CEstimateDoc document;
        CParagraph* p = CreateParagraphObject(0);
        p->SetOwner(&document);
        p->SetText("x");
        document.AppendParagraph(p);
        RecordingWindow w;
        FakeClipboard clip;
        for (UINT f : c.formats) clip.data[f] = offered[f];
        TestEstimateView v(document);
        v.SetWindow(&w);
        v.SetClipboard(&clip);
        v.OnInitialUpdate();
        // The caret stands after the x, so the pasted word joins it: version 2 gives \"xalpha\",
        // version 1 \"xbeta\" and plain text \"xgamma\".
        v.UpdateCaretAndScroll(0, 1, false);
        v.OnCommand(CEstimateView::ID_EDIT_PASTE);
        EXPECT_EQ(p->GetText(), std::string("x") + c.expected) << c.expected;
        // Paste must undo its own preparations: a clipboard left open would be closed to others,
        // and suspended updates would keep later edits from being followed.
        EXPECT_FALSE(clip.open);
        EXPECT_FALSE(document.AreUpdatesSuspended());
        EXPECT_TRUE(document.IsModified());
    }
}

TEST_F(EstimateViewTest, ClipboardInUseStopsPasteWithMessage121)
{
    BuildEstimate();
    OpenView();
    // Real blocks are there, so the busy flag alone is what stops the paste.
    clipboard.data = CopiedBlocks("alpha");
    clipboard.busy = true;
    CaretAt(text, 4);
    const auto before = Contents();
    for (unsigned id : std::initializer_list<unsigned>{CEstimateView::ID_EDIT_PASTE, unsigned{CEstimateView::ID_PASTE_AT_END}}) {
        // The questions and beeps are cleared for each command, so the counts below are those of a
        // single one.
        prompts.Clear();
        window.beeps.clear();
        est->OnCommand(id);
        EXPECT_EQ(Contents(), before) << id;
        EXPECT_EQ(window.beeps, std::vector<unsigned>{CParagraphView::MB_ICONHAND}) << id;
        ASSERT_EQ(prompts.Asked().size(), 1u) << id;
        EXPECT_EQ(prompts.Asked()[0].text,
                  "The Clipboard is currently in use by another application.  Please try again later.");
        EXPECT_EQ(prompts.Asked()[0].type & platform::ui::MB_ICONMASK, unsigned{platform::ui::MB_ICONSTOP});
    }
    // Paste at the end still leaves the caret on the append line.
    EXPECT_EQ(est->GetCaretLine(), est->FindAppendLine());
}

TEST_F(EstimateViewTest, PasteAtEstimateEndTakesOnlyVersion2)
{
    BuildEstimate();
    OpenView();
    auto blocks = CopiedBlocks("appended");
    est->UpdateCaretAndScroll(Line(total), 0, false); // below the end line
    // Without version 2 nothing happens, not even a snapshot.
    clipboard.data = blocks;
    // Version 1 and the text formats are still offered. The caret's paste would take them, but
    // paste at the end must not.
    clipboard.data.erase(kVersion2);
    const auto before = Contents();
    est->OnCommand(CEstimateView::ID_PASTE_AT_END);
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(est->snapshots, 0);

    clipboard.data = blocks;
    est->OnCommand(CEstimateView::ID_PASTE_AT_END);
    auto contents = Contents();
    const auto endAt = std::find_if(contents.begin(), contents.end(), [](auto& p) { return p.first == 28; });
    ASSERT_NE(endAt, contents.begin());
    // The block goes in as a paragraph of its own right before the end marker, though the caret
    // was on the total below it.
    EXPECT_EQ(*(endAt - 1), (std::pair<int, std::string>{0, "appended"}));
    EXPECT_EQ(est->GetCaretLine(), est->FindAppendLine());
    EXPECT_FALSE(doc.AreUpdatesSuspended());
}

TEST_F(EstimateViewTest, PasteOverASelectionReplacesIt)
{
    CParagraph* p = Add(0, "one two three");
    Add(28);
    OpenView();
    clipboard.data = CopiedBlocks("TWO");
    // Offsets 4 to 7 are the word \"two\" without the spaces round it, so both spaces must still
    // be there after the paste.
    est->BeginSelectionAt(est->PositionAt(0, 4));
    est->FinishSelectionAt(est->PositionAt(0, 7));
    est->OnCommand(CEstimateView::ID_EDIT_PASTE);
    EXPECT_EQ(p->GetText(), "one TWO three");
    EXPECT_FALSE(doc.AreUpdatesSuspended());
}

// Text pasted into a text line leaves the caret after it, so the next key goes after the pasted
// text, and the view's lines are those of the changed text: one pasted line, and two.
class PastedTextTest : public EstimateViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PastedTextTest, LeavesTheCaretAfterIt)
{
    // The parameter chooses the pasted text: false for one line, true for two lines with a line
    // break between them.
    const bool twoLines = GetParam();
    CParagraph* p = Add(0, "hello world");
    Add(28);
    OpenView();
    CaretAt(p, 5);
    const std::string text = twoLines ? " big\r\nnew" : " big";
    clipboard.data[CF_TEXT] = std::vector<uint8_t>(text.begin(), text.end());
    est->OnCommand(CEstimateView::ID_EDIT_PASTE);
    // The typed X marks where the paste left the caret, and it also fails to land there if the
    // view still works with the lines from before the paste.
    est->OnChar('X', false);
    if (!twoLines) {
        EXPECT_EQ(p->GetText(), "hello bigX world");
        // Five characters of \"hello\", four of \" big\", the X and six of \" world\" make 16. The
        // length comes from the view's line table, so it shows that the table has followed the
        // text.
        EXPECT_EQ(est->GetLineLength(Line(p)), 16);
    } else {
        // The first pasted line ends the paragraph it was pasted into. The second starts a new one
        // and takes the text that stood after the caret, with the X between them.
        EXPECT_EQ(Contents()[0].second, "hello big");
        EXPECT_EQ(Contents()[1].second, "newX world");
    }
}

INSTANTIATE_TEST_SUITE_P(OneLineAndTwo, PastedTextTest, ::testing::Bool());

TEST_F(EstimateViewTest, CutDeletesOnlyWhatReachedTheClipboard)
{
    CParagraph* p = Add(0, "keep cut");
    Add(28);
    OpenView();
    // The refused Cut has to come first, since the accepted one removes the text that both select.
    for (bool refuse : {true, false}) {
        clipboard.refuseSet = refuse;
        // Offsets 4 to 8 are \" cut\" with its leading space, so \"keep\" is left without one.
        est->BeginSelectionAt(est->PositionAt(0, 4));
        est->FinishSelectionAt(est->PositionAt(0, 8));
        EXPECT_TRUE(est->GetCommandState(CEstimateView::ID_EDIT_CUT).enabled);
        est->OnCommand(CEstimateView::ID_EDIT_CUT);
        EXPECT_EQ(p->GetText(), refuse ? "keep cut" : "keep") << refuse;
        EXPECT_EQ(clipboard.data.empty(), refuse);
    }
    // The cut text took the selection with it, and Copy needs a selection.
    EXPECT_FALSE(est->GetCommandState(CEstimateView::ID_EDIT_COPY).enabled);
}

// An area-factor client whose material factor is on: 7.5 % more for every line.
struct MaterialFactorClient : CMatrixClient {
    bool HasLoadFailed() const override { return false; }
    bool AreTablesLoaded() const override { return true; }
    int32_t GetZone() const override { return 1; }
    // Labor and equipment are off and their lookups return a default adjustment, so a line that
    // uses this client differs in its material alone.
    bool IsFactorEnabled(int category) const override { return category == Material; }
    CAdjustment LookupMaterial(const CMatrixIdList&) override
    {
        CAdjustment factor;
        factor.Set(7.5, false, true);
        return factor;
    }
    CAdjustment LookupLabor(const CMatrixIdList&) override { return CAdjustment(); }
    CAdjustment LookupEquipment(const CMatrixIdList&) override { return CAdjustment(); }
    platform::com::ComPtr<IMatrix> GetMatrix() const override { return nullptr; }
};

// The blocks of the selection as ExtractRange copies it, each format rendered from those copies
// (what Copy put on the clipboard before it rendered the document's own paragraphs).
std::map<UINT, std::vector<uint8_t>> BlocksOfExtractedCopies(CParagraphDoc& doc, const CSelectionRange& selection,
                                                             uint32_t layoutFlags)
{
    std::map<UINT, std::vector<uint8_t>> blocks;
    // The range is copied, not cut, so the document's paragraphs stay in place. The copies wait in
    // the document's extract list until they are cleared below.
    EXPECT_TRUE(doc.ExtractRange(selection, CParagraphDoc::kExtractCopy, 1));
    const CParagraphList& copies = doc.GetExtractList();
    const UINT richText = ModelServices().GetRichTextClipboardFormat();
    for (const UINT format : {kVersion2, kVersion1, UINT(CF_TEXT), richText}) {
        CMemFile file;
        // Paragraphs are written in the version in force while they render. The scope object sets
        // it for one format and ends with the loop's pass, so version 1 does not carry over to the
        // next format.
        CArchiveVersionScope version(format == kVersion1 ? 1 : 2);
        if (format == kVersion1 || format == kVersion2) {
            // The estimate's own formats begin with the number of paragraphs in two bytes, low
            // byte first: 300 paragraphs give 2C 01. The text formats have no count.
            const uint8_t count[2] = {static_cast<uint8_t>(copies.GetCount() & 0xFF),
                                      static_cast<uint8_t>(copies.GetCount() >> 8)};
            file.Write(count, 2);
        }
        // The rich text paragraphs render as fragments. The header here and the trailer after the
        // loop make one document of them.
        if (format == richText) file.Write(kRtfClipboardHeader.data(), static_cast<UINT>(kRtfClipboardHeader.size()));
        for (POSITION pos = copies.GetHeadPosition(); pos;) copies.GetNext(pos)->RenderFormat(format, layoutFlags, &file);
        if (format == richText) file.Write(kRtfClipboardTrailer.data(), static_cast<UINT>(kRtfClipboardTrailer.size()));
        blocks[format] = file.Detach();
    }
    // The copies are let go after the last format is rendered, as the loop reads the list anew for
    // each one.
    doc.ClearExtractList();
    return blocks;
}

// Copy renders the document's own paragraphs where that gives the same bytes and copies only the
// others: every format of every selection is what rendering ExtractRange's copies gives, for each
// kind of line an estimate holds, trimmed first and last paragraphs, cost lines that take the Long
// texts above them or the volume text, costs that a copy rounds, lines with factors or style runs,
// and the display options that change the cost lines' text. The estimate is left unmodified.
TEST_F(EstimateViewTest, CopyOfEverySelectionRendersWhatCopiesOfItsParagraphsRender)
{
    ASSERT_TRUE(doc.OnNewDocument());
    const POSITION endPos = doc.GetFirstPositionOfType(28);
    ASSERT_NE(endPos, nullptr);
    // The end marker is looked up at every insertion and the paragraph put right before it, so
    // paragraphs stand in the order of the calls, with the generated lines still after them.
    auto insert = [&](CParagraph* p) {
        doc.InsertParagraphBefore(doc.GetFirstPositionOfType(28), p);
        return p;
    };
    auto para = [&](int type, const std::string& text, const char* attributes = nullptr) {
        CParagraph* p = CreateParagraphObject(type);
        // The owner is set before the text and the attributes, so the paragraph belongs to the
        // document when they are given to it.
        p->SetOwner(&doc);
        p->SetText(text);
        if (attributes) {
            CParagraphAttributes record;
            EXPECT_EQ(record.Parse(attributes), 0) << attributes;
            p->SetAttributes(record);
        }
        return insert(p);
    };
    // Unlike the plain paragraphs, a cost line is inserted first and gets its costs and text
    // afterwards, when it already has its place in the document.
    auto costLine = [&](const std::string& text, double qty, double material, double labor, double hours = 0.5) {
        CParagraph* p = CParagraphPT_ESTCOST::CreateWithOwner(&doc);
        insert(p);
        ParaParseStruct r;
        r.Qty = qty;
        r.CraftCode = "CA";
        r.Unit = "SF";
        r.LaborRate = 41.5;
        r.UnitHours = hours;
        r.UnitMaterial = material;
        r.UnitLabor = labor;
        r.UnitTotalOnly = material + labor;
        p->SetCosts(&r, 1);
        p->SetText(text);
        return p;
    };
    para(1, "1");
    para(2, "Sitework@Qty@Craft@Hours");
    para(3, "Excavation", "Tabs(SUBHEAD)");
    CParagraph* note = para(0, "General conditions");
    CParagraph* wrapped = para(0, Words(60));
    para(0, "Furnish and install", "Long");
    para(0, "footing forms, \"job built\"", "Long");
    CParagraph* composed = costLine("Forms", 120, 2.25, 3.5);
    CParagraph* concrete = para(0, "Concrete, 3000 psi");
    costLine("  small volume ", 2, 15, 7.75);
    CParagraph* plain = costLine("Rebar", 3, 1.1, 0.9);
    // One third and two thirds have no exact decimal form, and 10.005 falls between two cents, so
    // this line shows whether rendering the original rounds as rendering a copy does.
    costLine("Odd quantity", 1.0 / 3.0, 10.005, 2.0 / 3.0, 0.0371);
    CParagraph* factored = costLine("With factors", 10, 5, 5);
    {
        CAdjustmentSet set;
        set.Material.Set(12.5, false, true);
        factored->SetAttributeAdjustments(set);
    }
    costLine("Coloured", 4, 2, 2)->SetTextColor(RGB(128, 128, 128));
    // A style run with the heading's tab stops: the rich text's paragraph prefix is the run's.
    costLine("Heading tabs", 2, 3, 4)->SetStyleRange(new CStyle(*doc.GetTypeDefault(2, 0)), 0, 65535);
    const CLSID matrix{0x1B2C3D4E, 0x5F60, 0x4172, {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF0}};
    const auto factors = std::make_shared<MaterialFactorClient>();
    // The client is registered under the id that the zoned line's attributes name below. The line
    // gets its material factor by that id.
    ASSERT_TRUE(doc.GetMatrixInfo()->Add(matrix, factors));
    {
        CParagraph* zoned = costLine("Zoned", 6, 8, 2);
        CParagraphAttributes record;
        record.SetMatrixId(matrix);
        zoned->SetAttributes(record);
    }
    CParagraph* marker = para(22, "Sitework");
    para(40, "Read-only line", "Bold(1,4)");
    para(32, "");
    CParagraph* last = para(0, "Cleanup\tafter\twork");
    costLine("Haul away", 1, 0, 12);
    doc.Recalculate(0);
    // Building the estimate has marked it modified. The flag is cleared here so that the checks
    // can tell whether Copy sets it.
    doc.SetModifiedFlag(FALSE);
    OpenView();
    // With the services known, the clipboard can note the wait cursor's depth at the moment the
    // data arrives.
    clipboard.services = &services;
    const int lastLine = est->GetLineCount() - 1;

    struct Range {
        const char* what;
        const CParagraph* from;
        int fromLine, fromOffset;
        const CParagraph* to; // null: the estimate's last line
        int toLine, toOffset;
    };
    // A place is given as a paragraph, a line within it and an offset, and turned into view lines
    // when used, because the display options change what the lines hold.
    const Range ranges[] = {
        {"a note in the middle of its second line to the middle of a later note", wrapped, 1, 3, concrete, 0, 8},
        {"the end of a note to inside the next", note, 0, 18, wrapped, 0, 5},
        {"notes only, whole", note, 0, 0, wrapped, 2, 0},
        {"one cost line", plain, 0, 0, plain, 0, 1},
        {"a cost line under Long texts left outside", composed, 0, 0, concrete, 0, 0},
        {"the subtotal marker to the end: markups, taxes and totals", marker, 0, 0, nullptr, 0, 0},
        {"from inside a tabbed note to the end", last, 0, 4, nullptr, 0, 0},
    };
    // A 0 stands for no option, so the first set copies with the display as the view opened.
    const unsigned optionSets[][2] = {{0, 0},
                                      {CEstimateView::ID_SHOW_UNIT_COSTS, CEstimateView::ID_DOUBLE_SPACE},
                                      {CEstimateView::ID_SHOW_PERCENT_CHANGES, CEstimateView::ID_HIDE_COMPONENT_COSTS}};
    int copies = 0;
    for (const auto& options : optionSets) {
        for (const unsigned id : options)
            if (id) est->ToggleDisplayOption(id);
        // An assertion that fails in here returns from this function and not from the test, so the
        // next selection is still checked.
        auto check = [&](const std::string& what) {
            clipboard.data.clear();
            clipboard.waitDepthAtSet = -1;
            ASSERT_TRUE(est->Copy()) << what;
            ++copies;
            // The busy cursor shows while the formats are rendered, and is gone after.
            EXPECT_EQ(clipboard.waitDepthAtSet, 1) << what;
            EXPECT_EQ(services.GetWaitDepth(), 0) << what;
            EXPECT_FALSE(doc.IsModified()) << what;
            // Rendered after Copy and with the same selection and display options, so the two sets
            // of blocks differ only if Copy renders the document's paragraphs differently from
            // their copies.
            const auto expected = BlocksOfExtractedCopies(doc, est->GetSelection(), est->GetDisplayOptions());
            ASSERT_EQ(clipboard.data.size(), expected.size()) << what;
            for (const auto& [format, block] : expected) {
                ASSERT_TRUE(clipboard.data.count(format)) << what << ", format " << format;
                // More than two bytes, so that a block with nothing but the paragraph count cannot
                // pass by equalling another such block.
                EXPECT_GT(block.size(), 2u) << what;
                EXPECT_TRUE(clipboard.data[format] == block)
                    << what << ", format " << format << ": " << clipboard.data[format].size() << " bytes, expected "
                    << block.size() << "\n"
                    << std::string(clipboard.data[format].begin(), clipboard.data[format].end()) << "\n--- expected\n"
                    << std::string(block.begin(), block.end());
            }
            // Cleared again after the comparison, so that the next check sees what its own Copy
            // does to the flag.
            doc.SetModifiedFlag(FALSE);
        };
        est->SelectAll();
        check("the whole estimate");
        for (const Range& r : ranges) {
            const int fromLine = Line(r.from) + r.fromLine;
            // A null end means the estimate's last line at offset 0.
            const int toLine = r.to ? Line(r.to) + r.toLine : lastLine;
            est->BeginSelectionAt(est->PositionAt(fromLine, r.fromOffset));
            est->FinishSelectionAt(est->PositionAt(toLine, r.to ? r.toOffset : 0));
            ASSERT_FALSE(est->GetSelection().IsEmptyOrNone()) << r.what;
            check(r.what);
        }
        // The options are toggles, so going through the same ids again puts the display back for
        // the next set.
        for (const unsigned id : options)
            if (id) est->ToggleDisplayOption(id);
    }
    // Three option sets with the whole estimate and seven ranges each make 24 copies. A check that
    // ended before its Copy succeeded would leave the number short.
    EXPECT_EQ(copies, 3 * (1 + static_cast<int>(std::size(ranges))));
}

TEST_F(EstimateViewTest, RefusedSnapshotEndsEditingCommands)
{
    BuildEstimate();
    OpenView();
    // The clipboard holds data that could be pasted, so the refused snapshot is what stops the
    // pastes.
    clipboard.data = CopiedBlocks("alpha");
    est->refuseSnapshot = true;
    CaretAt(text, 4);
    const auto before = Contents();
    est->OnCommand(CParagraphView::ID_INSERT_TEXT_LINE);
    // Pasted onto a cost line, lines go in whole (a line pasted into a text line is recorded
    // by what it changes, with no snapshot).
    CaretAt(cost);
    for (unsigned id : {unsigned{CEstimateView::ID_EDIT_PASTE}, unsigned{CEstimateView::ID_PASTE_AT_END}}) est->OnCommand(id);
    est->OnAppendMessage(CEstimateView::WM_APPEND_TEXT_LINE);
    // Delete at a text line's end joins lines (inside a line it is recorded by what it changes).
    CaretAt(text, 16);
    est->OnKeyDown(CEstimateView::VK_DELETE, false, false);
    EXPECT_EQ(Contents(), before);
    // The commands end quietly: a refused snapshot is not answered with a beep.
    EXPECT_TRUE(window.beeps.empty());
}

// ---- display options and panes ----

TEST_F(EstimateViewTest, DisplayTogglesShowTheirCheckMarks)
{
    BuildEstimate();
    OpenView();
    struct Case {
        unsigned id;
        uint32_t bit;
    } cases[] = {{CEstimateView::ID_DOUBLE_SPACE, CParagraphView::DOUBLE_SPACE},
                 {CEstimateView::ID_SHOW_UNIT_COSTS, CParagraphView::SHOW_UNIT_COSTS},
                 {CEstimateView::ID_SHOW_PERCENT_CHANGES, CParagraphView::SHOW_ADJUSTED},
                 {CEstimateView::ID_HIDE_COMPONENT_COSTS, CParagraphView::HIDE_COMPONENT_COSTS}};
    for (const Case& c : cases) {
        // The state is read first instead of assumed, so the test holds whichever options the view
        // starts with. The command must turn the bit and the check mark round together.
        const bool was = (est->GetDisplayOptions() & c.bit) != 0;
        EXPECT_EQ(est->GetCommandState(c.id).checked, was) << c.id;
        est->OnCommand(c.id);
        EXPECT_EQ((est->GetDisplayOptions() & c.bit) != 0, !was) << c.id;
        EXPECT_EQ(est->GetCommandState(c.id).checked, !was) << c.id;
    }
    // Setting the percentages has no option bit of its own: its check mark follows whether
    // adjusted figures are shown.
    EXPECT_EQ(est->GetCommandState(CEstimateView::ID_SET_PERCENT_CHANGES).checked,
              (est->GetDisplayOptions() & CParagraphView::SHOW_ADJUSTED) != 0);
}

TEST_F(EstimateViewTest, ShowPercentChangesNeedsAFactorOtherThanOneAtFourDecimals)
{
    BuildEstimate();
    OpenView();
    // 0.000001 percent is a factor of 1.00000001, which is 1.0000 at four decimals and counts as
    // no change. The 10 percent below gives 1.1 and enables the command.
    doc.m_columnAdjustments.SetPercents(0.000001, 0, 0, 0, 0);
    EXPECT_FALSE(est->GetCommandState(CEstimateView::ID_SHOW_PERCENT_CHANGES).enabled);
    doc.m_columnAdjustments.SetPercents(0, 10, 0, 0, 0);
    EXPECT_TRUE(est->GetCommandState(CEstimateView::ID_SHOW_PERCENT_CHANGES).enabled);
}

TEST_F(EstimateViewTest, TotalPanesSumTheColumnsAndFollowAdjustedFigures)
{
    auto estimate = NewEstimate();
    AddCostLine(*estimate, 1000, 200.5, 30, 0, 2);   // 2000 + 401 + 60 = 2461
    // The 500 has no material, labor or equipment part, so it shows in the total pane alone: 2461
    // + 500 = 2961.
    AddCostLine(*estimate, 0, 0, 0, 500, 1);         // total only
    estimate->Recalculate(0);
    RecordingWindow w;
    CEstimateView v(*estimate);
    v.SetWindow(&w);
    v.OnInitialUpdate();
    const ParaParseStruct t = estimate->GetTotals(0);
    EXPECT_EQ(v.GetPaneText(CEstimateView::ID_PANE_MATERIAL), "2,000.00");
    EXPECT_EQ(v.GetPaneText(CEstimateView::ID_PANE_LABOR), "401.00");
    EXPECT_EQ(v.GetPaneText(CEstimateView::ID_PANE_EQUIPMENT), "60.00");
    EXPECT_EQ(v.GetPaneText(CEstimateView::ID_PANE_TOTAL), "2,961.00") << t.TotalTotalOnly.GetValue();

    // The fourth argument is the material percentage here: 2000 becomes 3000. Labor, equipment and
    // the amount of the total-only line stay, so the total rises by the same 1000 to 3961.
    estimate->m_columnAdjustments.SetPercents(0, 0, 0, 50, 0); // material + 50 %
    v.SetShowAdjusted(true);
    EXPECT_EQ(v.GetPaneText(CEstimateView::ID_PANE_MATERIAL), "3,000.00");
    EXPECT_EQ(v.GetPaneText(CEstimateView::ID_PANE_TOTAL), "3,961.00");
    // The percentages are still set. The plain figures come back because the panes follow what is
    // shown, not what is stored.
    v.SetShowAdjusted(false);
    EXPECT_EQ(v.GetPaneText(CEstimateView::ID_PANE_MATERIAL), "2,000.00");
}

// ---- undo, find, total bar and pages ----

TEST_F(EstimateViewTest, UndoPutsTheCaretAndDisplayOptionsBack)
{
    BuildEstimate();
    OpenView();
    CaretAt(text, 4);
    est->OnChar('X', false); // the typing records the line for undo with the view's state
    EXPECT_EQ(text->GetText(), "SiteX preparation");
    CaretAt(text, 4);
    est->OnCommand(CEstimateView::ID_INSERT_TEXT_LINE);
    // The caret and the spacing are changed after the split, so Undo has to bring them back from
    // its own record and cannot pass by leaving them alone.
    est->UpdateCaretAndScroll(Line(total), 0, false);
    est->OnCommand(CEstimateView::ID_DOUBLE_SPACE);
    ASSERT_TRUE(est->GetCommandState(CEstimateView::ID_EDIT_UNDO).enabled);
    est->OnCommand(CEstimateView::ID_EDIT_UNDO);
    EXPECT_EQ(est->GetCaretLine(), 0);
    EXPECT_EQ(est->GetCaretOffset(), 4);
    EXPECT_EQ(est->GetDisplayOptions() & CParagraphView::DOUBLE_SPACE, 0u);
}

// Random keys, Backspaces, Deletes, Enters and pastes of one and of two lines at random places
// in wrapped notes, then Undo until there is nothing left: every Undo gives back the estimate's
// paragraphs and the caret as they were before the edit it undoes, and the history reaches back
// exactly as far as before (a Backspace, a Delete, an Enter or a paste starts it again). Only
// edits that reach past their paragraph (joins, pastes of more than a line) take a whole snapshot
// of the estimate; Enter is recorded as the split it makes.
TEST_F(EstimateViewTest, UndoOfRandomEditsGivesBackEveryEarlierStateAndSnapshotsOnlyJoins)
{
    // What an Undo has to restore: the paragraphs and the caret. Display options are left out, as
    // no action here changes them.
    struct State {
        std::vector<std::pair<int, std::string>> contents;
        int caretLine, caretOffset;
        bool operator==(const State&) const = default;
    };
    // A fixed seed, so every run makes the same edits and a failure can be repeated from its round
    // and step.
    std::mt19937 random(108);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The view is let go before the paragraphs it shows are deleted. OpenView then makes a new
        // one, whose snapshot count starts at 0 like the counter below.
        est.reset();
        doc.DeleteContents();
        doc.ClearUndoHistory();
        Add(0, Words(3 + round * 7));
        AddCost();
        Add(0, "");
        Add(0, Words(60));
        Add(0, "x");
        Add(28);
        OpenView();
        auto state = [&] { return State{Contents(), est->GetCaretLine(), est->GetCaretOffset()}; };
        std::vector<State> expected;
        int snapshots = 0;
        for (int step = 0; step < 60; ++step) {
            // A caret place on a text line.
            std::vector<int> textLines;
            for (int line = 0; line < est->GetLineCount(); ++line)
                if (const CParagraph* p = est->GetLineParagraph(line); p && p->GetType() == 0) textLines.push_back(line);
            ASSERT_FALSE(textLines.empty());
            const int line = textLines[random() % textLines.size()];
            CParagraph* p = est->GetLineParagraph(line);
            const int count = p->GetLineCharCount(est->GetLine(line).lineInParagraph, est->GetDisplayOptions());
            // Any offset from 0 to the line's length, both ends included, so edits also happen at
            // line ends and paragraph borders.
            est->UpdateCaretAndScroll(line, static_cast<int>(random() % static_cast<unsigned>(count + 1)), false);
            // Read back from the caret as an index into the paragraph's text. It decides below
            // whether Backspace or Delete reaches past the paragraph.
            const size_t index = static_cast<size_t>(est->GetCharIndex(est->GetCaretLine(), est->GetCaretOffset()));
            const State before = state();
            const int action = static_cast<int>(random() % 10);
            // What the chosen edit should do to the history: start it again, as all but typed
            // characters do, and take a whole snapshot, as joins and two-line pastes do.
            bool newHistory = true, snapshot = false;
            if (action <= 3) {
                newHistory = false;
                // One of five characters: a, b, a space, W or a tab. They differ in width and in
                // where a line may wrap.
                est->OnChar(static_cast<unsigned>("ab W\t"[random() % 5]), false);
            } else if (action == 4 || action == 5) {
                // Before the paragraph's first character Backspace reaches for the paragraph
                // before. The snapshot is expected from the index alone, also where that paragraph
                // is a cost line or there is none.
                snapshot = index == 0;
                est->OnChar(8, false);
            } else if (action == 6) {
                // At or after the end of the text Delete reaches for the next paragraph; anywhere
                // before that it takes a character of this one.
                snapshot = index >= p->GetText().size();
                est->OnKeyDown(CEstimateView::VK_DELETE, false, false);
            } else if (action == 7) {
                est->OnChar(13, false);
            } else {
                const std::string pasted = action == 8 ? "pasted words" : "first\r\nsecond";
                snapshot = action != 8;
                clipboard.data.clear();
                clipboard.data[CF_TEXT] = std::vector<uint8_t>(pasted.begin(), pasted.end());
                est->OnCommand(CEstimateView::ID_EDIT_PASTE);
            }
            // An edit that starts the history again makes the earlier states unreachable, so they
            // are dropped before its own starting state is added.
            if (newHistory) expected.clear();
            expected.push_back(before);
            snapshots += snapshot;
            ASSERT_EQ(est->snapshots, snapshots) << "step " << step << ", action " << action;
        }
        // Undo runs until the command is disabled. Each step must give the latest state still
        // listed, and the list must be empty exactly when the history is: a longer history fails
        // inside the loop, a shorter one after it.
        while (est->GetCommandState(CEstimateView::ID_EDIT_UNDO).enabled) {
            ASSERT_FALSE(expected.empty()) << "more to undo than was recorded";
            est->OnCommand(CEstimateView::ID_EDIT_UNDO);
            EXPECT_EQ(state().contents, expected.back().contents) << expected.size() << " left";
            EXPECT_EQ(state().caretLine, expected.back().caretLine) << expected.size() << " left";
            EXPECT_EQ(state().caretOffset, expected.back().caretOffset) << expected.size() << " left";
            expected.pop_back();
        }
        EXPECT_TRUE(expected.empty()) << expected.size() << " edits could not be undone";
    }
}

// Keys, Backspace, Delete and one-line pastes through the window, with its undo records, in the
// first line and the middle of a long note: each moves only the characters between it and the
// previous edit (the text after it stays where it is), and the note holds what a plain string
// edited the same way holds.
TEST_F(EstimateViewTest, EditsInALongNoteMoveOnlyTheTextBetweenThem)
{
    // The plain string gets the same edits as the note, at the same indexes, and serves as the
    // expected text.
    std::string model = Words(100000); // 600,000 characters
    CParagraph* note = Add(0, model);
    Add(28);
    OpenView();
    const std::string pasted = "pasted words";
    for (const bool middle : {false, true}) {
        SCOPED_TRACE(middle ? "middle" : "first line");
        const int line = Line(note) + (middle ? note->GetLineCount(est->GetDisplayOptions()) / 2 : 0);
        size_t caret = 0;
        // The caret always goes to offset 3 of the same view line, so the rounds edit near one
        // place, and its index in the note is where the model is changed.
        auto placeCaret = [&] {
            est->UpdateCaretAndScroll(line, 3, false);
            caret = static_cast<size_t>(est->GetCharIndex(est->GetCaretLine(), est->GetCaretOffset()));
        };
        // The first key opens the gap there.
        placeCaret();
        // This key may move a large part of the text, since the previous edit can be far away. It
        // comes before the counter is read, so that cost is left out of the bound.
        est->OnChar('k', false);
        model.insert(caret, 1, 'k');
        // The counter runs on across edits, so the test uses the difference from this point.
        const size_t before = CParagraphText::MovedCharacters();
        for (int round = 0; round < 5; ++round) {
            placeCaret();
            for (int key = 0; key < 6; ++key) {
                est->OnChar('a' + static_cast<unsigned>(key), false);
                model.insert(caret++, 1, static_cast<char>('a' + key));
            }
            for (int key = 0; key < 2; ++key) {
                est->OnChar(8, false);
                // Backspace takes the character before the caret, so the model's index steps back
                // first. Delete below takes the one after it and leaves the index alone.
                model.erase(--caret, 1);
            }
            est->OnKeyDown(CEstimateView::VK_DELETE, false, false);
            model.erase(caret, 1);
            clipboard.data.clear();
            clipboard.data[CF_TEXT] = std::vector<uint8_t>(pasted.begin(), pasted.end());
            est->OnCommand(CEstimateView::ID_EDIT_PASTE);
            // The index is not moved on past the pasted words, because the next round places the
            // caret anew.
            model.insert(caret, pasted);
        }
        // Moving the text behind the caret just once would exceed this: about 600,000 characters
        // from the first line, about 300,000 from the middle.
        EXPECT_LT(CParagraphText::MovedCharacters() - before, 100000u);
        ASSERT_EQ(note->GetTextStore().size(), model.size());
        // The comparison is made inside ASSERT_TRUE, so a failure does not print two texts of
        // 600,000 characters.
        ASSERT_TRUE(note->GetText() == model);
        EXPECT_TRUE(est->GetCommandState(CEstimateView::ID_EDIT_UNDO).enabled);
    }
}

TEST_F(EstimateViewTest, FindReportsTheEndByDirectionAndSelectsAMatch)
{
    BuildEstimate();
    OpenView();
    for (bool backward : {false, true}) {
        prompts.Clear();
        CEstimateSearch search;
        search.state = CEstimateSearch::kReachedEnd;
        search.backward = backward;
        est->OnFindProgress(search);
        ASSERT_EQ(prompts.Asked().size(), 1u);
        EXPECT_EQ(prompts.Asked()[0].text, backward ? "The search has reached the beginning of the estimate."
                                                    : "The search has reached the end of the estimate.");
        EXPECT_EQ(prompts.Asked()[0].caption, "Find Text in Estimate");
    }
    for (bool backward : {false, true}) {
        CEstimateSearch search;
        search.state = CEstimateSearch::kFound;
        search.paragraph = doc.FindParagraph(text);
        // The match starts at the p of \"preparation\" and is four long, so the selection is 5 to
        // 9 in both directions. The caret goes to the end that lies in the direction of the
        // search: 9 forward, 5 backward.
        search.offset = 5;
        search.text = "prep";
        search.backward = backward;
        est->OnFindProgress(search);
        EXPECT_EQ(est->GetSelection().GetStart().m_offset, 5);
        EXPECT_EQ(est->GetSelection().GetStop().m_offset, 9);
        EXPECT_EQ(est->GetCaretOffset(), backward ? 5 : 9);
    }
    // Two for the two matches. The searches that reached the end had come first and did not
    // activate the frame.
    EXPECT_EQ(frame.activated, 2);
    CEstimateSearch start;
    CaretAt(cost, 0);
    // The call returns the line to start from and also fills in the paragraph's position, both
    // taken from the caret.
    EXPECT_EQ(est->GetSearchStart(start), Line(cost));
    EXPECT_EQ(start.paragraph, doc.FindParagraph(cost));
}

TEST_F(EstimateViewTest, IdleUpdateFillsTheTotalBarAndTheOrderNowState)
{
    auto estimate = NewEstimate();
    AddCostLine(*estimate, 100, 50, 25, 0, 1);
    estimate->Recalculate(0);
    RecordingWindow w;
    RecordingFrame f;
    ScriptedOrders orders;
    CEstimateView v(*estimate);
    v.SetWindow(&w);
    v.SetFrame(&f);
    v.SetOrders(&orders);
    v.OnInitialUpdate();
    v.UpdateTotalBar();
    // The frame must have been told false. Had the update not reported anything, the value would
    // be empty and unequal to it.
    EXPECT_EQ(f.orderNow, false);
    EXPECT_FALSE(v.GetCommandState(CEstimateView::ID_PLACE_ORDER).enabled);
    EXPECT_EQ(f.panes.at(CEstimateView::ID_PANE_TOTAL), "175.00");
    orders.targets = true;
    // The line is added without a recalculation here, so the update itself has to bring the
    // figures up to date: 100 + 1000 for material, 175 + 1000 for the total.
    AddCostLine(*estimate, 1000, 0, 0, 0, 1);
    v.UpdateTotalBar();
    EXPECT_EQ(f.orderNow, true);
    EXPECT_EQ(f.panes.at(CEstimateView::ID_PANE_MATERIAL), "1,100.00");
    EXPECT_EQ(f.panes.at(CEstimateView::ID_PANE_TOTAL), "1,175.00");
}

TEST(EstimateTotalBar, PaneLayoutAtTheDisplaysResolution)
{
    const auto& panes = CEstimateTotalBarRules::Panes();
    std::vector<UINT> ids;
    std::vector<int> at96, at120;
    for (const auto& pane : panes) {
        ids.push_back(pane.id);
        at96.push_back(CEstimateTotalBarRules::PaneWidth(pane, 96));
        at120.push_back(CEstimateTotalBarRules::PaneWidth(pane, 120));
    }
    // The id 0 occurs twice, so these panes can be told apart by their index but not by their id.
    EXPECT_EQ(ids, (std::vector<UINT>{30007, 0, 30008, 0, 30009, 30010, 30011, 30012}));
    EXPECT_EQ(at96, (std::vector<int>{67, 7, 43, 45, 80, 100, 100, 105}));
    // These are not the widths above times 1.25 with one way of rounding: 67 gives 83.75 and
    // stands as 83, while 43 gives 53.75 and stands as 54. A width has to be worked out from the
    // pane for each resolution.
    EXPECT_EQ(at120, (std::vector<int>{83, 8, 54, 56, 100, 125, 125, 131}));
}

TEST(EstimateTotalBar, FiguresRightAlignedAndOrderNowAColouredButton)
{
    // The least surface the bar's state can work with: it knows how many panes there are and their
    // ids, and does nothing when asked to repaint or capture the mouse, so the settings can be
    // checked without a window.
    struct NoSurface : CCoolStatusBarState::Surface {
        int GetPaneCount() const override { return 8; }
        UINT GetPaneId(int index) const override { return CEstimateTotalBarRules::Panes()[size_t(index)].id; }
        CRect GetPaneRect(int) const override { return {}; }
        void InvalidatePane(int) override {}
        void UpdateNow() override {}
        void CaptureMouse() override {}
        void ReleaseMouse() override {}
        bool HasMouseCapture() const override { return false; }
    } surface;
    CCoolStatusBarState bar(surface);
    CEstimateTotalBarRules::Configure(bar);
    for (UINT id : {30008u, 30009u, 30010u, 30011u, 30012u}) EXPECT_EQ(bar.GetPaneState(id).alignment, 2) << id;
    const PaneState& order = bar.GetPaneState(30007);
    EXPECT_TRUE(order.button);
    EXPECT_EQ(order.faceColour, RGB(243, 136, 24));
    EXPECT_EQ(order.textColour, RGB(0, 0, 0));
}

TEST_F(EstimateViewTest, OrderNowClickOrdersOrSaysThereIsNothingToOrder)
{
    ScriptedOrders orders;
    // Orders without targets and no orders object at all must give the same message, hence two
    // questions from the two clicks.
    CEstimateTotalBarRules::OnPaneClick(30007, &orders);
    CEstimateTotalBarRules::OnPaneClick(30007, nullptr);
    ASSERT_EQ(prompts.Asked().size(), 2u);
    EXPECT_EQ(prompts.Asked()[0].text, "No items in the current estimate can be ordered directly from a vendor.");
    orders.targets = true;
    // There is something to order now, but the click is on another pane and must not place an
    // order.
    CEstimateTotalBarRules::OnPaneClick(30009, &orders);
    EXPECT_EQ(orders.orders, 0);
    CEstimateTotalBarRules::OnPaneClick(30007, &orders);
    EXPECT_EQ(orders.orders, 1);
    EXPECT_EQ(prompts.Asked().size(), 2u);
}

// Plays a user who types one page after another and presses OK each time. An accepted page closes
// the dialog with 1. After a refused one the page the dialog now shows is noted, and when the
// entries run out the dialog is cancelled with 2.
struct ScriptedPageDlg : CGoToEstimatePageDlg {
    std::vector<uint32_t> typed; // one per OK press
    std::vector<uint32_t>* shown = nullptr;
    int DoModal() override
    {
        for (uint32_t t : typed) {
            page = t;
            if (AcceptPage()) return 1;
            if (shown) shown->push_back(page);
        }
        return 2;
    }
};

TEST_F(EstimateViewTest, GoToPageRefusesPagesOutsideTheCount)
{
    struct Case {
        uint32_t typed;
        bool ok;
    } cases[] = {{0, false}, {4, false}, {1, true}, {3, true}};
    for (const Case& c : cases) {
        prompts.Clear();
        ScriptedPageDlg dlg;
        dlg.pageCount = 3;
        dlg.page = c.typed;
        EXPECT_EQ(dlg.AcceptPage(), c.ok) << c.typed;
        if (c.ok) {
            EXPECT_TRUE(prompts.Asked().empty());
            EXPECT_EQ(dlg.page, c.typed);
        } else {
            ASSERT_EQ(prompts.Asked().size(), 1u);
            EXPECT_EQ(prompts.Asked()[0].text, "Page number must be between 1 and 3.");
            // A refused page is replaced by the page count, for a number too low as for one too
            // high: 0 and 4 both become 3.
            EXPECT_EQ(dlg.page, 3u);
        }
    }
    // The command opens the dialog with the view's page and count and goes to the page chosen.
    for (int i = 0; i < 200; ++i) Add(0, "line " + std::to_string(i));
    // Set before the view opens, so that its pages are made for this paper and 200 lines need more
    // than one of them.
    window.printerRect = CRect{0, 0, 9000, 9000};
    OpenView();
    ASSERT_GT(est->GetPageCount(), 1);
    std::vector<uint32_t> shown;
    auto previous = SetGoToPageDlgFactory([&] {
        auto dlg = std::make_unique<ScriptedPageDlg>();
        // Page 0 is refused and page 2 then accepted, so a single OK press leaves an entry in
        // shown.
        dlg->typed = {0, 2};
        dlg->shown = &shown;
        return dlg;
    });
    est->OnCommand(CEstimateView::ID_GO_TO_PAGE);
    // The factory refers to local variables of this test, so the former one is put back before
    // they go.
    SetGoToPageDlgFactory(previous);
    // The one refused entry was replaced by the dialog's page count, which shows that the command
    // passed on the view's own.
    EXPECT_EQ(shown, std::vector<uint32_t>{uint32_t(est->GetPageCount())});
    EXPECT_EQ(est->GetCurrentPage(), 2);
}

// ---- dropping ----

TEST_F(EstimateViewTest, DropsInsertAtTheDropPlaceOrAfterTheAppendLine)
{
    BuildEstimate();
    OpenView();
    const auto blocks = CopiedBlocks("dropped");
    // The clipboard's map and the dropped data hold the same pairs of format and block, so a copy
    // can be dropped without conversion.
    CEstimateView::DroppedData data(blocks.begin(), blocks.end());
    EXPECT_TRUE(CEstimateView::IsAcceptableData(data));
    EXPECT_FALSE(CEstimateView::IsAcceptableData({{0xBEEF, {1, 2}}}));
    EXPECT_FALSE(est->DropData({{0xBEEF, {1, 2}}}, 0, 0));

    // Onto the text: into it at the column.
    EXPECT_TRUE(est->DropData(data, Line(text), 4));
    // Dropped at offset 4, a one-line note goes into the text itself instead of becoming a
    // paragraph: \"Site\", \"dropped\", \" preparation\".
    EXPECT_EQ(text->GetText(), "Sitedropped preparation");
    EXPECT_FALSE(doc.AreUpdatesSuspended());

    // Below the end line: after the append line, before the end marker.
    EXPECT_TRUE(est->DropData(data, Line(total), 0));
    auto contents = Contents();
    const auto endAt = std::find_if(contents.begin(), contents.end(), [](auto& p) { return p.first == 28; });
    ASSERT_NE(endAt, contents.begin());
    EXPECT_EQ(*(endAt - 1), (std::pair<int, std::string>{0, "dropped"}));
    EXPECT_EQ(est->GetCaretLine(), est->FindAppendLine());

    // A refused snapshot: nothing dropped.
    est->refuseSnapshot = true;
    const auto before = Contents();
    // Dropping into a text line asks for a snapshot, so a refusal stops it and the drop reports
    // that nothing was taken.
    EXPECT_FALSE(est->DropData(data, Line(text), 0));
    EXPECT_EQ(Contents(), before);
}

// A drop holds back the document's updates while it inserts. If they stayed held back, the cost
// edit afterwards would change neither the modified flag nor the panes.
TEST_F(EstimateViewTest, AfterADropACostEditRecalculatesAndMarksModified)
{
    auto estimate = NewEstimate();
    CParagraph* costLine = AddCostLine(*estimate, 10, 0, 0, 0, 1);
    estimate->Recalculate(0);
    RecordingWindow w;
    TestEstimateView v(*estimate);
    v.SetWindow(&w);
    v.OnInitialUpdate();
    const auto blocks = CopiedBlocks("note");
    ASSERT_TRUE(v.DropData(CEstimateView::DroppedData(blocks.begin(), blocks.end()), 0, 0));
    // The drop itself marks the estimate modified, so the flag is cleared to let the cost edit
    // show that it sets it.
    estimate->SetModifiedFlag(FALSE);
    ParaParseStruct r = *costLine->GetCostRecord();
    r.Qty = 3;
    costLine->SetCosts(&r, 1);
    EXPECT_TRUE(estimate->IsModified());
    // Three at 10 each. The pane is read without a recalculation by the test.
    EXPECT_EQ(v.GetPaneText(CEstimateView::ID_PANE_MATERIAL), "30.00");
}

// ---- mouse, drag and drop ----

// A drag that goes over the view to a point and drops there (or leaves when refused), as the
// toolkit's drag loop would.
struct ScriptedDrag : CEstimateDragSource {
    CEstimateView* view = nullptr;
    CViewPoint target;
    unsigned keys = 0;
    // Three bytes under the right formats: the view accepts the drag by its formats and finds out
    // when inserting that the data cannot be read.
    bool spoil = false; // the dropped data arrives unreadable
    int over = -1;
    int DoDragDrop(const COleDataSource& source, int, bool& began) override
    {
        began = true;
        CEstimateView::DroppedData data;
        for (const auto& item : source.GetItems()) data.emplace_back(item.format, spoil ? std::vector<uint8_t>{1, 2, 3} : item.block);
        // The effect is what the view offers for this point and these keys. DROPEFFECT_NONE ends
        // the drag with a leave, so such a point gets no drop.
        over = view->OnDragOver(data, keys, target);
        if (over == CEstimateView::DROPEFFECT_NONE) {
            view->OnDragLeave();
            return over;
        }
        // A failed drop is reported as no effect, so the side that began the drag is not told that
        // its text was moved.
        return view->OnDrop(data, over, target) ? over : CEstimateView::DROPEFFECT_NONE;
    }
};

TEST_F(EstimateViewTest, DraggingTheSelectionMovesOrCopiesItInTheRightOrder)
{
    // The text is 13 characters long, so offset 13 is its end. A move takes \"two \" with its
    // trailing space: put at 0 it gives \"two one three\", at 13 \"one threetwo \". In the failed
    // case the text must be back as it was, though the selection was deleted before the insert.
    struct Case {
        const char* name;
        int targetOffset;
        unsigned keys;
        bool spoil;
        int effect;
        const char* expected;
    };
    // "one two three" with "two " selected (offsets 4 to 8).
    for (const Case& c : {
             Case{"onto the own selection", 5, 0, false, CEstimateView::DROPEFFECT_NONE, "one two three"},
             Case{"move to an earlier place", 0, 0, false, CEstimateView::DROPEFFECT_MOVE, "two one three"},
             Case{"move to a later place", 13, 0, false, CEstimateView::DROPEFFECT_MOVE, "one threetwo "},
             Case{"Ctrl copies", 0, CEstimateView::MK_CONTROL, false, CEstimateView::DROPEFFECT_COPY,
                  "two one two three"},
             Case{"failed insert after the early delete", 0, 0, true, CEstimateView::DROPEFFECT_MOVE,
                  "one two three"},
         }) {
        SCOPED_TRACE(c.name);
        doc.DeleteContents();
        CParagraph* line = Add(0, "one two three");
        Add(0, "last"); // the append line: drops there go after it
        Add(28);
        TestEstimateView& v = OpenView();
        const int first = Line(line);
        v.BeginSelectionAt(v.PositionAt(first, 4));
        v.FinishSelectionAt(v.PositionAt(first, 8));
        ScriptedDrag drag;
        drag.view = &v;
        drag.target = v.ClientOf(first, c.targetOffset);
        drag.keys = c.keys;
        drag.spoil = c.spoil;
        v.SetDragSource(&drag);

        // Offset 5 lies inside the selection, so the press starts the drag, and the whole drag and
        // drop has run when the call returns. It returns false, unlike a press that begins a
        // selection.
        EXPECT_FALSE(v.OnLButtonDown(v.ClientOf(first, 5)));
        // The effect the view offered while the drag was over the target. In the spoiled case it
        // is still a move, as the failure comes later, at the drop.
        EXPECT_EQ(drag.over, c.effect);
        EXPECT_FALSE(v.IsDragging());
        ASSERT_FALSE(Contents().empty());
        EXPECT_EQ(Contents().front().second, c.expected);
        EXPECT_FALSE(doc.AreUpdatesSuspended());
        EXPECT_FALSE(doc.IsEditing());
    }
}

TEST_F(EstimateViewTest, PressAndReleaseInsideTheSelectionPlacesTheCaret)
{
    CParagraph* line = Add(0, "one two three");
    Add(28);
    TestEstimateView& v = OpenView();
    const int first = Line(line);
    v.BeginSelectionAt(v.PositionAt(first, 4));
    v.FinishSelectionAt(v.PositionAt(first, 8));
    struct NoDrag : CEstimateDragSource {
        int DoDragDrop(const COleDataSource&, int, bool& began) override
        {
            // Reporting that no drag began makes the press a plain click: the selection goes and
            // the caret is placed where the button went down.
            began = false;
            return CEstimateView::DROPEFFECT_NONE;
        }
    } noDrag;
    v.SetDragSource(&noDrag);
    EXPECT_FALSE(v.OnLButtonDown(v.ClientOf(first, 6)));
    EXPECT_TRUE(v.GetSelection().IsEmptyOrNone());
    EXPECT_EQ(v.GetCaretLine(), first);
    EXPECT_EQ(v.GetCaretOffset(), 6);

    // Elsewhere a press begins a selection that the move extends and the release keeps.
    EXPECT_TRUE(v.OnLButtonDown(v.ClientOf(first, 0)));
    EXPECT_TRUE(v.IsCaptured());
    // The press set the start at offset 0; the move extends the selection to 3, and the release
    // ends the capture without changing it.
    v.OnMouseMove(v.ClientOf(first, 3));
    v.OnLButtonUp(v.ClientOf(first, 3));
    EXPECT_FALSE(v.IsCaptured());
    EXPECT_EQ(v.GetSelection().GetStart().m_offset, 0);
    EXPECT_EQ(v.GetSelection().GetStop().m_offset, 3);

    // A double click selects the word under it, at column 0 too.
    v.ClearSelection();
    // Offset 1 is inside \"one\", whose ends are 0 and 3. The selection must reach back to the
    // line's first column.
    v.OnLButtonDblClk(v.ClientOf(first, 1));
    EXPECT_EQ(v.GetSelection().GetStart().m_offset, 0);
    EXPECT_EQ(v.GetSelection().GetStop().m_offset, 3);
}

// The costbooks as the view sees them, with answers set by the test: a table of crafts, the two
// dialogs' results, and a costbook that cannot be turned to a page until the prompt has opened it.
struct ScriptedCostBooks : CEstimateCostBooks {
    std::map<std::string, std::pair<std::string, double>> crafts;
    bool dialogAnswer = true;
    bool open = false;
    bool promptAnswer = true;
    int prompts = 0;
    std::vector<std::pair<uint16_t, uint32_t>> turned;
    bool LookupCraft(const std::string& code, std::string& description, double& rate) override
    {
        auto it = crafts.find(code);
        // An unknown craft leaves the description and the rate as the caller set them.
        if (it == crafts.end()) return false;
        description = it->second.first;
        rate = it->second.second;
        return true;
    }
    bool ShowSourceCostBookDialog(const CParagraph&) override { return dialogAnswer; }
    TurnResult TurnCostBookToPage(uint16_t book, uint32_t page) override
    {
        // A try at a closed costbook is not recorded, so turned lists successful page turns alone.
        if (!open) return kNotOpen;
        turned.emplace_back(book, page);
        return kTurned;
    }
    bool PromptAndOpenCostBook() override
    {
        ++prompts;
        // Saying yes to the prompt opens the costbook, so the next attempt to turn the page
        // succeeds; a cancelled prompt leaves it closed.
        open = promptAnswer;
        return promptAnswer;
    }
};

TEST_F(EstimateViewTest, CraftTooltipTakesTheEstimatesRateFirst)
{
    CParagraph* line = AddCost();
    ParaParseStruct r = *line->GetCostRecord();
    r.CraftCode = "CA";
    r.LaborRate = 22.98;
    line->SetCosts(&r, 1);
    Add(28);
    TestEstimateView& v = OpenView();
    ScriptedCostBooks books;
    books.crafts = {{"CA", {"Carpenter", 30.5}}, {"MA", {"Mason", 41.5}}};
    v.SetCostBooks(&books);
    struct Case {
        const char* word;
        const char* expected;
    };
    // CA takes its name from the costbooks but the rate 22.98 from the estimate's own line, not
    // the 30.50 listed. MA is not used in the estimate and takes both from the costbooks. ZZ is
    // found nowhere and has an empty name, while the dashes stand for themselves.
    for (const Case& c : {Case{"CA", "Carpenter ($22.98/hr)"}, Case{"MA", "Mason ($41.50/hr)"},
                          Case{"ZZ", " ($0.00/hr)"}, Case{"--", "-- ($0.00/hr)"}})
        EXPECT_EQ(v.CraftTooltipText(c.word), c.expected) << c.word;
}

TEST_F(EstimateViewTest, SourceCostbookDetailsOffersToOpenTheCostbook)
{
    CParagraph* line = AddCost();
    CParagraphAttributes attributes;
    // The first two numbers are the costbook and the page that the command must turn to; they come
    // back as the pair 7 and 42 below.
    attributes.SetOrigin(7, 42, 3);
    line->SetAttributes(attributes);
    Add(28);
    TestEstimateView& v = OpenView();
    ScriptedCostBooks books;
    v.SetCostBooks(&books);
    CaretAt(line);

    // No: nothing opens.
    prompts.Answer(platform::ui::IDNO);
    EXPECT_TRUE(v.OnCommand(CEstimateView::ID_SOURCE_DETAILS));
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "The costbook is not open.  Would you like to open it?");
    EXPECT_EQ(prompts.Asked()[0].caption, "Open Costbook");
    EXPECT_EQ(books.prompts, 0);

    // Yes, then the file prompt: that costbook turns to the origin page.
    prompts.Clear();
    prompts.Answer(platform::ui::IDYES);
    v.OnCommand(CEstimateView::ID_SOURCE_DETAILS);
    EXPECT_EQ(books.prompts, 1);
    // One entry, although the view had to try twice: the first try met a closed costbook and the
    // second came after the prompt had opened it.
    EXPECT_EQ(books.turned, (std::vector<std::pair<uint16_t, uint32_t>>{{7, 42}}));

    // A cancelled dialog ends the command.
    books.dialogAnswer = false;
    v.OnCommand(CEstimateView::ID_SOURCE_DETAILS);
    // The costbook is open by now, so a second entry would appear if the command went on after the
    // cancelled dialog.
    EXPECT_EQ(books.turned.size(), 1u);
}


// ---- the view follows the document ----

// The estimate as a fresh open sees it: stored and read into a new estimate, laid out and shown in
// a new view on a window of the same size, scrolled to the same line.
struct FreshOpen {
    // The view is declared last and so destroyed first, before the document and the window it
    // uses.
    CEstimateDoc doc;
    RecordingWindow window;
    std::unique_ptr<TestEstimateView> view;

    FreshOpen(CEstimateDoc& source, const CEstimateView& shown, CSize client)
    {
        // Storing may change the modified flag, and comparing must leave the edited estimate as it
        // was, so the flag is put back after the store.
        const BOOL modified = source.IsModified();
        CMemFile image(4096);
        {
            CArchive ar(&image, CArchive::store, 4096);
            ar.m_pDocument = &source;
            source.Serialize(ar);
            // Closing writes out what the archive still buffers, so the file's position below is
            // the true end of the data.
            ar.Close();
        }
        source.SetModifiedFlag(modified);
        // The file is cut to what was written, then wound back, so that loading starts at the
        // first byte and cannot read beyond the last.
        image.SetLength(image.GetPosition());
        image.SeekToBegin();
        {
            CArchive ar(&image, CArchive::load, 4096);
            ar.m_pDocument = &doc;
            doc.DeleteContents();
            doc.Serialize(ar);
            ar.Close();
        }
        doc.Recalculate(0); // as the opener does once the lines are read
        window.client = client;
        view = std::make_unique<TestEstimateView>(doc);
        view->SetWindow(&window);
        // Handed over before OnInitialUpdate, so that the first layout of the fresh view already
        // works with it. Scrolling waits until the lines exist.
        view->SetSelectionRecord(shown.GetSelectionRecord());
        view->OnInitialUpdate();
        view->OnSetFocus();
        view->ScrollToLine(shown.GetTopLine());
    }
};

// Positions of two documents cannot be compared with each other, so they are turned into places in
// the list, counted from 0. A null position, or one not in this list, gives -1.
int IndexOfParagraph(const CParagraphDoc& doc, POSITION position)
{
    int index = 0;
    for (POSITION pos = doc.GetHeadPosition(); pos; ++index) {
        if (pos == position) return index;
        doc.GetNext(pos);
    }
    return -1;
}

// What differs between the view of an edited estimate and a fresh open of it: the line table, the
// paragraphs' own line tables, what a paint draws and where the caret stands; empty when nothing.
std::string ViewDifference(CEstimateDoc& doc, const CEstimateView& view, const RecordingWindow& window)
{
    // The checks go from the line tables to the paragraphs' own tables, the painted texts and the
    // caret, and stop at the first difference. The later ones can therefore rely on equal line
    // counts and equal lines.
    FreshOpen fresh(doc, view, window.client);
    const CEstimateView& other = *fresh.view;
    std::ostringstream out;
    const uint32_t flags = view.GetDisplayOptions();
    // With different line counts the lines cannot be paired, so both views are listed in full,
    // followed by the paragraphs of both documents with the hidden ones marked.
    if (view.GetLineCount() != other.GetLineCount()) {
        out << "lines " << view.GetLineCount() << ", fresh " << other.GetLineCount() << ":";
        for (const CEstimateView* v : {&view, &other})
            for (int line = 0; line < v->GetLineCount(); ++line) {
                const CParagraph* p = v->GetLineParagraph(line);
                out << "\n  " << (v == &view ? "shown " : "fresh ") << (p ? p->GetType() : -1) << " \""
                    << (p ? p->GetLineText(v->GetLine(line).lineInParagraph, flags, 0) : "") << "\"";
            }
        for (const CEstimateDoc* d : {&doc, &fresh.doc})
            for (POSITION pos = d->GetHeadPosition(); pos;) {
                const CParagraph* p = d->GetNext(pos);
                out << "\n  " << (d == &doc ? "shown " : "fresh ") << "paragraph " << p->GetType() << (p->IsHidden() ? " hidden" : "");
            }
        return out.str();
    }
    for (int line = 0; line < view.GetLineCount(); ++line) {
        const auto& a = view.GetLine(line);
        const auto& b = other.GetLine(line);
        const CParagraph* pa = view.GetLineParagraph(line);
        const CParagraph* pb = other.GetLineParagraph(line);
        const std::string ta = pa ? pa->GetLineText(a.lineInParagraph, flags, 0) : "-";
        const std::string tb = pb ? pb->GetLineText(b.lineInParagraph, flags, 0) : "-";
        // Two lines agree when their top, their number within the paragraph, the paragraph's place
        // in the document, their length and their text do. The paragraph is compared by index, as
        // the two documents hold different objects.
        if (a.top != b.top || a.lineInParagraph != b.lineInParagraph ||
            IndexOfParagraph(doc, a.paragraph) != IndexOfParagraph(fresh.doc, b.paragraph) ||
            view.GetLineLength(line) != other.GetLineLength(line) || ta != tb) {
            out << "line " << line << ": \"" << ta << "\" (" << view.GetLineLength(line) << " at " << a.top
                << "), fresh \"" << tb << "\" (" << other.GetLineLength(line) << " at " << b.top << ")";
            return out.str();
        }
    }
    int index = 0;
    for (POSITION pa = doc.GetHeadPosition(), pb = fresh.doc.GetHeadPosition(); pa && pb; ++index) {
        const CParagraph* a = doc.GetNext(pa);
        const CParagraph* b = fresh.doc.GetNext(pb);
        // The view's lines can agree while a text paragraph's own table of line lengths and widths
        // is out of date; the next edit would then start from wrong figures.
        if (a->GetType() == 0 && (a->GetLineChars() != b->GetLineChars() || a->GetLineExtents() != b->GetLineExtents())) {
            out << "paragraph " << index << ": its line table differs from a fresh layout";
            return out.str();
        }
    }
    if (!(view.GetScrollOrigin() == other.GetScrollOrigin())) return {}; // scrolled between lines: no paint compared
    auto paint = [&](const CEstimateView& v) {
        CFixedMetricDC dc(CRect{0, 0, window.client.cx * 15, window.client.cy * 15});
        // OnDraw is not const, but the view is drawn as it stands, into a device that just records
        // the texts and their places.
        const_cast<CEstimateView&>(v).OnDraw(dc);
        std::vector<std::tuple<int32_t, int32_t, std::string>> texts;
        for (const auto& o : dc.outputs) texts.emplace_back(o.x, o.y, o.text);
        return texts;
    };
    const auto drawn = paint(view);
    const auto freshDrawn = paint(other);
    if (drawn != freshDrawn) {
        for (size_t i = 0; i < std::min(drawn.size(), freshDrawn.size()); ++i)
            if (drawn[i] != freshDrawn[i]) {
                out << "painted \"" << std::get<2>(drawn[i]) << "\", fresh \"" << std::get<2>(freshDrawn[i]) << "\"";
                return out.str();
            }
        out << "painted " << drawn.size() << " texts, fresh " << freshDrawn.size();
        return out.str();
    }
    // The caret is compared when it can be seen. With a selection, or while it is hidden, its
    // pixel position says nothing about the view.
    if (view.GetSelection().IsEmptyOrNone() && window.caretVisible) {
        // The fresh view is given the same line and offset, so a different pixel means that the
        // edited view has left its caret where an earlier layout had it.
        fresh.view->UpdateCaretPosition(view.GetCaretLine(), view.GetCaretOffset());
        if (!(window.caretPosition == fresh.window.caretPosition) || view.GetCaretOffset() != other.GetCaretOffset()) {
            out << "caret at line " << view.GetCaretLine() << " offset " << view.GetCaretOffset() << " pixel ("
                << window.caretPosition.x << ", " << window.caretPosition.y << "), fresh offset "
                << other.GetCaretOffset() << " pixel (" << fresh.window.caretPosition.x << ", "
                << fresh.window.caretPosition.y << ")";
            return out.str();
        }
    }
    return {};
}

// Random keys (typed in and typed over), Backspace and Delete (also joining lines), Enter, pastes of
// one and two lines, typing over and cutting a selection, dragging it, and Undo between them, in
// wrapped notes (the view's line table in one block, or in blocks of a few lines): after every
// step the view's lines, what it paints and its caret are those of a fresh open of the estimate.
// The seed and the step are printed on a failure; TOLVANE_EDIT_SEED runs another seed.
TEST_F(EstimateViewTest, AfterEveryEditAndUndoTheViewIsAFreshOpensView)
{
    const char* seedText = std::getenv("TOLVANE_EDIT_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 118u;
    std::mt19937 random(seed);
    // A number from 0 to n - 1. An n below 1 counts as 1 and gives 0, so an empty line or range
    // needs no special case.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(std::max(n, 1))); };
    // The window is small, so that edits also happen where the view has to scroll.
    window.client = CSize{1000, 300};
    // The first note grows by nine words a round. The odd rounds use line table blocks of 4 to 9
    // lines, so the edits also cross block borders; the even rounds keep the view's own size.
    for (int round = 0; round < 12; ++round) {
        est.reset();
        doc.DeleteContents();
        doc.ClearUndoHistory();
        Add(0, Words(5 + round * 9));
        AddCost();
        Add(0, "Excavate footing trench, mini excavator");
        Add(0, Words(40));
        Add(0, "");
        Add(28);
        // Every other round the view's line table in blocks of a few lines.
        OpenView(round % 2 ? 4 + round / 2 : 0);
        std::string log;
        for (int step = 0; step < 150; ++step) {
            std::vector<int> textLines;
            for (int line = 0; line < est->GetLineCount(); ++line)
                if (const CParagraph* p = est->GetLineParagraph(line); p && p->GetType() == 0) textLines.push_back(line);
            ASSERT_FALSE(textLines.empty());
            const int line = textLines[static_cast<size_t>(pick(static_cast<int>(textLines.size())))];
            const int offset = pick(est->GetLineLength(line) + 1);
            // Half the time the caret stays where the last step left it (End after an Undo, say).
            if (step == 0 || pick(2)) est->UpdateCaretAndScroll(line, offset, true);
            // Of the 14 values, 0 to 10 choose an edit or a key and the remaining three Undo, so
            // histories are both built up and unwound in a round.
            const int action = pick(14);
            std::ostringstream what;
            what << "line " << est->GetCaretLine() << " offset " << est->GetCaretOffset() << ": ";
            if (action <= 2) {
                const char key = "xY z"[pick(4)];
                what << "key " << key;
                est->OnChar(static_cast<unsigned char>(key), false);
            } else if (action == 3) {
                what << "Backspace";
                est->OnChar(8, false);
            } else if (action == 4) {
                what << "Delete";
                est->OnKeyDown(CEstimateView::VK_DELETE, false, false);
            } else if (action == 5 && pick(4) == 0) {
                // Reached in one of four draws of action 5; the others press End. The insert mode
                // belongs to the class and not to this view, so it lasts into later rounds and has
                // to be reset when the test ends.
                what << "Insert (typing " << (CParagraphView::GetInsertMode() ? "over" : "in") << ")";
                est->OnKeyDown(CParagraphView::VK_INSERT, false, false);
            } else if (action == 5) {
                what << "End";
                est->OnKeyDown(CParagraphView::VK_END, false, false);
            } else if (action == 6) {
                what << "Enter";
                est->OnChar(13, false);
            } else if (action == 7) {
                const std::string pasted = pick(2) ? "pasted words" : "first\r\nsecond";
                what << "paste " << pasted.size();
                clipboard.data.clear();
                clipboard.data[CF_TEXT] = std::vector<uint8_t>(pasted.begin(), pasted.end());
                est->OnCommand(CEstimateView::ID_EDIT_PASTE);
            } else if (action == 8 || action == 9) {
                // A selection from the caret to a place a few lines on, cut or typed over.
                const int to = std::min(est->GetLineCount() - 1, est->GetCaretLine() + pick(3));
                const int toOffset = pick(est->GetLineLength(to) + 1);
                est->BeginSelectionAtCaret();
                est->FinishSelectionAt(est->PositionAt(to, toOffset));
                what << (action == 8 ? "cut" : "type over") << " to line " << to << " offset " << toOffset;
                if (action == 8)
                    est->OnCommand(CEstimateView::ID_EDIT_CUT);
                else
                    est->OnChar('Q', false);
            } else if (action == 10) {
                // A word of the caret's line dragged to another text line.
                const int from = est->GetCaretLine();
                const int length = est->GetLineLength(from);
                // Two characters have to be selected with a place between them to press on. A line
                // shorter than three is skipped, with nothing logged or compared for this step.
                if (length < 3) continue;
                // The start is at most the length less 3, so the selection of two characters ends
                // before the line's last one. For a length of 3 it is 0.
                const int start = pick(length - 2);
                est->UpdateCaretAndScroll(from, start, true);
                est->BeginSelectionAtCaret();
                est->FinishSelectionAt(est->PositionAt(from, start + 2));
                ScriptedDrag drag;
                drag.view = est.get();
                const int target = textLines[static_cast<size_t>(pick(static_cast<int>(textLines.size())))];
                drag.target = est->ClientOf(target, pick(est->GetLineLength(target) + 1));
                drag.keys = pick(2) ? static_cast<unsigned>(CEstimateView::MK_CONTROL) : 0u;
                est->SetDragSource(&drag);
                what << "drag from line " << from << " offset " << start << " to line " << target;
                // The press one character into the selection makes the view start the drag. The
                // whole drop is done when this returns.
                est->OnLButtonDown(est->ClientOf(from, start + 1));
                // The drag source is a local variable, so the view must not keep its address.
                est->SetDragSource(nullptr);
            } else {
                what << "Undo";
                est->OnCommand(CEstimateView::ID_EDIT_UNDO);
            }
            log += std::to_string(step) + " " + what.str() + "\n";
            const std::string difference = ViewDifference(doc, *est, window);
            // The assertion below leaves the test when it fails, so the shared insert mode is put
            // back first; otherwise the tests after this one would type over.
            if (!difference.empty()) CParagraphView::SetInsertMode(true);
            ASSERT_EQ(difference, "") << "seed " << seed << ", round " << round << ", step " << step << " ("
                                      << what.str() << ")\nsteps:\n" << log;
        }
    }
    CParagraphView::SetInsertMode(true);
}


// Enter in the middle of a long note and its Undo, with keys typed in both parts between them and
// a key after the Undo: the Enter and the Undo of it copy no characters of the note and no entries
// of its line tables (its parts share the note's storage and the tables'), and the note is the
// plain string edited the same way. Once more with
// the view compared with a fresh open after every step: the fresh open, as a save, reads each part
// whole, and the Undo still copies nothing.
TEST_F(EstimateViewTest, EnterAndItsUndoInALongNoteMoveNoText)
{
    window.client = CSize{1000, 300};
    // The first pass counts the copying in a very long note. The second repeats the steps on a
    // shorter one and compares the view after them, which reads the whole text each time.
    for (const bool compare : {false, true}) {
        SCOPED_TRACE(compare ? "compared with fresh opens" : "counted");
        est.reset();
        doc.DeleteContents();
        doc.ClearUndoHistory();
        // 600,000 characters; the fresh opens of the second round are made of 48,000.
        std::string model = Words(compare ? 8000 : 100000);
        Add(0, Words(5));
        AddCost();
        CParagraph* note = Add(0, model);
        Add(0, "");
        Add(28);
        OpenView();
        auto sameAsFresh = [&](const char* step) {
            if (compare) {
                // Cut to 300 characters, because a difference in line counts lists every line of
                // both views.
                EXPECT_EQ(ViewDifference(doc, *est, window).substr(0, 300), "") << step;
            }
        };
        sameAsFresh("opened");
        const int line = Line(note) + note->GetLineCount(est->GetDisplayOptions()) / 2;
        est->UpdateCaretAndScroll(line, 3, true);
        // The index of the place where k goes in. The break follows that k, so the first part ends
        // at caret + 1.
        const size_t caret = static_cast<size_t>(est->GetCharIndex(est->GetCaretLine(), est->GetCaretOffset()));
        est->OnChar('k', false); // opens the gap there
        model.insert(caret, 1, 'k');
        // The line tables hold entries of two widths with a counter for each, and the sum covers
        // both. Like the character counter it runs on, so differences are taken.
        auto linesCopied = [] { return CLineTable<uint16_t>::Copied() + CLineTable<uint32_t>::Copied(); };
        size_t before = CParagraphText::CopiedCharacters();
        size_t linesBefore = linesCopied();
        est->OnChar(13, false);
        EXPECT_LT(CParagraphText::CopiedCharacters() - before, 1000u) << "Enter";
        EXPECT_LT(linesCopied() - linesBefore, 20u) << "Enter";
        sameAsFresh("after Enter");
        // Keys at the start of the second part and at the end of the first.
        est->OnChar('a', false);
        est->OnChar('b', false);
        // The caret stands on the second part's first line, so the line above it is the last of
        // the first part, and its length is that part's end.
        est->UpdateCaretAndScroll(est->GetCaretLine() - 1, est->GetLineLength(est->GetCaretLine() - 1), true);
        est->OnChar('c', false);
        sameAsFresh("after the keys");
        // Each of the keys a, b and c is an undo step of its own. Three Undos take them back, and
        // the fourth, counted below, is that of the Enter.
        for (int undo = 0; undo < 3; ++undo) est->OnCommand(CEstimateView::ID_EDIT_UNDO);
        before = CParagraphText::CopiedCharacters();
        linesBefore = linesCopied();
        est->OnCommand(CEstimateView::ID_EDIT_UNDO);
        EXPECT_LT(CParagraphText::CopiedCharacters() - before, 1000u) << "Undo of the Enter";
        EXPECT_LT(linesCopied() - linesBefore, 20u) << "Undo of the Enter";
        sameAsFresh("after the Undo");
        // The k is still in the note: the Enter started the history again, so the four Undos do
        // not reach back to it.
        ASSERT_TRUE(note->GetText() == model);
        est->OnChar('z', false);
        model.insert(caret + 1, 1, 'z');
        // The caret was at offset 3. The k took it to 4, where the last Undo put it back, and the
        // z takes it to 5.
        EXPECT_EQ(est->GetCaretOffset(), 5);
        sameAsFresh("after the key after the Undo");
        ASSERT_TRUE(note->GetText() == model);
        EXPECT_TRUE(est->GetCommandState(CEstimateView::ID_EDIT_UNDO).enabled);
    }
}

// Enter in the middle of a long note, its Undo, the key after the Undo and a Backspace that joins
// the two parts: each writes the view's line records about the break (a few blocks of them), not
// the thousands after it, which only change paragraph, line number or top; and the view is a fresh
// open's after each.
TEST_F(EstimateViewTest, EnterAndItsUndoInALongNoteRewriteOnlyTheLineRecordsAboutTheBreak)
{
    window.client = CSize{1000, 300};
    // Small blocks, so that rewriting a few of them costs little and rewriting the rest of the
    // table would show clearly in the count.
    constexpr size_t kBlock = 16;
    Add(0, Words(5));
    AddCost();
    CParagraph* note = Add(0, Words(100000)); // 600,000 characters
    Add(0, "Excavate footing trench, mini excavator");
    Add(28);
    OpenView(kBlock);
    const int lines = note->GetLineCount(est->GetDisplayOptions());
    ASSERT_GT(lines, 4000);
    est->UpdateCaretAndScroll(Line(note) + lines / 2, 3, true);
    // Five blocks are 80 records. The edit is in the middle of more than 4000 lines, so writing
    // the records after it again would take over 2000.
    const size_t bound = 5 * kBlock;
    auto counted = [&](const char* step, const std::function<void()>& edit) {
        const size_t before = CViewLineTable::RecordsWritten();
        edit();
        // The count is checked before the comparison, because the fresh view made there writes
        // line records of its own to the same counter.
        EXPECT_LT(CViewLineTable::RecordsWritten() - before, bound) << step;
        EXPECT_EQ(ViewDifference(doc, *est, window).substr(0, 300), "") << step;
    };
    counted("Enter", [&] { est->OnChar(13, false); });
    // The caret is at the start of the second part. The last step needs the same place, as
    // Backspace joins the two parts only from there.
    ASSERT_EQ(est->GetCaretOffset(), 0);
    counted("a key after Enter", [&] { est->OnChar('a', false); });
    counted("Undo of the key", [&] { est->OnCommand(CEstimateView::ID_EDIT_UNDO); });
    counted("Undo of the Enter", [&] { est->OnCommand(CEstimateView::ID_EDIT_UNDO); });
    counted("a key after the Undo", [&] { est->OnChar('z', false); });
    counted("Enter again", [&] { est->OnChar(13, false); });
    counted("Backspace joining the parts", [&] { est->OnChar(8, false); });
}

} // namespace
