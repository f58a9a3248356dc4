// An estimate and an invoice of many lines: building each add request and reading an answer that
// echoes every line, beside Xerces-C's SAX parser merely parsing the same two texts. Prints the
// times, the time per line at 1,250 and 5,000 lines, and the ratio of build plus read to the bare
// parse. Before timing, a counting parse checks that both texts hold every line, as ours wrote and
// read them.
#include "../common/Checks.h"
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

#include <benchmark/benchmark.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace qbxmlkit;
namespace xc = xercesc;

namespace {

// What tells the two transactions apart here.
template <class T>
struct Kind;
template <>
struct Kind<IQltEstimate> {
    static constexpr const char* name = "Estimate";
    static ComPtr<IQltEstimate> New() { return NewQltEstimate(); }
    static ComPtr<IQltEstimateLineCol> Lines(IQltEstimate& e) { return e.EstimateLines(); }
    static void Build(IQltXmlBuilder& b, IQltEstimate* e) { b.BuildAddEstimate(e, false); }
};
template <>
struct Kind<IQltInvoice> {
    static constexpr const char* name = "Invoice";
    static ComPtr<IQltInvoice> New() { return NewQltInvoice(); }
    static ComPtr<IQltInvoiceLineCol> Lines(IQltInvoice& i) { return i.InvoiceLines(); }
    static void Build(IQltXmlBuilder& b, IQltInvoice* i) { b.BuildAddInvoice(i, false); }
};

template <class T>
struct Job {
    ComPtr<T> transaction;
    std::string request;
    std::string answer;
};

std::string Name(int i) { return "Item " + std::to_string(i) + (i % 7 == 0 ? " & Co" : "") + (i % 11 == 0 ? " caf\xE9" : ""); }

// A fixed-seed job: item lines with rate and quantity over a few hundred items, description-only
// lines and a few subtotals.
template <class T>
ComPtr<T> MakeTransaction(int lines)
{
    std::mt19937 random(51);
    ComPtr<T> t = Kind<T>::New();
    t->CustomerRef()->FullName("Smith & Sons:Kitchen");
    t->TxnDate("2026-03-04");
    t->Memo("Caf\xE9 remodel");
    auto collection = Kind<T>::Lines(*t.Get());
    for (int i = 0; i < lines; ++i) {
        auto l = collection->Add(std::to_string(i + 1));
        int kind = static_cast<int>(random() % 100);
        if (kind < 2) {
            l->ItemType(udItemSubtotal);
            l->ItemRef()->FullName("Subtotal");
        } else if (kind < 20) {
            l->Desc("Note " + std::to_string(i) + " <see plan> & caf\xE9");
        } else {
            l->ItemType(udItemService);
            l->ItemRef()->FullName(Name(static_cast<int>(random() % 300)));
            l->Desc("Line " + std::to_string(i));
            l->Quantity(std::to_string(1 + random() % 40));
            l->Rate(std::to_string(random() % 500) + ".25");
            if constexpr (std::is_same_v<T, IQltInvoice>) l->ServiceDate("2026-03-05");
        }
    }
    return t;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c >= 0x80) out += "&#" + std::to_string(c) + ";";
        else out += static_cast<char>(c);
    }
    return out;
}

// The answer as the accounting package gives it: the request's escaped texts, a line id and the
// amount for each line.
template <class T>
std::string MakeAnswer(T& t)
{
    const std::string kind = Kind<T>::name;
    std::string out = "<?xml version=\"1.0\" ?>\n<QBXML><QBXMLMsgsRs><" + kind + "AddRs requestID=\"2\" statusCode=\"0\" "
                      "statusSeverity=\"Info\" statusMessage=\"Status OK\"><" + kind + "AddRet><TxnID>1A-100</TxnID>"
                      "<TimeCreated>2026-03-04T10:00:00</TimeCreated><TimeModified>2026-03-04T10:00:00</TimeModified>"
                      "<EditSequence>100</EditSequence><TxnNumber>7</TxnNumber><CustomerRef><ListID>80-1</ListID>"
                      "<FullName>Smith &amp; Sons:Kitchen</FullName></CustomerRef><TxnDate>2026-03-04</TxnDate>"
                      "<Subtotal>0.00</Subtotal><TotalAmount>0.00</TotalAmount><Memo>Caf&#233; remodel</Memo>"
                      "<IsToBePrinted>false</IsToBePrinted>";
    auto lines = Kind<T>::Lines(t);
    for (int32_t i = 1, n = lines->Count(); i <= n; ++i) {
        auto l = lines->Item(i);
        out += "<" + kind + "LineRet><TxnLineID>" + std::to_string(i) + "-L</TxnLineID>";
        std::string item = l->ItemRef()->FullName();
        if (!item.empty()) out += "<ItemRef><ListID>80-" + std::to_string(item.size()) + "</ListID><FullName>" +
                                  Escaped(item) + "</FullName></ItemRef>";
        if (!l->Desc().empty()) out += "<Desc>" + Escaped(l->Desc()) + "</Desc>";
        if (!l->Quantity().empty()) out += "<Quantity>" + l->Quantity() + "</Quantity>";
        if (!l->Rate().empty()) out += "<Rate>" + l->Rate() + "</Rate>";
        out += "<Amount>1.00</Amount></" + kind + "LineRet>";
    }
    return out + "</" + kind + "AddRet></" + kind + "AddRs></QBXMLMsgsRs></QBXML>";
}

// Counts the elements of one name, to check that Xerces sees every line the texts hold.
class ElementCounter : public xc::DefaultHandler {
public:
    explicit ElementCounter(const std::string& name) : m_name(xc::XMLString::transcode(name.c_str())) {}
    ~ElementCounter() override { xc::XMLString::release(&m_name); }
    void startElement(const XMLCh*, const XMLCh* localname, const XMLCh*, const xc::Attributes&) override
    {
        if (xc::XMLString::equals(localname, m_name)) ++count;
    }
    int count = 0;

private:
    XMLCh* m_name;
};

class Ignore : public xc::DefaultHandler {};

std::unique_ptr<xc::SAX2XMLReader> NewReader()
{
    std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    return reader;
}

int CountElements(const std::string& text, const std::string& name)
{
    std::unique_ptr<xc::SAX2XMLReader> reader = NewReader();
    ElementCounter counter(name);
    reader->setContentHandler(&counter);
    reader->setErrorHandler(&counter);
    xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "bench", false);
    reader->parse(source);
    return counter.count;
}

template <class T>
Job<T>& JobOf(int lines)
{
    static std::map<int, Job<T>> jobs;
    Job<T>& job = jobs[lines];
    if (!job.transaction) {
        job.transaction = MakeTransaction<T>(lines);
        ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
        Kind<T>::Build(*b.Get(), job.transaction.Get());
        job.request = b->XML();
        job.answer = MakeAnswer(*job.transaction.Get());
        const std::string kind = Kind<T>::name;
        if (CountElements(job.request, kind + "LineAdd") != lines || CountElements(job.answer, kind + "LineRet") != lines) {
            std::fprintf(stderr, "%s job of %d lines: the texts do not hold every line\n", kind.c_str(), lines);
            std::exit(1);
        }
    }
    return job;
}

template <class T>
void BM_BuildRequest(benchmark::State& state)
{
    Job<T>& job = JobOf<T>(static_cast<int>(state.range(0)));
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    for (auto _ : state) {
        Kind<T>::Build(*b.Get(), job.transaction.Get());
        benchmark::DoNotOptimize(b->XML().size());
    }
    if (b->XML() != job.request) state.SkipWithError("the request differs from the first build");
    state.counters["bytes"] = static_cast<double>(job.request.size());
}

// Reads into a transaction as the exporter leaves it (its own lines under its own keys): every
// answer block lands in a line, the item blocks in lines added under the items' names.
template <class T>
void BM_ReadAnswer(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    Job<T>& job = JobOf<T>(lines);
    ComPtr<T> t;
    for (auto _ : state) {
        state.PauseTiming();
        t = MakeTransaction<T>(lines); // the one read before ends here, untimed
        t->RequestID("2");
        state.ResumeTiming();
        benchmark::DoNotOptimize(t->ParseRs(job.answer));
    }
    if (!t || t->TxnID() != "1A-100" || Kind<T>::Lines(*t.Get())->Count() <= lines)
        state.SkipWithError("answer lines were not read");
    state.counters["bytes"] = static_cast<double>(job.answer.size());
}

template <class T>
void BM_XercesParseBoth(benchmark::State& state)
{
    Job<T>& job = JobOf<T>(static_cast<int>(state.range(0)));
    std::unique_ptr<xc::SAX2XMLReader> reader = NewReader();
    Ignore handler;
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);
    for (auto _ : state) {
        for (const std::string* text : {&job.request, &job.answer}) {
            xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text->data()), text->size(), "bench", false);
            reader->parse(source);
        }
    }
}

constexpr int kSizes[] = {1000, 4000, 16000, 64000};

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int lines : kSizes) b->Arg(lines);
    b->Repetitions(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildRequest<IQltEstimate>)->Apply(Sizes);
BENCHMARK(BM_ReadAnswer<IQltEstimate>)->Apply(Sizes);
BENCHMARK(BM_XercesParseBoth<IQltEstimate>)->Apply(Sizes);
BENCHMARK(BM_BuildRequest<IQltInvoice>)->Apply(Sizes);
BENCHMARK(BM_ReadAnswer<IQltInvoice>)->Apply(Sizes);
BENCHMARK(BM_XercesParseBoth<IQltInvoice>)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    xc::XMLPlatformUtils::Initialize();
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) {
        std::printf("\n%-9s %6s %10s %10s %10s %12s %20s %7s\n", "kind", "lines", "build ms", "read ms", "xerces ms",
                    "build us/line", "build+read us/line", "ratio");
        for (const char* kind : {"IQltEstimate", "IQltInvoice"}) {
            const auto key = [&](const char* family, int lines) {
                return std::string(family) + "<" + kind + ">/" + std::to_string(lines);
            };
            const double firstBuild = reporter.Cpu(key("BM_BuildRequest", kSizes[0])) / kSizes[0];
            double worstBuild = 0;
            for (int lines : kSizes) {
                const double build = reporter.Cpu(key("BM_BuildRequest", lines)),
                             read = reporter.Cpu(key("BM_ReadAnswer", lines)),
                             parse = reporter.Cpu(key("BM_XercesParseBoth", lines));
                if (parse <= 0 || build <= 0 || read <= 0) continue;
                std::printf("%-9s %6d %10.2f %10.2f %10.2f %12.2f %20.2f %7.1f\n", kind + 4, lines, build * 1e3,
                            read * 1e3, parse * 1e3, build / lines * 1e6, (build + read) / lines * 1e6,
                            (build + read) / parse);
                if (firstBuild > 0) worstBuild = std::max(worstBuild, build / lines / firstBuild);
            }
            checks.AtMost(std::string(kind + 4) + " request build: CPU per line, worst size / 1,000 lines", worstBuild,
                          1.5, bench::FilterOf(std::string("BM_BuildRequest<") + kind + ">/"));
        }
    });
    benchmark::Shutdown();
    xc::XMLPlatformUtils::Terminate();
    return code;
}
