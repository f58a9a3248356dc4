// Indexed searching of an answer: every search answers as a plain scan would, so a long answer
// reads into exactly the same transaction, while the text is scanned a bounded number of times.
#include "KitTestSupport.h"

#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/TextSearch.h"

#include <random>
#include <string>
#include <string_view>

using namespace qbxmlkit;

namespace {

// Every start from 0 to past the end, against std::string_view::find.
void ExpectSameAsScanning(std::string_view text, std::string_view pattern)
{
    for (size_t from = 0; from <= text.size() + 1; ++from)
        ASSERT_EQ(FindInText(text, pattern, from), text.find(pattern, from)) << pattern << " from " << from;
}

} // namespace

TEST(TextSearch, IndexedSearchesAnswerAsScanning)
{
    const std::string text = "<A><B>aaaa</B><A/><B>x</B><Desc>aa</Desc>";
    const std::string other = "aaa<B>";
    SearchIndexScope scope(text);
    for (const char* pattern : {"<B>", "aa", "a", "<A>", "</Desc>", "<Missing>", "", "<A/>"}) {
        ExpectSameAsScanning(text, pattern);
        ExpectSameAsScanning(other, pattern);
        // Part of the text: another view, scanned.
        ExpectSameAsScanning(std::string_view(text).substr(0, 10), pattern);
    }
    {
        SearchIndexScope inner(other);
        ExpectSameAsScanning(other, "a");
        ExpectSameAsScanning(text, "<B>");
    }
    ExpectSameAsScanning(text, "</B>");
}

namespace {

// A long answer of one transaction ("Estimate" or "Invoice"). Uniform: every line block holds its
// own elements, as the accounting package echoes them (item lines over a few hundred names, one in
// five description-only). Mixed: item names repeat (read into one line), blocks miss optional
// elements (read on from later blocks), a description matches a held line, and groups follow the
// last line with lines of their own.
std::string LongAnswer(const std::string& kind, int lines, bool mixed)
{
    std::mt19937 random(51);
    std::string out = "<QBXML><QBXMLMsgsRs><" + kind + "AddRs requestID=\"2\" statusCode=\"0\"><" + kind +
                      "AddRet><TxnID>T-1</TxnID><TimeCreated>2026-01-02T03:04:05</TimeCreated><TimeModified>"
                      "2026-01-02T03:04:05</TimeModified><EditSequence>7</EditSequence><TxnNumber>3</TxnNumber>"
                      "<CustomerRef><ListID>C</ListID><FullName>Smith</FullName></CustomerRef><ClassRef><ListID>J</ListID>"
                      "<FullName>Job</FullName></ClassRef>" +
                      std::string(kind == "Invoice" ? "<ARAccountRef><ListID>A</ListID><FullName>AR</FullName></ARAccountRef>"
                                                    : "") +
                      "<TxnDate>2026-01-02</TxnDate>";
    auto line = [&](int i, bool item) {
        std::string block = "<" + kind + "LineRet><TxnLineID>L" + std::to_string(i) + "</TxnLineID>";
        if (item)
            block += "<ItemRef><ListID>I" + std::to_string(i) + "</ListID><FullName>Item " +
                     std::to_string(random() % (mixed ? 40 : 400)) + "</FullName></ItemRef>";
        int shape = mixed ? static_cast<int>(random() % 4) : item ? 2 : 1;
        if (shape != 0) block += "<Desc>" + std::string(i % 97 == 0 ? "Haul away" : "Line " + std::to_string(i)) + "</Desc>";
        if (shape != 1) block += "<Quantity>" + std::to_string(1 + random() % 9) + "</Quantity>";
        if (shape == 2) block += "<Rate>2.50</Rate>";
        if (shape == 2 && mixed) block += "<ClassRef><FullName>Site</FullName></ClassRef>";
        if (shape == 3) block += "<RatePercent>5</RatePercent>";
        block += "<Amount>" + std::to_string(random() % 900) + ".00</Amount>";
        return block + "</" + kind + "LineRet>";
    };
    for (int i = 1; i <= lines; ++i) out += line(i, random() % 5 != 0);
    if (mixed) {
        for (int i = 1; i <= 3; ++i) out += line(lines + i, false);
        for (int g = 0; g < 3; ++g)
            out += "<" + kind + "LineGroupRet><TxnLineID>G" + std::to_string(g) + "</TxnLineID><ItemGroupRef><FullName>Kit " +
                   std::to_string(g % 2) + "</FullName></ItemGroupRef><Desc>Set</Desc><IsPrintItemsInGroup>true"
                   "</IsPrintItemsInGroup>" + line(lines + 10 + g, true) + "</" + kind + "LineGroupRet>";
    }
    return out + "</" + kind + "AddRet></" + kind + "AddRs></QBXMLMsgsRs></QBXML>";
}

// An estimate or invoice as the exporter leaves it, read from text; what it then holds as text.
template <class Transaction>
std::string ReadAndShow(const ComPtr<Transaction>& t, const std::string& text)
{
    t->RequestID("2");
    std::string shown = std::to_string(t->ParseRs(text)) + "|" + t->TxnID() + "|";
    auto show = [&](auto& lines, auto& groups) {
        for (int32_t i = 1; i <= lines.Count(); ++i) shown += lines.Item(i)->PrintOut() + "|";
        for (int32_t i = 1; i <= groups.Count(); ++i) shown += groups.Item(i)->PrintOut() + "|";
    };
    if constexpr (std::is_same_v<Transaction, IQltEstimate>)
        show(*t->EstimateLines().Get(), *t->EstimateLineGroups().Get());
    else
        show(*t->InvoiceLines().Get(), *t->InvoiceLineGroups().Get());
    return shown;
}

template <class Transaction>
ComPtr<Transaction> AsExported(ComPtr<Transaction> t)
{
    if constexpr (std::is_same_v<Transaction, IQltEstimate>) {
        t->EstimateLines()->Add("1")->Desc("Haul away");
        t->EstimateLines()->Add("2")->Quantity("4");
    } else {
        t->InvoiceLines()->Add("1")->Desc("Haul away");
        t->InvoiceLines()->Add("2")->Quantity("4");
    }
    return t;
}

struct Reading {
    std::string shown;
    uint64_t scanned;
};

template <class Transaction>
Reading Read(ComPtr<Transaction> (*make)(), const std::string& text, bool indexed)
{
    detail::SetSearchIndexing(indexed);
    detail::ResetScannedCharacters();
    std::string shown = ReadAndShow(AsExported(make()), text);
    Reading r{shown, detail::ScannedCharacters()};
    detail::SetSearchIndexing(true);
    return r;
}

template <class Transaction>
void ExpectSameReadingAndBoundedScanning(const std::string& kind, ComPtr<Transaction> (*make)())
{
    for (bool mixed : {false, true}) {
        const std::string text = LongAnswer(kind, 1000, mixed);
        Reading indexed = Read(make, text, true), plain = Read(make, text, false);
        EXPECT_EQ(indexed.shown, plain.shown) << kind << " mixed " << mixed;
        EXPECT_GT(indexed.shown.size(), (mixed ? 40u : 300u) * 300u) << kind << ": the lines were read";
        // Each tag is located once: a few dozen passes over the text, however many lines it holds.
        EXPECT_LT(indexed.scanned, 64 * text.size()) << kind;
        // Scanning on from each line block to the end of the text for absent elements.
        if (!mixed) {
            EXPECT_GT(plain.scanned, 200 * text.size()) << kind;
        }
    }
}

} // namespace

TEST(TextSearch, LongAnswersReadTheSameWithTheTextScannedAFewTimes)
{
    ExpectSameReadingAndBoundedScanning<IQltEstimate>("Estimate", &NewQltEstimate);
    ExpectSameReadingAndBoundedScanning<IQltInvoice>("Invoice", &NewQltInvoice);
}
