// Editing user-costbook pages through the costbook view: what the keys and the edit commands
// allow, refuse and ask, and the undo steps they leave.
#include "CostBookViewTestSupport.h"

#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/paragraphs/ParagraphView.h"
#include "costdesk/model/ParagraphAttributes.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// The tests drive the view with keys and commands, then compare the shown lines, the document's
// paragraphs, the prompts, the beeps and the undo count. A refusal is proved by what stays the
// same as much as by what is shown.
class CostBookEditViewTest : public CostBookViewTest {
protected:
    void OpenBook(bool withUserBook = true)
    {
        // The attribute has to be set before Open builds the book. It leaves the document without
        // editable pages, which the check below confirms for both settings.
        if (!withUserBook) extraAttributes = "AllowNewUBK=0";
        Open({Page(1, {Heading("Framing"), Subheading("Walls"), Text("Studs"), Text("Plates"), Cost("Stud wall"),
                       {40, "TNOEDIT", "Whole line"}}),
              Page(2, {Text("Blocking"), Text("Bracing"), Text("Notes"), {32, "LINE", ""}, Cost("Header beam")})});
        ASSERT_EQ(doc->CanEditPages(), withUserBook);
        // The insert mode is static and so shared by all views. It is set here and again in the
        // destructor, so a test that switches to overwriting cannot affect the next one.
        CParagraphView::SetInsertMode(true);
    }
    ~CostBookEditViewTest() override { CParagraphView::SetInsertMode(true); }

    int32_t LineOf(const std::string& text)
    {
        const std::vector<std::string> texts = LineTexts();
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].compare(0, text.size(), text) == 0) return static_cast<int32_t>(i);
        ADD_FAILURE() << "no line " << text;
        return 0;
    }
    void CaretAt(const std::string& text, int32_t column = 0) { ASSERT_TRUE(view->SetCaret(LineOf(text), column, false)); }
    void Type(const std::string& text)
    {
        // Each character is a key press of its own, so typing "ab" leaves two undo steps. The cast
        // keeps characters above 127 from turning negative.
        for (char c : text) view->OnChar(static_cast<unsigned char>(c), false);
    }
    // This searches the document's paragraphs, while LineOf searches the lines shown by the view.
    // It matches beginnings too: "Flates" still finds "Flates!?", but "Plates" does not find
    // "lates".
    POSITION PositionOf(const std::string& text)
    {
        for (POSITION p = doc->GetHeadPosition(); p;) {
            POSITION here = p;
            if (doc->GetNext(p)->GetText().compare(0, text.size(), text) == 0) return here;
        }
        return nullptr;
    }
    // A line of the user costbook after the line with the text.
    void AddUserLine(const std::string& after, const std::string& text)
    {
        CParagraph* p = CreateParagraphObject(0);
        p->SetText(text);
        ASSERT_NE(doc->InsertParagraphAfter(PositionOf(after), p), nullptr);
    }
    std::vector<std::string> Prompts() const
    {
        // The list runs from the start of the test or from the last prompt.Clear, so its length
        // matters as well as its texts.
        std::vector<std::string> out;
        for (const auto& p : prompt.Asked()) out.push_back(p.text);
        return out;
    }
    void Select(const std::string& text)
    {
        CaretAt(text);
        view->SelectCurrentItem();
        ASSERT_TRUE(view->HasSelection());
    }
};

TEST_F(CostBookEditViewTest, WithoutAUserCostbookTheEditKeysChangeNothingAndShowNothing)
{
    OpenBook(false);
    const std::vector<std::string> before = LineTexts();
    CaretAt("Plates", 2);
    Type("xy");
    // Character 8 is Backspace. The same edit keys are tried on a text line and on a cost line,
    // since the view treats the two differently when editing is allowed.
    view->OnChar(8, false);
    view->OnKeyDown(VK_DELETE, false, false);
    view->OnChar('\r', false);
    CaretAt("Stud wall");
    view->OnChar('\r', false);
    view->OnKeyDown(VK_DELETE, false, false);
    EXPECT_EQ(LineTexts(), before);
    EXPECT_TRUE(prompt.Asked().empty());
    // Without a user costbook the keys are ignored in silence, unlike refusals on an editable
    // page, which beep.
    EXPECT_EQ(window.beeps, 0);
    EXPECT_EQ(doc->GetUndoCount(), 0u);
    EXPECT_FALSE(view->GetItemState(CostBookCommand::kInsertTextLine).enabled);
    EXPECT_FALSE(view->GetItemState(CostBookCommand::kChangeCostLine).enabled);
}

TEST_F(CostBookEditViewTest, TypingInsertsAtTheCaretAndRefusalsLeaveNoUndoStep)
{
    OpenBook();
    CaretAt("Plates", 2);
    Type("ab");
    ASSERT_NE(PositionOf("Plabates"), nullptr);
    // "ab" goes in at column 2, between "Pl" and "ates", and the caret moves from 2 to 4 behind
    // it.
    EXPECT_EQ(view->GetCaret(), (CostBookCell{LineOf("Plabates"), 4}));
    EXPECT_EQ(doc->GetUndoCount(), 2u);

    // A cost line beeps, a selection beeps and shows 151; neither records anything.
    const size_t undo = doc->GetUndoCount();
    // The beep count adds up through the test: 1 for the cost line, 2 for the selection and 3 for
    // the control key. The undo count saved above must hold through them.
    CaretAt("Stud wall", 1);
    Type("x");
    EXPECT_EQ(window.beeps, 1);
    EXPECT_TRUE(prompt.Asked().empty());
    Select("Studs");
    Type("x");
    EXPECT_EQ(window.beeps, 2);
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"Attempted function cannot be performed on costbooks."}));
    view->OnChar('x', true); // Ctrl+character
    EXPECT_EQ(window.beeps, 3);
    EXPECT_EQ(doc->GetUndoCount(), undo);
    EXPECT_NE(PositionOf("Studs"), nullptr);
}

TEST_F(CostBookEditViewTest, OverwriteReplacesTheNextCharacterAndAppendsAtTheEnd)
{
    OpenBook();
    CParagraphView::SetInsertMode(false);
    CaretAt("Plates", 0);
    // Two characters replace "Pl", and the length stays at 6.
    Type("Fl");
    ASSERT_NE(PositionOf("Flates"), nullptr);
    // Column 6 is the end of "Flates", where there is nothing left to overwrite. Both characters
    // are appended and the caret ends at 8.
    CaretAt("Flates", 6);
    Type("!?");
    ASSERT_NE(PositionOf("Flates!?"), nullptr);
    EXPECT_EQ(view->GetCaret(), (CostBookCell{LineOf("Flates!?"), 8}));
}

TEST_F(CostBookEditViewTest, BackspaceDeletesBeforeTheCaretOrAWholeUserLineAtItsStart)
{
    OpenBook();
    // Column 3 stands behind the "a" of "Plates". Removing it gives "Pltes" and takes the caret
    // back to 2.
    CaretAt("Plates", 3);
    view->OnChar(8, false);
    ASSERT_NE(PositionOf("Pltes"), nullptr);
    EXPECT_EQ(view->GetCaret().column, 2);

    // Column 0 of a publisher line: nothing, and no undo step left behind.
    const size_t undo = doc->GetUndoCount();
    CaretAt("Studs", 0);
    view->OnChar(8, false);
    EXPECT_EQ(doc->GetUndoCount(), undo);
    EXPECT_NE(PositionOf("Studs"), nullptr);

    AddUserLine("Studs", "Mine");
    CaretAt("Mine", 0);
    // Backspace at the start of an added line removes it without asking, unlike Delete on a
    // selected one. Undo is the way back, so a step must be there.
    view->OnChar(8, false);
    EXPECT_EQ(PositionOf("Mine"), nullptr);
    EXPECT_TRUE(prompt.Asked().empty());
    ASSERT_TRUE(doc->CanUndo());
    view->OnCommand(CostBookCommand::kUndo);
    EXPECT_NE(PositionOf("Mine"), nullptr);
}

TEST_F(CostBookEditViewTest, DeleteOnAWholeLineAsksByItsOrigin)
{
    OpenBook();
    AddUserLine("Plates", "Added");
    CParagraph* changed = doc->GetAt(PositionOf("Header beam"));
    doc->RecordUndo(changed);
    changed->SetText("Changed beam");
    ASSERT_TRUE(changed->IsContinuation());
    // The text was set on the paragraph directly and not by a key, so the window is pumped before
    // the view's lines are used to find it.
    window.Pump(*view);

    struct Case {
        const char* line;
        bool select; // a selection makes the whole paragraph the target
        const char* asked;
        bool gone;
    };
    const Case cases[] = {
        {"Stud wall", false, "Only user-defined paragraphs can be deleted from Costbooks.", false},
        {"Studs", true, "Only user-defined paragraphs can be deleted from Costbooks.", false},
        {"Added", true, "The current line will be deleted.  Continue?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        prompt.Clear();
        // Yes is prepared even for the publisher lines, so their staying on the page shows that
        // the message is a refusal and not a question.
        prompt.Answer(ui::IDYES);
        // The caret alone is enough on the cost line. On a text line Delete would remove a
        // character, so these cases select the line first.
        if (c.select)
            Select(c.line);
        else
            CaretAt(c.line);
        view->OnKeyDown(VK_DELETE, false, false);
        EXPECT_EQ(Prompts(), (std::vector<std::string>{c.asked}));
        EXPECT_EQ(PositionOf(c.line) == nullptr, c.gone);
    }
    // A user-changed publisher line asks to restore the original; No keeps it.
    prompt.Clear();
    // The replacement gets a question of its own. No must leave the user's text on the page.
    prompt.Answer(ui::IDNO);
    CaretAt("Changed beam");
    view->OnKeyDown(VK_DELETE, false, false);
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"Delete changes and restore the original?"}));
    EXPECT_NE(PositionOf("Changed beam"), nullptr);
}

TEST_F(CostBookEditViewTest, DeleteInsideATextLineDeletesTheNextCharacterAndAtTheEndOnlyAUserLine)
{
    OpenBook();
    // Delete takes the character after the caret, so "P" goes and the caret stays at column 0.
    CaretAt("Plates", 0);
    view->OnKeyDown(VK_DELETE, false, false);
    EXPECT_NE(PositionOf("lates"), nullptr);
    EXPECT_EQ(view->GetCaret(), (CostBookCell{LineOf("lates"), 0}));

    // At the end of a publisher line nothing goes; a changed one is restored.
    const int beeps = window.beeps;
    CaretAt("Studs", 5);
    view->OnKeyDown(VK_DELETE, false, false);
    EXPECT_NE(PositionOf("Studs"), nullptr);
    EXPECT_EQ(window.beeps, beeps + 1);
    // Column 5 is the end of "lates", which is now a replacement. Delete there gives back the
    // publisher's "Plates" instead of beeping as it did on "Studs".
    CaretAt("lates", 5);
    view->OnKeyDown(VK_DELETE, false, false);
    EXPECT_NE(PositionOf("Plates"), nullptr);

    AddUserLine("Plates", "Mine");
    CaretAt("Mine", 4);
    view->OnKeyDown(VK_DELETE, false, false);
    EXPECT_EQ(PositionOf("Mine"), nullptr);
}

TEST_F(CostBookEditViewTest, EnterOpensTheWholeTextDialogOrTheCostEditor)
{
    OpenBook();
    std::vector<std::string> shown;
    // The hook stands in for the dialog: it gets the present text, changes it in place and returns
    // true to accept. The list keeps what it was shown.
    view->m_services.editTextLine = [&](std::string& text) {
        shown.push_back(text);
        text = "New\twhole";
        return true;
    };
    int costEdits = 0;
    // The view has to pass the heading and subheading that stand above the cost line. Returning 0
    // counts as cancelled, while the next test returns 1 to accept.
    view->m_services.editCosts = [&](CParagraph&, CParagraph* heading, CParagraph* subheading) {
        ++costEdits;
        EXPECT_EQ(heading ? heading->GetText() : "", "Framing");
        EXPECT_EQ(subheading ? subheading->GetText() : "", "Walls");
        return 0;
    };
    CaretAt("Whole line");
    view->OnChar('\r', false);
    EXPECT_EQ(shown, (std::vector<std::string>{"Whole line"}));
    EXPECT_NE(PositionOf("New\twhole"), nullptr);
    EXPECT_EQ(doc->GetUndoCount(), 1u);

    CaretAt("Stud wall");
    view->OnChar('\r', false);
    EXPECT_EQ(costEdits, 1);
    EXPECT_EQ(doc->GetUndoCount(), 1u); // the cancelled editor dropped its record

    // On a text line Enter inserts a text line after it.
    const int32_t count = view->GetLineCount();
    // The caret is inside the word, yet the text is not split: "Studs" stays whole and the new
    // line below it is empty.
    CaretAt("Studs", 2);
    view->OnChar('\r', false);
    EXPECT_EQ(view->GetLineCount(), count + 1);
    EXPECT_EQ(view->GetCaret(), (CostBookCell{LineOf("Studs") + 1, 0}));
    EXPECT_EQ(LineTexts()[static_cast<size_t>(LineOf("Studs") + 1)], "");
}

TEST_F(CostBookEditViewTest, InsertACostLineCopiesTheNearestCostLineWithZeroCosts)
{
    OpenBook();
    CParagraph* made = nullptr;
    view->m_services.editCosts = [&](CParagraph& p, CParagraph*, CParagraph*) {
        // The address is kept to find the paragraph again after the command, which works because
        // the accepted line stays in the document.
        made = &p;
        return 1;
    };
    // At the end of a text-only block; the next cost line is two paragraphs further down.
    CaretAt("Notes", 3);
    view->OnCommand(CostBookCommand::kInsertCostLine);
    ASSERT_NE(made, nullptr);
    const CParagraph* source = doc->GetAt(PositionOf("Header beam"));
    EXPECT_EQ(made->GetType(), source->GetType());
    EXPECT_EQ(made->GetText(), source->GetText());
    const ParaParseStruct& costs = *made->GetCostRecord();
    // What describes the work is copied from the source: craft code, unit and labor rate. The
    // quantity, unit and total values below start at zero, for the user to fill in.
    EXPECT_EQ(costs.CraftCode, "CA");
    EXPECT_EQ(costs.Unit, source->GetCostRecord()->Unit);
    EXPECT_EQ(costs.LaborRate.GetValue(), source->GetCostRecord()->LaborRate.GetValue());
    for (const CCurrency* value : {&costs.Qty, &costs.UnitHours, &costs.UnitMaterial, &costs.UnitLabor,
                                   &costs.TotalMaterial, &costs.TotalLabor, &costs.TotalHours})
        EXPECT_EQ(value->GetValue(), 0.0);
    // After the caret paragraph, the caret on the new line.
    EXPECT_EQ(doc->FindParagraph(made), [&] {
        POSITION p = PositionOf("Notes");
        doc->GetNext(p);
        return p;
    }());
    EXPECT_EQ(view->GetLineParagraph(view->GetCaret().line), made);
}

TEST_F(CostBookEditViewTest, InsertACostLineWithoutTemplateAsksTheKindAndCancelInsertsNothing)
{
    Open({Page(1, {Text("Alone")})});
    ASSERT_TRUE(doc->CanEditPages());
    int asked = 0;
    // The page has no cost line to copy, so the view asks for a kind. An empty optional means
    // cancelled, and neither a line nor an undo step may be left behind.
    view->m_services.chooseCostKind = [&]() -> std::optional<int> {
        ++asked;
        return std::nullopt;
    };
    const int32_t count = view->GetLineCount();
    view->SetCaret(0, 0, false);
    view->OnCommand(CostBookCommand::kInsertCostLine);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(view->GetLineCount(), count);
    EXPECT_EQ(doc->GetUndoCount(), 0u);
}

TEST_F(CostBookEditViewTest, ATextLineGoesBeforeAtColumnZeroOfTheFirstLine)
{
    OpenBook();
    CaretAt("Plates", 0);
    view->OnCommand(CostBookCommand::kInsertTextLine);
    // The line number is read after the insert, which has moved "Plates" down by one. The new
    // empty line is therefore at plates - 1, with the caret on it.
    const int32_t plates = LineOf("Plates");
    EXPECT_EQ(LineTexts()[static_cast<size_t>(plates - 1)], "");
    EXPECT_EQ(view->GetCaret(), (CostBookCell{plates - 1, 0}));
}

TEST_F(CostBookEditViewTest, FeaturesEmptiedAskBeforeTheyGoAndAreKeptOnNo)
{
    OpenBook();
    CParagraph* studs = doc->GetAt(PositionOf("Studs"));
    CParagraphAttributes attributes;
    attributes.SetTabs("TEXT");
    studs->SetAttributes(attributes);
    // The hook accepts the dialog with the features emptied. That combination leads to the
    // question, and the answer decides whether the attributes go.
    view->m_services.editFeatures = [](std::unique_ptr<CParagraphAttributes>& features) {
        features.reset();
        return true;
    };
    CaretAt("Studs");
    prompt.Answer(ui::IDNO);
    view->OnShowFeatures();
    EXPECT_NE(studs->GetAttributes(), nullptr);
    prompt.Answer(ui::IDYES);
    view->OnShowFeatures();
    EXPECT_EQ(studs->GetAttributes(), nullptr);
    // The same question must come twice, once for each call, so the earlier No is not remembered.
    EXPECT_EQ(Prompts(), (std::vector<std::string>(2, "This will delete the features from this paragraph.  Are you sure?")));
}

// What differs between the costbook view's lines and a fresh layout of the page's paragraphs: each
// shown text paragraph laid out anew, the view's lines the paragraphs' lines in order with their
// heights, the caret inside its line; empty when nothing.
std::string LayoutDifference(CCostBookDoc& doc, const CCostBookView& view)
{
    std::unique_ptr<CDC> dc = ModelServices().CreateDisplayContext();
    // Line counts, heights and character counts are asked for with the view's own flags, since
    // other flags could give different values for the same paragraph.
    const uint32_t flags = view.GetLayoutFlags();
    std::ostringstream out;
    for (int32_t line = 0; line < view.GetLineCount();) {
        CParagraph* p = view.GetLineParagraph(line);
        if (!p) return "a line without its paragraph";
        const std::string text = p->GetText();
        if (p->GetType() == 0) {
            // Layout works on the paragraph itself, so its present lines are copied first. A stale
            // layout shows up as a difference between the copies and the new values.
            const auto chars = p->GetLineChars();
            const auto extents = p->GetLineExtents();
            p->Layout(dc.get(), doc.GetPageWidth(), doc.GetPageHeight());
            if (chars != p->GetLineChars() || extents != p->GetLineExtents()) {
                out << "\"" << text << "\": its lines differ from a fresh layout";
                return out.str();
            }
        }
        const int count = p->GetLineCount(flags);
        for (int k = 0; k < count; ++k, ++line) {
            // A paragraph may claim more lines than the view has left, so the index is checked
            // before the record is fetched. A missing record counts as a difference.
            const CostBookLine* record = line < view.GetLineCount() ? view.GetLine(line) : nullptr;
            if (!record || view.GetLineParagraph(line) != p || record->lineInParagraph != k ||
                record->height != p->GetLineHeight(k, flags)) {
                out << "\"" << text << "\": line " << k << " of " << count << " is not the view's line " << line;
                return out.str();
            }
        }
    }
    const CostBookCell caret = view.GetCaret();
    // The caret may stand right behind the last character, so a column equal to the count is fine
    // and one beyond it is not.
    if (const CParagraph* p = view.GetLineParagraph(caret.line);
        p && caret.column > p->GetLineCharCount(view.GetLine(caret.line)->lineInParagraph, flags)) {
        out << "the caret stands at column " << caret.column << " past the end of \"" << p->GetText() << "\"";
        return out.str();
    }
    return {};
}

// Random keys, Backspace, Delete and End on the page's text lines (publisher lines become user
// lines when edited) and Undo between them: after every step the view's lines are a fresh layout
// of the page's paragraphs. The seed and the step are printed on a failure.
TEST_F(CostBookEditViewTest, AfterEveryEditAndUndoTheLinesAreAFreshLayout)
{
    OpenBook();
    std::string words;
    // Forty words of six characters make 240, long enough to wrap, so edits can move words between
    // the lines of one paragraph.
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i % 10) + " ";
    AddUserLine("Studs", words);
    AddUserLine("Plates", "Excavate footing trench, mini excavator");
    const unsigned seed = 118;
    std::mt19937 random(seed);
    // The result lies between 0 and n - 1, and max keeps the modulo from dividing by zero. Taking
    // it straight from mt19937, whose output the standard fixes, repeats the same steps from the
    // same seed on other platforms.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(std::max(n, 1))); };
    std::string log;
    for (int step = 0; step < 300; ++step) {
        // The list is built anew in each step, because the previous edit or undo may have added,
        // removed or rewrapped lines.
        std::vector<int32_t> textLines;
        for (int32_t line = 0; line < view->GetLineCount(); ++line)
            if (const CParagraph* p = view->GetLineParagraph(line); p && p->GetType() == 0) textLines.push_back(line);
        ASSERT_FALSE(textLines.empty());
        // The first step always places the caret. Later about half the steps leave it where the
        // last action put it, so runs of keys at one place are tried too.
        if (step == 0 || pick(2)) {
            const int32_t line = textLines[static_cast<size_t>(pick(static_cast<int>(textLines.size())))];
            const CParagraph* p = view->GetLineParagraph(line);
            // The added 1 lets the caret land behind the last character as well: a line of 5
            // characters gives columns 0 to 5.
            view->SetCaret(line, pick(p->GetLineCharCount(view->GetLine(line)->lineInParagraph, 0) + 1), false);
        }
        std::ostringstream what;
        what << "line " << view->GetCaret().line << " column " << view->GetCaret().column << ": ";
        // Of the nine values, 0 to 3 type a character, 4 is Backspace, 5 Delete, 6 End, and 7 and
        // 8 undo.
        const int action = pick(9);
        if (action <= 3) {
            // The space among the keys matters, since it makes new places where a line can wrap.
            const char key = "xY z"[pick(4)];
            what << "key " << key;
            view->OnChar(static_cast<unsigned char>(key), false);
        } else if (action == 4) {
            what << "Backspace";
            view->OnChar(8, false);
        } else if (action == 5) {
            what << "Delete";
            view->OnKeyDown(VK_DELETE, false, false);
        } else if (action == 6) {
            what << "End";
            view->OnKeyDown(VK_END, false, false);
        } else {
            what << "Undo";
            if (doc->CanUndo()) view->OnCommand(CostBookCommand::kUndo);
        }
        window.Pump(*view);
        // The step is logged before the check, so the list printed on a failure ends with the step
        // that caused it.
        log += std::to_string(step) + " " + what.str() + "\n";
        const std::string difference = LayoutDifference(*doc, *view);
        ASSERT_EQ(difference, "") << "seed " << seed << ", step " << step << " (" << what.str() << ")\nsteps:\n" << log;
    }
}

} // namespace
