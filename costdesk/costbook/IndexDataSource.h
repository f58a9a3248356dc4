// Costbook index entries read on demand: the page-number set of page texts, the source base
// with its entry cache and walks, the costbook document as the sources see it, and the source
// over the 78-byte index block stored inside older costbook files.
#pragma once

#include "costdesk/paragraphs/PageContainer.h"
#include "platform/base/base.h"
#include "platform/file/file.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

// What the index sources and the text search need of the costbook document.
class CCostBookSearchHost {
public:
    virtual ~CCostBookSearchHost() = default;
    // The edition carries the SKU.
    virtual bool IsSkuAvailable(unsigned long sku) = 0;
    // The edition's setting to show unavailable markers.
    virtual bool ShowUnavailableMarkers() = 0;
    // Every SKU counts as available.
    virtual bool IsAvailabilityFilterOff() = 0;
    // The loaded page window.
    virtual int GetFirstLoadedPage() = 0;
    virtual int GetLastLoadedPage() = 0;
    // Reloads the pages around page (direction 1 down, 0 up, 2 jump; flags of the page cache);
    // 0 when nothing was done.
    virtual BOOL RebuildPages(uint32_t page, int direction, int flags) = 0;
};

// Ascending page numbers, written as "12, 14-16". Only 1..65535 are pages (the compiler's
// limit), so no page text can make a set grow without bound.
class CPageNumberSet {
public:
    static constexpr uint32_t kLastPage = 65535;

    explicit CPageNumberSet(bool allowZero = false) : m_allowZero(allowZero) {}
    void Add(uint32_t page);
    // Decimal numbers separated by blanks and ','; "a-b" adds a to b (clipped to the pages).
    void AddFromText(const std::string& text);
    std::string ToText() const;
    const std::set<uint32_t>& Pages() const { return m_pages; }

private:
    bool m_allowZero;
    std::set<uint32_t> m_pages;
};

// The target of ShowResultTree: the result tree control fills itself from the viewer.
namespace BookIndex {
class CIndexViewer;
}
class CIndexResultTreeTarget {
public:
    virtual ~CIndexResultTreeTarget() = default;
    virtual void Fill(BookIndex::CIndexViewer& viewer) = 0;
};

class CIndexDataSource {
public:
    static constexpr int kBrowseMode = 1, kSearchMode = 2;
    static constexpr int32_t kKeywordEntry = 1, kSkuEntry = 2;
    static constexpr int32_t kUnreadableEntry = INT32_MIN;

    CIndexDataSource() = default;
    CIndexDataSource(const CIndexDataSource&) = delete;
    CIndexDataSource& operator=(const CIndexDataSource&) = delete;
    virtual ~CIndexDataSource() = default;

    virtual HRESULT Open(bool enciphered, CFile* file, uint32_t blockPosition, uint32_t count) = 0;
    virtual int GetSupportedModes() const = 0;
    virtual bool SetMode(int mode) = 0;
    virtual int GetMode() const = 0;
    // Builds the entry at position; false when it is not to be shown.
    virtual bool ReadEntry(CIndexRecord& record, int position) = 0;
    virtual int GetCount() = 0;
    virtual std::string GetEntryText(int position, int32_t& kind) = 0;
    virtual const CIndexRecord* Find(const std::string& text) = 0;
    virtual bool IsSearchMode() const { return false; }
    virtual bool ShowResultTree(CIndexResultTreeTarget*) { return false; }
    virtual void SetSearchOption(int32_t option) { m_searchOption = option; }
    virtual int32_t GetSearchOption() const { return m_searchOption; }
    virtual void SetHideUnavailable(bool hide) { m_hideUnavailable = hide; }
    virtual bool GetHideUnavailable() const { return m_hideUnavailable; }
    // The cached entry (built on first use); null outside the list or for a hidden entry.
    // Records stay owned by the source until forgotten, the cache is cleared or it goes.
    virtual const CIndexRecord* GetEntry(int position);
    virtual void Forget(int position);
    // The nearest shown entry before / after position.
    virtual const CIndexRecord* GetPrevEntry(int position);
    virtual const CIndexRecord* GetNextEntry(int position);
    virtual void SetDisplayFlags(bool showMarkers, bool filterOff);
    virtual bool GetSearchStats(int& lines, int& hits, int& kept, int& milliseconds);
    virtual void ClearCache();

    void SetDocument(CCostBookSearchHost* document) { m_document = document; }
    CCostBookSearchHost* GetDocument() const { return m_document; }

protected:
    int32_t m_searchOption = 0;
    bool m_showMarkers = false;
    bool m_filterOff = false;
    bool m_hideUnavailable = false;
    // Null for a position known to be hidden.
    std::map<int, std::unique_ptr<CIndexRecord>> m_cache;
    CCostBookSearchHost* m_document = nullptr;
};

// The index block inside the costbook file: count records of key (12), text (36) and pages
// (30) bytes, sorted by key, each field enciphered on its own in an enciphered book.
class CInBookIndexSource : public CIndexDataSource {
public:
    // Records the block; the count is cut to the records the file holds. Always 0.
    HRESULT Open(bool enciphered, CFile* file, uint32_t blockPosition, uint32_t count) override;
    int GetSupportedModes() const override { return kBrowseMode; }
    bool SetMode(int mode) override { return (mode & kBrowseMode) != 0; }
    int GetMode() const override { return kBrowseMode; }
    bool ReadEntry(CIndexRecord& record, int position) override;
    int GetCount() override { return static_cast<int>(m_count); }
    std::string GetEntryText(int position, int32_t& kind) override;
    // The first record whose key starts with the text (case-insensitive, 11 characters at
    // most); failing that, with ever shorter texts down to the empty text (record 0).
    const CIndexRecord* Find(const std::string& text) override;

private:
    // Halving search for text; the position of the first matching record, or -1.
    int Lookup(const std::string& text);

    bool m_enciphered = false;
    CFile* m_file = nullptr;
    uint64_t m_blockPosition = 0;
    uint32_t m_count = 0;
    CIndexRecord m_scratch;
};

// Case-insensitive (ASCII) comparison of at most n characters, stopping at the shorter text.
int CompareNoCaseN(const std::string& a, const std::string& b, size_t n);
