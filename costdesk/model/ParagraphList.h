// Ordered pointer lists with hash indexes, and the paragraph list of a document.
#pragma once

#include "platform/archive/archive.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CParagraph;
class CParagraphOwner;

struct __POSITION;
using POSITION = __POSITION*;

// A doubly linked list of pointers with an element -> node index and an order number per node.
// Nodes come from blocks of blockSize nodes (or one block of the room reserved), handed out in
// order; a position is checked against the blocks (kept in address order), so that adding an
// element costs no index entry. The element index is built on the first lookup by element and
// kept up to date from then on.
class CIndexedPtrList : public CObject {
    DECLARE_DYNAMIC(CIndexedPtrList)
public:
    explicit CIndexedPtrList(int blockSize);
    ~CIndexedPtrList() override;
    CIndexedPtrList(const CIndexedPtrList&) = delete;
    CIndexedPtrList& operator=(const CIndexedPtrList&) = delete;

    int GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    POSITION GetHeadPosition() const;
    POSITION GetTailPosition() const;
    void* GetNext(POSITION& position) const;
    void* GetPrev(POSITION& position) const;
    void* GetAt(POSITION position) const;

    POSITION AddHead(void* element);
    POSITION AddTail(void* element);
    POSITION InsertBefore(POSITION position, void* element);
    POSITION InsertAfter(POSITION position, void* element);
    void AddTailList(const CIndexedPtrList& other);
    // Room for count more elements without a further block (a hint; changes no element).
    void ReserveNodes(int count);
    void RemoveAt(POSITION position);
    // Empties the list; the elements are not touched.
    void RemoveAll();
    // With no start: the indexed lookup; with a start: a walk forward from it (inclusive).
    POSITION Find(const void* element, POSITION start = nullptr) const;

    virtual bool HasNode(POSITION position) const;
    virtual bool Contains(const void* element) const;
    virtual POSITION FindIndexed(const void* element) const;
    virtual int ResetOrder();
    virtual void ClearIndex();
    // Order number of a node (0 when unknown).
    int32_t GetOrder(POSITION position) const;
    size_t GetBlockCount() const { return m_blocks.size(); }

protected:
    virtual void OnRemove(POSITION position, void* element);
    virtual void OnAdd(POSITION position, void* element);

private:
    struct Node;
    struct NodeBlock {
        std::unique_ptr<Node[]> nodes;
        size_t count;
    };
    Node* NewNode();
    // A new block of count nodes to hand out; the nodes of the block handed out so far that
    // were never handed out become free ones.
    void AddBlock(size_t count);
    void FreeNode(Node* node);
    void ReleaseAll();
    // The node at position when it is a live node of this list, else null.
    Node* LiveNode(POSITION position) const;
    // The element index, built from the list when it has none.
    std::unordered_map<const void*, Node*>& ElementIndex() const;

    int m_blockSize;
    int32_t m_orderCounter = 0;
    // Counts every add; among nodes of one element the index names the last one added.
    uint64_t m_addCounter = 0;
    mutable bool m_indexed = false;
    mutable std::unordered_map<const void*, Node*> m_elementNode;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
    Node* m_freeNodes = nullptr;
    // The nodes of the newest block not yet handed out (their contents undefined).
    Node* m_unusedBegin = nullptr;
    Node* m_unusedEnd = nullptr;
    // In address order.
    std::vector<NodeBlock> m_blocks;
};

// The paragraphs of a document in order. The list does not own them.
class CParagraphList : public CIndexedPtrList {
    DECLARE_SERIAL(CParagraphList)
public:
    CParagraphList() : CIndexedPtrList(200) {}

    CParagraph* GetNext(POSITION& position) const { return static_cast<CParagraph*>(CIndexedPtrList::GetNext(position)); }
    CParagraph* GetPrev(POSITION& position) const { return static_cast<CParagraph*>(CIndexedPtrList::GetPrev(position)); }
    CParagraph* GetAt(POSITION position) const { return static_cast<CParagraph*>(CIndexedPtrList::GetAt(position)); }
    CParagraph* GetHeadParagraph() const { return GetAt(GetHeadPosition()); }
    bool Contains(const CParagraph* paragraph) const { return CIndexedPtrList::Contains(paragraph); }
    POSITION FindIndexed(const CParagraph* paragraph) const { return CIndexedPtrList::FindIndexed(paragraph); }
    using CIndexedPtrList::Contains;
    using CIndexedPtrList::FindIndexed;

    CParagraph* FindFirstOfType(int type, int ignored, POSITION start) const;
    CParagraph* FindLastOfType(int type, int ignored, POSITION start) const;

    // With deleteElements every paragraph is deleted (through its virtual destructor).
    void RemoveAll(bool deleteElements);

    void Serialize(CArchive& ar) override { Serialize(ar, 2); }
    // Stores or loads the list for a file version. Storing more than 65,535 paragraphs of the
    // version is refused (archive exception, nothing written). Loading accepts only new objects
    // of the type table's classes; anything else raises the archive exception (cause 6) and the
    // paragraphs read before it stay in the list.
    void Serialize(CArchive& ar, int fileVersion) { Serialize(ar, fileVersion, nullptr); }
    // As above; loading, every paragraph read is given owner (when not null) as it joins the list.
    void Serialize(CArchive& ar, int fileVersion, CParagraphOwner* owner);
};
