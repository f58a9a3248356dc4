// libFuzzer target: any bytes as an estimate file, opened by the estimate document (compound file
// with its author, add-in and archive streams, or a plain archive). Prompts are answered with
// their defaults; an open that succeeds leaves a document that saves and opens again.
#include "FuzzSupport.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "platform/ui/ui.h"

namespace {

struct DefaultPrompt : platform::ui::PromptService {
    int Ask(const platform::ui::Prompt& prompt) override { return platform::ui::DefaultAnswer(prompt.type); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DefaultPrompt prompt;
    static platform::ui::ScopedPromptService scope(prompt);
    const std::string path = fuzz::TempPath("estimate.est");
    fuzz::WriteFile(path, data, size);
    {
        CEstimateDoc doc;
        if (doc.OnOpenDocument(path)) {
            doc.m_suppressBackup = true;
            FUZZ_CHECK(doc.DoSave(path));
            CEstimateDoc again;
            FUZZ_CHECK(again.OnOpenDocument(path));
            FUZZ_CHECK(again.m_addInData == doc.m_addInData);
        }
    }
    std::remove(path.c_str());
    return 0;
}
