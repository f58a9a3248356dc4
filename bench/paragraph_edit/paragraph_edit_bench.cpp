// Editing one long text paragraph of an estimate, as the estimate window's keys reach it: the
// paragraph view types a character, pastes one line of text and deletes a character with
// Backspace, on the screen's measuring context (the toolkit's fonts), each applied to the view's
// line table as the window does (without painting, which draws only the lines on the screen).
// The paragraph is one line of words, 2 KB to 8 MB long, wrapped at the page's width; keys land
// in its first lines (the caret in the first line for typing and pasting, for Backspace a few
// lines down), in its middle (a few lines after a rule there, past which the text and its lines
// are the same at every size) and at its end.
//
// Checks: for each of typing, pasting and Backspace at each place, the CPU time of a key at every
// size within 1.5x of its time at 32 KB (a key that re-lays out or re-walks the paragraph costs
// hundreds of times more at 8 MB). The anchor is 32 KB, not the smallest size: a pasted line moves
// words down the lines after it until the breaks meet old ones again, which on this text takes
// about 160 lines whatever the paragraph's length; a 2 KB note (27 lines) ends before that.
//
// Through the estimate view itself, with the records it keeps for Undo: in the note's middle the
// Undo of a key and of a Backspace (each edit made untimed just before), Enter and its Undo (which
// split the note in two and join it again: its characters stay where they are, and the view's line
// records after the break move a block at a time), the first key after the Undo of a key and after
// the Undo of an Enter, near its end Enter and its Undo; each within 1.5x of its time at 32 KB (the
// median of three runs decides a miss). And the resident memory an edit and its Undo leave behind
// in the 8 MB note, per pair: at most 1 MB (a record that held the note would hold 8 MB).
//
// Also printed, without a check: a key typed through the estimate view at the first line.
#include "../common/WxBenchMain.h"

#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateView.h"
#include "costdesk/ui/CostColumnDlgWx.h"
#include "costdesk/ui/DeviceMetricsWx.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int64_t kSizes[] = {2 << 10, 32 << 10, 512 << 10, 2 << 20, 8 << 20};
constexpr int kKeys = 400;

// Words of a note, some long, in a fixed order, appended to text up to size characters.
void AppendWords(std::string& text, size_t size)
{
    static const char* const kWords[] = {"Concrete", "footing", "12\"", "x", "24\"", "3,000", "PSI", "formwork",
                                         "reinforcing", "#4", "bars", "@", "12\"", "o.c.", "each", "way,",
                                         "Tee", "Wall", "1,111.11", "placed", "by", "pump", "and", "finished"};
    std::mt19937 random(7);
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        text += ' ';
    }
    text.resize(size);
}

// A rule wider than a line: the line before it ends where it starts, and its pieces are the same
// whatever came before, so the lines after it are the same lines at every size.
const std::string kRule(400, '=');

// The note: words, in its middle the rule, then the same words again. The first lines and the
// lines after the rule are the same text laid out the same way at every size, so a key there does
// the same work in the lines it changes, and what differs is only the length around them.
std::string Words(size_t size)
{
    std::string text;
    text.reserve(size + 16);
    AppendWords(text, size / 2);
    text += ' ' + kRule + ' ';
    std::string rest;
    AppendWords(rest, size > text.size() ? size - text.size() : 0);
    text += rest;
    text.resize(size);
    return text;
}

class EditView : public CEstimateView {
public:
    using CEstimateView::CEstimateView;
    void PlaceCaret(int line, int offset) { UpdateCaretAndScroll(line, offset, false); }
    int CaretLine() const { return m_caretLine; }
    // The paragraph view's own key handling, without the estimate's undo record.
    void ParagraphKey(unsigned character) { CParagraphView::OnChar(character, false); }
};

// An estimate whose one note holds size bytes, laid out and shown in a view; the caret on line
// `line` of the note (-1: the last line, -2: the eighth line after the rule in its middle), after
// its fifth character, or at the end of the note's last line.
struct Fixture {
    std::unique_ptr<CEstimateDoc> doc = std::make_unique<CEstimateDoc>();
    std::unique_ptr<EditView> view;
    CParagraph* note = nullptr;
    int first = -1;

    Fixture(size_t size, int line)
    {
        if (!doc->OnNewDocument()) throw std::runtime_error("no estimate");
        note = CreateParagraphObject(CParagraphPT_TEXT::TypeCode);
        note->SetOwner(doc.get());
        note->SetText(Words(size));
        doc->InsertParagraphBefore(doc->GetFirstPositionOfType(28), note);
        view = std::make_unique<EditView>(*doc);
        view->OnInitialUpdate();
        const POSITION position = doc->FindParagraph(note);
        for (int i = 0; i < view->GetLineCount() && first < 0; ++i)
            if (view->GetLine(i).paragraph == position) first = i;
        if (first < 0 || note->GetLineCount(0) < static_cast<int>(size / 200)) throw std::runtime_error("not laid out");
        const int lines = note->GetLineCount(0);
        if (line == -1) line = lines - 1;
        if (line == -2) {
            const int after = static_cast<int>(note->GetTextStore().Str().find(kRule) + kRule.size());
            int ruleEnd = 0;
            while (ruleEnd + 1 < lines && note->GetLineStart(ruleEnd + 1, 0) < after) ++ruleEnd;
            line = std::min(lines - 1, ruleEnd + 8);
        }
        view->PlaceCaret(first + line, line == lines - 1 ? view->GetLineLength(first + line) : 5);
        // The first edit after the text was read gives it room to grow (one copy of the text,
        // which then serves as many keys as the text is long): done here, untimed.
        view->ParagraphKey('x');
        view->ParagraphKey(CParagraphView::VK_BACK);
    }
    ~Fixture()
    {
        view.reset();
        doc->OnCloseDocument();
    }
    // The note's layout is what a full layout of its text makes.
    bool LayoutHolds() const
    {
        auto* text = static_cast<CParagraphPT_TEXT*>(note);
        const auto counts = text->GetLineChars();
        const auto extents = text->GetLineExtents();
        CReferenceDCUse dc;
        text->Layout(dc.Get(), doc->GetLayoutWidth(), doc->GetLayoutHeight());
        return counts == text->GetLineChars() && extents == text->GetLineExtents();
    }
};

void Finish(benchmark::State& state, const Fixture& fixture, size_t size)
{
    if (!fixture.LayoutHolds()) state.SkipWithError("the edited layout differs from a full layout");
    state.counters["input_bytes"] = static_cast<double>(size);
    state.counters["lines"] = fixture.note->GetLineCount(0);
}

// Where the keys land: the first lines of the note, its end, or its middle line.
enum Where { kTop = 0, kEnd = 1, kMiddle = 2 };
constexpr int kPlaces[] = {kTop, kMiddle, kEnd};

const char* PlaceName(int where) { return where == kTop ? "first line" : where == kMiddle ? "middle" : "end"; }

// The line of the note a key lands on.
int LineOf(int where, int top) { return where == kEnd ? -1 : where == kMiddle ? -2 : top; }

void BM_TypeKey(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    Fixture fixture(size, LineOf(static_cast<int>(state.range(1)), 0));
    const size_t before = fixture.note->GetTextStore().size();
    for (auto _ : state) fixture.view->ParagraphKey('a' + static_cast<char>(state.iterations() % 26));
    if (fixture.note->GetTextStore().size() != before + static_cast<size_t>(state.iterations()))
        state.SkipWithError("the keys did not all reach the note");
    Finish(state, fixture, size);
}

void BM_Backspace(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    // In the first lines: from the end of the note's eighth line (more characters before it than
    // the keys take).
    Fixture fixture(size, LineOf(static_cast<int>(state.range(1)), 7));
    if (state.range(1) == kTop) fixture.view->PlaceCaret(fixture.first + 7, fixture.view->GetLineLength(fixture.first + 7));
    const size_t before = fixture.note->GetTextStore().size();
    for (auto _ : state) fixture.view->ParagraphKey(CParagraphView::VK_BACK);
    if (fixture.note->GetTextStore().size() + static_cast<size_t>(state.iterations()) != before)
        state.SkipWithError("the keys did not all delete");
    Finish(state, fixture, size);
}

void BM_PasteLine(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const bool atEnd = state.range(1) == kEnd;
    Fixture fixture(size, LineOf(static_cast<int>(state.range(1)), 0));
    // One line of text as the clipboard holds it (CF_TEXT).
    const std::string line = "Rebar #5 @ 12\" o.c. each way, tied and placed";
    const std::vector<uint8_t> block(line.begin(), line.end());
    const size_t before = fixture.note->GetTextStore().size();
    CEstimateDoc& doc = *fixture.doc;
    EditView& view = *fixture.view;
    for (auto _ : state) {
        const int caret = view.CaretLine();
        if (!doc.PasteAt(CF_TEXT, &block, view.GetLine(caret).paragraph, view.GetDisplayOptions(),
                         view.GetLine(caret).lineInParagraph, atEnd ? view.GetCaretOffset() : 5)) {
            state.SkipWithError("the paste failed");
            break;
        }
    }
    if (fixture.note->GetTextStore().size() != before + line.size() * static_cast<size_t>(state.iterations()))
        state.SkipWithError("the pastes did not all reach the note");
    Finish(state, fixture, size);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int where : kPlaces)
        for (int64_t size : kSizes) {
            b->Args({size, where});
            if (bench::Small()) break;
        }
}
BENCHMARK(BM_TypeKey)->Apply(Sizes)->Iterations(kKeys)->Repetitions(bench::Reps(3))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Backspace)->Apply(Sizes)->Iterations(kKeys)->Repetitions(bench::Reps(3))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasteLine)->Apply(Sizes)->Iterations(kKeys / 4)->Repetitions(bench::Reps(3))->Unit(benchmark::kMicrosecond);

// The estimate view's own key: the undo record of the line first.
void BM_TypeKeyWithUndo(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    Fixture fixture(size, 0);
    int typed = 0;
    for (auto _ : state) {
        fixture.view->OnChar('a' + static_cast<char>(typed++ % 26), false);
        if (typed % 16 == 0) {
            // The history kept from growing without bound here.
            state.PauseTiming();
            fixture.doc->ClearUndoHistory();
            state.ResumeTiming();
        }
    }
    Finish(state, fixture, size);
}
BENCHMARK(BM_TypeKeyWithUndo)->Apply([](benchmark::internal::Benchmark* b) {
        b->Args({kSizes[0], kTop});
        if (!bench::Small()) b->Args({kSizes[3], kTop})->Args({kSizes[4], kTop});
    })
    ->Iterations(kKeys / 4)->Repetitions(bench::Reps(3))->Unit(benchmark::kMicrosecond);

// The estimate view's key, Backspace and Delete near the note's end, each with its undo record
// as the window makes it (where laying out costs the same at every size, so what grows is the
// record). 0 a key, 1 Backspace, 2 Delete.
void BM_EditWithUndo(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    Fixture fixture(size, -1);
    if (kind == 2) {
        // Room for every Delete: the caret a few lines above the end.
        const int line = fixture.first + fixture.note->GetLineCount(0) - 8;
        fixture.view->PlaceCaret(line, 0);
    }
    int typed = 0;
    for (auto _ : state) {
        if (kind == 0)
            fixture.view->OnChar('a' + static_cast<char>(typed++ % 26), false);
        else if (kind == 1)
            fixture.view->OnChar(8, false);
        else
            fixture.view->OnKeyDown(CEstimateView::VK_DELETE, false, false);
        if (++typed % 16 == 0) {
            // A record may hold the whole text: the history kept from growing without bound here.
            state.PauseTiming();
            fixture.doc->ClearUndoHistory();
            state.ResumeTiming();
        }
    }
    Finish(state, fixture, size);
}
BENCHMARK(BM_EditWithUndo)->Apply([](benchmark::internal::Benchmark* b) {
        for (int kind : {0, 1, 2})
            for (size_t i = 0; i < std::size(kSizes); ++i) {
                b->Args({kSizes[i], kind});
                if (bench::Small()) break;
            }
    })
    ->Iterations(kKeys / 4)->Repetitions(bench::Reps(3))->Unit(benchmark::kMicrosecond);

// ---- Undo, the key after an Undo, and Enter, through the estimate view in the note's middle ----

// The note: the longest text paragraph (an Undo that reloads the estimate makes new paragraphs).
CParagraph* LongestText(CEstimateDoc& doc)
{
    CParagraph* longest = nullptr;
    for (POSITION pos = doc.GetHeadPosition(); pos;) {
        CParagraph* paragraph = doc.GetNext(pos);
        if (paragraph->GetType() == CParagraphPT_TEXT::TypeCode &&
            (!longest || paragraph->GetTextStore().size() > longest->GetTextStore().size()))
            longest = paragraph;
    }
    return longest;
}

// The edits whose Undo is timed: 0 a typed key, 1 Backspace, 2 Enter.
void Edit(EditView& view, int kind)
{
    view.OnChar(kind == 0 ? 'a' : kind == 1 ? 8 : 13, false);
}

// Where an Enter goes: the note's middle, or near its end (the fifth character of its eighth line
// from the end): Enter moves the text after it into a new paragraph, which near the end is a few
// lines at every size and in the middle half the note.
void PlaceForEnter(Fixture& fixture, int where)
{
    if (where == kEnd) fixture.view->PlaceCaret(fixture.first + fixture.note->GetLineCount(0) - 8, 5);
}

// The Undo of an edit (made untimed just before it): the note is as it was after every Undo.
// Kinds as Edit's; an Enter near the note's end (kind 3).
void BM_Undo(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    int kind = static_cast<int>(state.range(1));
    Fixture fixture(size, kind == 3 ? -1 : -2);
    if (kind == 3) {
        PlaceForEnter(fixture, kEnd);
        kind = 2;
    }
    const size_t before = fixture.note->GetTextStore().size();
    for (auto _ : state) {
        state.PauseTiming();
        Edit(*fixture.view, kind);
        state.ResumeTiming();
        fixture.view->OnCommand(CEstimateView::ID_EDIT_UNDO);
    }
    fixture.note = LongestText(*fixture.doc);
    if (fixture.note->GetTextStore().size() != before) state.SkipWithError("the Undos did not all give the note back");
    Finish(state, fixture, size);
}
BENCHMARK(BM_Undo)->Apply([](benchmark::internal::Benchmark* b) {
        for (int kind : {0, 1, 2, 3})
            for (int64_t size : kSizes) {
                b->Args({size, kind});
                if (bench::Small()) break;
            }
    })
    ->Iterations(kKeys / 8)->Repetitions(bench::Reps(3))->Unit(benchmark::kMicrosecond);

// The first key after an Undo in the note's middle: an edit (kinds as Edit's: a typed key or an
// Enter) and its Undo untimed, then the key timed.
void BM_KeyAfterUndo(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    Fixture fixture(size, -2);
    const size_t before = fixture.note->GetTextStore().size();
    for (auto _ : state) {
        state.PauseTiming();
        Edit(*fixture.view, kind);
        fixture.view->OnCommand(CEstimateView::ID_EDIT_UNDO);
        state.ResumeTiming();
        fixture.view->OnChar('b', false);
    }
    fixture.note = LongestText(*fixture.doc);
    if (fixture.note->GetTextStore().size() != before + static_cast<size_t>(state.iterations()))
        state.SkipWithError("the keys did not all reach the note");
    Finish(state, fixture, size);
}
BENCHMARK(BM_KeyAfterUndo)->Apply([](benchmark::internal::Benchmark* b) {
        for (int kind : {0, 2})
            for (int64_t size : kSizes) {
                b->Args({size, kind});
                if (bench::Small()) break;
            }
    })
    ->Iterations(kKeys / 8)->Repetitions(bench::Reps(3))->Unit(benchmark::kMicrosecond);

// Enter splitting the note (its Undo, joining it again, untimed), in its middle or near its end.
void BM_Enter(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const int where = static_cast<int>(state.range(1));
    Fixture fixture(size, where == kEnd ? -1 : -2);
    PlaceForEnter(fixture, where);
    const size_t before = fixture.note->GetTextStore().size();
    for (auto _ : state) {
        fixture.view->OnChar(13, false);
        state.PauseTiming();
        fixture.view->OnCommand(CEstimateView::ID_EDIT_UNDO);
        state.ResumeTiming();
    }
    fixture.note = LongestText(*fixture.doc);
    if (fixture.note->GetTextStore().size() != before) state.SkipWithError("the Enters were not all undone");
    Finish(state, fixture, size);
}
BENCHMARK(BM_Enter)->Apply([](benchmark::internal::Benchmark* b) {
        for (int where : {kMiddle, kEnd})
            for (int64_t size : kSizes) {
                b->Args({size, where});
                if (bench::Small()) break;
            }
    })
    ->Iterations(kKeys / 8)->Repetitions(bench::Reps(3))->Unit(benchmark::kMicrosecond);

// Resident memory an edit and its Undo leave behind, per pair, in the largest note: Backspaces and
// typed keys with their Undos (the records hold the change, not the note).
size_t ResidentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void BM_UndoMemory(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    Fixture fixture(size, -2);
    constexpr int kPairs = 8;
    double perPair = 0;
    for (auto _ : state) {
        // One pair first: what the first edit and Undo set up once is not counted.
        fixture.view->OnChar(8, false);
        fixture.view->OnCommand(CEstimateView::ID_EDIT_UNDO);
        const size_t before = ResidentBytes();
        for (int pair = 0; pair < kPairs; ++pair) {
            fixture.view->OnChar(pair % 2 ? 'a' : 8, false);
            fixture.view->OnCommand(CEstimateView::ID_EDIT_UNDO);
        }
        const size_t after = ResidentBytes();
        perPair = after > before ? static_cast<double>(after - before) / kPairs : 0.0;
    }
    fixture.note = LongestText(*fixture.doc);
    state.counters["resident_bytes_per_undo"] = perPair;
    Finish(state, fixture, size);
}
BENCHMARK(BM_UndoMemory)->Arg(kSizes[std::size(kSizes) - 1])->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWxBench(argc, argv, "bench_paragraph_edit", [&](bench::Checks& checks, bench::RecordingReporter& reporter) {
        auto key = [](const std::string& name, int64_t size, int where) {
            return name + "/" + std::to_string(size) + "/" + std::to_string(where);
        };
        std::printf("\n%-34s", "CPU per key (us)");
        for (int64_t size : kSizes) std::printf(" %10lld B", static_cast<long long>(size));
        std::printf("\n");
        for (int where : kPlaces)
            for (const char* name : {"BM_TypeKey", "BM_Backspace", "BM_PasteLine", "BM_TypeKeyWithUndo"}) {
                std::printf("%-34s", (std::string(name) + ", " + PlaceName(where)).c_str());
                for (int64_t size : kSizes) {
                    const double cpu = reporter.Cpu(key(name, size, where));
                    if (cpu > 0)
                        std::printf(" %12.1f", cpu * 1e6);
                    else
                        std::printf(" %12s", "-");
                }
                std::printf("\n");
            }
        // Anchored at 32 KB: see the head of the file.
        constexpr int64_t kAnchor = kSizes[1];
        for (int where : kPlaces)
            for (const char* name : {"BM_TypeKey", "BM_Backspace", "BM_PasteLine"}) {
                const double base = reporter.Cpu(key(name, kAnchor, where));
                double worst = 0;
                for (int64_t size : kSizes)
                    if (size >= kAnchor && base > 0) worst = std::max(worst, reporter.Cpu(key(name, size, where)) / base);
                checks.AtMost(std::string(name) + ", " + PlaceName(where) + ": CPU per key, worst size / 32 KB", worst,
                              1.5, bench::FilterOf(std::string(name) + "/") + ".*/" + std::to_string(where) + "$");
            }
        // With the window's undo record, near the end: the record costs the same at every size.
        const char* kinds[] = {"a key", "Backspace", "Delete"};
        for (int kind = 0; kind < 3; ++kind) {
            std::printf("%-30s", (std::string(kinds[kind]) + " with undo, end").c_str());
            const double base = reporter.Cpu(key("BM_EditWithUndo", kSizes[0], kind));
            double worst = 0;
            for (int64_t size : kSizes) {
                const double cpu = reporter.Cpu(key("BM_EditWithUndo", size, kind));
                std::printf(" %12.1f", cpu * 1e6);
                if (base > 0) worst = std::max(worst, cpu / base);
            }
            std::printf("\n");
            checks.AtMost(std::string(kinds[kind]) + " with its undo record: CPU per edit, worst size / 2 KB", worst, 1.5,
                          bench::FilterOf("BM_EditWithUndo/") + ".*/" + std::to_string(kind) + "$");
        }
        // Undo, the key after it and Enter: each costs the same at every size.
        struct Timed {
            const char* name;
            int arg;
            const char* title;
            double bound;
        };
        const Timed timed[] = {
            {"BM_Undo", 0, "Undo of a key, middle", 1.5},
            {"BM_Undo", 1, "Undo of a Backspace, middle", 1.5},
            {"BM_Undo", 3, "Undo of an Enter, end", 1.5},
            {"BM_KeyAfterUndo", 0, "the key after an Undo, middle", 1.5},
            {"BM_Enter", kEnd, "Enter, end", 1.5},
            {"BM_Enter", kMiddle, "Enter, middle", 1.5},
            {"BM_Undo", 2, "Undo of an Enter, middle", 1.5},
            {"BM_KeyAfterUndo", 2, "the key after Enter's Undo, middle", 1.5},
        };
        for (const Timed& t : timed) {
            const std::string name = t.name;
            std::printf("%-30s", t.title);
            const double base = reporter.Cpu(key(name, kAnchor, t.arg));
            double worst = 0;
            for (int64_t size : kSizes) {
                const double cpu = reporter.Cpu(key(name, size, t.arg));
                std::printf(" %12.1f", cpu * 1e6);
                if (size >= kAnchor && base > 0) worst = std::max(worst, cpu / base);
            }
            std::printf("\n");
            checks.AtMost(std::string(t.title) + ": CPU per edit, worst size / 32 KB", worst, t.bound,
                          bench::FilterOf(name + "/") + ".*/" + std::to_string(t.arg) + "$");
        }
        const auto memory = reporter.best.find("BM_UndoMemory/" + std::to_string(kSizes[std::size(kSizes) - 1]));
        const double perUndo = memory == reporter.best.end() ? 0 : memory->second.counters["resident_bytes_per_undo"];
        std::printf("resident memory per edit and Undo, 8 MB note: %.0f bytes\n", perUndo);
        // One byte added: a pair that leaves nothing behind is a figure too (0 is "not measured").
        if (memory != reporter.best.end())
            checks.AtMost("resident memory per edit and Undo in the 8 MB note (bytes, plus one)", perUndo + 1,
                          1 << 20, bench::FilterOf("BM_UndoMemory/"));
    });
}
