#include "libs/bookindex/BinarySearch.h"
#include "libs/bookindex/tests/index_test_util.h"

#include <gtest/gtest.h>

using namespace bookindex_test;

namespace {

const unsigned char kCrLf[] = {'\r', '\n'};
int g_keyCalls = 0;

// Key: the text before the first comma.
int32_t KeyBeforeComma(const unsigned char* line, DWORD length, std::string& key)
{
    ++g_keyCalls;
    std::string text(reinterpret_cast<const char*>(line), length);
    key = text.substr(0, text.find(','));
    return 0;
}

std::string LineBuf(const CBinaryBufferSearch& s)
{
    CGrowableBuffer out;
    s.GetCurrentLineBuf(out);
    return out.GetSize() ? std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()) : "";
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(BinarySearch, LocatesInSortedLines)
{
    const std::string text = "hdr\r\nalpha,1\r\nbeta,2\r\ngamma,3\r\n";
    CBinaryBufferSearch s;
    ASSERT_EQ(s.Init(Bytes(text), text.size(), kCrLf, 2, KeyBeforeComma), S_OK);
    ASSERT_EQ(s.SetFileStartLine(1), S_OK);
    struct Case {
        const char* key;
        HRESULT hr;
        const char* line;
    };
    const Case cases[] = {
        {"beta", S_OK, "beta,2\r\n"},    {"BETA", S_OK, "beta,2\r\n"},    {"bet", S_FALSE, "beta,2\r\n"},
        {"delta", S_FALSE, "gamma,3\r\n"}, {"zeta", S_FALSE, "gamma,3\r\n"}, {"alpha", S_OK, "alpha,1\r\n"},
        {"gamma", S_OK, "gamma,3\r\n"},  {"", S_FALSE, "alpha,1\r\n"},    {"a", S_FALSE, "alpha,1\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.LocateKeyword(c.key), c.hr) << c.key;
        EXPECT_EQ(LineBuf(s), c.line) << c.key;
    }
    std::string key;
    s.LocateKeyword("gam");
    EXPECT_EQ(s.ExtractCurrentKeyword(key), S_OK);
    EXPECT_EQ(key, "gamma");
}

TEST(BinarySearch, ManyLines)
{
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "k" + std::to_string(10001 + i * 2) + ",x\r\n";
    CBinaryBufferSearch s;
    ASSERT_EQ(s.Init(Bytes(text), text.size(), kCrLf, 2, KeyBeforeComma), S_OK);
    for (int i = 0; i < 1000; ++i) {
        const std::string present = "k" + std::to_string(10001 + i * 2);
        ASSERT_EQ(s.LocateKeyword(present.c_str()), S_OK) << present;
        ASSERT_EQ(LineBuf(s), present + ",x\r\n");
        const std::string absent = "k" + std::to_string(10000 + i * 2);
        ASSERT_EQ(s.LocateKeyword(absent.c_str()), S_FALSE);
        ASSERT_EQ(LineBuf(s), present + ",x\r\n") << absent;
    }
}

TEST(BinarySearch, RangeSetting)
{
    const std::string two = "a,1\r\nb,2\r\n";
    CBinaryBufferSearch s;
    ASSERT_EQ(s.Init(Bytes(two), two.size(), kCrLf, 2, KeyBeforeComma), S_OK);
    EXPECT_EQ(s.SetFileStartLine(2), E_INVALIDARG);
    EXPECT_EQ(s.LocateKeyword("a"), S_OK); // range unchanged
    EXPECT_EQ(s.SetFileStartLine(1), S_OK);
    EXPECT_EQ(s.LocateKeyword("a"), S_FALSE);
    EXPECT_EQ(s.SetFileStartLine(0), S_OK);
    EXPECT_EQ(s.LocateKeyword("a"), S_OK);

    EXPECT_EQ(s.SetFileEndLocation(two.size() + 1), E_INVALIDARG);
    EXPECT_EQ(s.SetFileEndLocation(two.size()), S_OK);
    EXPECT_EQ(s.SetFileEndLocation(5), S_OK); // only the first line left
    EXPECT_EQ(s.LocateKeyword("b"), S_FALSE);
    EXPECT_EQ(LineBuf(s), "a,1\r\n");
    EXPECT_EQ(s.SetFileEndLocation(0), E_INVALIDARG);
    EXPECT_EQ(s.SetFileStartLocation(5), E_INVALIDARG);
    EXPECT_EQ(s.SetFileStartLocation(4), S_OK);
    EXPECT_EQ(LineBuf(s), ""); // setting the range clears the current line
}

TEST(BinarySearch, InitAndAttachErrors)
{
    const std::string text = "a,1\r\n";
    CBinaryBufferSearch s;
    EXPECT_EQ(s.LocateKeyword("a"), E_HANDLE);
    EXPECT_EQ(s.Init(Bytes(text), 0, kCrLf, 2, KeyBeforeComma), E_INVALIDARG);
    EXPECT_EQ(s.LocateKeyword("a"), E_HANDLE);
    EXPECT_EQ(s.Init(nullptr, 5, kCrLf, 2, KeyBeforeComma), E_INVALIDARG);
    ASSERT_EQ(s.Init(Bytes(text), text.size(), kCrLf, 2, KeyBeforeComma), S_OK);
    EXPECT_EQ(s.Attach(Bytes(text), 0, 5), E_UNEXPECTED);
    EXPECT_EQ(s.Init(Bytes(text), text.size(), kCrLf, 2, KeyBeforeComma), S_OK); // a second Init replaces

    // Without a delimiter the line operations raise E_INVALIDARG.
    CBinaryBufferSearch none;
    ASSERT_EQ(none.Init(Bytes(text), text.size(), kCrLf, 0, KeyBeforeComma), S_OK);
    EXPECT_THROW(none.LocateKeyword("a"), std::exception);

    // Nothing is read without a current line.
    CBinaryBufferSearch fresh;
    ASSERT_EQ(fresh.Init(Bytes(text), text.size(), kCrLf, 2, KeyBeforeComma), S_OK);
    std::string key = "x";
    EXPECT_EQ(fresh.ExtractCurrentKeyword(key), S_OK);
    EXPECT_EQ(key, "");
    EXPECT_EQ(LineBuf(fresh), "");
}

TEST(BinarySearch, LineEdges)
{
    // A one-byte range: no search, no key function call.
    const std::string one = "x";
    CBinaryBufferSearch s;
    ASSERT_EQ(s.Init(Bytes(one), 1, kCrLf, 2, KeyBeforeComma), S_OK);
    g_keyCalls = 0;
    EXPECT_EQ(s.LocateKeyword("x"), S_FALSE);
    EXPECT_EQ(g_keyCalls, 0);

    // CR CR LF ends a line at its LF; the key function gets the line without CR LF.
    const std::string crcr = "a,1\r\r\nb,2\r\n";
    ASSERT_EQ(s.Init(Bytes(crcr), crcr.size(), kCrLf, 2, KeyBeforeComma), S_OK);
    EXPECT_EQ(s.LocateKeyword("b"), S_OK);
    EXPECT_EQ(LineBuf(s), "b,2\r\n");
    EXPECT_EQ(s.LocateKeyword("a"), S_OK);
    EXPECT_EQ(LineBuf(s), "a,1\r\r\n");

    // A last line without a delimiter: the copy stops at the end of the buffer.
    const std::string open = "a,1\r\nb,2";
    std::vector<unsigned char> exact(open.begin(), open.end()); // no byte beyond for ASan to miss
    ASSERT_EQ(s.Init(exact.data(), exact.size(), kCrLf, 2, KeyBeforeComma), S_OK);
    EXPECT_EQ(s.LocateKeyword("b"), S_OK);
    EXPECT_EQ(LineBuf(s), "b,2");
}

// The last line is handed to the key function whole, with or without a final CR LF.
TEST(BinarySearch, LastLineKeyWithoutDelimiter)
{
    for (const std::string text : {"hdr\r\nalpha,1\r\nbeta", "hdr\r\nalpha,1\r\nbeta\r\n"}) {
        std::vector<unsigned char> exact(text.begin(), text.end());
        CBinaryBufferSearch s;
        ASSERT_EQ(s.Init(exact.data(), exact.size(), kCrLf, 2, KeyBeforeComma), S_OK);
        ASSERT_EQ(s.SetFileStartLine(1), S_OK);
        EXPECT_EQ(s.LocateKeyword("beta"), S_OK) << Hex(text);
        std::string key;
        EXPECT_EQ(s.ExtractCurrentKeyword(key), S_OK);
        EXPECT_EQ(key, "beta");
        EXPECT_EQ(s.LocateKeyword("alpha"), S_OK);
        EXPECT_EQ(s.LocateKeyword("bet"), S_FALSE);
        EXPECT_EQ(s.LocateKeyword("betas"), S_FALSE);
    }
}

// Line bounds as the line operations define them, by brute force over the whole buffer.
struct ReferenceLines {
    std::vector<bool> endsAt; // a delimiter ends at this byte, inside the range
    uint32_t rangeStart, rangeEnd, n;
    ReferenceLines(const std::string& text, const std::string& delimiter, uint32_t start, uint32_t end)
        : endsAt(text.size(), false), rangeStart(start), rangeEnd(end), n(static_cast<uint32_t>(delimiter.size()))
    {
        for (uint32_t j = start + n - 1; j < end; ++j) endsAt[j] = text.compare(j + 1 - n, n, delimiter) == 0;
    }
    uint32_t EndOf(uint32_t offset) const
    {
        const uint32_t scan = std::max(offset, rangeStart);
        if (scan >= rangeEnd) return rangeEnd;
        for (uint32_t j = scan + n - 1; j < rangeEnd; ++j)
            if (endsAt[j]) return j;
        return rangeEnd;
    }
    uint32_t StartOf(uint32_t offset) const
    {
        if (offset <= rangeStart) return rangeStart;
        for (uint32_t j = std::min(offset, rangeEnd - 1) + 1; j-- > rangeStart;)
            if (endsAt[j]) return j + 1;
        return rangeStart;
    }
};

// Long lines are walked once and their bounds kept: every offset in and around them must give
// the bounds a full walk gives, once they are kept, with delimiters that can overlap a line's
// first bytes, and after the range changes (one searcher goes through the ranges in turn).
TEST(BinarySearch, LongLineBoundsMatchAWalk)
{
    struct Case {
        const char* name;
        std::string delimiter;
        std::string text;
    };
    const std::string longBody(20000, 'q'), mid(9000, 'r');
    const Case cases[] = {
        {"CR LF", "\r\n", "a," + longBody + "\r\nb,1\r\nc," + mid + "\r\r\nd," + longBody + "\r\n"},
        // The delimiter "aa" also ends at a line's first byte when that byte is an 'a'.
        {"overlapping", "aa", "x" + longBody + "aaa" + mid + "aab,1aaaa" + longBody + "aa"},
    };
    // Range start and bytes left off the end, one changed at a time, in an order the range
    // setters allow.
    const std::pair<uint32_t, uint32_t> ranges[] = {{0, 0}, {5, 0}, {5, 2}, {1, 2}, {1, 3}};
    for (const Case& c : cases) {
        CBinaryBufferSearch s;
        const auto* delimiter = reinterpret_cast<const unsigned char*>(c.delimiter.data());
        ASSERT_EQ(s.Init(Bytes(c.text), c.text.size(), delimiter, c.delimiter.size(), KeyBeforeComma), S_OK);
        uint32_t start = 0, end = static_cast<uint32_t>(c.text.size());
        for (const auto& [newStart, trimEnd] : ranges) {
            if (c.text.size() - trimEnd != end) {
                end = static_cast<uint32_t>(c.text.size()) - trimEnd;
                ASSERT_EQ(s.SetFileEndLocation(end), S_OK);
            }
            if (newStart != start) {
                start = newStart;
                ASSERT_EQ(s.SetFileStartLocation(start), S_OK);
            }
            const ReferenceLines ref(c.text, c.delimiter, start, end);
            std::vector<uint32_t> probes;
            for (uint32_t o = 0; o < c.text.size(); o += 97) probes.push_back(o);
            for (uint32_t j = 0; j < c.text.size(); ++j)
                if (ref.endsAt[j])
                    for (uint32_t d = 0; d < 4; ++d) probes.insert(probes.end(), {j + d, j >= d ? j - d : 0u});
            // The first pass walks the long lines (of the range before it, too), the second
            // answers from what was kept.
            for (int pass = 0; pass < 2; ++pass) {
                for (uint32_t o : probes) {
                    ASSERT_EQ(s.LineEndOf(o), ref.EndOf(o)) << c.name << " from " << start << " pass " << pass << " at " << o;
                    ASSERT_EQ(s.LineStartOf(o), ref.StartOf(o)) << c.name << " from " << start << " pass " << pass << " at " << o;
                }
                for (uint32_t o = start; o < end; o = ref.EndOf(o) + 1) s.LineEndOf(o);
            }
        }
    }
}

TEST(MappedIndexFile, OpenAndClose)
{
    TempDir dir;
    WriteAll(dir.File("f.idx"), "hello");
    WriteAll(dir.File("empty.idx"), "");
    MappedIndexFile f;
    EXPECT_EQ(f.Close(), E_HANDLE);
    EXPECT_EQ(f.Open(dir.File("missing.idx")), E_HANDLE);
    EXPECT_EQ(f.Open(dir.File("empty.idx")), E_FAIL);
    EXPECT_FALSE(f.IsOpen());
    ASSERT_EQ(f.Open(dir.File("F.IDX")), S_OK); // found without regard to case
    EXPECT_EQ(f.Size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Data()), 5), "hello");
    EXPECT_EQ(f.Open(dir.File("f.idx")), E_HANDLE);
    EXPECT_EQ(f.Close(), S_OK);
    EXPECT_EQ(f.Data(), nullptr);
    EXPECT_EQ(f.Open(dir.File("f.idx")), S_OK);
}

} // namespace
