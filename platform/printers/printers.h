// The machine's printers as the print system (CUPS) knows them: which printer is the default and
// whether a printer takes jobs now, asked before a job is drawn; and the submission of a drawn
// document as a job.
//
// The print server is the one libcups finds (CUPS_SERVER, the client configuration, else the local
// socket); each call makes its own short request and keeps nothing. A failure comes back as a
// reason the user can read: the print system's own text, or the printer's state.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::printers {

// The default printer's name; empty, with the reason, when there is none or the print server
// cannot be reached.
std::string DefaultPrinter(std::string& reason);

// The printers set up on this computer, by name; empty when there is none or the print server
// cannot be reached.
std::vector<std::string> Printers();

// Where a job goes: the printer named, else the default printer asked now. printer is empty when
// neither is there; anyPrinter then tells whether the user can still pick a printer (else only a
// file is left).
struct Destination {
    std::string printer;
    bool anyPrinter = true;
};
Destination JobDestination(const std::string& named);

// Whether the printer exists and accepts jobs; the reason when it does not.
bool IsPrinterReady(const std::string& name, std::string& reason);

// Sends a finished document (PostScript or PDF) to the printer as one job named title, with the
// print system's job options given (name and value: "number-up" "2", "sides" "two-sided-long-edge");
// the print system's job id, or 0 with the reason when the printer did not take it.
int SubmitFile(const std::string& printer, const std::string& path, const std::string& title, std::string& reason,
               const std::vector<std::pair<std::string, std::string>>& options = {});

} // namespace platform::printers
