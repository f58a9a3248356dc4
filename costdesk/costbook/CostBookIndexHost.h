// What the costbook index pane, in the lower row of a costbook frame, asks of that frame: turn
// the page view to a page (optionally finding an item on it), show the page view again, and
// open the frame's View menu.
#pragma once

#include <cstdint>
#include <string>

class CCostBookIndexHost {
public:
    virtual ~CCostBookIndexHost() = default;
    // Activates the frame and turns its page view to the page; search (null: none) with flags
    // 2 for an exact SKU match, else a key prefix. False when the page is outside the book.
    virtual bool GoToPage(uint32_t page, const std::string* search, int flags) = 0;
    virtual void ShowCostBookPane() = 0;
    virtual void OpenViewMenu() = 0;
};
