// The paragraph view: a paragraph document shown as one column of laid-out lines, with a caret
// and a selection on them, keys and typing, painting, scrolling and printed pages.
//
// The view is plain code over the document. Everything a window does (invalidating, scrolling
// its pixels, the caret, scroll bars, beeps, the frame's page indicator) goes through
// CParagraphViewWindow, which the wx window implements and tests record. Lengths are logical
// units of 1440 per inch; the window speaks device pixels, converted at the display's pixels
// per inch (InitDeviceMetrics). Text is measured on the model's shared reference context.
//
// The line table holds one record per laid-out line of every shown paragraph (page markers,
// headings and hidden paragraphs have none); an edit of one paragraph or a line break put in or
// taken out replaces the records of the lines it laid out, anything else rebuilds it from the
// document, and a table without lines is never left behind: the document gets an empty text
// paragraph. Line numbers are 32-bit throughout.
//
// The estimate view derives from this class. It overrides OnUpdate for its own hint codes,
// handles the commands Enter sends on non-text lines (OnViewCommand) and answers ShowHeading;
// the hooks AfterPrintPage and OnTopParagraphChanged are there for it.
#pragma once

#include "costdesk/paragraphs/Document.h"
#include "costdesk/paragraphs/TextPosition.h"
#include "costdesk/model/Graphics.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class CParagraph;
class CParagraphDoc;
class CParaViewHint;

// A point in logical units or pixels.
struct CViewPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const CViewPoint&, const CViewPoint&) = default;
};

// What the view asks of its window. Rectangles and sizes are device pixels.
class CParagraphViewWindow {
public:
    virtual ~CParagraphViewWindow() = default;
    virtual CSize GetClientPixels() const = 0;
    // Null: the whole client area.
    virtual void Invalidate(const CRect* rect, bool erase) = 0;
    virtual void UpdateNow() = 0;
    // Moves the window's contents by (dx, dy) pixels; the uncovered strip is repainted.
    virtual void ScrollContents(int dx, int dy) = 0;
    virtual void SetVerticalScroll(int range, int position) = 0;
    // A range of 0 removes the horizontal bar.
    virtual void SetHorizontalScroll(int range, int position) = 0;
    virtual int GetHorizontalRange() const = 0;
    virtual void CreateCaret(int height) = 0;
    virtual void SetCaretPos(int x, int y) = 0;
    virtual void ShowCaret() = 0;
    virtual void HideCaret() = 0;
    virtual void DestroyCaret() = 0;
    // 0: the default sound; MB_ICONHAND (0x10): the error sound.
    virtual void Beep(unsigned type) = 0;
    // The parent frame's page indicator and title-bar offset.
    virtual void SetFramePageInfo(int currentPage, int pageCount) = 0;
    virtual void SetFrameHorizontalOffset(int x) = 0;
    // Ctrl+Tab: the next child window of the frame.
    virtual void ActivateNextChild() = 0;
    // The page tip beside the scroll bar while its thumb is dragged.
    virtual void ShowPageTip(const std::string& text) = 0;
    virtual void HidePageTip() = 0;
    virtual void SetCursorShape(int /*shape*/) {}
    // The lines' rectangle on a page of the default printer (logical units of 1250 per inch);
    // empty without a printer.
    virtual CRect GetPrinterPageRect() { return CRect{}; }
    // The selection's back and text colours.
    virtual COLORREF GetSelectionBackColor() const { return RGB(51, 102, 204); }
    virtual COLORREF GetSelectionTextColor() const { return RGB(255, 255, 255); }
};

// One laid-out line of the view.
struct CViewLineRecord {
    int32_t top = 0; // running sum of the heights above
    int32_t lineInParagraph = 0;
    POSITION paragraph = nullptr;
};

// The view's line table: records in blocks of at most kBlockLines, each block with its own top and
// index and its records' paragraphs kept as runs (a paragraph and the line its run starts with), so
// that an edit rewrites the records it replaces and the blocks about them, and what it moves after
// them (tops, line numbers, another paragraph) costs a few fields per block, never a record.
class CViewLineTable {
public:
    static constexpr size_t kBlockLines = 512;
    static constexpr size_t npos = static_cast<size_t>(-1);

    // blockLines: the most records a block holds (at least 4).
    explicit CViewLineTable(size_t blockLines = kBlockLines) : m_blockLines(std::max<size_t>(blockLines, 4)) {}
    size_t BlockLines() const { return m_blockLines; }

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    CViewLineRecord operator[](size_t index) const;
    void clear();
    void push_back(const CViewLineRecord& record);
    // Replaces count records at `at` with `records` (their tops as given) and moves the top of
    // every record after them by shift.
    void Replace(size_t at, size_t count, const std::vector<CViewLineRecord>& records, int32_t shift);
    // The records [from, to) go to `paragraph`, their line numbers moved by lineDelta.
    void Repoint(size_t from, size_t to, POSITION paragraph, int32_t lineDelta);
    // The first record of the paragraph; npos when it has none.
    size_t FirstOf(POSITION paragraph) const;
    // The first record whose top is at least y (size() when none), and the first above y.
    size_t LowerBoundTop(int32_t y) const;
    size_t UpperBoundTop(int32_t y) const;
    // Records written by Replace and Repoint (materialized or put in), over all tables: for tests
    // of what an edit touches.
    static size_t RecordsWritten();

private:
    struct Run {
        uint32_t start = 0; // index in the block
        int32_t lineBase = 0;
        POSITION paragraph = nullptr;
    };
    struct Block {
        size_t first = 0;
        int32_t top = 0;
        std::vector<int32_t> tops; // relative to top
        std::vector<Run> runs;
    };
    size_t BlockOf(size_t index) const;
    static size_t RunOf(const Block& block, size_t local);
    void Materialize(size_t block, std::vector<CViewLineRecord>& out) const;
    static void AppendTo(Block& block, const CViewLineRecord& record);
    bool ReplaceInPlace(size_t at, const std::vector<CViewLineRecord>& records, int32_t shift);
    // Makes a run start at local (when inside the block).
    static void CutRunAt(Block& block, size_t local);
    static void MergeRuns(Block& block);

    size_t m_blockLines;
    std::vector<Block> m_blocks;
    size_t m_count = 0;
    mutable size_t m_hint = 0;
};

class CParagraphView : public CDocumentObserver {
public:
    // Display option bits, passed to every paragraph operation that measures, draws or edits.
    enum : uint32_t { SHOW_UNIT_COSTS = 1, SHOW_ADJUSTED = 2, DOUBLE_SPACE = 4, HIDE_COMPONENT_COSTS = 8 };
    static constexpr int32_t kLeftMargin = 75;
    // Caret scrolling keeps this much room at the bottom of the window.
    static constexpr int32_t kCaretBottomRoom = 240;
    // Printing: logical units per inch and the header block of each page.
    static constexpr int kPrintUnitsPerInch = 1250;
    static constexpr int32_t kHeaderBlock = 920;
    // Keys (virtual-key codes) the view answers.
    enum : unsigned {
        VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
        VK_ESCAPE = 27, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46
    };
    // Scroll codes.
    enum : int {
        SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
        SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8
    };
    static constexpr unsigned MB_ICONHAND = 0x10;
    // Commands Enter sends on non-text lines, and the command Select All answers.
    enum : unsigned {
        ID_EDIT_CHANGE_COST_LINE = 32770, ID_INSERT_TEXT_LINE = 32771, ID_INSERT_SUBTOTAL = 32773,
        ID_EDIT_MARKUP = 32774, ID_EDIT_TAX_RATES = 32806, ID_GO_FIRST_LINE = 32868, ID_GO_LAST_LINE = 32869,
        ID_EDIT_SELECT_ALL = 57642
    };
    // String ids: "Automatically generated lines cannot be edited.", "The current line will be
    // deleted.  Continue?", "Typing is only valid on text lines.".
    enum : unsigned { IDS_GENERATED_LINE = 116, IDS_DELETE_LINE = 118, IDS_TEXT_LINES_ONLY = 163 };
    enum Cursor { CURSOR_IBEAM = 0, CURSOR_ARROW = 1, CURSOR_DRAG = 2 };

    using LineRecord = CViewLineRecord;
    // The page being printed and the rectangle left for its lines (logical units).
    struct PrintInfo {
        int page = 1;
        bool preview = false;
        CRect drawRect;
    };

    // Registers with the document; the display options come from the "Estimate Options"
    // settings DblSpace, ShowAdjust and ShowUnits.
    explicit CParagraphView(CParagraphDoc& document);
    ~CParagraphView() override;
    CParagraphView(const CParagraphView&) = delete;
    CParagraphView& operator=(const CParagraphView&) = delete;

    void SetWindow(CParagraphViewWindow* window) { m_window = window; }
    CParagraphViewWindow* GetWindow() const { return m_window; }
    CParagraphDoc& GetDocument() const { return m_document; }

    // ---- updates (line table) ----
    // Lays the document out, builds the table, counts pages and puts the caret at the start.
    virtual void OnInitialUpdate();
    // A CParaViewHint is applied; anything else re-lays out the whole document.
    virtual void OnUpdate(CDocumentObserver* sender, intptr_t hint, CObject* hintObject);
    // keep: do not try to keep the caret on its paragraph.
    void RebuildLayout(int keep);
    void ApplyHint(CParaViewHint& hint);
    // Brings the line table up to an edit of one paragraph that changed its lines from the hint's
    // first line on (in place of RebuildLayout); false when the hint is not such an edit.
    bool SpliceEditedLines(const CParaViewHint& hint);
    // The same for a line break put in or taken out: the hint lists a paragraph changed from its
    // first listed line on and a new paragraph right after it (not in the table yet), or one
    // paragraph and the count of lines of the paragraph after it that went into it. The cost is
    // the lines the break moves to another paragraph and the records after them.
    bool SpliceBreakLines(const CParaViewHint& hint);

    // ---- line table ----
    int GetLineCount() const { return static_cast<int>(m_lines.size()); }
    LineRecord GetLine(int line) const;
    CParagraph* GetLineParagraph(int line) const;
    int GetLineLength(int line) const;
    int32_t GetLineHeight(int line) const;
    // The first line of the paragraph; 0 when it has none.
    int FindLineOfParagraph(POSITION paragraph) const;
    int FirstLineOfParagraph(const CParagraph* paragraph) const;
    int GetCharIndex(int line, int offset) const;
    // The line and offset of a character index of the paragraph whose first line is given. A
    // near line of the same paragraph that starts before the index (the caret's line before an
    // edit) starts the search there, so that it costs the distance and not the paragraph's length.
    void FindLineOfCharIndex(int firstLine, int index, int& line, int& offset, int nearLine = -1) const;
    // The last line whose top is at or above y (0 for an empty table).
    int LineAtY(int32_t y) const;
    POSITION GetCurrentParagraphId() const;
    CParagraph* GetCurrentParagraph() const;
    CTextPosition PositionAt(int line, int offset) const;

    // ---- display options ----
    uint32_t GetDisplayOptions() const { return m_displayOptions; }
    void SetShowUnitCosts(bool on);
    void SetShowAdjusted(bool on);
    void SetDoubleSpace(bool on);
    void SetShowComponentCosts(bool on);

    // ---- caret and selection ----
    int GetCaretLine() const { return m_caretLine; }
    int GetCaretOffset() const { return m_caretOffset; }
    bool IsCaretShown() const { return m_caretShown; }
    int UpdateCaretAndScroll(int line, int offset, bool scroll);
    void UpdateCaretPosition(int line, int offset);
    void ShowLineCaret();
    const CSelectionRange& GetSelection() const { return m_selection; }
    int GetSelectionStartLine() const { return m_selectionStartLine; }
    int GetSelectionStartOffset() const { return m_selectionStartOffset; }
    void BeginSelectionAt(const CTextPosition& position);
    void BeginSelectionAtCaret();
    bool ExtendSelectionTo(const CTextPosition& position);
    bool ExtendSelectionToCaret();
    void FinishSelectionAt(const CTextPosition& position);
    void SelectAll();
    void ClearSelection();
    // Sets the highlight flag and repaints a non-empty selection.
    void ShowSelection();
    bool GetHighlight() const { return m_highlight; }
    virtual void OnSetFocus();
    void OnKillFocus();
    bool HasFocus() const { return m_focused; }

    // ---- navigation; each refusal returns 0 and beeps while the beep flag is set ----
    int MoveLeft();
    int MoveRight();
    int MoveUp();
    int MoveDown();
    int MoveToLineEnd();
    int PageUpTarget() const;
    int MoveToFirstLine();
    int MoveToLastLine();
    void SetBeep(bool beep) { m_beep = beep; }
    bool GetBeep() const { return m_beep; }

    // ---- keys and typing ----
    virtual void OnKeyDown(unsigned key, bool shift, bool control);
    virtual void OnChar(unsigned character, bool control);
    // Deletes the selection or the character before the caret; the document's result.
    int DeleteBackward();
    // Deletes the selected text and puts the caret where it began.
    virtual void DeleteSelection();
    // The application-wide insert flag (typing overwrites while it is clear).
    static bool GetInsertMode();
    static void SetInsertMode(bool insert);

    // A command the view sends itself; true when handled. The estimate view handles the
    // commands of Enter on non-text lines; here only Select All and the first and last line.
    virtual bool OnViewCommand(unsigned id);

    // ---- painting and scrolling ----
    // Paints the lines that meet the window and the context's clip box (logical units, the
    // window's top-left at (0, 0)).
    virtual void OnDraw(CDC& dc);
    void OnVScroll(int code, int position);
    void OnHScroll(int code, int position);
    int ScrollCaretIntoView(int line, int offset);
    void ScrollToLine(int line);
    CRect GetVisibleRect() const;
    CViewPoint GetScrollOrigin() const { return m_origin; }
    int GetTopLine() const { return m_topLine; }
    int GetLastVisibleLine() const { return m_lastVisibleLine; }
    int GetLastDrawnLine() const { return m_lastDrawnLine; }
    // The logical point of a character: its x on the line, the line's top.
    CViewPoint GetLinePoint(int line, int offset) const;
    // Points to places: a client point in pixels, or a logical point of the view; the column is
    // the paragraph's answer for the x on that line.
    int ColumnFromX(int line, int32_t x) const;
    void PointToLineColumn(CViewPoint logical, int& line, int& column) const;
    void LineFromPoint(CViewPoint client, int& line, int& column) const;
    CTextPosition PositionFromPoint(CViewPoint client) const;

    // ---- pages ----
    int GetCurrentPage() const { return m_currentPage; }
    int GetPageCount() const { return m_pageCount; }
    // Entry n - 1 is the first line of page n.
    const std::vector<int32_t>& GetPageStarts() const { return m_pageStarts; }
    virtual void UpdateCurrentPage(int topLine);
    virtual void GoToPage(int page);
    // The page whose first line is the largest at or before the line (at least 1).
    int PageOfLine(int line) const;
    // Counts pages for a page rectangle (logical units at 1250 per inch); an empty rectangle
    // (no printer) gives one page. A page never ends before it holds a line.
    void PreparePrintPages(const CRect& pageRect);
    // Prints one page on a context in the printing mapping: header, then the page's lines.
    void PrintPage(CDC& dc, PrintInfo& info);
    virtual void PrintHeaderFooter(CDC& dc, PrintInfo& info);
    virtual void AfterPrintPage(CDC& /*dc*/, PrintInfo& /*info*/) {}
    // The page rectangle of a printed page of the given size, printable offsets and
    // resolution (device pixels) in logical units of 1250 per inch, inside the margins.
    static CRect PrintPageRect(CSize pageSize, const CRect& printable, CSize pixelsPerInch);

    // ---- hooks of the estimate view ----
    // The text of the document's first heading, while painting on the screen.
    virtual void ShowHeading(const std::string& text, int flag) = 0;
    virtual void OnTopParagraphChanged(POSITION /*paragraph*/) {}

    int GetCursor() const { return m_cursor; }

protected:
    // CDocumentObserver
    void OnDocumentUpdate(CDocumentObserver* sender, intptr_t hint, CObject* hintObject) override;

    void Refuse();
    void SetCursorShape(int cursor);
    void InvalidateSelection();
    void InvalidateLines(int first, int last);
    // Logical to device pixels at the display's resolution.
    static int32_t ToPixelsX(int32_t v);
    static int32_t ToPixelsY(int32_t v);
    static int32_t ToLogicalX(int32_t v);
    static int32_t ToLogicalY(int32_t v);
    CRect ToDevice(const CRect& logical) const;
    // Scrolls the window by whole pixels for the logical distances and moves the origin by what
    // those pixels stand for.
    void ScrollByLogical(int32_t dx, int32_t dy);
    void NotifyFramePages();
    void PlaceCaretFromHint(const CParaViewHint& hint);
    void FullUpdate(bool erase, const CParaViewHint* hint);
    // Enter without a selection: splits a text paragraph at the caret, or sends the line's command.
    void InsertBreak();
    void SendCommandForLine(CParagraph* paragraph);
    void TypeCharacter(char character);
    void InsertCharacter(char character);
    // The line in paragraph of a character index: the last line starting at or before it; a near
    // line as for FindLineOfCharIndex.
    void LineOfCharIndexByStart(int firstLine, int index, int& line, int& offset, int nearLine = -1) const;
    // The line of the paragraph of firstLine a search for index may start at: nearLine when it is
    // one of that paragraph's lines starting at or before the index (before it when strict).
    int SearchStartLine(int firstLine, int nearLine, int index, bool strict) const;
    // The count of the records of the paragraph at position whose first line is given.
    int ParagraphLineCount(POSITION position, int first) const;

    CParagraphDoc& m_document;
    CParagraphViewWindow* m_window = nullptr;
    int m_cursor = CURSOR_IBEAM;
    bool m_beep = true;
    bool m_highlight = true;
    int m_currentPage = 1;
    int m_pageCount = 1;
    std::vector<int32_t> m_pageStarts{0};
    uint32_t m_displayOptions = 0;
    int m_lastVisibleLine = 0;
    int m_lastDrawnLine = 0;
    CViewLineTable m_lines;
    CSelectionRange m_selection;
    CViewPoint m_origin{-kLeftMargin, 0};
    int m_topLine = 0;
    int m_caretHeight = 0;
    bool m_caretEnabled = true;
    bool m_caretShown = false;
    bool m_focused = false;
    CViewPoint m_caretPixel;
    int m_caretLine = 0;
    int m_caretOffset = 0;
    int m_selectionStartLine = 0;
    int m_selectionStartOffset = 0;
    bool m_rebuilding = false;
    bool m_thumbTracking = false;
};

// Geometry helpers of painting and drag scrolling (rectangles as left, top, right, bottom).
// The overlap and true when both rectangles are non-empty and overlap; else empty and false.
bool IntersectRects(const CRect& a, const CRect& b, CRect& out);
CRect OffsetRectByMinus(const CRect& rect, CViewPoint point);
CViewPoint PointDifference(CViewPoint a, CViewPoint b);
// False and (0, 0) for a point inside the rectangle or on its border; else true and the signed
// distance to the nearer side in each direction (0 where the point is within the extent).
bool PointOutsideRect(CViewPoint point, const CRect& rect, CViewPoint& distance);

// The string of a paragraph-view id: the program's string table, else the built-in text.
std::string LoadParagraphViewString(unsigned id);
