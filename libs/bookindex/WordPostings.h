// Word postings: a file written beside a keyword index when it is created, holding for each
// word line with many targets its targets as keyword line indexes and its postings (the
// targets' ids in id order, with their lines), so that the first search that reaches such a
// word line reads one compact list instead of every target line spread over the index.
//
// The file is a cache: the index alone answers every search. A reader uses it only when it
// describes the very index file it has open (size, modification time and sampled bytes) and
// checks every list it takes from it (hashes, bounds, order); any mismatch makes it read the
// index lines instead.
//
// Layout, little-endian, every list 4-byte aligned:
//   header (64 bytes): magic "BKWPOST1", version, section count S, index size, index
//     modification time (seconds, nanoseconds), keyword line count, sample hash of the index,
//     offset table start, hash of the header and directory;
//   directory: S entries of 48 bytes in ascending word line offset;
//   data: per section, targets u32[T], ids u32[P], lines u32[P].
#pragma once

#include "libs/bookindex/HugeVector.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wordpostings {

constexpr size_t kHeaderSize = 64;
constexpr size_t kEntrySize = 48;
constexpr uint32_t kVersion = 1;
// Word lines with fewer distinct targets get no section. Read from the index, a word line
// costs a search of the offset table and a read of each target line, tens of microseconds a
// target when they are not in memory yet; a section costs its entry and a hash of its lists.
constexpr uint32_t kMinTargets = 32;

// What ties the file to one index file.
struct IndexIdentity {
    uint64_t size = 0;
    int64_t mtimeSeconds = 0;
    uint32_t mtimeNanoseconds = 0;
    uint64_t sample = 0; // hash of the index's first and last 4 KiB and of bytes spread over it
    bool operator==(const IndexIdentity&) const = default;
};

// The identity of the index whose size bytes are mapped at bytes. With the index's descriptor,
// the bytes spread over the file are read with pread rather than through the mapping, where each
// would cost a page fault.
IndexIdentity IdentityOf(const struct stat& st, const unsigned char* bytes, uint64_t size, int fd = -1);

// The regular file at path, of at least minSize bytes, mapped read-only (munmap when done), with
// its status; false, and nothing mapped, otherwise.
bool MapReadOnly(const std::string& path, uint64_t minSize, struct stat& st, const unsigned char*& bytes, size_t& size);

// The file beside the index at this path.
std::string PathFor(const std::string& indexPath);

uint64_t HashWords(const uint32_t* words, size_t count, uint64_t seed);

struct Section {
    uint32_t wordLine = 0; // offset of the word line in the index
    uint32_t lineEnd = 0;  // offset of its LF
    bool sku = false;      // some target is a SKU line
    const uint32_t* targets = nullptr; // ascending keyword line indexes
    uint32_t targetCount = 0;
    const uint32_t* ids = nullptr;     // ids as stored, ascending; lines ascending within an id
    const uint32_t* lines = nullptr;
    uint32_t postingCount = 0;
    uint64_t targetsHash = 0, postingsHash = 0;
    // The lists as the writer made them (hashes; order and bounds are the reader's to check).
    bool TargetsIntact() const;
    bool PostingsIntact() const;
};

// A mapped postings file, checked against its index when opened.
class Reader {
public:
    Reader() = default;
    ~Reader() { Close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // False, and nothing mapped, when the file is missing, damaged or made for another index.
    bool Open(const std::string& path, const IndexIdentity& index, uint32_t lineCount, uint32_t tableStart);
    void Close();
    bool IsOpen() const { return m_bytes != nullptr; }
    // The section of the word line at this offset; false when there is none.
    bool Find(uint32_t wordLine, Section& section) const;

private:
    const unsigned char* m_bytes = nullptr;
    size_t m_size = 0;
    uint32_t m_sections = 0;
};

// Collects the sections while an index is written and writes the file once the index is in
// place: to a temporary file renamed over the target, so a reader never sees half a file.
class Writer {
public:
    void Clear();
    // Targets ascending; ids ascending with lines ascending within an id.
    void AddSection(uint32_t wordLine, uint32_t lineEnd, bool sku, const uint32_t* targets, uint32_t targetCount,
                    const uint32_t* ids, const uint32_t* lines, uint32_t postingCount);
    size_t SectionCount() const { return m_entries.size(); }
    bool Write(const std::string& path, const IndexIdentity& index, uint32_t lineCount, uint32_t tableStart) const;

private:
    struct Entry {
        uint32_t wordLine, lineEnd, targetCount, postingCount;
        bool sku;
        uint64_t dataOffset; // in m_data, in words
        uint64_t targetsHash, postingsHash;
    };
    std::vector<Entry> m_entries;
    HugeVector<uint32_t> m_data;
};

// Writes the file as the sections come, in the order they are added, rather than holding
// them: the same bytes as Writer's, without a second copy of every list in memory. The file
// is a temporary file beside the target until Finish renames it over the target; a writer
// destroyed before that removes it.
class StreamWriter {
public:
    StreamWriter() = default;
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Starts the file for exactly sectionCount sections; false when it cannot be created.
    bool Open(const std::string& path, uint32_t sectionCount);
    // As Writer::AddSection.
    void AddSection(uint32_t wordLine, uint32_t lineEnd, bool sku, const uint32_t* targets, uint32_t targetCount,
                    const uint32_t* ids, const uint32_t* lines, uint32_t postingCount);
    // False, and no file, when a write failed or the sections were not the number announced.
    bool Finish(const IndexIdentity& index, uint32_t lineCount, uint32_t tableStart);

private:
    static constexpr size_t kBufferSize = size_t(256) << 10;
    struct Entry {
        uint32_t wordLine, lineEnd, targetCount, postingCount;
        bool sku;
        uint64_t dataOffset; // from the data's start, in words
        uint64_t targetsHash, postingsHash;
    };
    void Put(const uint32_t* words, uint32_t count);

    int m_fd = -1;
    bool m_ok = false;
    std::string m_path, m_temp;
    uint32_t m_sections = 0;
    std::vector<Entry> m_entries;
    uint64_t m_words = 0;
    std::vector<unsigned char> m_buffer;
};

} // namespace wordpostings
