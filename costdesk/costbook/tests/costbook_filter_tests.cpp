// The store availability filter: when it is skipped, which lines a store carries, and what the
// block scans leave of a page, with and without the diagnostic markers.
#include "CostBookTestSupport.h"

#include <set>

namespace {

// The fixture uses this one ID as the book's matrix ID, as the stamp on keyed lines and as the
// index of the client in m_matrixClients; the three have to agree for a lookup to reach the fake
// client.
const CLSID kStore = CCostBookDoc::kStoreClasses[0];

// A SKU cost line as the page loader leaves it (stamped with the book's plug-in).
std::string Sku(int n)
{
    char key[16];
    // The number is padded to six digits, so Sku(3) gives "SKUKEY(1-1-000003)", while the fake
    // client's table is indexed by the unpadded "1-1-3". The two spellings must name the same SKU
    // for the tests to work.
    std::snprintf(key, sizeof key, "1-1-%06d", n);
    return std::string("SKUKEY(") + key + ")";
}

// Holds a document of the store plug-in, a client with three priced SKUs and a loose paragraph
// list that stands for one page. Tests fill the list with Page, run Filter over it and compare the
// texts that remain.
class FilterTest : public CostBookTest {
protected:
    FilterTest()
    {
        CCostbookHeader& header = doc.GetCostbookHeader();
        header.SetMatrixId(kStore);
        header.SetExtensionSize(header.Extension().ComputeSize());
        client->material["1-1-1"].Set(5.0, false, true); // relative: carried
        client->material["1-1-2"].Set(2.5, true, true);  // absolute price: carried
        client->material["1-1-3"].Set(0.0, true, true);  // absolute 0: not carried
        services.m_matrixClients[kStore] = client;       // 1-1-9: not listed, not carried
    }
    // The body runs before the members are destroyed, so the paragraphs leave the list while doc,
    // on which they were built, still exists.
    ~FilterTest() override { list.RemoveAll(true); }

    void Page(std::initializer_list<std::tuple<int, const char*, std::string>> lines)
    {
        for (const auto& [type, text, attributes] : lines) list.AddTail(Line(type, text, attributes));
    }
    // A line as the page loader leaves it: keyed lines stamped with the book's plug-in.
    CParagraph* Line(int type, const char* text, const std::string& attributes)
    {
        CParagraph* p = FilterLine(&doc, type, text, attributes);
        // GetAttributes gives a const pointer, so the stamp goes on a copy that is then set back.
        // Lines without keys, such as headings and rules, keep their attributes as they were.
        if (const CParagraphAttributes* a = p->GetAttributes(); a && a->HasAnyKeys()) {
            CParagraphAttributes stamped = *a;
            stamped.SetMatrixId(kStore);
            p->SetAttributes(stamped);
        }
        return p;
    }
    // The texts of the page after the filter, with its verdict.
    std::vector<std::string> Filter(bool* empty = nullptr)
    {
        // The filter changes the list in place, so the texts must be read after it. A true verdict
        // means that the page has nothing left to show: the case "invalid alone" below ends with
        // only its two page lines.
        const bool verdict = doc.ApplyAvailabilityFilter(list);
        if (empty) *empty = verdict;
        return Texts(list);
    }
    CParagraph* Find(const std::string& text)
    {
        // GetNext moves p on before it returns the paragraph. The search is by substring and the
        // first hit in page order wins, so a short text such as "1" finds the page line at the
        // top; without a hit the result is null.
        for (POSITION p = list.GetHeadPosition(); p;) {
            CParagraph* paragraph = list.GetNext(p);
            if (paragraph->GetText().find(text) != std::string::npos) return paragraph;
        }
        return nullptr;
    }

    // The service map shares this object, so a test can change its flags or prices after
    // construction and the document sees the change.
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    CCostBookDoc doc;
    CParagraphList list;
};

// Paragraph types in short form for the page tables: page line, heading, subheading, plain text,
// rule ("-" or "=") and cost line.
constexpr int P = 1, H = 2, S = 3, T = 0, G = 32, C = 6;

TEST_F(CostBookTest, WhenTheFilterIsSkipped)
{
    // The rows show how the three inputs rank. With no attribute, code 8900 skips the filter even
    // though the setting is 0; with attribute "0" the same code and setting do not skip it.
    // Setting 1 wins over attribute "1" but has no effect beside the unreadable "x".
    struct Case {
        const char* attribute; // null: absent
        uint16_t bookCode;
        int setting; // -1: absent
        bool skip;
    } cases[] = {
        {nullptr, 4711, -1, false}, {nullptr, 8900, 0, true}, {nullptr, 8950, -1, true}, {nullptr, 4711, 1, true},
        {"0", 4711, -1, true},      {"1", 4711, -1, false},   {"1", 4711, 1, true},      {"0", 8900, 0, false},
        {"x", 4711, 1, false},      {"99999", 4711, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute ? c.attribute : "absent") + " " + std::to_string(c.bookCode) + " " +
                     std::to_string(c.setting));
        // Machine settings outlive a row, so an absent value has to be cleared: the second row
        // stores 0 and the third needs no value at all.
        if (c.setting < 0)
            ClearMachine("Settings", "SkipKestrelAvailabilityFilter");
        else
            SetMachine("Settings", "SkipKestrelAvailabilityFilter", static_cast<DWORD>(c.setting));
        // A new document for each row, made after the setting is in place, so that no answer from
        // an earlier row can carry over.
        CCostBookDoc doc;
        CCostbookHeader& header = doc.GetCostbookHeader();
        header.Book().SetBookCode(c.bookCode);
        if (c.attribute) header.SetExtraAttributes(std::string("EnableKestrelAvailabilityFilter=") + c.attribute);
        header.SetExtensionSize(header.Extension().ComputeSize());
        // Both questions are asked of the same document and must agree.
        EXPECT_EQ(doc.SkipAvailabilityFilter(), c.skip);
        EXPECT_EQ(doc.IsAvailabilityFilterOff(), c.skip);
    }
}

TEST_F(FilterTest, WhichLinesTheStoreCarries)
{
    auto keys = [](const char* text) {
        CMatrixIdList list;
        list.Parse(text);
        return list;
    };
    // With the tables loaded, an entry counts as carried unless it is an absolute price of zero or
    // is not listed at all. The relative 5.0 and the absolute 2.5 pass; the absolute 0.0 and the
    // unlisted key 9 do not.
    EXPECT_TRUE(doc.IsLineAvailable(keys("1-1-000001")));  // relative
    EXPECT_TRUE(doc.IsLineAvailable(keys("1-1-000002")));  // absolute 2.5
    EXPECT_FALSE(doc.IsLineAvailable(keys("1-1-000003"))); // absolute 0.0
    EXPECT_FALSE(doc.IsLineAvailable(keys("1-1-000009"))); // empty
    EXPECT_TRUE(doc.IsSkuAvailable(2));
    EXPECT_FALSE(doc.IsSkuAvailable(3));

    // From here on each step takes away one condition for judging a line, and the line then counts
    // as available. Key 9 is used throughout because it was refused above, so a true result can
    // only come from the missing condition.
    client->tablesLoaded = false;
    EXPECT_TRUE(doc.IsLineAvailable(keys("1-1-000009")));
    client->tablesLoaded = true;
    client->loadFailed = true;
    EXPECT_TRUE(doc.IsLineAvailable(keys("1-1-000009")));
    client->loadFailed = false;
    services.m_matrixClients.clear(); // no client
    EXPECT_TRUE(doc.IsLineAvailable(keys("1-1-000009")));
    // The client is registered under the other plug-in too, so that a client does exist for the
    // book and only the plug-in's class can decide the result.
    services.m_matrixClients[kOtherPlugin] = client;
    doc.GetCostbookHeader().SetMatrixId(kOtherPlugin); // not a store plug-in
    EXPECT_TRUE(doc.IsLineAvailable(keys("1-1-000009")));
    // Keys 2 and 3 count twice, once as a line and once as a SKU, so answers are not remembered
    // between calls.
    EXPECT_EQ(client->materialLookups, 6); // the four lines and two SKUs above; none since
}

TEST_F(FilterTest, ASubBlockWithNothingAvailableBecomesOneNotAvailableLine)
{
    // The rules split the block in two. Studs 3 and 9 are both unavailable and collapse into a
    // single "N/A", while Plate keeps the block valid, so the heading stays as it is.
    Page({{P, "1", ""},
          {H, "Lumber", ""},
          {G, "-", ""},
          {C, "Stud A", Sku(3)},
          {C, "Stud B", Sku(9)},
          {G, "-", ""},
          {C, "Plate", Sku(1)},
          {G, "-", ""},
          {P, "2", ""}});
    // Starts as the opposite of the expected verdict, so the check passes only if Filter really
    // wrote it.
    bool empty = true;
    EXPECT_EQ(Filter(&empty), (std::vector<std::string>{"1", "Lumber", "-", "N/A", "-", "Plate", "-", "2"}));
    EXPECT_FALSE(empty);
}

TEST_F(FilterTest, AnInvalidBlockKeepsItsHeadAndTurnsGray)
{
    // The only cost line is unavailable, which makes the whole block invalid. Its head survives up
    // to the first bold line and the blank after it; "Heads note" and "Second bold" go, the slab
    // becomes "N/A", and the closing rule and tail note stay.
    Page({{P, "1", ""},
          {H, "Doors", ""},
          {S, "Interior", ""},
          {T, "Prehung doors", "Bold(*)"},
          {T, "", ""},
          {T, "Heads note", ""},
          {T, "Second bold", "Bold(*)"},
          {G, "-", ""},
          {C, "Door slab", Sku(9)},
          {G, "=", ""},
          {T, "Tail note", ""},
          {P, "2", ""}});
    bool empty = false;
    EXPECT_EQ(Filter(&empty), (std::vector<std::string>{"1", "Doors", "Interior", "Prehung doors", "", "-", "N/A",
                                                         "=", "Tail note", "2"}));
    EXPECT_FALSE(empty);
    for (const char* gray : {"Doors", "Interior", "Prehung doors", "N/A", "Tail note"})
        EXPECT_EQ(Find(gray)->GetStyle()->GetTextColor(), 0xC0C0C0u) << gray;
    // The page line lies outside the block and must keep its own color.
    EXPECT_NE(Find("1")->GetStyle()->GetTextColor(), 0xC0C0C0u);
}

TEST_F(FilterTest, LongLinesGoWithTheUnavailableLineBelowThem)
{
    // "Long one" and "Long two" both go with Frame, although "Plain" stands between them and
    // stays. "Kept long" belongs to Sash, which is carried. Frame leaves no "N/A" because Sash
    // keeps the sub-block valid.
    Page({{P, "1", ""},
          {H, "Windows", ""},
          {G, "-", ""},
          {T, "Kept long", "Long"},
          {C, "Sash", Sku(1)},
          {T, "Long one", "Long"},
          {T, "Plain", ""},
          {T, "Long two", "Long"},
          {C, "Frame", Sku(3)},
          {G, "-", ""},
          {P, "2", ""}});
    EXPECT_EQ(Filter(), (std::vector<std::string>{"1", "Windows", "-", "Kept long", "Sash", "Plain", "-", "2"}));
}

TEST_F(FilterTest, MarkedBlocks)
{
    // In a valid block only the unavailable line goes; an invalid one goes whole, with its start
    // and end lines. When BLOCKSTART(1) meets BLOCKEND(2) the scan stops: the cost lines still go,
    // but all four marker lines stay, those of block 3 included.
    struct Case {
        const char* name;
        std::vector<std::tuple<int, const char*, std::string>> lines;
        std::vector<std::string> left;
        bool empty;
    } cases[] = {
        {"valid",
         {{P, "1", ""}, {T, "Start", "BLOCKSTART(1)"}, {C, "Gone", Sku(3)}, {C, "Carried", Sku(2)},
          {T, "End", "BLOCKEND(1)"}, {P, "2", ""}},
         {"1", "Start", "Carried", "End", "2"}, false},
        {"invalid",
         {{P, "1", ""}, {T, "Start", "BLOCKSTART(4)"}, {C, "A", Sku(3)}, {C, "B", Sku(9)}, {T, "End", "BLOCKEND(4)"},
          {T, "After", ""}, {P, "2", ""}},
         {"1", "After", "2"}, false},
        {"invalid alone",
         {{P, "1", ""}, {T, "Start", "BLOCKSTART(4)"}, {C, "A", Sku(3)}, {T, "End", "BLOCKEND(4)"}, {P, "2", ""}},
         {"1", "2"}, true},
        {"another number stops the scan",
         {{P, "1", ""}, {T, "Start", "BLOCKSTART(1)"}, {C, "A", Sku(3)}, {T, "End 2", "BLOCKEND(2)"},
          {T, "Start 3", "BLOCKSTART(3)"}, {C, "B", Sku(9)}, {T, "End 3", "BLOCKEND(3)"}, {P, "2", ""}},
         {"1", "Start", "End 2", "Start 3", "End 3", "2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one list, so the lines left by the previous case are removed first.
        list.RemoveAll(true);
        for (const auto& [type, text, attributes] : c.lines) list.AddTail(Line(type, text, attributes));
        bool empty = !c.empty;
        EXPECT_EQ(Filter(&empty), c.left);
        EXPECT_EQ(empty, c.empty);
    }
}

TEST_F(FilterTest, MarkersShowTheBlocksAndKeepEveryLine)
{
    SetMachine("Settings", "ShowKestrelBlockMarkers", 1);
    SetMachine("Settings", "ShowKestrelUnavailableMarkers", 1);
    // Doors has a carried line and ends as a valid block with one empty sub-block; Trim has only
    // an unavailable line and ends as an invalid block. Together they bring out every marker text
    // expected below.
    Page({{P, "1", ""},
          {H, "Doors", ""},
          {G, "-", ""},
          {T, "Interior", "Bold(*)"},
          {G, "-", ""},
          {C, "\tAvailable", Sku(1)},
          {G, "-", ""},
          {T, "\t\t  Long note", "Long"},
          {C, "\t  Slab", Sku(9)},
          {H, "Trim", ""},
          {G, "-", ""},
          {C, "Casing", Sku(3)},
          {G, "-", ""},
          {P, "2", ""}});
    // Taken before the filter runs, because the filter adds lines to this same list.
    const size_t before = static_cast<size_t>(list.GetCount());
    bool empty = true;
    const std::vector<std::string> texts = Filter(&empty);
    EXPECT_FALSE(empty);
    const std::set<std::string> expected = {
        "------------------ New Block ------------------",
        "------------------ New Sub-Block ------------------",
        "------------------ Found Interior Head ------------------",
        "------------------ End Valid Sub-Block ------------------",
        "------------------ End Empty Sub-Block ------------------",
        "------------------ End of Valid Block ------------------",
        "------------------ End of Invalid Block ------------------",
    };
    std::set<std::string> seen;
    size_t markers = 0, notAvailable = 0;
    for (const std::string& text : texts) {
        // The text is cut from the dashes on, so anything in front of them does not matter. A set
        // is compared, which leaves the order and the number of repeats unchecked.
        const size_t at = text.find("------------------ ");
        if (at != std::string::npos) {
            seen.insert(text.substr(at));
            ++markers;
        }
        notAvailable += text == "N/A" || text.find("N/A") != std::string::npos;
    }
    EXPECT_EQ(seen, expected);
    // Every line of the page is still there, beside the markers and the "N/A" lines.
    EXPECT_EQ(texts.size(), before + markers + notAvailable);
    // The "D->" mark goes in after the leading tabs, so the text stays in its column, and the
    // spaces that followed the tabs are not repeated behind it.
    EXPECT_NE(Find("\t\t D-> Long note"), nullptr);
    EXPECT_NE(Find("\t D-> Slab"), nullptr);
    EXPECT_NE(Find("\t D-> Slab"), nullptr);
    EXPECT_NE(Find(" G->Trim"), nullptr); // the invalid block's heading, grayed
    EXPECT_NE(Find("\tAvailable"), nullptr);
    // Find accepts a partial match, so the exact comparison is what shows that a carried line gets
    // no mark.
    EXPECT_EQ(Find("\tAvailable")->GetText(), "\tAvailable");
}

TEST_F(FilterTest, APageOfUnavailableLinesIsEmptyAndSkippedFromThen)
{
    // The same through the page loader: the page is judged once and its lines leave it.
    auto writer = Book(1, 4);
    writer.header.SetMatrixId(kStore);
    // The index counts from zero, so this is page 2. One SKU has an absolute price of zero and the
    // other is not listed, so neither line is carried.
    writer.pages[1].records = {{1, "P2", "2"},
                               {6, "3M[SKUKEY(1-1-000003)]", "Gone\t1.00\t2.00\t3.00"},
                               {6, "3M[SKUKEY(1-1-000009)]", "Gone too\t1.00\t2.00\t3.00"}};
    auto store = std::make_shared<FakeClient>();
    store->material["1-1-3"].Set(0.0, true, true);
    // Replaces the fixture's client under the same ID, and does so before the book is opened,
    // since loading the pages already filters them.
    services.m_matrixClients[kStore] = store;
    CountingCostBookDoc book;
    ASSERT_TRUE(book.OnOpenDocument(Save(writer, "store.cbk")));
    // The entry must exist before at() reads it, as at() throws on a missing page.
    ASSERT_TRUE(book.GetEmptyPageMap().count(2));
    EXPECT_TRUE(book.GetEmptyPageMap().at(2));
    // An empty page has no first paragraph in the document; index 1 is page 2 again.
    EXPECT_EQ(book.GetPageStarts()[1], nullptr);
    for (POSITION p = book.GetHeadPosition(); p;) EXPECT_EQ(book.GetNext(p)->GetText().find("Gone"), std::string::npos);
    book.OnCloseDocument();
}

} // namespace
