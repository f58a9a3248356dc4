// libFuzzer entry over the update engine's readers of outside text. The input is parsed,
// validated and executed as an override program against a content row, and loaded as a content
// file with its fix-ups (which run each row's program) inside a private project folder.
#include "update/downloader/ContentFile.h"
#include "update/downloader/ContentRowSymbols.h"
#include "update/downloader/ExecutionPlan.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parser reports syntax errors on standard output; keep the fuzzer's output readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 0;
    g_folder = pattern;
    std::filesystem::create_directory(g_folder + "/Data");
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    CDelimitedArray row;
    row.Create("FileName,Force Download,HomeDir,AVAR,Command", ',', 0);
    row.AddRow("a.dll,0,Data\\,1,[RUN] a.exe", ',');
    CContentRowSymbols symbols(row[0], g_folder);
    ExecutionPlan plan;
    if (plan.Parse(text) && plan.Validate()) plan.Execute(symbols);

    CDelimitedArray table;
    if (SUCCEEDED(table.LoadFromStringA(text.c_str(), 1, ',', 0, false))) {
        NormalizeSkippedStatus(table);
        ResolveRowHomeDir(table, g_folder);
        EvaluateDynamicFields(table, g_folder);
    }
    return 0;
}
