// Printing a wxPrintout into a PDF file on the toolkit's own printer context: a print job that
// exports instead of going to a printer, so the printout draws on the same context as on paper.
// The text of the result comes back through pdftotext.
#pragma once

#include <string>
#include <vector>

class wxPrintout;

// Prints every page the printout names (its first to last page) on letter paper at the given
// resolution. False, with the reason in error, when the job failed.
bool PrintToPdf(wxPrintout& printout, const std::string& path, std::string& error, int dotsPerInch = 600);

// The text of a PDF laid out as on its pages (pdftotext -layout), one string per page.
std::vector<std::string> PdfPageTexts(const std::string& path);
