// Developer tool for estimate files; saves through the estimate document itself:
//   esttool generate --lines N --seed S OUT.est    a made-up estimate of N cost lines
// Exit 0 on success, 1 when the estimate could not be saved, 2 for a bad command line.
#include "tools/esttool/EstimateGenerator.h"

#include "platform/ui/ui.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: esttool generate --lines N --seed S OUT.est\n");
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

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "generate") == 0) return Generate(argc, argv);
    return Usage();
}
