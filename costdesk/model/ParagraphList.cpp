/*
 * Keeps element pointers in a doubly linked list whose nodes are carved from blocks, and saves and
 * loads such a list of paragraphs. A POSITION is the address of a node, so walks and edits follow
 * it directly, while membership checks first look it up among the blocks. Adding links the node
 * and then calls OnAdd, which numbers it and updates the element index if that exists; removal
 * calls OnRemove, unlinks, and puts the node on a free list. The index is built from the list at
 * the first lookup, so bulk loading needs no hashing before then. The paragraph layer adds
 * searches by type, deletion of the elements and the archive format.
 */
#include "costdesk/model/ParagraphList.h"

#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphTypes.h"

#include <algorithm>
#include <functional>

IMPLEMENT_DYNAMIC(CIndexedPtrList, CObject)
IMPLEMENT_SERIAL(CParagraphList, CIndexedPtrList, 0)

// Plain data: a block's nodes are written only as they are handed out.
struct CIndexedPtrList::Node {
    // Also chains the free list once the node is freed.
    Node* next;
    Node* prev;
    void* element;
    int32_t order; // 0: free, or added before the order was last reset
    // Unlike order, this number survives ResetOrder and ClearIndex, so it can still tell which of
    // two nodes with the same element came later.
    uint64_t added;
};

namespace {
template <class N> POSITION Pos(N* node) { return reinterpret_cast<POSITION>(node); }
} // namespace

#define NODE(position) reinterpret_cast<Node*>(position)

CIndexedPtrList::CIndexedPtrList(int blockSize) : m_blockSize(blockSize > 0 ? blockSize : 10) {}

// The nodes go with the blocks that own them; the elements are left alone.
CIndexedPtrList::~CIndexedPtrList() = default;

POSITION CIndexedPtrList::GetHeadPosition() const { return Pos(m_head); }
POSITION CIndexedPtrList::GetTailPosition() const { return Pos(m_tail); }

// Moves position on before returning, so the caller may remove the returned element's node and
// continue. The position becomes null after the tail.
void* CIndexedPtrList::GetNext(POSITION& position) const
{
    Node* n = NODE(position);
    if (!n) return nullptr;
    position = Pos(n->next);
    return n->element;
}

void* CIndexedPtrList::GetPrev(POSITION& position) const
{
    Node* n = NODE(position);
    if (!n) return nullptr;
    position = Pos(n->prev);
    return n->element;
}

void* CIndexedPtrList::GetAt(POSITION position) const
{
    Node* n = NODE(position);
    return n ? n->element : nullptr;
}

void CIndexedPtrList::AddBlock(size_t count)
{
    // Only one unused range is tracked, so what is left of the old one goes to the free list. Its
    // nodes are still uninitialised; FreeNode gives them the order 0 that LiveNode relies on.
    for (Node* n = m_unusedBegin; n != m_unusedEnd; ++n) FreeNode(n);
    m_unusedBegin = m_unusedEnd = nullptr;
    NodeBlock block{std::make_unique_for_overwrite<Node[]>(count), count};
    m_unusedBegin = block.nodes.get();
    m_unusedEnd = m_unusedBegin + count;
    // Blocks stay sorted by address for the binary search in LiveNode. std::less is used because
    // the built-in < gives no guaranteed order for pointers into separate arrays.
    auto at = std::upper_bound(m_blocks.begin(), m_blocks.end(), block.nodes.get(),
                               [](const Node* a, const NodeBlock& b) { return std::less<const Node*>()(a, b.nodes.get()); });
    m_blocks.insert(at, std::move(block));
}

CIndexedPtrList::Node* CIndexedPtrList::NewNode()
{
    Node* n;
    if (m_freeNodes) {
        n = m_freeNodes;
        // The link must be read before the node is cleared below.
        m_freeNodes = n->next;
    } else {
        if (m_unusedBegin == m_unusedEnd) AddBlock(static_cast<size_t>(m_blockSize));
        n = m_unusedBegin++;
    }
    *n = Node{};
    return n;
}

// Makes at least count nodes available without a further block. With block size 10 and 3 nodes
// used, ReserveNodes(20) finds room for 7 and adds a block of 13. Zero or negative counts do
// nothing.
void CIndexedPtrList::ReserveNodes(int count)
{
    size_t room = static_cast<size_t>(m_unusedEnd - m_unusedBegin);
    // Stops counting as soon as there is enough, so a long free list is not walked to its end.
    for (const Node* n = m_freeNodes; n && room < static_cast<size_t>(std::max(count, 0)); n = n->next) ++room;
    if (count > 0 && room < static_cast<size_t>(count))
        AddBlock(std::max(static_cast<size_t>(count) - room, static_cast<size_t>(m_blockSize)));
}

void CIndexedPtrList::FreeNode(Node* node)
{
    node->element = nullptr;
    node->order = 0;
    node->prev = nullptr;
    node->next = m_freeNodes;
    m_freeNodes = node;
}

POSITION CIndexedPtrList::AddHead(void* element) { return InsertBefore(nullptr, element); }
POSITION CIndexedPtrList::AddTail(void* element)
{
    // InsertAfter(nullptr, element) without its walk to the place.
    Node* n = NewNode();
    n->element = element;
    n->prev = m_tail;
    if (m_tail)
        m_tail->next = n;
    else
        m_head = n;
    m_tail = n;
    ++m_count;
    OnAdd(Pos(n), element);
    return Pos(n);
}

// A null position means before the head. The position is not checked, so it must belong to a node
// of this list.
POSITION CIndexedPtrList::InsertBefore(POSITION position, void* element)
{
    Node* at = position ? NODE(position) : m_head;
    Node* n = NewNode();
    n->element = element;
    if (!at) {
        m_head = m_tail = n;
    } else {
        n->next = at;
        n->prev = at->prev;
        if (at->prev)
            at->prev->next = n;
        else
            m_head = n;
        at->prev = n;
    }
    ++m_count;
    OnAdd(Pos(n), element);
    return Pos(n);
}

POSITION CIndexedPtrList::InsertAfter(POSITION position, void* element)
{
    Node* at = position ? NODE(position) : m_tail;
    Node* n = NewNode();
    n->element = element;
    if (!at) {
        m_head = m_tail = n;
    } else {
        n->prev = at;
        n->next = at->next;
        if (at->next)
            at->next->prev = n;
        else
            m_tail = n;
        at->next = n;
    }
    ++m_count;
    OnAdd(Pos(n), element);
    return Pos(n);
}

void CIndexedPtrList::AddTailList(const CIndexedPtrList& other)
{
    // Appending a list to itself would never end, as each step adds another node ahead of the
    // walk.
    if (&other == this) return;
    for (Node* n = other.m_head; n; n = n->next) AddTail(n->element);
}

void CIndexedPtrList::RemoveAt(POSITION position)
{
    Node* n = NODE(position);
    if (!n) return;
    // Called while the node still holds its element and links; FreeNode later overwrites both.
    OnRemove(position, n->element);
    if (n->prev)
        n->prev->next = n->next;
    else
        m_head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        m_tail = n->prev;
    FreeNode(n);
    // An emptied list gives back its blocks, so every earlier position then fails the block lookup
    // in LiveNode.
    if (--m_count == 0) ReleaseAll();
}

void CIndexedPtrList::ReleaseAll()
{
    // The head must be null before ClearIndex runs: it would otherwise walk freed nodes, and it
    // also uses the head to decide whether the index may be rebuilt later.
    m_head = m_tail = nullptr;
    m_freeNodes = nullptr;
    m_unusedBegin = m_unusedEnd = nullptr;
    m_count = 0;
    m_blocks.clear();
    ClearIndex();
}

void CIndexedPtrList::RemoveAll() { ReleaseAll(); }

// A given start is itself examined and the walk is linear. Without one the index answers with the
// latest added node, so for an element appended twice Find gives the second node, but the first
// when started at the head.
POSITION CIndexedPtrList::Find(const void* element, POSITION start) const
{
    if (!start) return FindIndexed(element);
    for (Node* n = NODE(start); n; n = n->next)
        if (n->element == element) return Pos(n);
    return nullptr;
}

// Tests a position without dereferencing it until it is known to lie in a block. Success means the
// slot is in use, not that it still holds the element it had when the position was taken, since
// freed nodes are reused.
CIndexedPtrList::Node* CIndexedPtrList::LiveNode(POSITION position) const
{
    const auto* node = reinterpret_cast<const Node*>(position);
    if (!node || m_blocks.empty()) return nullptr;
    // The last block that starts at or before the position.
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), node,
                               [](const Node* a, const NodeBlock& b) { return std::less<const Node*>()(a, b.nodes.get()); });
    if (it == m_blocks.begin()) return nullptr;
    --it;
    const Node* base = it->nodes.get();
    const auto offset = reinterpret_cast<uintptr_t>(node) - reinterpret_cast<uintptr_t>(base);
    // Rejects addresses past the block or inside a node. With 40-byte nodes and 10 per block,
    // offset 120 is node 3, while 100 and 400 are refused.
    if (offset >= sizeof(Node) * it->count || offset % sizeof(Node) != 0) return nullptr;
    Node* live = const_cast<Node*>(base) + offset / sizeof(Node);
    // A node never handed out holds nothing.
    if (!std::less<const Node*>()(live, m_unusedBegin) && std::less<const Node*>()(live, m_unusedEnd)) return nullptr;
    // Nodes still linked but numbered before the last reset also count as not live here.
    return live->order != 0 ? live : nullptr;
}

std::unordered_map<const void*, CIndexedPtrList::Node*>& CIndexedPtrList::ElementIndex() const
{
    if (!m_indexed) {
        m_elementNode.clear();
        m_elementNode.reserve(static_cast<size_t>(m_count));
        for (Node* n = m_head; n; n = n->next) {
            auto [it, inserted] = m_elementNode.try_emplace(n->element, n);
            // Keeps the latest added node for a repeated element, as OnAdd does by overwriting.
            // List order cannot decide this: an element appended first and later inserted at the
            // head is met newest first.
            if (!inserted && n->added > it->second->added) it->second = n;
        }
        m_indexed = true;
    }
    return m_elementNode;
}

bool CIndexedPtrList::HasNode(POSITION position) const { return LiveNode(position) != nullptr; }
bool CIndexedPtrList::Contains(const void* element) const { return ElementIndex().count(element) != 0; }

POSITION CIndexedPtrList::FindIndexed(const void* element) const
{
    const auto& index = ElementIndex();
    auto it = index.find(element);
    return it == index.end() ? nullptr : Pos(it->second);
}

// Leaves the element index intact, so Contains still finds elements whose positions HasNode now
// denies.
int CIndexedPtrList::ResetOrder()
{
    m_orderCounter = 0;
    for (Node* n = m_head; n; n = n->next) n->order = 0;
    return 0;
}

void CIndexedPtrList::ClearIndex()
{
    m_orderCounter = 0;
    for (Node* n = m_head; n; n = n->next) n->order = 0;
    std::unordered_map<const void*, Node*>().swap(m_elementNode);
    // Nodes still listed stay out of the index until they are added again.
    m_indexed = m_head != nullptr;
}

// The order is that of adding, not the place in the list: after appending A and B and inserting C
// before A, the walk gives C, A, B with orders 3, 1, 2.
int32_t CIndexedPtrList::GetOrder(POSITION position) const
{
    const Node* n = LiveNode(position);
    return n ? n->order : 0;
}

void CIndexedPtrList::OnAdd(POSITION position, void* element)
{
    Node* n = NODE(position);
    n->order = ++m_orderCounter;
    n->added = ++m_addCounter;
    if (m_indexed) m_elementNode[element] = n;
}

void CIndexedPtrList::OnRemove(POSITION position, void* element)
{
    NODE(position)->order = 0;
    if (!m_indexed) return;
    m_elementNode.erase(element);
    // Swapping with an empty map also frees the bucket storage, which clear() need not do.
    if (m_elementNode.empty()) std::unordered_map<const void*, Node*>().swap(m_elementNode);
}

// ---- CParagraphList ----

CParagraph* CParagraphList::FindFirstOfType(int type, int, POSITION start) const
{
    POSITION pos = start ? start : GetHeadPosition();
    while (pos) {
        CParagraph* p = GetNext(pos);
        if (p && p->GetType() == type) return p;
    }
    return nullptr;
}

CParagraph* CParagraphList::FindLastOfType(int type, int, POSITION start) const
{
    POSITION pos = start ? start : GetTailPosition();
    while (pos) {
        CParagraph* p = GetPrev(pos);
        if (p && p->GetType() == type) return p;
    }
    return nullptr;
}

void CParagraphList::RemoveAll(bool deleteElements)
{
    if (deleteElements) {
        // GetNext has already stepped on when the paragraph is deleted, and it reads only the
        // node, which stays until the base RemoveAll.
        for (POSITION pos = GetHeadPosition(); pos;) delete GetNext(pos);
    }
    CIndexedPtrList::RemoveAll();
}

// Storing writes a 16-bit count and then the paragraphs whose type exists in fileVersion; the list
// must hold no null then. Loading appends to what the list already holds, and an exception leaves
// the paragraphs read so far in it.
void CParagraphList::Serialize(CArchive& ar, int fileVersion, CParagraphOwner* owner)
{
    CArchiveVersionScope scope(fileVersion);
    if (ar.IsStoring()) {
        // A version that has every type keeps every paragraph: no walk to count them.
        static const int kLatestFirstVersion = [] {
            int latest = 0;
            for (int code = 0; code < PARAGRAPH_TYPE_COUNT; ++code)
                latest = std::max(latest, ParagraphTypeFirstVersion(code));
            return latest;
        }();
        uint32_t count = 0;
        if (fileVersion >= kLatestFirstVersion) {
            count = static_cast<uint32_t>(GetCount());
        } else {
            for (POSITION pos = GetHeadPosition(); pos;) {
                CParagraph* p = GetNext(pos);
                // Must be the same test as in the writing loop, or the stored count would not
                // match the objects after it.
                if (fileVersion >= ParagraphTypeFirstVersion(p->GetType())) ++count;
            }
        }
        // Checked before anything is written, since the cast below would silently drop the upper
        // bits.
        if (count > 0xFFFF) throw CArchiveException(CArchiveException::genericException);
        ar << static_cast<uint16_t>(count);
        ar.ReserveObjects(count);
        // The memory of the paragraphs ahead is asked for while one is written, each piece once the
        // one that points to it is at hand: a paragraph's object six ahead, its text's block four
        // ahead and the text's characters two ahead.
        constexpr int kObjectAhead = 6, kBlockAhead = 4, kTextAhead = 2;
        const auto prefetch = [](const CParagraph* p) {
            const char* bytes = reinterpret_cast<const char*>(p);
            for (size_t offset = 0; offset < sizeof(CParagraph); offset += 64) __builtin_prefetch(bytes + offset);
        };
        // Each cursor is first moved ahead by its distance and then steps once per paragraph.
        // While paragraph 0 is written, object 6, block 4 and characters 2 are requested.
        POSITION objectAhead = GetHeadPosition(), blockAhead = objectAhead, textAhead = objectAhead;
        for (int i = 0; i < kObjectAhead && objectAhead; ++i) prefetch(GetNext(objectAhead));
        for (int i = 0; i < kBlockAhead && blockAhead; ++i) GetNext(blockAhead)->GetTextStore().PrefetchBlock();
        for (int i = 0; i < kTextAhead && textAhead; ++i) GetNext(textAhead)->GetTextStore().PrefetchCharacters();
        for (POSITION pos = GetHeadPosition(); pos;) {
            CParagraph* p = GetNext(pos);
            if (objectAhead) prefetch(GetNext(objectAhead));
            if (blockAhead) GetNext(blockAhead)->GetTextStore().PrefetchBlock();
            if (textAhead) GetNext(textAhead)->GetTextStore().PrefetchCharacters();
            if (fileVersion >= ParagraphTypeFirstVersion(p->GetType())) ar.WriteObject(p);
        }
        return;
    }
    for (int code = 0; code < PARAGRAPH_TYPE_COUNT; ++code)
        if (const CRuntimeClass* c = ParagraphTypeRuntimeClass(code)) ar.AllowClass(c);
    uint16_t n = 0;
    ar >> n;
    // The paragraphs and the first use of each class among them.
    ar.ReserveObjects(static_cast<size_t>(n) + PARAGRAPH_TYPE_COUNT);
    // Takes the nodes in advance, so AddTail in the loop needs no new block.
    ReserveNodes(n);
    for (uint16_t i = 0; i < n; ++i) {
        bool isNew = false;
        CObject* object = ar.ReadObject(RUNTIME_CLASS(CParagraph), &isNew);
        // Null, or an object that something else already holds, is no paragraph of this list.
        if (!object || !isNew) throw CArchiveException(CArchiveException::badClass);
        // Holds the paragraph until the list has it, so an exception from SetOwner would not leak
        // it.
        std::unique_ptr<CParagraph> paragraph(static_cast<CParagraph*>(object));
        if (owner) paragraph->SetOwner(owner);
        AddTail(paragraph.get());
        paragraph.release();
    }
}
