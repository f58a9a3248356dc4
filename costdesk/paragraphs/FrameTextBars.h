// The rules of the document frames' one-line title bars and of the costbook frame: the bars'
// styles, the costbook bar's text, the bar height and the frame icon named by a costbook header.
// The windows are FrameTextBarsWx.h and CostBookFrameWx.h.
#pragma once

#include "costdesk/model/Graphics.h"
#include "costdesk/model/Style.h"

#include <cstdint>
#include <memory>
#include <string>

enum class FrameTextBarKind { estimate, costBook };

// The bar's style: Arial 10 point regular and bold, the kind's application colours (estimate 7
// on 6, costbook 9 on 8) and tab stops (estimate eight, costbook one at 900 twips).
std::unique_ptr<CStyle> MakeFrameTextBarStyle(FrameTextBarKind kind);

// The costbook bar's text: the title alone below page 1, else "Page %d\t%s".
std::string CostBookBarText(int32_t page, const std::string& title);

// The bar's height in pixels: the style font's height plus its external leading (twips) at the
// display's pixels per inch, plus 2; 1 without a style.
int32_t FrameTextBarHeight(const CStyle* style, CDC& dc, int pixelsPerInchY);

// The frame icon of a costbook whose header names icon: 5 for the 13 known names (any case),
// else 2.
constexpr int kCostBookIconDefault = 2;
constexpr int kCostBookIconKnown = 5;
int CostBookIconId(const std::string& icon);
