// libFuzzer entry over both older text estimate imports. Each import runs on its own fresh
// estimate; what imports is recalculated (as the opener does, once) and written as a plain-text
// report in memory. Refusals are the archive's, file's and user exceptions (an estimate too
// long for its file); anything else escapes. Inputs reach the largest seed, an estimate of
// 1,000 lines (scripts/run-fuzzers), so that files of many hundred lines are tried.
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateTextFormats.h"
#include "costdesk/model/CostDocuments.h"
#include "platform/ui/ui.h"

namespace {

// The no-prices question is answered Yes, so the table is read on.
class YesPrompt : public platform::ui::PromptService {
public:
    int Ask(const platform::ui::Prompt& prompt) override
    {
        return (prompt.type & platform::ui::MB_TYPEMASK) == platform::ui::MB_YESNO ? platform::ui::IDYES
                                                              : platform::ui::DefaultAnswer(prompt.type);
    }
};

template <class Import>
void Run(const uint8_t* data, size_t size, Import import)
{
    CEstimateDoc doc;
    CMemFile file(data, static_cast<UINT>(size));
    try {
        import(doc, file);
        doc.Recalculate(0);
    } catch (const CArchiveException&) {
        return;
    } catch (const CFileException&) {
        return;
    } catch (const CUserException&) {
        return;
    }
    CMemFile report;
    WriteTextReport(doc, report, PO_FIXED_TEXT | 5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static YesPrompt prompt;
    static platform::ui::ScopedPromptService scope(prompt);
    Run(data, size, ImportDelimitedEstimate);
    Run(data, size, ImportTextEstimate);
    return 0;
}
