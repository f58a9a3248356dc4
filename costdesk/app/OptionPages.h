// The rules of the option pages General Settings, File Locations and Price Updates: each works
// on its own copy (the block) of a group of application settings, which the Options command
// fills before the sheet shows and takes back when it ends with OK. The windows
// (OptionPagesWx.h) only show these fields.
#pragma once

#include "costdesk/app/AppSettings.h"
#include "platform/base/oledate.h"

#include <functional>
#include <optional>
#include <string>

class CDocumentServices;

// Where the pages reload their blocks from (the application's settings in force); none until the
// application installs one, and then a reload leaves the pages as they are.
using OptionSettingsSource = std::function<const SettingsRecord&()>;
void SetOptionSettingsSource(OptionSettingsSource source);
const SettingsRecord* CurrentOptionSettings();

namespace option_ids {
enum : int {
    // General Settings (dialog 113)
    IDD_GENERAL_SETTINGS = 113,
    IDC_DOUBLE_SPACE = 122,
    IDC_ALWAYS_COSTBOOK_WAGES = 124,
    IDC_SHOW_UNIT_COSTS = 125,
    IDC_SPLIT_ESTIMATE_TOP = 126,
    IDC_SELECT_COSTBOOK = 128,
    IDC_DEFAULT_COSTBOOK = 130,
    IDC_USE_CURRENT_COSTBOOK = 387,
    IDC_AUTO_SAVE = 1113,
    IDC_AUTO_SAVE_SPIN = 1114,
    IDC_AUTO_SAVE_INTERVAL = 1115,
    // File Locations (dialog 1013)
    IDD_FILE_LOCATIONS = 1013,
    IDC_ESTIMATES_FOLDER = 357,
    IDC_COSTBOOKS_FOLDER = 359,
    IDC_USER_COSTBOOKS_FOLDER = 361,
    IDC_BROWSE_ESTIMATES = 362,
    IDC_BROWSE_COSTBOOKS = 363,
    IDC_BROWSE_USER_COSTBOOKS = 360,
    // Price Updates (dialog 255)
    IDD_PRICE_UPDATES = 255,
    IDC_CHECK_DAYS = 1017,
    IDC_LAST_DATE = 1018,
    IDC_NEXT_UPDATE_DATE = 1019,
    IDC_CLEAR_LAST_DATE = 140,
};
} // namespace option_ids

class GeneralSettingsRules {
public:
    // The interval the spin offers, in minutes.
    static constexpr int kMinInterval = 1;
    static constexpr int kMaxInterval = 120;
    // The default costbook prompt: costbooks, opened, hide read-only, keep the folder, must exist,
    // share aware.
    static constexpr int kCostBookFileKind = 9;
    static constexpr uint32_t kSelectFlags = 0x500C;

    // What the controls show; alwaysUseCostbookWages is the opposite of allowing wage adjustment.
    struct Fields {
        int doubleSpace = 0;
        int showUnitCosts = 0;
        int alwaysUseCostbookWages = 0;
        std::string defaultCostBook;
        int splitEstimateToTop = 0;
        int autoSave = 0;
        unsigned interval = 0;
    };

    EstimateOptions block;
    Fields fields;

    void FieldsFromBlock();
    // OK: the seven shown members from the fields; the rest of the block is carried unchanged.
    void BlockFromFields();
    // block from the settings in force, then the fields.
    void Reload(const EstimateOptions& current);
    // "Use Current": the active costbook's path becomes the default; false (nothing changed)
    // when no costbook with a path is open.
    bool UseCurrentCostBook(const CDocumentServices& services);
    // "Select": the file prompt on the default costbook; false when it was cancelled.
    bool SelectCostBook(CDocumentServices& services);
    // The spin's position for an interval.
    static int SpinPosition(unsigned interval);
};

class FileLocationRules {
public:
    FileLocationSettings block;
    FileLocationSettings fields;

    void FieldsFromBlock() { fields = block; }
    void BlockFromFields() { block = fields; }
    void Reload(const FileLocationSettings& current);
    // The title of a "..." button's folder browser; empty for another id.
    static std::string BrowseTitle(int buttonId);
    // The field a "..." button fills; null for another id.
    std::string* FieldOfButton(int buttonId);
    // A chosen folder replaces the button's field; a cancelled browse (no folder) keeps it.
    // False when nothing changed.
    using FolderBrowser = std::function<std::optional<std::string>(const std::string& title)>;
    bool Browse(int buttonId, const FolderBrowser& browse);
};

class PriceUpdatesRules {
public:
    // What the last-checked field shows for a date never checked (or not after 1980).
    static constexpr const char* kNeverUpdated = "Never Updated";

    PriceUpdateInfo block;
    int days = 0;
    platform::OleDateTime nextDate = platform::OleDateTime::GetCurrentTime();

    // The picker shows the next update date once a last check is known, else now.
    void FieldsFromBlock(const platform::OleDateTime& now);
    void Reload(const PriceUpdateInfo& current, const platform::OleDateTime& now);
    std::string LastDateText() const;
    void ClearLastDate() { block.lastUpdate = platform::OleDateTime::Null(); }
    // OK: the days, and the picker's date at 00:00:00 as the next update date.
    void BlockFromFields();
    static bool HasLastDate(const platform::OleDateTime& date) { return date.IsValid() && date.GetYear() > 1980; }
};
