// The document of one estimate: the paragraphs (column heading, text and cost lines, subtotal
// markers and the generated totals section), the settings the totals need, the costbook link,
// the reserved record and a one-level undo history. The totals are recalculated after every
// change of a cost line; the markup, tax and total lines take their figures from here.
//
// One flag (the paragraph document's updates-suspended flag) suspends recalculation; it is
// raised and restored by scope guards only, so no exception leaves it set.
#pragma once

#include "costdesk/paragraphs/HeaderSections.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/estimate/AuthorProjectInfo.h"
#include "costdesk/estimate/CraftSet.h"
#include "costdesk/estimate/EstimateRecords.h"
#include "costdesk/estimate/OrderTargets.h"
#include "costdesk/estimate/PrintFormatList.h"
#include "costdesk/model/MatrixHostMap.h"
#include "platform/base/oledate.h"
#include "platform/file/file.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

class IStorage;
class IStream;

// A view of an estimate that keeps its selection across undo: an undo entry takes the record of
// every such view of the document when it is made and hands each back to its view when it is
// undone. The record's content is the view's.
using EstimateSelectionRecord = std::array<uint8_t, 16>;
class CEstimateSelectionView {
public:
    virtual ~CEstimateSelectionView() = default;
    virtual EstimateSelectionRecord GetSelectionRecord() const = 0;
    virtual void SetSelectionRecord(const EstimateSelectionRecord& record) = 0;
};

class CEstimateDoc : public CParagraphDoc, public CEstimateDocument {
public:
    // Document string ids.
    static constexpr unsigned IDS_COLUMN_HEADING = 117;
    static constexpr unsigned IDS_NO_DEFAULT_COSTBOOK = 135;
    static constexpr unsigned IDS_UNDO_FAILED = 139;
    static constexpr unsigned IDS_UPDATING_LABOR = 155;
    static constexpr unsigned IDS_IDLE = 57345;
    // View hints.
    static constexpr int HINT_RECALCULATED = 1;
    static constexpr int HINT_RESTORED = 0x10000;

    CEstimateDoc();
    ~CEstimateDoc() override;

    // ---- framework ----
    BOOL OnNewDocument() override;
    void DeleteContents() override;
    void SetTitle(const std::string& title) override;
    // The "CONTENTS" archive in the document's file version. Loading throws CArchiveException
    // badIndex for a header other than "PVKEST"; it does not recalculate (the opener does).
    virtual void Serialize(CArchive& ar);

    // ---- paragraph document ----
    int OnParagraphChanged(CParagraph* paragraph) override;
    // The estimate recalculates through its own paths (changed cost lines, deletions, settings).
    void OnContentsChanged() override {}
    BOOL Recalculate(int hint) override;
    BOOL DeleteParagraphAt(POSITION position) override;
    BOOL DeleteParagraph(CParagraph* paragraph) override;
    // The file counts its paragraphs in 16 bits; the room of a totals section is kept, so that
    // a damaged one can always be replaced.
    static constexpr size_t kMaxFileParagraphs = 0xFFFF;
    static constexpr size_t kTotalsSectionParagraphs = 21;
    static constexpr unsigned IDS_ESTIMATE_FULL = 343;
    size_t GetParagraphLimit() const override { return kMaxFileParagraphs - kTotalsSectionParagraphs; }
    void ReportParagraphLimit() override;
    BOOL UseMatrix(const CLSID& clsid) override;
    bool BeginEdit() override;
    bool EndEdit() override;
    bool CancelEdit() override;
    bool IsEditing() const override { return m_editing; }
    // Reads private clipboard data and inserts it at the position; one recalculation.
    virtual BOOL PasteData(UINT format, const std::vector<uint8_t>* block, POSITION position,
                           uint32_t layoutFlags, int line, int column);

    // ---- undo ----
    BOOL SaveUndoState();
    BOOL RecordLineUndo(CParagraph* paragraph);
    struct UndoEntry;
    // An edit inside one text paragraph recorded by what it changed (the place, the text taken
    // out, the text put in), so that its record costs the same in a note of any length. Begun
    // before the edit, with the place in the paragraph's text; ended after it. newHistory: the
    // history starts again at this edit, as with a snapshot. Null while editing in place.
    std::unique_ptr<UndoEntry> BeginTextEdit(CParagraph* paragraph, size_t at, bool newHistory);
    void EndTextEdit(std::unique_ptr<UndoEntry> pending);
    // Enter in a text paragraph, recorded as the split it makes (the place, the new paragraph):
    // begun before it with the place in the paragraph's text, ended after it. The history starts
    // again at it, as with a snapshot. Null while editing in place.
    std::unique_ptr<UndoEntry> BeginSplit(CParagraph* paragraph, size_t at);
    void EndSplit(std::unique_ptr<UndoEntry> pending);
    BOOL CanUndo();
    BOOL Undo();
    void ClearUndoHistory();
    size_t GetUndoCount() const { return m_undo.size(); }

    // ---- repricing (command 32915, "Update Estimate to Current Prices") ----
    static constexpr unsigned IDC_REPRICE_ESTIMATE = 32915;
    // Every paragraph takes its area factors anew from the application's active matrices, then
    // the estimate recalculates once; modified when a line's costs changed.
    void OnRepriceEstimate();
    // Whether the command is enabled: some estimate cost line names a matrix the application
    // holds a host for.
    bool OnUpdateRepriceEstimate() const;

    // ---- labor rates and costbook notices ----
    BOOL GetCraftLaborRate(const std::string& craft, double& rate) const override;
    void UpdateLaborRate(const std::string& craft, double rate) override;
    void RefreshCraftRates();
    CDocument* DetachCostBook(CDocument* costBook) { return m_costBookLink.OnCostBookClosed(costBook); }
    void AttachCostBookIfDefault(CDocument* costBook) { m_costBookLink.OnCostBookOpened(costBook); }

    // ---- totals (EstimateTotals.cpp) ----
    BOOL AppendTotalsSection();
    // Sets the markup lines' rates; a section missing one of them is rebuilt.
    void ApplyMarkupLines();
    BOOL HasColumnAdjustments() const { return m_columnAdjustments.IsActive(4) ? TRUE : FALSE; }
    // A copy of the cost total, with the column factors applied when adjusted.
    ParaParseStruct GetTotals(int adjusted) const;

    // ---- settings dialogs (EstimateDialogs.cpp); TRUE after OK ----
    // View display bits the percent dialog edits: adjusted figures, and totals only (component
    // columns hidden).
    static constexpr uint32_t DISPLAY_SHOW_ADJUSTED = 2;
    static constexpr uint32_t DISPLAY_TOTALS_ONLY = 8;
    // Takes an undo snapshot after OK; the section's markup lines follow the new values.
    BOOL EditMarkup();
    // No undo snapshot.
    BOOL EditTaxRates();
    // The view's display flags come in and take the check boxes' states; no recalculation.
    BOOL EditColumnPercents(uint32_t& viewFlags);

    // ---- the estimate file (EstimateFile.cpp) ----
    static constexpr unsigned IDS_SAVEAS_FILTER = 13;
    static constexpr unsigned IDS_BACKUP_EXT = 15;
    static constexpr unsigned IDS_BACKUP_ALT_EXT = 16;
    static constexpr unsigned IDS_ATTACH_DEFAULT_COSTBOOK = 136;
    static constexpr unsigned IDS_UNKNOWN_OPEN_ERROR = 219;
    static constexpr unsigned IDS_NOT_AN_ESTIMATE = 223;
    static constexpr unsigned IDS_WRITE_ERROR = 224;
    static constexpr unsigned IDS_EXPORT_FAILED = 262;
    static constexpr unsigned IDS_QLT_TOO_OLD = 246;
    static constexpr unsigned IDS_QLT_NOT_STARTED = 247;
    static constexpr unsigned IDS_ESTIMATE_DAMAGED = 342;
    static constexpr unsigned IDS_AUTHOR_INFO_TOO_LARGE = 344;
    // %1 the field, %2 the characters the information would take as stored, %3 the most it may take.
    static constexpr unsigned IDS_AUTHOR_INFO_TOO_LONG = 348;
    static constexpr unsigned IDS_AUTHOR_INFO_UNREADABLE = 349;
    // %1 the line's number, %2 the file, %3 the longest line an import takes.
    static constexpr unsigned IDS_IMPORT_LINE_TOO_LONG = 350;
    static constexpr unsigned IDS_DISK_FULL = 351;
    static constexpr unsigned IDS_FOLDER_READ_ONLY = 352;
    // %1 the field, %2 the characters the information would take as stored, %3 the most it may take.
    static constexpr unsigned IDS_AUTHOR_INFO_NOT_SAVED = 353;
    static constexpr unsigned IDS_PATH_IS_FOLDER = 354;
    // %1 the longest name's length, %2 the most a name may have, %3 the most a path may have.
    static constexpr unsigned IDS_NAME_TOO_LONG = 355;
    // %1 the component, %2 its ProgID, %3 the settings folder, %4 the commands that register it.
    static constexpr unsigned IDS_QLT_NOT_REGISTERED = 356;
    // %1 what is missing or too old.
    static constexpr unsigned IDS_QLT_UNUSABLE = 357;
    // Save As kinds of the filter list.
    enum { KIND_ESTIMATE = 1, KIND_TEXT = 8, KIND_COMMA = 9, KIND_TAB = 10 };

    // Opens a compound file (version 2, or 1 by its class id) or a plain archive file (version
    // 1); after it the file version is 2. The document keeps the file open: an editable one
    // denying writers, so another editor gets the copy question.
    BOOL OnOpenDocument(const std::string& path) override;
    // Writes the compound file (or a plain archive for version 1) whole beside the path; only
    // then does the file at the path become the backup (".BAK", or ".BK$" when saving a ".BAK")
    // and the new file take its place. A failure leaves both files as they were.
    BOOL OnSaveDocument(const std::string& path) override;
    void OnCloseDocument() override;
    // The close-time question; TRUE when the document may close.
    BOOL SaveModified() override;
    BOOL OpenStorage(const std::string& path);
    // The compound file opened for editing, or read-only when writing is refused or the user
    // asks for a copy of a file another user holds; null after reporting. contents receives the
    // opened "CONTENTS" stream. isStorageFile false: the file is no compound file (or cannot be
    // looked at), null without a report, for the archive reader.
    IStorage* OpenEstimateStorage(const std::string& path, std::unique_ptr<CFile>& contents, bool& isStorageFile);
    // The plain file opened for reading the archive, or null (reported).
    std::unique_ptr<CFile> OpenArchiveFile(const std::string& path);
    BOOL LoadStorage(const std::string& path, CFile* file, IStorage* storage, int fileVersion);
    BOOL ReadContents(CFile* file, BOOL plainFile);
    // Both write the file whole beside the path and rename it over the path; with a backup path
    // the file standing there is first kept under that name.
    BOOL SaveStorage(const std::string& path, int fileVersion, const std::string& backupPath = {});
    BOOL SaveArchiveFile(const std::string& path, const std::string& backupPath = {});
    // The Save command: S_OK or E_FAIL; a read-only or untitled estimate goes through SaveAs.
    HRESULT SaveEstimate();
    // The Save As command; E_FAIL when cancelled, when no name was chosen or the save failed.
    HRESULT SaveAs();
    // The framework's save to a path: OnSaveDocument, then the path and title follow it.
    BOOL DoSave(const std::string& path);
    // A report in a text form (Save As kinds 8, 9, 10), through the installed text formats.
    BOOL ExportText(const std::string& path, uint32_t outputFlags, int kind);
    bool HasOpenFile() const { return m_file != nullptr; }

    // ---- job-cost export and hand-off (JobCostExport.cpp) ----
    // The pipe-delimited job-cost text, plain or with the column factors applied. Reads the
    // estimate only.
    void WriteJobCostExport(std::string& text, BOOL adjusted) const;
    // Both texts at once, as two calls of WriteJobCostExport would give them.
    void WriteJobCostExports(std::string& plain, std::string& adjusted) const;
    // Both texts as the file holds them, the adjusted one without a copy of what it shares with the
    // plain one: when it is the plain text but for its first line, adjustedHead is its start and
    // the rest is plain's from adjustedTail on; else adjustedHead is the whole adjusted text and
    // adjustedTail is npos.
    void WriteJobCostExportsSharing(std::string& plain, std::string& adjustedHead, size_t& adjustedTail) const;
    // WriteJobCostExportsSharing as the save renders them: a cost line that reads as it did at the
    // last such call (the same line, class, record values and texts, no attributes, every column
    // factor 1.0 then and now) takes its bytes from that call's plain text, which is kept for the
    // next one (the returned text). The texts are those WriteJobCostExportsSharing gives.
    std::shared_ptr<const std::string> WriteJobCostExportsForSave(std::string& adjustedHead, size_t& adjustedTail) const;
    // Command 32847: saves, then starts the job-cost program, or offers its download page.
    void OnSendToJobCost();

    // ---- order and report add-ins (OrderTargets.cpp, PlaceOrder.cpp, EstimateBackup.cpp) ----
    // The add-ins of the cache that take at least one cost line, in cache order, at most 16. An
    // add-in that fails while asked offers no target.
    void RefreshOrderTargets();
    BOOL HasOrderTargets();
    const COrderTargetList& GetOrderTargets() const { return m_orderTargets; }
    PrintFormatList& GetPrintFormats() { return m_printFormats; }
    // Command 32921 + n: orders from target n.
    void OnPlaceOrder(UINT id);
    // Order Now: message 284 without targets, the one target, or the user's choice.
    void OrderFromVendor();
    // Reprices with the current area factors, then hands the author information and the
    // add-in's data to the add-in; what it returns is stored when it says the order went
    // through. Any add-in failure shows message 272 and ends the order. Null: nothing happens.
    void PlaceOrder(IOrderAddIn* target, const CLSID& clsid);
    // Offers every cost line with a matrix id to the add-in; the matrix ids of the lines it
    // takes go into the set. FALSE for a null add-in (set untouched); a failed call raises
    // _com_error.
    bool SendOrderItems(IOrderAddIn* addIn, std::set<CLSID, GuidLess>& matrices);
    // One order item per estimate cost line, hidden ones included, in document order.
    void GetOrderItems(std::vector<AddInOrderItem>& items) const;
    // Appends a "UserEnvironmentData" element with the price file's date (M/D/YYYY) to the XML
    // text; text that is not well-formed XML is replaced by a "Data" document. False, with the
    // text unchanged, for text past the XML reader's bounds.
    static bool BuildUserEnvironmentData(std::u16string& data, const platform::OleDateTime& date);
    static constexpr unsigned IDS_ADDIN_DATA_TOO_LARGE = 345;
    std::u16string GetAuthorInfoText();
    // The add-in's stored data; an add-in without an entry gets an empty one (saved with the
    // estimate) and the document stays unmodified.
    std::u16string GetAddInData(const CLSID& clsid);
    // The text becomes the author default and the estimate's author information; modified.
    // Information that would be stored past what the estimate's open reads is refused with
    // message 348 naming its longest field (349 for text the reader refuses): FALSE, nothing changed.
    BOOL SetAuthorInfoText(const std::u16string& xml);
    BOOL SetAddInData(const CLSID& clsid, const std::u16string& data);
    // Writes a copy beside the estimate (name.BK$), or for an untitled estimate into the estimate
    // folder (title.~BK$), through the estimate's own atomic save; the path, title and modified
    // state stay as they were. An estimate whose file is a .BK$ gets none.
    void SaveBackupCopy();

    // ---- CEstimateDocument ----
    int ApplyColumnAdjustments(ParaParseStruct& record, int rebuild) const override;
    void ApplyColumnAdjustmentsToLine(ParaParseStruct& record) const override;
    ParaParseStruct& ComputeOverhead(int adjusted, ParaParseStruct& out) const override;
    ParaParseStruct& ComputeContingency(int adjusted, ParaParseStruct& out) const;
    ParaParseStruct& ComputeProfit(int adjusted, ParaParseStruct& out) const override;
    ParaParseStruct& ComputeMarkup(int adjusted, int type, ParaParseStruct& out) const override;
    ParaParseStruct& ComputeEstimateTotal(int adjusted, ParaParseStruct& out) const override;
    double GetTaxRate(int type) const override;
    double ComputeTax(int adjusted, int type) const override;

    // ---- state ----
    CTaxRates m_taxRates;
    CEstimateMarkups m_markups;
    CColumnAdjustments m_columnAdjustments;
    CCostBookLink m_costBookLink;
    CEstimateInfoRecord m_reserved;
    CAuthorProjectInfo m_authorInfo;
    // The author information's text as the file held it and the record read from it: while the
    // record is unchanged a save writes that text again, so that nothing the file held (a field
    // this reader could not read, one past the bound as escaped, an attribute of another
    // program's) is lost by an open and a save.
    std::u16string m_authorInfoAsRead;
    CAuthorProjectInfo m_authorInfoRecordAsRead;
    bool AuthorInfoKeptAsRead() const
    {
        return !m_authorInfoAsRead.empty() && m_authorInfo == m_authorInfoRecordAsRead;
    }
    CEstimateArchiveHeader m_archiveHeader;
    ParaParseStruct m_costTotal;
    int m_fileVersion = 2;
    bool m_readOnly = false;
    bool m_copy = false;
    bool m_damagedFileReported = false; // the last storage open already said why it failed
    std::string m_loadingPath;          // the file LoadStorage reads, for its reports
    uint32_t m_outputFlags = 0;
    // Set while a backup copy is written: the save makes no backup of its own.
    bool m_suppressBackup = false;
    // Add-in data by add-in class id (one "ADDIN_" stream each).
    std::map<CLSID, std::u16string, GuidLess> m_addInData;
    COrderTargetList m_orderTargets;
    PrintFormatList m_printFormats;

protected:
    // The stream a save writes under name; tests put failing streams here. Null with hr set
    // when it cannot be created.
    virtual IStream* CreateSaveStream(IStorage* storage, const std::string& name, HRESULT& hr);

private:
    void ReleaseFile();
    // The text of string id (%1 the field taking the most room, %2 the written length, %3 the
    // reader's bound) when the author information's written form is past the reader's bound;
    // empty when the next open would read it.
    std::string AuthorInfoPastBound(const CAuthorProjectInfo& info, unsigned id) const;
    // False, after telling the user, when the author information would not read back from a
    // file written now: nothing is written then.
    bool AuthorInfoFitsFile();
    // Within a walk of the lines: the first estimate cost line of each craft has its own labor
    // rate applied again. seen: the crafts met so far in the walk.
    static void RefreshCraftRate(CParagraph* line, CCraftSet& seen);
    // The cost lines of the last WriteJobCostExportsForSave, each kept with what its bytes follow
    // from, in the order of the paragraphs.
    struct JobCostLines {
        struct Line {
            const CParagraph* paragraph = nullptr;
            uint64_t values[12] = {}; // the record's values' bits, in GetRoundedValues order
            uint32_t begin = 0;       // the line's bytes in text
            uint32_t length = 0;      // 0: not kept (the line is rendered anew)
            int32_t type = 0;
            // The craft code and unit, as their fields in the line hold them unchanged.
            uint16_t craftAt = 0, craftLength = 0, unitAt = 0, unitLength = 0;
        };
        std::shared_ptr<const std::string> text; // the plain text
        std::vector<Line> lines;
    };
    class JobCostLineWalk;
    // The job-cost texts asked for (either may be null); with lines, cost lines come from and go to
    // the walk.
    void RenderJobCostExports(std::string* plain, std::string* adjusted, size_t* adjustedTail = nullptr,
                              JobCostLineWalk* lines = nullptr) const;
    mutable JobCostLines m_jobCostLines;
    // Creates the stream, writes it and closes it; FALSE after reporting a failure.
    BOOL WriteStream(IStorage* storage, const std::string& path, const std::string& name, unsigned defaultMessage,
                     const std::function<void(CFile&)>& write);

public:
    struct UndoEntry {
        // 0 snapshot, 1 one paragraph, 2 an edit inside one text paragraph, 3 a text paragraph split
        // in two at `at` (Enter), the second part `second`
        int kind = 0;
        std::unique_ptr<ParaParseStruct> costs;
        std::string text; // kind 1: the paragraph's text; kind 2: the text put in
        // Kind 2: where the text put in starts, and what it replaced. While the edit is under way,
        // `removed` holds the text from `at` before it and `length` the paragraph's length.
        size_t at = 0, length = 0, paragraphs = 0;
        std::string removed;
        CParagraph* paragraph = nullptr; // not owned; dropped when it leaves the document
        CParagraph* second = nullptr;    // kind 3; likewise
        bool keep = false;
        std::unique_ptr<CMemFile> snapshot;
        // The selection of every estimate view when the entry was made.
        std::vector<std::pair<CDocumentObserver*, EstimateSelectionRecord>> selections;
    };

private:
    void TakeSelections(UndoEntry& entry) const;
    void GiveBackSelections(const UndoEntry& entry);
    void PushUndo(std::unique_ptr<UndoEntry> entry);
    bool IsUsable(const UndoEntry& entry) const;
    // Removes line entries that name the paragraph (it is leaving the document).
    void ForgetParagraph(const CParagraph* paragraph);
    std::unique_ptr<CMemFile> TakeImage();
    void LoadImage(CMemFile& image);
    BOOL RestoreSnapshot(CMemFile& snapshot);
    // Joins the two parts of a split again.
    BOOL UndoSplit(const UndoEntry& entry);
    ParaParseStruct AdjustedTotal(int adjusted) const;

    std::deque<std::unique_ptr<UndoEntry>> m_undo;
    std::deque<std::unique_ptr<UndoEntry>> m_redo;
    bool m_restoring = false;
    bool m_editing = false;
    // The open estimate: the "CONTENTS" stream or the plain file, and the compound file.
    std::unique_ptr<CFile> m_file;
    IStorage* m_storage = nullptr;
};

// An estimate string: the program's string table first, then the built-in text.
std::string LoadEstimateString(unsigned id);

// Starts the job-cost program with the estimate's path when the estimate converter and the
// estimate reader are registered and they and the job-cost program beside the reader are recent
// enough (2.0.0.19, 1.0.0.3, 1.0.0.3). S_OK once started, not waited for; E_FAIL, or the
// failing reader lookup's result, otherwise.
// Why the job-cost program was not started: a component not registered (the user registers it),
// else a problem with a component or the program (missing, too old, not started).
struct JobCostLaunchFailure {
    bool notRegistered = false;
    std::string component; // in words: "the estimate converter"
    std::string progId;
    std::string problem; // what is missing or too old, in words
};
HRESULT LaunchJobCostBridge(const std::string& estimatePath, JobCostLaunchFailure* failure = nullptr);
// The message for a failure: the missing registration and the commands that register the
// job-cost components, or what is wrong and what to do.
std::string JobCostLaunchFailureText(const JobCostLaunchFailure& failure);
