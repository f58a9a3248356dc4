/*
 * Serves the costbook's index entries from a keyword index file beside the book, either by
 * browsing its lines or by running a query over it. Open derives the index path from the book's
 * path and also opens the index block inside the book; when that block holds records, it answers
 * the browse requests in place of the viewer. Both modes share one viewer, whose current entry is
 * moved before each read, and one record cache keyed by position. The table at the end owns a
 * single source and forwards to it, falling back to the in-book block when the index file does not
 * open.
 */
#include "costdesk/costbook/IndexFileSource.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "libs/commonutil/PathUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using BookIndex::CBrowseEntry;
using BookIndex::CIndexEntry;
using BookIndex::CIndexerData;
using BookIndex::CLineData;

namespace {

static_assert(sizeof(long) >= sizeof(void*), "the filter context carries the document's address");

// Asked by the query engine for SKU ids; context 0 lets every id through.
bool SkuFilter(unsigned long id, long context)
{
    if (context == 0) return true;
    // The context is the address Find packed into a long, so the document must stay alive while
    // the search runs.
    return reinterpret_cast<CCostBookSearchHost*>(context)->IsSkuAvailable(id);
}

} // namespace

CIndexFileSource::CIndexFileSource() = default;

CIndexFileSource::~CIndexFileSource() { m_viewer.CloseIndex(); }

HRESULT CIndexFileSource::Open(bool enciphered, CFile* file, uint32_t blockPosition, uint32_t count)
{
    m_mode = kBrowseMode;
    if (!file || !file->IsOpen()) return E_FAIL;
    std::string path = file->GetFilePath();
    struct stat status {};
    // Only the existence of the book on disk matters here; the status itself is not used.
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return E_FAIL;
    ForceExt(path, ".idx");
    const HRESULT opened = m_viewer.OpenIndex(path);
    if (FAILED(opened)) return opened;
    // Created only once the index file is open. After an earlier return m_companionInUse is still
    // false, so the null companion is never reached.
    m_companion = std::make_unique<CInBookIndexSource>();
    const HRESULT result = m_companion->Open(enciphered, file, blockPosition, count);
    // The count is already cut to the records the file holds, so a block with none leaves browsing
    // to the viewer.
    m_companionInUse = m_companion->GetCount() != 0;
    return result;
}

bool CIndexFileSource::SetMode(int mode)
{
    if ((mode & GetSupportedModes()) == 0) return false;
    // Records are cached by position alone, and the same position means another entry in the other
    // mode.
    ClearCache();
    m_mode = mode;
    // Entries are hidden only while browsing with markers off and the filter on; search mode turns
    // hiding off.
    m_hideUnavailable = mode == kBrowseMode && !m_showMarkers && !m_filterOff;
    return true;
}

int CIndexFileSource::GetCount()
{
    // Positions must be counted in the same list ReadEntry reads from: the companion's records or
    // the viewer's lines. The viewer's unsigned count is capped so that it cannot turn negative as
    // an int.
    if (m_mode == kBrowseMode)
        return m_companionInUse ? m_companion->GetCount()
                                : static_cast<int>(std::min<unsigned long>(m_viewer.GetBrowseRecordCount(), INT32_MAX));
    return m_viewer.GetFinalResultSize();
}

// The inner max keeps the bounds in order for an empty list or a negative result size, since
// std::clamp is undefined when the upper bound lies below the lower.
int CIndexFileSource::ClampPosition(int position) { return std::clamp(position, 0, std::max(GetCount(), 0)); }

bool CIndexFileSource::ReadEntry(CIndexRecord& record, int position)
{
    return m_mode == kBrowseMode ? ReadBrowseEntry(record, position) : ReadSearchEntry(record, position);
}

bool CIndexFileSource::ReadBrowseEntry(CIndexRecord& record, int position)
{
    if (m_companionInUse) return m_companion->ReadEntry(record, position);
    record = CIndexRecord();
    const int p = ClampPosition(position);
    // Moves the viewer's current entry, which the next call returns, so the two must stay
    // together.
    if (FAILED(m_viewer.SetBrowserAddressIndex(p))) return false;
    CBrowseEntry entry = m_viewer.GetCurrentBrowseEntry();
    void* line = entry.GetHandle();
    const std::string keyword = entry.GetKeyword();
    const bool skuLine = CLineData::IsSku(line);
    CPageNumberSet pages;
    bool anyAvailable = false;
    const int ids = std::max(CLineData::GetIDCount(line), 0);
    for (int i = 0; i < ids; ++i) {
        unsigned long id = 0;
        if (FAILED(CLineData::GetID(line, i, id))) {
            // An id that cannot be read counts as available, so a read failure does not hide the
            // line, but it adds no page. A line without any ids stays unavailable.
            anyAvailable = true;
            continue;
        }
        const bool available = skuLine ? IsAvailable(id) : true;
        std::string pageText;
        // An unavailable SKU's pages are not offered, markers or not.
        if (SUCCEEDED(CLineData::GetPageSetString(line, pageText)) && (m_filterOff || available)) {
            // The cap stops a huge number from wrapping into a valid page: 4294967297 would
            // otherwise become page 1. Text without a leading number gives 0 and is skipped.
            const long first = std::atol(pageText.c_str());
            if (first > 0) pages.Add(static_cast<uint32_t>(std::min<long>(first, UINT32_MAX)));
        }
        anyAvailable = anyAvailable || available;
    }

    std::string text = keyword;
    unsigned long userData = 0;
    const bool userDataRead = SUCCEEDED(CLineData::GetUserData(line, userData));
    if (userDataRead) {
        // The prefix needs bit 2 to be the only one set in the low 16 bits: 2 gets it, 3 and 6 do
        // not.
        const int bits = __builtin_popcount(static_cast<unsigned>(userData & 0xFFFF));
        if (bits <= 1 && (userData & 2) != 0) text = "SKU " + keyword;
    }
    // Only the part after the last colon is shown, and the colons come back below as leading tabs,
    // one per level. At position 7, "Walls:Brick" on an available non-SKU line with markers on
    // becomes a tab followed by "Rec #7 (B)-Brick".
    if (const size_t colon = text.rfind(':'); colon != std::string::npos) text = text.substr(colon + 1);
    if (!anyAvailable && m_showMarkers && !m_filterOff) text = "N/A - " + text;
    if (m_showMarkers) {
        char marker[48];
        std::snprintf(marker, sizeof marker, "Rec #%d (%s)-", p, skuLine ? "S" : "B");
        text = marker + text;
    }
    // Counted in the keyword, as the text has lost its colons by now, and inserted last so that
    // the tabs stand before the markers.
    text.insert(0, static_cast<size_t>(std::count(keyword.begin(), keyword.end(), ':')), '\t');

    record = CIndexRecord(p, keyword, text, pages.ToText());
    // A line whose user data cannot be read is hidden even with markers on, although the record
    // has been filled.
    if (!userDataRead) return false;
    return m_showMarkers || m_filterOff || anyAvailable;
}

bool CIndexFileSource::ReadSearchEntry(CIndexRecord& record, int position)
{
    record = CIndexRecord();
    const int p = ClampPosition(position);
    if (FAILED(m_viewer.MoveToIndexEntry(p))) return false;
    CIndexEntry result = m_viewer.GetCurrentIndexEntry();
    void* handle = result.GetHandle();
    const bool sku = CIndexerData::IsSkuNumber(handle);
    const unsigned long id = CIndexerData::GetIdValue(handle);
    bool visible = true;
    // Only SKU results are tested for availability; other results stay visible.
    if (sku) visible = m_showMarkers || m_filterOff || IsAvailable(id);

    CPageNumberSet pages;
    if (visible) {
        std::string pageText;
        if (SUCCEEDED(CIndexerData::GetPageSetString(handle, pageText))) pages.AddFromText(pageText);
    }
    std::string text;
    // SKU 1234 with the keywords "brick" and "tile" reads "SKU 1234: brick, tile"; the first
    // keyword alone becomes the record's key.
    if (sku) text = "SKU " + std::to_string(static_cast<int>(id)) + ": ";
    std::string firstKeyword;
    const int keywords = std::max(CIndexerData::GetKeywordCount(handle), 0);
    for (int k = 0; k < keywords; ++k) {
        std::string keyword;
        unsigned long lineOffset = 0;
        CIndexerData::GetKeyword(handle, k, keyword, lineOffset);
        if (k == 0) firstKeyword = keyword;
        if (k > 0) text += ", ";
        text += keyword;
    }
    if (!visible && m_showMarkers && !m_filterOff) text = "N/A - " + text;
    record = CIndexRecord(p, firstKeyword, text, pages.ToText());
    return m_showMarkers || m_filterOff;
}

std::string CIndexFileSource::GetEntryText(int position, int32_t& kind)
{
    if (m_mode == kBrowseMode) {
        if (m_companionInUse) return m_companion->GetEntryText(position, kind);
        // This return leaves kind as the caller set it, so callers must give it a value first.
        if (FAILED(m_viewer.SetBrowserAddressIndex(ClampPosition(position)))) return std::string();
        CBrowseEntry entry = m_viewer.GetCurrentBrowseEntry();
        unsigned long userData = 0;
        if (FAILED(CLineData::GetUserData(entry.GetHandle(), userData)))
            kind = kUnreadableEntry;
        else
            kind = userData != 0 ? kSkuEntry : kKeywordEntry;
        return entry.GetKeyword();
    }
    // Set up front so that the early returns below report the entry as unreadable.
    kind = kUnreadableEntry;
    if (FAILED(m_viewer.MoveToIndexEntry(ClampPosition(position)))) return std::string();
    void* handle = m_viewer.GetCurrentIndexEntry().GetHandle();
    if (CIndexerData::IsSkuNumber(handle)) {
        char number[24];
        // Padded to six digits, unlike the display text: 1234 gives "001234".
        std::snprintf(number, sizeof number, "%06d", static_cast<int>(CIndexerData::GetIdValue(handle)));
        kind = kSkuEntry;
        return number;
    }
    if (CIndexerData::GetKeywordCount(handle) < 1) return std::string();
    std::string keyword;
    unsigned long lineOffset = 0;
    kind = SUCCEEDED(CIndexerData::GetKeyword(handle, 0, keyword, lineOffset)) ? kKeywordEntry : 0;
    return keyword;
}

const CIndexRecord* CIndexFileSource::Find(const std::string& text)
{
    if (m_mode == kBrowseMode) {
        if (m_companionInUse) return m_companion->Find(text);
        CWaitCursor wait;
        int position = 0;
        // An empty text or a failed lookup starts from position 0. The entry found may be hidden,
        // in which case the next shown one is returned.
        if (!text.empty() && SUCCEEDED(m_viewer.SetBrowserAddress_Find(text)))
            position = static_cast<int>(std::min<unsigned long>(m_viewer.GetCurrentBrowseEntryIndex(), INT32_MAX));
        if (const CIndexRecord* record = GetEntry(position)) return record;
        return GetNextEntry(position);
    }
    CWaitCursor wait;
    // The cached records describe the previous results. They go before the query runs, so pointers
    // handed out earlier are invalid even when the search fails.
    ClearCache();
    // With markers on or the filter off, unavailable SKUs must stay in the results, so the engine
    // gets no filter; without a document there is nothing to ask.
    const bool filter = !m_showMarkers && !m_filterOff && m_document;
    const long context = filter ? reinterpret_cast<long>(m_document) : 0;
    if (FAILED(m_viewer.Search(text, filter ? SkuFilter : nullptr, context, m_searchOption))) return nullptr;
    if (const CIndexRecord* record = GetEntry(0)) return record;
    return GetNextEntry(0);
}

bool CIndexFileSource::ShowResultTree(CIndexResultTreeTarget* tree)
{
    // The answer is true even for a null tree: it tells that this source can show one, not that
    // anything was filled.
    if (tree) tree->Fill(m_viewer);
    return true;
}

bool CIndexFileSource::GetSearchStats(int& lines, int& hits, int& kept, int& milliseconds)
{
    lines = m_viewer.GetLinesScanned();
    hits = m_viewer.GetResultCount();
    // The same number GetCount gives in search mode.
    kept = m_viewer.GetFinalResultSize();
    milliseconds = m_viewer.GetSearchTime();
    return true;
}

// ---- table ----

void CCostBookIndexTable::Open(CCostBookSearchHost* document, bool enciphered, CFile* file, uint32_t indexPosition,
                               uint32_t indexCount)
{
    // The old source goes first, and with it its records and any pointer taken from GetSource, so
    // lists must be attached again after this call.
    m_source.reset();
    m_document = document;
    auto fileSource = std::make_unique<CIndexFileSource>();
    // Without a document every SKU would count as available.
    fileSource->SetDocument(document);
    if (SUCCEEDED(fileSource->Open(enciphered, file, indexPosition, indexCount))) {
        m_source = std::move(fileSource);
        return;
    }
    // Destroying the refused source closes its viewer before the in-book block is tried.
    fileSource.reset();
    auto inBook = std::make_unique<CInBookIndexSource>();
    if (SUCCEEDED(inBook->Open(enciphered, file, indexPosition, indexCount))) m_source = std::move(inBook);
}

// Without a source the table answers as an empty one: zero, null, false or empty text.
int CCostBookIndexTable::GetCount() { return m_source ? m_source->GetCount() : 0; }
const CIndexRecord* CCostBookIndexTable::GetEntry(int position) { return m_source ? m_source->GetEntry(position) : nullptr; }
const CIndexRecord* CCostBookIndexTable::Find(const std::string& text) { return m_source ? m_source->Find(text) : nullptr; }
void CCostBookIndexTable::Forget(int position)
{
    if (m_source) m_source->Forget(position);
}
const CIndexRecord* CCostBookIndexTable::GetPrevEntry(int position)
{
    return m_source ? m_source->GetPrevEntry(position) : nullptr;
}
void CCostBookIndexTable::SetDisplayFlags(bool showMarkers, bool filterOff)
{
    if (m_source) m_source->SetDisplayFlags(showMarkers, filterOff);
}
const CIndexRecord* CCostBookIndexTable::GetNextEntry(int position)
{
    return m_source ? m_source->GetNextEntry(position) : nullptr;
}
bool CCostBookIndexTable::GetHideUnavailable() const { return m_source && m_source->GetHideUnavailable(); }
std::string CCostBookIndexTable::GetEntryText(int position, int32_t& kind)
{
    return m_source ? m_source->GetEntryText(position, kind) : std::string();
}
bool CCostBookIndexTable::SetMode(int mode) { return m_source && m_source->SetMode(mode); }
int CCostBookIndexTable::GetMode() const { return m_source ? m_source->GetMode() : 0; }
int CCostBookIndexTable::GetSupportedModes() const { return m_source ? m_source->GetSupportedModes() : 0; }
bool CCostBookIndexTable::IsSearchMode() const { return m_source && m_source->IsSearchMode(); }
bool CCostBookIndexTable::ShowResultTree(CIndexResultTreeTarget* tree) { return m_source && m_source->ShowResultTree(tree); }
bool CCostBookIndexTable::GetSearchStats(int& lines, int& hits, int& kept, int& milliseconds)
{
    return m_source && m_source->GetSearchStats(lines, hits, kept, milliseconds);
}
void CCostBookIndexTable::SetSearchOption(int32_t option)
{
    if (m_source) m_source->SetSearchOption(option);
}
int32_t CCostBookIndexTable::GetSearchOption() const { return m_source ? m_source->GetSearchOption() : 0; }
