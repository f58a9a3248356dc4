// The overlay of a user costbook on costbook pages: merging records into a page as it loads,
// turning edits into records, keeping the loaded lists in step with the pages, and stepping
// through the changes of the file.
#include "costdesk/costbook/UserCostBook.h"

#include "costdesk/model/ParagraphList.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <new>

namespace {

// A root paragraph made from the record for the document; null when its type makes none.
CParagraph* MakeRoot(const CUserBookRec& record, CParagraphOwner* owner)
{
    // Running out of memory gives the same null as a type that makes no paragraph, so callers need
    // one test for both; other exceptions pass through.
    try {
        return CParagraph::CreateFromUserBookRec(record.GetData(), owner);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// The match is by the root's address, not by content, so two records with equal data stay
// distinct. A null root or a miss leaves index at -1.
CUserBookRec* CUserCostBook::FindRecordOfParagraph(const CUserBookRecList& list, const CParagraph* root, int& index)
{
    index = -1;
    if (!root) return nullptr;
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetAt(i)->GetParagraph() == root) {
            index = i;
            return list.GetAt(i);
        }
    }
    return nullptr;
}

// Goes from a page paragraph to its record in two steps: the record number picks the loaded list,
// then the paragraph's root picks the record in it. A paragraph without a root, or one whose list
// is not loaded, gives null. The outputs are filled once the list is found, even when no record
// matches, so callers must test the returned record before using them.
CUserBookRec* CUserCostBook::RecordOf(const CParagraph* paragraph, CUserBookRecList** listOut, int* indexOut) const
{
    if (!paragraph || !paragraph->IsContinuation()) return nullptr;
    CUserBookRecList* list = m_lists.Find(paragraph->GetRecordRef());
    if (!list) return nullptr;
    int index = -1;
    CUserBookRec* record =
        FindRecordOfParagraph(*list, static_cast<const CParagraph*>(paragraph->GetRoot()), index);
    if (listOut) *listOut = list;
    if (indexOut) *indexOut = index;
    return record;
}

// ---- merging ----

bool CUserCostBook::LiesOutsideHeaderAndTable(const CUserBookRecList& list) const
{
    // Records are rewritten in place when their links change: one that overlapped the header or
    // the table would overwrite them.
    const uint64_t tableStart = m_header.GetRecordTableOffset();
    // Table entries take 4 bytes each and the sums run in 64 bits, so large offsets cannot wrap. A
    // table at 1000 with 10 entries ends before 1040: past the header, a record at 990 with 10
    // bytes ends at 1000 and passes, while one with 11 bytes overlaps and fails.
    const uint64_t tableEnd = tableStart + static_cast<uint64_t>(m_table.GetCount()) * 4;
    for (int i = 0; i < list.GetCount(); ++i) {
        const uint64_t start = list.GetAt(i)->m_filePosition;
        const uint64_t end = start + list.GetAt(i)->m_storedSize;
        if (start < CUserBookHeader::kSize || (start < tableEnd && end > tableStart)) return false;
    }
    return true;
}

// Builds the run of paragraphs that takes the place of one costbook paragraph: user records before
// it, the paragraph itself, then those after it. The caller takes over the returned list and the
// copies in it. Null means there is nothing to merge or the merge failed, and the holder count is
// then unchanged.
CParagraphList* CUserCostBook::LoadRecordChanges(CParagraph* paragraph, CParagraphOwner* document)
{
    if (!paragraph) return nullptr;
    const uint32_t recordNumber = paragraph->GetRecordRef();
    CUserBookRecList* list = m_lists.Find(recordNumber);
    if (!list) {
        // A record not yet loaded is read from the file; one already loaded (shown on another
        // page) is shared, so that its edits live in one place.
        if (!m_file || m_table.GetAt(recordNumber) == 0) return nullptr;
        std::unique_ptr<CUserBookRecList> read = ReadRecordList(recordNumber, *m_file, m_table, false, m_enciphered);
        bool made = read != nullptr && LiesOutsideHeaderAndTable(*read);
        // Every root is made before the list is added to m_lists, so one bad record discards the
        // whole read and no half-built list is ever shared between pages.
        for (int i = 0; made && i < read->GetCount(); ++i) {
            CParagraph* root = MakeRoot(*read->GetAt(i), document);
            read->GetAt(i)->SetParagraph(root);
            made = root != nullptr;
        }
        if (!made) {
            platform::ui::MessageBox(LoadUserBookString(IDS_UBK_CORRUPT), {},
                                     platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
            return nullptr;
        }
        list = m_lists.Add(std::move(read));
    } else {
        for (int i = 0; i < list->GetCount(); ++i) {
            CUserBookRec* record = list->GetAt(i);
            // A loaded list can lack roots: ReleaseParagraph drops them when the last page lets
            // go, yet keeps a list with unwritten changes. They are made again here from the
            // record data, which carries the edits.
            if (record->GetParagraph()) continue;
            CParagraph* root = MakeRoot(*record, document);
            if (!root) return nullptr;
            record->SetParagraph(root);
        }
    }

    // Whether a replacement exists must be known before merging, because it decides where the
    // costbook paragraph goes. Without one, before/0 and after/0 give copy, paragraph, copy; with
    // one, the paragraph waits for the replacement's own turn in the list.
    bool hasReplacement = false;
    for (int i = 0; i < list->GetCount(); ++i) hasReplacement |= list->GetAt(i)->m_position == CV2UserBookRec::kReplace;

    auto result = std::make_unique<CParagraphList>();
    // The result list is filled with plain pointers, so these owners free the copies if an
    // exception ends the merge. They let go only after the last paragraph is placed.
    std::vector<std::unique_ptr<CParagraph>> copies;
    bool placed = false;
    for (int i = 0; i < list->GetCount(); ++i) {
        CUserBookRec* record = list->GetAt(i);
        CParagraph* root = record->GetParagraph();
        if (!placed && !hasReplacement && record->m_position == CV2UserBookRec::kAfter) {
            result->AddTail(paragraph);
            placed = true;
        }
        // A second replacement (a damaged list) shows as a paragraph of its own: the costbook
        // paragraph stands on the page once.
        if (record->m_position == CV2UserBookRec::kReplace && !placed) {
            paragraph->SetContinuationOf(root);
            result->AddTail(paragraph);
            placed = true;
            continue;
        }
        // Pages get clones linked to the root, never the root itself, so several pages can show
        // one record while the record keeps a single root.
        std::unique_ptr<CParagraph> copy(root->Clone());
        if (!copy) continue;
        copy->SetOwner(root->GetOwner());
        copy->SetContinuationOf(root);
        result->AddTail(copy.get());
        copies.push_back(std::move(copy));
    }
    // Reached with nothing placed when the list holds only records that go before the paragraph,
    // which then closes the run.
    if (!placed) result->AddTail(paragraph);
    for (auto& copy : copies) copy.release();
    // Counts one more page using this list; DiscardRecordList counts it down again. It comes last
    // so that a failed merge leaves no claim behind.
    ++list->m_holders;
    return result.release();
}

// ---- edits ----

bool CUserCostBook::ReplaceParagraph(CParagraph* paragraph)
{
    // A paragraph that already has a root has its record, and its edits go through
    // CommitParagraphEdit; a second replacement is refused. Record number 0 is refused as well, as
    // it is in InsertRecord.
    if (!paragraph || paragraph->IsContinuation()) return false;
    const uint32_t recordNumber = paragraph->GetRecordRef();
    if (recordNumber == 0 || recordNumber >= m_table.GetCount()) return false;
    std::unique_ptr<CUserBookRec> record = NewUserBookRec(CV2UserBookRec::kReplace, 0, paragraph);
    if (!record) return false;
    CParagraph* root = nullptr;
    try {
        root = CParagraph::CreateFromUserBookRecEx(record->GetData(), paragraph);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The links are set only after the record and its root have been made, so a false return
    // leaves the paragraph unlinked and the lists as they were.
    paragraph->SetContinuationOf(root);
    record->SetParagraph(root);
    record->m_changed = true;
    if (CUserBookRecList* list = m_lists.Find(recordNumber)) {
        list->InsertInOrder(std::move(record));
    } else {
        auto created = std::make_unique<CUserBookRecList>();
        created->Add(std::move(record));
        // The page being edited is the first holder of a newly created list. An existing list
        // keeps its count, since no further page has been loaded.
        created->m_holders = 1;
        m_lists.Add(std::move(created));
    }
    return true;
}

// Copies the page paragraph's state into its record in memory and marks it for the next write; the
// file is not touched. A paragraph without a root has nothing to commit and counts as success,
// while a linked one whose record cannot be found is a failure.
bool CUserCostBook::CommitParagraphEdit(CParagraph* paragraph)
{
    if (!paragraph || !paragraph->IsContinuation()) return true;
    CUserBookRec* record = RecordOf(paragraph);
    if (!record) return false;
    record->UpdateFromParagraph(paragraph);
    record->m_changed = true;
    return true;
}

// Common end of InsertParagraphAfter and InsertParagraphBefore, which translate an anchor into a
// position and sub-position. The requested place may be taken: the records from there on move up
// to make room.
bool CUserCostBook::InsertRecord(CParagraph* anchor, CParagraph* paragraph, uint16_t position, uint16_t subPosition)
{
    if (!anchor || !paragraph || paragraph == anchor) return false;
    const uint32_t recordNumber = anchor->GetRecordRef();
    if (recordNumber == 0 || recordNumber >= m_table.GetCount()) return false;
    std::unique_ptr<CUserBookRec> record = NewUserBookRec(position, subPosition, paragraph);
    if (!record) return false;
    // Taken from the anchor, because the new paragraph receives this number only further down,
    // once its root exists.
    record->m_recordNumber = recordNumber;
    record->m_changed = true;
    CParagraph* root = nullptr;
    try {
        root = CParagraph::CreateFromUserBookRecEx(record->GetData(), paragraph);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The new paragraph belongs to the anchor's costbook record, on the page and in the file.
    paragraph->SetRecordRef(recordNumber);
    paragraph->SetContinuationOf(root);
    record->SetParagraph(root);
    if (CUserBookRecList* list = m_lists.Find(recordNumber)) {
        for (int i = 0; i < list->GetCount(); ++i) {
            CUserBookRec* other = list->GetAt(i);
            // Shifting comes before the insertion, so that no two records share a place. With
            // sub-positions 0, 1, 2 and a new record at 1, the old ones become 0, 2, 3. Each moved
            // record is marked changed because its stored number no longer holds.
            if (other->m_position == position && other->m_subPosition >= subPosition) {
                ++other->m_subPosition;
                other->m_changed = true;
            }
        }
        list->InsertInOrder(std::move(record));
    } else {
        auto created = std::make_unique<CUserBookRecList>();
        created->Add(std::move(record));
        created->m_holders = 1;
        m_lists.Add(std::move(created));
    }
    return true;
}

// Behind a costbook paragraph, replaced or not, the new record becomes after/0 and pushes the
// existing after records down. Behind a user paragraph it stays in that paragraph's group, one
// further: an anchor at before/0 gives before/1, one at after/2 gives after/3.
bool CUserCostBook::InsertParagraphAfter(CParagraph* anchor, CParagraph* paragraph)
{
    if (!anchor) return false;
    uint16_t position = CV2UserBookRec::kAfter, subPosition = 0;
    if (anchor->IsContinuation()) {
        CUserBookRec* record = RecordOf(anchor);
        if (!record) return false;
        if (record->m_position != CV2UserBookRec::kReplace) {
            position = record->m_position;
            subPosition = static_cast<uint16_t>(record->m_subPosition + 1);
        }
    }
    return InsertRecord(anchor, paragraph, position, subPosition);
}

// Mirror of InsertParagraphAfter with one difference: in front of the costbook paragraph the new
// record must come last in its group, so its number is searched for. In front of a user paragraph
// at after/1 it takes after/1, and InsertRecord moves the anchor to after/2.
bool CUserCostBook::InsertParagraphBefore(CParagraph* anchor, CParagraph* paragraph)
{
    if (!anchor) return false;
    uint16_t position = CV2UserBookRec::kBefore, subPosition = 0;
    CUserBookRec* record = nullptr;
    if (anchor->IsContinuation()) {
        record = RecordOf(anchor);
        if (!record) return false;
    }
    if (record && record->m_position != CV2UserBookRec::kReplace) {
        // The new record takes the anchor's place and the anchor moves behind it.
        position = record->m_position;
        subPosition = record->m_subPosition;
    } else if (const CUserBookRecList* list = m_lists.Find(anchor->GetRecordRef())) {
        // Directly before the costbook paragraph: after every position-1 record.
        uint16_t highest = 0;
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetAt(i)->m_position == CV2UserBookRec::kBefore)
                highest = std::max(highest, list->GetAt(i)->m_subPosition);
        // Existing before records 0 and 1 give 2, next to the costbook paragraph. A list without
        // such records gives 1, and no list at all leaves 0.
        subPosition = static_cast<uint16_t>(highest + 1);
    }
    return InsertRecord(anchor, paragraph, position, subPosition);
}

bool CUserCostBook::DeleteUserParagraph(CParagraph* paragraph)
{
    CUserBookRecList* list = nullptr;
    int index = -1;
    CUserBookRec* record = RecordOf(paragraph, &list, &index);
    if (!record) return false;
    // Deleting the last record ends the chain: a zero table entry is what LoadRecordChanges and
    // the stepping methods take as no changes. The record number is copied first because the
    // record goes away with its list.
    if (list->GetCount() == 1) {
        const uint32_t recordNumber = record->m_recordNumber;
        if (recordNumber < m_table.GetCount()) m_table.SetAt(recordNumber, 0);
        m_lists.Remove(list);
    } else {
        list->RemoveAt(index);
        RenumberRecordList(*list);
    }
    return true;
}

bool CUserCostBook::IsReplacement(const CParagraph* paragraph) const
{
    const CUserBookRec* record = RecordOf(paragraph);
    return record && record->m_position == CV2UserBookRec::kReplace;
}

bool CUserCostBook::IsParagraphAt(const CParagraph* paragraph, uint16_t position, uint16_t subPosition) const
{
    const CUserBookRec* record = RecordOf(paragraph);
    return record && record->m_position == position && record->m_subPosition == subPosition;
}

// Closes gaps after a removal and repairs the order: positions may not fall back, and a list keeps
// one replacement at most, a second one becoming an after record. The counter restarts when the
// position rises past the expected one. So before/0, before/3, replace/0, after/5 become before/0,
// before/1, replace/0, after/1; the last keeps counting because the replacement has already moved
// the expectation on. Every record is marked changed, even if its numbers stay the same.
void CUserCostBook::RenumberRecordList(CUserBookRecList& list)
{
    uint16_t expected = CV2UserBookRec::kBefore, counter = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        CUserBookRec* record = list.GetAt(i);
        if (record->m_position < expected) {
            record->m_position = expected;
        } else if (record->m_position > expected) {
            expected = record->m_position;
            counter = 0;
        }
        record->m_subPosition = counter++;
        record->m_changed = true;
        if (record->m_position == CV2UserBookRec::kReplace) expected = CV2UserBookRec::kAfter;
    }
}

// ---- pages letting go ----

void CUserCostBook::ReleaseParagraph(CParagraph* paragraph, bool write)
{
    // Lets one page paragraph go. Costbook paragraphs without a root have nothing to release and
    // return here.
    if (!paragraph || paragraph->GetRecordRef() == 0 || !paragraph->IsContinuation()) return;
    CUserBookRecList* list = m_lists.Find(paragraph->GetRecordRef());
    if (!list) return;
    auto* root = static_cast<CParagraph*>(paragraph->GetRoot());
    int index = -1;
    CUserBookRec* record = FindRecordOfParagraph(*list, root, index);
    // Root and record are looked up before this call because both are reached through the link it
    // cuts. The test for other pages comes after it, so that this paragraph no longer counts as
    // one showing the root.
    paragraph->SetContinuationOf(nullptr);
    // A root that another loaded page still shows stays.
    if (record && !root->GetContinuation()) record->ReleaseParagraph(root);
    // While any record still has a root, some paragraph of the list is in use. When a page lets go
    // paragraph by paragraph, only the call that drops the last root goes on to the write.
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetAt(i)->GetParagraph()) return;
    if (write) {
        try {
            WriteRecordList(*list);
        } catch (const std::exception&) {
            // The file keeps its previous chain; the list keeps the changes (below).
        }
    }
    // Changes the file lacks stay in memory, for the next write or the close.
    if (HasUnwrittenChanges(*list)) {
        list->m_holders = 0;
        return;
    }
    m_lists.Remove(list);
}

// Writes while the pages stay open: the list and its roots are kept whatever the outcome, and an
// exception is reported as false.
bool CUserCostBook::WriteRecordListOf(const CParagraph* paragraph)
{
    if (!paragraph || paragraph->GetRecordRef() == 0) return false;
    CUserBookRecList* list = m_lists.Find(paragraph->GetRecordRef());
    if (!list) return false;
    try {
        return WriteRecordList(*list);
    } catch (const std::exception&) {
        return false;
    }
}

// Gives up one page's claim on a list without writing it or touching its links. With 3 holders the
// count drops to 2; the last holder removes the list, unless it has unwritten changes, which stay
// with a count of 0. All these outcomes return true; false means there was no list.
bool CUserCostBook::DiscardRecordList(const CParagraph* paragraph)
{
    if (!paragraph || paragraph->GetRecordRef() == 0) return false;
    CUserBookRecList* list = m_lists.Find(paragraph->GetRecordRef());
    if (!list) return false;
    if (list->m_holders > 1) {
        --list->m_holders;
        return true;
    }
    if (HasUnwrittenChanges(*list)) {
        list->m_holders = 0;
        return true;
    }
    m_lists.Remove(list);
    return true;
}

// ---- stepping through changes ----

bool CUserCostBook::ReadFirstOfChain(uint32_t recordNumber, UserChangePosition& position)
{
    // Reads just the first record of the chain, straight from the file, so no list needs to be
    // loaded and unwritten edits are not seen. The position is filled only after the read
    // succeeds, so a failure leaves the caller's value intact.
    if (!m_file) return false;
    try {
        CUserBookRec record;
        record.ReadAt(*m_file, m_table.GetAt(recordNumber), m_enciphered);
        position.recordNumber = record.m_recordNumber;
        position.position = record.m_position;
        position.subPosition = record.m_subPosition;
        position.found = 1;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CUserCostBook::GetFirstChange(UserChangePosition& position)
{
    // The smaller count bounds the scan, so a header that claims more records than the table holds
    // cannot lead past its end.
    const uint32_t count = std::min(m_header.GetRecordCount(), m_table.GetCount());
    for (uint32_t r = 0; r < count; ++r)
        if (m_table.GetAt(r) != 0) return ReadFirstOfChain(r, position);
    return false;
}

// Steps first within the current record's list, then to the next record number with a table entry.
// The current list must be loaded, which GetFirstChange does not do: without LoadRecordChanges or
// an edit in between, the step returns false.
bool CUserCostBook::GetNextChange(UserChangePosition& position)
{
    const CUserBookRecList* list = m_lists.Find(position.recordNumber);
    if (!list) return false;
    if (position.found) {
        // Stops one short of the end because the last record has no successor in its list; a match
        // there falls through to the later record numbers.
        for (int i = 0; i + 1 < list->GetCount(); ++i) {
            const CUserBookRec* record = list->GetAt(i);
            if (record->m_recordNumber == position.recordNumber && record->m_position == position.position &&
                record->m_subPosition == position.subPosition) {
                const CUserBookRec* next = list->GetAt(i + 1);
                position.position = next->m_position;
                position.subPosition = next->m_subPosition;
                position.found = 1;
                return true;
            }
        }
    }
    const uint32_t count = std::min(m_header.GetRecordCount(), m_table.GetCount());
    // Adding 1 to the highest 32-bit number gives 0, which would restart the scan at the
    // beginning; the test for 0 ends it instead.
    for (uint32_t r = position.recordNumber + 1; r < count && r != 0; ++r)
        if (m_table.GetAt(r) != 0) return ReadFirstOfChain(r, position);
    return false;
}
