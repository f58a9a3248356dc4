// Escaping, the response element reader and the per-thread globals.
#include "KitTestSupport.h"
#include "ResponseReaderFuzz.h"

#include "cmake/TestEnv.h"
#include "jobcost/qbxmlkit/basCommonProcs.h"
#include "jobcost/qbxmlkit/basGlobals.h"

#include <fstream>
#include <iconv.h>
#include <random>
#include <thread>

using namespace qbxmlkit;

TEST(Escaping, EveryCharacterIsItselfAnEntityOrACodeReference)
{
    // The text is a std::string so that one case can hold a NUL in its middle; built from a plain
    // literal it would end there.
    struct {
        std::string text, escaped;
    } cases[] = {{"'\"<>&", "&apos;&quot;&lt;&gt;&amp;"},
                 {"a\r\nb", "a&#13;&#10;b"},
                 {"\xE9", "&#233;"},
                 {"\t", "&#9;"},
                 {"\x7F~ ", "&#127;~ "},
                 {std::string("a\0b", 3), "a&#0;b"},
                 {"plain text", "plain text"},
                 {"", ""}};
    for (auto& c : cases) EXPECT_EQ(XMLEscape(c.text), c.escaped) << c.escaped;
}

// The code point a Windows-1252 byte stands for, by the C library's converter; 0 when it has none.
static uint32_t CodePointOf(unsigned char byte)
{
    // Serves as a second opinion, independent of the kit's own mapping. Naming the byte order
    // keeps a byte order mark out of the output, so one character fills exactly the four bytes of
    // the buffer.
    iconv_t cd = ::iconv_open("UTF-32LE", "CP1252");
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = 4;
    size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    // iconv returns -1 for a byte with no character; leftover output space would mean that no full
    // code point was written.
    if (done == static_cast<size_t>(-1) || outLeft != 0) return 0;
    // Puts the little-endian bytes together: 0x80 gives AC 20 00 00, which is 0x20AC or 8364, the
    // euro sign. The top byte is widened to unsigned first, because shifting it as an int could
    // overflow.
    return out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
}

TEST(Escaping, HighBytesAreWrittenAsTheUnicodeCharactersTheyStandFor)
{
    TempFolder folder;
    // Leaving out a byte writes a trace line below the application folder, so the folder is set
    // before the first escape and the lines can be counted at the end.
    GlobalAppPath(folder.Path());
    std::string all, kept;
    int dropped = 0;
    // Counts in an int, since a char could not go past 0xFF to end the loop.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char c = static_cast<char>(b);
        all += c;
        uint32_t code = CodePointOf(static_cast<unsigned char>(b));
        if (code == 0) {
            EXPECT_EQ(XMLEscapeChar(c), "") << "unassigned byte " << b << " is left out";
            ++dropped;
            continue;
        }
        // Collects the bytes expected to survive, for the comparison of the whole string after the
        // loop.
        kept += c;
        EXPECT_EQ(XMLEscapeChar(c), "&#" + std::to_string(code) + ";") << "byte " << b;
        EXPECT_EQ(XMLUnEscape("&#" + std::to_string(code) + ";"), std::string(1, c)) << "read back, byte " << b;
    }
    // Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D unassigned.
    EXPECT_EQ(dropped, 5);
    EXPECT_EQ(XMLEscapeChar('\x80', true), "&#8364;") << "the flag changes nothing";
    // This escapes the unassigned bytes a second time, which is why the trace holds ten lines and
    // not five.
    EXPECT_EQ(XMLUnEscape(XMLEscape(all)), kept);
    // Numbers from 128 to 159 are control codes in Unicode, but here they are taken as
    // Windows-1252 byte values: 128 gives 0x80, just as 8364 does.
    EXPECT_EQ(XMLUnEscape("&#128;&#150;"), "\x80\x96") << "references of older texts read back as their bytes";

    std::ifstream trace(folder.Path() + "/Logs/qbXML-Trace.txt");
    std::string line;
    int lines = 0;
    while (std::getline(trace, line)) ++lines;
    EXPECT_EQ(lines, 2 * dropped) << "a trace line for every byte left out";
    GlobalAppPath(std::string());
}

// The maximum counts characters of the escaped text, not of the input. "a&b" becomes "a&amp;b";
// its first five characters are "a&amp", and dropping the unfinished entity leaves "a". "ab<" with
// 6 fits exactly as "ab&lt;". Zero and negative maximums give an empty string.
TEST(Escaping, AMaximumCutsWithoutLeavingHalfAnEntity)
{
    struct {
        const char* text;
        int32_t max;
        const char* escaped;
    } cases[] = {{"a&b", 5, "a"},       {"abc", 10, "abc"},  {"abc", 0, ""},          {"abc", -1, ""},
                 {"a<b", 4, "a"},       {"ab<", 6, "ab&lt;"}, {"x\xE9y", 3, "x"},     {"x\xE9y", 7, "x&#233;"},
                 {"abcdef", 3, "abc"}, {"&&", 10, "&amp;&amp;"}};
    for (auto& c : cases) {
        std::string escaped = XMLEscape(c.text, c.max);
        EXPECT_EQ(escaped, c.escaped) << c.text << " max " << c.max;
        EXPECT_FALSE(EndsWithCutEntity(escaped));
    }
    // An ampersand with no semicolon after it counts as cut, even when the name is complete; a
    // closed entity followed by text does not.
    EXPECT_TRUE(EndsWithCutEntity("a&amp"));
    EXPECT_FALSE(EndsWithCutEntity("a&amp;b"));
    EXPECT_EQ(DropCutEntity("x&#23"), "x");
    EXPECT_EQ(DropCutEntity("x&#23;"), "x&#23;");
}

// Decoded text is not scanned again: "&amp;#65;" gives "&#65;" and not "A". Hexadecimal
// references, unknown names and references without a semicolon stay as they are, while leading
// zeros in a decimal reference are accepted.
TEST(Escaping, UnescapingDecodesOnceFromLeftToRight)
{
    struct {
        const char* text;
        const char* plain;
    } cases[] = {{"&lt;b&gt;", "<b>"},         {"&#65;&#66", "A&#66"},   {"&#x41;", "&#x41;"},
                 {"&amp;#65;", "&#65;"},       {"&amp;lt;", "&lt;"},     {"&apos;&quot;", "'\""},
                 {"caf&#233;", "caf\xE9"},     {"&nbsp;", "&nbsp;"},     {"&", "&"},
                 {"&#", "&#"},                 {"a&#0065;b", "aAb"},     {"&amp;amp;", "&amp;"}};
    for (auto& c : cases) EXPECT_EQ(XMLUnEscape(c.text), c.plain) << c.text;
    EXPECT_EQ(XMLUnEscape("&#8364;", true), "\x80");
    // A closed reference must hold a number. With no digits it raises a type mismatch, unlike the
    // unfinished "&#" above, which is kept as text.
    EXPECT_EQ(Catch([] { XMLUnEscape("a&#;b"); }).number, errTypeMismatch);
    // 256 is past the byte values and is no Windows-1252 character either, so it has no byte to
    // become.
    EXPECT_EQ(Catch([] { XMLUnEscape("&#256;"); }).number, errInvalidProcedureCall);
    // Twenty nines do not fit in 64 bits; the number must be refused and not wrap round to some
    // valid byte.
    EXPECT_EQ(Catch([] { XMLUnEscape("&#99999999999999999999;"); }).number, errInvalidProcedureCall);
    EXPECT_EQ(Catch([] { XMLUnEscape("&#8364;", true); }).number, 0);
    EXPECT_EQ(Catch([] { XMLUnEscape("&#9731;", true); }).number, errInvalidProcedureCall)
        << "a Unicode character Windows-1252 does not hold";

    // Every byte that stands for a character survives a round trip.
    std::string all;
    // Only 0x80 to 0x9F has gaps, so the converter is asked there alone. The string starts with a
    // NUL, so the round trip must also go by length and not stop at a terminator.
    for (int b = 0; b < 256; ++b)
        if (b < 0x80 || b > 0x9F || CodePointOf(static_cast<unsigned char>(b)) != 0) all += static_cast<char>(b);
    TempFolder folder;
    GlobalAppPath(folder.Path());
    EXPECT_EQ(XMLUnEscape(XMLEscape(all)), all);
    GlobalAppPath(std::string());
}

namespace {

// Positions are one-based. For a filled element, found is the first character of the value and
// cursorAfter the "<" of the closing tag. For an empty form, found is its "<" and cursorAfter its
// slash. When nothing matches, both equal the incoming cursor.
struct ReadCase {
    const char* what;
    std::string text;
    const char* name;
    int32_t cursor;
    bool required;
    // expected
    std::string value;
    int32_t found;
    int32_t cursorAfter;
};

} // namespace

TEST(ElementReader, ReadsTheFirstFormAtTheCursorAndNeverLeavesTheText)
{
    // 155 characters, which puts the following empty form at position 156.
    const std::string far = "<Ret>" + std::string(150, ' ');
    // Empty forms are sought only in a limited stretch after the cursor: one at 96 to 102 is
    // already missed from cursor 1, while the filled element with its value at 169 is found. In
    // "<Ret><Name>Bob</Name><Name/>" the value starts at 12 and the cursor stops at 15. An empty
    // form satisfies even a required element.
    const ReadCase cases[] = {
        {"empty form", "<Ret><Name/><X>1</X>", "Name", 1, true, "", 6, 11},
        {"empty form with a blank", "<Ret><Name /><Name>late</Name>", "Name", 1, true, "", 6, 12},
        {"both empty forms: the first wins", "<Ret><Name /><Name/>", "Name", 1, false, "", 6, 12},
        {"empty form beyond the window", far + "<Name/><Name>v</Name>", "Name", 1, false, "v", 169, 170},
        {"filled element before an empty form", "<Ret><Name>Bob</Name><Name/>", "Name", 1, true, "Bob", 12, 15},
        {"value stays escaped", "<Name>A&amp;B</Name>", "Name", 1, true, "A&amp;B", 7, 14},
        {"missing optional element", "<Ret><A>1</A></Ret>", "B", 3, false, "", 3, 3},
        {"missing closing tag", "<Ret><Name>Bob", "Name", 1, false, "", 12, 0},
        {"cursor past the end", "<Name>x</Name>", "Name", 40, false, "", 40, 40},
        {"element before the cursor is not seen", "<Name>x</Name><Y/>", "Name", 2, false, "", 2, 2},
        {"tag with attributes is not the element", "<Name a=\"1\">x</Name>", "Name", 1, false, "", 1, 1},
        {"window holds only part of the form", std::string(95, ' ') + "<Name/>", "Name", 1, false, "", 1, 1},
    };
    for (const ReadCase& c : cases) {
        // No case expects -7, so a reader that forgot to set the position would be noticed.
        int32_t found = -7, cursor = c.cursor;
        Thrown t;
        std::string value;
        t = Catch([&] { value = getElementValue(c.text, c.name, found, cursor, c.required, "<Ret>"); });
        EXPECT_FALSE(t.thrown) << c.what << ": " << t.description;
        EXPECT_EQ(value, c.value) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(cursor, c.cursorAfter) << c.what;
    }
}

TEST(ElementReader, WalksABlockInOrderAndRefusesACursorOfZero)
{
    const std::string block = "<AccountRet><ListID>80-1</ListID><Name>Cash</Name><Desc /></AccountRet>";
    // One cursor is carried through all the calls; each call resumes where the last one stopped.
    // Reading ListID moves it from 1 to 25, the "<" of "</ListID>".
    int32_t found = 0, cursor = 1;
    EXPECT_EQ(getElementValue(block, "ListID", found, cursor, true, "<AccountRet>"), "80-1");
    EXPECT_EQ(getElementValue(block, "Name", found, cursor, true, "<AccountRet>"), "Cash");
    EXPECT_EQ(getElementValue(block, "Desc", found, cursor, false, "<AccountRet>"), "");
    EXPECT_EQ(getElementValue(block, "ListID", found, cursor, false, ""), "") << "elements are read in order";

    const std::string cut = "<Ret><Name>Bob";
    found = 0, cursor = 1;
    EXPECT_EQ(getElementValue(cut, "Name", found, cursor, false, ""), "");
    // A missing closing tag leaves the cursor at 0, which is not a valid position. A caller has to
    // stop or set it again, because the next read raises even for an optional element.
    EXPECT_EQ(cursor, 0);
    Thrown t = Catch([&] { getElementValue(cut, "Name", found, cursor, false, ""); });
    EXPECT_EQ(t.number, errInvalidProcedureCall);
}

TEST(ElementReader, ARequiredElementThatIsMissingOrEmptyRaisesParing)
{
    // Three ways to have no value: the element is absent, its tags enclose nothing, or its closing
    // tag is missing. Unlike the "<Name/>" form, an empty pair of tags does not satisfy a required
    // element.
    const char* texts[] = {"<AccountRet><Name>x</Name></AccountRet>", "<AccountRet><ListID></ListID>",
                           "<AccountRet><ListID>80-1"};
    for (const char* text : texts) {
        int32_t found = 0, cursor = 1;
        Thrown t = Catch([&] { getElementValue(text, "ListID", found, cursor, true, "<AccountRet>"); });
        EXPECT_EQ(static_cast<uint32_t>(t.number), 0x80044E34u) << text;
        EXPECT_EQ(t.source, "QbXmlKit.basCommonProcs.getElementValue");
        // The quoted path is the last argument followed by the element's own tag, so the caller's
        // parent text appears in the message unchanged.
        EXPECT_EQ(t.description, "The response returned a an empty '<AccountRet><ListID>'.\r\n"
                                 "This element is not allowed to be empty.");
    }
    EXPECT_EQ(GlobalMyErr()->Number(), static_cast<int32_t>(0x80044E34u)) << "raised through the thread's error object";
}

namespace {

// Stands in for the items collection by answering its interface id, which is enough for
// GlobalItemsCol to accept it.
class CFakeItems : public platform::com::ComObject<IUnknown> {
protected:
    void* QueryOther(const IID& iid) override
    {
        return iid == IID__QltItemsCol ? static_cast<IUnknown*>(this) : nullptr;
    }
};

// Does not answer the collection's id, so GlobalItemsCol has to turn it away.
class COther : public platform::com::ComObject<IUnknown> {};

} // namespace

TEST(Globals, EachThreadSeesItsOwnFolderErrorObjectAndItems)
{
    // Runs on a new thread because earlier tests may have left values on the main one. Each inner
    // thread is joined at once, so its by-reference captures stay valid and its writes are
    // finished before they are read.
    std::thread([] {
        EXPECT_EQ(GlobalAppPath(), "") << "a thread starts empty";
        GlobalAppPath(std::string("A"));
        ComPtr<IclsMyErr> first = GlobalMyErr();
        EXPECT_EQ(GlobalMyErr().Get(), first.Get()) << "the same object on every later read";

        ComPtr<IclsMyErr> other;
        std::thread([&] {
            EXPECT_EQ(GlobalAppPath(), "");
            GlobalAppPath(std::string("B"));
            // Keeping a reference outside the thread holds the object alive, so the later
            // comparison of addresses cannot be fooled by reused memory.
            other = GlobalMyErr();
            EXPECT_EQ(GlobalAppPath(), "B");
            SetGlobalMyErr(nullptr); // release it on its own thread
        }).join();
        EXPECT_NE(other.Get(), first.Get());
        EXPECT_EQ(GlobalAppPath(), "A");

        SetGlobalMyErr(nullptr);
        EXPECT_NE(GlobalMyErr().Get(), nullptr) << "a fresh object after clearing";

        ComPtr<IUnknown> items;
        platform::com::CreateComObject<CFakeItems>(platform::com::IID_IUnknown, items.OutPtr());
        ComPtr<IUnknown> stranger;
        platform::com::CreateComObject<COther>(platform::com::IID_IUnknown, stranger.OutPtr());
        EXPECT_FALSE(GlobalItemsCol()) << "nothing on a fresh thread";
        // The call both stores and returns: a suitable object replaces what the thread holds, and
        // the current one comes back.
        EXPECT_EQ(GlobalItemsCol(items.Get()).Get(), items.Get());
        EXPECT_EQ(GlobalItemsCol(stranger.Get()).Get(), items.Get()) << "another class is ignored";
        EXPECT_EQ(GlobalItemsCol(nullptr).Get(), items.Get()) << "nothing keeps what was stored";
        std::thread([] { EXPECT_FALSE(GlobalItemsCol()); }).join();
        SetGlobalMyErr(nullptr);
    }).join();
}

TEST(ElementReader, ReplaysSeedsAndMutationsWithoutBreakingItsPromises)
{
    std::vector<std::string> seeds;
    // The environment variable takes precedence over the folder the build configured.
    const char* folder = std::getenv("TOLVANE_FUZZ_SEEDS");
    std::string path = folder ? folder : TestEnv("FUZZ_SEEDS");
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // Read in binary, so that the bytes reach the reader exactly as stored.
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Without seeds the loops below would run zero times and check nothing.
    ASSERT_FALSE(seeds.empty());
    int read = 0;
    // The fixed seed gives the same random numbers in each run; which seed file gets which of them
    // still depends on the order in which the directory is listed.
    std::mt19937 random(47);
    for (const std::string& seed : seeds) {
        read += FuzzResponseReader(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
        // Feeds prefixes of 0, 7, 14 and so on bytes, which ends the text in the middle of tags,
        // values and entities.
        for (size_t cut = 0; cut <= seed.size(); cut += 7)
            FuzzResponseReader(reinterpret_cast<const uint8_t*>(seed.data()), cut);
        for (int round = 0; round < 300; ++round) {
            std::string bytes = seed;
            // Overwrites one to four bytes with characters that matter to the markup. The check
            // for empty also guards the remainder below against a division by zero.
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0 && !bytes.empty(); --flips)
                bytes[random() % bytes.size()] = static_cast<char>("<>/&#;\n|N "[random() % 10]);
            FuzzResponseReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
    // Only the unmodified seeds are counted, so a reader that rejected everything could not pass
    // by merely not crashing.
    EXPECT_GT(read, 5) << "the seeds read values";
    SetGlobalMyErr(nullptr);
}
