// A paragraph's text, kept with a gap at the last edit's place so that an edit moves only the
// characters between it and the previous one, never the whole text after it. Reads in one piece
// (Span, Str) may move the gap, so a text is used by one thread at a time, reads included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CParagraphText {
public:
    static constexpr size_t npos = std::string::npos;

    size_t size() const { return m_buffer.size() - m_gapLength; }
    bool empty() const { return size() == 0; }
    char operator[](size_t index) const { return m_buffer[index < m_gapStart ? index : index + m_gapLength]; }

    // The characters [offset, offset + count) (count kept inside the text) in one piece, valid
    // until the next call of a member of this text. When the gap lies inside the range it is
    // moved to the nearer end of it: at most count characters move.
    const char* Span(size_t offset, size_t count) const;
    // A copy of [offset, offset + count) (kept inside the text); the gap stays where it is.
    std::string Substr(size_t offset, size_t count = npos) const;
    // Whether [offset, offset + other's size) holds exactly other.
    bool HoldsAt(size_t offset, std::string_view other) const;

    // The whole text as one string: closes the gap (moves the text after it once). The next
    // edit opens it again, so the per-key paths use the members above instead.
    const std::string& Str() const;
    // The text for writing as a whole (the gap closed).
    std::string& Whole()
    {
        Str();
        return m_buffer;
    }
    void Assign(std::string_view text);
    // Takes text's characters; text gets the old buffer.
    void Adopt(std::string& text);

    // Replaces count characters at offset (both kept inside the text) with inserted. When memory
    // runs out the text stays as it was.
    void Replace(size_t offset, size_t count, std::string_view inserted);

    // How many characters the gap has moved, over all texts (for tests of what an edit touches).
    static size_t MovedCharacters();

private:
    // Moves the gap to offset (of the text).
    void MoveGap(size_t offset) const;

    // [0, m_gapStart) text, [m_gapStart, m_gapStart + m_gapLength) the gap, then the rest of the
    // text. Moving the gap changes no character of the text, so const readers may move it.
    mutable std::string m_buffer;
    mutable size_t m_gapStart = 0;
    mutable size_t m_gapLength = 0;
};
