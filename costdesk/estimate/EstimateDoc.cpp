/*
 * Holds an estimate document's lifetime, file layout, undo, repricing and labor rate updates.
 * Changes to many lines run under a SuspendUpdatesScope, which makes OnParagraphChanged return
 * early; the method that suspended then recalculates once for the whole batch. The same Serialize
 * serves files and the in-memory images that undo takes, so its field order matters to both. Undo
 * records come in four kinds: 0 is an image of the whole estimate, 1 one line's text and costs, 2
 * a text edit within a line, 3 a split of a line. Kinds 1 to 3 hold bare paragraph pointers, so
 * they must be dropped before their paragraph is deleted.
 */
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateBusyStatus.h"
#include "costdesk/estimate/EstimateLineTypes.h"
#include "costdesk/estimate/EstimateTextFormats.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/CostParagraph.h"
#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/ui/ui.h"

#include <cstring>
#include <map>
#include <string_view>

namespace {

constexpr int kHeadingType = 2;
using estimate_lines::kEstimateCostType;

// Fallback texts by id, used by LoadEstimateString when the platform's string table has no entry.
// Markers such as %1 and %s are returned as they stand, so whoever shows the text has to fill them
// in. A map keeps one entry for a key, so an id must be listed only once.
const std::map<unsigned, const char*>& BuiltInStrings()
{
    // A function-local static is built on the first call, so the table does not depend on the
    // initialization order of other translation units.
    static const std::map<unsigned, const char*> strings = {
        {13, "\n\n\nCostDesk Format Estimates (*.est)|*.est|Text File(*.txt)|*.txt|Comma Separated(*.csv)|*.csv|"
             "Tab Separated(*.tab)|*.tab||\n.est"},
        {15, ".BAK"},
        {16, ".BK$"},
        {19, ".~BK$"},
        {117, "\tQty\tCraft@Hours\tUnit\tMaterial\tLabor\tEquipment\tTotal"},
        {135, "No default Costbook is available."},
        {136, "The Costbook attached to this estimate was not found.  Labor table information will not be available "
              "without an attached Costbook.  Attach this estimate to the default Costbook?"},
        {139, "The Undo Operation failed."},
        {155, "Updating Labor Costs...Please Wait"},
        {219, "Unknown Error Opening File"},
        {223, "This estimate isn't a valid The Pravik file."},
        {224, "An error occured while writing the estimate."},
        {246, "Your computer does not have a new enough version of Quillet installed.  The latest version of QLT can "
              "be found at the following URL: %s.\n\nDo you want to connect to the internet to download the latest "
              "version of QLT?"},
        {247, "Pravik was unable to launch Quillet."},
        {262, "Unable to export the estimate.  Is the export file being used by another program?"},
        {CEstimateDoc::IDS_ESTIMATE_DAMAGED, "This estimate file appears to be damaged."},
        {CEstimateDoc::IDS_ESTIMATE_FULL, "This estimate holds as many lines as an estimate file can (65,535, the "
                                          "totals included), so nothing was added.  Start another estimate for "
                                          "further lines."},
        {CEstimateDoc::IDS_ADDIN_DATA_TOO_LARGE, "The order data that an add-in keeps in this estimate is too "
                                                 "large or too deeply nested to read, so no order was placed."},
        {CEstimateDoc::IDS_AUTHOR_INFO_TOO_LARGE, "The author and project information of this estimate is too "
                                                  "large or too deeply nested to read, so it is not shown; a save "
                                                  "keeps it in the file as it was.  The rest of the estimate was "
                                                  "opened."},
        {CEstimateDoc::IDS_AUTHOR_INFO_TOO_LONG, "The author and project information was not changed: its %1 "
                                                 "field makes it too long to keep in an estimate (%2 characters "
                                                 "as stored, at most %3).  Shorten that field and try again."},
        {CEstimateDoc::IDS_AUTHOR_INFO_UNREADABLE, "The author and project information was not changed: the text "
                                                   "given for it is too large or too deeply nested to read."},
        {CEstimateDoc::IDS_IMPORT_LINE_TOO_LONG, "Line %1 of %2 is longer than an estimate line can be (at most %3 "
                                                 "characters), so the file was not opened."},
        {CEstimateDoc::IDS_DISK_FULL, "The disk is full: there is no room to write this file.  Free some space "
                                      "or save the estimate to another disk; the last saved copy is unchanged."},
        {CEstimateDoc::IDS_FOLDER_READ_ONLY, "The folder or disk is read-only, or you may not write in it.  Save "
                                             "the estimate to another folder; the last saved copy is unchanged."},
        {CEstimateDoc::IDS_AUTHOR_INFO_NOT_SAVED, "The %1 field of this estimate's author and project information "
                                                  "makes that information too long to keep in an estimate (%2 "
                                                  "characters as stored, at most %3), and the next open would leave "
                                                  "it empty.\n\nSave the estimate with that field cut to fit?  No "
                                                  "saves nothing; the file on disk is unchanged."},
        {CEstimateDoc::IDS_PATH_IS_FOLDER, "A folder of that name stands where the file would be written.  Choose "
                                           "another name, or move the folder; nothing was written."},
        {CEstimateDoc::IDS_NAME_TOO_LONG, "The file name is too long: a name in it has %1 characters, and a name "
                                          "may have at most %2 (a whole path at most %3).  Choose a shorter name; "
                                          "nothing was written."},
        {CEstimateDoc::IDS_QLT_NOT_REGISTERED, "Pravik was unable to launch Quillet: %1 (%2) is not registered in "
                                               "the settings folder %3.  Register the job-cost components there, "
                                               "then send the estimate again:%4"},
        {CEstimateDoc::IDS_QLT_UNUSABLE, "Pravik was unable to launch Quillet: %1.  Build or install the job-cost "
                                         "programs again and register their components."},
        {268, "Estimate Only"},
        {269, "The default estimate printing format."},
        {272, "An error occurred while attempting to show your order."},
        {273, "An error occurred while attempting to show report settings."},
        {275, "An error occurred while attempting to print the report."},
        {277, "&Order"},
        {284, "No items in the current estimate can be ordered directly from a vendor."},
        {57345, "Ready"},
    };
    return strings;
}

} // namespace

// The platform's table wins over the built-in text, and an id found in neither gives an empty
// string instead of an error.
std::string LoadEstimateString(unsigned id)
{
    std::string text;
    if (platform::ui::Strings().Load(id, text)) return text;
    auto it = BuiltInStrings().find(id);
    return it == BuiltInStrings().end() ? std::string() : std::string(it->second);
}

CEstimateDoc::CEstimateDoc() : CParagraphDoc(GetDefaultStyleTable(), GetDefaultStyleTableCount())
{
    m_taxRates.LoadDefaults();
    // Only the path is set here. OnNewDocument attaches the costbook later, and an opened estimate
    // has its link read by Serialize.
    m_costBookLink.m_path = DocumentServices().GetDefaultCostBookPath();
    m_outputFlags = DefaultReportFlags();
}

CEstimateDoc::~CEstimateDoc()
{
    ClearUndoHistory();
    ReleaseFile();
}

// ---- framework ----

BOOL CEstimateDoc::OnNewDocument()
{
    if (!CParagraphDoc::OnNewDocument()) return FALSE;
    CAuthorInfo::LoadDefault(m_authorInfo);
    std::unique_ptr<CParagraph> heading(CreateParagraphObject(kHeadingType));
    heading->SetOwner(this);
    {
        // While updates are suspended, OnParagraphChanged returns before it can recalculate or
        // mark the document. That matters here because the heading already has its owner but is
        // not yet in the paragraph list.
        SuspendUpdatesScope suspend(*this);
        heading->SetText(LoadEstimateString(IDS_COLUMN_HEADING));
    }
    // The list takes over the heading from the unique_ptr; until this release, a failure while
    // setting its text would still free it.
    m_paragraphs.AddHead(heading.release());
    SetModifiedFlag(FALSE);
    // A missing default costbook only brings up a notice. The estimate is still created, and its
    // totals are added after the attempt.
    if (!m_costBookLink.Attach())
        platform::ui::MessageBox(LoadEstimateString(IDS_NO_DEFAULT_COSTBOOK), DocumentServices().GetAppTitle(),
                                 platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
    AppendTotalsSection();
    // The flag is cleared again because the totals section was added after the first clearing; a
    // new estimate must not start out as modified.
    SetModifiedFlag(FALSE);
    return TRUE;
}

// Empties the estimate but keeps the kind 0 undo records, since those own a complete image and
// point to no paragraph. LoadImage calls this before reading, so it also runs in the middle of an
// undo.
void CEstimateDoc::DeleteContents()
{
    // Line entries would name paragraphs that are about to go.
    for (auto* list : {&m_undo, &m_redo})
        for (auto it = list->begin(); it != list->end();)
            it = (*it)->kind != 0 ? list->erase(it) : std::next(it);
    m_jobCostLines = {};
    CParagraphDoc::DeleteContents();
}

void CEstimateDoc::SetTitle(const std::string& title)
{
    // The copy mark takes precedence: a document that is both a copy and read-only shows only "
    // (Copy)".
    if (m_copy)
        CParagraphDoc::SetTitle(title + " (Copy)");
    else if (m_readOnly)
        CParagraphDoc::SetTitle(title + " (Read-Only)");
    else
        CParagraphDoc::SetTitle(title);
}

// Stores or loads depending on the archive's direction, with one sequence of calls for both.
// Moving or inserting a call changes the file layout and also the undo images. The header comes
// first so that a foreign or broken file is rejected with an exception before the other parts are
// read.
void CEstimateDoc::Serialize(CArchive& ar)
{
    m_archiveHeader.Serialize(ar);
    if (!m_archiveHeader.IsValid()) throw CArchiveException(CArchiveException::badIndex);
    m_costBookLink.Serialize(ar, m_fileVersion);
    m_reserved.Serialize(ar, m_fileVersion);
    m_columnAdjustments.Serialize(ar, m_fileVersion);
    m_markups.Serialize(ar, m_fileVersion);
    m_taxRates.Serialize(ar, m_fileVersion);
    m_costTotal.Serialize(ar);
    // The loaded lines tell the document of their changes; the opener recalculates once after.
    SuspendUpdatesScope suspend(*this);
    SerializeParagraphs(ar, m_fileVersion >= 2 ? 2 : 1);
    if (m_fileVersion < 2) {
        // Versions below 2 end with three 16-bit words after the paragraphs. They are written as
        // zeros, and on loading they are read past and dropped, which leaves the archive at the
        // end of the estimate.
        uint16_t trailer[3] = {0, 0, 0};
        for (uint16_t& word : trailer) {
            if (ar.IsStoring())
                ar << word;
            else
                ar >> word;
        }
    }
}

// ---- paragraph document ----

int CEstimateDoc::OnParagraphChanged(CParagraph* paragraph)
{
    // Returning 0 means the change was neither totalled nor marked as a modification. Code that
    // suspends updates therefore has to call Recalculate, and SetModifiedFlag where needed, once
    // its scope has ended.
    if (AreUpdatesSuspended()) return 0;
    // A null paragraph or one of a type without cost skips the recalculation but still marks the
    // estimate as modified below.
    if (paragraph && ParagraphTypeIsCost(paragraph->GetType())) Recalculate(0);
    SetModifiedFlag(TRUE);
    return 1;
}

BOOL CEstimateDoc::DeleteParagraphAt(POSITION position)
{
    CParagraph* paragraph = position ? GetAt(position) : nullptr;
    return paragraph ? DeleteParagraph(paragraph) : FALSE;
}

BOOL CEstimateDoc::DeleteParagraph(CParagraph* paragraph)
{
    if (!paragraph || !FindParagraph(paragraph)) return FALSE;
    // Undo records that name this paragraph must go before it is deleted, or a later Undo would
    // work with a dangling pointer.
    ForgetParagraph(paragraph);
    // A line that is not a cost line cannot change the totals, so it takes the plain path without
    // a recalculation.
    if (!ParagraphTypeIsCost(paragraph->GetType())) return CParagraphDoc::DeleteParagraph(paragraph);
    BOOL result;
    {
        SuspendUpdatesScope suspend(*this);
        result = CParagraphDoc::DeleteParagraph(paragraph);
    }
    // Runs after the scope has closed and the line is gone, so the totals are computed once from
    // the remaining lines.
    Recalculate(0);
    UpdateAllViews(nullptr, 0, nullptr);
    return result;
}

void CEstimateDoc::ReportParagraphLimit()
{
    platform::ui::MessageBox(LoadEstimateString(IDS_ESTIMATE_FULL), DocumentServices().GetAppTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONEXCLAMATION);
}

// Tells whether the matrix was already in the map before this call. The first call for an id
// returns FALSE even when its client is added; a later call returns TRUE if the map kept it.
BOOL CEstimateDoc::UseMatrix(const CLSID& clsid)
{
    if (m_matrixMap.Find(clsid)) return TRUE;
    // The map keeps only clients with an enabled factor kind; callers get FALSE either way.
    if (std::shared_ptr<CMatrixClient> client = DocumentServices().GetMatrixClient(clsid)) m_matrixMap.Add(clsid, client);
    return FALSE;
}

// Opens an edit that is undone as one step. The snapshot must be taken before m_editing is set,
// because SaveUndoState does nothing while that flag is on. For the same reason a nested BeginEdit
// keeps the outer snapshot.
bool CEstimateDoc::BeginEdit()
{
    SaveUndoState();
    m_editing = true;
    return true;
}

// Leaves the snapshot from BeginEdit in the history, so a later Undo takes back the whole edit at
// once.
bool CEstimateDoc::EndEdit()
{
    m_editing = false;
    return true;
}

// Rolls back by undoing to the snapshot that BeginEdit took. While the edit ran, the recording
// methods added nothing, so that snapshot is still the latest record.
bool CEstimateDoc::CancelEdit()
{
    m_editing = false;
    Undo();
    return true;
}

BOOL CEstimateDoc::PasteData(UINT format, const std::vector<uint8_t>* block, POSITION position,
                             uint32_t layoutFlags, int line, int column)
{
    // Parsing comes before any insertion, so clipboard data that cannot be read leaves the
    // estimate as it was.
    if (!ParseClipboardData(format, block)) return FALSE;
    BOOL result;
    {
        SuspendUpdatesScope suspend(*this);
        result = InsertParagraphs(position, layoutFlags, line, column);
    }
    Recalculate(0);
    return result;
}

// ---- undo ----

std::unique_ptr<CMemFile> CEstimateDoc::TakeImage()
{
    auto image = std::make_unique<CMemFile>(4096);
    image->SeekToBegin();
    // The flag is read before storing so it can be put back afterwards; otherwise taking an undo
    // image would make unsaved changes look saved.
    const BOOL modified = IsModified();
    {
        CArchive ar(image.get(), CArchive::store, 4096);
        ar.m_pDocument = this;
        Serialize(ar);
        ar.Close();
    }
    // Storing the paragraphs clears the flag; an image is no save.
    SetModifiedFlag(modified);
    // Cuts the image at the last byte written. The archive has to be closed first, since closing
    // flushes its buffer into the file and only then is the position final.
    image->SetLength(image->GetPosition());
    return image;
}

// Replaces the whole estimate with the image. The old contents are deleted before reading starts,
// so an exception in Serialize leaves a partly loaded estimate; RestoreSnapshot handles that by
// loading the image it took beforehand.
void CEstimateDoc::LoadImage(CMemFile& image)
{
    image.SeekToBegin();
    CArchive ar(&image, CArchive::load, 4096);
    ar.m_pDocument = this;
    DeleteContents();
    Serialize(ar);
    ar.Close();
}

// Takes ownership of the record. One made while Undo is running goes to the redo list, so undoing
// does not add to the history it is consuming.
void CEstimateDoc::PushUndo(std::unique_ptr<UndoEntry> entry)
{
    (m_restoring ? m_redo : m_undo).push_back(std::move(entry));
}

// Starts a new history holding a single image of the whole estimate; earlier records are dropped.
// Inside BeginEdit and EndEdit it reports success without recording, as the edit's own snapshot
// already covers the change.
BOOL CEstimateDoc::SaveUndoState()
{
    if (m_editing) return TRUE;
    ClearUndoHistory();
    auto entry = std::make_unique<UndoEntry>();
    entry->kind = 0;
    entry->snapshot = TakeImage();
    TakeSelections(*entry);
    PushUndo(std::move(entry));
    return TRUE;
}

// Call this before changing a line, because it copies the text and costs as they are now. Unlike
// SaveUndoState it adds to the existing history. It returns FALSE for a null paragraph or one that
// is not in this estimate.
BOOL CEstimateDoc::RecordLineUndo(CParagraph* paragraph)
{
    if (m_editing) return TRUE;
    if (!paragraph || !FindParagraph(paragraph)) return FALSE;
    auto entry = std::make_unique<UndoEntry>();
    entry->kind = 1;
    entry->paragraph = paragraph;
    entry->text = paragraph->GetText();
    // The cost record is copied, not referenced, since the coming edit changes the live one. Lines
    // without costs leave the field null, and Undo then restores only their text.
    if (ParagraphTypeHasCosts(paragraph->GetType()) && paragraph->GetCostRecord())
        entry->costs = std::make_unique<ParaParseStruct>(*paragraph->GetCostRecord());
    TakeSelections(*entry);
    PushUndo(std::move(entry));
    return TRUE;
}

namespace {
// Characters kept either side of a text edit's place: more than a key, Backspace or Delete
// takes out.
constexpr size_t kEditWindow = 64;
} // namespace

// First half of recording a text edit: call it before the change and hand the result to
// EndTextEdit afterwards. Null means there is nothing to record, either because an outer edit is
// open or because the paragraph is not in this estimate; EndTextEdit accepts null. With newHistory
// set, earlier records are dropped first.
std::unique_ptr<CEstimateDoc::UndoEntry> CEstimateDoc::BeginTextEdit(CParagraph* paragraph, size_t at, bool newHistory)
{
    if (m_editing || !paragraph || !FindParagraph(paragraph)) return nullptr;
    if (newHistory) ClearUndoHistory();
    const CParagraphText& text = paragraph->GetTextStore();
    auto entry = std::make_unique<UndoEntry>();
    entry->kind = 2;
    entry->paragraph = paragraph;
    entry->length = text.size();
    entry->paragraphs = static_cast<size_t>(GetParagraphs().GetCount());
    at = std::min(at, text.size());
    // Stops at the start of the text instead of wrapping below zero. With 500 characters and an
    // edit at 100 the window starts at 36 and takes 128 characters; with an edit at 10 it starts
    // at 0 and takes 74.
    entry->at = at - std::min(at, kEditWindow);
    entry->removed = text.Substr(entry->at, at - entry->at + kEditWindow);
    TakeSelections(*entry);
    return entry;
}

void CEstimateDoc::EndTextEdit(std::unique_ptr<UndoEntry> pending)
{
    if (!pending) return;
    UndoEntry& entry = *pending;
    // The presence test comes first, so the paragraph is not used if the edit deleted it. The
    // count catches lines added or removed elsewhere in the estimate.
    if (!FindParagraph(entry.paragraph) || static_cast<size_t>(GetParagraphs().GetCount()) != entry.paragraphs) {
        // The edit reached past its paragraph: no record of one paragraph could undo it.
        ClearUndoHistory();
        return;
    }
    const CParagraphText& text = entry.paragraph->GetTextStore();
    // Outside the kept window the text is as it was (shifted by the change in length): the edit
    // is what differs between the window before and the same stretch now.
    const std::string& before = entry.removed;
    const size_t beforeEnd = entry.at + before.size();
    // Signed arithmetic is needed because the text may have become shorter.
    const auto grown = static_cast<ptrdiff_t>(text.size()) - static_cast<ptrdiff_t>(entry.length);
    const auto nowEnd = static_cast<ptrdiff_t>(beforeEnd) + grown;
    // If 200 characters vanish with a window from 36 to 164, the new end would be -36, before the
    // window's start, so the change cannot be described by the kept text.
    if (nowEnd < static_cast<ptrdiff_t>(entry.at) || static_cast<size_t>(nowEnd) > text.size()) {
        // Not an edit within the window: no record could undo it exactly.
        ClearUndoHistory();
        return;
    }
    const std::string nowText = text.Substr(entry.at, static_cast<size_t>(nowEnd) - entry.at);
    const std::string_view now(nowText);
    // Trims the common start and then the common end, leaving only what changed. Turning "cat"
    // into "cart" gives head 2 and tail 1, so the record says that "r" at position 2 replaced an
    // empty string.
    size_t head = 0;
    while (head < before.size() && head < now.size() && before[head] == now[head]) ++head;
    size_t tail = 0;
    // The tail may not run into the head. From "aa" to "aaa" the head already takes both old
    // characters, so the tail stays 0 and the added "a" is recorded at position 2.
    while (tail < before.size() - head && tail < now.size() - head &&
           before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    // From here the fields hold what Undo needs: text is what now stands at the place, and removed
    // is what has to be put back there.
    entry.text.assign(now.substr(head, now.size() - head - tail));
    entry.removed = before.substr(head, before.size() - head - tail);
    entry.at += head;
    PushUndo(std::move(pending));
}

// Notes the line's length and the split point before the split; EndSplit checks the outcome
// against them. The history is cleared here, so it is gone even if nothing is split in the end.
std::unique_ptr<CEstimateDoc::UndoEntry> CEstimateDoc::BeginSplit(CParagraph* paragraph, size_t at)
{
    if (m_editing || !paragraph || !FindParagraph(paragraph)) return nullptr;
    ClearUndoHistory();
    auto entry = std::make_unique<UndoEntry>();
    entry->kind = 3;
    entry->paragraph = paragraph;
    entry->length = paragraph->GetTextStore().size();
    entry->at = std::min(at, entry->length);
    entry->paragraphs = static_cast<size_t>(GetParagraphs().GetCount());
    TakeSelections(*entry);
    return entry;
}

void CEstimateDoc::EndSplit(std::unique_ptr<UndoEntry> pending)
{
    if (!pending) return;
    UndoEntry& entry = *pending;
    const auto count = static_cast<size_t>(GetParagraphs().GetCount());
    POSITION position = FindParagraph(entry.paragraph);
    // Checked before the stricter test below, so that a split that did not happen simply drops its
    // pending record.
    if (position && count == entry.paragraphs && entry.paragraph->GetTextStore().size() == entry.length)
        return; // nothing was split (a full estimate)
    CParagraph* second = nullptr;
    // The new line is expected directly after the original. Splitting 10 characters at 4 must
    // leave 4 in the first line and 6 in the second, with one more paragraph in the estimate and
    // both of the same type.
    if (position) {
        GetNext(position);
        second = position ? GetAt(position) : nullptr;
    }
    // Anything but the split of the paragraph at its place: no record of a split could undo it.
    if (!second || count != entry.paragraphs + 1 || second->GetType() != entry.paragraph->GetType() ||
        entry.paragraph->GetTextStore().size() != entry.at ||
        second->GetTextStore().size() != entry.length - entry.at) {
        ClearUndoHistory();
        return;
    }
    entry.second = second;
    PushUndo(std::move(pending));
}

// A snapshot is usable on its own, and other records need a paragraph to act on. A record with
// neither counts only when its keep flag is set.
bool CEstimateDoc::IsUsable(const UndoEntry& entry) const
{
    if (entry.kind == 0 && entry.snapshot) return true;
    if (entry.paragraph) return true;
    return entry.keep;
}

BOOL CEstimateDoc::CanUndo()
{
    if (m_undo.empty()) return FALSE;
    if (IsUsable(*m_undo.back())) return TRUE;
    m_undo.pop_back();
    return FALSE;
}

BOOL CEstimateDoc::Undo()
{
    if (!CanUndo()) return FALSE;
    std::unique_ptr<UndoEntry> entry = std::move(m_undo.back());
    // The record leaves the list before it is applied, so the calls below that clear or prune the
    // history cannot destroy it while it is in use.
    m_undo.pop_back();
    // Sets m_restoring for the rest of the method and resets it on each way out, exceptions
    // included. If it stayed set, later edits would be recorded in the redo list.
    struct RestoreFlag {
        bool& flag;
        explicit RestoreFlag(bool& f) : flag(f) { flag = true; }
        ~RestoreFlag() { flag = false; }
    } restoring(m_restoring);
    if (entry->kind == 0) {
        BOOL result = RestoreSnapshot(*entry->snapshot);
        // Remaining records may refer to paragraphs that the reload replaced. Selections are given
        // back only after that, to views of the restored lines.
        ClearUndoHistory();
        GiveBackSelections(*entry);
        return result;
    }
    CParagraph* paragraph = entry->paragraph;
    if (!paragraph || !FindParagraph(paragraph)) return FALSE;
    if (entry->kind == 3) return UndoSplit(*entry);
    // The views are told which lines changed, laid out as the edit itself laid them out.
    CParaViewHint hint;
    {
        SuspendUpdatesScope suspend(*this);
        if (entry->costs && ParagraphTypeHasCosts(paragraph->GetType())) paragraph->SetCosts(entry->costs.get(), 0);
        auto* text = dynamic_cast<CTextParagraph*>(paragraph);
        if (entry->kind == 2) {
            const CParagraphText& store = paragraph->GetTextStore();
            // Before replacing anything, confirms that the text put in by the edit still stands at
            // its place, such as "r" at position 2 after "cat" became "cart". The position is
            // tested first because the unsigned subtraction would wrap if it lay past the end.
            if (!text || entry->at > store.size() || store.size() - entry->at < entry->text.size() ||
                store.Substr(entry->at, entry->text.size()) != entry->text)
                return FALSE;
            CReferenceDCUse dc;
            text->ReplaceTextAt(dc.Get(), &hint, entry->at, entry->text.size(), entry->removed);
        } else {
            paragraph->SetText(entry->text);
            hint.m_paragraphs.AddHead(paragraph);
            hint.m_layout = 1;
        }
    }
    // Set explicitly, since the changes above were made while OnParagraphChanged was suspended.
    SetModifiedFlag(TRUE);
    if (ParagraphTypeIsCost(paragraph->GetType())) Recalculate(0);
    Notify(&hint);
    GiveBackSelections(*entry);
    return TRUE;
}

// Joins the two halves again, but only if they are still neighbours and the first still ends at
// the split point. Undo has already confirmed that the first paragraph is in the estimate, so its
// position can be advanced without a test.
BOOL CEstimateDoc::UndoSplit(const UndoEntry& entry)
{
    POSITION position = FindParagraph(entry.paragraph);
    GetNext(position);
    auto* first = dynamic_cast<CTextParagraph*>(entry.paragraph);
    auto* second = dynamic_cast<CTextParagraph*>(entry.second);
    if (!position || GetAt(position) != entry.second || !first || !second ||
        first->GetTextStore().size() != entry.at)
        return FALSE;
    CParaViewHint hint;
    // Counted now because the second paragraph is deleted below.
    const int joined = second->GetLineCount(0);
    {
        SuspendUpdatesScope suspend(*this);
        CReferenceDCUse dc;
        first->JoinFrom(dc.Get(), &hint, *second);
        // Deleting also drops history records that name the second paragraph. The record being
        // undone is held by Undo, outside the lists, so it survives.
        DeleteParagraph(second);
    }
    // The second paragraph's lines went into the first: the views drop their records.
    hint.m_joinedLines = hint.m_layout ? 0 : joined;
    hint.m_rebuild = 1;
    hint.m_repaint = 1;
    SetModifiedFlag(TRUE);
    Notify(&hint);
    GiveBackSelections(entry);
    return TRUE;
}

void CEstimateDoc::TakeSelections(UndoEntry& entry) const
{
    for (size_t i = 0; i < GetObserverCount(); ++i) {
        CDocumentObserver* observer = GetObserver(i);
        if (const auto* view = dynamic_cast<const CEstimateSelectionView*>(observer))
            entry.selections.emplace_back(observer, view->GetSelectionRecord());
    }
}

void CEstimateDoc::GiveBackSelections(const UndoEntry& entry)
{
    // Only to views still open on this document; a closed view's record is dropped.
    for (const auto& [observer, record] : entry.selections) {
        // The saved address is only compared with the current observers, and it is not
        // dereferenced until a match is found, because the view it named may have been destroyed.
        for (size_t i = 0; i < GetObserverCount(); ++i) {
            if (GetObserver(i) != observer) continue;
            if (auto* view = dynamic_cast<CEstimateSelectionView*>(observer)) view->SetSelectionRecord(record);
            break;
        }
    }
}

BOOL CEstimateDoc::RestoreSnapshot(CMemFile& snapshot)
{
    if (snapshot.GetLength() == 0) return FALSE;
    CWaitCursor wait;
    // What the estimate is now, to go back to when the snapshot does not load: never a
    // half-loaded estimate.
    std::unique_ptr<CMemFile> before = TakeImage();
    // TakeImage puts the flag back after storing, so this is still the estimate's state from
    // before the undo.
    const BOOL modified = IsModified();
    try {
        LoadImage(snapshot);
    } catch (const std::exception& error) {
        LoadImage(*before);
        SetModifiedFlag(modified);
        Recalculate(0);
        platform::ui::MessageBox(LoadEstimateString(IDS_UNDO_FAILED), DocumentServices().GetAppTitle(),
                                 platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        platform::ui::MessageBox(error.what(), DocumentServices().GetAppTitle(),
                                 platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        return FALSE;
    }
    // Empties the used image; a second attempt with it would be turned away by the length test at
    // the top.
    snapshot.SetLength(0);
    SetModifiedFlag(TRUE);
    Recalculate(HINT_RESTORED);
    return TRUE;
}

void CEstimateDoc::ClearUndoHistory()
{
    m_undo.clear();
    m_redo.clear();
}

// Removes records that name the paragraph as either half of a split or as the edited line.
// Snapshots stay, since they hold no pointers.
void CEstimateDoc::ForgetParagraph(const CParagraph* paragraph)
{
    for (auto* list : {&m_undo, &m_redo})
        for (auto it = list->begin(); it != list->end();)
            it = (*it)->kind != 0 && ((*it)->paragraph == paragraph || (*it)->second == paragraph) ? list->erase(it)
                                                                                                 : std::next(it);
}

// ---- repricing ----

void CEstimateDoc::OnRepriceEstimate()
{
    CActiveMatrixMap matrices;
    if (!DocumentServices().CollectActiveMatrices(matrices))
        platform::ui::MessageBox("Could not load costs.", DocumentServices().GetAppTitle(),
                                 platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
    bool changed = false;
    {
        CWaitCursor wait;
        SuspendUpdatesScope suspend(*this);
        for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
            CParagraph* p = m_paragraphs.GetNext(pos);
            const bool hasCosts = ParagraphTypeHasCosts(p->GetType());
            // Copied by value because UpdateFactors changes the line itself. The comparison
            // afterwards decides whether the estimate was modified, as no line reports its change
            // while updates are suspended.
            const ParaParseStruct before = hasCosts ? p->GetCosts() : ParaParseStruct();
            p->UpdateFactors(&matrices);
            if (hasCosts && !before.IsEquivalent(p->GetCosts())) changed = true;
        }
    }
    Recalculate(0);
    if (changed) SetModifiedFlag(TRUE);
}

// Repricing is offered once a single cost line carries a matrix id whose host is available; the
// search stops at that line.
bool CEstimateDoc::OnUpdateRepriceEstimate() const
{
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        const CParagraph* p = m_paragraphs.GetNext(pos);
        if (p->GetType() != kEstimateCostType) continue;
        const CParagraphAttributes* attributes = p->GetAttributes();
        if (attributes && attributes->HasMatrixId() && DocumentServices().HasMatrixHost(attributes->GetMatrixId()))
            return true;
    }
    return false;
}

// ---- labor rates ----

BOOL CEstimateDoc::GetCraftLaborRate(const std::string& craft, double& rate) const
{
    if (!IsCostTextPresent(craft)) {
        rate = 0;
        return FALSE;
    }
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        const CParagraph* p = m_paragraphs.GetNext(pos);
        if (p->GetType() != kEstimateCostType || !p->GetCostRecord()) continue;
        if (p->GetCostRecord()->CraftCode == craft) {
            rate = p->GetCosts().LaborRate;
            return TRUE;
        }
    }
    return FALSE;
}

void CEstimateDoc::UpdateLaborRate(const std::string& craft, double rate)
{
    CBusyStatus busy(IDS_UPDATING_LABOR);
    // Read before this method suspends updates itself. A caller that had already suspended them
    // gets no recalculation or view refresh here and has to do both when its own batch ends.
    const bool wasSuspended = AreUpdatesSuspended();
    {
        SuspendUpdatesScope suspend(*this);
        for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
            CParagraph* p = m_paragraphs.GetNext(pos);
            // The type test is what makes the static_cast valid.
            if (p->GetType() == kEstimateCostType) static_cast<CParagraphPT_ESTCOST*>(p)->ApplyCraftRate(craft, rate);
        }
    }
    if (!wasSuspended) {
        Recalculate(0);
        UpdateAllViews(nullptr, 0, nullptr);
    }
}

void CEstimateDoc::RefreshCraftRate(CParagraph* line, CCraftSet& seen)
{
    if (line->GetType() != kEstimateCostType || !line->GetCostRecord()) return;
    const std::string& craft = line->GetCostRecord()->CraftCode;
    // Only the first line of each craft goes further, so its rate is the one applied and later
    // lines of that craft are skipped.
    if (!seen.Insert(craft)) return;
    // The record is stored anew, with the same craft.
    const std::string copy = craft;
    // The craft is passed as a copy because the reference above points into the very record that
    // this call replaces.
    static_cast<CParagraphPT_ESTCOST*>(line)->ApplyCraftRate(copy, line->GetCostRecord()->LaborRate);
}

// Reapplies each craft's rate across the estimate, taking it from the first line that uses the
// craft. The set of crafts already seen lives for one pass, so a new call starts afresh.
void CEstimateDoc::RefreshCraftRates()
{
    CBusyStatus busy(IDS_UPDATING_LABOR);
    const bool wasSuspended = AreUpdatesSuspended();
    {
        SuspendUpdatesScope suspend(*this);
        CCraftSet seen;
        for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) RefreshCraftRate(m_paragraphs.GetNext(pos), seen);
    }
    if (!wasSuspended) {
        Recalculate(0);
        UpdateAllViews(nullptr, 0, nullptr);
    }
}
