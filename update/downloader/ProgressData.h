// The progress record through which the update engine reports to whoever shows it: a status
// text and two bars (overall and item), each value with a flag saying it changed since the
// consumer last looked. Setters only ever set flags; the consumer clears them after showing the
// values. The launcher reads the fields directly, so the layout is fixed (asserted below): no
// base, no virtual functions, each flag right after its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

struct CProgressData {
    static constexpr size_t kTextSize = 256;

    char Text[kTextSize];
    bool TextChanged;
    uint32_t OverallRange;
    bool OverallRangeChanged;
    uint32_t OverallPos;
    bool OverallPosChanged;
    uint32_t ItemRange;
    bool ItemRangeChanged;
    uint32_t ItemPos;
    bool ItemPosChanged;

    CProgressData();
    // At most 255 characters are kept; null is an empty text.
    bool SetText(const char* text);
    bool SetText(const std::string& text);
    bool SetOverallRange(uint32_t range);
    bool SetOverallPos(uint32_t position);
    bool SetItemRange(uint32_t range);
    bool SetItemPos(uint32_t position);
    bool StepOverall();
    bool StepItem();
};

// The consumer's callback; the engine ignores its answer.
using ProgressCallback = bool (*)(CProgressData* progress);

static_assert(std::is_standard_layout_v<CProgressData>);
static_assert(offsetof(CProgressData, Text) == 0);
static_assert(offsetof(CProgressData, TextChanged) == 256);
static_assert(offsetof(CProgressData, OverallRange) == 260);
static_assert(offsetof(CProgressData, OverallRangeChanged) == 264);
static_assert(offsetof(CProgressData, OverallPos) == 268);
static_assert(offsetof(CProgressData, OverallPosChanged) == 272);
static_assert(offsetof(CProgressData, ItemRange) == 276);
static_assert(offsetof(CProgressData, ItemRangeChanged) == 280);
static_assert(offsetof(CProgressData, ItemPos) == 284);
static_assert(offsetof(CProgressData, ItemPosChanged) == 288);
static_assert(sizeof(CProgressData) == 292);
