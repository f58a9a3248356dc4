// A compile run in a temporary folder: the three inputs written by the test, the engine driven
// to its end with scripted prompts, the outputs read back.
#pragma once

#include "costdesk/costbook/CostBookImport.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "platform/ui/ui.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// A file that is missing or cannot be opened reads as an empty string, so a test cannot tell it
// from an empty file by this result.
inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces earlier content. Binary mode keeps the line ends exactly as the test wrote them.
inline void WriteWholeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Services whose machine setting CreateUBKFormat the test chooses.
class CompilerServices : public CTestDocumentServices {
public:
    // Only this one entry is redirected. Other entries go straight to CDocumentServices, and the
    // qualified call passes over any override in CTestDocumentServices.
    int GetMachineProfileInt(const std::string& section, const std::string& entry, int defaultValue) const override
    {
        if (section == "Settings" && entry == "CreateUBKFormat") return createUbkFormat;
        return CDocumentServices::GetMachineProfileInt(section, entry, defaultValue);
    }
    int createUbkFormat = 0;
};

// Owns the folder and the installed services for as long as it lives. A test writes its inputs
// with Source, Labor and Index, calls Run, then looks at Listing and Files. Because each object
// puts back the services it found, several of them must be destroyed in the reverse order of their
// making.
class CompileRun {
public:
    CompileRun()
    {
        static int counter = 0;
        // The process id separates test processes and the counter separates runs within one, so
        // two objects in the same test get folders ending in, say, _0 and _1.
        m_dir = std::filesystem::temp_directory_path() /
                ("cbkcompile_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        settings.InputTextFile = Path("book.txt");
        settings.InputLaborFile = Path("labor.txt");
        settings.InputIndexFile = Path("index.txt");
        settings.OutputCBKFile = Path("Book.cbk");
        // Labor and index files exist from the start, empty. The book text does not: without a
        // call to Source there is no book.txt in the folder.
        WriteWholeFile(settings.InputLaborFile, "");
        WriteWholeFile(settings.InputIndexFile, "");
        m_previousServices = SetDocumentServices(&services);
    }
    ~CompileRun()
    {
        // Must come before the members go, since the installed pointer refers to the member
        // services.
        SetDocumentServices(m_previousServices);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // A copy would restore the services and delete the folder a second time.
    CompileRun(const CompileRun&) = delete;
    CompileRun& operator=(const CompileRun&) = delete;

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    void Source(const std::string& text) { WriteWholeFile(settings.InputTextFile, text); }
    void Labor(const std::string& text) { WriteWholeFile(settings.InputLaborFile, text); }
    void Index(const std::string& text) { WriteWholeFile(settings.InputIndexFile, text); }

    // Start and every step; false when Start was abandoned.
    bool Run(CCostBookImport& engine)
    {
        // The scripted prompt is in place only while Run is on the stack.
        platform::ui::ScopedPromptService scope(prompt);
        // The settings are copied when the engine asks, so changes made before Run count. The
        // lambda holds this, so the engine must not ask again once this object is gone.
        engine.SetSettingsSource([this](CImportSettings& out) {
            out = settings;
            return true;
        });
        if (!engine.Start()) return false;
        // Counts the steps that returned true: three of these and a final false give 3. An
        // abandoned Start leaves the count of an earlier run in place.
        steps = 0;
        while (engine.Step()) ++steps;
        return true;
    }
    // Empty when there is no Book.err as well as when the file is empty.
    std::string Listing() const { return ReadWholeFile(Path("Book.err")); }
    // The names in the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
        // The directory iterator gives no fixed order, so tests could not compare the names
        // without this.
        std::sort(names.begin(), names.end());
        return names;
    }

    CImportSettings settings;
    platform::ui::ScriptedPrompt prompt;
    CompilerServices services;
    int steps = 0;

private:
    std::filesystem::path m_dir;
    CDocumentServices* m_previousServices = nullptr;
};

// A header that compiles, without its ENDHDR line.
inline std::string GoodHeader() { return "BOOKSIG| |TEST\nBOOKTYPE| |CBK3\nYEAR| |2026\n"; }
