/*
 * Loads a project's content file into a table and prepares its rows for a run. LoadContentFile
 * reads the text once to estimate the memory its rows would take, and has the table load the file
 * only if that is within bounds. Then the fix-ups run in a fixed order: statuses, home folders,
 * dynamic fields. Dynamic programs therefore see only rows that were kept, with HomeDir already
 * resolved. A stop asked for by keepGoing ends the load midway and leaves the table partly
 * prepared.
 */
#include "update/downloader/ContentFile.h"

#include "platform/file/read.h"
#include "update/downloader/ContentRowSymbols.h"
#include "update/downloader/ExecutionPlan.h"
#include "update/downloader/ManifestParser.h"
#include "update/downloader/ProjectFolder.h"
#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

#include <vector>

namespace {

// The memory a content file's text takes loaded; rows and size as counted.
uint64_t ContentTextMemory(const std::string& text, uint64_t* rowsOut, uint64_t* sizeOut)
{
    // A string per cell, and the row objects of a run (a file row with its texts and its group entry).
    constexpr uint64_t kPerCell = sizeof(std::string) + 8;
    // An allowance for the run's objects per row, added to the text itself and the cell strings.
    constexpr uint64_t kPerRow = 2048;
    uint64_t rows = 0, columns = 1;
    bool header = true;
    // Counts line ends without parsing quotes, and takes the column count from the commas of the
    // header. "A,B\n1,2\n3,4" has 2 columns and 2 rows in 11 bytes; with a 32-byte std::string
    // that is 11 + 2 * (2048 + 2 * 40) = 4267 bytes.
    for (const char c : text) {
        if (c == '\n') {
            if (!header) ++rows;
            header = false;
        } else if (c == ',' && header) {
            ++columns;
        }
    }
    // Counts a last row that has no line end; a header alone gives 0 rows.
    if (!text.empty() && text.back() != '\n' && !header) ++rows;
    if (rowsOut) *rowsOut = rows;
    if (sizeOut) *sizeOut = text.size();
    return text.size() + rows * (kPerRow + columns * kPerCell);
}

// The content file's text: only a regular file, never waited on, and no more than the service
// takes of a list of updates (ContentFileSizeLimit). 0, or the errno with why in words.
int ReadContentText(const std::string& path, std::string& text, std::string* why)
{
    return platform::file::ReadWholeFile(path, static_cast<size_t>(ReadUpdateLimits().contentFileSizeLimit),
                                         "a list of updates", text, why);
}

} // namespace

uint64_t ContentFileMemory(const std::string& path, uint64_t* rowsOut, uint64_t* sizeOut)
{
    std::string text;
    ReadContentText(path, text, nullptr);
    return ContentTextMemory(text, rowsOut, sizeOut);
}

int LoadContentFile(CDelimitedArray& table, const std::string& path, const std::string& defaultFolder,
                    const std::function<bool()>& keepGoing, std::string* failure)
{
    // Emptied first, so a file refused below leaves no rows of an earlier load behind.
    table.Empty();
    std::string text, why;
    if (ReadContentText(path, text, &why) != 0) {
        ServiceTrace().TRACE("Content file not loaded: %s", why.c_str());
        if (failure) *failure = why;
        return kContentUnreadable;
    }
    uint64_t rows = 0, size = 0;
    const uint64_t memory = ContentTextMemory(text, &rows, &size);
    // Releases the text before the table reads the file again, so the two are not held in memory
    // together.
    text.clear();
    text.shrink_to_fit();
    // The fixed floor lets small files through whatever their shape; the multiple stops large
    // files of many tiny rows. With two columns and 4-byte rows such as "1,2\n", each row is
    // estimated at 2132 bytes but adds 64 to the bound, so the 32 MiB floor is used up after about
    // 16,200 rows.
    if (memory > kContentMemoryMultiple * size + kContentMemoryFloor) {
        ServiceTrace().TRACE("Content file '%s' not loaded: %llu rows in %llu bytes would take about %llu bytes of "
                             "memory, more than %llu",
                             path.c_str(), static_cast<unsigned long long>(rows), static_cast<unsigned long long>(size),
                             static_cast<unsigned long long>(memory),
                             static_cast<unsigned long long>(kContentMemoryMultiple * size + kContentMemoryFloor));
        return kContentTooManyRows;
    }
    HRESULT hr = table.LoadFromFileA(path.c_str(), 1, ',', 0, false);
    if (FAILED(hr)) return hr;
    if (keepGoing && !keepGoing()) return kContentLoadStopped;
    NormalizeSkippedStatus(table);
    if (!ResolveRowHomeDir(table, defaultFolder, keepGoing)) return kContentLoadStopped;
    return EvaluateDynamicFields(table, ProjectFolderOf(defaultFolder), keepGoing);
}

void NormalizeSkippedStatus(CDelimitedArray& table)
{
    // The column is optional; without it there is nothing to translate.
    if (!table.HasColumn("UpgradeStatus")) return;
    for (unsigned row = 0; row < table.GetSize(); ++row) {
        CDelimitedCell status = table.RowCol(row, "UpgradeStatus");
        // The comparison is exact. After the translation neither status is in
        // StatusNeedsDownload's list, so these rows are not fetched again for their status.
        if (status == "Skipped")
            status = "AppliedSuccessfully";
        else if (status == "MissingDependancySkipped")
            status = "ApplicationFailed";
    }
}

bool ResolveRowHomeDir(CDelimitedArray& table, const std::string& defaultFolder, const std::function<bool()>& keepGoing)
{
    const std::string projectFolder = ProjectFolderOf(defaultFolder);
    for (unsigned row = 0; row < table.GetSize();) {
        if (keepGoing && !keepGoing()) return false;
        CDelimitedCell home = table.RowCol(row, "HomeDir");
        std::string raw = home.str();
        if (!ConfineToProjectFolder(projectFolder, raw)) {
            ServiceTrace().TRACE("Dropping row for file '%s': HomeDir '%s' lies outside the project folder '%s'",
                                 table.RowCol(row, "FileName").c_str(), raw.c_str(), projectFolder.c_str());
            // The next row moves into this index, so row is not advanced. If row 1 of 3 is
            // dropped, the old row 2 is looked at next as row 1, and the loop ends at the new size
            // of 2.
            table.RemoveRow(row);
            continue;
        }
        home = CManifestParser::sResolveDirectoryInformation(raw, defaultFolder);
        ++row;
    }
    return true;
}

int EvaluateDynamicFields(CDelimitedArray& table, const std::string& projectFolder,
                          const std::function<bool()>& keepGoing)
{
    if (!table.HasColumn("DynamicFieldInfo")) return 0;
    auto& trace = ServiceTrace();
    for (unsigned row = 0; row < table.GetSize(); ++row) {
        if (keepGoing && !keepGoing()) return kContentLoadStopped;
        std::string text = table.RowCol(row, "DynamicFieldInfo").str();
        if (text.empty()) continue;
        // Measured on the escaped text, before "&#x2C;" shrinks to ",": 65536 bytes are still
        // evaluated, 65537 are not.
        if (text.size() > kMaxDynamicFieldInfo) {
            trace.TRACE("Dynamic Fields for file %s not evaluated: %llu bytes, more than %llu",
                        table.RowCol(row, "FileName").c_str(), static_cast<unsigned long long>(text.size()),
                        static_cast<unsigned long long>(kMaxDynamicFieldInfo));
            continue;
        }
        // Caught per row, so a program that throws is traced and the rows after it are still
        // evaluated.
        try {
            // A bare comma would end the cell in the content file, so programs carry it escaped,
            // with the hex digit in either case.
            text = ReplaceAllText(ReplaceAllText(text, "&#x2C;", ","), "&#x2c;", ",");
            trace.TRACE("Evaluating Dynamic Fields for file %s: [%s]\n", table.RowCol(row, "FileName").c_str(),
                        text.c_str());
            ExecutionPlan plan;
            if (!plan.Parse(text)) {
                trace.TRACE("Error Creating Plan");
                continue;
            }
            if (!plan.Validate()) {
                trace.TRACE("Evaluation Plan Not Valid.  Validation Results:\n");
                for (const auto& comment : plan.GetComments()) trace.TRACE("%s\n", comment.c_str());
                continue;
            }
            // Binds the program to this row, so its names read and write this row's cells.
            CContentRowSymbols symbols(table[static_cast<int>(row)], projectFolder);
            HRESULT hr = plan.Execute(symbols);
            // A failed program is traced, not returned: the load goes on with the next row.
            if (FAILED(hr)) {
                trace.TRACE("Execute Plan FAILED! HResult = 0x%x\n", static_cast<unsigned>(hr));
                for (const auto& comment : plan.GetComments()) trace.TRACE("%s\n", comment.c_str());
            } else {
                trace.TRACE("Execute Plan SUCCEEDED! HResult = 0x%x", static_cast<unsigned>(hr));
            }
        } catch (const std::exception& e) {
            trace.TRACE("Evaluating Dynamic Fields failed: %s", e.what());
        }
    }
    return 0;
}

bool StatusNeedsDownload(const std::string& status)
{
    // The empty string stands for a row without a status yet. The match is exact and
    // case-sensitive, and an unknown status needs no download.
    for (const char* s : {"", "NeedsDownloaded", "FailedNotMangled", "FailedMangled", "ExceededDownloadLimit",
                          "DownloadAccessDenied", "CommandsFailed"})
        if (status == s) return true;
    return false;
}

bool IsCurrentContentFormat(const CDelimitedArray& table) { return table.HasColumn("NeedsDecompression") != 0; }
