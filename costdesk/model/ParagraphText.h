// A paragraph's text, kept with a gap at the last edit's place so that an edit moves only the
// characters between it and the previous one, never the whole text after it. Reads in one piece
// (Span, Str) may move the gap, so a text is used by one thread at a time, reads included.
//
// The characters lie in a block that a text split in two (a line break) shares with the part
// split off: each holds its own stretch of the block, the gap at the break halved between them,
// so the split and the join that undoes it move no characters. A text writes only inside its own
// stretch; one that outgrows it, or is written as a whole, takes a block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CParagraphText {
public:
    static constexpr size_t npos = std::string::npos;

    CParagraphText() = default;
    // A copy holds its characters in a block of its own.
    CParagraphText(const CParagraphText& other);
    CParagraphText& operator=(const CParagraphText& other);
    CParagraphText(CParagraphText&& other) noexcept;
    CParagraphText& operator=(CParagraphText&& other) noexcept;
    ~CParagraphText() = default;

    size_t size() const { return Stretch() - m_gapLength; }
    bool empty() const { return size() == 0; }
    char operator[](size_t index) const { return Data()[index < m_gapStart ? index : index + m_gapLength]; }

    // The characters [offset, offset + count) (count kept inside the text) in one piece, valid
    // until the next call of a member of this text. When the gap lies inside the range it is
    // moved to the nearer end of it: at most count characters move.
    const char* Span(size_t offset, size_t count) const;
    // A copy of [offset, offset + count) (kept inside the text); the gap stays where it is.
    std::string Substr(size_t offset, size_t count = npos) const;
    // Whether [offset, offset + other's size) holds exactly other.
    bool HoldsAt(size_t offset, std::string_view other) const;

    // The whole text as one string: closes the gap (moves the text after it once). The next
    // edit opens it again, so the per-key paths use the members above instead. A text that
    // shares its block answers with a copy kept until its next change, and keeps sharing.
    const std::string& Str() const;
    // Ask for the text's memory without waiting for it, for a walk over many texts: PrefetchBlock
    // (the block's count and string) a few texts ahead, PrefetchCharacters once the block is at hand.
    // Neither reads the characters nor moves the gap.
    void PrefetchBlock() const
    {
        if (const std::string* block = m_block.get()) {
            // A block made by make_shared keeps its counts just before the string.
            const auto at = reinterpret_cast<uintptr_t>(block);
            __builtin_prefetch(reinterpret_cast<const void*>(at - 2 * sizeof(long)));
            __builtin_prefetch(reinterpret_cast<const void*>(at + sizeof(std::string) - 1));
        }
    }
    void PrefetchCharacters() const
    {
        if (m_block) __builtin_prefetch(m_block->data() + m_begin);
    }
    // The text for writing as a whole (the gap closed).
    std::string& Whole();
    void Assign(std::string_view text);
    // Takes text's characters; text is left empty.
    void Adopt(std::string& text);

    // Replaces count characters at offset (both kept inside the text) with inserted. When memory
    // runs out the text stays as it was.
    void Replace(size_t offset, size_t count, std::string_view inserted);

    // Moves the characters from offset (kept inside the text) on into `into`, replacing what it
    // held: the two share this text's block, so only the gap moves to the offset.
    void SplitInto(size_t offset, CParagraphText& into);
    // Appends next's characters and leaves next empty. Two parts of one split, untouched since or
    // edited inside their stretches, join where they lie (only their gaps move to the join);
    // other texts join by copying the shorter into the longer.
    void Join(CParagraphText& next);

    // How many characters the gap has moved, over all texts (for tests of what an edit touches).
    static size_t MovedCharacters();
    // How many characters were written into texts, over all texts: moved by a gap, copied into
    // a new block, or put in by an edit (for tests of what an edit touches).
    static size_t CopiedCharacters();

private:
    size_t BlockSize() const { return m_block ? m_block->size() : 0; }
    // The length of this text's stretch of the block: its characters and the gap.
    size_t Stretch() const { return BlockSize() - m_begin - m_after; }
    char* Data() const { return m_block ? m_block->data() + m_begin : nullptr; }
    // Whether this text alone holds its block and its stretch is the whole block.
    bool OwnsBlock() const { return m_block && m_block.use_count() == 1 && m_begin == 0 && m_after == 0; }
    // The text's own block with the gap closed: Str() of a text that does not share its block.
    const std::string& Closed() const;
    // Moves the gap to offset (of the text).
    void MoveGap(size_t offset) const;
    // Puts the characters into a block of their own with a gap of `gap` at the gap's place.
    void TakeOwnBlock(size_t gap) const;

    // The block: [m_begin, size - m_after) is this text's stretch; in it [0, m_gapStart) text,
    // [m_gapStart, m_gapStart + m_gapLength) the gap, then the rest of the text. Moving the gap
    // changes no character of the text, so const readers may move it.
    mutable std::shared_ptr<std::string> m_block;
    mutable size_t m_begin = 0;
    mutable size_t m_after = 0;
    mutable size_t m_gapStart = 0;
    mutable size_t m_gapLength = 0;
    // Str()'s copy of a text that shares its block; dropped by the next change.
    mutable std::unique_ptr<std::string> m_whole;
};
