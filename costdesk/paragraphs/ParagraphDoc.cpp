/*
 * Keeps a document's paragraphs in an ordered, owning list and carries out the edits made to them.
 * An edit finds its paragraph by POSITION or pointer, changes the paragraph or the list, sets the
 * modified flag and then tells the views through Notify, which is silent while updates are
 * suspended. Insertions are held to a paragraph limit, and deletions take a paragraph off the list
 * before freeing it. The archive code reads and writes page layout, paragraphs and two document
 * values in one fixed order.
 */
#include "costdesk/paragraphs/ParagraphDoc.h"

#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"

#include <algorithm>

IMPLEMENT_SERIAL(CPageLayout, CObject, 1)

namespace {

// A new empty text paragraph owned by doc (and by the caller until it is handed over).
std::unique_ptr<CParagraph> NewTextParagraph(CParagraphOwner* owner, const std::string& text)
{
    std::unique_ptr<CParagraph> paragraph(CreateParagraphObject(CParagraphPT_TEXT::TypeCode));
    paragraph->SetOwner(owner);
    if (!text.empty()) paragraph->SetText(text);
    return paragraph;
}

} // namespace

CParagraphDoc::CParagraphDoc() = default;

// Without a table there are no type defaults, and GetTypeDefault and FindStyleDef then return
// null.
CParagraphDoc::CParagraphDoc(const StyleTableEntry* table, int count)
    : m_typeDefaults(table ? std::make_unique<CTypeDefaultStyles>(table, count) : nullptr)
{
}

CParagraphDoc::~CParagraphDoc()
{
    DeleteAllParagraphs();
}

void CParagraphDoc::DeleteAllParagraphs()
{
    m_paragraphs.RemoveAll(true);
    m_extractList.RemoveAll(true);
}

BOOL CParagraphDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument()) return FALSE;
    // A new document starts with one empty text paragraph, so there is a paragraph to type into.
    std::unique_ptr<CParagraph> paragraph = NewTextParagraph(this, std::string());
    m_paragraphs.AddTail(paragraph.release());
    OnContentsChanged();
    // Comes last, so that a document nobody has edited yet does not count as modified.
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CParagraphDoc::DeleteContents()
{
    CDocument::DeleteContents();
    ResetDocValues();
    DeleteAllParagraphs();
}

// ---- CParagraphOwner ----

const CStyle* CParagraphDoc::GetTypeDefault(int type, int variant) const
{
    // Only the type is checked here, valid from 0 to PARAGRAPH_TYPE_COUNT - 1; the variant is
    // passed on as given.
    if (!m_typeDefaults || type < 0 || type >= PARAGRAPH_TYPE_COUNT) return nullptr;
    return m_typeDefaults->Get(type, variant);
}

const StyleDescriptor* CParagraphDoc::FindStyleDef(int type) const
{
    return m_typeDefaults ? m_typeDefaults->FindStyleDef(type) : nullptr;
}

bool CParagraphDoc::UsesAreaFactors() const
{
    return const_cast<CParagraphDoc*>(this)->GetMatrixInfo()->HasEnabledFactors();
}

const CMatrixAdjustments* CParagraphDoc::GetMatrixMap() const
{
    return const_cast<CParagraphDoc*>(this)->GetMatrixInfo();
}

// The default does nothing with the paragraph and answers TRUE.
int CParagraphDoc::OnParagraphChanged(CParagraph*) { return TRUE; }

// ---- non-virtual operations ----

BOOL CParagraphDoc::LayoutParagraphs(CDC* dc, int32_t width, int32_t height, BOOL onlyMarked)
{
    if (m_paragraphs.IsEmpty()) return FALSE;
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        CParagraph* paragraph = m_paragraphs.GetNext(pos);
        // Skipped paragraphs do not affect the result: it is FALSE only for an empty list, and
        // TRUE even when no paragraph needed layout.
        if (onlyMarked && !paragraph->NeedsLayout()) continue;
        paragraph->Layout(dc, width, height);
    }
    return TRUE;
}

int CParagraphDoc::GetLineLengthAt(POSITION position, int line, uint32_t layoutFlags) const
{
    // HasNode guards against a position kept from before its paragraph was removed; the editing
    // methods test theirs in the same way.
    if (!position || m_paragraphs.IsEmpty() || !m_paragraphs.HasNode(position)) return 0;
    const CParagraph* paragraph = m_paragraphs.GetAt(position);
    return paragraph ? paragraph->GetLineCharCount(line, layoutFlags) : 0;
}

POSITION CParagraphDoc::FindParagraph(const CParagraph* paragraph) const
{
    return paragraph ? m_paragraphs.FindIndexed(paragraph) : nullptr;
}

POSITION CParagraphDoc::FindParagraphByRecord(uint32_t record) const
{
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        // GetNext moves pos on while returning the current paragraph, so the position to return
        // has to be saved first.
        POSITION at = pos;
        if (m_paragraphs.GetNext(pos)->GetRecordRef() == record) return at;
    }
    return nullptr;
}

// ---- notifications ----

void CParagraphDoc::Notify(CObject* hint)
{
    // While updates are suspended the hint is dropped, not queued, so whoever suspends them must
    // notify afterwards.
    if (m_updatesSuspended == 0) UpdateAllViews(nullptr, 0, hint);
}

// Does not tell the views; callers follow it with Notify once the list is in its final state.
void CParagraphDoc::Changed()
{
    OnContentsChanged();
    SetModifiedFlag(TRUE);
}

// ---- editing ----

BOOL CParagraphDoc::InsertTextAt(CDC* dc, POSITION position, char character, uint32_t layoutFlags, int line,
                                 int column)
{
    if (!position || !m_paragraphs.HasNode(position)) return FALSE;
    CParaViewHint hint;
    CParagraph* paragraph = m_paragraphs.GetAt(position);
    int result = paragraph->InsertText(dc, &hint, std::string(1, character), layoutFlags, line, column);
    // A result of zero leaves the modified flag alone and the views untold.
    if (result) {
        SetModifiedFlag(TRUE);
        Notify(&hint);
    }
    return result;
}

BOOL CParagraphDoc::DeleteCharAt(CDC* dc, POSITION position, uint32_t layoutFlags, int line, int column)
{
    if (!position || !m_paragraphs.HasNode(position)) return FALSE;
    CParaViewHint hint;
    hint.m_layout = 1;
    CParagraph* paragraph = m_paragraphs.GetAt(position);
    if (!paragraph->IsKindOf(RUNTIME_CLASS(CParagraphPT_TEXT))) return FALSE;
    if (column < 0 && line <= 0) {
        // A backspace before the first character joins this paragraph to the one before.
        POSITION before = position;
        // Moves before to the preceding position; it becomes null when this is the first
        // paragraph, which has nothing to join.
        m_paragraphs.GetPrev(before);
        if (!before) return FALSE;
        CParagraph* previous = m_paragraphs.GetAt(before);
        if (previous->GetType() == CParagraphPT_TEXT::TypeCode) {
            // Both texts are read before the deletion below frees this paragraph: "ab" followed by
            // "cd" leaves "abcd" in the previous one. DeleteParagraphAt also sets the modified
            // flag and tells the views.
            previous->SetText(previous->GetExportText(layoutFlags, 0) + paragraph->GetExportText(layoutFlags, 0));
            DeleteParagraphAt(position);
            return TRUE;
        }
        // After anything else only a single empty line goes.
        if (paragraph->GetLineCharCount(std::max(line, 0), layoutFlags) != 0 || paragraph->GetLineCount(layoutFlags) > 1)
            return FALSE;
        DeleteParagraph(paragraph);
        return TRUE;
    }
    int result = paragraph->DeleteChar(dc, &hint, layoutFlags, line, column);
    if (result) {
        SetModifiedFlag(TRUE);
        // DeleteChar may have put the paragraph in the hint already; the test keeps it from being
        // listed twice.
        if (!hint.m_paragraphs.Contains(paragraph)) hint.m_paragraphs.AddHead(paragraph);
        Notify(&hint);
    }
    return result;
}

bool CParagraphDoc::HasRoomFor(size_t count) const
{
    const size_t limit = GetParagraphLimit();
    const size_t held = static_cast<size_t>(std::max(m_paragraphs.GetCount(), 0));
    // A limit of 0 means no limit. Testing held <= limit first keeps the unsigned subtraction from
    // wrapping when the list is already over it. With a limit of 100 and 98 held, a count of 2
    // fits and 3 does not.
    return limit == 0 || (held <= limit && count <= limit - held);
}

// Unlike HasRoomFor, this also reports the limit to the user's side, so it belongs where an edit
// is really being tried.
bool CParagraphDoc::CheckRoomFor(size_t count)
{
    if (HasRoomFor(count)) return true;
    ReportParagraphLimit();
    return false;
}

BOOL CParagraphDoc::SplitParagraphAt(POSITION position, uint32_t layoutFlags, int line, int column)
{
    if (!position || !m_paragraphs.HasNode(position)) return FALSE;
    // Tested before anything is changed, so a full document keeps its paragraph whole.
    if (!CheckRoomFor(1)) return FALSE;
    CParaViewHint hint;
    CParagraph* paragraph = m_paragraphs.GetAt(position);
    // Both tests are needed: another paragraph type may share the CTextParagraph class, and it has
    // to go through SplitAt below.
    if (auto* text = dynamic_cast<CTextParagraph*>(paragraph); text && paragraph->GetType() == CParagraphPT_TEXT::TypeCode) {
        // The text after the caret moves into a new paragraph after it; only the lines about the
        // break are laid out, and the views are told once.
        const long offset = static_cast<long>(paragraph->GetLineStart(line, layoutFlags)) + column;
        // A line starting at 40 with column 5 splits at 45; a negative sum becomes 0 and one past
        // the end becomes the text's size, leaving the new paragraph empty.
        const size_t at = static_cast<size_t>(std::clamp(offset, 0L, static_cast<long>(paragraph->GetTextStore().size())));
        std::unique_ptr<CParagraph> added = NewTextParagraph(this, std::string());
        // Ownership passes to the list below, so a plain pointer is kept for SplitInto.
        auto* second = static_cast<CTextParagraph*>(added.get());
        {
            // InsertParagraphAfter sends its own notification, which would reach the views before
            // the text has moved. The scope must end before the Notify below, or that one would be
            // lost too.
            SuspendUpdatesScope quiet(*this);
            if (!InsertParagraphAfter(position, added.release())) return FALSE;
            CReferenceDCUse dc;
            text->SplitInto(dc.Get(), &hint, at, *second);
        }
        SetModifiedFlag(TRUE);
        Notify(&hint);
        return TRUE;
    }
    std::string tail;
    // Zero means the paragraph was not split, and nothing is inserted; otherwise tail holds the
    // text for the new paragraph.
    int result = paragraph->SplitAt(layoutFlags, line, column, tail);
    if (!result) return result;
    std::unique_ptr<CParagraph> added = NewTextParagraph(this, tail);
    CParagraph* second = added.get();
    InsertParagraphAfter(position, added.release());
    hint.m_paragraphs.AddTail(paragraph);
    hint.m_paragraphs.AddTail(second);
    SetModifiedFlag(TRUE);
    hint.m_layout = 1;
    Notify(&hint);
    return result;
}

BOOL CParagraphDoc::DeleteParagraphAt(POSITION position)
{
    if (!position || !m_paragraphs.HasNode(position)) return FALSE;
    CParagraph* paragraph = m_paragraphs.GetAt(position);
    // Taken off the list before it is freed, so the list never holds a dangling pointer while
    // Changed and the views run.
    m_paragraphs.RemoveAt(position);
    delete paragraph;
    Changed();
    CParaViewHint hint;
    hint.m_layout = 1;
    Notify(&hint);
    return TRUE;
}

BOOL CParagraphDoc::DeleteParagraph(CParagraph* paragraph)
{
    // A paragraph that is not in this document's list is neither removed nor freed.
    POSITION position = FindParagraph(paragraph);
    if (!position) return FALSE;
    m_paragraphs.RemoveAt(position);
    delete paragraph;
    Changed();
    Notify(nullptr);
    return TRUE;
}

// A null position appends at the end. Ownership depends on the outcome: with a position from
// elsewhere the paragraph stays the caller's, but at the limit it is deleted here, so the caller
// must not use it after that.
POSITION CParagraphDoc::InsertParagraphAfter(POSITION position, CParagraph* paragraph)
{
    if (!paragraph || (position && !m_paragraphs.HasNode(position))) return nullptr;
    if (!CheckRoomFor(1)) {
        delete paragraph;
        return nullptr;
    }
    paragraph->SetOwner(this);
    POSITION added = position ? m_paragraphs.InsertAfter(position, paragraph) : m_paragraphs.AddTail(paragraph);
    Changed();
    Notify(nullptr);
    return added;
}

BOOL CParagraphDoc::InsertAfterParagraph(CParagraph* existing, CParagraph* paragraph)
{
    // When existing is not in the list, paragraph is left untouched; past this point the ownership
    // rules of InsertParagraphAfter apply.
    POSITION position = FindParagraph(existing);
    if (!position) return FALSE;
    return InsertParagraphAfter(position, paragraph) != nullptr;
}

// Mirrors InsertParagraphAfter, with the same ownership rules, except that a null position inserts
// at the head.
POSITION CParagraphDoc::InsertParagraphBefore(POSITION position, CParagraph* paragraph)
{
    if (!paragraph || (position && !m_paragraphs.HasNode(position))) return nullptr;
    if (!CheckRoomFor(1)) {
        delete paragraph;
        return nullptr;
    }
    paragraph->SetOwner(this);
    POSITION added = position ? m_paragraphs.InsertBefore(position, paragraph) : m_paragraphs.AddHead(paragraph);
    Changed();
    Notify(nullptr);
    return added;
}

BOOL CParagraphDoc::InsertBeforeParagraph(CParagraph* existing, CParagraph* paragraph)
{
    POSITION position = FindParagraph(existing);
    if (!position) return FALSE;
    return InsertParagraphBefore(position, paragraph) != nullptr;
}

// For adding without messages: a full list is not reported and the views are not told, so the
// caller has to update them. On FALSE the paragraph still belongs to the caller.
BOOL CParagraphDoc::AppendParagraph(CParagraph* paragraph)
{
    if (!paragraph || !HasRoomFor(1)) return FALSE;
    // Declared outside the try block so the handler can tell whether the paragraph had joined the
    // list when, say, OnContentsChanged threw.
    POSITION added = nullptr;
    try {
        paragraph->SetOwner(this);
        added = m_paragraphs.AddTail(paragraph);
        OnContentsChanged();
        SetModifiedFlag(TRUE);
        return TRUE;
    } catch (...) {
        // The paragraph stays the caller's when it could not be added.
        if (added && m_paragraphs.HasNode(added)) m_paragraphs.RemoveAt(added);
        return FALSE;
    }
}

// ---- walking ----

int CParagraphDoc::IndexOfParagraphIn(CParagraph* const* paragraphs, int count)
{
    if (!paragraphs || count <= 0) return -1;
    // The document's order decides, not the array's: with paragraphs A, B, C and the array {C, B},
    // B is met first and the result is 1.
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        CParagraph* paragraph = m_paragraphs.GetNext(pos);
        for (int i = 0; i < count; ++i)
            if (paragraphs[i] == paragraph) return i;
    }
    return -1;
}

CParagraph* CParagraphDoc::GetNextParagraph(const CParagraph* paragraph) const
{
    POSITION position = FindParagraph(paragraph);
    if (!position) return nullptr;
    // Called only to move position on; the paragraph it returns is the one passed in. Position is
    // null after the last one.
    m_paragraphs.GetNext(position);
    return position ? m_paragraphs.GetAt(position) : nullptr;
}

CParagraph* CParagraphDoc::FindParagraphOfTypeBackward(POSITION position, int type) const
{
    return m_paragraphs.FindLastOfType(type, 0, position);
}

CParagraph* CParagraphDoc::FindParagraphOfTypeForward(POSITION position, int type) const
{
    return m_paragraphs.FindFirstOfType(type, 0, position);
}

// Walks from the tail, so the first match met is the last of its type in the document.
POSITION CParagraphDoc::GetLastPositionOfType(int type) const
{
    for (POSITION pos = m_paragraphs.GetTailPosition(); pos;) {
        POSITION at = pos;
        if (m_paragraphs.GetPrev(pos)->GetType() == type) return at;
    }
    return nullptr;
}

POSITION CParagraphDoc::GetFirstPositionOfType(int type) const
{
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        POSITION at = pos;
        if (m_paragraphs.GetNext(pos)->GetType() == type) return at;
    }
    return nullptr;
}

// ---- archive ----

void CParagraphDoc::SerializeParagraphs(CArchive& ar, int fileVersion)
{
    // The layout comes first in both directions; the order here and below is the file format, so
    // storing and loading must change together.
    m_pageLayout.Serialize(ar);
    if (ar.IsStoring()) {
        m_paragraphs.Serialize(ar, fileVersion);
        ar << m_docValueA << m_docValueB;
        // Only storing clears the flag; the loading path leaves it as it was.
        SetModifiedFlag(FALSE);
        return;
    }
    // Every paragraph of the list belongs to this document, also when the archive fails part way:
    // those loaded are given it as they join the list, those it held before here.
    struct OwnerFix {
        CParagraphDoc& doc;
        int held;
        ~OwnerFix()
        {
            // Runs on normal return and when Serialize throws. Only the first held paragraphs are
            // visited, those in the list before loading, and the test of pos ends the walk early
            // if fewer are left.
            POSITION pos = doc.m_paragraphs.GetHeadPosition();
            for (int i = 0; i < held && pos; ++i) doc.m_paragraphs.GetNext(pos)->SetOwner(&doc);
        }
    } fix{*this, m_paragraphs.GetCount()};
    // The count in fix has to be taken before this call, which adds to the list; passing this
    // gives the loaded paragraphs their owner.
    m_paragraphs.Serialize(ar, fileVersion, this);
    ar >> m_docValueA >> m_docValueB;
}
