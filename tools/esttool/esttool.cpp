// Developer tool for estimate files; saves through the estimate document itself:
//   esttool generate --lines N --seed S OUT.est    random cost lines under random headings, N of
//                                                  them, for benchmarks and tests
//   esttool job JOB BOOK.cbk OUT.est               the estimate of a job description, its lines
//                                                  added from the costbook (JobEstimate.h)
//   esttool export IN.est OUT --kind txt|csv|tab [--flags N]
//                                                  the text report Save As writes (flags: the
//                                                  output flags, default the display settings)
//   esttool import IN OUT.est                      an older text estimate (line-numbered text or
//                                                  "CES" table) opened and saved as an estimate
//   esttool --help | -h                            this usage
// Exit 0 on success, 1 when the estimate could not be read or written, 2 for a bad command line.
#include "costdesk/estimate/EstimateTextFormats.h"
#include "tools/esttool/EstimateGenerator.h"
#include "tools/esttool/JobEstimate.h"

#include "platform/file/read.h"
#include "platform/ui/ui.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* kUsage =
    "usage: esttool generate --lines N --seed S OUT.est\n"
    "       esttool job JOB BOOK.cbk OUT.est\n"
    "       esttool export IN.est OUT --kind txt|csv|tab [--flags N]\n"
    "       esttool import IN OUT.est\n"
    "  generate  an estimate of N random cost lines under random headings (seed S)\n"
    "  job       the estimate of a job description (samples/estimate/Garage.job), priced from the costbook\n"
    "  export    the text report File > Save As writes: plain (txt), comma (csv) or tab separated;\n"
    "            --flags: the report's output flags (default the display settings)\n"
    "  import    an older text estimate opened and saved as an estimate\n"
    "  -h, --help  this text\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

template <class T>
bool ParseNumber(const char* text, T& value)
{
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end;
}

// Answers every prompt with its default; shows only warnings and errors, since a generated
// estimate has no costbook and would otherwise always say so.
class QuietPrompt : public platform::ui::PromptService {
public:
    int Ask(const platform::ui::Prompt& prompt) override
    {
        const unsigned icon = prompt.type & platform::ui::MB_ICONMASK;
        if (icon == platform::ui::MB_ICONSTOP || icon == platform::ui::MB_ICONWARNING)
            std::fprintf(stderr, "esttool: %s\n", prompt.text.c_str());
        return platform::ui::DefaultAnswer(prompt.type);
    }
};

int Generate(int argc, char** argv)
{
    int lines = -1;
    uint32_t seed = 1;
    std::string out;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lines" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], lines) || lines < 0) return Usage();
        } else if (arg == "--seed" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], seed)) return Usage();
        } else if (out.empty() && arg.rfind("--", 0) != 0) {
            out = arg;
        } else {
            return Usage();
        }
    }
    if (lines < 0 || out.empty()) return Usage();
    QuietPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    std::unique_ptr<CEstimateDoc> doc = GenerateEstimate(lines, seed);
    if (!doc) return 1;
    // A generated file replaces what stood there; it keeps no backup.
    doc->m_suppressBackup = true;
    if (!doc->DoSave(out)) {
        std::fprintf(stderr, "esttool: %s could not be saved\n", out.c_str());
        return 1;
    }
    doc->OnCloseDocument();
    return 0;
}

// The most bytes of a job description read.
constexpr size_t kMaxJobDescriptionBytes = size_t{16} << 20;

// Every message the build shows is reported, and any of them fails it: a job estimate is
// built without a question.
class RecordingPrompt : public platform::ui::PromptService {
public:
    int Ask(const platform::ui::Prompt& prompt) override
    {
        std::fprintf(stderr, "esttool: the program said: %s\n", prompt.text.c_str());
        ++asked;
        return platform::ui::DefaultAnswer(prompt.type);
    }
    int asked = 0;
};

int Job(int argc, char** argv)
{
    if (argc != 5) return Usage();
    std::string text, error;
    if (platform::file::ReadWholeFile(argv[2], kMaxJobDescriptionBytes, "a job description", text, &error)) {
        std::fprintf(stderr, "esttool: %s\nName a job description file (the sample is samples/estimate/Garage.job).\n",
                     error.c_str());
        return 1;
    }
    JobDescription job;
    if (!ReadJobDescription(text, job, error)) {
        std::fprintf(stderr, "esttool: %s:%s\n", argv[2], error.c_str());
        return 1;
    }
    RecordingPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    std::unique_ptr<CEstimateDoc> doc = BuildJobEstimate(job, argv[3], error);
    if (!doc) {
        std::fprintf(stderr, "esttool: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    doc->m_suppressBackup = true;
    const BOOL saved = prompt.asked == 0 && doc->DoSave(argv[4]);
    doc->OnCloseDocument();
    if (!saved || prompt.asked != 0) {
        std::fprintf(stderr, "esttool: %s could not be saved\n", argv[4]);
        std::remove(argv[4]);
        return 1;
    }
    return 0;
}

// Opens an estimate, or an older text estimate, the way the program opens it.
std::unique_ptr<CEstimateDoc> OpenEstimate(const std::string& path)
{
    auto doc = std::make_unique<CEstimateDoc>();
    if (!doc->OnOpenDocument(path)) {
        std::fprintf(stderr, "esttool: %s could not be opened\n", path.c_str());
        return nullptr;
    }
    doc->SetPathName(path);
    return doc;
}

int Export(int argc, char** argv)
{
    std::string in, out;
    int kind = 0;
    bool haveFlags = false;
    uint32_t flags = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--kind" && i + 1 < argc) {
            const std::string name = argv[++i];
            kind = name == "txt"   ? CEstimateDoc::KIND_TEXT
                   : name == "csv" ? CEstimateDoc::KIND_COMMA
                   : name == "tab" ? CEstimateDoc::KIND_TAB
                                   : 0;
            if (!kind) return Usage();
        } else if (arg == "--flags" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], flags)) return Usage();
            haveFlags = true;
        } else if (arg.rfind("--", 0) != 0 && in.empty()) {
            in = arg;
        } else if (arg.rfind("--", 0) != 0 && out.empty()) {
            out = arg;
        } else {
            return Usage();
        }
    }
    if (in.empty() || out.empty() || !kind) return Usage();
    QuietPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    std::unique_ptr<CEstimateDoc> doc = OpenEstimate(in);
    if (!doc) return 1;
    const BOOL written = doc->ExportText(out, haveFlags ? flags : doc->m_outputFlags, kind);
    doc->OnCloseDocument();
    if (!written) {
        std::fprintf(stderr, "esttool: %s could not be written\n", out.c_str());
        return 1;
    }
    return 0;
}

int Import(int argc, char** argv)
{
    if (argc != 4) return Usage();
    QuietPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    std::unique_ptr<CEstimateDoc> doc = OpenEstimate(argv[2]);
    if (!doc) return 1;
    doc->m_suppressBackup = true;
    const BOOL saved = doc->DoSave(argv[3]);
    doc->OnCloseDocument();
    if (!saved) {
        std::fprintf(stderr, "esttool: %s could not be saved\n", argv[3]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    InstallEstimateTextFormats();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc >= 2 && std::strcmp(argv[1], "generate") == 0) return Generate(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return Export(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "import") == 0) return Import(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "job") == 0) return Job(argc, argv);
    return Usage();
}
