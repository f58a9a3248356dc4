// A print job, for estimates and costbooks alike. The printer is the one the caller's dialog
// showed: the one the print setup names, else the system's default printer at that moment; with
// neither, the desktop's print dialog lets the user choose a queue or a file, and only chooses:
// the job is drawn and sent here whatever was chosen. A printer chosen for a job is used for that
// job alone; only Print Setup keeps one for the jobs after it. A
// printer that cannot take the job fails with the print system's reason before anything is drawn
// (the toolkit would wait without end for a printer it cannot find). The pages are drawn by the
// printout's own code with cairo, text and lines as drawing commands: PostScript submitted to a
// queue, or the chosen file's format (PDF or PostScript) written in place of the file once the
// whole job is drawn. The toolkit's own errors during the job come back as the reason, never to the
// log. The job runs from the event loop, never inside another dialog's handler.
#pragma once

#include "platform/printers/print_choice.h"
#include "platform/printers/printers.h"

#include <string>

class wxPrintData;
class wxPrintout;
class wxWindow;

struct PrintJobResult {
    enum Outcome { printed, cancelled, failed };
    Outcome outcome = printed;
    std::string reason; // why it failed
};

// Where a job of the print setup goes now: the printer Print Setup chose, else the system's
// default printer; no printer when there is neither (anyPrinter: whether one can be chosen).
platform::printers::Destination PrintDestinationOf(const wxPrintData& setup);

// Prints every page the printout names, on the data's paper, on printer; with no printer the
// desktop's print dialog chooses a queue or a file for this job, offering proposedFile as the file.
// Nothing of the job is kept in data.
PrintJobResult RunPrintJob(wxWindow* parent, wxPrintout& printout, const wxPrintData& data,
                           const std::string& printer, const std::string& proposedFile = {});

// Prints the printout's pages where the user chose in a print dialog, for this job only;
// cancelled when they chose nothing.
PrintJobResult RunChosenPrintJob(wxPrintout& printout, const wxPrintData& data,
                                 const platform::printers::PrintChoice& choice);

// Tells the user why a job failed: "<what> was not printed." and the reason. Nothing for a job
// that printed or that the user cancelled.
void ReportPrintFailure(const PrintJobResult& result, const std::string& what);
