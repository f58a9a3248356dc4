// The paragraph class tree: the text, graphics and cost branches and the 39 kinds of the
// type table. Layout, drawing and the kinds' own parsing and output of the cost branch come
// with their branches; every kind is creatable by type code and by class name.
#pragma once

#include "costdesk/model/Paragraph.h"

// ---- text branch ----

class CTextParagraph : public CParagraph {
    DECLARE_DYNCREATE(CTextParagraph)
public:
    CTextParagraph() : CParagraph(nullptr, -1) {}
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int BuildStyleRuns() override;

protected:
    CTextParagraph(CParagraphOwner* owner, int type) : CParagraph(owner, type) {}
};

class CTabbedParagraph : public CTextParagraph {
    DECLARE_DYNCREATE(CTabbedParagraph)
public:
    CTabbedParagraph() : CTextParagraph(nullptr, -1) {}

protected:
    CTabbedParagraph(CParagraphOwner* owner, int type) : CTextParagraph(owner, type) {}
};

class CHeaderParagraph : public CTabbedParagraph {
    DECLARE_DYNCREATE(CHeaderParagraph)
public:
    CHeaderParagraph() : CTabbedParagraph(nullptr, -1) {}
    // The type whose style the heading takes: from its unit text, else its Tabs attribute.
    int GetStyleType() const;

protected:
    CHeaderParagraph(CParagraphOwner* owner, int type) : CTabbedParagraph(owner, type) {}
};

class CGraphicsParagraph : public CParagraph {
    DECLARE_DYNAMIC(CGraphicsParagraph)
public:
    int32_t GetRuleWidth() const { return m_ruleWidth; }
    int32_t GetRuleHeight() const { return m_ruleHeight; }

protected:
    CGraphicsParagraph(CParagraphOwner* owner, int type) : CParagraph(owner, type) {}
    int32_t m_ruleWidth = 0;
    int32_t m_ruleHeight = 0;
};

// ---- cost branch: CostParagraph.h ----

// ---- kinds ----

#define TOLVANE_PARAGRAPH_KIND(name, base, code)                                                    \
    class name : public base {                                                                       \
        DECLARE_SERIAL(name)                                                                         \
    public:                                                                                          \
        static constexpr int TypeCode = code;                                                        \
        name() : base(nullptr, code) {}                                                              \
                                                                                                     \
    protected:                                                                                       \
        name(CParagraphOwner* owner, int type) : base(owner, type) {}                                \
    };

#define TOLVANE_PARAGRAPH_KIND_BEGIN(name, base, code)                                               \
    class name : public base {                                                                       \
        DECLARE_SERIAL(name)                                                                         \
    public:                                                                                          \
        static constexpr int TypeCode = code;                                                        \
        name() : base(nullptr, code) {}                                                              \
                                                                                                     \
    protected:                                                                                       \
        name(CParagraphOwner* owner, int type) : base(owner, type) {}                                \
                                                                                                     \
    public:

TOLVANE_PARAGRAPH_KIND(CParagraphPT_TEXT, CTextParagraph, 0)
TOLVANE_PARAGRAPH_KIND(CParagraphPT_AUTOMATIC_LINE, CTextParagraph, 25)
TOLVANE_PARAGRAPH_KIND(CParagraphPT_ESTIMATE_LAST, CTextParagraph, 28)
TOLVANE_PARAGRAPH_KIND(CParagraphPT_DIVIDER, CTextParagraph, 29)

TOLVANE_PARAGRAPH_KIND(CParagraphPT_HEADING1, CHeaderParagraph, 2)
TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_HEADING2, CHeaderParagraph, 3)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
};
TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_PAGE, CHeaderParagraph, 1)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int GetPageNumber() const;
};
TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_TEXT_NOEDIT, CHeaderParagraph, 40)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
};
TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_GRAPHIC_LINE, CGraphicsParagraph, 32)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    std::string GetTextAt(uint32_t flags, int offset) const override;
    std::string GetExportText(uint32_t flags, int offset) const override;
    int BuildStyleRuns() override { return 0; }
};

#undef TOLVANE_PARAGRAPH_KIND
#undef TOLVANE_PARAGRAPH_KIND_BEGIN

#include "costdesk/model/CostParagraph.h"
