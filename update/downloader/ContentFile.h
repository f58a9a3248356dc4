// A project's content file: the comma table the update server publishes, one row per file, with
// a header row naming the columns (found by name without regard to case; the first column is
// FileName, the key). Loading runs three fix-ups per row: statuses left by another applier are
// read as this one's, HomeDir is confined to the project's folder and resolved, and the
// DynamicFieldInfo program runs against its row (it can set only "Force Download").
#pragma once

#include "libs/cfgtables/DelimitedArray.h"

#include <cstdint>
#include <functional>
#include <string>

// Loads path into table (header row, ",", key column 0, unsorted) and runs the fix-ups; the
// load's negative result unchanged when it fails, else 0. defaultFolder is the project's
// DefaultPath. keepGoing, when given, is asked before every row's fix-ups: false ends the load
// with kContentLoadStopped (a run past its deadline). A path where no regular file stands, or a
// file past ContentFileSizeLimit, is not read: kContentUnreadable, failure saying why in words
// naming the file.
int LoadContentFile(CDelimitedArray& table, const std::string& path, const std::string& defaultFolder,
                    const std::function<bool()>& keepGoing = {}, std::string* failure = nullptr);
constexpr int kContentLoadStopped = static_cast<int>(0x80004004);  // E_ABORT
constexpr int kContentUnreadable = static_cast<int>(0x8007001E);   // ERROR_READ_FAULT
// A content file whose rows would take more memory than kContentMemoryMultiple times its size and
// kContentMemoryFloor together is not loaded: LoadContentFile answers kContentTooManyRows.
constexpr int kContentTooManyRows = static_cast<int>(0x8007000E);  // E_OUTOFMEMORY
constexpr uint64_t kContentMemoryMultiple = 16;
constexpr uint64_t kContentMemoryFloor = 32ull << 20;
// The memory a loaded content file takes at most (its text, a string per cell and the run's
// object per row), from its rows and columns; rows receives the rows counted.
uint64_t ContentFileMemory(const std::string& path, uint64_t* rows = nullptr, uint64_t* size = nullptr);
// The longest DynamicFieldInfo program evaluated; a longer one leaves its row as loaded, so one
// cell's parse stays small in time and memory.
constexpr size_t kMaxDynamicFieldInfo = 65536;
// "Skipped" becomes "AppliedSuccessfully", "MissingDependancySkipped" "ApplicationFailed".
void NormalizeSkippedStatus(CDelimitedArray& table);
// A row whose HomeDir would leave the project's folder is dropped (traced); every other HomeDir
// is replaced by its resolved form. False when keepGoing said to stop.
bool ResolveRowHomeDir(CDelimitedArray& table, const std::string& defaultFolder,
                       const std::function<bool()>& keepGoing = {});
// Runs each row's DynamicFieldInfo program ("&#x2C;" and "&#x2c;" read as ","); a program that
// does not parse or validate, or is longer than kMaxDynamicFieldInfo, leaves its row as loaded.
// Returns 0, or kContentLoadStopped when keepGoing said to stop.
int EvaluateDynamicFields(CDelimitedArray& table, const std::string& projectFolder,
                          const std::function<bool()>& keepGoing = {});
// Whether a row in this status still needs its file downloaded.
bool StatusNeedsDownload(const std::string& status);
// A content file of the current format has a NeedsDecompression column; older ones are refused.
bool IsCurrentContentFormat(const CDelimitedArray& table);
