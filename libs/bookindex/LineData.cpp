/*
 * Serves decoded index lines to callers through opaque handles and wraps such handles in small
 * entry objects. Assign loads a line, after which the static calls walk either its ids or, on a
 * word line, its targets with a cursor kept inside the line. Selecting an id also copies that id's
 * pages into m_currentPages, and the page calls work on this copy, choosing the first id
 * themselves if none was selected yet. CBrowseEntry keeps its line alive by counting references,
 * while CIndexEntry just passes its handle on to CIndexerData and counts nothing.
 */
#include "libs/bookindex/LineData.h"

#include "libs/bookindex/IndexLineCodec.h"
#include "libs/bookindex/ResultRecord.h"

#include <iterator>

namespace BookIndex {

namespace {
// The cast is unchecked, so a handle must have been made from a CLineData pointer; a pointer to
// another type would be misread.
CLineData* Line(void* handle) { return static_cast<CLineData*>(handle); }

// Runs work on a line known to be non-null and turns any exception into E_UNEXPECTED, so callers
// only ever deal with result codes. GetPageCount has its own try block because it reports failure
// as -1.
template <typename Work>
long GuardedLine(void* handle, Work&& work)
{
    if (handle == nullptr) return E_POINTER;
    try {
        return work(*Line(handle));
    } catch (...) {
        return E_UNEXPECTED;
    }
}
} // namespace

// The decoded line may list one id several times; those sources end up in one entry. For example,
// id 7 with page 3 and again with page 4 gives a single entry holding both pages, which later
// folds to the run 3-4. The reference count is left alone, so existing holders stay valid but see
// the new content.
void CLineData::Assign(const DecodedIndexLine& line)
{
    m_wordLine = line.wordLine;
    m_sku = line.skuLine;
    m_fileOffset = line.offset;
    m_keyword = line.keyword;
    m_userValue = line.userValue;
    m_ids.clear();
    m_targets = line.targets;
    for (const IndexLineId& source : line.ids) {
        auto& slot = m_ids[source.id];
        // The slot is empty only the first time an id turns up, so the kind comes from the first
        // source and later sources add nothing but pages.
        if (!slot) {
            slot = std::make_unique<CIdEntry>();
            slot->id = source.id;
            slot->kind = source.sku ? CIdEntry::kSkuKind : CIdEntry::kBookmarkKind;
        }
        slot->pages.Merge(source.pages);
    }
    // The cursor keys and the page copy belong to the previous content, so they must be dropped
    // along with it.
    m_idCursor = m_targetCursor = Cursor::None;
    m_currentPages = CPageSet();
}

std::string CLineData::GetKeyword(void* handle) { return handle ? Line(handle)->m_keyword : std::string(); }

// The null-handle result is the largest 32-bit value, since 0 could be a real offset.
unsigned long CLineData::GetFileAddress(void* handle) { return handle ? Line(handle)->m_fileOffset : 0xFFFFFFFFul; }

// Answers for the selected id, not for the whole line: m_sku counts only when there are no ids.
// Without a current id, before the walk or after its end, the first id decides. With id 5 a
// bookmark and id 9 a SKU, the answer is false at first and true once the walk stands on 9.
bool CLineData::IsSku(void* handle)
{
    if (handle == nullptr) return false;
    CLineData& d = *Line(handle);
    if (d.m_ids.empty()) return d.m_sku;
    auto it = d.m_idCursor == Cursor::At ? d.m_ids.find(d.m_idCursorKey) : d.m_ids.end();
    if (it == d.m_ids.end()) it = d.m_ids.begin();
    return it->second->kind == CIdEntry::kSkuKind;
}

// Counts the same collection that the id calls walk, so GetID can use it as its upper bound.
int CLineData::GetIDCount(void* handle)
{
    if (handle == nullptr) return -1;
    CLineData& d = *Line(handle);
    return static_cast<int>(d.m_wordLine ? d.m_targets.size() : d.m_ids.size());
}

// Moves the cursor and the page copy together so that page calls match the selected id. Folding
// and paging touch only the copy, so selecting the id again restarts its page walk. The iterator
// must point at an element, because it is dereferenced unchecked.
long CLineData::SelectId(std::map<uint32_t, std::unique_ptr<CIdEntry>>::iterator it, unsigned long& id)
{
    m_idCursor = Cursor::At;
    m_idCursorKey = it->first;
    m_currentPages = it->second->pages;
    id = it->first;
    return S_OK;
}

// An empty target set gives E_POINTER, the same code as a finished walk, and leaves the cursor
// where it was.
long CLineData::GetFirstRefValue(unsigned long& target)
{
    if (!m_wordLine) return E_INVALIDARG;
    if (m_targets.empty()) return E_POINTER;
    m_targetCursor = Cursor::At;
    m_targetCursorKey = *m_targets.begin();
    target = m_targetCursorKey;
    return S_OK;
}

// Finds the successor by key: with targets 4, 9 and 12 and the cursor on 9, upper_bound yields 12.
// The next call marks the end, and later ones keep failing until a first, indexed or reset call
// moves the cursor.
long CLineData::GetNextRefValue(unsigned long& target)
{
    if (m_targetCursor == Cursor::None) return GetFirstRefValue(target);
    if (m_targetCursor == Cursor::End) return E_POINTER;
    auto it = m_targets.upper_bound(m_targetCursorKey);
    if (it == m_targets.end()) {
        m_targetCursor = Cursor::End;
        return E_POINTER;
    }
    m_targetCursorKey = *it;
    target = *it;
    return S_OK;
}

long CLineData::GetFirstIDValue(void* handle, unsigned long& id)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        if (d.m_wordLine) return d.GetFirstRefValue(id);
        if (d.m_ids.empty()) return E_POINTER;
        return d.SelectId(d.m_ids.begin(), id);
    });
}

// Starts at the first id if nothing was selected, so a loop can use this call alone after a reset.
long CLineData::GetNextIDValue(void* handle, unsigned long& id)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        if (d.m_wordLine) return d.GetNextRefValue(id);
        if (d.m_idCursor == Cursor::None) {
            if (d.m_ids.empty()) return E_POINTER;
            return d.SelectId(d.m_ids.begin(), id);
        }
        if (d.m_idCursor == Cursor::End) return E_POINTER;
        auto it = d.m_ids.upper_bound(d.m_idCursorKey);
        if (it == d.m_ids.end()) {
            // The page copy is not cleared here, so page calls after the end still describe the
            // last id.
            d.m_idCursor = Cursor::End;
            return E_POINTER;
        }
        return d.SelectId(it, id);
    });
}

// Takes a zero-based position in ascending order and moves the cursor there, so GetNextIDValue
// continues with position n + 1. Each call steps from the beginning, which makes the first/next
// pair cheaper for a full walk.
long CLineData::GetID(void* handle, int n, unsigned long& id)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        if (n < 0 || n >= GetIDCount(&d)) return E_INVALIDARG;
        if (d.m_wordLine) {
            auto it = std::next(d.m_targets.begin(), n);
            d.m_targetCursor = Cursor::At;
            d.m_targetCursorKey = *it;
            id = *it;
            return S_OK;
        }
        return d.SelectId(std::next(d.m_ids.begin(), n), id);
    });
}

// The page copy stays for now, but the next page read finds no selected id and replaces it with
// the first id's pages.
long CLineData::ResetIDPosition(void* handle)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        d.m_idCursor = d.m_targetCursor = Cursor::None;
        return S_OK;
    });
}

// Must run before m_currentPages is read. Word lines carry targets instead of pages and get
// E_NOTIMPL. A cursor at the end is left there, and a line without ids still returns S_OK, leaving
// the page set to report that it is empty.
long CLineData::SelectFirstIdForPages()
{
    if (m_wordLine) return E_NOTIMPL;
    if (m_idCursor == Cursor::None && !m_ids.empty()) {
        unsigned long id = 0;
        SelectId(m_ids.begin(), id);
    }
    return S_OK;
}

// Counts map entries, not pages: a folded run such as 3-7 contributes two, its first and last
// page. A null handle, a word line or an exception gives -1.
int CLineData::GetPageCount(void* handle)
{
    if (handle == nullptr) return -1;
    try {
        CLineData& d = *Line(handle);
        if (d.SelectFirstIdForPages() != S_OK) return -1;
        return d.m_currentPages.Count();
    } catch (...) {
        return -1;
    }
}

long CLineData::GetFirstPage(void* handle, unsigned long& page, int& mark)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        const long hr = d.SelectFirstIdForPages();
        return hr != S_OK ? hr : d.m_currentPages.First(page, mark);
    });
}

long CLineData::GetNextPage(void* handle, unsigned long& page, int& mark)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        const long hr = d.SelectFirstIdForPages();
        return hr != S_OK ? hr : d.m_currentPages.Next(page, mark);
    });
}

long CLineData::GetPage(void* handle, int n, unsigned long& page, int& mark)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        const long hr = d.SelectFirstIdForPages();
        return hr != S_OK ? hr : d.m_currentPages.Nth(n, page, mark);
    });
}

// Needs no id selection first: a later selection brings in a fresh copy whose position is at the
// start anyway.
long CLineData::ResetPagePosition(void* handle)
{
    return GuardedLine(handle, [&](CLineData& d) -> long { return d.m_currentPages.ResetPosition(); });
}

// An id without pages gives E_FAIL but still fills the text; a null handle or a word line leaves
// it untouched.
long CLineData::GetPageSetString(void* handle, std::string& text)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        const long hr = d.SelectFirstIdForPages();
        return hr != S_OK ? hr : FormatPageSet(d.m_currentPages, text);
    });
}

long CLineData::GetUserData(void* handle, unsigned long& value)
{
    return GuardedLine(handle, [&](CLineData& d) -> long {
        value = d.m_userValue;
        return S_OK;
    });
}

// Keywords must match unless the source has none. An id found on both sides keeps the target's
// pages: target 5 and source 5, 8 only gain the target an entry for 8. The target's cursor
// survives, and a new id above it is reached by the running walk.
long CLineData::AddLineData(CLineData& target, CLineData& source)
{
    try {
        if (!source.m_keyword.empty() && source.m_keyword != target.m_keyword) return E_NOTIMPL;
        for (const auto& [id, entry] : source.m_ids) {
            if (target.m_ids.count(id)) continue;
            target.m_ids.emplace(id, std::make_unique<CIdEntry>(*entry));
        }
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

unsigned long CLineData::AddReference(void* handle)
{
    if (handle == nullptr) return 0;
    return ++Line(handle)->m_references;
}

// Deletes the line when the last reference goes, so a counted line must come from new.
unsigned long CLineData::Release(void* handle)
{
    if (handle == nullptr) return 0;
    CLineData* d = Line(handle);
    // Without this test the unsigned count would wrap from 0 to its maximum and the line would
    // never reach zero again.
    if (d->m_references == 0) return 0;
    // Kept in a local because the member is gone once the line is deleted.
    const unsigned long left = --d->m_references;
    if (left == 0) delete d;
    return left;
}

// ---- CIndexEntry ------------------------------------------------------------------------

bool CIndexEntry::IsSkuNumber() const { return CIndexerData::IsSkuNumber(m_handle); }
int CIndexEntry::GetHitCount() const { return CIndexerData::GetHitCount(m_handle); }
int CIndexEntry::GetScore() const { return CIndexerData::GetScore(m_handle); }
int CIndexEntry::GetPageCount() const { return CIndexerData::GetPageCount(m_handle); }
unsigned long CIndexEntry::GetIdValue() const { return CIndexerData::GetIdValue(m_handle); }
long CIndexEntry::GetFirstPage(unsigned long& page, int& mark) const
{
    return CIndexerData::GetFirstPage(m_handle, page, mark);
}
long CIndexEntry::GetNextPage(unsigned long& page, int& mark) const
{
    return CIndexerData::GetNextPage(m_handle, page, mark);
}
long CIndexEntry::GetPage(int n, unsigned long& page, int& mark) const
{
    return CIndexerData::GetPage(m_handle, n, page, mark);
}
int CIndexEntry::GetKeywordCount() const { return CIndexerData::GetKeywordCount(m_handle); }
long CIndexEntry::GetFirstKeyword(std::string& keyword, unsigned long& lineOffset) const
{
    return CIndexerData::GetFirstKeyword(m_handle, keyword, lineOffset);
}
long CIndexEntry::GetNextKeyword(std::string& keyword, unsigned long& lineOffset) const
{
    return CIndexerData::GetNextKeyword(m_handle, keyword, lineOffset);
}
long CIndexEntry::GetKeyword(int n, std::string& keyword, unsigned long& lineOffset) const
{
    return CIndexerData::GetKeyword(m_handle, n, keyword, lineOffset);
}
void CIndexEntry::GetPageSetString(std::string& text) const { CIndexerData::GetPageSetString(m_handle, text); }

// ---- CBrowseEntry -----------------------------------------------------------------------

CBrowseEntry::CBrowseEntry(void* handle) : m_handle(handle) { Addref(); }

CBrowseEntry::CBrowseEntry(const CBrowseEntry& other) : m_handle(other.m_handle) { Addref(); }

CBrowseEntry& CBrowseEntry::operator=(const CBrowseEntry& other)
{
    // Equal handles must not reach Release: if this entry held the only reference, the line would
    // be deleted just before Addref used it again.
    if (this == &other || m_handle == other.m_handle) return *this;
    Release();
    m_handle = other.m_handle;
    Addref();
    return *this;
}

CBrowseEntry::~CBrowseEntry() { Release(); }

void CBrowseEntry::Addref()
{
    if (m_handle) CLineData::AddReference(m_handle);
}

void CBrowseEntry::Release()
{
    if (m_handle) CLineData::Release(m_handle);
    // Clearing the handle keeps each Addref matched by one Release, even if this runs again.
    m_handle = nullptr;
}

std::string CBrowseEntry::GetKeyword() const { return CLineData::GetKeyword(m_handle); }
bool CBrowseEntry::IsSku() const { return CLineData::IsSku(m_handle); }
// The const covers only the handle; the cursor sits in the shared line. Copies of an entry
// therefore advance one common walk: after a first call on one copy returns id 5 of 5 and 9, a
// next call on the other returns 9.
long CBrowseEntry::GetFirstIdValue(unsigned long& id) const { return CLineData::GetFirstIDValue(m_handle, id); }
long CBrowseEntry::GetNextIdValue(unsigned long& id) const { return CLineData::GetNextIDValue(m_handle, id); }
int CBrowseEntry::GetIDCount() const { return CLineData::GetIDCount(m_handle); }
long CBrowseEntry::GetID(int n, unsigned long& id) const { return CLineData::GetID(m_handle, n, id); }
long CBrowseEntry::ResetIDPosition() const { return CLineData::ResetIDPosition(m_handle); }
int CBrowseEntry::GetPageCount() const { return CLineData::GetPageCount(m_handle); }
// Page position is shared between copies in the same way, and selecting another id through one
// copy changes the pages seen by all.
long CBrowseEntry::GetFirstPage(unsigned long& page, int& mark) const
{
    return CLineData::GetFirstPage(m_handle, page, mark);
}
long CBrowseEntry::GetNextPage(unsigned long& page, int& mark) const
{
    return CLineData::GetNextPage(m_handle, page, mark);
}
long CBrowseEntry::GetPage(int n, unsigned long& page, int& mark) const
{
    return CLineData::GetPage(m_handle, n, page, mark);
}
long CBrowseEntry::GetPageSetString(std::string& text) const { return CLineData::GetPageSetString(m_handle, text); }
long CBrowseEntry::ResetPagePosition() const { return CLineData::ResetPagePosition(m_handle); }
unsigned long CBrowseEntry::GetEntryFileAddress() const { return CLineData::GetFileAddress(m_handle); }
long CBrowseEntry::GetUserData(unsigned long& value) const { return CLineData::GetUserData(m_handle, value); }

} // namespace BookIndex
