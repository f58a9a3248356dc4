/*
 * Checks the attribute record of a paragraph in each form it takes: item text, the bracketed group
 * of a source line, and the archive. Parse fills a record and returns a status, Format writes the
 * record in one fixed order, and that text must parse back to the same record. Serialize stores
 * the formatted text as schema 3 and also loads the binary schema 2. MATRIXID items depend on a
 * process-wide class resolver, so tests that need one accepted install TestResolver through
 * ResolverScope before they parse.
 */
#include "costdesk/model/AreaFactorClasses.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "platform/archive/archive.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The upper-case braced form is also what the record reports and writes, even when the text named
// the class by its ProgID.
const char* kPluginClass = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

// Stands in for the component registry: one plug-in class, also reachable by its ProgID.
bool TestResolver(const std::string& text, CLSID* clsid)
{
    // The ProgID has to match exactly, while the class id is compared without regard to case.
    if (text == "AreaFactors.Matrix" || platform::EqualNoCase(text, kPluginClass)) {
        *clsid = *platform::ParseGuid(kPluginClass);
        return true;
    }
    // A refusal leaves *clsid untouched, and Parse answers the item with status 6.
    return false;
}

// The resolver is shared by the whole process. Restoring the previous one in the destructor also
// covers a test that an ASSERT leaves early; otherwise UnregisteredClassIsRefusedByDefault could
// find TestResolver still installed.
struct ResolverScope {
    ResolverScope() { previous = SetAreaFactorClassResolver(TestResolver); }
    ~ResolverScope() { SetAreaFactorClassResolver(previous); }
    AreaFactorClassResolver previous;
};

// Returns the exact bytes that Serialize writes. The parameter is not const because the same
// method also loads.
std::vector<uint8_t> Store(CParagraphAttributes& a)
{
    // The file outlives the archive: the inner block closes the archive, which may still be
    // buffering bytes, before Detach takes the memory.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        a.Serialize(ar);
    }
    return file.Detach();
}

} // namespace

TEST(AttributeText, StatusTable)
{
    ResolverScope scope;
    // Status 1 is text without items, 3 an unknown key, empty brackets or stray characters, 5 a
    // wrong number or form of values, and 6 a well-formed value that is refused. An unknown key
    // does not stop the reading, so "Foo(1);Bold(0,1)" ends as 6, not 3. An empty item does stop
    // it, so the Foo in "Bold(*);;Foo" goes unreported.
    struct {
        const char* text;
        int status;
    } cases[] = {
        {"", 1},
        {";", 1},
        {"Bold(*)", 0},
        {"bold(*);long", 0},
        {"Bold (*)", 3},
        {"Long()", 3},
        {"NOMTX()", 3},
        {"Long(1)", 5},
        {"NOMTX(x)", 5},
        {"Picture(0,Roof)", 6},
        {"Picture(65536,Roof)", 6},
        {"Picture(5)", 5},
        {"Picture(5,Roof,x)", 5},
        {"BLOCKSTART(0)", 6},
        {"BLOCKEND(1,2)", 5},
        {"BOOKMARK(0)", 0},
        {"KEYWORDS(,a)", 5},
        {"KEYWORDS()", 3},
        {"KEYWORDS(\"\")", 6},
        {"Origin(1,2)", 5},
        {"Origin(1,2,3,4)", 5},
        {"Foo(1);Bold(*)", 3},
        {"Foo(1);Bold(0,1)", 6},
        {"Bold(1)", 5},
        {"UID(a,b)", 5},
        {"Tabs()", 3},
        {"Tabs(a,b)", 5},
        {"EQPKEY(1-0-5)", 6},
        {"MATKEY(2,1-1-5)", 6},
        {"MATFACT(AR1,2)", 5},
        {"MATRIXID({00000000-0000-0000-0000-000000000001})", 6},
        {"MATRIXID(Some.Other.ProgID)", 6},
        {"MATRIXID(a,b)", 5},
        {"MATRIXID(AreaFactors.Matrix)", 0},
        {"Bold(*);;Foo", 0},
        {"Foo;Long(1);Bold(*)", 5},
        {"Bold(*)x", 3},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh record, so no status depends on an earlier text.
        CParagraphAttributes a;
        EXPECT_EQ(a.Parse(c.text), c.status) << c.text;
    }
}

TEST(AttributeText, ValuesStoredByItems)
{
    ResolverScope scope;
    CParagraphAttributes a;
    EXPECT_EQ(a.Parse("Bold(1,1)"), 0);
    // Equal bounds parse without error but span nothing, so the record has no bold.
    EXPECT_FALSE(a.HasBold());
    EXPECT_EQ(a.Parse("Bold(2,5)"), 0);
    // Bounds are written from 1 and stored from 0: 2 and 5 become 1 and 4, and Format adds the 1
    // back.
    EXPECT_EQ(a.GetBoldStart(), 1);
    EXPECT_EQ(a.GetBoldEnd(), 4);
    EXPECT_EQ(a.Format(), "Bold(2,5)");
    EXPECT_EQ(a.Parse("Bold(1,65536)"), 0);
    // 65536 less 1 is 0xFFFF, the end that stands for the rest of the text. With start 0 it is
    // written as "*".
    EXPECT_EQ(a.GetBoldEnd(), 0xFFFF);
    EXPECT_EQ(a.Format(), "Bold(*)");
    EXPECT_EQ(a.Parse("Bold(3,65536)"), 0);
    // With another start the open end is written as 65535, not 65536. Without a special case,
    // adding 1 to 0xFFFF would leave the 16-bit range.
    EXPECT_EQ(a.Format(), "Bold(3,65535)");

    EXPECT_EQ(a.Parse("Picture(5,Roof,x)"), 5);
    // The surplus value fails the item only after the name has been stored, so callers must ask
    // HasPicture rather than look at the name.
    EXPECT_EQ(a.GetPictureName(), "Roof");
    EXPECT_FALSE(a.HasPicture());
    EXPECT_EQ(a.Parse("Picture(65541, Roof )"), 0);
    // The number is kept in 16 bits: 65541 - 65536 = 5. For the same reason 65536 becomes 0 and is
    // refused in the status table. The spaces around the name are dropped.
    EXPECT_EQ(a.GetPictureNumber(), 5);
    EXPECT_EQ(a.GetPictureName(), "Roof");

    EXPECT_EQ(a.Parse("KEYWORDS(\"a\", b ,\"c(1)\")"), 0);
    // Spaces before a keyword are skipped but those after an unquoted one stay, hence "b ". Inside
    // quotes, brackets are ordinary characters.
    std::set<std::string> want{"a", "b ", "c(1)"};
    EXPECT_EQ(a.GetKeywords(), want);
    EXPECT_EQ(a.Parse("KEYWORDS(a,,b)"), 0);
    // An empty keyword ends the list without an error, so b is never reached.
    EXPECT_EQ(a.GetKeywords(), std::set<std::string>{"a"});

    EXPECT_EQ(a.Parse("Origin(1,2)"), 5);
    // Two of three values fail the item, yet book and page are already filled; HasOrigin tells
    // whether they count.
    EXPECT_FALSE(a.HasOrigin());
    uint16_t book, page;
    uint32_t rec;
    a.GetOrigin(book, page, rec);
    EXPECT_EQ(book, 1);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(a.Parse("Origin(1,2,3,4)"), 5);
    a.GetOrigin(book, page, rec);
    // A surplus fourth value leaves nothing behind, and the 1 and 2 of the previous call are gone
    // too, because Parse starts from an empty record.
    EXPECT_EQ(book + page + rec, 0u);

    EXPECT_EQ(a.Parse("Foo(1);Bold(*)"), 3);
    // An unknown key is reported but the items after it are still read, unlike the status 5 in the
    // next case.
    EXPECT_TRUE(a.HasBold());
    EXPECT_EQ(a.Parse("Bold(*);Foo(1);Long(1);Tabs(HDR1)"), 5);
    EXPECT_TRUE(a.HasBold());
    EXPECT_FALSE(a.HasTabs()); // items after the failure are not read

    EXPECT_EQ(a.Parse("MATRIXID(AreaFactors.Matrix);SKUKEY(1-1-4711)"), 0);
    EXPECT_EQ(a.GetMatrixIdText(), kPluginClass);
    // SKU keys and material keys are told apart by a flag, so only one of the two queries answers
    // true. The SKU text is the last part of the id, 4711 of 1-1-4711.
    EXPECT_TRUE(a.HasSkuKeys());
    EXPECT_FALSE(a.HasMatKeys());
    EXPECT_EQ(a.GetSkuText(), "4711");
    EXPECT_EQ(a.Parse("MATRIXID({00000000-0000-0000-0000-000000000001})"), 6);
    EXPECT_FALSE(a.HasMatrixId());
    EXPECT_EQ(a.Parse("SKUKEY(4711)"), 0);
    // A plain number is accepted as a key, but without the dashed parts it yields no SKU text.
    EXPECT_EQ(a.GetSkuText(), "");
}

TEST(AttributeText, UnregisteredClassIsRefusedByDefault)
{
    // Without a registration as an area-factor plug-in no class id is taken.
    CParagraphAttributes a;
    EXPECT_EQ(a.Parse(std::string("MATRIXID(") + kPluginClass + ")"), 6);
    EXPECT_FALSE(a.HasMatrixId());
    EXPECT_EQ(a.Parse("MATRIXID(AreaFactors.Matrix)"), 6);
}

TEST(AttributeText, FormatOrderAndRoundTrip)
{
    ResolverScope scope;
    CParagraphAttributes a;
    // The order Format keeps whatever the input order was. Keywords come from a sorted set, so
    // "shingle,roof" returns as "roof","shingle" with quotes added, and the ProgID returns as its
    // class id.
    const char* full = "Picture(12,Roof);UID(U-1);Bold(*);Long;Tabs(HDR1);EQPKEY(2,1-1-5,50%1-1-7);"
                       "MATKEY(1-1-92101);MATRIXID({0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0});BOOKMARK(9);UPC(0123);"
                       "BLOCKSTART(4);KEYWORDS(\"roof\",\"shingle\");MATFACT(AR10);EQPFACT(VA12.5);NOMTX;"
                       "Origin(3,145,2210)";
    // Items in another order come back in the fixed order.
    EXPECT_EQ(a.Parse("Origin(3,145,2210);NOMTX;EQPFACT(VA12.5);MATFACT(AR10);KEYWORDS(shingle,roof);"
                      "BLOCKSTART(4);UPC(0123);BOOKMARK(9);MATRIXID(AreaFactors.Matrix);MATKEY(1-1-92101);"
                      "EQPKEY(2,1-1-5,50%1-1-7);Tabs(HDR1);Long;Bold(*);UID(U-1);Picture(12,Roof)"),
              0);
    EXPECT_EQ(a.Format(), full);
    CParagraphAttributes b;
    EXPECT_EQ(b.Parse(full), 0);
    EXPECT_EQ(b.Format(), full);
    EXPECT_TRUE(a == b);

    CParagraphAttributes c;
    EXPECT_EQ(c.Parse("Picture(12,Roof);Bold(*);KEYWORDS(\"roof\",\"shingle\");Origin(3,145,2210)"), 0);
    EXPECT_EQ(c.Format(), "Picture(12,Roof);Bold(*);KEYWORDS(\"roof\",\"shingle\");Origin(3,145,2210)");

    // A percentage whose four-place text is 0 is none, as it reads back.
    CParagraphAttributes tiny;
    // The places are cut, not rounded: 0.00009 would round to 0.0001 and be written, but here its
    // text is 0 and the item disappears like the other two.
    EXPECT_EQ(tiny.Parse("UID(U-2);MATFACT(VR0.0000001741);LABFACT(AR-0.00005);EQPFACT(AR0.00009)"), 0);
    EXPECT_EQ(tiny.Format(), "UID(U-2)");

    CParagraphAttributes blocks;
    EXPECT_EQ(blocks.Parse("BLOCKEND(7)"), 0);
    EXPECT_EQ(blocks.Format(), "BLOCKEND(7)");
    EXPECT_TRUE(CParagraphAttributes().IsEmpty());
    EXPECT_EQ(CParagraphAttributes().Format(), "");
}

TEST(AttributeText, KeywordsWithQuotesAndBackslashesRoundTrip)
{
    CParagraphAttributes a;
    // In the parsed text a backslash escapes a quote or another backslash, and commas and brackets
    // within quotes belong to the keyword. Format has to put the escapes back, or the second parse
    // would split or shorten the keywords.
    ASSERT_EQ(a.Parse("KEYWORDS(\"2\\\" pipe\",\"c:\\\\dir\",\"a,b\",\"x(y)\")"), 0);
    std::set<std::string> want{"2\" pipe", "c:\\dir", "a,b", "x(y)"};
    EXPECT_EQ(a.GetKeywords(), want);
    CParagraphAttributes b;
    ASSERT_EQ(b.Parse(a.Format()), 0);
    EXPECT_EQ(b.GetKeywords(), want);
}

TEST(AttributeText, AdjustmentsAndEquality)
{
    CParagraphAttributes a;
    EXPECT_EQ(a.Parse("LABFACT(YR0)"), 0);
    EXPECT_TRUE(a.HasAdjustments());
    // A zero percentage is normally left out, but this one carries the exclude flag. Format must
    // write it, or the exclusion would be lost on saving.
    EXPECT_TRUE(a.GetAdjustments().Labor.GetExcludeFlag());
    EXPECT_EQ(a.Format(), "LABFACT(YR0)");

    CParagraphAttributes x, y;
    x.Parse("MATKEY(1-1-5);BOOKMARK(3);UPC(1)");
    y.Parse("MATKEY(1-1-5);BOOKMARK(4)");
    EXPECT_TRUE(x == y); // bookmark and UPC take no part
    y.Parse("MATKEY(1-1-6)");
    EXPECT_FALSE(x == y);
    y.Parse("SKUKEY(1-1-5)");
    EXPECT_TRUE(x == y); // neither does the SKU flag
}

TEST(AttributeLine, ParseFromLine)
{
    CParagraphAttributes r;
    // Two filled groups on one line make it ambiguous, which is status 2.
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text [Bold(*)] more [Long]", r, 0, "", false), 2);
    // The third argument changes the outcome: the group that gives 0 when it is 0 gives 4 when it
    // is 2.
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text [Long]", r, 2, "", false), 4);
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text [Long]", r, 0, "", false), 0);
    EXPECT_TRUE(r.IsLong());
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text []", r, 0, "", false), 1);
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text", r, 0, "", false), 1);
    // The last argument decides whether unknown items are reported: false lets Foo pass with 0,
    // true gives 3. Bold is read in the first case despite the unknown item before it.
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text [Foo;Bold(*)]", r, 0, "", false), 0);
    EXPECT_TRUE(r.HasBold());
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text [Foo;Bold(*)]", r, 0, "", true), 3);
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text [Foo;Long]", r, 3, "", true), 3);
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Text [Bold(0,1)]", r, 0, "", false), 6);
    // An empty group does not count as a second one, so this line is not ambiguous.
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("T [Bold(*)] x []", r, 0, "", false), 0);
    // Only the bracketed group goes; the space before it stays.
    EXPECT_EQ(CParagraphAttributes::StripAttributeTag("Roofing [Bold(*)]"), "Roofing ");
    EXPECT_EQ(CParagraphAttributes::StripAttributeTag("Roofing"), "Roofing");

    // Very long groups are cut, never overrun.
    std::string huge = "T [KEYWORDS(" + std::string(10000, 'k') + ")]";
    EXPECT_NO_THROW(CParagraphAttributes::ParseFromLine(huge, r, 0, "", false));
}

TEST(AttributeLine, ExtractQuotedField)
{
    // Quotes protect separators and stay in the result, while the escape character is removed and
    // an escaped tab becomes a space. An index past the last field gives an empty string.
    struct {
        const char* text;
        int index;
        const char* out;
    } cases[] = {
        {"a,b,c", 1, "b"},       {"a,b,c", 3, ""},          {"\"x,y\",z", 0, "\"x,y\""}, {"\"x,y\",z", 1, "z"},
        {"a\\,b,c", 0, "a,b"},   {"a\\\tb", 0, "a b"},      {"a\\\"b,c", 1, "c"},        {"", 0, ""},
    };
    for (const auto& c : cases) {
        // Starting from "junk" shows that a missing field clears the output instead of leaving it
        // alone.
        std::string out = "junk";
        CParagraphAttributes::ExtractQuotedField(out, c.text, c.index, ',', '"', '\\');
        EXPECT_EQ(out, c.out) << c.text << " " << c.index;
    }
}

TEST(AttributeArchive, Schema3StoreAndLoad)
{
    CParagraphAttributes a;
    a.Parse("Bold(2,5);Tabs(HDR1)");
    auto bytes = Store(a);
    // The schema number takes four bytes, low byte first, and then comes the text behind its
    // length: 9 + 1 + 10 = 20 characters.
    std::vector<uint8_t> want = {3, 0, 0, 0, 20};
    std::string text = "Bold(2,5);Tabs(HDR1)";
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(bytes, want);

    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&in, CArchive::load);
    CParagraphAttributes back;
    back.Serialize(ar);
    EXPECT_TRUE(back == a);
}

TEST(AttributeArchive, Schema2AndUnknownSchemas)
{
    // After the schema come the picture name, the number 7, the stored bold bounds 1 and 4 (hence
    // "Bold(2,5)"), the long flag and the tab name. The key lists follow, material before
    // equipment, although the text puts EQPKEY first.
    std::vector<uint8_t> v2 = {2, 0, 0, 0, 4, 'R', 'o', 'o', 'f', 7, 0, 0, 0, 1, 0, 4, 0, 1, 0, 0, 0, 4,
                               'H', 'D', 'R', '1'};
    // Material keys: one old-form entry; equipment keys: one new-form entry.
    for (int b : {1, 0, 0, 0, 0xC5, 0x67, 0x01, 0x00, 100, 0, 0, 0}) v2.push_back(static_cast<uint8_t>(b));
    // An entry starting with 0xFFFFFFFF is in the new form: key 5, weight 100, then three 16-bit
    // numbers. An old entry has only a key and a weight there: 0x000167C5 is 92101, written as
    // "100%92101".
    for (int b : {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0, 100, 0, 0, 0, 1, 0, 1, 0, 1, 0})
        v2.push_back(static_cast<uint8_t>(b));
    CMemFile in(v2.data(), static_cast<UINT>(v2.size()));
    CArchive ar(&in, CArchive::load);
    CParagraphAttributes a;
    a.Serialize(ar);
    EXPECT_EQ(a.Format(), "Picture(7,Roof);Bold(2,5);Long;Tabs(HDR1);EQPKEY(1-1-5);MATKEY(100%92101)");

    // Schemas 2 and 3 are the ones that load; the numbers on either side of them must raise
    // badSchema.
    for (uint8_t schema : {0, 1, 4, 0xFF}) {
        std::vector<uint8_t> bad = {schema, 0, 0, 0, 0};
        CMemFile f(bad.data(), static_cast<UINT>(bad.size()));
        CArchive a2(&f, CArchive::load);
        CParagraphAttributes x;
        try {
            x.Serialize(a2);
            // Reached only if no exception came. The cast to int prints a number, where a uint8_t
            // would print as a character.
            ADD_FAILURE() << int(schema);
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
        }
    }
}

// Texts of any length: a record whose formatted text passes 4,095 characters (quoting makes it
// longer than what was parsed) keeps every item through the archive.
TEST(AttributeArchive, LongTextsRoundTrip)
{
    std::string keywords;
    // Each keyword ends in its own number, so the set must hold all 1000; a smaller set would mean
    // that some were merged or cut off.
    for (int i = 0; i < 1000; ++i) keywords += (i ? "," : "") + std::string("k\\") + std::to_string(i);
    const std::string text = "EQPKEY(2,1-1-5,1-1-7);KEYWORDS(" + keywords + ");MATFACT(AR10);Origin(3,145,2210)";
    ASSERT_GT(text.size(), 4096u);
    CParagraphAttributes a;
    ASSERT_EQ(a.Parse(text), CParagraphAttributes::ParseOk);
    EXPECT_EQ(a.GetKeywords().size(), 1000u);
    const std::string formatted = a.Format();
    ASSERT_GT(formatted.size(), 6000u);

    // This text is far too long for the single length byte of the short record, so the archive has
    // to use a longer length form and read it back.
    auto bytes = Store(a);
    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&in, CArchive::load);
    CParagraphAttributes back;
    back.Serialize(ar);
    EXPECT_EQ(back.Format(), formatted);
    EXPECT_EQ(back.GetKeywords(), a.GetKeywords());
    EXPECT_TRUE(back.HasOrigin());
    EXPECT_TRUE(back.HasAdjustments());
    EXPECT_TRUE(back.HasEqpKeys());

    // The bracketed group of a source line likewise.
    CParagraphAttributes fromLine;
    EXPECT_EQ(CParagraphAttributes::ParseFromLine("Roofing [" + text + "]", fromLine, 0, "Roofing", true),
              CParagraphAttributes::ParseOk);
    EXPECT_EQ(fromLine.Format(), formatted);
}

// Older (schema-2) records may hold matrix-id entries that no text can carry; they are dropped on
// load, so the record saves as text that reloads to the same items.
TEST(AttributeArchive, Schema2EntriesWithoutTextFormAreDropped)
{
    // Schema 2 followed by zeros only: empty names, no bold and no long flag. The two key lists
    // are appended below.
    std::vector<uint8_t> v2 = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Appends one new-form entry, low bytes first: the marker, key and weight in 32 bits each,
    // then three 16-bit numbers of which part1 is the middle one. The casts to unsigned make the
    // shifts well defined for negative values.
    auto entry = [&](int32_t key, int32_t weight, int16_t part1) {
        for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF}) v2.push_back(b);
        for (int32_t v : {key, weight})
            for (int i = 0; i < 4; ++i) v2.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        for (int16_t v : {int16_t(1), part1, int16_t(1)})
            for (int i = 0; i < 2; ++i) v2.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> (8 * i)));
    };
    // Material keys: one good entry. Equipment keys: a part of 0x9C40, a zero Key, a zero Weight, a good one.
    v2.push_back(1), v2.insert(v2.end(), 3, 0);
    entry(5, 100, 1);
    // The count covers the entries to be dropped as well, so the loader must read each of the four
    // in full to stay in step with the stream.
    v2.push_back(4), v2.insert(v2.end(), 3, 0);
    // 0x9C40 is 40000, which becomes -25536 in 16 bits, a part that id text cannot express.
    entry(5, 100, static_cast<int16_t>(0x9C40));
    entry(0, 100, 1);
    entry(5, 0, 1);
    entry(7, 50, 2);
    CMemFile in(v2.data(), static_cast<UINT>(v2.size()));
    CArchive ar(&in, CArchive::load);
    CParagraphAttributes a;
    a.Serialize(ar);
    // Of the four equipment entries only the last remains. Its weight of 50 is written, while the
    // material entry's 100 is left out as the default.
    EXPECT_EQ(a.Format(), "EQPKEY(50%2-1-7);MATKEY(1-1-5)");

    auto bytes = Store(a);
    CMemFile again(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar2(&again, CArchive::load);
    CParagraphAttributes back;
    back.Serialize(ar2);
    EXPECT_EQ(back.Format(), a.Format());
    EXPECT_TRUE(back == a);
}

TEST(AttributeText, FormatOfAnyParsedTextParsesBackToTheSameRecord)
{
    ResolverScope scope;
    // Random texts of items: a key, then maybe values built from pieces that the values use.
    const char* keys[] = {"Picture", "Bold", "Long", "Tabs", "EQPKEY", "MATKEY", "SKUKEY", "MATRIXID", "BOOKMARK",
                          "UPC", "BLOCKSTART", "BLOCKEND", "KEYWORDS", "MATFACT", "LABFACT", "EQPFACT", "NOMTX",
                          "UID", "Origin", "bold", "Foo"};
    const char* pieces[] = {"1", "2", "65536", "*", ",", "\"", "\\", " ", "x", "Roof", "HDR1", "1-1-5", "50%1-2-3",
                            "2,1-1-5,1-1-7", "AR10", "YR0", "VA2.5", "ZA-3", "AreaFactors.Matrix", "0", "(", "a b"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(4242);
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int items = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < items; ++i) {
            if (i) text += ';';
            text += keys[rng() % (sizeof keys / sizeof *keys)];
            if (rng() % 4 == 0) continue;
            text += '(';
            int values = 1 + static_cast<int>(rng() % 3);
            // Pieces are joined without a separator; the comma is itself a piece, so both valid
            // lists and broken values arise.
            for (int v = 0; v < values; ++v) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
            text += ')';
        }
        CParagraphAttributes a;
        int status = a.Parse(text);
        ASSERT_TRUE(status >= 0 && status <= 6) << text;
        // Failed parses may leave half-filled items, so only records with status 0 are held to the
        // round trip.
        if (status != 0) continue;
        ++parsed;
        std::string formatted = a.Format();
        CParagraphAttributes b;
        int again = b.Parse(formatted);
        // A record with nothing to write formats to an empty string, and that parses as 1, not 0.
        EXPECT_TRUE(again == 0 || (again == 1 && formatted.empty())) << text << " -> " << formatted;
        EXPECT_EQ(b.Format(), formatted) << text;
        // Empty adjustments (an inactive 0 %) are not written, so only the written form is compared
        // with the first record; from there on the records are equal.
        CParagraphAttributes c;
        c.Parse(b.Format());
        EXPECT_TRUE(b == c) << text << " -> " << formatted;
    }
    // Guards against an empty pass: if nearly all random texts were refused, the checks above
    // would hardly run.
    EXPECT_GT(parsed, 200);
}
