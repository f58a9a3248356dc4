// Small steps the manifest's passes share.
#pragma once

#include "update/downloader/ProgressData.h"

#include <string>

// A manifest flag: true when the text starts with a nonzero number.
bool FlagSet(const std::string& text);

// Puts text in the service's progress record and hands the record to callback (when there is one).
void ReportProgressText(ProgressCallback callback, const std::string& text);
