// The rules of the document frames' one-line title bars and of the costbook frame: the bars'
// styles, the costbook bar's text, the bar height, the frame icon named by a costbook header
// and the Enter Costbook Page dialog. The windows are FrameTextBarsWx.h and CostBookFrameWx.h.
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

// The Enter Costbook Page dialog (125): the page typed, checked against the book's range.
class CEnterPageDlg {
public:
    static constexpr unsigned kDialogId = 125;
    static constexpr unsigned kPageEdit = 138;

    uint32_t m_page = 0;
    uint32_t m_lowest = 0;
    uint32_t m_highest = 0;

    // OK with the edit's text: true closes the dialog with m_page set. Outside the range the
    // user is told (string 115), m_page becomes the highest page and the dialog stays open.
    bool OnOK(const std::string& text);
};

// The icon of the costbook at path by the ICON name of its header (2 when it cannot be read).
int CostBookFrameIconId(const std::string& path);
