/*
 * Supplies the window-independent parts of the frame title bars: style, costbook text, pixel
 * height and icon choice. Each function works from its arguments and constant tables, and only the
 * style also asks the model services for colours. The bar windows call these when they are set up,
 * laid out or given new text.
 */
#include "costdesk/paragraphs/FrameTextBars.h"

#include "costdesk/model/ModelServices.h"
#include "libs/commonutil/ProcessUtil.h"
#include "platform/base/base.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

const LogFont kRegular{"Arial", -200, 400, false, false, false, 0, 4, 2, 2, 0x22};
const LogFont kBold{"Arial", -200, 700, false, false, false, 0, 4, 2, 2, 0x22};
const int32_t kEstimateTabs[] = {150, 900, 1550, 2360, 3400, 5200, 6375, 8565};
const int32_t kEstimateAlignments[] = {1, 1, 1, 1, 1, 1, 1, 1};
const int32_t kCostBookTabs[] = {900};
const int32_t kCostBookAlignments[] = {1};

} // namespace

std::unique_ptr<CStyle> MakeFrameTextBarStyle(FrameTextBarKind kind)
{
    const bool estimate = kind == FrameTextBarKind::estimate;
    StyleDescriptor record;
    record.font = &kRegular;
    record.boldFont = &kBold;
    record.backColour = ModelServices().GetColor(estimate ? 7 : 9);
    record.textColour = ModelServices().GetColor(estimate ? 6 : 8);
    // The count must match the length of both arrays chosen below: eight entries for the estimate,
    // one for the costbook.
    record.tabCount = estimate ? 8 : 1;
    record.tabPositions = estimate ? kEstimateTabs : kCostBookTabs;
    record.tabAlignments = estimate ? kEstimateAlignments : kCostBookAlignments;
    return std::make_unique<CStyle>(record);
}

std::string CostBookBarText(int32_t page, const std::string& title)
{
    // Page 3 with title "Homes" gives "Page 3", a tab, then "Homes"; page 0 gives just "Homes".
    return page < 1 ? title : "Page " + std::to_string(page) + "\t" + title;
}

int32_t FrameTextBarHeight(const CStyle* style, CDC& dc, int pixelsPerInchY)
{
    if (!style) return 1;
    TextMetrics metrics;
    if (!style->GetTextMetrics(&dc, &metrics)) return 1;
    // For example, height 225 plus leading 15 is 240 twips; at 96 pixels per inch that is 16
    // pixels, and the result is 18.
    return MulDiv(metrics.height + metrics.externalLeading, pixelsPerInchY, LOGICAL_UNITS_PER_INCH) + 2;
}

int CostBookIconId(const std::string& icon)
{
    static const std::array<const char*, 13> kKnown = {"INSURANCE", "CONSTRUCTION", "ELECTRIC", "BOOK",
                                                       "PAINTING",  "PLUMBING",     "REPAIR",   "LABOR",
                                                       "HEAVY1",    "HEAVY2",       "HEAVY3",   "HEAVY4",
                                                       "TRACTOR"};
    // The whole name must match apart from case, so an empty or longer name falls through to the
    // default icon.
    for (const char* name : kKnown)
        if (platform::EqualNoCase(icon, name)) return kCostBookIconKnown;
    return kCostBookIconDefault;
}
