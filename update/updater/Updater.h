// The update applier: at start-up, before the estimating program runs, every update project
// registered under HKEY_LOCAL_MACHINE\Software\Tolvane\KWD has the rows its last download run
// left pending applied by the update engine (update/downloader) in its apply-only form. The
// library traces to log/kwd_support_updater.log beside itself, starting a new file (the previous
// one kept as .bak) each time it is loaded.
#pragma once

#include "update/downloader/ProgressData.h"

#include <string>

// Applies every project's pending rows, reporting through callback (may be null). The result is
// always false; callers ignore it.
extern "C" bool UpdateAll(ProgressCallback callback);
// What the last UpdateAll installed not, and dropped, for a failed or refused command: one text a
// group (the update, the command and its cause), blank-line separated; empty when none. Valid
// until the next UpdateAll.
extern "C" const char* GivenUpUpdates();

namespace updater {

// UpdateAll itself; the library's export calls it.
bool RunUpdateAll(ProgressCallback callback);
// GivenUpUpdates itself.
const std::string& GivenUpText();
// Empties LastDate, then NextDate, of the MatrixUpdates keys of the estimating program's
// editions that exist; absent keys stay absent.
void ResetMatrixUpdateDates();
// Sets name to text under the existing HKEY_LOCAL_MACHINE key (never created). Whether it was set.
bool SetMachineRegistryValue(const std::string& key, const std::string& name, const std::string& text);
// The library's start: the trace file in log/ beside modulePath (c:\log.log without one), its
// header and the support dump.
void StartModule(const std::string& modulePath);
void EndModule();

}  // namespace updater
