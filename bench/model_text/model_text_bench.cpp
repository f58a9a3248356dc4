// Growth of the model's text parsers on hostile input: attribute texts of many items, matrix-id
// lists of many entries, and paragraph lists whose records carry such texts, loaded the way a
// document loads them. Each family runs at 1x, 4x and 16x its base size; the closing lines give the
// time per byte at each size and whether a larger input ever costs more than twice the smallest
// one's time per byte (growth faster than linear).
#include "../common/GrowthReport.h"
#include "costdesk/model/MatrixId.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphList.h"
#include "platform/archive/archive.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An attribute text of about size bytes that every item of parses: a long equipment-key list, many
// keywords, and many items of unknown keys (each counted, none ending the text).
std::string HostileAttributeText(size_t size)
{
    const size_t third = size / 3;
    std::string keys;
    size_t count = 0;
    while (keys.size() < third) {
        keys += ",1-1-" + std::to_string(count % 1000 + 1);
        ++count;
    }
    std::string text = "EQPKEY(" + std::to_string(count) + keys + ");KEYWORDS(";
    for (size_t i = 0; text.size() < 2 * third; ++i) text += (i ? ",k" : "k") + std::to_string(i % 500);
    text += ')';
    while (text.size() < size) text += ";a";
    return text;
}

std::string HostileMatrixIdList(size_t size)
{
    std::string entries;
    size_t count = 0;
    while (entries.size() < size) {
        entries += ",50%" + std::to_string(count % 30000 + 1) + "-2-" + std::to_string(count + 1);
        ++count;
    }
    return std::to_string(count) + entries;
}

// The archive form of a string, as the archive writes it.
Bytes ArchiveString(const std::string& text)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << text;
    }
    return file.Detach();
}

Bytes StoreList(CParagraphList& list)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        list.Serialize(ar, 2);
        ar.Close();
    }
    return file.Detach();
}

// A version-2 list of count text paragraphs. With attributes, each root carries an attribute record
// whose stored text is text (placed into the archive where a small record was written, since the
// writer only writes the canonical form); without, each paragraph's own text is text.
Bytes ParagraphListBytes(size_t count, const std::string& text, bool attributes)
{
    CParagraphList list;
    CParagraphAttributes placeholder;
    placeholder.Parse("UID(PLACEHOLDER)");
    for (size_t i = 0; i < count; ++i) {
        CParagraph* p = CreateParagraphObject(0);
        if (attributes) {
            p->SetText("Roofing, asphalt shingles");
            p->SetAttributes(placeholder);
        } else {
            p->SetText(text);
        }
        list.AddTail(p);
    }
    Bytes bytes = StoreList(list);
    list.RemoveAll(true);
    if (!attributes) return bytes;
    const Bytes from = ArchiveString(placeholder.Format());
    const Bytes to = ArchiveString(text);
    Bytes out;
    out.reserve(bytes.size() + count * to.size());
    for (auto it = bytes.begin(); it != bytes.end();) {
        auto hit = std::search(it, bytes.end(), from.begin(), from.end());
        out.insert(out.end(), it, hit);
        if (hit == bytes.end()) break;
        out.insert(out.end(), to.begin(), to.end());
        it = hit + static_cast<long>(from.size());
    }
    return out;
}

constexpr size_t kParagraphs = 64;
constexpr size_t kRecordBase = 4096; // the size the review measured; 4x and 16x follow

void BM_AttributeParse(benchmark::State& state)
{
    const std::string text = HostileAttributeText(64 * 1024 * static_cast<size_t>(state.range(0)));
    size_t expectedKeywords = 0;
    {
        CParagraphAttributes probe;
        if (probe.Parse(text) != CParagraphAttributes::ParseUnknownItem || !probe.HasEqpKeys())
            throw std::runtime_error("hostile attribute text does not parse whole");
        expectedKeywords = probe.GetKeywords().size();
    }
    for (auto _ : state) {
        CParagraphAttributes a;
        benchmark::DoNotOptimize(a.Parse(text));
        if (a.GetKeywords().size() != expectedKeywords) state.SkipWithError("keywords lost");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["input_bytes"] = static_cast<double>(text.size());
}

void BM_MatrixIdListParse(benchmark::State& state)
{
    const std::string text = HostileMatrixIdList(64 * 1024 * static_cast<size_t>(state.range(0)));
    const long count = std::stol(text.substr(0, text.find(',')));
    for (auto _ : state) {
        CMatrixIdList list;
        if (FAILED(list.Parse(text)) || list.GetCount() != count) state.SkipWithError("list not parsed whole");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["input_bytes"] = static_cast<double>(text.size());
}

// A list load, the path a document takes: attribute records of many items, or for comparison plain
// text paragraphs of the same total size.
void LoadList(benchmark::State& state, bool attributes)
{
    const std::string text = HostileAttributeText(kRecordBase * static_cast<size_t>(state.range(0)));
    const Bytes bytes = ParagraphListBytes(kParagraphs, text, attributes);
    CParagraphAttributes expected;
    expected.Parse(text);
    for (auto _ : state) {
        CParagraphList list;
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        list.Serialize(ar, 2);
        bool whole = list.GetCount() == static_cast<int>(kParagraphs);
        if (whole && attributes) {
            const CParagraphAttributes* a = list.GetHeadParagraph()->GetAttributes();
            whole = a && a->GetKeywords() == expected.GetKeywords() && a->GetEqpKeys().SameAs(expected.GetEqpKeys());
        }
        list.RemoveAll(true);
        if (!whole) state.SkipWithError("list not loaded whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["input_bytes"] = static_cast<double>(bytes.size());
}

void BM_ParagraphListLoadHostileAttributes(benchmark::State& state) { LoadList(state, true); }
void BM_ParagraphListLoadPlainText(benchmark::State& state) { LoadList(state, false); }

BENCHMARK(BM_AttributeParse)->Apply([](auto* b) { bench::Sizes(b, {1, 4, 16}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixIdListParse)->Apply([](auto* b) { bench::Sizes(b, {1, 4, 16}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphListLoadHostileAttributes)->Apply([](auto* b) { bench::Sizes(b, {1, 4, 16}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphListLoadPlainText)->Apply([](auto* b) { bench::Sizes(b, {1, 4, 16}); })->Repetitions(bench::Reps(3))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::GrowthReporter reporter;
    const int code = bench::RunChecked(reporter, [&](bench::Checks& checks) { reporter.CheckGrowth(checks); });
    benchmark::Shutdown();
    return code;
}
