/*
 * Turns the exported C calls into calls on index writer objects that callers know only by number.
 * One process-wide registry owns the writers from CreateIndexer until DestroyIndexer. The calls in
 * between look the handle up, run one writer operation and turn exceptions into result codes. Two
 * helpers outside the handle scheme keep the postings file beside an index in step when that index
 * is renamed or deleted.
 */
#include "libs/bookindex/IndexCreation.h"

#include "libs/bookindex/IndexError.h"
#include "libs/bookindex/IndexWriter.h"
#include "libs/bookindex/WordPostings.h"

#include <unistd.h>
#include <cstdio>

#include <map>
#include <memory>
#include <new>

namespace {

// Live writer handles. Handles are numbered rather than taken from addresses, which do
// not fit 32 bits here; 0 and 0xFFFFFFFF are never given out.
struct Registry {
    std::map<DWORD, std::unique_ptr<IndexWriter>> writers;
    DWORD last = 0;
};

Registry& Writers()
{
    static Registry registry;
    return registry;
}

// Counts on from the last number given, so a destroyed handle's number does not come back until
// the counter wraps. After 0xFFFFFFFE the next two steps are 0xFFFFFFFF and 0, both skipped, and 1
// is tried next; numbers still in use are passed over. The caller must insert the writer itself.
DWORD NextHandle(Registry& r)
{
    for (;;) {
        ++r.last;
        if (r.last == 0 || r.last == 0xFFFFFFFFu) continue;
        if (!r.writers.count(r.last)) return r.last;
    }
}

// Exceptions end here so that none crosses the C boundary: an index exception gives its own code,
// anything else E_UNEXPECTED.
template <typename Work>
HRESULT WithWriter(DWORD handle, Work&& work)
{
    auto& writers = Writers().writers;
    auto it = writers.find(handle);
    if (it == writers.end()) return E_HANDLE;
    try {
        return work(*it->second);
    } catch (const CIndexException& e) {
        return e.Code();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

extern "C" {

// Returns 0 when memory runs out and 0xFFFFFFFF on any other failure.
DWORD CreateIndexer()
{
    try {
        auto writer = std::unique_ptr<IndexWriter>(new (std::nothrow) IndexWriter());
        if (!writer) return 0;
        Registry& r = Writers();
        const DWORD handle = NextHandle(r);
        r.writers.emplace(handle, std::move(writer));
        return handle;
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (...) {
        return 0xFFFFFFFFu;
    }
}

HRESULT DestroyIndexer(DWORD handle)
{
    auto& writers = Writers().writers;
    auto it = writers.find(handle);
    if (it == writers.end()) return E_HANDLE;
    try {
        // The writer leaves the map before it is destroyed, so the handle is already unknown while
        // its destructor runs.
        std::unique_ptr<IndexWriter> writer = std::move(it->second);
        writers.erase(it);
        writer.reset();
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CreateNewIndexFileA(DWORD handle, const std::string& path, bool overwrite)
{
    return WithWriter(handle, [&](IndexWriter& w) { return w.OpenFile(path, overwrite); });
}

HRESULT SetIndexHeader(DWORD handle, const unsigned char* bytes, DWORD length)
{
    return WithWriter(handle, [&](IndexWriter& w) { return w.SetHeader(bytes, length); });
}

HRESULT NewBookmark(DWORD handle, const std::string& keyword, DWORD page, DWORD& bookmarkId)
{
    return WithWriter(handle, [&](IndexWriter& w) {
        // Set before the entry is added, so the caller's id changes even when AddEntry fails.
        bookmarkId = w.NextBookmarkId();
        return w.AddEntry(keyword, false, bookmarkId, page);
    });
}

HRESULT AddBookmark(DWORD handle, const std::string& keyword, DWORD page)
{
    return WithWriter(handle, [&](IndexWriter& w) {
        const DWORD id = w.CurrentBookmarkId();
        // Id 0 means there is no current bookmark to add the page to.
        if (id == 0) return E_ABORT;
        return w.AddEntry(keyword, false, id, page);
    });
}

HRESULT AddBookmarkID(DWORD handle, const std::string& keyword, DWORD bookmarkId, DWORD page)
{
    return WithWriter(handle, [&](IndexWriter& w) {
        if (bookmarkId == 0) return E_ABORT;
        return w.AddEntry(keyword, false, bookmarkId, page);
    });
}

HRESULT AddSku(DWORD handle, const std::string& keyword, DWORD skuNumber, DWORD page)
{
    return WithWriter(handle, [&](IndexWriter& w) {
        if (skuNumber == 0) return E_ABORT;
        return w.AddEntry(keyword, true, skuNumber, page);
    });
}

HRESULT SetUserData(DWORD handle, const std::string& keyword, bool sku, DWORD value)
{
    return WithWriter(handle, [&](IndexWriter& w) { return w.SetUserData(keyword, sku, value); });
}

HRESULT GetUserData(DWORD handle, const std::string& keyword, bool sku, DWORD& value)
{
    return WithWriter(handle, [&](IndexWriter& w) {
        uint32_t v = 0;
        const HRESULT hr = w.GetUserData(keyword, sku, v);
        // Copied whatever the result, so a failed lookup can overwrite the caller's value; an
        // unknown handle leaves it alone.
        value = v;
        return hr;
    });
}

HRESULT DoesKeywordExist(DWORD handle, const std::string& keyword, int mode)
{
    // S_FALSE is a success code, so callers must compare with S_OK rather than test for failure.
    return WithWriter(handle, [&](IndexWriter& w) { return w.KeywordExists(keyword, mode) ? S_OK : S_FALSE; });
}

HRESULT AbortIndexCreation(DWORD handle)
{
    return WithWriter(handle, [&](IndexWriter& w) { return w.Abort(); });
}

HRESULT FinalizeIndex(DWORD handle)
{
    return WithWriter(handle, [&](IndexWriter& w) { return w.WriteFile(); });
}

HRESULT ClearKeywords(DWORD handle)
{
    return WithWriter(handle, [&](IndexWriter& w) { return w.ClearKeywords(); });
}

} // extern "C"

bool MoveIndexCompanions(const std::string& from, const std::string& to)
{
    const std::string target = wordpostings::PathFor(platform::NativePath(to));
    // A successful rename replaces the target's old postings file. After any failed one that old
    // file is deleted, since it belonged to the index that was replaced.
    if (std::rename(wordpostings::PathFor(platform::NativePath(from)).c_str(), target.c_str()) == 0) return true;
    ::unlink(target.c_str());
    return false;
}

void RemoveIndexCompanions(const std::string& path) { ::unlink(wordpostings::PathFor(platform::NativePath(path)).c_str()); }
