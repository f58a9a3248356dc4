// Text widths from the measuring context's width tables against the toolkit's own measurement of
// the same texts, over fonts, sizes, Windows-1252 characters and tabbed lines; and wrapping of a
// long line on those widths.
#include "costdesk/ui/GraphicsWx.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/Style.h"

#include "costdesk/model/tests/TestDoc.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The toolkit runs from graphics_wx_tests.cpp's environment.

// The toolkit's extent of a Windows-1252 text in the font set on the context.
CSize Toolkit(wxDC& dc, std::string_view text)
{
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(AnsiToWx(text), &w, &h);
    return CSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// Texts a document holds: estimate lines, kerning pairs, ligature candidates, runs of one letter,
// every Windows-1252 byte, and random mixes of them.
std::vector<std::string> Texts()
{
    std::vector<std::string> texts = {
        "Concrete footing, 12\" x 24\" (3,000 PSI)",
        "03310.100  Structural concrete, 4,000 psi, placed by pump   C.Y.   $1,234.56",
        "AVATAR To. Wa. Yo, LT 11 111 1,111.11 ffi ffl fi fl ff Tf \"T\" 'A' V. W, Y;",
        "The quick brown fox jumps over the lazy dog 0123456789",
        "  leading and trailing blanks  ",
        "\x80 \x8A\x8C\x8E\x91\x92\x93\x94\x96\x97\x99\x9A\x9C\x9E\x9F \xA0\xAD\xB0\xBC\xBD\xBE \xC0\xC9\xD1\xD6\xDC\xDF"
        "\xE0\xE9\xF1\xF6\xFC\xFF",
        "control \x01\x02 and undefined \x81\x8D\x8F\x90\x9D bytes",
        std::string(200, 'W'),
        std::string(300, 'i'),
        "x",
    };
    std::string every;
    for (int c = 1; c < 256; ++c)
        if (c != '\t') every += static_cast<char>(c);
    texts.push_back(every);
    std::mt19937 random(7);
    const std::string alphabet = "AVTWYLPFfilt1.,-' \"oaery" + every.substr(0x7F);
    for (int i = 0; i < 200; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 60);
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    return texts;
}

const LogFont kArial10{"Arial", -200, 400, false, false, false, 0, 4, 2, 2, 34};

} // namespace

TEST(WxTextWidths, TableWidthsAreTheToolkitsOverFontsAndCharacters)
{
    wxBitmap bitmap(600, 100);
    wxMemoryDC memory(bitmap);
    CWxDC dc(memory);
    const std::vector<std::string> texts = Texts();
    int fromTable = 0;
    for (const char* face : {"Arial", "Times New Roman", "Courier New", "DejaVu Sans", "Tahoma"}) {
        for (int32_t height : {-160, -200, -240, -480}) {
            for (int32_t weight : {400, 700}) {
                for (bool italic : {false, true}) {
                    CFont font(LogFont{face, height, weight, italic, false, false, 0, 0, 0, 0, 0});
                    dc.SelectFont(&font);
                    const bool table = dc.MeasuresFromTable();
                    fromTable += table;
                    for (const std::string& text : texts) {
                        const CSize ours = dc.GetTextExtent(text);
                        const CSize toolkit = Toolkit(dc.GetDC(), text);
                        ASSERT_TRUE(ours == toolkit)
                            << face << " " << height << " " << weight << (italic ? " italic" : "") << " \"" << text
                            << "\": " << ours.cx << "x" << ours.cy << " against " << toolkit.cx << "x" << toolkit.cy;
                    }
                }
            }
        }
    }
    // The fonts a document uses measure from tables (else this test proves nothing about them).
    EXPECT_EQ(fromTable, 5 * 4 * 2 * 2);
}

TEST(WxTextWidths, EveryPairOfTheDocumentFontsIsTheToolkits)
{
    wxBitmap bitmap(600, 100);
    wxMemoryDC memory(bitmap);
    CWxDC dc(memory);
    for (int32_t weight : {400, 700}) {
        LogFont lf = kArial10;
        lf.weight = weight;
        CFont font(lf);
        dc.SelectFont(&font);
        ASSERT_TRUE(dc.MeasuresFromTable());
        // The font kerns: a sum of single widths would be wrong.
        EXPECT_LT(Toolkit(dc.GetDC(), "AV").cx, Toolkit(dc.GetDC(), "A").cx + Toolkit(dc.GetDC(), "V").cx);
        int kerned = 0;
        for (int a = 0x20; a < 256; ++a) {
            for (int b = 0x20; b < 256; ++b) {
                const char pair[2] = {static_cast<char>(a), static_cast<char>(b)};
                const std::string_view text(pair, 2);
                const CSize toolkit = Toolkit(dc.GetDC(), text);
                ASSERT_TRUE(dc.GetTextExtent(text) == toolkit) << "pair " << a << " " << b << " weight " << weight;
                const char one[1] = {pair[0]}, two[1] = {pair[1]};
                kerned += toolkit.cx != Toolkit(dc.GetDC(), std::string_view(one, 1)).cx +
                                            Toolkit(dc.GetDC(), std::string_view(two, 1)).cx;
            }
        }
        EXPECT_GT(kerned, 0);
    }
}

TEST(WxTextWidths, TabbedLinesMeasureAsWithTheToolkit)
{
    ServicesScope services;
    wxBitmap bitmap(600, 100);
    wxMemoryDC memory(bitmap);
    CWxDC tables(memory);
    // A printing context measures every text through the toolkit.
    CWxDC toolkit(memory, true);
    const StyleTableEntry* table = GetDefaultStyleTable();
    const std::vector<std::string> lines = {
        "\t\t\tConcrete footing\t12.00\tC.Y.\t$1,234.56\t$14,814.72",
        "03310\tAVATAR To.\t1,111.11\t\t\tffi\tend",
        "\tcontrol \x01 and \x81\t\xE9\xE8\tW",
        "no tab at all",
        "\t\t\t\t\t\t\t\t\t\t\t\t",
    };
    for (int entry : {0, 1, 3, 7}) {
        CStyle style(table[entry].descriptor);
        for (const std::string& line : lines) {
            CSize a, b;
            GetTabbedTextExtent(a, &tables, &style, line.c_str(), static_cast<int>(line.size()));
            GetTabbedTextExtent(b, &toolkit, &style, line.c_str(), static_cast<int>(line.size()));
            EXPECT_TRUE(a == b) << "style " << entry << " \"" << line << "\": " << a.cx << " against " << b.cx;
        }
    }
}

namespace {

struct WrapDoc : TestDoc {
    int32_t GetLayoutWidth() const override { return 4000; }
    int32_t GetLayoutHeight() const override { return 15840; }
};

// The lines of a wrapping paragraph as its layout defines them, found by trying every prefix:
// each line is the longest part of the rest that fits the width, cut after the last blank at or
// before the first character that does not fit, and at least one character.
std::vector<int> WrappedLines(CDC* dc, const CStyle* style, const std::string& text, int32_t width)
{
    std::vector<int> counts;
    for (size_t start = 0; start < text.size();) {
        const int rest = static_cast<int>(text.size() - start);
        int fit = 0;
        while (fit < rest && style->GetTextExtent(dc, text.c_str() + start, fit + 1).cx <= width) ++fit;
        int count = fit;
        if (fit < rest) {
            for (int i = fit; i >= 1; --i) {
                if (text[start + static_cast<size_t>(i)] == ' ') {
                    count = i + 1;
                    break;
                }
            }
        }
        count = std::max(count, 1);
        counts.push_back(count);
        start += static_cast<size_t>(count);
    }
    return counts;
}

} // namespace

TEST(WxTextWidths, ALongLineWrapsAsEveryPrefixTriedSays)
{
    ServicesScope services;
    wxBitmap bitmap(600, 100);
    wxMemoryDC memory(bitmap);
    CWxDC tables(memory);
    CWxDC toolkit(memory, true);
    // Words of every length, some wider than the line, some lines of blanks.
    std::mt19937 random(11);
    const std::vector<std::string> words = {"a", "to", "Wall", "footing", "AVATAR", "1,111.11", "\xE9t\xE9",
                                            std::string(90, 'W'), std::string(12, ' ')};
    std::string text;
    while (text.size() < 30000) text += words[random() % words.size()] + (random() % 7 ? " " : "");
    WrapDoc doc;
    CParagraphPT_TEXT paragraph;
    paragraph.SetOwner(&doc);
    paragraph.SetText(text);
    ASSERT_EQ(paragraph.Layout(&tables, doc.GetLayoutWidth(), 0), 1);
    const std::vector<int> counts(paragraph.GetLineChars().begin(), paragraph.GetLineChars().end());
    EXPECT_EQ(counts, WrappedLines(&toolkit, paragraph.GetStyleAt(0), text, doc.GetLayoutWidth()));
    EXPECT_GT(counts.size(), 100u);
}
