// The rules of the small costbook dialogs and the document kinds of the filter lists.
#include "costdesk/costbook/CostBookDialogs.h"

#include "costdesk/model/CostbookTitles.h"
#include "costdesk/model/Paragraph.h"

#include <gtest/gtest.h>

namespace {

// A filter number and a one-based entry within it together choose the kind. The values are checked
// as plain numbers, so a reordered filter list shows up here.
TEST(DocKindTest, FilterEntriesGiveTheirKinds)
{
    struct Case {
        unsigned filter;
        int entry;
        int32_t kind;
    };
    // Entry 0 gives the same kind as entry 1 in filters 12 and 13. Whatever lies outside a list
    // ends as 11: entry 6 or -1 of filter 12, and entry 1 of filters 14 and 0.
    const Case cases[] = {
        {12, 1, 1}, {12, 2, 5},  {12, 3, 2},  {12, 4, 4},  {12, 5, 6},  {12, 0, 1},  {12, 6, 11}, {12, -1, 11},
        {13, 1, 1}, {13, 2, 8},  {13, 3, 9},  {13, 4, 10}, {13, 5, 11}, {13, 0, 1},  {14, 1, 11}, {0, 1, 11},
    };
    for (const Case& c : cases) {
        DocKind kind;
        kind.SetFromFilter(c.filter, c.entry);
        EXPECT_EQ(kind.kind, c.kind) << c.filter << "," << c.entry;
    }
    EXPECT_EQ(DocKind().kind, 0);
}

struct NamedTemplate : CDocKindTemplate {
    explicit NamedTemplate(std::string n) : name(std::move(n)) {}
    std::string GetDocumentName() const override { return name; }
    std::string name;
};

TEST(DocKindTest, TemplatesAreFoundByDocumentNameIgnoringCase)
{
    const NamedTemplate other("Report"), costbook("CostBook"), estimate("estimate"), second("ESTIMATE");
    // Two names match "estimate" when case is ignored, so the order of this list matters: the
    // first match, &estimate, must win over &second.
    const std::vector<const CDocKindTemplate*> templates{&other, &costbook, &estimate, &second};
    DocKind kind;
    for (int32_t k : {1, 2, 4, 5}) {
        kind.kind = k;
        EXPECT_EQ(kind.FindTemplate(templates), &estimate) << k;
    }
    kind.kind = 6;
    EXPECT_EQ(kind.FindTemplate(templates), &costbook);
    for (int32_t k : {8, 9, 10, 11, 0}) {
        kind.kind = k;
        EXPECT_EQ(kind.FindTemplate(templates), nullptr) << k;
    }
    kind.kind = 6;
    // Kind 6 needs the costbook template. Without it the search gives null and does not fall back
    // to another template.
    EXPECT_EQ(kind.FindTemplate({&other, &estimate}), nullptr);
}

// Replaces the modal loop with a fixed answer. As RunModal answers alike in every case, the
// difference between 8 and 1 comes from how DoModal judges the paragraph's origin.
class ScriptedSourceDlg : public CSourceCostBookDlg {
public:
    int answer = kGoTo;

protected:
    int RunModal() override { return answer; }
};

TEST(SourceCostBookDlgTest, OnlyAnOriginOfAKnownBookCanBeGoneTo)
{
    auto known = std::make_unique<CostbookTitleRecord>();
    known->bookCode = 64001;
    known->title = "Test Remodeling Book";
    CacheCostbookTitle(std::move(known));

    std::unique_ptr<CParagraph> line(CreateParagraphObject(0));
    ScriptedSourceDlg dialog;
    dialog.paragraph = line.get();
    struct Case {
        bool origin;
        uint16_t book;
        const char* title;
        const char* page;
        int answer;
    };
    // The cases share one paragraph and their order counts: the case without an origin must come
    // first, because attributes set by a later case stay on the line.
    const Case cases[] = {
        {false, 0, "The origin of this line cannot be determined.", "", 8},
        {true, 64002, "The origin of this line cannot be determined.", "", 8}, // a book no table knows
        {true, 64001, "Test Remodeling Book", "Page 17", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        if (c.origin) {
            CParagraphAttributes attributes;
            attributes.SetOrigin(c.book, 17, 5);
            line->SetAttributes(attributes);
        }
        EXPECT_EQ(dialog.DoModal(), c.answer);
        EXPECT_EQ(dialog.bookTitle, c.title);
        EXPECT_EQ(dialog.pageText, c.page);
        EXPECT_EQ(dialog.goToEnabled, c.answer == 1);
    }
}

// Stands in for the user: keeps the text DoModal had put in the field, then swaps in the typed
// text before the dialog reads it back.
class ScriptedFeaturesDlg : public CParagraphFeaturesDlg {
public:
    std::string typed;
    std::string shown;

protected:
    int RunModal() override
    {
        shown = text;
        text = typed;
        return 1;
    }
};

TEST(ParagraphFeaturesDlgTest, TheTextBecomesTheRecordAndAnEmptyTextLeavesNone)
{
    CParagraphAttributes held;
    held.Parse("Long;UID(u1)");
    ScriptedFeaturesDlg dialog;
    dialog.SetAttributes(&held);
    // Blanks and a tab count as an empty text, so the record handed in is dropped and
    // GetAttributes gives null.
    dialog.typed = "  \t ";
    ASSERT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(dialog.shown, held.Format());
    EXPECT_EQ(dialog.GetAttributes(), nullptr);

    // A text that does not parse still leaves a record with what parsed before the fault.
    dialog.typed = " UID(u2);Picture(0,x) ";
    ASSERT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(dialog.text, "UID(u2);Picture(0,x)");
    ASSERT_NE(dialog.GetAttributes(), nullptr);
    EXPECT_EQ(dialog.GetAttributes()->GetUid(), "u2");
    EXPECT_FALSE(dialog.GetAttributes()->HasPicture());
}

} // namespace
