// The model of the keyword search result tree: every matched keyword is a path of parts
// joined by ':', grouped where the leading parts and the score are equal, ending in a leaf
// that names a SKU or a set of pages.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace BookIndex {
class CIndexViewer;
}

class CIndexResultNode {
public:
    static constexpr int kLeaf = 1, kGroup = 2;
    static constexpr int kSkuEntry = 1, kPageEntry = 2;

    struct Order {
        using is_transparent = void;
        static const CIndexResultNode& Of(const std::unique_ptr<CIndexResultNode>& p) { return *p; }
        static const CIndexResultNode& Of(const CIndexResultNode& n) { return n; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return Before(Of(a), Of(b));
        }
    };
    using Children = std::set<std::unique_ptr<CIndexResultNode>, Order>;

    CIndexResultNode() = default;
    CIndexResultNode(bool leaf, bool sku, int32_t score, std::string name, int32_t value);
    CIndexResultNode(const CIndexResultNode& other);
    CIndexResultNode& operator=(const CIndexResultNode&) = delete;
    virtual ~CIndexResultNode() = default;

    // Score descending, groups before leaves, SKU leaves before page leaves, then by name
    // (ASCII case-insensitive).
    static bool Before(const CIndexResultNode& a, const CIndexResultNode& b);

    std::string GetName() const { return m_name; }
    bool IsLeaf() const;
    const Children& GetChildren() const { return m_children; }
    // False (and the node dropped) when an equal child exists.
    bool AddChild(std::unique_ptr<CIndexResultNode> child);
    void RemoveAllChildren() { m_children.clear(); }
    int32_t GetValue() const { return m_value; }
    int32_t GetScore() const { return m_score; }
    bool IsSkuEntry() const { return m_entryKind != kPageEntry; }
    // The child equal to node, or null.
    CIndexResultNode* FindChild(const CIndexResultNode& node) const;

    // Adds a result's keyword path below this node.
    void AddPath(const std::string& path, int32_t score, int32_t position, unsigned long id, bool leafLevel, bool sku,
                 const std::string& pageText);
    // Rebuilds the children from the viewer's results.
    void FillFromResults(BookIndex::CIndexViewer& viewer);

    // The item text of a child shown under the root or under a group.
    std::string ItemText(bool underRoot) const;

private:
    std::string m_name;
    int32_t m_score = 0;
    int32_t m_value = 0;
    Children m_children;
    int m_nodeKind = 0;
    int m_entryKind = 3;
};
