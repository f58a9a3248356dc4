// Places and selections in a paragraph view, as the views hand them to the document's edit and
// clipboard operations. A position names the document, the paragraph's node in its list, the
// line within that paragraph, the line of the view's line table, the character offset in that
// line and the view's layout flags. Positions are equal only when all six fields are; they are
// ordered by (view line, offset) alone, since only the view's line table gives a total order.
#pragma once

#include "costdesk/model/ParagraphList.h"

#include <cstdint>

class CParagraphDoc;

// Orders (line, offset) pairs by line, then offset.
inline bool TextPosLess(int line1, int offset1, int line2, int offset2)
{
    return line1 < line2 || (line1 == line2 && offset1 < offset2);
}

class CTextPosition {
public:
    CTextPosition() = default;
    CTextPosition(CParagraphDoc* doc, POSITION paragraph, int lineInParagraph, int line, int offset,
                  uint32_t layoutFlags)
        : m_document(doc), m_position(paragraph), m_lineInParagraph(lineInParagraph), m_line(line),
          m_offset(offset), m_layoutFlags(layoutFlags)
    {
    }

    void Clear() { *this = CTextPosition(); }
    bool operator==(const CTextPosition& other) const = default;
    // By (view line, offset) only.
    bool operator<(const CTextPosition& other) const
    {
        return TextPosLess(m_line, m_offset, other.m_line, other.m_offset);
    }

    CParagraphDoc* m_document = nullptr; // null: no position
    POSITION m_position = nullptr;       // the paragraph's node in the document's list
    int32_t m_lineInParagraph = 0;
    int32_t m_line = 0;   // line of the view's line table
    int32_t m_offset = 0; // characters into that line
    uint32_t m_layoutFlags = 0;
};

// A view's selection: the anchor where it began and the end that moves. It exists when the end
// names a document and is empty when anchor and end are equal.
class CSelectionRange {
public:
    // When not extending: the anchor becomes the position, the end is cleared, extending starts.
    // Returns the extending flag.
    bool Begin(const CTextPosition& position);
    // While extending the end becomes the position. Returns the extending flag.
    bool SetEnd(const CTextPosition& position);
    // While extending at a position other than the anchor: the end becomes it and 0 is returned.
    // Otherwise the selection is dropped and 1 returned (an empty selection is no selection).
    int Finish(const CTextPosition& position);
    int Clear();

    bool Exists() const { return m_end.m_document != nullptr; }
    bool IsEmpty() const { return m_anchor == m_end; }
    int IsEmptyOrNone() const { return !Exists() || IsEmpty() ? 1 : 0; }
    bool IsExtending() const { return m_extending; }
    // The earlier and the later of anchor and end.
    const CTextPosition& GetStart() const { return m_end < m_anchor ? m_end : m_anchor; }
    const CTextPosition& GetStop() const { return m_end < m_anchor ? m_anchor : m_end; }
    // 1 on either end and strictly between them; 0 for no selection or an empty one.
    int Contains(int line, int offset) const;
    bool IsBeforeStart(int line, int offset) const;

    const CTextPosition& GetAnchor() const { return m_anchor; }
    const CTextPosition& GetEnd() const { return m_end; }

private:
    bool m_extending = false;
    CTextPosition m_anchor;
    CTextPosition m_end;
};
