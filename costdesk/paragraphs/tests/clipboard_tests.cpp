/*
 * Drives the document's clipboard path from end to end: select a range, extract or delete it,
 * render it in the private, plain and rich text forms, then parse a block and insert the result.
 * The table tests fill a document, lay it out, run one operation and compare paragraph texts with
 * the expected lists. Parsing fills the extract list and a successful insertion empties it, so the
 * two go in that order. Dialog factories, the archive version and the device metrics are shared by
 * the process, and the tests that change them put them back.
 */
#include "TestSupport.h"

#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/paragraphs/TextPosition.h"
#include "ParagraphPasteFuzz.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/ui/testsupport/ScriptedCostDialogs.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <stdexcept>

namespace {

// A text kind that records the formats it renders, or throws on rendering when asked to.
class RecordingText : public CParagraphPT_TEXT {
    // Together with IMPLEMENT_SERIAL below, this gives the class a runtime class of its own, which
    // CArchive needs to store an object under its class.
    DECLARE_SERIAL(RecordingText)
public:
    // One list serves all instances, because the test wants the order of renderings across
    // paragraphs. It keeps growing until a test clears it.
    static std::vector<UINT>& Rendered()
    {
        static std::vector<UINT> formats;
        return formats;
    }
    static bool& Throws()
    {
        static bool value = false;
        return value;
    }
    int RenderFormat(UINT format, uint32_t flags, CFile* file) override
    {
        // The format is noted before the throw, so a failed rendering still shows in the list.
        Rendered().push_back(format);
        if (Throws()) throw CFileException(CFileException::diskFull);
        return CParagraphPT_TEXT::RenderFormat(format, flags, file);
    }
};
IMPLEMENT_SERIAL(RecordingText, CParagraphPT_TEXT, 1)

struct Para {
    int type;
    const char* text;
    const char* attributes = nullptr;
};

class ScriptedPasteOption : public CPasteOptionDlg {
public:
    explicit ScriptedPasteOption(int answer) : m_answer(answer) {}
    int DoModal() override { return m_answer; }

private:
    int m_answer;
};

struct PasteOptionScope {
    explicit PasteOptionScope(int answer)
    {
        // The answer is captured by value because the factory is called after the constructor has
        // returned.
        previous = SetPasteOptionFactory([answer] { return std::make_unique<ScriptedPasteOption>(answer); });
    }
    ~PasteOptionScope() { SetPasteOptionFactory(previous); }
    PasteOptionFactory previous;
};

class ClipboardTest : public ::testing::Test {
protected:
    ClipboardTest() : doc(GetDefaultStyleTable(), GetDefaultStyleTableCount()) { doc.AddObserver(&view); }

    // ASSERT macros return from the function they stand in, so a failure here leaves FillDoc and
    // not the test that called it. They also need a void function, which is why the document comes
    // in by reference.
    static void FillDoc(CParagraphDoc& d, std::initializer_list<Para> paragraphs)
    {
        d.DeleteContents();
        for (const Para& p : paragraphs) {
            CParagraph* paragraph = CreateParagraphObject(p.type);
            ASSERT_TRUE(d.AppendParagraph(paragraph));
            if (ParagraphTypeIsCost(p.type))
                ASSERT_GT(paragraph->SetFromString(p.text, "", 0), 0) << p.text;
            else
                paragraph->SetText(p.text);
            if (p.attributes) {
                CParagraphAttributes attributes;
                ASSERT_EQ(attributes.Parse(p.attributes), CParagraphAttributes::ParseOk);
                paragraph->SetAttributes(attributes);
            }
        }
        // Positions used by the tests refer to view lines, so the layout must follow the content.
        // The flag is cleared last, which lets a test read IsModified as the result of its own
        // operation.
        Relayout(d);
        d.SetModifiedFlag(FALSE);
    }
    void Fill(std::initializer_list<Para> paragraphs)
    {
        FillDoc(doc, paragraphs);
        // Drops the updates caused by filling, so a test sees just those of the operation it runs.
        view.updates.clear();
    }
    static void Relayout(CParagraphDoc& d)
    {
        CFixedMetricDC dc;
        d.LayoutParagraphs(&dc, d.GetPageWidth(), d.GetPageHeight(), FALSE);
    }
    static POSITION At(const CParagraphDoc& d, int index)
    {
        POSITION pos = d.GetHeadPosition();
        for (int i = 0; i < index && pos; ++i) d.GetNext(pos);
        return pos;
    }
    POSITION At(int index) const { return At(doc, index); }
    // Every paragraph here fits one line, so the view line is the paragraph's index.
    static CTextPosition Pos(CParagraphDoc& d, int index, int offset)
    {
        return CTextPosition(&d, At(d, index), 0, index, offset, 0);
    }
    CTextPosition Pos(int index, int offset) { return Pos(doc, index, offset); }
    // The two positions may come in either order, as the range sorts them. Equal ones leave no
    // selection at all, which tests use to get an empty range.
    static CSelectionRange Select(const CTextPosition& anchor, const CTextPosition& end)
    {
        CSelectionRange selection;
        selection.Begin(anchor);
        selection.Finish(end);
        return selection;
    }
    // A cost line's text is its description and tabs without the prices: "Elbow\t\t1\t2\t3\t4"
    // reads back as "Elbow\t\t". The expected lists below are written that way.
    static std::vector<std::string> TextsOf(const CParagraphList& list)
    {
        std::vector<std::string> out;
        for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos)->GetText());
        return out;
    }
    static std::vector<int> TypesOf(const CParagraphList& list)
    {
        std::vector<int> out;
        for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos)->GetType());
        return out;
    }
    std::vector<std::string> Texts() { return TextsOf(doc.GetParagraphs()); }
    std::vector<std::string> Extracted() { return TextsOf(doc.GetExtractList()); }
    // The view carries its own length, so a NUL inside the text is copied like any other byte and
    // none is added at the end.
    static std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }
    static UINT Version(int v) { return ModelServices().GetEstimateClipboardFormat(v); }

    CParagraphDoc doc;
    RecordingView view;
};

} // namespace

// ---- positions and selections ----

TEST(TextPosition, EqualityOrderAndSelection)
{
    CParagraphDoc doc;
    int node = 0;
    // Comparing positions needs just a distinct non-null value, so the address of a local will do.
    // Nothing here may walk the list from it.
    POSITION p = reinterpret_cast<POSITION>(&node);
    const CTextPosition base(&doc, p, 1, 5, 3, 4);
    // Each field alone makes positions differ; only the view line and offset order them.
    EXPECT_FALSE(base == CTextPosition(nullptr, p, 1, 5, 3, 4));
    EXPECT_FALSE(base == CTextPosition(&doc, nullptr, 1, 5, 3, 4));
    EXPECT_FALSE(base == CTextPosition(&doc, p, 0, 5, 3, 4));
    EXPECT_FALSE(base == CTextPosition(&doc, p, 1, 6, 3, 4));
    EXPECT_FALSE(base == CTextPosition(&doc, p, 1, 5, 2, 4));
    EXPECT_FALSE(base == CTextPosition(&doc, p, 1, 5, 3, 0));
    EXPECT_TRUE(base == CTextPosition(&doc, p, 1, 5, 3, 4));
    EXPECT_TRUE(CTextPosition(&doc, p, 9, 5, 2, 9) < base);
    EXPECT_TRUE(base < CTextPosition(nullptr, nullptr, 0, 6, 0, 0));
    // Equal line and offset mean neither is before the other, even though the two positions are
    // not equal.
    EXPECT_FALSE(base < CTextPosition(nullptr, nullptr, 0, 5, 3, 0));

    CSelectionRange selection;
    EXPECT_TRUE(selection.Begin(base));
    EXPECT_EQ(selection.Finish(base), 1); // at the anchor: dropped
    EXPECT_FALSE(selection.Exists());
    EXPECT_EQ(selection.IsEmptyOrNone(), 1);
    EXPECT_EQ(selection.Contains(5, 3), 0);

    // Made backwards: the start is the end position.
    const CTextPosition later(&doc, p, 0, 7, 2, 4);
    selection.Begin(later);
    // SetEnd moves the end while the selection is still being made; Finish then fixes it,
    // returning 0 for a kept selection where the dropped one gave 1.
    EXPECT_TRUE(selection.SetEnd(base));
    EXPECT_EQ(selection.Finish(base), 0);
    EXPECT_FALSE(selection.IsExtending());
    EXPECT_TRUE(selection.GetStart() == base);
    EXPECT_TRUE(selection.GetStop() == later);
    const struct {
        int line, offset, inside;
    } cases[] = {{5, 3, 1}, {7, 2, 1}, {6, 0, 1}, {5, 4, 1}, {5, 2, 0}, {7, 3, 0}, {4, 9, 0}};
    for (const auto& c : cases) EXPECT_EQ(selection.Contains(c.line, c.offset), c.inside) << c.line << "," << c.offset;
    EXPECT_TRUE(selection.IsBeforeStart(5, 2));
    EXPECT_FALSE(selection.IsBeforeStart(5, 3));
    EXPECT_EQ(selection.Clear(), 1);
    EXPECT_FALSE(selection.Exists());
}

// ---- extraction ----

TEST_F(ClipboardTest, CopyTakesTheSectionInForceOnce)
{
    Fill({{1, "Page 7"}, {2, "Plumbing"}, {3, "Pipes\t\tSmall\tLarge"}, {0, "first text"}, {0, "second text"}});
    // From inside the first text into the second: the page, heading and subheading go first,
    // then only the selected characters.
    ASSERT_TRUE(doc.ExtractRange(Select(Pos(3, 2), Pos(4, 3)), CParagraphDoc::kExtractCopy, 0));
    EXPECT_EQ(TypesOf(doc.GetExtractList()), (std::vector<int>{1, 2, 3, 0, 0}));
    // The start offset is the first character taken and the end offset the first one left: 2 in
    // "first text" gives "rst text", and 3 in "second text" gives "sec".
    EXPECT_EQ(Extracted()[3], "rst text");
    EXPECT_EQ(Extracted()[4], "sec");
    // Starting at the heading itself: it is copied as part of the range, not again as context.
    ASSERT_TRUE(doc.ExtractRange(Select(Pos(2, 0), Pos(1, 0)), CParagraphDoc::kExtractCopy, 0));
    // Just the page is added as context; the heading and subheading lie in the range, which was
    // selected backwards, so three lines come out and not five.
    EXPECT_EQ(TypesOf(doc.GetExtractList()), (std::vector<int>{1, 2, 3}));
    for (POSITION pos = doc.GetExtractList().GetHeadPosition(); pos;)
        EXPECT_EQ(doc.GetExtractList().GetNext(pos)->GetOwner(), &doc);
    // The document itself is untouched by copies.
    EXPECT_EQ(Texts().size(), 5u);
    EXPECT_FALSE(doc.IsModified());
    // Mode 2 is refused although the range is a valid one, so the mode value is checked as well as
    // the selection.
    EXPECT_FALSE(doc.ExtractRange(Select(Pos(3, 0), Pos(4, 1)), 2, 0));
}

TEST_F(ClipboardTest, CopiedCostLinesAndTheirDescriptions)
{
    struct Case {
        const char* name;
        std::vector<Para> paragraphs;
        int from, fromOffset, to, toOffset;
        std::vector<std::string> extracted;
    };
    // The volume line is selected alone, yet its heading comes as context and the nearest text,
    // found beyond that heading, replaces its own wording. With no text above, the wording becomes
    // empty. In the Long case "Long\tone " and " Long two" turn into "Long one Long two": the tab
    // becomes a space and the gap between them closes to one. That goes before "Elbow", the two
    // copied texts leave the list, and the blank line between them stays as "".
    const Case cases[] = {
        {"part of a cost line copies it whole",
         {{0, "before"}, {9, "Elbow\t\t1\t2\t3\t4"}},
         1, 2, 1, 3, {"Elbow\t\t"}},
        {"part of a text copies its characters",
         {{0, "abcdef"}},
         0, 1, 0, 4, {"bcd"}},
        {"a volume line takes the text above",
         {{0, "Copper pipe"}, {2, "Heading"}, {9, "small volume\t\t1\t2\t3\t4"}},
         2, 0, 2, 1, {"Heading", "Copper pipe"}},
        {"a volume line without text above",
         {{9, "LARGE VOLUME\t\t1\t2\t3\t4"}},
         0, 0, 0, 1, {""}},
        {"Long texts join in front and their copies go",
         {{0, "Plain"}, {0, "Long\tone ", "Long"}, {32, ""}, {0, " Long two", "Long"}, {9, "Elbow\t\t1\t2\t3\t4"}},
         1, 0, 4, 1, {"", "Long one Long two Elbow\t"}},
        {"a plain text above stops the walk",
         {{0, "Long one", "Long"}, {0, "plain"}, {9, "Elbow\t\t1\t2\t3\t4"}},
         0, 0, 2, 1, {"Long one", "plain", "Elbow\t\t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fill takes an initializer_list, which a vector cannot supply, so the table tests repeat
        // its steps here.
        doc.DeleteContents();
        for (const Para& p : c.paragraphs) {
            CParagraph* paragraph = CreateParagraphObject(p.type);
            doc.AppendParagraph(paragraph);
            if (ParagraphTypeIsCost(p.type))
                ASSERT_GT(paragraph->SetFromString(p.text, "", 0), 0);
            else
                paragraph->SetText(p.text);
            if (p.attributes) {
                CParagraphAttributes attributes;
                attributes.Parse(p.attributes);
                paragraph->SetAttributes(attributes);
            }
        }
        Relayout(doc);
        ASSERT_TRUE(doc.ExtractRange(Select(Pos(c.from, c.fromOffset), Pos(c.to, c.toOffset)),
                                     CParagraphDoc::kExtractCopy, 0));
        EXPECT_EQ(Extracted(), c.extracted);
    }
}

TEST_F(ClipboardTest, DeletingRanges)
{
    struct Case {
        const char* name;
        std::vector<Para> paragraphs;
        int from, fromOffset, to, toOffset;
        std::vector<std::string> after;
        std::vector<std::string> extracted;
    };
    // Texts join when the range starts at the end of the first one: from "abc" at 3 to "defgh" at
    // 2, nothing and "de" are taken, and "abc" plus "fgh" becomes one paragraph. Starting at 1
    // instead leaves "a" and "fgh" apart. The type 29 line is copied into the extract list but
    // stays in the document, while a cost line between two texts leaves it whole, after which its
    // neighbours join.
    const Case cases[] = {
        {"end of one text into the next joins", {{0, "abc"}, {0, "defgh"}}, 0, 3, 1, 2, {"abcfgh"}, {"", "de"}},
        {"middle to middle leaves two", {{0, "abc"}, {0, "defgh"}}, 0, 1, 1, 2, {"a", "fgh"}, {"bc", "de"}},
        {"inside one paragraph", {{0, "abcdef"}}, 0, 1, 0, 4, {"aef"}, {"bcd"}},
        {"a generated line stays", {{0, "abc"}, {29, "div"}, {0, "def"}}, 0, 1, 2, 1, {"a", "div", "ef"},
         {"bc", "div", "d"}},
        {"a cost line goes whole", {{0, "abc"}, {9, "Elbow\t\t1\t2\t3\t4"}, {0, "def"}}, 0, 3, 2, 0,
         {"abcdef"}, {"", "Elbow\t\t", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.DeleteContents();
        for (const Para& p : c.paragraphs) {
            CParagraph* paragraph = CreateParagraphObject(p.type);
            doc.AppendParagraph(paragraph);
            if (ParagraphTypeIsCost(p.type))
                paragraph->SetFromString(p.text, "", 0);
            else
                paragraph->SetText(p.text);
        }
        Relayout(doc);
        doc.SetModifiedFlag(FALSE);
        ASSERT_TRUE(doc.ExtractRange(Select(Pos(c.from, c.fromOffset), Pos(c.to, c.toOffset)),
                                     CParagraphDoc::kExtractDelete, 0));
        EXPECT_EQ(Texts(), c.after);
        EXPECT_EQ(Extracted(), c.extracted);
        EXPECT_TRUE(doc.IsModified());
        // The extracted paragraphs must be separate from those still in the document; one object
        // in both lists would let a change to either reach the other.
        for (POSITION pos = doc.GetExtractList().GetHeadPosition(); pos;)
            EXPECT_FALSE(doc.GetParagraphs().Contains(doc.GetExtractList().GetNext(pos)));
    }
}

TEST_F(ClipboardTest, LosingTheLastEditableParagraph)
{
    // Of these four types just the text counts as editable, so deleting its nine characters leaves
    // nothing to type in. The replacement goes before the type 29 line, where the old text stood.
    Fill({{1, "Page"}, {2, "Heading"}, {0, "only text"}, {29, ""}});
    // The deleting extraction leaves a fresh text after the page and heading and keeps the
    // document modified, so the deletion is not lost by a close without saving.
    ASSERT_TRUE(doc.ExtractRange(Select(Pos(2, 0), Pos(2, 9)), CParagraphDoc::kExtractDelete, 0));
    EXPECT_EQ(TypesOf(doc.GetParagraphs()), (std::vector<int>{1, 2, 0, 29}));
    EXPECT_EQ(Texts()[2], "");
    EXPECT_TRUE(doc.IsModified());

    // Called by itself, the flag stays what it was.
    Fill({{1, "Page"}, {29, ""}});
    // TRUE means a paragraph was added. It goes after the page and heading lines and before the
    // type 29 line, or at the end when there is none.
    EXPECT_TRUE(doc.EnsureEditableParagraph());
    EXPECT_EQ(TypesOf(doc.GetParagraphs()), (std::vector<int>{1, 0, 29}));
    EXPECT_FALSE(doc.IsModified());
    Fill({{1, "Page"}, {2, "Heading"}});
    // The flag is set this time, so both of its values are shown to survive the call.
    doc.SetModifiedFlag(TRUE);
    EXPECT_TRUE(doc.EnsureEditableParagraph());
    EXPECT_EQ(TypesOf(doc.GetParagraphs()), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(doc.IsModified());
    // The call before has added a text, so there is nothing to do and the answer is FALSE.
    EXPECT_FALSE(doc.EnsureEditableParagraph());
}

// ---- DeleteSelection ----

TEST_F(ClipboardTest, DeleteSelection)
{
    Fill({{0, "abc"}});
    // Equal positions and a selection that was never begun are both refused: the text, the
    // modified flag and the observers are left alone.
    EXPECT_FALSE(doc.DeleteSelection(Select(Pos(0, 1), Pos(0, 1)), 'x', 0));
    CSelectionRange none;
    EXPECT_FALSE(doc.DeleteSelection(none, 'x', 0));
    EXPECT_EQ(Texts(), std::vector<std::string>{"abc"});
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(view.updates.empty());

    struct Case {
        const char* name;
        std::vector<Para> paragraphs;
        int from, fromOffset, to, toOffset;
        char typed;
        std::vector<std::string> after;
    };
    // The typed character takes the place of the range. When whole paragraphs go, it gets a new
    // text of its own: "X" stands before "def" and is not joined to it. The same happens after a
    // partly selected cost line, which goes whole. Inside a text it lands at the start offset, so
    // "Hello" without "el" becomes "HXlo". A NUL means deletion alone, which here joins "Hello"
    // and "rld".
    const Case cases[] = {
        {"over the document's first paragraph", {{0, "abc"}, {0, "def"}}, 0, 0, 1, 0, 'X', {"X", "def"}},
        {"over a whole paragraph after another", {{0, "abc"}, {9, "Elbow\t\t1\t2\t3\t4"}, {0, "def"}}, 1, 0, 2, 0,
         'X', {"abc", "X", "def"}},
        {"inside a paragraph", {{0, "Hello"}}, 0, 1, 0, 3, 'X', {"HXlo"}},
        {"from a paragraph's start into it", {{0, "Hello"}}, 0, 0, 0, 3, 'X', {"Xlo"}},
        {"over part of a cost line", {{0, "abc"}, {9, "Elbow\t\t1\t2\t3\t4"}}, 1, 2, 1, 4, 'X', {"abc", "X"}},
        {"no character", {{0, "Hello"}, {0, "World"}}, 0, 5, 1, 2, '\0', {"Hellorld"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.DeleteContents();
        for (const Para& p : c.paragraphs) {
            CParagraph* paragraph = CreateParagraphObject(p.type);
            doc.AppendParagraph(paragraph);
            if (ParagraphTypeIsCost(p.type))
                paragraph->SetFromString(p.text, "", 0);
            else
                paragraph->SetText(p.text);
        }
        Relayout(doc);
        doc.SetModifiedFlag(FALSE);
        view.updates.clear();
        ASSERT_TRUE(doc.DeleteSelection(Select(Pos(c.from, c.fromOffset), Pos(c.to, c.toOffset)), c.typed, 0));
        EXPECT_EQ(Texts(), c.after);
        EXPECT_TRUE(doc.IsModified());
        // Unlike a deleting ExtractRange, this call keeps nothing of what it removed for a later
        // paste.
        EXPECT_TRUE(doc.GetExtractList().IsEmpty());
        ASSERT_FALSE(view.updates.empty());
        // RecordedUpdate leaves these fields at 0 unless a CParaViewHint arrives, so the two
        // checks also show that the last update carried one.
        EXPECT_EQ(view.updates.back().layout, 1);
        EXPECT_EQ(view.updates.back().rebuild, 1);
    }
}

// ---- renderings ----

TEST_F(ClipboardTest, RenderingsAndTheirOrder)
{
    Fill({{0, "one"}, {0, "two"}});
    // Recording copies of what the document holds.
    for (POSITION pos = doc.GetHeadPosition(); pos;) {
        // GetNext moves pos on before the old paragraph is deleted, so the walk does not continue
        // from a removed node. The saved position marks where the replacement goes in.
        POSITION at = pos;
        CParagraph* old = doc.GetNext(pos);
        auto* recording = new RecordingText;
        recording->SetText(old->GetText());
        doc.InsertParagraphBefore(at, recording);
        doc.DeleteParagraph(old);
    }
    Relayout(doc);
    // Anything recorded earlier in the process goes, so the list starts with the copy below.
    RecordingText::Rendered().clear();
    COleDataSource source;
    const CSelectionRange selection = Select(Pos(0, 0), Pos(1, 3));
    ASSERT_EQ(doc.CopyToDataSource(&source, selection, 0), S_OK);
    const UINT rtf = ModelServices().GetRichTextClipboardFormat();
    // Paragraph by paragraph, each in every format in turn.
    EXPECT_EQ(RecordingText::Rendered(),
              (std::vector<UINT>{Version(2), Version(1), CF_TEXT, rtf, Version(2), Version(1), CF_TEXT, rtf}));
    // The formats are offered in another order than they are rendered: rich text moves up behind
    // version 2, ahead of version 1 and plain text. A program that takes the first format it knows
    // depends on this order.
    std::vector<UINT> cached;
    for (const auto& item : source.GetItems()) cached.push_back(item.format);
    EXPECT_EQ(cached, (std::vector<UINT>{Version(2), rtf, Version(1), CF_TEXT}));

    const std::vector<uint8_t>& rich = *source.Find(rtf);
    const std::string richText(rich.begin(), rich.end());
    EXPECT_EQ(richText.substr(0, kRtfClipboardHeader.size()),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl {\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
              "\\margl1080\\margr1080\\margt720\\margb720\r\n");
    EXPECT_EQ(richText.substr(richText.size() - 4), "}}\r\n");
    const std::vector<uint8_t>& v1 = *source.Find(Version(1));
    // The block opens with its paragraph count in two bytes, low byte first, so two paragraphs
    // give 2 and 0.
    EXPECT_EQ(v1[0], 2);
    EXPECT_EQ(v1[1], 0);

    // An empty selection renders nothing, and nothing reaches the data source.
    COleDataSource empty;
    EXPECT_FALSE(doc.RenderClipboard(Select(Pos(0, 1), Pos(0, 1)), CF_TEXT, 0, 1));
    EXPECT_EQ(doc.CopyToDataSource(&empty, Select(Pos(0, 1), Pos(0, 1)), 0), E_FAIL);
    EXPECT_TRUE(empty.IsEmpty());

    // A rendering that throws leaves the paragraph archive version as it was.
    SetArchiveFileVersion(1);
    RecordingText::Throws() = true;
    EXPECT_THROW(doc.RenderClipboard(selection, Version(2), 0, 1), CFileException);
    // Version 1 was set beforehand because it differs from the form being rendered; a rendering
    // that left its own version behind would show here.
    EXPECT_EQ(GetArchiveFileVersion(), 1);
    // RenderClipboard lets the exception through, while CopyToDataSource turns it into E_FAIL and
    // caches nothing.
    EXPECT_EQ(doc.CopyToDataSource(&empty, selection, 0), E_FAIL);
    EXPECT_TRUE(empty.IsEmpty());
    // Both the throwing switch and the archive version outlive this test, so they are put back for
    // the ones after it.
    RecordingText::Throws() = false;
    SetArchiveFileVersion(2);
    EXPECT_EQ(GetArchiveFileVersion(), 2);
}

// ---- paste ----

TEST_F(ClipboardTest, TextForms)
{
    struct Case {
        const char* name;
        std::string data;
        BOOL result;
        std::vector<std::string> paragraphs;
    };
    // A final line end starts one more, empty paragraph, and an empty block is one empty paragraph
    // and not a failure. A CR must be followed by LF, even at the very end. The NUL case passes
    // the length 9 explicitly, since the string would otherwise stop at the NUL and the characters
    // behind it would not be tested.
    const Case cases[] = {
        {"two lines", "abc\r\ndef", TRUE, {"abc", "def"}},
        {"a final line end", "abc\r\ndef\r\n", TRUE, {"abc", "def", ""}},
        {"LF alone", "a\nb", TRUE, {"a", "b"}},
        {"a lone CR", "a\rb", FALSE, {}},
        {"CR at the end", "a\r", FALSE, {}},
        {"a NUL ends the text", std::string("ab\0cd\r\nef", 9), TRUE, {"ab"}},
        {"empty", "", TRUE, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> block = Bytes(c.data);
        EXPECT_EQ(doc.ParseClipboardData(CF_TEXT, &block), c.result);
        if (c.result) {
            EXPECT_EQ(Extracted(), c.paragraphs);
        }
    }
    const std::vector<uint8_t> block = Bytes("x");
    // Rich text is written for other programs but not read back, so even a filled block is refused
    // in that format.
    EXPECT_FALSE(doc.ParseClipboardData(ModelServices().GetRichTextClipboardFormat(), &block));
    EXPECT_FALSE(doc.ParseClipboardData(CF_TEXT, nullptr));
}

TEST_F(ClipboardTest, PastingTextAtACaret)
{
    struct Case {
        const char* name;
        std::vector<Para> paragraphs;
        int at, offset;
        const char* data;
        std::vector<std::string> after;
        int caretParagraph, caretOffset;
    };
    // The caret ends behind the pasted text: 6 plus the four characters of "big " is 10 in the
    // same paragraph, and after "one\r\ntwo" it is 3 in the second, in front of "world". At offset
    // 0 the first pasted line becomes the first paragraph, with no empty one left before it.
    const Case cases[] = {
        {"one line goes inline", {{0, "Hello world"}}, 0, 6, "big ", {"Hello big world"}, 0, 10},
        {"several split and the last joins the rest", {{0, "Hello world"}, {0, "next"}}, 0, 6, "one\r\ntwo",
         {"Hello one", "twoworld", "next"}, 1, 3},
        {"several at the end of a text", {{0, "abc"}, {0, "xyz"}}, 0, 3, "1\n2\n3", {"abc1", "2", "3", "xyz"}, 2, 1},
        {"several at a paragraph's start", {{0, "abc"}}, 0, 0, "1\n2", {"1", "2abc"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.DeleteContents();
        for (const Para& p : c.paragraphs) {
            CParagraph* paragraph = CreateParagraphObject(p.type);
            doc.AppendParagraph(paragraph);
            paragraph->SetText(p.text);
        }
        Relayout(doc);
        doc.SetModifiedFlag(FALSE);
        view.updates.clear();
        const std::vector<uint8_t> block = Bytes(c.data);
        // The shared recording view does not keep the caret fields, so this observer does. The
        // null position and -1 remain if no paragraph hint comes, and later hints overwrite
        // earlier ones.
        struct HintCatcher : CDocumentObserver {
            POSITION position = nullptr;
            int32_t offset = -1;
            void OnDocumentUpdate(CDocumentObserver*, intptr_t, CObject* hint) override
            {
                if (auto* para = dynamic_cast<CParaViewHint*>(hint)) {
                    position = para->m_caretPosition;
                    offset = para->m_caretOffset;
                }
            }
        } catcher;
        doc.AddObserver(&catcher);
        ASSERT_TRUE(doc.PasteAt(CF_TEXT, &block, At(c.at), 0, 0, c.offset));
        // The catcher lives for one pass of the loop, so it must be off the document's list before
        // that pass ends.
        doc.RemoveObserver(&catcher);
        EXPECT_EQ(Texts(), c.after);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_TRUE(doc.GetExtractList().IsEmpty());
        EXPECT_EQ(catcher.position, At(c.caretParagraph));
        EXPECT_EQ(catcher.offset, c.caretOffset);
        // Paragraphs that came from the block must name this document as their owner, just like
        // those that were there before.
        for (POSITION pos = doc.GetHeadPosition(); pos;) EXPECT_EQ(doc.GetNext(pos)->GetOwner(), &doc);
    }
}

// A document whose file counts its paragraphs refuses a paste that would pass the count,
// changing nothing; one that fits, or a single line going into the caret's text, goes in.
TEST_F(ClipboardTest, APasteThatWouldPassTheParagraphLimitIsRefused)
{
    struct LimitedDoc : CParagraphDoc {
        LimitedDoc() : CParagraphDoc(GetDefaultStyleTable(), GetDefaultStyleTableCount()) {}
        size_t GetParagraphLimit() const override { return 5; }
        void ReportParagraphLimit() override { ++reports; }
        int reports = 0;
    } limited;
    FillDoc(limited, {{0, "one"}, {0, "two"}});
    const std::vector<uint8_t> three = Bytes("a\r\nb\r\nc"), one = Bytes("x");
    // Split into at a caret, three lines may add four paragraphs: more than the room of three.
    EXPECT_FALSE(limited.PasteAt(CF_TEXT, &three, At(limited, 0), 0, 0, 1));
    EXPECT_EQ(TextsOf(limited.GetParagraphs()), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(limited.IsModified());
    EXPECT_EQ(limited.reports, 1);
    // Emptied by hand, so the lines inserted next can come from the following parse alone.
    limited.ClearExtractList();
    // After a paragraph they add three: they fit, and the document is full.
    ASSERT_TRUE(limited.ParseClipboardData(CF_TEXT, &three));
    ASSERT_TRUE(limited.InsertPastedAfter(At(limited, 1)));
    EXPECT_EQ(TextsOf(limited.GetParagraphs()), (std::vector<std::string>{"one", "two", "a", "b", "c"}));
    EXPECT_FALSE(limited.SplitParagraphAt(At(limited, 0), 0, 0, 1)); // Enter: refused, "one" stays whole
    EXPECT_EQ(limited.reports, 2);
    // A single line adds no paragraph, so it goes into a document that already holds five, and the
    // number of reports stays at 2.
    EXPECT_TRUE(limited.PasteAt(CF_TEXT, &one, At(limited, 0), 0, 0, 0)); // one line into the caret's text
    EXPECT_EQ(TextsOf(limited.GetParagraphs()), (std::vector<std::string>{"xone", "two", "a", "b", "c"}));
    EXPECT_EQ(limited.reports, 2);
}

TEST_F(ClipboardTest, PasteOptionAtAParagraphThatCannotSplit)
{
    // A type 9 line cannot be split at offset 1, so the dialog's answer picks the side. Both
    // pasted lines go there in their own order, and the cost line keeps its text.
    const struct {
        int answer;
        BOOL result;
        std::vector<std::string> after;
    } cases[] = {
        {CPasteOptionDlg::IDC_BEFORE, TRUE, {"a", "b", "Elbow\t\t"}},
        {CPasteOptionDlg::IDC_AFTER, TRUE, {"Elbow\t\t", "a", "b"}},
        {platform::ui::IDCANCEL, FALSE, {"Elbow\t\t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Fill({{9, "Elbow\t\t1\t2\t3\t4"}});
        // The scope ends with each pass, so the scripted answer is gone again by the time the part
        // without a dialog runs.
        PasteOptionScope answer(c.answer);
        const std::vector<uint8_t> block = Bytes("a\r\nb");
        EXPECT_EQ(doc.PasteAt(CF_TEXT, &block, At(0), 0, 0, 1), c.result);
        EXPECT_EQ(Texts(), c.after);
        // BOOL is an int and may hold any non-zero value for true, so both sides are reduced to
        // bool before they are compared.
        EXPECT_EQ(doc.IsModified() != FALSE, c.result != FALSE);
        // A cancel keeps what was read for another try.
        EXPECT_EQ(doc.GetExtractList().GetCount(), c.result ? 0 : 2);
    }
    // Without a dialog the question counts as cancelled.
    Fill({{9, "Elbow\t\t1\t2\t3\t4"}});
    const std::vector<uint8_t> block = Bytes("a");
    EXPECT_FALSE(doc.PasteAt(CF_TEXT, &block, At(0), 0, 0, 0));

    // After a paragraph: every editable one, in order; a null position appends.
    Fill({{0, "first"}, {0, "last"}});
    // The block has to be parsed again before each insertion, because a successful one uses up the
    // extract list.
    ASSERT_TRUE(doc.ParseClipboardData(CF_TEXT, &block));
    EXPECT_TRUE(doc.InsertPastedAfter(At(0)));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "a", "last"}));
    EXPECT_FALSE(doc.InsertPastedAfter(At(0))); // the extract list is empty now
    ASSERT_TRUE(doc.ParseClipboardData(CF_TEXT, &block));
    EXPECT_TRUE(doc.InsertPastedAfter(nullptr));
    EXPECT_EQ(Texts().back(), "a");
}

TEST_F(ClipboardTest, PrivateFormsRoundTrip)
{
    CParagraphDoc other(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    FillDoc(other, {{0, "alpha"}, {32, ""}, {0, "beta"}});
    Fill({{0, "caret"}});
    // One document renders and another parses, so the result depends on the block and not on
    // shared paragraphs. The range covers all of "alpha" and "beta", with the blank type 32 line
    // between them.
    for (int version : {2, 1}) {
        SCOPED_TRACE(version);
        auto block = other.RenderClipboard(Select(Pos(other, 0, 0), Pos(other, 2, 4)), Version(version), 0, 1);
        ASSERT_TRUE(block);
        ASSERT_TRUE(doc.ParseClipboardData(Version(version), &*block));
        // Three paragraphs are expected in the second pass too, so a parse replaces what the
        // extract list held and does not add to it.
        EXPECT_EQ(TypesOf(doc.GetExtractList()), (std::vector<int>{0, 32, 0}));
        EXPECT_EQ(Extracted(), (std::vector<std::string>{"alpha", "", "beta"}));
        for (POSITION pos = doc.GetExtractList().GetHeadPosition(); pos;)
            EXPECT_EQ(doc.GetExtractList().GetNext(pos)->GetOwner(), &doc);
    }
    // The version 1 pass has rendered and parsed by now, and neither step may leave the shared
    // archive version at 1.
    EXPECT_EQ(GetArchiveFileVersion(), 2);
}

TEST_F(ClipboardTest, CostbookLinesBecomeEstimateLines)
{
    CParagraphDoc book(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    FillDoc(book, {{2, "Plumbing"}, {9, "Elbow\t\t1\t2\t3\t4"}});
    // Just the cost line is selected; the heading gets into the block as its context.
    auto block = book.RenderClipboard(Select(Pos(book, 1, 0), Pos(book, 1, 1)), Version(2), 0, 1);
    ASSERT_TRUE(block);
    Fill({{0, ""}});
    {
        // The two scopes answer the price and the cost information dialogs. They end with this
        // block, so the later paste of the same data finds no answers and counts as cancelled.
        ChooseCostScope choose;
        choose.presses.push_back(1);
        CostInfoScope info;
        info.script.steps.push_back(OkWith());
        ASSERT_TRUE(doc.PasteAt(Version(2), &*block, At(0), 0, 0, 0));
        // The heading came along as context and gave the dialogs their title.
        ASSERT_EQ(choose.shown.size(), 1u);
        EXPECT_EQ(choose.shown[0].title, "Plumbing");
    }
    // The heading is no editable line; the costbook line became a text and an estimate line.
    const std::vector<int> types = TypesOf(doc.GetParagraphs());
    // This is fatal because the check on the last but one type below would read outside a shorter
    // list.
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(std::count(types.begin(), types.end(), 2), 0);
    EXPECT_EQ(types[types.size() - 2], 26);
    EXPECT_EQ(Texts().back(), ""); // the caret paragraph, after what was pasted before it
    EXPECT_TRUE(doc.GetExtractList().IsEmpty());

    // A cancel while the line is converted refuses the whole paste.
    Fill({{0, "kept"}});
    EXPECT_FALSE(doc.PasteAt(Version(2), &*block, At(0), 0, 0, 0));
    EXPECT_EQ(Texts(), std::vector<std::string>{"kept"});
    // Here the extract list is emptied, unlike after a cancelled paste option, which keeps the
    // lines for another try.
    EXPECT_TRUE(doc.GetExtractList().IsEmpty());
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(ClipboardTest, RefusedPrivateData)
{
    CParagraphDoc other(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    FillDoc(other, {{0, "alpha"}, {0, "beta"}});
    auto good = other.RenderClipboard(Select(Pos(other, 0, 0), Pos(other, 1, 4)), Version(2), 0, 1);
    ASSERT_TRUE(good);

    // The bytes come in by value, so the good block stays whole for the other cases. The count
    // goes in low byte first: 3 becomes 3 and 0.
    auto withCount = [](std::vector<uint8_t> bytes, uint16_t count) {
        bytes[0] = static_cast<uint8_t>(count);
        bytes[1] = static_cast<uint8_t>(count >> 8);
        return bytes;
    };
    // Writes the count straight to the file and the object through an archive behind it. The
    // archive buffers its output, so it must be closed before Detach hands over the bytes.
    auto foreign = [] {
        CMemFile file;
        const uint8_t count[2] = {1, 0};
        file.Write(count, 2);
        CArchive ar(&file, CArchive::store);
        CPageLayout layout; // serialisable, but no paragraph
        ar.WriteObject(&layout);
        ar.Close();
        return file.Detach();
    };
    auto repeated = [&] {
        // One paragraph, then a reference to that same object.
        std::vector<uint8_t> bytes = withCount(*good, 2);
        CMemFile file;
        file.Write(bytes.data(), 2);
        CArchive ar(&file, CArchive::store);
        // CArchive remembers what it has stored, so the second write puts down just a reference.
        // Reading it would give the same object for two places in the list.
        ar.WriteObject(other.GetHeadParagraph());
        ar.WriteObject(other.GetHeadParagraph());
        ar.Close();
        return file.Detach();
    };
    std::vector<uint8_t> cutShort(good->begin(), good->end() - 5);
    // The good block holds two paragraphs, so a count of 3 asks for one that is not there. A
    // single byte is too short even for the count.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"a class that is no paragraph", foreign()},
        {"cut short", cutShort},
        {"a count above the objects", withCount(*good, 3)},
        {"an object twice", repeated()},
        {"only one byte", std::vector<uint8_t>{1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fill({{0, "caret"}, {0, "after"}});
        EXPECT_FALSE(doc.ParseClipboardData(Version(2), &c.data));
        EXPECT_TRUE(doc.GetExtractList().IsEmpty());
        // Offset 2 lies inside "caret", so a paste that split the text before finding the data bad
        // would leave "ca" and "ret" behind.
        EXPECT_FALSE(doc.PasteAt(Version(2), &c.data, At(0), 0, 0, 2));
        EXPECT_EQ(Texts(), (std::vector<std::string>{"caret", "after"}));
        EXPECT_FALSE(doc.IsModified());
        EXPECT_TRUE(view.updates.empty());
    }
    // A count below the objects reads what it counts.
    const std::vector<uint8_t> fewer = withCount(*good, 1);
    // The bytes of the second paragraph are still in the block, so data left over after the
    // counted objects is no error.
    ASSERT_TRUE(doc.ParseClipboardData(Version(2), &fewer));
    EXPECT_EQ(Extracted(), std::vector<std::string>{"alpha"});
}

// ---- display metrics and small text tests ----

TEST(DisplayMetrics, TwipsToPixels)
{
    // An inch is 1440 twips, so 96 pixels per inch make 15 twips a pixel: 1441 gives 96 with 1
    // left over, and -1441 gives -96 with -1, rounding toward zero. At 3000 per inch a pixel is
    // 0.48 twips, and 7 twips, or 14.58 pixels, become 15 with no remainder.
    const struct {
        int ppi;
        CSize in, pixels, remainder;
    } cases[] = {
        {96, {1440, 1440}, {96, 96}, {0, 0}},
        {96, {1441, 2}, {96, 0}, {1, 2}},
        {96, {-1441, 0}, {-96, 0}, {-1, 0}},
        {120, {1440, 24}, {120, 2}, {0, 0}},
        {3000, {1440, 7}, {3000, 15}, {0, 0}}, // twips per pixel below 1 must not divide by zero
    };
    // The pixels per inch are shared by the process, so the values found here go back at the end
    // for other tests.
    const int savedX = GetDevicePixelsPerInchX(), savedY = GetDevicePixelsPerInchY();
    for (const auto& c : cases) {
        InitDeviceMetrics(c.ppi, c.ppi);
        // The remainder starts at 99, so an expected 0 must really have been written by the call.
        CSize size = c.in, remainder{99, 99};
        TwipsToPixels(size, remainder);
        EXPECT_EQ(size, c.pixels) << c.ppi << " " << c.in.cx;
        EXPECT_EQ(remainder, c.remainder) << c.ppi << " " << c.in.cx;
    }
    InitDeviceMetrics(savedX, savedY);
}

TEST(CostText, ParseCraftCodeRate)
{
    const struct {
        const char* text;
        bool result;
        const char* craft;
        double amount;
    } cases[] = {{"CA", true, "CA", 0}, {"CA@45.50", true, "CA", 45.50}, {"CAR", false, "CA", 0}, {"C", true, "C", 0}};
    // The starting values "x" and -1 show that both results are written even on refusal: "CAR" has
    // one letter too many and fails, but still gives "CA" and 0. A single letter passes, and
    // without an "@" the amount is 0.
    for (const auto& c : cases) {
        std::string craft = "x";
        double amount = -1;
        EXPECT_EQ(ParseCraftCodeRate(c.text, craft, amount), c.result) << c.text;
        EXPECT_EQ(craft, c.craft);
        EXPECT_DOUBLE_EQ(amount, c.amount);
    }
}

// ---- the fuzz entry over damaged blocks ----

// Truncations and a sweep of byte changes of our own renderings paste or refuse cleanly
// (the sanitizer build is where this shows); the blocks as rendered paste.
TEST(ClipboardFuzzReplay, DamagedBlocks)
{
    const auto seeds = MakeParagraphPasteSeeds();
    // Three renderings and one plain text. A form that failed to render would be missing from the
    // list, so the number is checked before the loop.
    ASSERT_EQ(seeds.size(), 4u);
    for (const auto& [name, block] : seeds) {
        SCOPED_TRACE(name);
        // Its own form pastes at the text caret, at the cost line and after a paragraph (a
        // private block may also pass as text).
        const bool isPrivate = name.rfind("version", 0) == 0;
        // The entry makes three pastes per format, so a text seed must reach 3. Six for a private
        // seed means a second format took it too. Read as text, such a block ends at its first
        // NUL, which can be the high byte of a small count.
        EXPECT_GE(FuzzParagraphPaste(block.data(), block.size()), isPrivate ? 6 : 3);
        // Every length near either end, every eighth one between.
        for (size_t n = 0; n < block.size(); ++n)
            if (n < 24 || n + 24 > block.size() || n % 8 == 0) FuzzParagraphPaste(block.data(), n);
        // Every sixteenth byte is set to 0x00 and then 0xFF, one change at a time in a fresh copy,
        // starting with the low byte of the count in a private block. The number of pastes is not
        // checked, since a damaged block may go in or be refused.
        for (size_t at = 0; at < block.size(); at += 16) {
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
                std::vector<uint8_t> changed = block;
                changed[at] = value;
                FuzzParagraphPaste(changed.data(), changed.size());
            }
        }
    }
}
