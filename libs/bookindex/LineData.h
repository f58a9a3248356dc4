// Decoded index lines handed to callers (reference counted, reached through opaque
// handles), and the entry wrappers of browse records and search results.
#pragma once

#include "libs/bookindex/PageSet.h"
#include "platform/base/base.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

// Declared outside BookIndex because the type is global; inside the namespace this would name a
// different type. A forward declaration is enough, as Assign takes it by reference.
struct DecodedIndexLine;

// Copyable as a whole, which AddLineData relies on to give the target an entry independent of the
// source's.
class CIdEntry {
public:
    static constexpr int32_t kSkuKind = 2;
    static constexpr int32_t kBookmarkKind = 3;

    CIdEntry() = default;
    CIdEntry(const CIdEntry&) = default;
    CIdEntry& operator=(const CIdEntry&) = default;
    virtual ~CIdEntry() = default;

    uint32_t id = 0;
    CPageSet pages;
    int32_t kind = kBookmarkKind;
};

namespace BookIndex {

// The count starts at 0, so creating an object gives no counted reference; the first holder raises
// it to 1. Copying is deleted because a copied count would claim holders the new object doesn't
// have.
class CReferenceCounted {
public:
    CReferenceCounted() = default;
    CReferenceCounted(const CReferenceCounted&) = delete;
    CReferenceCounted& operator=(const CReferenceCounted&) = delete;
    virtual ~CReferenceCounted() = default;

    uint32_t m_references = 0;
};

// A line works in one of two modes chosen by m_wordLine: ids with pages, or bare targets. The
// static methods take the handle as void* and accept null, each answering with its own failure
// value.
class CLineData : public CReferenceCounted {
public:
    CLineData() = default;

    // Fills the object from a decoded line (replacing what it held).
    void Assign(const DecodedIndexLine& line);

    static std::string GetKeyword(void* handle);
    static unsigned long GetFileAddress(void* handle);
    static bool IsSku(void* handle);
    static int GetIDCount(void* handle);
    // The id is written only on S_OK. E_POINTER means a null handle, an empty collection or the
    // end of the walk, so a loop can stop on any result other than S_OK.
    static long GetFirstIDValue(void* handle, unsigned long& id);
    static long GetNextIDValue(void* handle, unsigned long& id);
    static long GetID(void* handle, int n, unsigned long& id);
    static long ResetIDPosition(void* handle);
    static int GetPageCount(void* handle);
    static long GetFirstPage(void* handle, unsigned long& page, int& mark);
    static long GetNextPage(void* handle, unsigned long& page, int& mark);
    static long GetPage(void* handle, int n, unsigned long& page, int& mark);
    static long ResetPagePosition(void* handle);
    static long GetPageSetString(void* handle, std::string& text);
    static long GetUserData(void* handle, unsigned long& value);
    // Adds the source's ids that the target lacks (copies; the source keeps its own).
    static long AddLineData(CLineData& target, CLineData& source);
    static unsigned long AddReference(void* handle);
    static unsigned long Release(void* handle);

    // Read by IsSku only while m_ids is empty; otherwise the kind of an entry decides.
    bool m_sku = false;
    // Decides whether the id calls use m_targets or m_ids, and makes page reads fail with
    // E_NOTIMPL when set.
    bool m_wordLine = false;
    uint32_t m_fileOffset = 0;
    std::string m_keyword;
    // The ascending key order matters: the walk finds its next id with upper_bound, and GetID
    // counts positions in it.
    std::map<uint32_t, std::unique_ptr<CIdEntry>> m_ids;
    std::set<uint32_t> m_targets;

private:
    // None lets a next call begin at the first element, At means the key beside it is valid, and
    // End makes next calls fail until the cursor is moved or reset.
    enum class Cursor { None, At, End };
    long GetFirstRefValue(unsigned long& target);
    long GetNextRefValue(unsigned long& target);
    long SelectId(std::map<uint32_t, std::unique_ptr<CIdEntry>>::iterator it, unsigned long& id);
    long SelectFirstIdForPages();

    Cursor m_idCursor = Cursor::None;
    // Meaningful only while m_idCursor is At. Storing the key rather than an iterator lets the
    // walk go on after ids have been added.
    uint32_t m_idCursorKey = 0;
    Cursor m_targetCursor = Cursor::None;
    uint32_t m_targetCursorKey = 0;

public:
    // A copy of the selected id's pages with its own read position; changes to it don't reach the
    // entry in m_ids.
    CPageSet m_currentPages;
    uint32_t m_userValue = 0;
};

// One search result; the handle stays owned by the viewer that produced it.
class CIndexEntry {
public:
    // Copies share the bare handle without counting, so an entry must not be used after the viewer
    // has let go of the result.
    explicit CIndexEntry(void* handle = nullptr) : m_handle(handle) {}
    CIndexEntry(const CIndexEntry&) = default;
    CIndexEntry& operator=(const CIndexEntry&) = default;
    virtual ~CIndexEntry() = default;

    bool IsValidEntry() const { return m_handle != nullptr; }
    void* GetHandle() const { return m_handle; }
    bool IsSkuNumber() const;
    int GetHitCount() const;
    int GetScore() const;
    int GetPageCount() const;
    unsigned long GetIdValue() const;
    long GetFirstPage(unsigned long& page, int& mark) const;
    long GetNextPage(unsigned long& page, int& mark) const;
    long GetPage(int n, unsigned long& page, int& mark) const;
    int GetKeywordCount() const;
    long GetFirstKeyword(std::string& keyword, unsigned long& lineOffset) const;
    long GetNextKeyword(std::string& keyword, unsigned long& lineOffset) const;
    long GetKeyword(int n, std::string& keyword, unsigned long& lineOffset) const;
    void GetPageSetString(std::string& text) const;

private:
    void* m_handle;
};

// One browse record; holds a reference on its line data.
class CBrowseEntry {
public:
    CBrowseEntry() = default;
    // Takes a reference of its own, in addition to one the caller may hold, and gives it back in
    // the destructor.
    explicit CBrowseEntry(void* handle);
    CBrowseEntry(const CBrowseEntry& other);
    CBrowseEntry& operator=(const CBrowseEntry& other);
    virtual ~CBrowseEntry();

    // Hands out the pointer without adding a reference, so it is good only while some holder keeps
    // the line alive.
    void* GetHandle() const { return m_handle; }
    bool IsValid() const { return m_handle != nullptr; }
    std::string GetKeyword() const;
    bool IsSku() const;
    long GetFirstIdValue(unsigned long& id) const;
    long GetNextIdValue(unsigned long& id) const;
    int GetIDCount() const;
    long GetID(int n, unsigned long& id) const;
    long ResetIDPosition() const;
    int GetPageCount() const;
    long GetFirstPage(unsigned long& page, int& mark) const;
    long GetNextPage(unsigned long& page, int& mark) const;
    long GetPage(int n, unsigned long& page, int& mark) const;
    long GetPageSetString(std::string& text) const;
    long ResetPagePosition() const;
    unsigned long GetEntryFileAddress() const;
    long GetUserData(unsigned long& value) const;

private:
    void Addref();
    void Release();

    void* m_handle = nullptr;
};

} // namespace BookIndex
