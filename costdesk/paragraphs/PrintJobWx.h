// A print job, for estimates and costbooks alike. The printer is the one the print setup names,
// else the system's default printer; with neither, the desktop's print dialog lets the user choose
// a queue or a file, and only chooses: the job is drawn and sent here whatever was chosen. A
// printer that cannot take the job fails with the print system's reason before anything is drawn
// (the toolkit would wait without end for a printer it cannot find). The pages are drawn by the
// printout's own code with cairo, text and lines as drawing commands: PostScript submitted to a
// queue, or the chosen file's format (PDF or PostScript) written in place of the file once the
// whole job is drawn. The toolkit's own errors during the job come back as the reason, never to the
// log. The job runs from the event loop, never inside another dialog's handler.
#pragma once

#include "platform/printers/print_choice.h"

#include <string>

class wxPrintDialogData;
class wxPrintout;
class wxWindow;

struct PrintJobResult {
    enum Outcome { printed, cancelled, failed };
    Outcome outcome = printed;
    std::string reason; // why it failed
};

// Prints every page the printout names on the data's printer (the default one when it names
// none); the printer used is kept in data for the next job.
PrintJobResult RunPrintJob(wxWindow* parent, wxPrintout& printout, wxPrintDialogData& data);

// Prints the printout's pages where the user chose in a print dialog (a queue is kept in data as
// the printer for the next job); cancelled when they chose nothing.
PrintJobResult RunChosenPrintJob(wxPrintout& printout, wxPrintDialogData& data,
                                 const platform::printers::PrintChoice& choice);

// Tells the user why a job failed: "<what> was not printed." and the reason. Nothing for a job
// that printed or that the user cancelled.
void ReportPrintFailure(const PrintJobResult& result, const std::string& what);
