// The seam between the estimate file and the text forms of an estimate: Save As hands the text,
// comma-separated and tab-separated kinds to ExportText, and opening a plain file whose archive
// does not load tries the older text estimates. The text-report module installs the
// implementation; until one is installed no text form is available: exporting fails (the caller
// reports it) and such files do not open.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <string>

class CEstimateDoc;
class CFile;

class CEstimateTextFormats {
public:
    virtual ~CEstimateTextFormats() = default;
    // Writes the estimate as a report of the Save As kind (8 text, 9 comma separated, 10 tab
    // separated) with the document's output flags; FALSE when it could not be written.
    virtual BOOL ExportText(CEstimateDoc& doc, const std::string& path, uint32_t outputFlags, int kind) = 0;
    // The errno of the last ExportText whose file could not be written; 0 when it succeeded or
    // failed for another reason.
    virtual int LastWriteError() const { return 0; }
    // Reads an older text estimate (the tab-separated table, then the line-numbered text) from
    // the file's start into the emptied document; FALSE when the file is neither.
    virtual BOOL ImportOlderEstimate(CEstimateDoc& doc, CFile& file) = 0;
};

// The implementation in force (null: none); installing returns the previous one.
CEstimateTextFormats* GetEstimateTextFormats();
CEstimateTextFormats* SetEstimateTextFormats(CEstimateTextFormats* formats);
