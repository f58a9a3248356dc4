// Compiles a tagged costbook source with the same engine as the program's import command:
//   cbkcompile --source S --labor L --index I --out P [--xml] [--no-calc-checks]
//              [--suppress-bad-totals] [--ignore-new-features]
//   cbkcompile --help | -h
// State texts and counters go to standard output; prompts are answered by the console prompt.
// Exit 0: finished without errors or warnings; 1: finished with either (the listing names them);
// 2: the run did not start or was aborted.
#include "costdesk/costbook/CostBookImport.h"
#include "platform/ui/ui.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: cbkcompile --source SOURCE.txt --labor LABOR.txt --index INDEX.txt --out BOOK.cbk [--xml]\n"
    "                  [--no-calc-checks] [--suppress-bad-totals] [--ignore-new-features]\n"
    "Compiles a costbook source (tagged text), its labor table and its index list into a costbook\n"
    "BOOK.cbk and its keyword index BOOK.idx. Errors are listed in BOOK.err.\n"
    "  --source               the costbook source: pages, headings and cost lines\n"
    "  --labor                the labor table: crews and trades with their hourly rates\n"
    "  --index                the index list: keywords and the lines they find\n"
    "  --out                  the costbook to write (replaced only when the run finishes)\n"
    "  --xml                  also write BOOK.xml, the book as XML\n"
    "  --no-calc-checks       do not check cost lines (labor = hours x crew rate, total = sum)\n"
    "  --suppress-bad-totals  do not check that a line's total is material + labor + equipment\n"
    "  --ignore-new-features  leave out attributes it does not know instead of listing the line\n"
    "  -h, --help             this text\n"
    "The source format, with the sample book as its worked example: docs/costbook-source.md\n"
    "(samples/costbook holds the sample's source, labor table and index list).\n"
    "Exit status: 0 finished cleanly, 1 finished with errors or warnings (see BOOK.err), 2 not started\n"
    "or aborted.\n";

// Returns the status instead of leaving the program, so main can write "return Usage()". The text
// goes to standard error with status 2, while --help prints the same text to standard output with
// status 0.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    CImportSettings settings;
    // A pass of its own, before any option is read, so --help wins wherever it stands, even where
    // another option would have taken it as its value.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read it as
        // an option. It does not look at what it takes: "--source --labor x" makes "--labor" the
        // source path and then stops at "x" as an unknown option.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--source")
            ok = value(settings.InputTextFile);
        else if (arg == "--labor")
            ok = value(settings.InputLaborFile);
        else if (arg == "--index")
            ok = value(settings.InputIndexFile);
        else if (arg == "--out")
            ok = value(settings.OutputCBKFile);
        else if (arg == "--xml")
            settings.IncludeXML = true;
        else if (arg == "--no-calc-checks")
            settings.PerformCalcChecks = false;
        else if (arg == "--suppress-bad-totals")
            settings.SuppressBadTotals = true;
        else if (arg == "--ignore-new-features")
            settings.IgnoreNewFeatures = true;
        else
            ok = false;
        if (!ok) return Usage();
    }
    // The four paths are required, and one given as an empty string counts as not given. An option
    // given twice keeps its last value.
    if (settings.InputTextFile.empty() || settings.InputLaborFile.empty() || settings.InputIndexFile.empty() ||
        settings.OutputCBKFile.empty())
        return Usage();

    platform::ui::ConsolePrompt prompt;
    // The order of these three locals matters: they are destroyed in reverse, so the engine goes
    // first, then the scope, and the prompt it refers to last.
    platform::ui::ScopedPromptService scope(prompt);
    CCostBookImport engine;
    // The callback holds settings by reference, which is sound because settings is declared before
    // the engine and outlives it.
    engine.SetSettingsSource([&](CImportSettings& out) {
        out = settings;
        return true;
    });
    if (!engine.Start()) return 2;
    std::string lastState;
    // Each step may leave the state text as it was, so a line is printed only when the text
    // differs from the last one printed.
    while (engine.Step()) {
        const std::string state = engine.GetStateText();
        if (state != lastState) {
            std::printf("%s\n", state.c_str());
            lastState = state;
        }
    }
    // The step that returns false skips the loop body, so a text it set is printed here.
    if (engine.GetStateText() != lastState) std::printf("%s\n", engine.GetStateText().c_str());
    std::printf("Records Translated: %ld\nFormat Errors Detected: %ld\nSKUs Detected: %ld\n", engine.GetItemNumber(),
                engine.GetErrorCount(), engine.GetSkuCount());
    // Tested before the error count, so a run that was aborted after finding errors ends with 2
    // and not with 1. The counters above are printed in either case.
    if (engine.GetState() != CCostBookImport::StateDone) {
        std::fprintf(stderr, "cbkcompile: %s\n", engine.GetMessageText().c_str());
        return 2;
    }
    if (engine.GetErrorCount() != 0) {
        std::fprintf(stderr, "cbkcompile: %s\n", engine.GetMessageText().c_str());
        return 1;
    }
    return 0;
}
