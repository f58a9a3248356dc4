/*
 * Opens the input as a costbook held in memory and turns its pages as a user would, with the
 * document's surroundings replaced by test doubles. The services object supplies settings from the
 * option bits and the store client supplies prices, so the outcome depends on the input alone. The
 * services are installed before the document exists and put back after it is gone.
 */
#include "CostbookDocumentFuzz.h"

#include "costdesk/costbook/CostBookDoc.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/testsupport/TestDocumentServices.h"
#include "platform/ui/ui.h"

#include <memory>

namespace {

// Every SKU whose number is odd is not carried; even ones have a price.
class FuzzStoreClient : public CMatrixClient {
public:
    bool HasLoadFailed() const override { return false; }
    bool AreTablesLoaded() const override { return true; }
    int32_t GetZone() const override { return 1; }
    bool IsFactorEnabled(int) const override { return true; }
    CAdjustment LookupMaterial(const CMatrixIdList& ids) override
    {
        CAdjustment adjustment;
        // Key 2 gets a price of 1.5, key 4 a price of 0.0, and an odd key or an empty list an
        // adjustment that was never set, so a zero price and a missing item are both exercised.
        if (!ids.IsEmpty() && ids.GetAt(0).Key % 2 == 0) adjustment.Set(ids.GetAt(0).Key % 4 ? 1.5 : 0.0, true, true);
        return adjustment;
    }
    CAdjustment LookupLabor(const CMatrixIdList&) override { return {}; }
    CAdjustment LookupEquipment(const CMatrixIdList&) override { return {}; }
    platform::com::ComPtr<IMatrix> GetMatrix() const override { return {}; }
};

class FuzzServices : public CTestDocumentServices {
public:
    int GetMachineProfileInt(const std::string&, const std::string& entry, int defaultValue) const override
    {
        if (entry == "ShowKestrelUnavailableMarkers") return options & 1;
        if (entry == "ShowKestrelBlockMarkers") return (options >> 1) & 1;
        if (entry == "SkipKestrelAvailabilityFilter") return (options >> 2) & 1;
        return defaultValue;
    }
    bool HasMachineProfileValue(const std::string&, const std::string& entry) const override
    {
        // Bit 8 decides whether the setting exists at all and bit 4 what it says, so a present
        // setting that is off can be told from an absent one.
        return entry == "SkipKestrelAvailabilityFilter" && (options & 8);
    }
    int PageCacheSize() const override { return 5; }
    uint8_t options = 0;
};

} // namespace

int FuzzCostbookDocument(const uint8_t* data, size_t size)
{
    static platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService answers(prompt);
    // The prompt outlives each run because it is static; clearing it keeps one input's state from
    // affecting the next.
    prompt.Clear();
    FuzzServices services;
    services.options = size ? data[size - 1] : 0;
    auto client = std::make_shared<FuzzStoreClient>();
    for (const CLSID& store : CCostBookDoc::kStoreClasses) services.m_matrixClients[store] = client;
    CDocumentServices* previous = SetDocumentServices(&services);

    int judged = -1;
    {
        // The inner block destroys the document while its services are still installed; they live
        // on this stack frame, so the earlier ones are put back only afterwards.
        CCostBookDoc doc;
        if (doc.OpenContainer(std::make_unique<CMemFile>(data, static_cast<UINT>(size)))) {
            judged = 0;
            const uint32_t first = doc.GetFirstUsedPage(), last = doc.GetLastPage();
            // Pages a bounded way into the book, then a jump to its end and back.
            for (uint32_t page = first; page <= last && page < first + 8; ++page) {
                doc.RebuildPages(page, CCostBookDoc::kJump, 0);
                (void)doc.GetPageTitle(page);
            }
            // The forced reload and the step backward take routes through the page cache that the
            // forward jumps do not.
            doc.RebuildPages(last, CCostBookDoc::kJump, CCostBookDoc::kForceReload);
            doc.RebuildPages(first, CCostBookDoc::kBackward, 0);
            (void)doc.IsSkuAvailable(2);
            judged = static_cast<int>(doc.GetEmptyPageMap().size());
        }
    }
    SetDocumentServices(previous);
    return judged;
}
