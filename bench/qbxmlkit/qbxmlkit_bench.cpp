// An estimate of many lines: building its add request and reading an answer that echoes every line,
// beside Xerces-C's SAX parser merely parsing the same two texts. Prints the times, the time per
// line at 1,250 and 5,000 lines, and the ratio of build plus read to the bare parse.
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"

#include <benchmark/benchmark.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace qbxmlkit;
namespace xc = xercesc;

namespace {

struct Job {
    ComPtr<IQltEstimate> estimate;
    std::string request;
    std::string answer;
};

std::string Name(int i) { return "Item " + std::to_string(i) + (i % 7 == 0 ? " & Co" : "") + (i % 11 == 0 ? " caf\xE9" : ""); }

// A fixed-seed job: item lines with rate and quantity over a few hundred items, description-only
// lines and a few subtotals; the answer echoes each line as the accounting package does (the
// request's escaped texts, a line id, the amount).
ComPtr<IQltEstimate> MakeEstimate(int lines)
{
    std::mt19937 random(51);
    ComPtr<IQltEstimate> e = NewQltEstimate();
    e->CustomerRef()->FullName("Smith & Sons:Kitchen");
    e->TxnDate("2026-03-04");
    e->Memo("Caf\xE9 remodel");
    for (int i = 0; i < lines; ++i) {
        ComPtr<IQltEstimateLine> l = e->EstimateLines()->Add(std::to_string(i + 1));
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
        }
    }
    return e;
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

std::string MakeAnswer(IQltEstimate& e)
{
    std::string out = "<?xml version=\"1.0\" ?>\n<QBXML><QBXMLMsgsRs><EstimateAddRs requestID=\"2\" statusCode=\"0\" "
                      "statusSeverity=\"Info\" statusMessage=\"Status OK\"><EstimateAddRet><TxnID>1A-100</TxnID>"
                      "<TimeCreated>2026-03-04T10:00:00</TimeCreated><TimeModified>2026-03-04T10:00:00</TimeModified>"
                      "<EditSequence>100</EditSequence><TxnNumber>7</TxnNumber><CustomerRef><ListID>80-1</ListID>"
                      "<FullName>Smith &amp; Sons:Kitchen</FullName></CustomerRef><TxnDate>2026-03-04</TxnDate>"
                      "<Subtotal>0.00</Subtotal><TotalAmount>0.00</TotalAmount><Memo>Caf&#233; remodel</Memo>"
                      "<IsToBePrinted>false</IsToBePrinted>";
    IQltEstimateLineCol& lines = *e.EstimateLines().Get();
    for (int32_t i = 1, n = lines.Count(); i <= n; ++i) {
        ComPtr<IQltEstimateLine> l = lines.Item(i);
        out += "<EstimateLineRet><TxnLineID>" + std::to_string(i) + "-L</TxnLineID>";
        std::string item = l->ItemRef()->FullName();
        if (!item.empty()) out += "<ItemRef><ListID>80-" + std::to_string(item.size()) + "</ListID><FullName>" +
                                  Escaped(item) + "</FullName></ItemRef>";
        if (!l->Desc().empty()) out += "<Desc>" + Escaped(l->Desc()) + "</Desc>";
        if (!l->Quantity().empty()) out += "<Quantity>" + l->Quantity() + "</Quantity>";
        if (!l->Rate().empty()) out += "<Rate>" + l->Rate() + "</Rate>";
        out += "<Amount>1.00</Amount></EstimateLineRet>";
    }
    return out + "</EstimateAddRet></EstimateAddRs></QBXMLMsgsRs></QBXML>";
}

std::map<int, Job>& Jobs()
{
    static std::map<int, Job> jobs;
    return jobs;
}

Job& JobOf(int lines)
{
    Job& job = Jobs()[lines];
    if (!job.estimate) {
        job.estimate = MakeEstimate(lines);
        ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
        b->BuildAddEstimate(job.estimate.Get(), false);
        job.request = b->XML();
        job.answer = MakeAnswer(*job.estimate.Get());
    }
    return job;
}

void BM_BuildRequest(benchmark::State& state)
{
    Job& job = JobOf(static_cast<int>(state.range(0)));
    ComPtr<IQltXmlBuilder> b = NewQltXmlBuilder();
    for (auto _ : state) {
        b->BuildAddEstimate(job.estimate.Get(), false);
        benchmark::DoNotOptimize(b->XML().size());
    }
    state.counters["bytes"] = static_cast<double>(job.request.size());
}

void BM_ReadAnswer(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    Job& job = JobOf(lines);
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<IQltEstimate> e = MakeEstimate(lines);
        e->RequestID("2");
        state.ResumeTiming();
        benchmark::DoNotOptimize(e->ParseRs(job.answer));
        if (e->EstimateLines()->Count() <= lines) state.SkipWithError("answer lines were not read");
    }
    state.counters["bytes"] = static_cast<double>(job.answer.size());
}

class Ignore : public xc::DefaultHandler {};

void BM_XercesParseBoth(benchmark::State& state)
{
    Job& job = JobOf(static_cast<int>(state.range(0)));
    xc::XMLPlatformUtils::Initialize();
    {
        std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
        reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
        Ignore handler;
        reader->setContentHandler(&handler);
        reader->setErrorHandler(&handler);
        for (auto _ : state) {
            for (const std::string* text : {&job.request, &job.answer}) {
                xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text->data()), text->size(), "bench",
                                             false);
                reader->parse(source);
            }
        }
    }
    xc::XMLPlatformUtils::Terminate();
}

BENCHMARK(BM_BuildRequest)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAnswer)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XercesParseBoth)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of each run for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports)
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    std::printf("\n%8s %12s %12s %12s %14s %8s\n", "lines", "build ms", "read ms", "xerces ms", "build+read us/line",
                "ratio");
    for (int lines : {1250, 5000}) {
        std::string n = "/" + std::to_string(lines);
        double build = summary.seconds["BM_BuildRequest" + n], read = summary.seconds["BM_ReadAnswer" + n],
               parse = summary.seconds["BM_XercesParseBoth" + n];
        if (parse <= 0) continue;
        std::printf("%8d %12.2f %12.2f %12.2f %14.2f %8.1f\n", lines, build * 1e3, read * 1e3, parse * 1e3,
                    (build + read) / lines * 1e6, (build + read) / parse);
    }
    benchmark::Shutdown();
    return 0;
}
