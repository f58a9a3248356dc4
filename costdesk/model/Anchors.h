// An anchor that finds a paragraph again by its type and the beginning of its text.
#pragma once

#include <cstdint>
#include <string>

class CParagraph;

class CParagraphAnchor {
public:
    // compareLength: leading characters compared; -1 for the default of 10.
    explicit CParagraphAnchor(int32_t compareLength = -1);

    // Remembers the paragraph's type and its (root) text without surrounding blanks and tabs.
    void Set(const CParagraph& paragraph, int32_t ordinal);
    void Clear();
    // Same type, and the first compare-length characters of both texts (the paragraph's cut to
    // 255 characters and trimmed) equal, ASCII case ignored; a text's end takes part.
    bool Matches(const CParagraph& paragraph) const;

    int32_t GetCompareLength() const { return m_compareLength; }
    const std::string& GetText() const { return m_text; }
    int32_t GetTypeCode() const { return m_typeCode; }
    int32_t GetOrdinal() const { return m_ordinal; }

    // Position words (page or record positions) and a last word that the users set and read.
    int32_t m_position1 = 0;
    int32_t m_position2 = 0;
    int32_t m_position3 = 0;
    int32_t m_position4 = 0;
    int32_t m_lastWord = 0;

private:
    int32_t m_compareLength;
    std::string m_text;
    int32_t m_typeCode = 0;
    int32_t m_ordinal = 0;
};

// The leading field of a source line: its first field with the run of tabs after it (four tabs
// alone when the line starts with four tabs and a letter, digit or "-"), cut to maxLength.
std::string CopyLeadingField(const std::string& line, size_t maxLength);
