// A print job, for estimates and costbooks alike. The printer is the one the print setup names,
// else the system's default printer; with neither, the toolkit's print dialog lets the user choose.
// A named printer that cannot take the job fails with the print system's reason before anything is
// drawn (the toolkit would wait without end for a printer it cannot find). For a print system queue
// the pages are drawn into PostScript, text and lines as drawing commands, and the document is
// submitted to the queue; the toolkit's own errors during the job come back as the reason, never
// to the log. The job runs from the event loop, never inside another dialog's handler.
#pragma once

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

// Tells the user why a job failed: "<what> was not printed." and the reason. Nothing for a job
// that printed or that the user cancelled.
void ReportPrintFailure(const PrintJobResult& result, const std::string& what);
