// Editing a costbook page: every change of a page paragraph becomes a user record of the
// attached user costbook (the costbook file itself is never written), and each step can be
// undone. Undo records never hold paragraph pointers or list positions: pages are dropped and
// read again under them, so each record names its paragraphs by costbook record number and
// user-record place (CUndoAnchor) and finds them again when undone; a record whose paragraph is
// gone is dropped.
#include "costdesk/costbook/CostBookDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/paragraphs/TextPosition.h"
#include "costdesk/model/ParaViewHint.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/PlainParagraphTypes.h"
#include "platform/ui/ui.h"

#include <algorithm>

namespace ui = platform::ui;

namespace {

// One change notice at a time in the whole program: a notice raised while a user-costbook
// operation changes paragraphs is not turned into another record.
bool g_handlingChangeNotice = false;

// Sets the flag for one notice and clears it on every way out, a thrown exception included. It
// clears to false rather than to the earlier value, which is enough because OnParagraphChanged
// tests the flag before it builds a guard, so guards do not nest.
class ChangeNoticeGuard {
public:
    ChangeNoticeGuard() { g_handlingChangeNotice = true; }
    ~ChangeNoticeGuard() { g_handlingChangeNotice = false; }
    ChangeNoticeGuard(const ChangeNoticeGuard&) = delete;
    ChangeNoticeGuard& operator=(const ChangeNoticeGuard&) = delete;
};

// ShowUserChange and FindPageStart both pass over these types, so a paragraph used as a landmark
// by one is not a type the other ignores.
bool IsPageOrHeading(int type) { return type == 1 || type == 2 || type == 3; }

// Paragraph type codes of the new-section lines.
using namespace paragraph_type;

} // namespace

// ---- anchors ----

CUndoAnchor CCostBookDoc::AnchorOf(const CParagraph* paragraph) const
{
    CUndoAnchor anchor;
    if (!paragraph) return anchor;
    anchor.recordNumber = paragraph->GetRecordRef();
    // kReplace is the starting value. It stays for a plain costbook paragraph, and also for a user
    // paragraph whose record cannot be found in the user costbook.
    anchor.position = CV2UserBookRec::kReplace;
    anchor.valid = true;
    if (paragraph->IsContinuation() && m_userBook) {
        if (const CUserBookRecList* list = m_userBook->FindRecordList(paragraph->GetRecordRef())) {
            int index = -1;
            // User records are looked up by the root, the paragraph that the one on the page
            // continues.
            const auto* root = static_cast<const CParagraph*>(paragraph->GetRoot());
            if (const CUserBookRec* record = CUserCostBook::FindRecordOfParagraph(*list, root, index)) {
                anchor.position = record->m_position;
                anchor.subPosition = record->m_subPosition;
            }
        }
    }
    return anchor;
}

// Walks the loaded paragraphs from the head and returns the first that fits, or null when the
// anchor is not valid or its paragraph is not in the list.
POSITION CCostBookDoc::ResolveAnchor(const CUndoAnchor& anchor) const
{
    if (!anchor.valid) return nullptr;
    for (POSITION position = m_paragraphs.GetHeadPosition(); position;) {
        POSITION here = position;
        const CParagraph* paragraph = m_paragraphs.GetNext(position);
        // The record number alone is not enough: a paragraph the user inserted carries the number
        // of the costbook paragraph it was inserted at, so the place is compared as well.
        if (paragraph->GetRecordRef() != anchor.recordNumber) continue;
        if (anchor.position == CV2UserBookRec::kReplace) {
            // The costbook paragraph itself, whether or not the user replaced it.
            if (!paragraph->IsContinuation() || (m_userBook && m_userBook->IsReplacement(paragraph))) return here;
        } else if (paragraph->IsContinuation() && m_userBook &&
                   m_userBook->IsParagraphAt(paragraph, anchor.position, anchor.subPosition)) {
            return here;
        }
    }
    return nullptr;
}

// ---- the change notice ----

int CCostBookDoc::OnParagraphChanged(CParagraph* paragraph)
{
    // Changes made under a LoadingScope stop here, which is how the other methods fill paragraphs
    // without creating user records. The result is TRUE whether or not anything was recorded.
    if (IsLoading() || g_handlingChangeNotice || !m_attached || !m_userBook || !paragraph) return TRUE;
    ChangeNoticeGuard guard;
    if (!paragraph->IsContinuation() && paragraph->GetContinuation()) {
        // The root of a user record: the record is committed through its paragraph on the page.
        // Without one on the page there is nothing to commit.
        for (POSITION position = m_paragraphs.GetHeadPosition(); position;) {
            CParagraph* candidate = m_paragraphs.GetNext(position);
            if (candidate->IsContinuation() && candidate->GetRoot() == paragraph) {
                SetModifiedFlag(TRUE);
                m_userBook->CommitParagraphEdit(candidate);
                break;
            }
        }
    } else if (!paragraph->IsContinuation()) {
        // A costbook paragraph that has no user record yet: its first change creates the
        // replacement.
        SetModifiedFlag(TRUE);
        m_userBook->ReplaceParagraph(paragraph);
    } else {
        // The paragraph already stands for a user record, so that record is updated and no second
        // one is made.
        SetModifiedFlag(TRUE);
        m_userBook->CommitParagraphEdit(paragraph);
    }
    return TRUE;
}

// ---- deleting ----

void CCostBookDoc::StampMatrixId(CParagraph* paragraph, bool createMissing)
{
    const CLSID& matrixId = GetCostbookHeader().GetMatrixId();
    const bool stampAll = matrixId == kStampAllClasses[0] || matrixId == kStampAllClasses[1];
    const CParagraphAttributes* attributes = paragraph->GetAttributes();
    // A paragraph without attributes gets new ones only when the caller asks for it and the
    // costbook's matrix id is one of the two stamp-all ids.
    if (!attributes && !(createMissing && stampAll)) return;
    // With a stamp-all id, existing attributes are stamped even if they hold no keys. With another
    // id that is not null, only attributes with keys are stamped; with a null id that is not a
    // stamp-all one, nothing changes.
    if (stampAll || (!matrixId.IsNull() && attributes && attributes->HasAnyKeys())) {
        CParagraphAttributes stamped = attributes ? *attributes : CParagraphAttributes();
        stamped.SetMatrixId(matrixId);
        paragraph->SetAttributes(stamped);
    }
}

void CCostBookDoc::RestoreFromCostBook(CParagraph* paragraph)
{
    // The link to the user record is cut first, so the paragraph counts as a costbook paragraph
    // again even if the read below throws.
    paragraph->SetContinuationOf(nullptr);
    // The archive reads from the file's current position, so the seek has to come before it is
    // built.
    SeekRecord(paragraph->GetRecordRef());
    CArchive ar(m_file.get(), CArchive::load, 128);
    CCostBookRec record;
    // The archive's exceptions go to the caller: the paragraph keeps its costbook record number
    // and is read again with the page.
    record.Read(IsEnciphered(), ar);
    ar.Close();
    // Without this scope the refill would reach OnParagraphChanged as an edit and turn the
    // costbook text straight back into a user replacement.
    LoadingScope loading(*this);
    // Attributes of the user's version must not survive under the costbook text.
    paragraph->ClearAttributes();
    record.FillParagraph(paragraph);
    StampMatrixId(paragraph, true);
}

BOOL CCostBookDoc::DeleteParagraphAt(POSITION position)
{
    if (!position || !m_paragraphs.HasNode(position)) return FALSE;
    CParagraph* paragraph = m_paragraphs.GetAt(position);
    // A costbook paragraph is never removed; nothing is recorded for a refused delete.
    if (!paragraph->IsContinuation() || !m_attached || !m_userBook) return FALSE;
    // Must come before the user record is deleted: the undo record reads from the user costbook
    // whether this is a replacement and where its record stands.
    RecordDeleteUndo(paragraph);
    // Asked now because the answer depends on the record that the next call deletes, and it
    // decides below whether the paragraph is refilled or removed.
    const bool replacement = m_userBook->IsReplacement(paragraph);
    m_userBook->DeleteUserParagraph(paragraph);
    if (replacement) {
        RestoreFromCostBook(paragraph);
        CParaViewHint hint;
        hint.m_paragraphs.AddTail(paragraph);
        hint.m_layout = 1;
        SetModifiedFlag(TRUE);
        if (!AreUpdatesSuspended()) UpdateAllViews(nullptr, 0, &hint);
        // The hint only borrowed the paragraph, which stays in the page list, so the hint's list
        // is emptied before the hint is destroyed.
        hint.m_paragraphs.RemoveAll(false);
    } else {
        // The paragraph leaves the list before the views are told, so a redraw does not meet the
        // deleted object.
        m_paragraphs.RemoveAt(position);
        delete paragraph;
        if (!AreUpdatesSuspended()) UpdateAllViews(nullptr, 0, nullptr);
        SetModifiedFlag(TRUE);
    }
    return TRUE;
}

BOOL CCostBookDoc::DeleteParagraph(CParagraph* paragraph)
{
    POSITION position = FindParagraph(paragraph);
    if (!position) return FALSE;
    // DeleteParagraphAt marks the document modified only when a paragraph went.
    return DeleteParagraphAt(position);
}

// ---- inserting and replacing ----

POSITION CCostBookDoc::InsertParagraphAfter(POSITION position, CParagraph* paragraph)
{
    // On a null result the paragraph still belongs to the caller; on success the page list owns
    // it.
    if (!paragraph || !position || !m_paragraphs.HasNode(position) || !m_userBook) return nullptr;
    CParagraph* anchor = m_paragraphs.GetAt(position);
    paragraph->SetOwner(this);
    // The new paragraph takes its neighbour's costbook record number. That number and its place
    // among the user records are what ResolveAnchor later finds it by.
    paragraph->SetRecordRef(anchor->GetRecordRef());
    // The user costbook comes first: if it refuses the insert, the page list is left untouched.
    if (!m_userBook->InsertParagraphAfter(anchor, paragraph)) return nullptr;
    POSITION added = CVarLenRecPageDoc::InsertParagraphAfter(position, paragraph);
    // Recorded after the insert, unlike a change or a delete, because AnchorOf needs the new user
    // record to read the paragraph's place.
    if (added) RecordInsertUndo(paragraph);
    return added;
}

POSITION CCostBookDoc::InsertParagraphBefore(POSITION position, CParagraph* paragraph)
{
    if (!paragraph || !position || !m_paragraphs.HasNode(position) || !m_userBook) return nullptr;
    CParagraph* anchor = m_paragraphs.GetAt(position);
    paragraph->SetOwner(this);
    paragraph->SetRecordRef(anchor->GetRecordRef());
    if (!m_userBook->InsertParagraphBefore(anchor, paragraph)) return nullptr;
    POSITION added = CVarLenRecPageDoc::InsertParagraphBefore(position, paragraph);
    if (added) RecordInsertUndo(paragraph);
    return added;
}

void CCostBookDoc::ReplaceParagraphAt(POSITION position, const CParagraph* source)
{
    if (!position || !source || !m_paragraphs.HasNode(position) || !m_userBook) return;
    CParagraph* paragraph = m_paragraphs.GetAt(position);
    // Taken before the copy below, while the paragraph still has its old text and costs.
    RecordUndo(paragraph);
    if (paragraph->IsContinuation()) {
        auto* root = static_cast<CParagraph*>(paragraph->GetRoot());
        {
            // Keeps the copy from raising change notices; the edit is committed once, explicitly,
            // after the scope ends.
            LoadingScope loading(*this);
            // The record number is kept across CopyFrom, so the paragraph stays tied to its own
            // costbook record and not to the source's.
            const uint32_t record = root->GetRecordRef();
            root->CopyFrom(source, 0);
            root->SetRecordRef(record);
        }
        SetModifiedFlag(TRUE);
        m_userBook->CommitParagraphEdit(paragraph);
    } else {
        LoadingScope loading(*this);
        const uint32_t record = paragraph->GetRecordRef();
        paragraph->CopyFrom(source, 0);
        paragraph->SetRecordRef(record);
        SetModifiedFlag(TRUE);
        m_userBook->ReplaceParagraph(paragraph);
    }
}

BOOL CCostBookDoc::CutSelection(const CSelectionRange& selection)
{
    const int answer =
        ui::MessageBox(LoadDocumentString(IDS_COSTBOOK_CUT_RESTORES), {}, ui::MB_YESNO | ui::MB_ICONQUESTION);
    // Any answer but Yes leaves the page and the undo steps as they were.
    if (answer != ui::IDYES) return FALSE;
    EmptyUndoStack();
    LoadingScope loading(*this);
    ClearExtractList();
    const CTextPosition& start = selection.GetStart();
    const CTextPosition& stop = selection.GetStop();
    if (!start.m_position || !stop.m_position || !m_paragraphs.HasNode(start.m_position) ||
        !m_paragraphs.HasNode(stop.m_position))
        return TRUE;
    // The walk goes forward only, so the stop position must not stand before the start.
    for (POSITION position = start.m_position; position;) {
        POSITION here = position;
        CParagraph* paragraph = m_paragraphs.GetNext(position);
        // Worked out before the delete, and GetNext has already moved on, because the node at this
        // position may be gone afterwards.
        const bool last = here == stop.m_position;
        // Costbook lines in the selection stay. Lines the user inserted are removed, and replaced
        // lines go back to their costbook text.
        if (paragraph->IsContinuation()) DeleteParagraphAt(here);
        if (last) break;
    }
    // The deletes above recorded steps of their own; a cut is not undone.
    EmptyUndoStack();
    return TRUE;
}

int CCostBookDoc::InsertNewSection(const CNewSectionInfo& section, POSITION position, bool before)
{
    LoadingScope loading(*this);
    // All lines are built before the first is inserted, so if building one throws, the page is
    // unchanged and the finished ones are freed.
    std::vector<std::unique_ptr<CParagraph>> lines;
    auto make = [&](int type, const std::string& text) -> CParagraph* {
        std::unique_ptr<CParagraph> paragraph(CreateParagraphObject(type));
        if (!paragraph) throw std::bad_alloc();
        paragraph->SetOwner(this);
        if (!text.empty()) paragraph->SetText(text);
        lines.push_back(std::move(paragraph));
        return lines.back().get();
    };
    CParagraphAttributes kindTabs;
    kindTabs.SetTabs(ParagraphTypeTag(section.sectionKind));
    make(kHeading1, section.heading);
    make(kHeading2, section.subheading)->SetAttributes(kindTabs);
    if (!section.noDescription) make(kTextNoEdit, section.description)->SetAttributes(kindTabs);
    if (section.boldTextLine) {
        CParagraphAttributes bold;
        bold.SetBold(0, 0xFFFF);
        make(kText, section.heading)->SetAttributes(bold);
    }
    if (section.graphicLineBefore) make(kGraphicLine, std::string());
    if (section.sampleLine) make(section.sectionKind, "Sample\t");
    if (section.graphicLineAfter) make(kGraphicLine, std::string());

    POSITION at = position;
    for (auto& line : lines) {
        CParagraph* paragraph = line.release();
        // Both ways keep the lines in order. Inserting A and B before P always uses P: A P, then A
        // B P. Inserting them after P moves along with the last line added: P A, then P A B. Each
        // line records its own undo step.
        POSITION added = before ? InsertParagraphBefore(position, paragraph) : InsertParagraphAfter(at, paragraph);
        // A refused line is freed here and skipped; the next one goes after the last line that was
        // accepted.
        if (!added) {
            delete paragraph;
            continue;
        }
        at = added;
    }
    return 0;
}

// ---- recording ----

void CCostBookDoc::SaveCarets(CCostBookUndoRecord& record)
{
    for (size_t i = 0; i < GetObserverCount(); ++i) {
        CDocumentObserver* observer = GetObserver(i);
        if (auto* view = dynamic_cast<CCostBookCaretView*>(observer)) {
            CCaretHint hint;
            hint.view = observer;
            view->SaveCaretHint(hint);
            // Set again after the view has filled the hint, because RestoreCarets finds the view
            // by this pointer.
            hint.view = observer;
            record.carets.push_back(hint);
        }
    }
}

void CCostBookDoc::RestoreCarets(const CCostBookUndoRecord& record)
{
    for (const CCaretHint& hint : record.carets) {
        // Only a view still open on this document is told; a closed one's pointer is stale.
        for (size_t i = 0; i < GetObserverCount(); ++i) {
            if (GetObserver(i) != hint.view) continue;
            if (auto* view = dynamic_cast<CCostBookCaretView*>(hint.view)) view->RestoreCaretHint(hint);
            break;
        }
    }
}

void CCostBookDoc::PushUndo(CCostBookUndoRecord record)
{
    // Undo deletes and inserts through the same methods as the user does. Without this test each
    // undo would push a step that reverses it, and the next undo would bring the change back.
    if (m_undoing) return;
    m_undo.push_back(std::move(record));
}

void CCostBookDoc::RecordUndo(CParagraph* paragraph)
{
    if (!paragraph) return;
    CCostBookUndoRecord record;
    record.kind = CCostBookUndoRecord::kChange;
    record.typeCode = paragraph->GetType();
    // Decides how Undo works: a user paragraph gets its old text back, while a costbook paragraph
    // has the replacement deleted.
    record.wasUserParagraph = paragraph->IsContinuation();
    record.text = paragraph->GetText();
    if (ParagraphTypeHasCosts(paragraph->GetType()) && paragraph->GetCostRecord()) {
        record.hasCosts = true;
        // Copied by value, so the step does not depend on the paragraph staying alive.
        record.costs = *paragraph->GetCostRecord();
    }
    // For a costbook paragraph this is taken before the replacement exists and says kReplace.
    // ResolveAnchor accepts the replacement for such an anchor, so the step still finds its
    // paragraph after the change.
    record.paragraph = AnchorOf(paragraph);
    SaveCarets(record);
    PushUndo(std::move(record));
}

void CCostBookDoc::RecordInsertUndo(CParagraph* paragraph)
{
    if (!paragraph) return;
    CCostBookUndoRecord record;
    record.kind = CCostBookUndoRecord::kInsert;
    record.typeCode = paragraph->GetType();
    // The place is all that undoing an insert needs, since it simply deletes the paragraph there.
    record.paragraph = AnchorOf(paragraph);
    SaveCarets(record);
    PushUndo(std::move(record));
}

void CCostBookDoc::RecordDeleteUndo(CParagraph* paragraph)
{
    if (!paragraph) return;
    CCostBookUndoRecord record;
    record.kind = CCostBookUndoRecord::kDelete;
    record.typeCode = paragraph->GetType();
    record.text = paragraph->GetText();
    if (ParagraphTypeHasCosts(paragraph->GetType()) && paragraph->GetCostRecord()) {
        record.hasCosts = true;
        record.costs = *paragraph->GetCostRecord();
    }
    record.wasReplacement = m_userBook && m_userBook->IsReplacement(paragraph);
    // Only a replacement leaves a paragraph behind to anchor to. An inserted paragraph vanishes
    // with its record and is put back after its predecessor.
    if (record.wasReplacement) record.paragraph = AnchorOf(paragraph);
    if (POSITION position = FindParagraph(paragraph)) {
        // GetPrev returns the current paragraph and steps the position back. At the head of the
        // list the position becomes null and no predecessor is recorded.
        m_paragraphs.GetPrev(position);
        if (position) record.previous = AnchorOf(m_paragraphs.GetAt(position));
    }
    SaveCarets(record);
    PushUndo(std::move(record));
}

void CCostBookDoc::PopUndoRecord()
{
    if (!m_undo.empty()) m_undo.pop_back();
}

// ---- undoing ----

bool CCostBookDoc::IsUndoable(const CCostBookUndoRecord& record) const
{
    // Only the loaded pages are searched, so a step whose paragraph is not among them counts as
    // not undoable.
    switch (record.kind) {
    case CCostBookUndoRecord::kDelete:
        // A replacement comes back over its costbook paragraph; anything else goes after the
        // paragraph that stood before it, so a delete at the head of the list cannot come back.
        if (!record.previous.valid) return false;
        return ResolveAnchor(record.wasReplacement ? record.paragraph : record.previous) != nullptr;
    default:
        return ResolveAnchor(record.paragraph) != nullptr;
    }
}

bool CCostBookDoc::CanUndo()
{
    while (!m_undo.empty()) {
        if (IsUndoable(m_undo.back())) return true;
        m_undo.pop_back();
        return false;
    }
    return false;
}

BOOL CCostBookDoc::RestoreDeletedParagraph(const CCostBookUndoRecord& record)
{
    if (record.wasReplacement) {
        POSITION position = ResolveAnchor(record.paragraph);
        if (!position) return FALSE;
        CParagraph* paragraph = m_paragraphs.GetAt(position);
        if (record.hasCosts) {
            // The costs go in silently, so that the notice raised by SetText finds them already in
            // place.
            LoadingScope loading(*this);
            paragraph->SetCosts(&record.costs, 1);
        }
        // Through the change notice: the user's text becomes a new replacement.
        paragraph->SetText(record.text);
        CParaViewHint hint;
        hint.m_paragraphs.AddTail(paragraph);
        hint.m_layout = 1;
        SetModifiedFlag(TRUE);
        if (!AreUpdatesSuspended()) UpdateAllViews(nullptr, 0, &hint);
        hint.m_paragraphs.RemoveAll(false);
        return TRUE;
    }
    POSITION previous = ResolveAnchor(record.previous);
    if (!previous) return FALSE;
    std::unique_ptr<CParagraph> paragraph(CreateParagraphObject(record.typeCode));
    if (!paragraph) return FALSE;
    {
        // The new paragraph is not on the page yet, so filling it must not count as an edit.
        LoadingScope loading(*this);
        paragraph->SetOwner(this);
        if (record.hasCosts) paragraph->SetCosts(&record.costs, 1);
        paragraph->SetText(record.text);
    }
    if (!InsertParagraphAfter(previous, paragraph.get())) return FALSE;
    // Ownership is given up only after the insert succeeded; a refused paragraph is freed by the
    // unique_ptr.
    paragraph.release();
    return TRUE;
}

BOOL CCostBookDoc::Undo()
{
    if (!CanUndo()) return FALSE;
    // The step leaves the stack before it is carried out, so it is used up even if it fails or
    // throws.
    CCostBookUndoRecord record = std::move(m_undo.back());
    m_undo.pop_back();
    m_undoing = true;
    BOOL result = FALSE;
    try {
        switch (record.kind) {
        case CCostBookUndoRecord::kChange: {
            POSITION position = ResolveAnchor(record.paragraph);
            CParagraph* paragraph = position ? m_paragraphs.GetAt(position) : nullptr;
            if (!paragraph) break;
            if (record.wasUserParagraph) {
                // The costs go back only if the paragraph found now is of a type that has them.
                if (record.hasCosts && ParagraphTypeHasCosts(paragraph->GetType())) {
                    LoadingScope loading(*this);
                    paragraph->SetCosts(&record.costs, 1);
                }
                paragraph->SetText(record.text);
                // Its text is set whole: the views lay it out again.
                CParaViewHint hint;
                hint.m_paragraphs.AddTail(paragraph);
                hint.m_layout = 1;
                SetModifiedFlag(TRUE);
                if (!AreUpdatesSuspended()) UpdateAllViews(nullptr, 0, &hint);
                hint.m_paragraphs.RemoveAll(false);
                result = TRUE;
            } else if (paragraph->IsContinuation()) {
                // The change made the replacement: deleting it shows the costbook line again.
                result = DeleteParagraph(paragraph);
            } else {
                // The paragraph already shows its costbook text, so there is nothing left to take
                // back and the step counts as done.
                result = TRUE;
            }
            break;
        }
        case CCostBookUndoRecord::kInsert: {
            POSITION position = ResolveAnchor(record.paragraph);
            if (position) result = DeleteParagraph(m_paragraphs.GetAt(position));
            break;
        }
        case CCostBookUndoRecord::kDelete:
            result = RestoreDeletedParagraph(record);
            break;
        }
        // Comes last, so the carets are put back into the paragraphs as they stand after the step.
        RestoreCarets(record);
    } catch (...) {
        // If the flag stayed set, PushUndo would drop every later step.
        m_undoing = false;
        throw;
    }
    m_undoing = false;
    return result;
}

// ---- stepping through user changes ----

POSITION CCostBookDoc::ShowUserChange(CParagraphAnchor& anchor)
{
    // Relies on m_userChange, which GoToFirstUserChange or GoToUserChange has just filled.
    const uint32_t page = PageOfRecord(m_userChange.recordNumber);
    {
        CWaitCursor wait;
        // The pages are read again here, so positions and paragraph pointers taken earlier must
        // not be used afterwards; the change is searched for afresh below.
        RebuildPages(page, kJump, kSendHint);
    }
    POSITION found = nullptr;
    for (POSITION position = m_paragraphs.GetHeadPosition(); position && !found;) {
        POSITION here = position;
        CParagraph* paragraph = m_paragraphs.GetNext(position);
        if (paragraph->IsContinuation() && paragraph->GetRecordRef() == m_userChange.recordNumber && m_userBook &&
            m_userBook->IsParagraphAt(paragraph, static_cast<uint16_t>(m_userChange.position),
                                      m_userChange.subPosition))
            found = here;
    }
    // The caller's anchor is filled in only once the change has been found on the page.
    if (!found) return nullptr;
    // FindPageStart adds the first two fields to get its page, so the page goes in the first and
    // zero in the second.
    anchor.m_position1 = static_cast<int32_t>(page);
    anchor.m_position2 = 0;
    anchor.m_position3 = static_cast<int32_t>(m_userChange.recordNumber);
    // Packs the place into one number: position 2 with sub-position 5 gives 2 * 65536 + 5 =
    // 131077. The sub-position must fit in 16 bits or it would run into the position.
    anchor.m_position4 = static_cast<int32_t>((m_userChange.position << 16) | m_userChange.subPosition);
    anchor.m_lastWord = static_cast<int32_t>(m_userChange.found);
    anchor.Clear();
    int32_t count = 0;
    POSITION position = found;
    // Steps off the change itself; the search for a landmark starts with the paragraph before it.
    m_paragraphs.GetPrev(position);
    while (position) {
        CParagraph* paragraph = m_paragraphs.GetPrev(position);
        if (IsPageOrHeading(paragraph->GetType()) || ParagraphTypeIsGenerated(paragraph->GetType())) continue;
        // Empty paragraphs are counted but not used as the landmark. With a text line, an empty
        // line and then the change, the empty line counts 1 and the text line is set with 2.
        ++count;
        if (!paragraph->GetText().empty()) {
            anchor.Set(*paragraph, count);
            break;
        }
    }
    return found;
}

POSITION CCostBookDoc::GoToFirstUserChange(CParagraphAnchor& anchor)
{
    // Fills m_userChange with the first change, which is also where GoToUserChange goes on from.
    if (!m_userBook || !m_userBook->GetFirstChange(m_userChange)) return nullptr;
    return ShowUserChange(anchor);
}

POSITION CCostBookDoc::GoToUserChange(CParagraphAnchor& anchor)
{
    // Moves m_userChange on from the change shown last. Null means there is no further change or
    // it could not be found on its page.
    if (!m_userBook || !m_userBook->GetNextChange(m_userChange)) return nullptr;
    return ShowUserChange(anchor);
}

POSITION CCostBookDoc::FindPageStart(const CParagraphAnchor& anchor, uint32_t recordNumber, bool useRecord)
{
    // Added in 64 bits so that two large 32-bit values cannot overflow before the range checks.
    int64_t target = static_cast<int64_t>(anchor.m_position1) + anchor.m_position2;
    const uint32_t lastPage = GetLastPage();
    bool beyondEnd = false;
    if (target < 0) target = 0;
    // With a last page of 10, an anchor of 9 plus 3 asks for page 12: page 10 is loaded and the
    // tail of the list is returned. A negative sum becomes page 0.
    if (target > static_cast<int64_t>(lastPage)) {
        target = lastPage;
        beyondEnd = true;
    }
    {
        CWaitCursor wait;
        RebuildPages(static_cast<uint32_t>(target), kJump, kSendHint);
    }
    if (beyondEnd) return m_paragraphs.GetTailPosition();
    POSITION start = nullptr;
    const uint32_t page = static_cast<uint32_t>(target);
    // Turns a page number into an index among the loaded pages: with 4 loaded first, page 6 has
    // index 2. The first test keeps the unsigned subtraction from wrapping round.
    if (page >= m_firstLoadedPage && page - m_firstLoadedPage < m_pageStarts.size())
        start = m_pageStarts[page - m_firstLoadedPage];
    if (!start) return nullptr;
    if (useRecord) {
        // If the record is not on the loaded pages, the search still begins at the start of the
        // page.
        if (POSITION byRecord = FindParagraphByRecord(recordNumber)) start = byRecord;
    }
    POSITION position = start;
    // Looks for the anchor's landmark. On a match the position already stands one paragraph past
    // it; without a match it is null, the next loop is skipped and null is returned.
    while (position) {
        CParagraph* paragraph = m_paragraphs.GetNext(position);
        if (anchor.Matches(*paragraph)) break;
    }
    // From there the first paragraph with text that is neither a page or heading line nor a
    // generated one is the result.
    while (position) {
        POSITION here = position;
        CParagraph* paragraph = m_paragraphs.GetNext(position);
        const int type = paragraph->GetType();
        if (!IsPageOrHeading(type) && !ParagraphTypeIsGenerated(type) && !paragraph->GetText().empty()) return here;
    }
    return nullptr;
}
