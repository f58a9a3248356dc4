// The document of one estimate: the paragraphs (column heading, text and cost lines, subtotal
// markers and the generated totals section), the settings the totals need, the costbook link,
// the reserved record and a one-level undo history. The totals are recalculated after every
// change of a cost line; the markup, tax and total lines take their figures from here.
//
// One flag (the paragraph document's updates-suspended flag) suspends recalculation; it is
// raised and restored by scope guards only, so no exception leaves it set.
#pragma once

#include "costdesk/documents/HeaderSections.h"
#include "costdesk/documents/ParagraphDoc.h"
#include "costdesk/estimate/AuthorProjectInfo.h"
#include "costdesk/estimate/EstimateRecords.h"
#include "platform/file/file.h"

#include <deque>
#include <memory>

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
    BOOL CanUndo();
    BOOL Undo();
    void ClearUndoHistory();
    size_t GetUndoCount() const { return m_undo.size(); }

    // ---- labor rates and costbook notices ----
    BOOL GetCraftLaborRate(const std::string& craft, double& rate) const;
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
    CEstimateArchiveHeader m_archiveHeader;
    ParaParseStruct m_costTotal;
    int m_fileVersion = 2;
    bool m_readOnly = false;
    bool m_copy = false;
    uint32_t m_outputFlags = 0;

private:
    struct UndoEntry {
        int kind = 0; // 0 snapshot, 1 one paragraph
        std::unique_ptr<ParaParseStruct> costs;
        std::string text;
        CParagraph* paragraph = nullptr; // not owned; dropped when it leaves the document
        bool keep = false;
        std::unique_ptr<CMemFile> snapshot;
    };
    void PushUndo(std::unique_ptr<UndoEntry> entry);
    bool IsUsable(const UndoEntry& entry) const;
    // Removes line entries that name the paragraph (it is leaving the document).
    void ForgetParagraph(const CParagraph* paragraph);
    std::unique_ptr<CMemFile> TakeImage();
    void LoadImage(CMemFile& image);
    BOOL RestoreSnapshot(CMemFile& snapshot);
    ParaParseStruct AdjustedTotal(int adjusted) const;

    std::deque<std::unique_ptr<UndoEntry>> m_undo;
    std::deque<std::unique_ptr<UndoEntry>> m_redo;
    bool m_restoring = false;
    bool m_editing = false;
};

// An estimate string: the program's string table first, then the built-in text.
std::string LoadEstimateString(unsigned id);
