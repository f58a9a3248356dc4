// The paragraph class tree: the text, graphics and cost branches and the 39 kinds of the
// type table. Layout, drawing and the kinds' own parsing and output of the cost branch come
// with their branches; every kind is creatable by type code and by class name.
#pragma once

#include "costdesk/model/Paragraph.h"

#include <vector>

// ---- text branch ----

class CTextParagraph : public CParagraph {
    DECLARE_DYNCREATE(CTextParagraph)
public:
    CTextParagraph() : CParagraph(nullptr, -1) {}
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int BuildStyleRuns() override;

    // Layout: word wrap (for the wrapping types) into the line table, measured run by run.
    int Layout(CDC* dc, int32_t width, int32_t height) override;
    int LayoutLine(CDC* dc, int32_t width, int32_t height, int line) override;
    CSize MeasureText(CSize& out, CDC* dc, uint32_t flags, int count, int start) override;
    int Draw(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags) override;
    int DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int line) override;
    int CharFromX(CDC* dc, int line, uint32_t flags, int32_t x) override;
    int32_t XFromChar(CDC* dc, int line, uint32_t flags, int count) override;

    // Lays the paragraph out on the shared display context when it needs layout (unless
    // skipLayout); 1 when it needed layout.
    virtual int RecalcLayout(int skipLayout);
    // The characters from start that fit in width; size receives their extent. With
    // breakAtBlanks the line ends after the last blank or tab that lies within the fit.
    virtual int FitText(CDC* dc, uint32_t flags, int32_t width, CSize& size, int breakAtBlanks, int start);
    // What RelayoutAfterEdit needs of the layout before an edit: taken by BeginEdit before the
    // text changes. change is the edit's length (negative for a deletion), end the offset after
    // which the new text is the old one shifted by it.
    struct EditedLines {
        int line = 0, change = 0, end = 0, lineCount = 0, oldLength = 0;
        bool tableWasCurrent = false;
    };
    EditedLines BeginEdit(int line, size_t offset, int change) const;
    // Lays out the lines an edit touched and records them in the hint: from the line before the
    // edited one until a line starts where an old line did, shifted by the change. Lines after
    // that keep their counts and extents, so an edit costs the lines it changes, not the
    // paragraph's length. The hint's range is the new lines; it asks the views to rebuild when
    // the count of lines or a height changed (the lines after the range are the old ones after
    // the replaced range, in order).
    void RelayoutAfterEdit(CDC* dc, CParaViewHint* hint, const EditedLines& edit, uint32_t flags);
    // Replaces count characters at offset (both kept inside the text) with inserted, in place,
    // and lays out the lines that changed as a key does (RelayoutAfterEdit): the cost is the
    // change's, not the paragraph's. The text stays as it was when that fails.
    int ReplaceTextAt(CDC* dc, CParaViewHint* hint, size_t offset, size_t count, std::string_view inserted);
    // The line holding a character offset: the last line starting at or before it (0 without a
    // line table). Costs the lines between it and the last line start asked for since the last edit.
    int LineOfOffset(size_t offset) const;
    // Enter and its Undo at the cost of the lines they change. SplitInto moves the text from the
    // offset on into `into` (an empty text paragraph of the same owner); JoinFrom appends `next`'s
    // text to this one and leaves `next` empty. Only the lines about the break are laid out: the
    // lines after them are the old ones of the paragraph the text came from, counts and extents
    // taken over. The hint lists the paragraphs whose lines changed; without a current line table,
    // a context or with style runs of their own they are laid out whole.
    int SplitInto(CDC* dc, CParaViewHint* hint, size_t offset, CTextParagraph& into);
    int JoinFrom(CDC* dc, CParaViewHint* hint, CTextParagraph& next);

protected:
    CTextParagraph(CParagraphOwner* owner, int type) : CParagraph(owner, type) {}
    // The characters of the line that starts at start (inside the text) and its extent (unsnapped).
    int LayLineAt(CDC* dc, int32_t width, int start, CSize& size);
    // The height of an empty line: the metrics of the style at offset 0, or 240.
    int32_t EmptyLineHeight(CDC* dc) const;
    // The editing operations of the plain text kind.
    int EditInsertText(CDC* dc, CParaViewHint* hint, const std::string& text, uint32_t flags, int line, int col);
    int EditDeleteChar(CDC* dc, CParaViewHint* hint, uint32_t flags, int line, int col);
    int EditDeleteRange(int line1, int col1, int line2, int col2, uint32_t flags, std::string& out);
    int EditSplitAt(uint32_t flags, int line, int col, std::string& out);
};

class CTabbedParagraph : public CTextParagraph {
    DECLARE_DYNCREATE(CTabbedParagraph)
public:
    CTabbedParagraph() : CTextParagraph(nullptr, -1) {}
    // One line on the tab stops of the style at offset 0.
    CSize MeasureText(CSize& out, CDC* dc, uint32_t flags, int count, int start) override;
    int FitText(CDC* dc, uint32_t flags, int32_t width, CSize& size, int breakAtBlanks, int start) override;
    int DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int line) override;
    // Draws the whole text at (x, y); the length of the text. The values after width are not used.
    virtual int DrawTabbed(CDC* dc, uint32_t flags, int32_t x, int32_t y, int32_t width, int32_t a, int32_t b, int32_t c);

protected:
    CTabbedParagraph(CParagraphOwner* owner, int type) : CTextParagraph(owner, type) {}
};

class CHeaderParagraph : public CTabbedParagraph {
    DECLARE_DYNCREATE(CHeaderParagraph)
public:
    CHeaderParagraph() : CTabbedParagraph(nullptr, -1) {}
    // The type whose style the heading takes: from its unit text, else its Tabs attribute.
    int GetStyleType() const;
    // The owner's default style of that type (of type 0 for -1); null without an owner.
    const CStyle* GetStyle() const;

protected:
    CHeaderParagraph(CParagraphOwner* owner, int type) : CTabbedParagraph(owner, type) {}
};

class CGraphicsParagraph : public CParagraph {
    DECLARE_DYNAMIC(CGraphicsParagraph)
public:
    int32_t GetRuleWidth() const { return m_ruleWidth; }
    int32_t GetRuleHeight() const { return m_ruleHeight; }
    virtual int NoDraw() { return 0; }
    // Draws the rule at (x, y), width long. The further values are not used.
    virtual int DrawRule(CDC* dc, int32_t ignored, int32_t x, int32_t y, int32_t width, int32_t a, int32_t b) = 0;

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

TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_TEXT, CTextParagraph, 0)
    int InsertText(CDC* dc, CParaViewHint* hint, const std::string& text, uint32_t flags, int line, int col) override;
    int DeleteChar(CDC* dc, CParaViewHint* hint, uint32_t flags, int line, int col) override;
    int DeleteRange(int line1, int col1, int line2, int col2, uint32_t flags, std::string& out) override;
    int SplitAt(uint32_t flags, int line, int col, std::string& out) override;
};
TOLVANE_PARAGRAPH_KIND(CParagraphPT_AUTOMATIC_LINE, CTextParagraph, 25)
TOLVANE_PARAGRAPH_KIND(CParagraphPT_ESTIMATE_LAST, CTextParagraph, 28)
TOLVANE_PARAGRAPH_KIND(CParagraphPT_DIVIDER, CTextParagraph, 29)

TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_HEADING1, CHeaderParagraph, 2)
    // Headings have no plain text to show at an offset; their export carries the rule.
    std::string GetTextAt(uint32_t flags, int offset) const override;
    std::string GetExportText(uint32_t flags, int offset) const override;
};
TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_HEADING2, CHeaderParagraph, 3)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    std::string GetTextAt(uint32_t flags, int offset) const override;
    std::string GetExportText(uint32_t flags, int offset) const override;
};
TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_PAGE, CHeaderParagraph, 1)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int GetPageNumber() const;
};
TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_TEXT_NOEDIT, CHeaderParagraph, 40)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    int BuildStyleRuns() override;
};
TOLVANE_PARAGRAPH_KIND_BEGIN(CParagraphPT_GRAPHIC_LINE, CGraphicsParagraph, 32)
    int SetFromString(const std::string& data, const std::string& tag, int flag) override;
    std::string GetTextAt(uint32_t flags, int offset) const override;
    std::string GetExportText(uint32_t flags, int offset) const override;
    int BuildStyleRuns() override { return 0; }
    // A rule across the layout width, 105 units high.
    int Layout(CDC* dc, int32_t width, int32_t height) override;
    int LayoutLine(CDC* dc, int32_t width, int32_t height, int line) override;
    int Draw(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags) override;
    int DrawLine(CDC* dc, int32_t x, int32_t y, uint32_t displayFlags, int line) override;
    CSize MeasureText(CSize& out, CDC* dc, uint32_t flags, int count, int start) override;
    int CharFromX(CDC* dc, int line, uint32_t flags, int32_t x) override;
    int32_t XFromChar(CDC* dc, int line, uint32_t flags, int count) override;
    int GetLineCount(uint32_t displayFlags) const override;
    int GetLineStart(int line, uint32_t displayFlags) const override;
    int GetLineCharCount(int line, uint32_t displayFlags) const override;
    int32_t GetLineHeight(int line, uint32_t displayFlags) const override;
    int32_t GetLineWidth(int line, uint32_t displayFlags) const override;
    std::string GetLineText(int line, uint32_t flags, int extra) const override;
    int DrawRule(CDC* dc, int32_t ignored, int32_t x, int32_t y, int32_t width, int32_t a, int32_t b) override;

private:
    // The root when this is a continuation of another graphic line, else this.
    CParagraphPT_GRAPHIC_LINE* RootLine();
    const CParagraphPT_GRAPHIC_LINE* RootLine() const;
};

#undef TOLVANE_PARAGRAPH_KIND
#undef TOLVANE_PARAGRAPH_KIND_BEGIN

#include "costdesk/model/CostParagraph.h"
