// An estimate built from a plain job description and a costbook, the way an estimator builds one
// in the program: every cost line is copied from the costbook and pasted into the estimate
// (the paste turns it into estimate lines and opens the cost information dialog, where the
// quantity is typed), text lines and subtotal markers are inserted, and the markups and tax rates
// go through their dialogs. The dialogs are filled in here as a user fills them in; their rules
// are the program's own.
//
// A job description is a text file of one instruction a line; "#" starts a comment line:
//   job NAME | customer NAME | street TEXT | city TEXT | state TEXT | zip TEXT | estimator NAME
//                       the estimate's author and project information
//   heading TEXT        a text line                 note TEXT      a text line
//   item DESCRIPTION | QUANTITY [| COLUMN] [| FIELD=VALUE ...]
//                       the costbook line of that description (unique in the book), added with
//                       the quantity; COLUMN is the caption of the price column to take from a
//                       line of several prices; FIELD=VALUE is typed into the cost information
//                       dialog after the quantity (material, labor, equipment, total, hours,
//                       wage or description)
//   subtotal NAME       a subtotal marker over the lines since the previous one
//   overhead P | profit P | contingency P      percents, set through the markup dialog; a
//                       contingency written "$A" is an amount
//   percent COLUMN P    a column percent (equipment, labor, hours, material, total), set through
//                       the column percent dialog
//   tax KIND P          a tax percent (materials, labor, equipment, subcontract, contract),
//                       set through the tax rates dialog
#pragma once

#include "costdesk/estimate/EstimateDoc.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct JobStep {
    enum Kind { Text, Item, Subtotal };
    Kind kind = Text;
    int line = 0; // in the job description, for messages
    std::string text; // the text line, the costbook description or the subtotal's name
    std::string quantity;
    std::string column;
    std::vector<std::pair<std::string, std::string>> typed; // field name, typed text
};

struct JobDescription {
    std::vector<std::pair<std::string, std::string>> info; // keyword, value
    std::vector<JobStep> steps;
    std::vector<std::pair<std::string, std::string>> markups; // overhead/profit/contingency, percent
    std::vector<std::pair<std::string, std::string>> taxes;   // kind, percent
    std::vector<std::pair<std::string, std::string>> columnPercents; // column, percent
};

// Reads a job description; false with "LINE: reason" in error for a line it cannot take.
bool ReadJobDescription(const std::string& text, JobDescription& job, std::string& error);

// Builds the estimate of the job from the costbook at bookPath; null with the reason in error.
// The estimate links to the default costbook (its costbook path is left empty), recalculated and
// not modified.
std::unique_ptr<CEstimateDoc> BuildJobEstimate(const JobDescription& job, const std::string& bookPath,
                                               std::string& error);
