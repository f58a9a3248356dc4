// What the user chose in a print dialog: where a job goes (a print-system queue or a file, with its
// format) and which of its pages, how many times. The program draws the pages itself and sends
// them where the choice says; ChosenPageOrder turns the choice into the pages it draws.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::printers {

struct PrintChoice {
    bool chosen = false;    // false when the user cancelled
    std::string printer;    // the print-system queue; empty for a file
    std::string file;       // the file's path when printing to a file
    std::string fileFormat; // "pdf" or "ps" for a file
    int copies = 1;
    bool collate = true;
    bool reverse = false;
    enum PageSet { allPages, evenPages, oddPages } pageSet = allPages;
    std::vector<std::pair<int, int>> ranges; // first..last page, from 1; empty for every page
    // For a queue: the print system's job options the dialog set (pages per sheet, two-sided
    // printing, the printer's own options), applied by the print system to the drawn pages.
    std::vector<std::pair<std::string, std::string>> printerOptions;
};

// The pages of a job of firstPage..lastPage in the order they are drawn: the choice's ranges
// clipped to the job (in the order given), its even or odd pages, reversed when asked, then the
// copies (whole sets when collated, else each page repeated). Empty when no page is left.
std::vector<int> ChosenPageOrder(const PrintChoice& choice, int firstPage, int lastPage);

} // namespace platform::printers
