/*
 * Computes the drawing order from its arguments alone: filter the pages, reverse them, then
 * multiply them into copies.
 */
#include "platform/printers/print_choice.h"

#include <algorithm>

namespace platform::printers {

std::vector<int> ChosenPageOrder(const PrintChoice& choice, int firstPage, int lastPage)
{
    std::vector<int> pages;
    std::vector<std::pair<int, int>> ranges = choice.ranges;
    if (ranges.empty()) ranges.emplace_back(firstPage, lastPage);
    for (auto [from, to] : ranges) {
        // A backward range counts as its first page alone: {5, 2} gives page 5.
        if (to < from) to = from;
        for (int page = std::max(from, firstPage); page <= std::min(to, lastPage); ++page) {
            // Even and odd go by page number, not by place in the list.
            const bool even = page % 2 == 0;
            if ((choice.pageSet == PrintChoice::evenPages && !even) || (choice.pageSet == PrintChoice::oddPages && even))
                continue;
            pages.push_back(page);
        }
    }
    if (choice.reverse) std::reverse(pages.begin(), pages.end());
    const int copies = std::max(1, choice.copies);
    std::vector<int> order;
    order.reserve(pages.size() * copies);
    if (choice.collate) {
        for (int copy = 0; copy < copies; ++copy) order.insert(order.end(), pages.begin(), pages.end());
    } else {
        // Pages 1 and 2 in two copies give 1, 1, 2, 2; collated they give 1, 2, 1, 2.
        for (int page : pages) order.insert(order.end(), copies, page);
    }
    return order;
}

} // namespace platform::printers
