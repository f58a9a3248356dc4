/*
 * Writes and reads a file of target and posting lists per word line, tied to one state of an index
 * file. The file is a header, a directory sorted by word line, then the lists as 32-bit words.
 * Writer gathers the lists in memory, StreamWriter sends them out as they come; both build the
 * head with MakeHead and rename a temporary file into place. Reader::Open maps the file and checks
 * header, directory and list bounds against the IndexIdentity, and Find returns pointers into the
 * mapping. The list contents are hashed only when TargetsIntact or PostingsIntact is called.
 */
#include "libs/bookindex/WordPostings.h"

#include "platform/file/read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>

// Load and Store copy native bytes and Find hands out pointers straight into the mapping, so there
// is no place where bytes could be swapped.
static_assert(std::endian::native == std::endian::little, "the postings file is read in place as little-endian");

namespace wordpostings {

namespace {

constexpr char kMagic[8] = {'B', 'K', 'W', 'P', 'O', 'S', 'T', '1'};
constexpr uint64_t kMultiplier = 0x9FB21C651E98DF25ull;

inline uint64_t Mix(uint64_t h, uint64_t v)
{
    h = (h ^ v) * kMultiplier;
    // The low bits of a product depend only on the low bits of its factors; the shift brings the
    // high bits back down for the next round.
    return h ^ (h >> 29);
}

// Takes 8 bytes a round, then the 0 to 7 left over, padded with zeros. These fill at most the low
// 56 bits, so the low byte of the count fits above them and tells a short tail from one with extra
// zero bytes. For 11 bytes: one round, then 3 bytes with 11 in the top byte.
uint64_t HashBytes(const unsigned char* bytes, size_t count, uint64_t h)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t v = 0;
        std::memcpy(&v, bytes + i, 8);
        h = Mix(h, v);
    }
    uint64_t rest = 0;
    std::memcpy(&rest, bytes + i, count - i);
    return Mix(h, rest ^ (static_cast<uint64_t>(count) << 56));
}

template <typename T>
T Load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Ties a list's hash to its word line, its length and its kind, 1 for targets and 2 for postings,
// so that a list found under another entry starts from another seed. Count 5 and kind 2 give 5 *
// 256 + 2 = 1282.
uint64_t SectionSeed(uint32_t wordLine, uint32_t count, uint32_t kind)
{
    return Mix(Mix(0x6A09E667F3BCC909ull, wordLine), static_cast<uint64_t>(count) << 8 | kind);
}

} // namespace

// Six words make one round of four, and the last two go into lane a. The writers store these
// hashes and Section recomputes them, so a change to the arithmetic makes the lists of existing
// files fail their check.
uint64_t HashWords(const uint32_t* words, size_t count, uint64_t seed)
{
    // Two lanes, so that the multiplications overlap.
    uint64_t a = seed, b = ~seed;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        a = Mix(a, static_cast<uint64_t>(words[i + 1]) << 32 | words[i]);
        b = Mix(b, static_cast<uint64_t>(words[i + 3]) << 32 | words[i + 2]);
    }
    for (; i < count; ++i) a = Mix(a, words[i]);
    return Mix(a, b ^ count);
}

// Samples the index instead of hashing it whole: both edges of up to 4096 bytes and 64 spots of 16
// bytes. A change between the spots shows only through size or modification time. For 1,000,016
// bytes the spots lie 15,625 apart, the last at 984,375. In a file of up to 4096 bytes both edges
// are the whole file.
IndexIdentity IdentityOf(const struct stat& st, const unsigned char* bytes, uint64_t size, int fd)
{
    IndexIdentity id;
    id.size = size;
    id.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    id.mtimeNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    constexpr uint64_t kEdge = 4096, kSamples = 64, kSample = 16;
    // count bytes at offset: read into copy when a descriptor is given, else from the mapping.
    unsigned char copy[kEdge] = {};
    // The copy is overwritten by the next call, so each result must be hashed before at is called
    // again, and count may not exceed kEdge. A failed or short read falls back to the mapping.
    auto at = [&](uint64_t offset, size_t count) -> const unsigned char* {
        if (fd < 0) return bytes + offset;
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd, copy + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return bytes + offset;
            done += static_cast<size_t>(n);
        }
        return copy;
    };
    const size_t edge = static_cast<size_t>(std::min(size, kEdge));
    uint64_t h = Mix(0xBB67AE8584CAA73Bull, size);
    h = HashBytes(bytes, edge, h);
    h = HashBytes(at(size - edge, edge), edge, h);
    // The edges already cover a file this small, and size - kSample would wrap below 16 bytes.
    if (size > kSample)
        for (uint64_t s = 0; s < kSamples; ++s) h = HashBytes(at((size - kSample) * s / kSamples, kSample), kSample, h);
    id.sample = h;
    return id;
}

std::string PathFor(const std::string& indexPath) { return indexPath + ".wordpostings"; }

bool MapReadOnly(const std::string& path, uint64_t minSize, struct stat& st, const unsigned char*& bytes, size_t& size)
{
    const int fd = platform::file::OpenForReading(path);
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) < minSize) {
        ::close(fd);
        return false;
    }
    size = static_cast<size_t>(st.st_size);
    // The mapping outlives the descriptor, so the caller has only the view to unmap.
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return false;
    bytes = static_cast<const unsigned char*>(view);
    return true;
}

// Reads the whole list, which Open avoids; a caller that needs the contents verified has to ask
// for each section it uses.
bool Section::TargetsIntact() const
{
    return HashWords(targets, targetCount, SectionSeed(wordLine, targetCount, 1)) == targetsHash;
}

bool Section::PostingsIntact() const
{
    const uint64_t seed = SectionSeed(wordLine, postingCount, 2);
    return HashWords(lines, postingCount, HashWords(ids, postingCount, seed)) == postingsHash;
}

// ---- reader -------------------------------------------------------------------------------

bool Reader::Open(const std::string& path, const IndexIdentity& index, uint32_t lineCount, uint32_t tableStart)
{
    Close();
    struct stat st {};
    const unsigned char* b = nullptr;
    size_t size = 0;
    if (!MapReadOnly(path, kHeaderSize, st, b, size)) return false;
    const uint32_t sections = Load<uint32_t>(b + 12);
    // Computed in 64 bits, so a huge section count from a damaged file cannot wrap and slip under
    // the size test.
    const uint64_t directoryEnd = kHeaderSize + static_cast<uint64_t>(sections) * kEntrySize;
    bool sound = std::memcmp(b, kMagic, 8) == 0 && Load<uint32_t>(b + 8) == kVersion && directoryEnd <= size &&
                 Load<uint64_t>(b + 16) == index.size && Load<int64_t>(b + 24) == index.mtimeSeconds &&
                 Load<uint32_t>(b + 32) == index.mtimeNanoseconds && Load<uint32_t>(b + 36) == lineCount &&
                 Load<uint64_t>(b + 40) == index.sample && Load<uint32_t>(b + 48) == tableStart;
    if (sound) {
        // Runs only after directoryEnd was found to lie within the file. The hash covers header
        // bytes 0 to 55 and the directory; the hash itself is stored at 56.
        const uint64_t h = HashBytes(b + kHeaderSize, static_cast<size_t>(directoryEnd - kHeaderSize), HashBytes(b, 56, 0));
        sound = h == Load<uint64_t>(b + 56);
    }
    // Every section's lists lie in the file, after the directory.
    for (uint32_t s = 0; sound && s < sections; ++s) {
        const unsigned char* e = b + kHeaderSize + static_cast<size_t>(s) * kEntrySize;
        const uint64_t words = Load<uint32_t>(e + 8) + 2ull * Load<uint32_t>(e + 12);
        const uint64_t data = Load<uint64_t>(e + 24);
        // Ids and lines hold postingCount words each, hence the factor 2: 3 targets and 5 postings
        // need 13 words, 52 bytes. Testing data <= size first keeps the subtraction from wrapping,
        // and dividing the space avoids multiplying the words. Offsets must be multiples of 4 to
        // be read as uint32_t. Word lines must rise strictly, as Find searches by halves.
        sound = data % 4 == 0 && data >= directoryEnd && data <= size && (size - data) / 4 >= words &&
                (s == 0 || Load<uint32_t>(e - kEntrySize) < Load<uint32_t>(e));
    }
    if (!sound) {
        ::munmap(const_cast<unsigned char*>(b), size);
        return false;
    }
    m_bytes = b;
    m_size = size;
    m_sections = sections;
    return true;
}

void Reader::Close()
{
    if (m_bytes) ::munmap(const_cast<unsigned char*>(m_bytes), m_size);
    m_bytes = nullptr;
    m_size = 0;
    m_sections = 0;
}

// Finds the first entry not below wordLine, then checks that it is equal. With entries 4, 9, 20
// and wordLine 10, lo ends at 2, the entry is 20, and the result is false. The pointers put into
// section are valid until Close or the next Open.
bool Reader::Find(uint32_t wordLine, Section& section) const
{
    if (!m_bytes) return false;
    const unsigned char* directory = m_bytes + kHeaderSize;
    uint32_t lo = 0, hi = m_sections;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (Load<uint32_t>(directory + static_cast<size_t>(mid) * kEntrySize) < wordLine) lo = mid + 1;
        else hi = mid;
    }
    if (lo == m_sections) return false;
    const unsigned char* e = directory + static_cast<size_t>(lo) * kEntrySize;
    if (Load<uint32_t>(e) != wordLine) return false;
    section.wordLine = wordLine;
    section.lineEnd = Load<uint32_t>(e + 4);
    section.targetCount = Load<uint32_t>(e + 8);
    section.postingCount = Load<uint32_t>(e + 12);
    section.sku = (Load<uint32_t>(e + 16) & 1) != 0;
    const auto* data = reinterpret_cast<const uint32_t*>(m_bytes + Load<uint64_t>(e + 24));
    section.targets = data;
    section.ids = data + section.targetCount;
    section.lines = section.ids + section.postingCount;
    section.targetsHash = Load<uint64_t>(e + 32);
    section.postingsHash = Load<uint64_t>(e + 40);
    return true;
}

// ---- writer -------------------------------------------------------------------------------

void Writer::Clear()
{
    m_entries.clear();
    m_data.Release();
}

void Writer::AddSection(uint32_t wordLine, uint32_t lineEnd, bool sku, const uint32_t* targets, uint32_t targetCount,
                        const uint32_t* ids, const uint32_t* lines, uint32_t postingCount)
{
    // The offset counts words from the start of the data and is taken before the lists are
    // appended; MakeHead turns it into a file position. Sections may come in any order, but a word
    // line added twice makes a file that Reader::Open refuses.
    Entry e{wordLine, lineEnd, targetCount, postingCount, sku, m_data.size(), 0, 0};
    e.targetsHash = HashWords(targets, targetCount, SectionSeed(wordLine, targetCount, 1));
    e.postingsHash =
        HashWords(lines, postingCount, HashWords(ids, postingCount, SectionSeed(wordLine, postingCount, 2)));
    m_data.append(targets, targetCount);
    m_data.append(ids, postingCount);
    m_data.append(lines, postingCount);
    m_entries.push_back(e);
}

namespace {

// The header and directory of a file whose sections are these entries.
template <typename Entry>
std::vector<unsigned char> MakeHead(std::vector<Entry> entries, const IndexIdentity& index, uint32_t lineCount,
                                    uint32_t tableStart)
{
    // entries is a copy, so the caller's order is kept. The lists need no reordering, since each
    // entry carries its own offset.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.wordLine < b.wordLine; });
    const uint64_t dataStart = kHeaderSize + entries.size() * kEntrySize;
    std::vector<unsigned char> head(static_cast<size_t>(dataStart), 0);
    std::memcpy(head.data(), kMagic, 8);
    Store<uint32_t>(&head[8], kVersion);
    Store<uint32_t>(&head[12], static_cast<uint32_t>(entries.size()));
    Store<uint64_t>(&head[16], index.size);
    Store<int64_t>(&head[24], index.mtimeSeconds);
    Store<uint32_t>(&head[32], index.mtimeNanoseconds);
    Store<uint32_t>(&head[36], lineCount);
    Store<uint64_t>(&head[40], index.sample);
    Store<uint32_t>(&head[48], tableStart);
    for (size_t s = 0; s < entries.size(); ++s) {
        unsigned char* e = &head[kHeaderSize + s * kEntrySize];
        Store<uint32_t>(e, entries[s].wordLine);
        Store<uint32_t>(e + 4, entries[s].lineEnd);
        Store<uint32_t>(e + 8, entries[s].targetCount);
        Store<uint32_t>(e + 12, entries[s].postingCount);
        Store<uint32_t>(e + 16, entries[s].sku ? 1u : 0u);
        Store<uint64_t>(e + 24, dataStart + 4 * entries[s].dataOffset);
        Store<uint64_t>(e + 32, entries[s].targetsHash);
        Store<uint64_t>(e + 40, entries[s].postingsHash);
    }
    // Must come last, when the bytes it covers are final.
    Store<uint64_t>(&head[56], HashBytes(head.data() + kHeaderSize, head.size() - kHeaderSize, HashBytes(head.data(), 56, 0)));
    return head;
}

// A temporary file beside path; -1 when it cannot be made.
int CreateTemporaryBeside(const std::string& path, std::string& temp)
{
    // The temporary file shares the target's folder because rename does not work across file
    // systems. For data/a the template is data/.a.XXXXXX; a path without a slash uses the current
    // folder.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    temp = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    // mkostemp makes the file readable by its owner alone; this lets others read it too.
    if (fd >= 0) ::fchmod(fd, 0644);
    return fd;
}

bool WriteAll(int fd, const void* bytes, size_t length)
{
    for (const auto* p = static_cast<const unsigned char*>(bytes); length != 0;) {
        // write may take fewer bytes than asked, so the rest is offered again.
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Closes the temporary file and renames it over path; removes it when anything failed.
bool FinishTemporary(int fd, const std::string& temp, const std::string& path, bool ok)
{
    // close stands first so that the descriptor is released even when ok is already false; it can
    // also report a late write error. Until the rename succeeds, a file already at path is
    // untouched.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool Writer::Write(const std::string& path, const IndexIdentity& index, uint32_t lineCount, uint32_t tableStart) const
{
    const std::vector<unsigned char> head = MakeHead(m_entries, index, lineCount, tableStart);
    std::string temp;
    const int fd = CreateTemporaryBeside(path, temp);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, head.data(), head.size()) && WriteAll(fd, m_data.data(), m_data.size() * 4);
    return FinishTemporary(fd, temp, path, ok);
}

// ---- streaming writer ---------------------------------------------------------------------

StreamWriter::~StreamWriter()
{
    // Finish sets m_fd to -1, so only a file that was never finished is removed here.
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.c_str());
    }
}

// sectionCount fixes where the data begins, so AddSection must be called exactly that many times
// before Finish.
bool StreamWriter::Open(const std::string& path, uint32_t sectionCount)
{
    if (m_fd >= 0) return false;
    m_path = path;
    m_fd = CreateTemporaryBeside(path, m_temp);
    if (m_fd < 0) return false;
    m_ok = true;
    m_sections = sectionCount;
    m_entries.clear();
    m_entries.reserve(sectionCount);
    m_words = 0;
    m_buffer.clear();
    // The data follows the header and directory, which are written last.
    const off_t dataStart = static_cast<off_t>(kHeaderSize + uint64_t{sectionCount} * kEntrySize);
    // A failure here or in a later write is remembered in m_ok and reported by Finish.
    if (::lseek(m_fd, dataStart, SEEK_SET) != dataStart) m_ok = false;
    return true;
}

void StreamWriter::Put(const uint32_t* words, uint32_t count)
{
    const size_t bytes = size_t{count} * 4;
    // Pending bytes go out before a large block is written directly, which keeps the file in the
    // order of the calls. A block of exactly kBufferSize passes this test only when the buffer is
    // empty, so nothing is overtaken.
    if (m_buffer.size() + bytes > kBufferSize) {
        m_ok = m_ok && WriteAll(m_fd, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    if (bytes >= kBufferSize) {
        m_ok = m_ok && WriteAll(m_fd, words, bytes);
    } else {
        if (m_buffer.capacity() < kBufferSize) m_buffer.reserve(kBufferSize);
        const auto* p = reinterpret_cast<const unsigned char*>(words);
        m_buffer.insert(m_buffer.end(), p, p + bytes);
    }
    m_words += count;
}

void StreamWriter::AddSection(uint32_t wordLine, uint32_t lineEnd, bool sku, const uint32_t* targets,
                              uint32_t targetCount, const uint32_t* ids, const uint32_t* lines, uint32_t postingCount)
{
    if (m_fd < 0) return;
    Entry e{wordLine, lineEnd, targetCount, postingCount, sku, m_words, 0, 0};
    e.targetsHash = HashWords(targets, targetCount, SectionSeed(wordLine, targetCount, 1));
    e.postingsHash =
        HashWords(lines, postingCount, HashWords(ids, postingCount, SectionSeed(wordLine, postingCount, 2)));
    Put(targets, targetCount);
    Put(ids, postingCount);
    Put(lines, postingCount);
    m_entries.push_back(e);
}

bool StreamWriter::Finish(const IndexIdentity& index, uint32_t lineCount, uint32_t tableStart)
{
    if (m_fd < 0) return false;
    bool ok = m_ok && WriteAll(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    // Sections were announced at Open: the directory must fill the place left for it.
    const std::vector<unsigned char> head = MakeHead(m_entries, index, lineCount, tableStart);
    // MakeHead counts the data start from the entries present. With 3 sections announced and 2
    // added, the offsets would point one directory entry too early, so the file is dropped.
    ok = ok && m_entries.size() == m_sections;
    ok = ok && ::lseek(m_fd, 0, SEEK_SET) == 0 && WriteAll(m_fd, head.data(), head.size());
    const int fd = m_fd;
    // Cleared before the descriptor is closed, so the destructor does not close it again, and the
    // writer can be opened anew.
    m_fd = -1;
    return FinishTemporary(fd, m_temp, m_path, ok);
}

} // namespace wordpostings
