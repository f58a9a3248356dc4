// The main frame's rules, apart from its window: the split and triple layouts of the estimate
// and costbook windows, the start layout, the page and factor panes, the auto-save period and
// the web links it may open.
#pragma once

#include "costdesk/model/Adjustment.h"
#include "costdesk/model/Graphics.h"

#include <array>
#include <cstdint>
#include <string>

// Two windows one above the other in the client rectangle, widened by the frame border on both
// sides; the middle is bottom / 2 (toward zero).
struct SplitLayout {
    CRect top, bottom;
};
SplitLayout ComputeSplitLayout(const CRect& client, int frameBorder);

// The triple layout: the index window moved to the client's right edge under the toolbar
// (screen coordinates), the two windows left of it. dialogLeftInClient is the index window's
// left edge converted to client coordinates; below 637 it is set to 637 and the dialog's left
// edge moves right by as much.
struct TripleLayout {
    CRect top, bottom, dialog;
};
TripleLayout ComputeTripleLayout(const CRect& client, const CRect& dialogTarget, int dialogLeftInClient);
// Where the index window goes in screen coordinates before the clamp.
CRect PlaceIndexDialog(const CRect& frameClientOnScreen, const CRect& frameWindow, const CRect& toolbar,
                       const CRect& dialog, int screenWidth, int frameBorder);
constexpr int kTripleMinimumScreenWidth = 800;

enum class StartLayout { none, split, estimate, costbook, triple };
StartLayout ChooseStartLayout(int startSplit, int fullScreenWidth);

// "Page %3d/%3d" and whether the pane is enabled.
std::string FormatPageIndicator(uint32_t page, uint32_t count);
bool IsPageIndicatorEnabled(uint32_t page, uint32_t count, bool printPreview);

// The three factor panes (30003, 30005, 30004): the applied percentage adjustments of material,
// labor and equipment, packed to the right as "%s:%.2f".
std::array<std::string, 3> FormatFactorPanes(const CAdjustment& material, const CAdjustment& labor,
                                             const CAdjustment& equipment);

// The auto-save timer period in milliseconds: 0 when off, else minutes x 60000 computed in 64
// bits and clamped to the timer's largest period.
int64_t AutoSavePeriod(int enableAutoSave, uint32_t intervalMinutes);
constexpr int64_t kLargestTimerPeriod = 0x7FFFFFFF;

// Web links from the settings open only as http, https or mailto addresses.
bool IsAllowedWebLink(const std::string& link);

// The find request texts.
constexpr const char* kFindNoEstimateText = "There is no estimate open that can be searched.";
constexpr const char* kFindCaption = "Find In Estimate";
constexpr const char* kFindDialogTitle = "Find in Estimate";
constexpr const char* kIndexDialogFailedText = "Unable to Create Index Dialog";
