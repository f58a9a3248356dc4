// The document of one open costbook. The costbook file stays open read-only; only a window of
// consecutive pages lives in the paragraph list (the page cache), each page read through the
// container, stamped with the book's area-factor plug-in, overlaid with the attached user
// costbook and passed through the store availability filter. Pages found empty are remembered
// so they are never read again while the edition options and the store zone stay the same.
//
// Per-book preferences live in the user profile under a section named by the book's title;
// the title is escaped so it can name no other key, and a placeholder title (ten leading dots)
// has no section: reads give defaults and writes are skipped.
//
// Everything the document needs of the application goes through CDocumentServices, so the
// document opens, pages and closes without a window (tests script the services and prompts).
#pragma once

#include "costdesk/paragraphs/HeaderSections.h"
#include "costdesk/costbook/IndexFileSource.h"
#include "costdesk/costbook/UserCostBook.h"
#include "costdesk/paragraphs/VarLenRecPageDoc.h"
#include "costdesk/model/Anchors.h"
#include "costdesk/model/CostbookTitles.h"
#include "costdesk/model/ParaParseStruct.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Document string ids of the costbook document.
constexpr unsigned IDS_COSTBOOK_BAD_PAGE_TABLE = 124;
constexpr unsigned IDS_COSTBOOK_LOAD_FAILED = 125;
constexpr unsigned IDS_COSTBOOK_DELETE_LINE = 118;
constexpr unsigned IDS_COSTBOOK_LOADING_PAGE = 129;
constexpr unsigned IDS_COSTBOOK_NO_DEFAULT_UBK = 168;
constexpr unsigned IDS_COSTBOOK_RESTORE_ORIGINAL = 179;
constexpr unsigned IDS_COSTBOOK_CREATE_UBK_TITLE = 253;
constexpr unsigned IDS_COSTBOOK_CANNOT_OPEN_DEFAULT_UBK = 258;
constexpr unsigned IDS_COSTBOOK_SELECT_STORE = 265;
constexpr unsigned IDS_COSTBOOK_CUT_RESTORES = 193;
constexpr unsigned IDS_COSTBOOK_OPEN_UBK_TITLE = 142;
constexpr unsigned IDS_COSTBOOK_CANNOT_CREATE_UBK = 167;
constexpr unsigned IDS_COSTBOOK_CANNOT_OPEN_UBK = 175;
constexpr unsigned IDS_COSTBOOK_MIGRATE_MENU_TEXT = 181;
constexpr unsigned IDS_COSTBOOK_MIGRATE_SELECT_UBK = 183;
constexpr unsigned IDS_COSTBOOK_MIGRATE_SELECT_BOOK = 184;
constexpr unsigned IDS_COSTBOOK_MIGRATE_NO_BOOK = 185;
constexpr unsigned IDS_COSTBOOK_MIGRATE_WRONG_BOOK = 186;
constexpr unsigned IDS_COSTBOOK_MIGRATE_OFFER = 190;
constexpr unsigned IDS_COSTBOOK_MIGRATE_OTHER_SERIES = 191;
constexpr unsigned IDS_COSTBOOK_MIGRATE_INVALID_UBK = 252;
constexpr unsigned IDS_COSTBOOK_MIGRATE_NOT_OLDER = 263;

// Commands of the costbook menu.
constexpr unsigned ID_SWITCH_USER_COSTBOOK = 32801;
constexpr unsigned ID_NEW_USER_COSTBOOK = 32802;
constexpr unsigned ID_MIGRATE_USER_COSTBOOK = 32823;
constexpr unsigned ID_COSTBOOK_PROPERTIES = 32916;
constexpr unsigned IDS_COSTBOOK_NOT_AVAILABLE = 283;
constexpr unsigned IDS_COSTBOOK_NO_REGION = 323;
constexpr unsigned IDS_COSTBOOK_UNABLE_TO_LOAD = 331;
constexpr unsigned IDS_IDLE_STATUS = 57345;
constexpr unsigned IDS_SAVE_CHANGES = 61699;

// Messages and commands the document posts.
constexpr unsigned ID_COSTBOOK_WINDOW = 32776;
constexpr unsigned WM_COSTBOOK_SHOW_PAGE = 0x600;
constexpr unsigned WM_ESTIMATE_INSERT_SUBTOTAL = 0x601;

// A variant text converted to a 16-bit integer: a decimal number (rounded half to even, as the
// variant conversion does) within -32768..32767; none otherwise.
std::optional<int16_t> VariantToInt16(const std::string& text);

// The three diagnostic switches of store editions (machine settings, section "Settings").
class CEditionMarkerOptions {
public:
    // Reads the settings; true when a read after the first found any value changed.
    bool Load();

    bool showUnavailableMarkers = false;
    bool showBlockMarkers = false;
    bool skipAvailabilityFilter = false;
    bool loaded = false;
    bool skipSettingExists = false;
};

class CSelectionRange;
struct CostBookCommandState;

// Where a costbook view's caret stood when an edit was recorded; the view fills and reads it.
struct CCaretHint {
    int32_t line = 0;
    int32_t offset = 0;
    int32_t column = 0;
    CDocumentObserver* view = nullptr;
};

// What a costbook view offers the undo of its document: saving and restoring its caret.
class CCostBookCaretView {
public:
    virtual ~CCostBookCaretView() = default;
    virtual void SaveCaretHint(CCaretHint& hint) = 0;
    virtual void RestoreCaretHint(const CCaretHint& hint) = 0;
};

// Names a paragraph of the page list in a way that survives pages being read again and user
// records being renumbered: the costbook record number with the user record's position and
// sub-position (kReplace, 0 for the costbook paragraph itself, replaced or not).
struct CUndoAnchor {
    uint32_t recordNumber = 0;
    uint16_t position = 0;
    uint16_t subPosition = 0;
    bool valid = false;
};

// The section a view's new-section dialog describes.
struct CNewSectionInfo {
    std::string heading;
    std::string subheading;
    std::string description;
    int sectionKind = 0; // the paragraph type of the sample line
    bool graphicLineBefore = false;
    bool boldTextLine = false;
    bool noDescription = false;
    bool sampleLine = false;
    bool graphicLineAfter = false;
};

// One step of a costbook's undo: kind 0 change, 1 insert, 2 delete.
struct CCostBookUndoRecord {
    enum Kind : int32_t { kChange = 0, kInsert = 1, kDelete = 2 };
    int32_t kind = kChange;
    int32_t typeCode = 0;
    bool wasUserParagraph = false;
    bool wasReplacement = false;
    bool hasCosts = false;
    ParaParseStruct costs;
    std::string text;
    CUndoAnchor paragraph; // the changed, inserted or replaced paragraph
    CUndoAnchor previous;  // deletes: the paragraph before the deleted one (invalid: none)
    std::vector<CCaretHint> carets;
};

class CCostBookDoc : public CVarLenRecPageDoc, public CCostBookDocument, public CCostBookSearchHost {
public:
    // RebuildPages flags and directions.
    enum : int { kForceReload = 1, kSendHint = 2, kKeepStart = 4, kKeepEnd = 8 };
    enum : int { kBackward = 0, kForward = 1, kJump = 2 };

    // The two plug-in classes whose books have every keyed line stamped, and the two store
    // plug-in classes for which the availability test applies.
    static const CLSID kStampAllClasses[2];
    static const CLSID kStoreClasses[2];

    CCostBookDoc();
    ~CCostBookDoc() override;

    // ---- life cycle ----
    BOOL OnOpenDocument(const std::string& path) override;
    void OnCloseDocument() override;
    BOOL SaveModified() override;
    void SetTitle(const std::string& title) override;
    void SetPathName(const std::string& path) override;
    BOOL ReadHeader(CFile& file) override;
    BOOL ReadExtraHeader(CFile& file) override;
    BOOL ReadRecord(CCostBookRec& record, CArchive* ar) override;

    // Reads only the header of a costbook (read-only, sharing with everyone); null when the
    // file cannot be opened or its header is not a costbook's.
    static std::unique_ptr<CCostbookHeader> ReadCostBookHeader(const std::string& path);
    // The book code of a costbook file; 0 when its header cannot be read.
    static uint16_t ReadCostBookCode(const std::string& path);

    // ---- per-book profile ----
    std::string GetProfileSection() override;
    bool HasProfileSection() const;
    std::string GetBookProfileString(const std::string& key, const std::string& defaultValue);
    int GetBookProfileInt(const std::string& key, int defaultValue);
    void WriteBookProfileString(const std::string& key, const std::string& value);
    void WriteBookProfileInt(const std::string& key, int value);
    void SetShowPictures(int value) { m_showPictures = value; }
    int GetShowPictures() const { return m_showPictures; }
    int GetScalePictX() const { return m_scalePictX; }
    int GetScalePictY() const { return m_scalePictY; }
    // The picture popup's size, kept for the next popup and the book's profile.
    void SetScalePict(int width, int height)
    {
        m_scalePictX = width;
        m_scalePictY = height;
    }
    // Reads ShowPictures again (the application calls it once start-up is complete).
    virtual void ReloadShowPictures();
    virtual bool ShowLastUpdateDate();

    // ---- header ----
    CCostbookHeader& GetCostbookHeader() { return static_cast<CCostbookHeader&>(*m_header); }
    const CCostbookHeader& GetCostbookHeader() const { return static_cast<const CCostbookHeader&>(*m_header); }
    uint16_t GetBookCode() const { return GetCostbookHeader().Book().GetBookCode(); }
    std::string GetLongTitle() const { return GetCostbookHeader().GetLongTitle(); }
    void GetMatrixId(CLSID& out) const { out = GetCostbookHeader().GetMatrixId(); }
    bool HasMatrixId() const { return !GetCostbookHeader().GetMatrixId().IsNull(); }
    std::string GetPathNoExt() const;
    // The attached user costbook's file name without folder and extension.
    std::string GetUserBookTitle() const;

    // ---- area factors ----
    CMatrixHost* OpenMatrixHost();
    CActiveMatrixMap* GetMatrixInfo() override;
    CMatrixIdList FindMaterialMatrixIds(const CParagraph* paragraph) const override;
    CMatrixIdList FindEquipmentMatrixIds(const CParagraph* paragraph) const override;
    // The application tells the document that area-factor settings changed.
    virtual void OnMatrixChanged();
    int32_t GetLoadedZone() const { return m_loadedZone; }

    // ---- craft rates ----
    bool LookupCraft(const std::string& craft, bool apply, LaborRecord& out) const;
    double GetCraftRate(const std::string& craft, int apply) const override;
    const LaborTable& GetLaborTable() const { return m_labor; }

    // ---- user costbook ----
    bool CanEditPages() const { return m_attached && m_editable; }
    bool AllowsNewUserBook() const;
    unsigned GetDeletePromptId(POSITION position) const;
    bool IsUserBookAttached() const { return m_attached; }
    bool IsUserBookEditable() const { return m_editable; }
    CUserCostBook* GetUserCostBook() const { return m_userBook.get(); }
    // Program-wide migration state: while a migration opens the older costbook, its user
    // costbook comes from the pending path and the open shows no page of its own.
    static std::string s_pendingMigrationPath;
    static bool s_migrationInProgress;

    // ---- origin of copied lines ----
    const CostbookTitleRecord* GetTitleRecord();
    void PrepareRecordParagraph(CParagraph* paragraph) override;
    bool PreparesRecordParagraphs() const override { return true; }
    void FindEnclosingHeadings(POSITION position, CParagraph** heading, CParagraph** subheading) const;

    // ---- page cache ----
    void LoadPage(uint32_t page, CParagraphList& list, bool append);
    POSITION LoadAndInsertPage(uint32_t page, bool append);
    void LoadPageRange(uint32_t first, uint32_t count);
    void DropPage(uint32_t page);
    BOOL ReloadPageRange(uint32_t first, uint32_t last);
    bool IsPageEmpty(uint32_t page, bool knownOnly, bool defaultValue);
    uint32_t ComputeWindowStart(uint32_t page, uint32_t size);
    void ComputeWindow(uint32_t page, uint32_t size, int direction, bool keepStart, bool keepEnd, uint32_t& first,
                       uint32_t& last);
    BOOL RebuildPages(uint32_t page, int direction, int flags) override;
    bool IsLastPageLoaded() const;
    bool LoadNextPage();
    void SetVisibleRange(POSITION first, POSITION last);
    uint32_t GetPageNumberAt(POSITION position) const;
    virtual std::string GetPageTitle(uint32_t page);
    void FreePageParagraphs(CParagraphList& list);
    static bool IsHeadingsOnly(const CParagraphList& list);
    // Page count - 1, the last page a window may hold (0 for a book without pages).
    uint32_t GetLastPage() const;
    uint32_t GetFirstUsedPage() const;
    uint32_t GetFirstLoadedPageNumber() const { return m_firstLoadedPage; }
    uint32_t GetLastLoadedPageNumber() const { return m_lastLoadedPage; }
    const std::vector<POSITION>& GetPageStarts() const { return m_pageStarts; }
    const std::map<uint32_t, bool>& GetEmptyPageMap() const { return m_emptyPages; }
    void ClearEmptyPageMap() { m_emptyPages.clear(); }
    uint32_t GetLastSeenPage() const { return m_lastSeenPage; }
    void SetLastSeenPage(uint32_t page) { m_lastSeenPage = page; }
    uint32_t GetFirstVisiblePage() const { return m_firstVisiblePage; }
    uint32_t GetLastVisiblePage() const { return m_lastVisiblePage; }

    // ---- store availability filter ----
    bool SkipAvailabilityFilter();
    bool ShowUnavailableMarkers() override;
    bool IsLineAvailable(const CMatrixIdList& keys);
    bool IsSkuAvailable(unsigned long number) override;
    bool ApplyAvailabilityFilter(CParagraphList& list);
    void MarkUnavailableLines(CParagraphList& list, const CLSID& matrixId);
    void MarkLineUnavailable(CParagraph* paragraph);
    void MarkLineGray(CParagraph* paragraph);
    const CEditionMarkerOptions& GetEditionOptions() const { return m_editionOptions; }

    // ---- CCostBookSearchHost ----
    bool IsAvailabilityFilterOff() override { return SkipAvailabilityFilter(); }
    int GetFirstLoadedPage() override { return static_cast<int>(m_firstLoadedPage); }
    int GetLastLoadedPage() override { return static_cast<int>(m_lastLoadedPage); }

    CCostBookIndexTable& GetIndexTable() { return m_indexTable; }

    // ---- slots of the paragraph base a costbook refuses: its pages change only through the
    // user costbook ----
    BOOL DeleteSelection(const CSelectionRange&, char, uint32_t) override { return FALSE; }
    BOOL PasteAt(UINT, const std::vector<uint8_t>*, POSITION, uint32_t, int, int) override { return FALSE; }

    // ---- editing (the page changes become user records) and undo ----
    int OnParagraphChanged(CParagraph* paragraph) override;
    BOOL DeleteParagraphAt(POSITION position) override;
    BOOL DeleteParagraph(CParagraph* paragraph) override;
    POSITION InsertParagraphAfter(POSITION position, CParagraph* paragraph) override;
    POSITION InsertParagraphBefore(POSITION position, CParagraph* paragraph) override;
    void ReplaceParagraphAt(POSITION position, const CParagraph* source);
    BOOL CutSelection(const CSelectionRange& selection);
    int InsertNewSection(const CNewSectionInfo& section, POSITION position, bool before);
    void RecordUndo(CParagraph* paragraph);
    void RecordInsertUndo(CParagraph* paragraph);
    void RecordDeleteUndo(CParagraph* paragraph);
    void PopUndoRecord();
    bool CanUndo();
    BOOL Undo();
    size_t GetUndoCount() const { return m_undo.size(); }
    // Stepping through the user changes of the file; null when there is none (more).
    POSITION GoToFirstUserChange(CParagraphAnchor& anchor);
    POSITION GoToUserChange(CParagraphAnchor& anchor);
    POSITION FindPageStart(const CParagraphAnchor& anchor, uint32_t recordNumber, bool useRecord);
    // The stable name of a paragraph of the list, and the paragraph it names now (null: none).
    CUndoAnchor AnchorOf(const CParagraph* paragraph) const;
    POSITION ResolveAnchor(const CUndoAnchor& anchor) const;

    // ---- user-costbook commands and costbook properties (each a handler and its enable
    // rule, for the costbook menu and the estimate's forwarded commands) ----
    void OnSwitchUserCostBook();
    void OnNewUserCostBook();
    void OnMigrateUserCostBook();
    void MigrateUserCostBook(const std::string& path);
    void StartMigration(CCostBookDoc* older);
    void OnCostBookProperties();
    // 32823: disabled without an editable user costbook; the text is string 181.
    CostBookCommandState OnUpdateMigrateUserCostBook();
    // 32916: with MatrixFeatures off the item goes with the separator after it.
    CostBookCommandState OnUpdateCostBookProperties();
    bool OnUpdateNewUserCostBook() const { return AllowsNewUserBook(); }

    // ---- helpers the filter scans use ----
    CParagraph* NewMarkerLine(const std::string& text);

protected:
    // The editing layer keeps an undo stack of positions in the page list; pages dropped or
    // reloaded invalidate them. The document itself records no undo.
    virtual void EmptyUndoStack() { m_undo.clear(); }

private:
    // Open steps.
    void PromptForZone();
    void OpenUserCostBook();
    void AttachUserBook(std::unique_ptr<CUserCostBook> book);
    void UpdateTitle();
    void RebuildActiveMatrixMap();
    std::shared_ptr<CMatrixClient> GetMatrixClient() const;
    // The user costbook goes (closed keeping its changes, or reverted), "LastUserBook" written.
    // When its changes cannot be written, the user is told; with mayKeepOpen the user may keep
    // it attached (false: nothing changed, the modified flag stays), else what was written stays.
    bool DetachUserBook(bool revert, bool mayKeepOpen = false);
    // Editing helpers.
    void PushUndo(CCostBookUndoRecord record);
    void SaveCarets(CCostBookUndoRecord& record);
    void RestoreCarets(const CCostBookUndoRecord& record);
    bool IsUndoable(const CCostBookUndoRecord& record) const;
    BOOL RestoreDeletedParagraph(const CCostBookUndoRecord& record);
    void RestoreFromCostBook(CParagraph* paragraph);
    void StampMatrixId(CParagraph* paragraph, bool createMissing);
    POSITION ShowUserChange(CParagraphAnchor& anchor);

    // Clears the costbook paragraph list and every page record.
    void DiscardPages();
    // The mark and the removal of a paragraph leaving a page.
    void ReleaseFromUserBook(CParagraph* paragraph);

    CEditionMarkerOptions m_editionOptions;
    POSITION m_firstVisible = nullptr;
    POSITION m_lastVisible = nullptr;
    uint32_t m_firstVisiblePage = 0;
    uint32_t m_lastVisiblePage = 0;
    int32_t m_loadedZone = 0;
    std::map<uint32_t, bool> m_emptyPages;
    uint32_t m_firstLoadedPage = 0;
    uint32_t m_lastLoadedPage = 0;
    std::vector<POSITION> m_pageStarts;
    std::unique_ptr<CUserCostBook> m_userBook;
    bool m_attached = false;
    bool m_editable = true;
    uint32_t m_lastSeenPage = 0;
    UserChangePosition m_userChange;
    std::vector<CCostBookUndoRecord> m_undo; // newest last
    bool m_undoing = false;
    CCostBookIndexTable m_indexTable;
    LaborTable m_labor;
    int32_t m_showPictures = 0;
    int32_t m_scalePictX = 100;
    int32_t m_scalePictY = 100;
    bool m_headerOnly = false; // a header probe: no index, no add-in
};

// Locating a costbook file by its book code. FindCostBookByCode searches the current folder,
// the default costbook's folder, the reference path's folder and the program's folder, in that
// order, each folder once.
bool FindCostBookInFolder(std::string& path, const std::string& folder, uint16_t code);
bool FindCostBookByCode(std::string& path, uint16_t code, const std::string& referencePath);
// The folders FindCostBookByCode searches, in order, each with a final separator and listed once
// (an empty text for a path without folder).
std::vector<std::string> CostBookSearchFolders(const std::string& referencePath);

// The title table's view of costbooks on disk; the application installs it with
// SetCostbookLocator.
class CCostBookLocator : public ICostbookLocator {
public:
    bool FindCostBookByCode(std::string& path, uint16_t code, const std::string& referencePath) override;
    std::unique_ptr<CostbookTitleRecord> ReadCostBookHeader(const std::string& path) override;
};
CCostBookLocator& CostBookLocator();

// The costbook frame's command rules.
struct CostBookCommandState {
    bool enabled = false;
    bool removeWithSeparator = false; // the menu item and the separator after it go
    std::string text;                 // the item's new text; empty: unchanged
};
// The estimate commands a costbook forwards (57603 ... 32954, 32845, 32773).
bool IsForwardedEstimateCommand(unsigned id);
CostBookCommandState GetForwardedCommandState(unsigned id, bool matrixFeatures, bool hasEstimateFrame);
// Runs a forwarded command: 32773 goes as 0x601 to the estimate's active view, the others as
// the same command to the estimate frame. False when there is no estimate frame.
bool ForwardEstimateCommand(unsigned id, intptr_t wParam, intptr_t lParam);
