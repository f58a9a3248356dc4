/*
 * Runs one byte block through two readers: a header parse over its own memory file, then a full
 * document open, labor lookup and record walk over a second one, so the first read cannot move the
 * second's file position. The walk follows the page index with one counter across pages, which is
 * both its bound and the return value.
 */
#include "CostbookFuzz.h"

#include "costdesk/paragraphs/testsupport/CostbookWriter.h"
#include "costdesk/model/CostDocuments.h"
#include "platform/ui/ui.h"

#include <memory>
#include <new>

int FuzzCostbook(const uint8_t* data, size_t size)
{
    static platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService answers(prompt);
    prompt.Clear();

    {
        CCostbookHeader header;
        CMemFile file(data, static_cast<UINT>(size));
        int enciphered = 0;
        if (header.Read(file, enciphered)) {
            (void)header.GetExtraAttribute("a");
            (void)header.GetLongTitle();
        }
    }

    CTestCostbookDoc doc;
    if (!doc.OpenContainer(std::make_unique<CMemFile>(data, static_cast<UINT>(size)))) return -1;
    LaborTable labor;
    if (doc.LoadLabor(labor)) {
        LaborRecord record;
        (void)labor.Lookup("AA", record);
    }
    int read = 0;
    const CPageRecordIndex& index = doc.GetPageIndex();
    try {
        const uint32_t first = index.GetFirstUsed();
        for (uint32_t page = first; page < index.GetCount() && read < 2000; ++page) {
            const int64_t span = index.GetRecordSpan(page);
            if (span < 0) continue;
            (void)doc.PageOfRecord(index.GetAt(page));
            (void)index.FindPageOfRecord(index.GetAt(page));
            // The span is inclusive: 2 loads three records, at the page's index plus 0, 1 and 2.
            for (int64_t r = 0; r <= span && read < 2000; ++r) {
                CCostBookRec rec;
                if (!doc.LoadRecord(static_cast<uint32_t>(index.GetAt(page) + r), rec)) break;
                ++read;
                // A record whose paragraph cannot be built still counts as read and the walk goes
                // on; a CUserException ends the walk with the count so far.
                try {
                    std::unique_ptr<CParagraph> paragraph(rec.CreateParagraph(&doc));
                } catch (const CArchiveException&) {
                } catch (const std::bad_alloc&) {
                }
            }
        }
    } catch (const CUserException&) {
    }
    return read;
}
