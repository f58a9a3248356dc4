// The costbook compiler: header stage, derived paths, labor and index lines, record lines against
// golden listings, the keyword index, enciphered books and the built sample book.
#include "CompilerTestSupport.h"
#include "costdesk/paragraphs/tests/TestSupport.h"

#include "costdesk/costbook/CostBookImport.h"
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/TaggedLines.h"
#include "libs/bookindex/IndexViewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

namespace {

// Runs the costbook compiler on sources the tests write and checks what it leaves behind: engine
// state, messages, listing, compiled book and keyword index. A typical test fills a CompileRun,
// runs a CCostBookImport through it until it is done or aborting, then reads the output back with
// ReadBook or Lookup. Other tests call the static parsing helpers directly, or drive Start and
// Step themselves to look at the states in between. The golden inputs are found through DataPath,
// which falls back to the working directory when TOLVANE_TEST_DATA is not set.
std::string DataPath(const std::string& name)
{
    const char* data = std::getenv("TOLVANE_TEST_DATA");
    return std::string(data ? data : ".") + "/" + name;
}

struct BookRecord {
    uint16_t type;
    std::string tag;
    std::string data;
};

// Every record of a compiled book, in record-number order.
std::vector<BookRecord> ReadBook(const std::string& path, CTestCostbookDoc& doc)
{
    std::vector<BookRecord> records;
    // The ASSERT macros need a function that returns void, so a failure here is only recorded and
    // reading goes on; callers that index the result check its size first.
    EXPECT_TRUE(doc.OnOpenDocument(path, TRUE)) << path;
    const uint32_t count = doc.GetHeader().GetRecordCount();
    // Record numbers start at 1, so record r ends up at records[r - 1].
    for (uint32_t r = 1; r <= count; ++r) {
        CCostBookRec rec;
        EXPECT_TRUE(doc.LoadRecord(r, rec)) << r;
        records.push_back({rec.m_type, rec.m_tag, rec.m_data});
    }
    return records;
}

// Ids and pages the index gives for one query.
std::string Lookup(BookIndex::CIndexViewer& viewer, const std::string& query)
{
    std::string out;
    // A failed search gives a text of its own, because an empty result already means that nothing
    // was found.
    if (viewer.Search(query, nullptr, 0, 0) != S_OK) return "search failed";
    for (int i = 0; i < viewer.GetFinalResultSize(); ++i) {
        // GetCurrentIndexEntry depends on the viewer's position, so the move has to come first.
        viewer.MoveToIndexEntry(i);
        BookIndex::CIndexEntry e = viewer.GetCurrentIndexEntry();
        std::string pages;
        e.GetPageSetString(pages);
        // Hits are joined with blanks as id@pages, so two of them read "3@3 4711@3".
        out += (out.empty() ? "" : " ") + std::to_string(e.GetIdValue()) + "@" + pages;
    }
    return out;
}

} // namespace

// The listing and index paths replace the extension, while the XML path appends to the whole name.
// A path that already ends in .err, in either case, gets .er1, so the listing does not land on the
// path it was derived from.
TEST(CostbookCompiler, DerivedPaths)
{
    EXPECT_EQ(CCostBookImport::ErrorListingPathOf("/b/P.cbk"), "/b/P.err");
    EXPECT_EQ(CCostBookImport::ErrorListingPathOf("/b/P.ERR"), "/b/P.er1");
    EXPECT_EQ(CCostBookImport::ErrorListingPathOf("/b/P.err"), "/b/P.er1");
    EXPECT_EQ(CCostBookImport::IndexPathOf("/b/BOOK.CBK"), "/b/BOOK.idx");
    EXPECT_EQ(CCostBookImport::XmlPathOf("/b/BOOK.CBK"), "/b/BOOK.CBK.xml");
}

TEST(CostbookCompiler, HeaderLines)
{
    struct Case {
        const char* header;
        const char* message; // null: the run finishes
    };
    // The years stand on both sides of each limit: 1979 and 2076 fail, 1980 and 2075 pass. The
    // last case has no YEAR line and still compiles, so the year is optional, while a missing
    // BOOKTYPE is an error. The book type is compared with case, since cbk3 is refused.
    const Case cases[] = {
        {"TXT| |A record line first\n", "Bad Paragraph Type in Header"},
        {"no separator\n", "Bad Paragraph Type in Header"},
        {"", "Cannot Read Header from source file."},
        {"BOOKTYPE| |CBK3\nYEAR| |1979\nENDHDR| |\n", "Invalid Year ( < 1980 or > 2075 )"},
        {"BOOKTYPE| |CBK3\nYEAR| |2076\nENDHDR| |\n", "Invalid Year ( < 1980 or > 2075 )"},
        {"BOOKTYPE| |CBK3\nYEAR| |-5\nENDHDR| |\n", "Invalid Year ( < 1980 or > 2075 )"},
        {"BOOKTYPE| |CBK3\nYEAR| |1980\nENDHDR| |\n", nullptr},
        {"BOOKTYPE| |CBK3\nYEAR| |2075\nENDHDR| |\n", nullptr},
        {"BOOKTYPE| |cbk3\nENDHDR| |\n", "Bad Type Code in Header"},
        {"YEAR| |2026\nENDHDR| |\n", "Bad Type Code in Header"}, // no BOOKTYPE at all
        {"BOOKTYPE| |CBK3\nEXTRA_ATTRIBUTES| |a=1=2\nENDHDR| |\n", "Invalid Extra Attributes"},
        {"BOOKTYPE| |CBK3\nENDHDR| |\n", nullptr},
    };
    for (const Case& c : cases) {
        CompileRun run;
        // A page line follows each header so that a good one has something to compile. The empty
        // case has to stay an empty file, or the header stage would find a line to read.
        run.Source(*c.header ? std::string(c.header) + "P1| |One\n" : std::string());
        // A book already at the output path stays as it was when the run aborts.
        const std::string previous = "previous book bytes";
        WriteWholeFile(run.settings.OutputCBKFile, previous);
        CCostBookImport engine;
        // True only says that the run could start; an aborted compile returns true as well, so the
        // outcome has to be read from GetState.
        ASSERT_TRUE(run.Run(engine)) << c.header;
        if (c.message) {
            EXPECT_EQ(engine.GetState(), CCostBookImport::StateAborting) << c.header;
            EXPECT_EQ(engine.GetMessageText(), c.message) << c.header;
            EXPECT_EQ(ReadWholeFile(run.settings.OutputCBKFile), previous) << c.header;
            // The listing is kept after an abort; the rest is the old book and the three input
            // files.
            EXPECT_EQ(run.Files(), (std::vector<std::string>{"Book.cbk", "Book.err", "book.txt", "index.txt", "labor.txt"}))
                << c.header; // no index, no temporaries
        } else {
            EXPECT_EQ(engine.GetState(), CCostBookImport::StateDone) << c.header;
            EXPECT_EQ(engine.GetErrorCount(), 0) << c.header;
            EXPECT_NE(ReadWholeFile(run.settings.OutputCBKFile), previous);
        }
    }
    // The year errors go to the listing as well.
    CompileRun run;
    // No ENDHDR follows, yet the listing holds the year error alone, without a line number or a
    // second message about the unfinished header.
    run.Source("BOOKTYPE| |CBK3\nYEAR| |1979\n");
    CCostBookImport engine;
    ASSERT_TRUE(run.Run(engine));
    EXPECT_EQ(run.Listing(), "Invalid Year ( < 1980 or > 2075 )");
}

TEST(CostbookCompiler, HeaderKeysByPrefixWithoutCase)
{
    CompileRun run;
    // The lower-case booksig is accepted, ICONS sets the icon, and BOOKTYPE need not come first.
    run.Source("booksig| |LONGSIGNATURE\nICONS| |roof\nBOOKTYPE| |CBK3\nHELPPAGE| |3\nFIRSTPAGE| |2\n"
               "ENDHDR| |\nP1| |One\n");
    CCostBookImport engine;
    ASSERT_TRUE(run.Run(engine));
    ASSERT_EQ(engine.GetState(), CCostBookImport::StateDone);
    CTestCostbookDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(run.settings.OutputCBKFile, TRUE));
    EXPECT_EQ(doc.GetCostbookHeader().Book().GetBookSig(), "LONGSIG"); // 7 kept
    EXPECT_EQ(doc.GetCostbookHeader().Book().GetIcon(), "roof");
    EXPECT_EQ(doc.GetCostbookHeader().GetHelpPage(), 3);
    EXPECT_EQ(doc.GetCostbookHeader().Book().GetFirstPage(), 2);
}

TEST(CostbookCompiler, UnencipheredPromptAndItsCancel)
{
    for (int answer : {platform::ui::IDOK, platform::ui::IDCANCEL}) {
        CompileRun run;
        // The header asks for an enciphered book while services.createUbkFormat keeps its default,
        // and that brings up the prompt. The enciphered book test sets it to 1 and is asked
        // nothing.
        run.Source(GoodHeader() + "ENCRYPTED| |1\nENDHDR| |\nP1| |One\n");
        // The answer is queued before the run, because the prompt comes up in the middle of it.
        run.prompt.Answer(answer);
        CCostBookImport engine;
        ASSERT_TRUE(run.Run(engine));
        ASSERT_EQ(run.prompt.Asked().size(), 1u);
        EXPECT_EQ(run.prompt.Asked()[0].text, "The costbook will be compiled unencrypted.");
        EXPECT_EQ(run.prompt.Asked()[0].type, platform::ui::MB_OKCANCEL | platform::ui::MB_ICONSTOP);
        if (answer == platform::ui::IDOK) {
            EXPECT_EQ(engine.GetState(), CCostBookImport::StateDone);
            CTestCostbookDoc doc;
            ASSERT_TRUE(doc.OnOpenDocument(run.settings.OutputCBKFile, TRUE));
            EXPECT_FALSE(doc.IsEnciphered());
        } else {
            EXPECT_EQ(engine.GetState(), CCostBookImport::StateAborting);
            // Cancelling counts as one error and leaves no book at the output path.
            EXPECT_EQ(engine.GetErrorCount(), 1);
            EXPECT_FALSE(std::filesystem::exists(run.settings.OutputCBKFile));
        }
    }
}

TEST(CostbookCompiler, LaborLines)
{
    struct Case {
        const char* line;
        bool good;
        const char* crew;
        int32_t rate;
    };
    // Rates are kept in ten-thousandths: 58.90 becomes 589000, 12.34567 rounds to 123457, and the
    // comma in 1,234.5 is dropped. A rate of 300000 would need 3,000,000,000, above the int32_t
    // limit of 2,147,483,647. A crew code of four letters is cut to three, but one of five is
    // refused.
    const Case cases[] = {
        {"CA\tCarpenter\tCarpenter, journeyman\t58.90\n", true, "CA", 589000},
        {"ABCD\tx\tFour letters\t1\n", true, "ABC", 10000},
        {"ABCDE\tx\tFive letters\t1\n", false, "", 0},
        {"CA\tx\tRounded\t12.34567", true, "CA", 123457},
        {"CA\tx\tCommas\t1,234.5", true, "CA", 12345000},
        {"CA\t\tEmpty class\t1", false, "", 0},
        {"CA\tx\tNo rate", false, "", 0},
        {"CA\tx\tToo large\t300000", false, "", 0}, // ten-thousandths beyond 32 bits
        {"CA\tx\t" "0123456789012345678901234567890123456789012345678901234567890123456\t1", false, "", 0},
    };
    for (const Case& c : cases) {
        LaborTableEntry entry;
        EXPECT_EQ(CCostBookImport::ParseLaborLine(c.line, entry), c.good) << c.line;
        // For a refused line only the return value counts; the empty crew and zero rate in those
        // rows are not compared.
        if (!c.good) continue;
        EXPECT_EQ(entry.GetCrew(), c.crew) << c.line;
        EXPECT_EQ(entry.rate, c.rate) << c.line;
    }
}

TEST(CostbookCompiler, IndexLinesAndLaborTolerance)
{
    CIndexRecord record;
    // The blank and tab behind the key are trimmed, while the commas and blanks inside the text
    // are kept.
    EXPECT_TRUE(CCostBookImport::ParseIndexLine("CONCRETE \t| |Concrete, cast in place| |5-9\n", record));
    EXPECT_EQ(record.m_key, "CONCRETE");
    EXPECT_EQ(record.m_text, "Concrete, cast in place");
    EXPECT_EQ(record.m_pages, "5-9");
    // Three fields need two separators, so a line with one is refused.
    EXPECT_FALSE(CCostBookImport::ParseIndexLine("ONE| |separator only\n", record));
    // Keys may have 11 characters at most: this one has 12, the next one exactly 11.
    EXPECT_FALSE(CCostBookImport::ParseIndexLine("TWELVECHARS!| |x| |1\n", record));
    EXPECT_TRUE(CCostBookImport::ParseIndexLine("ELEVENCHARS| |x| |1\n", record));

    // The limits differ by sign: 0.014 itself still matches, but -0.014 does not, and on that side
    // -0.0139 is the nearest value tried that does.
    EXPECT_TRUE(CCostBookImport::LaborMatches(0.014));
    EXPECT_FALSE(CCostBookImport::LaborMatches(-0.014));
    EXPECT_TRUE(CCostBookImport::LaborMatches(-0.0139));
    EXPECT_FALSE(CCostBookImport::LaborMatches(0.0141));
}

TEST(CostbookCompiler, InlineItemsAndSubstitutions)
{
    std::string tag = "MAT[KEYWORDS(x)]", data = "Pipe [<UID:123>] black";
    // The moved item goes in front of the attributes already in the tag, parted by a semicolon.
    // Only the item is cut from the data, so the blanks on both sides of it remain and stand
    // together.
    CCostBookImport::MoveInlineAttribute(tag, data, "UID");
    EXPECT_EQ(tag, "MAT[UID(123);KEYWORDS(x)]");
    EXPECT_EQ(data, "Pipe  black");
    // The data holds no such item, so the tag must come through unchanged.
    CCostBookImport::MoveInlineAttribute(tag, data, "NOMTX");
    EXPECT_EQ(tag, "MAT[UID(123);KEYWORDS(x)]");

    tag = "TXT";
    data = "a[<NOMTX:>]b[<UID:7";
    CCostBookImport::MoveInlineAttribute(tag, data, "UID"); // no closing: left in place
    // An item with an empty value becomes a bare name, NOMTX and not NOMTX(), and a tag without
    // brackets gets them.
    CCostBookImport::MoveInlineAttribute(tag, data, "NOMTX");
    EXPECT_EQ(tag, "TXT[NOMTX]");
    EXPECT_EQ(data, "ab[<UID:7");

    // The (tm) mark is matched only when both letters have the same case, so the two mixed forms
    // stay as text. The last byte shows a replacement that is longer than what it replaces.
    std::string line = "(c)(C)(r)(R)(tm)(TM)(Tm)(tM)\x97";
    CCostBookImport::SubstituteCharacters(line);
    EXPECT_EQ(line, "\xA9\xA9\xAE\xAE\x99\x99(Tm)(tM)--");
    // An expanded line may grow past the read limit.
    line = std::string(4095, '\x97');
    // Each byte becomes two, 4095 to 8190, so the result cannot be written into room sized for the
    // input.
    CCostBookImport::SubstituteCharacters(line);
    EXPECT_EQ(line.size(), 8190u);
}

// Every line number in the listing is the line an editor shows (first line 1), wherever the
// fault stands: the first record line, a middle one or the last (with and without a final line
// end), with LF or CR LF line ends, and behind a line longer than one read.
TEST(CostbookCompiler, ListingNamesTheEditorsLineNumber)
{
    struct Fault {
        const char* kind;
        std::string line; // the faulty source line, without its line end
    };
    // The third fault adds up (10.00 + 31.00 = 41.00) but its labor is off: half an hour of CA at
    // 50.00 is 25.00, not 31.00. The exact framing line in the body has 25.00 and must not be
    // reported.
    const Fault faults[] = {
        {"no separator", "no separator here"},
        {"unknown tag", "XYZZY| |Unknown kind"},
        {"calc check", "5HUT| |Framing, labor off\tCA@0.5\tEa\t10.00\t31.00\t41.00"},
    };
    const std::vector<std::string> header = {"BOOKSIG| |LINES", "BOOKTYPE| |CBK3", "YEAR| |2026", "ENDHDR| |"};
    const std::vector<std::string> body = {"P1| |First page", "TXT| |Text one", "TXT| |Text two",
                                           "5HUT| |Framing, exact\tCA@0.5\tEa\t10.00\t25.00\t35.00", "TXT| |Text three",
                                           "TXT| |Text four", "LINE| |"};
    // The listing words its line numbers in two ways, "Line: 12" and "Line#12"; either way the
    // number is group 1.
    std::regex number(R"((?:Line: |Line#)(\d+))");
    for (const Fault& fault : faults) {
        for (const char* eol : {"\n", "\r\n"}) {
            for (const char* where : {"first", "middle", "last", "last, no final line end", "behind a long line"}) {
                std::vector<std::string> lines = header;
                std::vector<std::string> records = body;
                size_t at = 0; // index among the records
                std::vector<long> expected;
                const std::string w = where;
                if (w == "first") at = 0;
                else if (w == "middle") at = records.size() / 2;
                else at = records.size();
                if (w == "behind a long line") {
                    // 9000 characters: three reads, the two continuations have no separator.
                    records.insert(records.begin() + 2, "TXT| |" + std::string(9000, 'x'));
                    const long longLine = static_cast<long>(header.size()) + 3;
                    expected = {longLine, longLine};
                    // With the long line there are 8 records, so index 7 puts the fault just
                    // before the closing LINE record.
                    at = records.size() - 1;
                }
                records.insert(records.begin() + static_cast<long>(at), fault.line);
                lines.insert(lines.end(), records.begin(), records.end());
                // The index counts from 0 and editor lines from 1. With 4 header lines and the
                // fault in the middle of 7 records, at is 3 and the line is 4 + 3 + 1 = 8.
                const long faultLine = static_cast<long>(header.size() + at) + 1;
                expected.push_back(faultLine);
                std::string text;
                for (size_t i = 0; i < lines.size(); ++i)
                    text += lines[i] + (i + 1 == lines.size() && w == "last, no final line end" ? "" : eol);
                // Checks the test's own arithmetic first, so that a wrong expectation is not taken
                // for a wrong listing.
                ASSERT_EQ(lines[static_cast<size_t>(faultLine - 1)], fault.line);

                CompileRun run;
                run.Source(text);
                run.Labor("CA\tCarpenter\tCarpenter\t50.00\n");
                CCostBookImport engine;
                ASSERT_TRUE(run.Run(engine));
                // A faulty record line is listed but does not abort the run.
                ASSERT_EQ(engine.GetState(), CCostBookImport::StateDone);
                const std::string listing = run.Listing();
                std::vector<long> reported;
                for (auto m = std::sregex_iterator(listing.begin(), listing.end(), number); m != std::sregex_iterator(); ++m)
                    reported.push_back(std::stol((*m)[1]));
                // Comparing the whole sequence also catches a number reported twice, out of order
                // or for a good line.
                EXPECT_EQ(reported, expected) << fault.kind << ", " << where << (eol[0] == '\r' ? ", CR LF" : ", LF")
                                              << "\n" << listing;
            }
        }
    }
}

// The record-line stage against its golden listing: parse failures, substitutions, pages,
// calculation checks, keyword levels, blocks, page range and line numbers past 100.
TEST(CostbookCompiler, RecordLinesMatchTheGoldenListing)
{
    CompileRun run;
    run.Source(ReadWholeFile(DataPath("compiler_lines.txt")));
    run.Labor(ReadWholeFile(DataPath("compiler_labor.txt")));
    run.Index(ReadWholeFile(DataPath("compiler_index.txt")));
    CCostBookImport engine;
    ASSERT_TRUE(run.Run(engine));
    ASSERT_EQ(engine.GetState(), CCostBookImport::StateDone);
    // The listing is compared as one text, so a change in wording, order or line numbers anywhere
    // in it shows up here.
    EXPECT_EQ(run.Listing(), ReadWholeFile(DataPath("compiler_lines.err")));
    EXPECT_EQ(engine.GetCalcErrorCount(), 3);
    // The last entry was a bad labor line: the message keeps it.
    EXPECT_EQ(engine.GetMessageText(), "Bad Labor Record: 115 [TOOLONG\tx\tBad code\t1.00]\n");

    CTestCostbookDoc doc;
    std::vector<BookRecord> records = ReadBook(run.settings.OutputCBKFile, doc);
    ASSERT_GE(records.size(), 3u);
    // The vector counts from 0, so this is record number 2.
    EXPECT_EQ(records[1].tag, "TXT[UID(123);KEYWORDS(\"x\")]");
    EXPECT_EQ(records[1].data, "Note  here");
    EXPECT_EQ(records[2].data, "Made \x99 and \x99 and (Tm)");
    // Pages 1, 2 and 5 in the table; 3 and 4 missing.
    const CPageRecordIndex& pages = doc.GetPageIndex();
    // The page count is the highest page number, 5, and not the number of pages present, which is
    // 3.
    EXPECT_EQ(doc.GetHeader().GetPageCount(), 5u);
    // The table gives a page's record number. Records count from 1, which leaves 0 free to mark a
    // page that is missing.
    EXPECT_EQ(pages.GetAt(1), 1u);
    EXPECT_NE(pages.GetAt(2), 0u);
    EXPECT_EQ(pages.GetAt(3), 0u);
    EXPECT_EQ(pages.GetAt(4), 0u);
    EXPECT_NE(pages.GetAt(5), 0u);
    LaborTable labor;
    ASSERT_TRUE(doc.LoadLabor(labor));
    EXPECT_EQ(labor.GetCount(), 2u); // the bad labor line is left out
}

TEST(CostbookCompiler, KeywordsBlocksAndSkusReachTheIndex)
{
    CompileRun run;
    // Block 7 opens on page 2 and closes on page 3, so the page of its bookmark tells whether the
    // start or the end was used. The lines after P3 share one page, so only their ids tell them
    // apart.
    run.Source(GoodHeader() + "ENDHDR| |\n"
                              "P1| |One\n"
                              "TXT[KEYWORDS(\"Concrete:Forms\")]| |Forms\n"
                              "P2| |Two\n"
                              "TXT[BLOCKSTART(7);KEYWORDS(\"Alpha\")]| |Block start\n"
                              "TXT[KEYWORDS(\"Beta\")]| |Inside\n"
                              "P3| |Three\n"
                              "TXT[KEYWORDS(\"Gamma\")]| |Inside\n"
                              "TXT[BLOCKEND(7);KEYWORDS(\"Delta\")]| |Block end\n"
                              "TXT[SKUKEY(1-1-4711);KEYWORDS(\"Valve\")]| |Gate valve\n");
    CCostBookImport engine;
    ASSERT_TRUE(run.Run(engine));
    ASSERT_EQ(engine.GetState(), CCostBookImport::StateDone);
    EXPECT_EQ(engine.GetErrorCount(), 0) << run.Listing();
    EXPECT_EQ(engine.GetSkuCount(), 1);

    BookIndex::CIndexViewer viewer;
    ASSERT_EQ(viewer.OpenIndex(run.Path("Book.idx")), S_OK);
    // Bookmark ids count up from 1 in source order: this line is 1, the block is 2 and the valve
    // line is 3. The SKU entry carries the last part of its key, 4711, as its id instead.
    EXPECT_EQ(Lookup(viewer, "Concrete:Forms"), "1@1");
    // The first level is a keyword of its own.
    ASSERT_EQ(viewer.SetBrowserAddress_Find("Concrete"), S_OK);
    EXPECT_EQ(viewer.GetCurrentBrowseEntry().GetKeyword(), "Concrete");
    // The keywords of the block form one bookmark, on the page where the block ended; the
    // closing line's own keyword is not among them.
    const std::string block = Lookup(viewer, "Alpha");
    EXPECT_EQ(block, "2@3");
    // Beta stands on page 2 in the source, yet it has to give the same entry on page 3 as the
    // other keywords of the block.
    EXPECT_EQ(Lookup(viewer, "Beta"), block);
    EXPECT_EQ(Lookup(viewer, "Gamma"), block);
    EXPECT_EQ(Lookup(viewer, "Delta"), "");
    EXPECT_EQ(Lookup(viewer, "4711"), "4711@3");
    // A SKU line outside a block gives its keywords as a bookmark too.
    EXPECT_EQ(Lookup(viewer, "Valve"), "3@3 4711@3");
}

// A word shared by many keywords gets a word postings file beside the index, which follows the
// index to its name; nothing is left under the temporary name the index was written as.
TEST(CostbookCompiler, IndexTakesItsWordPostingsFileAlong)
{
    std::string source = GoodHeader() + "ENDHDR| |\nP1| |One\n";
    // The numbers make each keyword unique while "steel" stands in all of them, so that one word
    // gathers 600 postings.
    for (int i = 1; i <= 600; ++i)
        source += "TXT[KEYWORDS(\"Item " + std::to_string(i) + " steel\")]| |Item " + std::to_string(i) + "\n";
    CompileRun run;
    run.Source(source);
    CCostBookImport engine;
    ASSERT_TRUE(run.Run(engine));
    ASSERT_EQ(engine.GetState(), CCostBookImport::StateDone);
    EXPECT_EQ(engine.GetErrorCount(), 0) << run.Listing();

    const std::string index = run.Path("Book.idx");
    std::vector<std::string> companions;
    // The whole folder is searched for the name part, because a check of the expected path alone
    // would miss a file left under another name.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(index).parent_path()))
        if (entry.path().string().find(".wordpostings") != std::string::npos) companions.push_back(entry.path().string());
    EXPECT_EQ(companions, std::vector<std::string>{index + ".wordpostings"});
    BookIndex::CIndexViewer viewer;
    ASSERT_EQ(viewer.OpenIndex(index), S_OK);
    ASSERT_EQ(viewer.Search("steel", nullptr, 0, 0), S_OK);
    // All 600 hits must still be found after the index and its postings file have taken their
    // final names.
    EXPECT_EQ(viewer.GetResultCount(), 600);
}

TEST(CostbookCompiler, ProgressNeverDividesByZero)
{
    CompileRun run;
    // Nothing follows ENDHDR, so the number of record lines that progress is measured against is
    // zero.
    run.Source(GoodHeader() + "ENDHDR| |\n");
    CCostBookImport engine;
    // This test calls Start and Step itself instead of run.Run, so it has to install the prompts
    // and the settings source on its own.
    platform::ui::ScopedPromptService scope(run.prompt);
    engine.SetSettingsSource([&](CImportSettings& out) {
        out = run.settings;
        return true;
    });
    // Before Start there is no valid state, and the engine answers with this text instead of
    // failing.
    EXPECT_EQ(engine.GetStateText(), "** ERROR - INVALID STATE **");
    ASSERT_TRUE(engine.Start());
    std::vector<std::string> states;
    // The state is read before each step. Done gets into the list because the step that reaches it
    // still returns true; the next one returns false and ends the loop.
    do {
        states.push_back(engine.GetStateText());
        const int progress = engine.GetProgress();
        EXPECT_GE(progress, 0);
        EXPECT_LE(progress, 100);
        // With no records to translate, progress must read 100 from this stage on. The comparison
        // relies on the state values rising in the order in which the stages run.
        if (engine.GetState() >= CCostBookImport::StateTranslatingRecords) {
            EXPECT_EQ(progress, 100);
        }
    } while (engine.Step());
    EXPECT_EQ(states, (std::vector<std::string>{"Initializing", "Counting Records", "Counting Index", "Counting Labor",
                                                 "Translating Records", "Translating Index", "Translating Labor",
                                                 "Finalizing Costbook", "Finalizing Index...Please Wait", "Done"}));
}

TEST(CostbookCompiler, AbortMidRunLeavesThePreviousBookAndIndex)
{
    CompileRun run;
    std::string source = GoodHeader() + "ENDHDR| |\nP1| |One\n";
    for (int i = 0; i < 1500; ++i) source += "TXT| |Line " + std::to_string(i) + "\n";
    run.Source(source);
    // Known bytes at both output paths show later whether the aborted run touched either file.
    WriteWholeFile(run.settings.OutputCBKFile, "old book");
    WriteWholeFile(run.Path("Book.idx"), "old index");
    CCostBookImport engine;
    platform::ui::ScopedPromptService scope(run.prompt);
    engine.SetSettingsSource([&](CImportSettings& out) {
        out = run.settings;
        return true;
    });
    ASSERT_TRUE(engine.Start());
    while (engine.GetState() != CCostBookImport::StateTranslatingRecords) ASSERT_TRUE(engine.Step());
    // One step inside the translating stage puts the abort in the middle of the work, not before
    // it.
    ASSERT_TRUE(engine.Step());
    engine.Abort();
    EXPECT_EQ(engine.GetStateText(), "Aborting");
    // After Abort a step returns false, which also ends a loop that runs while Step returns true.
    EXPECT_FALSE(engine.Step());
    EXPECT_EQ(ReadWholeFile(run.settings.OutputCBKFile), "old book");
    EXPECT_EQ(ReadWholeFile(run.Path("Book.idx")), "old index");
    // The listing remains, but no temporary book or index may be left in the folder.
    EXPECT_EQ(run.Files(), (std::vector<std::string>{"Book.cbk", "Book.err", "Book.idx", "book.txt", "index.txt",
                                                      "labor.txt"}));
}

TEST(CostbookCompiler, StartFailures)
{
    // A file that cannot be opened is named, with the reason; nothing is written.
    const struct {
        const char* what;
        // A pointer to member lets each row name the one setting to break, so a single loop covers
        // the three inputs and the output.
        std::string CImportSettings::*path;
        const char* reason;
    } missing[] = {
        {"the costbook source", &CImportSettings::InputTextFile, "No such file or directory"},
        {"the index file", &CImportSettings::InputIndexFile, "No such file or directory"},
        {"the labor file", &CImportSettings::InputLaborFile, "No such file or directory"},
        {"the costbook", &CImportSettings::OutputCBKFile, "No such file or directory"},
    };
    for (const auto& m : missing) {
        CompileRun run;
        run.Source(GoodHeader() + "ENDHDR| |\n");
        // The folder itself does not exist, so the output cannot be created either, and all four
        // rows get the same reason.
        const std::string path = run.Path("nothere/file.txt");
        run.settings.*m.path = path;
        CCostBookImport engine;
        // Here Run returns false, unlike an abort during the compile, because the engine could not
        // start.
        ASSERT_FALSE(run.Run(engine)) << m.what;
        ASSERT_EQ(run.prompt.Asked().size(), 1u) << m.what;
        EXPECT_EQ(run.prompt.Asked()[0].text,
                  std::string("Unable to open ") + m.what + " " + path + " (" + m.reason +
                      ").  Check the file name, that the file can be read and that the output folder can be "
                      "written and has disk space, and retry.  Aborting translation...");
        EXPECT_FALSE(std::filesystem::exists(run.Path("Book.cbk"))) << m.what;
    }
    {
        CompileRun run; // settings cancelled: nothing asked, nothing written
        run.Source(GoodHeader() + "ENDHDR| |\n");
        CCostBookImport engine;
        // A settings source that returns false stands for a cancelled dialog.
        engine.SetSettingsSource([](CImportSettings&) { return false; });
        platform::ui::ScopedPromptService scope(run.prompt);
        EXPECT_FALSE(engine.Start());
        EXPECT_TRUE(run.prompt.Asked().empty());
        // The cancel takes effect before any output is opened, so not even the listing exists.
        EXPECT_FALSE(std::filesystem::exists(run.Path("Book.err")));
    }
}

TEST(CostbookCompiler, EncipheredBookReadsBackTheSameRecords)
{
    std::vector<BookRecord> plain, enciphered;
    for (int encrypted : {0, 1}) {
        CompileRun run;
        // With this set, a header that asks for enciphering is obeyed without a prompt, which the
        // check on the prompts below confirms.
        run.services.createUbkFormat = 1;
        run.Source(ReadWholeFile(DataPath("compiler_lines.txt")));
        std::string source = ReadWholeFile(DataPath("compiler_lines.txt"));
        // The line goes in before ENDHDR, since the header stage ends there. Both passes get it,
        // with 0 or 1, so the two sources differ in that digit only.
        source.insert(source.find("ENDHDR"), "ENCRYPTED| |" + std::to_string(encrypted) + "\n");
        run.Source(source);
        run.Labor(ReadWholeFile(DataPath("compiler_labor.txt")));
        run.Index(ReadWholeFile(DataPath("compiler_index.txt")));
        CCostBookImport engine;
        ASSERT_TRUE(run.Run(engine));
        ASSERT_EQ(engine.GetState(), CCostBookImport::StateDone);
        EXPECT_TRUE(run.prompt.Asked().empty());
        CTestCostbookDoc doc;
        (encrypted ? enciphered : plain) = ReadBook(run.settings.OutputCBKFile, doc);
        EXPECT_EQ(doc.IsEnciphered(), encrypted == 1);
        LaborTable labor;
        ASSERT_TRUE(doc.LoadLabor(labor));
        LaborRecord carpenter;
        ASSERT_TRUE(labor.Lookup("CA", carpenter));
        // The lookup gives the rate as 50.0 and not in the ten-thousandths that LaborTableEntry
        // holds.
        EXPECT_DOUBLE_EQ(carpenter.rate, 50.0);
    }
    ASSERT_EQ(plain.size(), enciphered.size());
    // Two empty books would be equal in size and skip the loop, so without this check the test
    // could pass without comparing anything.
    ASSERT_FALSE(plain.empty());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].type, enciphered[i].type);
        EXPECT_EQ(plain[i].tag, enciphered[i].tag);
        EXPECT_EQ(plain[i].data, enciphered[i].data);
    }
}

// The sample book the build compiled: every record reads back with its source line's type, the
// index finds a two-level keyword and a SKU, the listing is empty.
TEST(CostbookCompiler, BuiltSampleBook)
{
    const char* bin = std::getenv("TOLVANE_BIN");
    // This has to stop the test, because building a path from a null pointer is undefined.
    ASSERT_NE(bin, nullptr);
    // The samples folder lies beside the one named by TOLVANE_BIN: out/bin gives out/samples.
    const std::filesystem::path samples = std::filesystem::path(bin).parent_path() / "samples";
    const std::string book = (samples / "Sample.cbk").string();
    ASSERT_TRUE(std::filesystem::exists(book)) << book;
    EXPECT_EQ(ReadWholeFile((samples / "Sample.err").string()), "");

    CTestCostbookDoc doc;
    std::vector<BookRecord> records = ReadBook(book, doc);
    EXPECT_EQ(doc.GetCostbookHeader().Book().GetBookSig(), "SAMPLE");
    EXPECT_EQ(doc.GetCostbookHeader().GetYear(), 2026u);
    // The sample names the area-factor plug-in, so opening it in the program looks up area factors.
    EXPECT_EQ(platform::GuidToString(doc.GetCostbookHeader().GetMatrixId()), "{C0632791-CCB2-493F-882A-41B37C3A0471}");
    EXPECT_GE(doc.GetHeader().GetPageCount(), 20u);
    // Each page up to the highest must have a record, so the sample may not skip a page number.
    for (uint32_t p = 1; p <= doc.GetHeader().GetPageCount(); ++p) EXPECT_NE(doc.GetPageIndex().GetAt(p), 0u) << p;
    LaborTable labor;
    ASSERT_TRUE(doc.LoadLabor(labor));
    EXPECT_EQ(labor.GetCount(), 10u);

    // The source's body lines, in order, against the records.
    const std::string source = DataPath("../../../../samples/costbook/SampleBook.txt");
    std::istringstream lines(ReadWholeFile(source));
    ASSERT_GT(lines.str().size(), 0u) << source;
    // The tag lookups in the loop below need the prototypes, so they are created before it and
    // destroyed only after the last lookup.
    ASSERT_TRUE(CreateParagraphPrototypes());
    std::string line;
    // The loop has already consumed the ENDHDR line when it stops, so the next read gives the
    // first body line. Searching backwards from position 0 tests for a prefix only.
    while (std::getline(lines, line) && line.rfind("ENDHDR", 0) != 0) {
    }
    size_t r = 0;
    std::map<int, int> kinds;
    while (std::getline(lines, line)) {
        // std::getline cuts at LF, so a source with CR LF line ends leaves a CR to remove.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ASSERT_LT(r, records.size());
        // The tag keeps its bracketed attributes, as in TXT[KEYWORDS(...)]. Without a separator,
        // find gives npos and the whole line is taken as the tag, which the lookup then has to
        // reject.
        const std::string tag = line.substr(0, line.find("| |"));
        ASSERT_NE(FindTaggedLinePrototype(tag), nullptr) << tag;
        EXPECT_EQ(records[r].type, FindTaggedLinePrototype(tag)->GetType()) << line;
        if (ParagraphTypeIsCost(records[r].type)) ++kinds[records[r].type];
        ++r;
    }
    DestroyParagraphPrototypes();
    // The check inside the loop catches a book with too few records; this one catches a book with
    // too many.
    EXPECT_EQ(r, records.size());
    EXPECT_EQ(kinds.size(), 15u);
    // Each of the 15 cost types must occur at least five times, so removing sample lines can fail
    // here.
    for (const auto& [type, count] : kinds) EXPECT_GE(count, 5) << ParagraphTypeTag(type);

    BookIndex::CIndexViewer viewer;
    ASSERT_EQ(viewer.OpenIndex((samples / "Sample.idx").string()), S_OK);
    EXPECT_NE(Lookup(viewer, "Concrete:Forms"), "");
    EXPECT_NE(Lookup(viewer, "40117"), "");
}

#include "CompilerFuzz.h"

// The fuzz entry over the golden lines, cut short at many places and with bytes changed.
TEST(CostbookCompiler, FuzzEntryReplaysDamagedLines)
{
    std::string body = ReadWholeFile(DataPath("compiler_lines.txt"));
    // The ten characters skipped are "ENDHDR| |" and its line end, so the fuzz entry gets record
    // lines only, at most 2000 bytes of them.
    body = body.substr(body.find("ENDHDR| |\n") + 10, 2000);
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    // The undamaged lines must give more than zero, or the damaged runs below could pass without
    // anything being compiled.
    EXPECT_GT(FuzzCompileRecordLines(bytes, body.size()), 0);
    // The first cut is 0, so empty input is tried too. The results are ignored, since these runs
    // only have to return.
    for (size_t cut = 0; cut < body.size(); cut += 97) FuzzCompileRecordLines(bytes, cut);
    std::string damaged = body;
    // A list of characters has no closing zero, so sizeof is exactly 11 and the '\0' is an entry
    // like the others.
    const char swaps[] = {'\0', '\n', '[', ']', '(', ')', ':', '|', '\x97', '-', '9'};
    for (size_t i = 0; i < damaged.size(); i += 53) {
        // The damage adds up from run to run: byte 0 becomes a zero, byte 53 a '-' (53 % 11 = 9)
        // and byte 106 a '|' (106 % 11 = 7).
        damaged[i] = swaps[i % sizeof swaps];
        FuzzCompileRecordLines(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size());
    }
    // A page beyond the range and a huge line do not grow anything without bound.
    const std::string hostile = "P4294967296| |x\nP99999999999999999999| |x\n" + std::string(20000, '\x97') + "\n";
    // The first page number is 2 to the 32nd, one more than a uint32_t holds, and the second is
    // too large even for 64 bits. The long line would double to 40000 bytes if each of its bytes
    // were expanded.
    EXPECT_GE(FuzzCompileRecordLines(reinterpret_cast<const uint8_t*>(hostile.data()), hostile.size()), 0);
}
