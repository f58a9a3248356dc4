// libFuzzer entry over the update engine's readers of outside text. The input is parsed,
// validated and executed as an override program against a content row, and loaded as a content
// file with its fix-ups (which run each row's program) inside a private project folder, then
// merged as a fetched content file with a local copy and as a local copy with a fetched one.
#include "update/downloader/ContentFile.h"
#include "update/downloader/ContentRowSymbols.h"
#include "update/downloader/ExecutionPlan.h"
#include "update/downloader/ManifestParser.h"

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
    // Cache files a merge may delete are "kwd" files of this folder only.
    ::setenv("TMPDIR", g_folder.c_str(), 1);
    std::FILE* copy = std::fopen((g_folder + "/local.txt").c_str(), "w");
    if (copy == nullptr) return 0;
    std::fputs("FileName,FileGroup,CRC,DownLoadCacheFile,NeedsDecompression,UpgradeStatus\n"
               "a.dll,G,0x1,,1,Downloaded\nb.dll,,7,,0,AppliedSuccessfully\n",
               copy);
    std::fclose(copy);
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

    const std::string input = g_folder + "/input.txt";
    if (std::FILE* file = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        CManifestParser fetched;
        if (LoadContentFile(fetched, input, g_folder) >= 0) fetched.MergeContentFiles(g_folder + "/local.txt");
        CManifestParser fresh;
        if (LoadContentFile(fresh, g_folder + "/local.txt", g_folder) >= 0) fresh.MergeContentFiles(input);
    }
    return 0;
}
