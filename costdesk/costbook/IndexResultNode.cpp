/*
 * Turns the viewer's search hits into a tree of groups and leaves. FillFromResults reads the
 * results and their keywords, and AddPath walks one keyword path down, reusing an equal child or
 * making one, until it reaches a leaf. Before decides both the order of siblings and which of them
 * count as equal, so it also decides what gets merged. A node owns its children, and a leaf keeps
 * the position of its result so that a caller can go back to it.
 */
#include "costdesk/costbook/IndexResultNode.h"

#include "costdesk/costbook/IndexDataSource.h"
#include "libs/bookindex/IndexViewer.h"

#include <algorithm>

namespace {

constexpr size_t kItemTextLimit = 200;

} // namespace

CIndexResultNode::CIndexResultNode(bool leaf, bool sku, int32_t score, std::string name, int32_t value)
    : m_name(std::move(name)), m_score(score), m_value(value), m_nodeKind(leaf ? kLeaf : kGroup),
      m_entryKind(sku ? kSkuEntry : kPageEntry)
{
}

CIndexResultNode::CIndexResultNode(const CIndexResultNode& other)
    : m_name(other.m_name), m_score(other.m_score), m_value(other.m_value), m_nodeKind(other.m_nodeKind),
      m_entryKind(other.m_entryKind)
{
    // The set holds unique pointers, which cannot be copied, so the children are cloned
    // recursively.
    for (const auto& child : other.m_children) m_children.insert(std::make_unique<CIndexResultNode>(*child));
}

bool CIndexResultNode::IsLeaf() const
{
    if (m_nodeKind == kLeaf) return true;
    if (m_nodeKind == kGroup) return false;
    // A default-built node, such as the root of a tree, has kind 0 and counts as a leaf only while
    // it is empty.
    return m_children.empty();
}

bool CIndexResultNode::Before(const CIndexResultNode& a, const CIndexResultNode& b)
{
    if (a.m_score != b.m_score) return a.m_score > b.m_score;
    const bool aLeaf = a.IsLeaf(), bLeaf = b.IsLeaf();
    if (aLeaf != bLeaf) return !aLeaf;
    if (a.m_nodeKind == kLeaf && b.m_nodeKind == kLeaf && a.m_entryKind != b.m_entryKind)
        return a.m_entryKind == kSkuEntry;
    // The limit exceeds both lengths, so a name that is a prefix of the other still compares as
    // different.
    return CompareNoCaseN(a.m_name, b.m_name, std::max(a.m_name.size(), b.m_name.size()) + 1) < 0;
}

bool CIndexResultNode::AddChild(std::unique_ptr<CIndexResultNode> child)
{
    return child && m_children.insert(std::move(child)).second;
}

CIndexResultNode* CIndexResultNode::FindChild(const CIndexResultNode& node) const
{
    auto it = m_children.find(node);
    return it == m_children.end() ? nullptr : it->get();
}

void CIndexResultNode::AddPath(const std::string& path, int32_t score, int32_t position, unsigned long id,
                               bool leafLevel, bool sku, const std::string& pageText)
{
    const size_t colon = path.find(':');
    std::string head = path.substr(0, colon);
    std::string rest = colon == std::string::npos ? std::string() : path.substr(colon + 1);
    bool nextLeaf = false;
    // With SKU id 1042, "Concrete:Slab" gives the groups Concrete and Slab; at Slab the rest is
    // empty, so "1042" becomes the rest and the next call makes it the leaf.
    if (rest.empty() && !leafLevel) {
        if (sku) {
            rest = std::to_string(id);
        } else {
            CPageNumberSet pages;
            pages.AddFromText(pageText);
            rest = pages.ToText();
        }
        nextLeaf = true;
    }
    CIndexResultNode node(leafLevel, sku, score, std::move(head), position);
    CIndexResultNode* child = FindChild(node);
    // A child found here is left as it is, so its value stays the position of the first result
    // that made it.
    if (!child) {
        auto copy = std::make_unique<CIndexResultNode>(node);
        child = copy.get();
        if (!AddChild(std::move(copy))) child = nullptr;
    }
    if (!leafLevel && child) child->AddPath(rest, score, position, id, nextLeaf, sku, pageText);
}

void CIndexResultNode::FillFromResults(BookIndex::CIndexViewer& viewer)
{
    RemoveAllChildren();
    const int results = viewer.GetFinalResultSize();
    for (int r = 0; r < results; ++r) {
        if (FAILED(viewer.MoveToIndexEntry(r))) continue;
        BookIndex::CIndexEntry entry = viewer.GetCurrentIndexEntry();
        void* handle = entry.GetHandle();
        const int32_t score = BookIndex::CIndexerData::GetScore(handle);
        const unsigned long id = BookIndex::CIndexerData::GetIdValue(handle);
        std::string pageText;
        if (FAILED(BookIndex::CIndexerData::GetPageSetString(handle, pageText))) pageText.clear();
        const int keywords = BookIndex::CIndexerData::GetKeywordCount(handle);
        for (int k = 0; k < keywords; ++k) {
            std::string keyword;
            unsigned long lineOffset = 0;
            BookIndex::CIndexerData::GetKeyword(handle, k, keyword, lineOffset);
            // r counts skipped results too, so the value stored in the nodes remains the viewer's
            // own index.
            AddPath(keyword, score, r, id, false, entry.IsSkuNumber(), pageText);
        }
    }
}

std::string CIndexResultNode::ItemText(bool underRoot) const
{
    if (underRoot) return m_name.substr(0, kItemTextLimit);
    if (!IsLeaf()) return m_name.substr(0, kItemTextLimit - 1);
    // The limit applies before the prefix is added: a page leaf can reach 205 bytes, a SKU leaf
    // 204.
    return (IsSkuEntry() ? "SKU " : "Page ") + m_name.substr(0, kItemTextLimit);
}
