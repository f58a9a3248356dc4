// The view hint of paragraph edits: which paragraphs changed and which of their lines the views
// must repaint.
#pragma once

#include "costdesk/model/ParagraphList.h"
#include "platform/archive/archive.h"

#include <cstdint>
#include <vector>

class CParaViewHint : public CObject {
    DECLARE_DYNAMIC(CParaViewHint)
public:
    CParaViewHint() = default;

    // Lay the listed paragraphs out again (all of them when the list is empty).
    int32_t m_layout = 0;
    // Lines after the edited ones changed: rebuild the view's line table and repaint. An edit
    // sets or clears both together.
    int32_t m_rebuild = 0;
    int32_t m_repaint = 0;
    CParagraphList m_paragraphs; // not owning
    // Per listed paragraph: the first and the last laid-out line that changed. Line numbers are
    // 32-bit: a long estimate has more lines than 16 bits count.
    std::vector<int32_t> m_firstLines;
    std::vector<int32_t> m_lastLines;
    std::vector<int32_t> m_thirdLines;
    // Lines of the paragraph after the (one) listed paragraph that went into it, that paragraph
    // leaving the document (a line break taken out again): the views drop their records.
    int32_t m_joinedLines = 0;
    // A line break put in or taken out: the last lines of the last listed paragraph that are the
    // last lines the paragraphs had before it, moved with their layout unchanged (0: not known).
    int32_t m_keptLines = 0;
    POSITION m_caretPosition = nullptr;
    int32_t m_caretOffset = 0;
};
