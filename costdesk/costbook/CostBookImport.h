// The costbook compiler: a publisher's tagged text source, its labor rate file and its in-book
// index file become a compiled costbook (.cbk), its keyword index (.idx), an error listing
// (.err) and, on request, the XML conversion (.cbk.xml).
//
// The engine is a state machine advanced one bounded step at a time (500 lines while counting,
// 100 while translating) so that a dialog or a tool can show progress between steps. Bad lines
// are listed and counted and the run goes on; header errors and file failures abort it.
//
// The book and the index are written to files without a name in the output folder and get the
// target names only when the run reaches "Done": an abort, a failed start or a killed process
// leaves an existing book and index untouched, and nothing temporary behind. The listing and the
// XML conversion are written in place.
#pragma once

#include "costdesk/costbook/CostBookXmlExport.h"
#include "costdesk/paragraphs/HeaderSections.h"
#include "costdesk/paragraphs/PageContainer.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CParagraph;

// What the Import Settings dialog gives a run.
struct CImportSettings {
    std::string InputTextFile;
    std::string InputLaborFile;
    std::string InputIndexFile;
    std::string OutputCBKFile;
    bool PerformCalcChecks = true;
    bool SuppressBadTotals = false;
    bool IgnoreNewFeatures = false;
    bool IncludeXML = false;
    bool HideWageCalcErrors = false; // kept, not consulted by the engine
};

// Runs the Import Settings dialog: true with the settings filled in, false when cancelled.
using ImportSettingsSource = std::function<bool(CImportSettings&)>;

// A text file read one line at a time, at most 4095 characters per read (a longer physical line
// arrives as several lines), CR LF read as LF.
class CSourceTextFile {
public:
    CSourceTextFile() = default;
    ~CSourceTextFile() { Close(); }
    CSourceTextFile(const CSourceTextFile&) = delete;
    CSourceTextFile& operator=(const CSourceTextFile&) = delete;

    // The most bytes of a source, labor or index text read; a larger file does not open (EFBIG).
    static constexpr long kMaxBytes = 512L << 20;

    // Only a regular file of at most kMaxBytes opens; false with errno set otherwise.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // False at the end of the file or on a read error.
    bool ReadLine(std::string& line);
    long GetPosition() const;
    long GetLength() const { return m_length; }
    void Seek(long position);

private:
    std::FILE* m_file = nullptr;
    long m_length = 0;
};

class CCostBookImport {
public:
    enum State {
        StateNone = 0,
        StateInitializing = 1,
        StateCountingRecords = 2,
        StateCountingIndex = 3,
        StateCountingLabor = 4,
        StateTranslatingRecords = 5,
        StateTranslatingIndex = 6,
        StateTranslatingLabor = 7,
        StateFinalizingCostbook = 8,
        StateFinalizingIndex = 9,
        StateDone = 10,
        StateAborting = 11,
    };
    // Highest page number a page paragraph may carry.
    static constexpr long kMaxPage = 65535;

    CCostBookImport();
    ~CCostBookImport();
    CCostBookImport(const CCostBookImport&) = delete;
    CCostBookImport& operator=(const CCostBookImport&) = delete;

    // The Import Settings dialog of Start; without one, Start is abandoned as if it was cancelled.
    void SetSettingsSource(ImportSettingsSource source) { m_settingsSource = std::move(source); }

    // Prepares a run; false when it was abandoned (a message box said why, or the settings
    // were cancelled).
    bool Start();
    // One step of the current state; false when the run is over (done, aborted or invalid).
    bool Step();
    std::string GetStateText() const;
    // 0..100; never divides by zero.
    int GetProgress() const;
    void Abort();

    int GetState() const { return m_state; }
    long GetItemNumber() const { return m_itemNumber; }
    long GetErrorCount() const { return m_errorCount; }
    long GetCalcErrorCount() const { return m_calcErrorCount; }
    long GetSkuCount() const { return m_skuCount; }
    const std::string& GetMessageText() const { return m_message; }
    const std::string& GetErrorListingPath() const { return m_errorPath; }
    const CImportSettings& GetSettings() const { return m_settings; }
    const CCostbookHeader& GetHeader() const { return m_header; }

    // Paths derived from the output costbook path.
    static std::string ErrorListingPathOf(const std::string& output);
    static std::string IndexPathOf(const std::string& output);
    static std::string XmlPathOf(const std::string& output);

    // Character substitutions of a source line: (c)/(C), (r)/(R), (tm)/(TM) to their Windows-1252
    // signs; an em dash to "--".
    static void SubstituteCharacters(std::string& line);
    // Cuts a line (its final LF removed) at its first "| |"; false without the separator (tag
    // and data then both hold the whole line).
    static bool SplitTaggedLine(const std::string& line, std::string& tag, std::string& data);
    // The header key the text begins with (case ignored), or -1.
    static int HeaderKeyOf(const std::string& text);
    // Moves the first [<name:value>] item of data into the tag's attribute section.
    static void MoveInlineAttribute(std::string& tag, std::string& data, const std::string& name);
    // A labor line as its 74-byte record; false for a bad line.
    static bool ParseLaborLine(const std::string& line, LaborTableEntry& out);
    // An index line as an in-book index entry; false for a bad line.
    static bool ParseIndexLine(const std::string& line, CIndexRecord& out);
    // The labor check's tolerance on computed - given: -0.014 < difference <= 0.014.
    static bool LaborMatches(double difference) { return difference > -0.014 && difference <= 0.014; }

private:
    class COutputFile;

    void Abandon();
    void ReadHeader();
    void HeaderAbort(const std::string& text, bool toListing);
    void ProcessHeaderLine(int key, const std::string& value);
    bool StepCountRecords();
    bool StepCountIndex();
    bool StepCountLabor();
    // Numbers the piece just read with the physical line it belongs to.
    void CountSourceLine(const std::string& piece);
    bool TranslateRecords();
    void TranslateLine(std::string& line);
    bool TranslateIndex();
    bool TranslateLabor();
    void FinalizeCostbook();
    void FinalizeIndex();
    void Finish();

    bool CheckCalc(const CParagraph& paragraph);
    bool RecordPage(const std::string& tag, const std::string& data, const CParagraph& paragraph,
                    std::string& reason);
    bool TrackBlocks(const CParagraph& paragraph, std::string& reason);
    bool IndexSku(const CParagraph& paragraph, std::string& reason);
    static std::string FormatRecordTag(const std::string& tag, const CParagraph& paragraph);
    void WriteRecord(uint16_t type, const std::string& tag, const std::string& data);
    void FinishRecords();

    void List(const std::string& text);
    void LineFailed();
    void CloseFiles();
    void DiscardOutputs();
    void DestroyIndexWriter();

    ImportSettingsSource m_settingsSource;
    CImportSettings m_settings;
    std::string m_message;
    bool m_encrypted = false;
    long m_headerEnd = 0;
    long m_recordLineCount = 0;
    long m_laborLineCount = 0;
    long m_indexLineCount = 0;
    long m_itemNumber = 0;
    long m_errorCount = 0;
    long m_calcErrorCount = 0;
    // The source line being processed, as an editor numbers it (first line 1); a physical line
    // longer than one read keeps its number for every piece.
    long m_lineNumber = 0;
    bool m_lineEnded = true; // the last read ended a physical line
    long m_currentPage = 0;
    long m_lastPage = 0;
    long m_skuCount = 0;
    long m_indexEntries = 0;
    int m_state = StateNone;
    bool m_prototypes = false;
    bool m_sawBookType = false;

    CRecordIndex m_recordIndex;
    std::vector<uint32_t> m_pageTable;
    std::map<std::string, LaborTableEntry> m_laborMap;
    int32_t m_currentBlock = 0;
    bool m_blockHasSku = false;
    std::set<std::string> m_blockKeywords;

    CCostbookHeader m_header;
    int64_t m_indexWriter = -1;

    CSourceTextFile m_source;
    CSourceTextFile m_labor;
    CSourceTextFile m_index;
    std::unique_ptr<COutputFile> m_output;
    std::unique_ptr<CArchive> m_archive;
    std::FILE* m_errorFile = nullptr;
    std::string m_errorPath;
    std::string m_indexPath;
    std::string m_xmlPath;
    // The unnamed output files (descriptors kept open until they are linked under their names).
    int m_outputFd = -1;
    int m_indexFd = -1;
    // Named temporaries where the file system has no unnamed files.
    std::string m_outputTemp;
    std::string m_indexTemp;

    std::unique_ptr<CCostBookXmlExport> m_xml;
};
