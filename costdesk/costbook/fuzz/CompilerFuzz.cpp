#include "CompilerFuzz.h"

#include "costdesk/costbook/CostBookImport.h"
#include "platform/ui/ui.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The run's private folder, removed when the process ends.
struct FuzzFolder {
    std::filesystem::path path;
    ~FuzzFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& Folder()
{
    static const FuzzFolder folder{[] {
        auto dir = std::filesystem::temp_directory_path() / ("cbkcompile_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "labor.txt") << "CA\tCarpenter\tCarpenter\t50.00\nCF\tFinisher\tFinisher\t40.1234\n";
        std::ofstream(dir / "index.txt") << "FRAMING| |Framing, wood| |2\n";
        return dir;
    }()};
    return folder.path;
}

} // namespace

int FuzzCompileRecordLines(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = Folder();
    {
        std::ofstream source(dir / "book.txt", std::ios::binary | std::ios::trunc);
        source << "BOOKSIG| |FUZZ\nBOOKTYPE| |CBK3\nYEAR| |2026\nENDHDR| |\n";
        source.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CImportSettings settings;
    settings.InputTextFile = (dir / "book.txt").string();
    settings.InputLaborFile = (dir / "labor.txt").string();
    settings.InputIndexFile = (dir / "index.txt").string();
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
    return engine.GetState() == CCostBookImport::StateDone ? static_cast<int>(engine.GetItemNumber() - 1) : -1;
}
