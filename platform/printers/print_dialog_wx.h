// The desktop's print dialog (GTK's), used only to choose: a print-system queue or a file with its
// format, copies and page ranges. The dialog prints nothing itself: the caller draws the pages and
// sends them where the choice says, so one drawing reaches a queue, a PDF file and a PostScript
// file alike. The dialog lists the queues of the print server libcups finds and the toolkit's
// file printer; it runs modally on the user-interface thread.
#pragma once

#include "platform/printers/print_choice.h"

class wxWindow;

namespace platform::printers {

// Shows the print dialog over parent and returns what the user chose (chosen is false when they
// cancelled). initialPrinter, when not empty, is selected once the dialog lists it; ranges (from
// 1) are offered as the pages to print; proposedFile, when not empty, is the file Print to File
// offers (else the toolkit's "output.pdf" in the current folder).
PrintChoice ChoosePrintDestination(wxWindow* parent, const std::string& initialPrinter = {},
                                   const std::vector<std::pair<int, int>>& ranges = {},
                                   const std::string& proposedFile = {});

} // namespace platform::printers
