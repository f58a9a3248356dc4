// The classic LZSS coder: a 4096-byte ring window that starts filled with blanks, matches of
// 3 to 18 bytes coded as 12-bit position and 4-bit length, literals as single bytes, and one
// flag byte (low bit first, 1 = literal) in front of every eight items. The compressor finds
// matches with a binary search tree over the window.
#include "platform/packlib/lzss.h"

#include "platform/packlib/PackLib.h"

#include <zlib.h>

#include <cstring>
#include <memory>

namespace packlib {
namespace {

constexpr int N = 4096;      // window size
// The 4-bit length field holds 0 to 15 and stands for 3 to 18.
constexpr int F = 18;        // longest match
// A coded match takes two bytes, so matching two or fewer saves nothing.
constexpr int THRESHOLD = 2; // longest match still coded as a literal
// One past the last ring index. m_lson and m_dad have a slot for it, so the tree code can write
// through a missing child without testing for it.
constexpr int NIL = N;
constexpr uint8_t kMagic[4] = {'L', 'Z', 'S', 'S'};
constexpr size_t kChunk = 65536;

// Feeds zlib in pieces that fit uInt, carrying the running value from one to the next.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size)
{
    while (size > 0) {
        uInt n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = static_cast<uint32_t>(::crc32(crc, data, n));
        data += n;
        size -= n;
    }
    return crc;
}

class Encoder {
public:
    std::vector<uint8_t> Run(const uint8_t* data, size_t size)
    {
        std::vector<uint8_t> out;
        out.reserve(kLzssHeaderSize + size / 2 + 64);
        out.insert(out.end(), kMagic, kMagic + 4);
        uint32_t length = static_cast<uint32_t>(size);
        uint32_t crc = Crc32(static_cast<uint32_t>(::crc32(0, nullptr, 0)), data, size);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));

        size_t in = 0;
        auto more = [&] { return in < size; };
        InitTree();
        // Room for one group: a flag byte and eight items of at most two bytes.
        uint8_t codeBuf[17];
        codeBuf[0] = 0;
        int codePtr = 1;
        uint8_t mask = 1;
        // r is where the string being coded starts, and s is the slot the next source byte
        // overwrites. s stays F ahead of r around the ring: 4078 + 18 = 4096, which wraps to 0.
        int s = 0, r = N - F;
        std::memset(m_text, ' ', N - F);
        int len = 0;
        for (; len < F && more(); ++len) m_text[r + len] = data[in++];
        // Empty input produces the 12-byte header alone.
        if (len == 0) return out;
        // Enters strings that begin in the blank fill, so leading blanks can be coded as matches.
        // r goes in last because InsertNode leaves its search result in m_matchPosition and
        // m_matchLength.
        for (int i = 1; i <= F; ++i) InsertNode(r - i);
        InsertNode(r);
        do {
            // Near the end of the input a match can run past the len valid bytes, so it is cut
            // back.
            if (m_matchLength > len) m_matchLength = len;
            if (m_matchLength <= THRESHOLD) {
                m_matchLength = 1;
                codeBuf[0] |= mask;
                codeBuf[codePtr++] = m_text[r];
            } else {
                codeBuf[codePtr++] = static_cast<uint8_t>(m_matchPosition);
                // Position 0x9AB with length 5 becomes the bytes AB and 92: the high nibble holds
                // the top position bits, the low nibble 5 - 3 = 2.
                codeBuf[codePtr++] =
                    static_cast<uint8_t>(((m_matchPosition >> 4) & 0xF0) | (m_matchLength - (THRESHOLD + 1)));
            }
            mask = static_cast<uint8_t>(mask << 1);
            if (mask == 0) {
                out.insert(out.end(), codeBuf, codeBuf + codePtr);
                codeBuf[0] = 0;
                codePtr = 1;
                mask = 1;
            }
            // Copied because InsertNode resets m_matchLength while the window advances.
            int last = m_matchLength;
            int i = 0;
            for (; i < last && more(); ++i) {
                uint8_t c = data[in++];
                // The old string leaves the tree before its byte is overwritten, as its place
                // there depends on its bytes.
                DeleteNode(s);
                m_text[s] = c;
                // Mirrors the first 17 bytes behind the ring, so a comparison starting near the
                // end can read 18 bytes without wrapping.
                if (s < F - 1) m_text[s + N] = c;
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                InsertNode(r);
            }
            // Once the source has run out, the window still advances over the rest of the match,
            // and len shrinks until nothing is left to code.
            while (i++ < last) {
                DeleteNode(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len) InsertNode(r);
            }
        } while (len > 0);
        if (codePtr > 1) out.insert(out.end(), codeBuf, codeBuf + codePtr);
        return out;
    }

private:
    // Sets up 256 empty trees, one for each first byte, with roots in m_rson[N + 1] to m_rson[N +
    // 256]. A parent of NIL marks a position that is in no tree.
    void InitTree()
    {
        for (int i = N + 1; i <= N + 256; ++i) m_rson[i] = NIL;
        for (int i = 0; i < N; ++i) m_dad[i] = NIL;
    }

    // Walks down the tree for the string's first byte, recording the longest match met, and adds r
    // as a leaf. cmp starts at 1 because a root has only a right child.
    void InsertNode(int r)
    {
        int cmp = 1;
        const uint8_t* key = &m_text[r];
        int p = N + 1 + key[0];
        m_rson[r] = m_lson[r] = NIL;
        m_matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (m_rson[p] != NIL) {
                    p = m_rson[p];
                } else {
                    m_rson[p] = r;
                    m_dad[r] = p;
                    return;
                }
            } else {
                if (m_lson[p] != NIL) {
                    p = m_lson[p];
                } else {
                    m_lson[p] = r;
                    m_dad[r] = p;
                    return;
                }
            }
            // The first byte already agrees, since it selected the tree.
            int i = 1;
            for (; i < F; ++i)
                if ((cmp = key[i] - m_text[p + i]) != 0) break;
            if (i > m_matchLength) {
                m_matchPosition = p;
                if ((m_matchLength = i) >= F) break;
            }
        }
        // All 18 bytes are equal, so r takes over p's place in the tree. The newer position stays
        // in the window longer.
        m_dad[r] = m_dad[p];
        m_lson[r] = m_lson[p];
        m_rson[r] = m_rson[p];
        m_dad[m_lson[p]] = r;
        m_dad[m_rson[p]] = r;
        if (m_rson[m_dad[p]] == p)
            m_rson[m_dad[p]] = r;
        else
            m_lson[m_dad[p]] = r;
        m_dad[p] = NIL;
    }

    void DeleteNode(int p)
    {
        // Covers positions that were never inserted or that an equal string replaced.
        if (m_dad[p] == NIL) return;
        int q;
        if (m_rson[p] == NIL) {
            q = m_lson[p];
        } else if (m_lson[p] == NIL) {
            q = m_rson[p];
        } else {
            // With two children, the replacement is the largest node of the left subtree. It has
            // no right child, so its own left child can move up into its place.
            q = m_lson[p];
            if (m_rson[q] != NIL) {
                do {
                    q = m_rson[q];
                } while (m_rson[q] != NIL);
                m_rson[m_dad[q]] = m_lson[q];
                m_dad[m_lson[q]] = m_dad[q];
                m_lson[q] = m_lson[p];
                m_dad[m_lson[p]] = q;
            }
            m_rson[q] = m_rson[p];
            m_dad[m_rson[p]] = q;
        }
        m_dad[q] = m_dad[p];
        if (m_rson[m_dad[p]] == p)
            m_rson[m_dad[p]] = q;
        else
            m_lson[m_dad[p]] = q;
        m_dad[p] = NIL;
    }

    uint8_t m_text[N + F - 1] = {};
    int m_lson[N + 1] = {};
    int m_rson[N + 257] = {};
    int m_dad[N + 1] = {};
    int m_matchPosition = 0;
    int m_matchLength = 0;
};

// Source bytes pulled in chunks.
class Input {
public:
    // Keeps a reference to the reader, which must outlive this object.
    explicit Input(const LzssReader& read) : m_read(read), m_buf(new uint8_t[kChunk]) {}

    // False at the end of the data.
    bool Next(uint8_t& c)
    {
        if (m_pos == m_end && !Fill()) return false;
        c = m_buf[m_pos++];
        return true;
    }
    // May pull in another chunk to find out, but takes no byte from it.
    bool Exhausted() { return m_pos == m_end && !Fill(); }
    uint64_t Consumed() const { return m_consumedBefore + m_pos; }

private:
    bool Fill()
    {
        // Adds the finished chunk before the positions are reset, so Consumed keeps counting
        // across chunks.
        m_consumedBefore += m_end;
        m_pos = m_end = 0;
        m_end = m_read(m_buf.get(), kChunk);
        return m_end > 0;
    }

    const LzssReader& m_read;
    std::unique_ptr<uint8_t[]> m_buf;
    size_t m_pos = 0, m_end = 0;
    uint64_t m_consumedBefore = 0;
};

} // namespace

std::vector<uint8_t> LzssCompress(const uint8_t* data, size_t size)
{
    // Kept on the heap because the window and tree arrays come to over 50 KB with 4-byte ints.
    auto encoder = std::make_unique<Encoder>();
    return encoder->Run(data, size);
}

int64_t LzssExpand(const LzssReader& read, const LzssWriter& write, const LzssTick& tick)
{
    Input in(read);
    uint8_t header[kLzssHeaderSize];
    for (size_t i = 0; i < kLzssHeaderSize; ++i)
        if (!in.Next(header[i])) return PACKLIB_E_FORMAT;
    if (std::memcmp(header, kMagic, 4) != 0) return PACKLIB_E_FORMAT;
    // The top byte is widened before the shift, so lengths of 2 GiB and more do not turn negative.
    uint64_t length = header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<uint64_t>(header[7]) << 24);
    uint32_t expectedCrc = header[8] | (header[9] << 8) | (header[10] << 16) | (static_cast<uint32_t>(header[11]) << 24);

    uint8_t ring[N];
    // Must match the encoder's starting blanks, because a match may refer to ring positions not
    // yet written.
    std::memset(ring, ' ', N - F);
    std::memset(ring + N - F, 0, F);
    unsigned r = N - F;
    std::unique_ptr<uint8_t[]> out(new uint8_t[kChunk]);
    size_t outPos = 0;
    uint64_t produced = 0;
    uint32_t crc = static_cast<uint32_t>(::crc32(0, nullptr, 0));
    uint64_t lastTick = 0;
    auto flush = [&] {
        crc = Crc32(crc, out.get(), outPos);
        write(out.get(), outPos);
        outPos = 0;
    };
    auto put = [&](uint8_t c) {
        ring[r] = c;
        r = (r + 1) & (N - 1);
        out[outPos++] = c;
        if (outPos == kChunk) flush();
    };

    unsigned flags = 0;
    while (produced < length) {
        // The ones above the flag byte count the items: bit 8 stays set for seven shifts and
        // clears on the eighth, when a new flag byte is due. Starting at 0 forces a read the first
        // time.
        if (((flags >>= 1) & 0x100) == 0) {
            uint8_t c;
            if (!in.Next(c)) return PACKLIB_E_FORMAT;
            flags = c | 0xFF00u;
            // Reports at most once per 64 source bytes.
            if (tick && in.Consumed() - lastTick >= 64) {
                lastTick = in.Consumed();
                tick(lastTick, produced);
            }
        }
        if (flags & 1) {
            uint8_t c;
            if (!in.Next(c)) return PACKLIB_E_FORMAT;
            put(c);
            ++produced;
        } else {
            uint8_t lo, hi;
            if (!in.Next(lo) || !in.Next(hi)) return PACKLIB_E_FORMAT;
            unsigned pos = lo | ((hi & 0xF0u) << 4);
            unsigned count = (hi & 0x0Fu) + THRESHOLD + 1;
            // Refused before copying, so output never exceeds the stated length.
            if (produced + count > length) return PACKLIB_E_FORMAT;
            // Copies byte by byte because a match may overlap its own output: starting one byte
            // back with a count of 5 repeats the last byte five times.
            for (unsigned k = 0; k < count; ++k) put(ring[(pos + k) & (N - 1)]);
            produced += count;
        }
    }
    // The CRC is updated only in flush, so this must precede the comparison below.
    flush();
    if (!in.Exhausted()) return PACKLIB_E_FORMAT;
    if (crc != expectedCrc) return PACKLIB_E_CHECK;
    if (tick) tick(in.Consumed(), produced);
    return static_cast<int64_t>(produced);
}

} // namespace packlib
