/*
 * Moves option values between the settings blocks and the plain fields that the pages show, and
 * holds no control itself. Reload replaces a block and derives the fields from it, while
 * BlockFromFields goes the other way, so edited fields reach a block only through that call. The
 * settings in force come from one process-wide callable, and CurrentOptionSettings gives null
 * until it is installed.
 */
#include "costdesk/app/OptionPages.h"

#include "costdesk/paragraphs/DocumentServices.h"

#include <algorithm>

using namespace option_ids;
using platform::OleDateTime;

namespace {
// The static is made on the first call, so installing a source does not depend on the order in
// which other globals are initialized.
OptionSettingsSource& Source()
{
    static OptionSettingsSource source;
    return source;
}
} // namespace

void SetOptionSettingsSource(OptionSettingsSource source)
{
    Source() = std::move(source);
}

// Points at the very record the source returns by reference, not at a copy, so later changes to
// the settings show through it.
const SettingsRecord* CurrentOptionSettings()
{
    return Source() ? &Source()() : nullptr;
}

// ---- General Settings ----

void GeneralSettingsRules::FieldsFromBlock()
{
    fields.doubleSpace = block.doubleSpacing;
    fields.showUnitCosts = block.showUnits;
    // The sense flips here and again in BlockFromFields: any non-zero allowWageAdjustment gives 0,
    // and 0 gives 1.
    fields.alwaysUseCostbookWages = block.allowWageAdjustment ? 0 : 1;
    fields.defaultCostBook = block.defaultCostBook;
    fields.splitEstimateToTop = block.splitEstimateToTop;
    fields.autoSave = block.enableAutoSave;
    fields.interval = block.autoSaveInterval;
}

void GeneralSettingsRules::BlockFromFields()
{
    block.doubleSpacing = fields.doubleSpace;
    block.showUnits = fields.showUnitCosts;
    block.allowWageAdjustment = fields.alwaysUseCostbookWages ? 0 : 1;
    block.defaultCostBook = fields.defaultCostBook;
    block.splitEstimateToTop = fields.splitEstimateToTop;
    block.enableAutoSave = fields.autoSave;
    // The block keeps 16 bits; the spin's 1 to 120 fits easily.
    block.autoSaveInterval = static_cast<uint16_t>(fields.interval);
}

void GeneralSettingsRules::Reload(const EstimateOptions& current)
{
    block = current;
    FieldsFromBlock();
}

bool GeneralSettingsRules::UseCurrentCostBook(const CDocumentServices& services)
{
    std::string path = services.GetActiveCostBookPath();
    if (path.empty()) return false;
    fields.defaultCostBook = path;
    return true;
}

bool GeneralSettingsRules::SelectCostBook(CDocumentServices& services)
{
    // The prompt works on a copy, so a cancelled or throwing prompt leaves the field untouched.
    std::string path = fields.defaultCostBook;
    if (!services.PromptForFile(path, kCostBookFileKind, 0, kSelectFlags, true)) return false;
    fields.defaultCostBook = path;
    return true;
}

int GeneralSettingsRules::SpinPosition(unsigned interval)
{
    // Only the position is clamped, the field is not: 0 gives 1, 45 stays 45 and 500 gives 120.
    return static_cast<int>(std::clamp<unsigned>(interval, kMinInterval, kMaxInterval));
}

// ---- File Locations ----

void FileLocationRules::Reload(const FileLocationSettings& current)
{
    block = current;
    FieldsFromBlock();
}

std::string FileLocationRules::BrowseTitle(int buttonId)
{
    switch (buttonId) {
    case IDC_BROWSE_ESTIMATES: return "Please select folder to store Estimates.";
    case IDC_BROWSE_COSTBOOKS: return "Please select folder to store Costbooks.";
    case IDC_BROWSE_USER_COSTBOOKS: return "Please select folder to store User Costbooks.";
    default: return {};
    }
}

// The pointer leads into this object's own fields and is good only as long as the object lives.
std::string* FileLocationRules::FieldOfButton(int buttonId)
{
    switch (buttonId) {
    case IDC_BROWSE_ESTIMATES: return &fields.estimates;
    case IDC_BROWSE_COSTBOOKS: return &fields.costbooks;
    case IDC_BROWSE_USER_COSTBOOKS: return &fields.userBooks;
    default: return nullptr;
    }
}

bool FileLocationRules::Browse(int buttonId, const FolderBrowser& browse)
{
    // The id is checked before the browser runs, so an unknown id opens no dialog.
    std::string* field = FieldOfButton(buttonId);
    if (!field) return false;
    std::optional<std::string> folder = browse(BrowseTitle(buttonId));
    if (!folder || folder->empty()) return false;
    *field = *folder;
    return true;
}

// ---- Price Updates ----

void PriceUpdatesRules::FieldsFromBlock(const OleDateTime& now)
{
    days = block.days;
    // A date picker cannot show a date that is not valid.
    nextDate = HasLastDate(block.lastUpdate) && block.nextUpdate.IsValid() ? block.nextUpdate : now;
}

void PriceUpdatesRules::Reload(const PriceUpdateInfo& current, const OleDateTime& now)
{
    block = current;
    FieldsFromBlock(now);
}

std::string PriceUpdatesRules::LastDateText() const
{
    // A last check on 5 March 2024 reads 03/05/2024; one in 1980 itself still reads as never
    // updated.
    return HasLastDate(block.lastUpdate) ? block.lastUpdate.Format("%m/%d/%Y") : kNeverUpdated;
}

// lastUpdate is not copied here because ClearLastDate writes it straight into the block.
void PriceUpdatesRules::BlockFromFields()
{
    block.days = days;
    // nextDate may still be the moment passed to FieldsFromBlock, so its time of day is cut off.
    block.nextUpdate = nextDate.DatePart();
}
