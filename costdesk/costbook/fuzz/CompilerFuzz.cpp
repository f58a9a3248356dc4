/*
 * Runs the costbook compiler on arbitrary bytes by way of real files, since the engine takes paths
 * rather than buffers. Both entry points write their input into one folder per process and hand
 * the file names to CompileFolder, which steps the engine to its end under scripted prompts. The
 * source files and Book.cbk are reused from run to run, so runs within one process must not
 * overlap.
 */
#include "CompilerFuzz.h"

#include "costdesk/costbook/CostBookImport.h"
#include "platform/ui/ui.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// The run's private folder, removed when the process ends.
struct CompilerFolder {
    std::filesystem::path path;
    ~CompilerFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& Folder()
{
    // Built on the first call and kept until the process ends, so the fixed labor and index files
    // are written once. The process id in the name keeps parallel fuzzing processes out of each
    // other's files.
    static const CompilerFolder folder{[] {
        auto dir = std::filesystem::temp_directory_path() / ("cbkcompile_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "labor.txt") << "CA\tCarpenter\tCarpenter\t50.00\nCF\tFinisher\tFinisher\t40.1234\n";
        std::ofstream(dir / "index.txt") << "FRAMING| |Framing, wood| |2\n";
        return dir;
    }()};
    return folder.path;
}

} // namespace

namespace {

// Compiles the files of the folder into Book.cbk, XML conversion included.
int CompileFolder(const std::filesystem::path& dir, const std::string& book, const std::string& labor,
                  const std::string& index)
{
    CImportSettings settings;
    settings.InputTextFile = (dir / book).string();
    settings.InputLaborFile = (dir / labor).string();
    settings.InputIndexFile = (dir / index).string();
    settings.OutputCBKFile = (dir / "Book.cbk").string();
    settings.IncludeXML = true;
    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    CCostBookImport engine;
    engine.SetSettingsSource([&](CImportSettings& out) {
        out = settings;
        return true;
    });
    if (!engine.Start()) return -1;
    while (engine.Step()) {
    }
    // The item number stands one past the last record written, so 3 records leave it at 4 and give
    // 3.
    return engine.GetState() == CCostBookImport::StateDone ? static_cast<int>(engine.GetItemNumber() - 1) : -1;
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int FuzzCompileRecordLines(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = Folder();
    {
        // The inner block closes the stream, so all bytes are in the file before the compiler
        // opens it.
        std::ofstream source(dir / "book.txt", std::ios::binary | std::ios::trunc);
        source << "BOOKSIG| |FUZZ\nBOOKTYPE| |CBK3\nYEAR| |2026\nENDHDR| |\n";
        source.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    return CompileFolder(dir, "book.txt", "labor.txt", "index.txt");
}

int FuzzCompileSource(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = Folder();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const char* const names[] = {"source.txt", "source_labor.txt", "source_index.txt"};
    for (const char* name : names) {
        // For "A\n\f\nB" the separator is found at 1: the first file gets "A", and the rest starts
        // at 1 + 3, as sizeof counts the closing null that the -1 takes off. No separator is left
        // then, so the second file gets "B" and the third is written empty, which also clears the
        // text of an earlier run.
        const size_t end = rest.find(kSourcePartSeparator);
        WriteBytes(dir / name, rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + sizeof kSourcePartSeparator - 1);
    }
    return CompileFolder(dir, names[0], names[1], names[2]);
}
