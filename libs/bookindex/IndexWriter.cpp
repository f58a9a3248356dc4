#include "libs/bookindex/IndexWriter.h"

#include "libs/bookindex/IndexError.h"
#include "libs/bookindex/RadixSort.h"
#include "libs/bookindex/WordPostings.h"
#include "platform/file/save.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace IndexFormat;

bool KeyLessNoCase(const std::string& a, const std::string& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + ('a' - 'A'));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// ---- IndexOutputFile ------------------------------------------------------------------

namespace {

// One more reference of the id.
void CountId(FlatMap32& counts, uint32_t id)
{
    bool added = false;
    ++counts.Insert(id, 0, added);
}

constexpr size_t kOutputBufferSize = 1024 * 1024;
// The writer's lines are encoded into blocks of this size (a huge page).
constexpr size_t kBlockSize = size_t(2) << 20;

inline unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool EqualNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i] && Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

IndexOutputFile::~IndexOutputFile()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool IndexOutputFile::Create(const std::string& nativePath, bool overwrite)
{
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (!overwrite) flags |= O_EXCL;
    const int fd = ::open(nativePath.c_str(), flags, 0666);
    if (fd < 0) return false;
    Adopt(fd);
    return true;
}

void IndexOutputFile::Adopt(int fd)
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    m_failed = false;
    m_buffer.clear();
    m_buffer.reserve(kOutputBufferSize);
}

bool IndexOutputFile::Flush()
{
    size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_failed = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool IndexOutputFile::Write(const void* bytes, uint32_t length)
{
    if (m_fd < 0 || m_failed) return false;
    if (length >= kOutputBufferSize / 2) {
        // A large block goes to the file as it is, after what is buffered.
        if (!Flush()) return false;
        const char* from = static_cast<const char*>(bytes);
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::write(m_fd, from + done, length - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                m_failed = true;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    m_buffer.append(static_cast<const char*>(bytes), length);
    if (m_buffer.size() >= kOutputBufferSize) return Flush();
    return true;
}

bool IndexOutputFile::Close()
{
    if (m_fd < 0) return false;
    bool ok = !m_failed && Flush();
    if (::close(m_fd) != 0) ok = false;
    m_fd = -1;
    return ok;
}

// ---- IndexWriter ----------------------------------------------------------------------

IndexWriter::IndexWriter() = default;

IndexWriter::~IndexWriter()
{
    if (m_output) DiscardOutput();
}

// The output goes to a temporary file in the target's folder; the target itself is created
// empty when it does not exist (as a plain create would leave it) and replaced by rename
// when the index is complete.
HRESULT IndexWriter::OpenFile(const std::string& path, bool overwrite)
{
    if (m_output) return E_FAIL;
    if (platform::NativePath(path).empty() || platform::NativePath(path).back() == '/') return E_FAIL;
    // Through a symbolic link the file it names is written, beside it, and the link stays.
    const std::string native = platform::file::FileALinkNames(platform::NativePath(path));
    bool created = false;
    struct stat st {};
    const int target = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (target >= 0) {
        created = ::fstat(target, &st) == 0;
        ::close(target);
        if (!created) {
            ::unlink(native.c_str());
            return E_FAIL;
        }
    } else if (!overwrite || errno != EEXIST || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return E_FAIL;
    }
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (created) ::unlink(native.c_str());
        return E_FAIL;
    }
    // The finished file gets the target's permissions, not the private ones of a temporary.
    ::fchmod(fd, st.st_mode & 07777);
    auto file = std::make_unique<IndexOutputFile>();
    file->Adopt(fd);
    m_output = std::move(file);
    m_outputPath = temp;
    m_targetPath = native;
    m_removeTargetOnFailure = created;
    return S_OK;
}

HRESULT IndexWriter::OpenOutput(std::unique_ptr<IndexOutput> output, const std::string& path)
{
    if (m_output || !output) return E_FAIL;
    m_output = std::move(output);
    m_outputPath = path;
    m_targetPath.clear();
    m_removeTargetOnFailure = false;
    return S_OK;
}

HRESULT IndexWriter::SetHeader(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr && length != 0) return E_INVALIDARG;
    for (uint32_t i = 0; i + 1 < length; ++i)
        if (bytes[i] == 0x0D && bytes[i + 1] == 0x0A) return E_INVALIDARG;
    m_header.assign(reinterpret_cast<const char*>(bytes), length);
    return S_OK;
}

namespace {
// The eight bytes with ASCII capitals made small, as Fold does one byte.
inline uint64_t FoldEight(uint64_t v)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const uint64_t low = v & ~kHigh;
    const uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
    const uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;
    const uint64_t capital = atLeastA & ~pastZ & ~v & kHigh;
    return v | capital >> 2;
}
} // namespace

// Eight bytes a step, folded together: keys that differ only in the case of ASCII letters
// hash alike.
uint32_t IndexWriter::HashNoCase(const char* text, size_t length)
{
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t h = length * kMultiplier;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t v;
        std::memcpy(&v, text + i, 8);
        h = (h ^ FoldEight(v)) * kMultiplier;
        h ^= h >> 29;
    }
    if (i < length) {
        // The last bytes: from the eight that end the text when there are that many, else one
        // at a time.
        const size_t rest = length - i;
        uint64_t v = 0;
        if (length >= 8) {
            std::memcpy(&v, text + length - 8, 8);
            v >>= 8 * (8 - rest);
        } else {
            for (size_t b = 0; b < rest; ++b) v |= uint64_t{static_cast<unsigned char>(text[i + b])} << 8 * b;
        }
        h = (h ^ FoldEight(v)) * kMultiplier;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

uint32_t IndexWriter::PrepareKey(std::string_view keyword, char kind, bool mapColons, std::string& out)
{
    const size_t begin = out.size();
    out.append(keyword);
    if (mapColons) std::replace(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end(), ':', kColonStandIn);
    out += kKeySeparator;
    out += kind;
    return HashNoCase(out.data() + begin, out.size() - begin);
}

int64_t IndexWriter::FindPrepared(uint32_t hash, const char* text, size_t length) const
{
    if (m_table.empty()) return -1;
    const size_t mask = m_table.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& entry = m_table[slot];
        if (entry.key == 0) return -1;
        if (entry.hash != hash) continue;
        const Key& key = m_keys[entry.key - 1];
        if (key.textLength == length && EqualNoCase(m_text.data() + key.textBegin, text, length)) return entry.key - 1;
    }
}

int64_t IndexWriter::FindKey(const std::string& keyword, char kind)
{
    Flush();
    EnsureTable();
    m_scratch.clear();
    const uint32_t hash = PrepareKey(keyword, kind, true, m_scratch);
    return FindPrepared(hash, m_scratch.data(), m_scratch.size());
}

void IndexWriter::GrowTable()
{
    HugeVector<Slot> old(std::move(m_table));
    const size_t size = old.empty() ? 1024 : old.size() * 2;
    m_table.assign(size, Slot());
    const size_t mask = size - 1;
    for (const Slot& entry : old) {
        if (entry.key == 0) continue;
        size_t slot = entry.hash & mask;
        while (m_table[slot].key != 0) slot = (slot + 1) & mask;
        m_table[slot] = entry;
    }
    // The old table's pages are in place: finalizing's arrays are made in them.
    if (old.size() * sizeof(Slot) >= kSpareBytes) m_spares.push_back(std::move(old));
}

template <typename T>
void IndexWriter::FromSpares(HugeVector<T>& array, size_t count)
{
    if (array.capacity() >= count || m_spares.empty()) return;
    // The smallest spare that holds count values, else the largest (the array grows from it).
    size_t pick = 0;
    for (size_t i = 1; i < m_spares.size(); ++i) {
        const size_t have = m_spares[i].capacity() * sizeof(Slot), best = m_spares[pick].capacity() * sizeof(Slot);
        const bool fits = have >= count * sizeof(T), bestFits = best >= count * sizeof(T);
        if (fits ? !bestFits || have < best : !bestFits && have > best) pick = i;
    }
    array.TakeMemoryOf(m_spares[pick]);
    m_spares.erase(m_spares.begin() + static_cast<std::ptrdiff_t>(pick));
}

template <typename T>
void IndexWriter::ToSpares(HugeVector<T>& array)
{
    if (array.capacity() * sizeof(T) < kSpareBytes) return;
    m_spares.emplace_back();
    m_spares.back().TakeMemoryOf(array);
}

// Finalizing hands the table's memory to the sorted references; the table is made again
// from the keys when a later call looks one up.
void IndexWriter::EnsureTable()
{
    if (!m_table.empty()) return;
    size_t size = 1024;
    while ((m_keys.size() + 1) * 2 > size) size *= 2;
    m_table.assign(size, Slot());
    const size_t mask = size - 1;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const Key& key = m_keys[i];
        const uint32_t hash = HashNoCase(m_text.data() + key.textBegin, key.textLength);
        size_t slot = hash & mask;
        while (m_table[slot].key != 0) slot = (slot + 1) & mask;
        m_table[slot] = Slot{hash, static_cast<uint32_t>(i + 1)};
    }
}

static_assert(IndexFormat::kMaxKeywordLength + 2 <= 0xFFFF, "a key's text length fits Key::textLength");

// Adds a key known to be missing.
uint32_t IndexWriter::AddPrepared(uint32_t hash, const char* text, size_t length)
{
    if ((m_keys.size() + 1) * 2 > m_table.size()) GrowTable();
    const size_t mask = m_table.size() - 1;
    size_t slot = hash & mask;
    while (m_table[slot].key != 0) slot = (slot + 1) & mask;
    m_keys.push_back(Key());
    Key& key = m_keys.back();
    key.textBegin = m_text.size();
    key.textLength = static_cast<uint16_t>(length);
    key.kind = text[length - 1];
    m_text.append(text, length);
    m_table[slot] = Slot{hash, static_cast<uint32_t>(m_keys.size())};
    return static_cast<uint32_t>(m_keys.size() - 1);
}

void IndexWriter::AddRef(uint32_t index, uint64_t value)
{
    Key& key = m_keys[index];
    m_refs.push_back(Ref{value, index, key.lastRef});
    key.lastRef = static_cast<uint32_t>(m_refs.size() - 1);
    ++key.refCount;
    if (key.perId) CountId(*m_perId[key.perId - 1], static_cast<uint32_t>(value >> 32));
}

// True when adding the page would give the id more page items than a line can hold. Only
// an id with at least 255 references can get there (an item never covers less than one
// page), so ids are counted once a key has that many references.
bool IndexWriter::PageWouldOverflow(Key& key, uint32_t id, uint32_t page)
{
    if (key.refCount < kMaxPageItems) return false;
    if (!key.perId) {
        m_perId.push_back(std::make_unique<FlatMap32>());
        key.perId = static_cast<uint32_t>(m_perId.size());
        for (uint32_t r = key.lastRef; r != kNoRef; r = m_refs[r].previous)
            CountId(*m_perId.back(), static_cast<uint32_t>(m_refs[r].value >> 32));
    }
    const uint32_t count = m_perId[key.perId - 1]->Find(id);
    if (count == FlatMap32::kNone || count < kMaxPageItems) return false;
    std::vector<uint32_t> pages{page};
    for (uint32_t r = key.lastRef; r != kNoRef; r = m_refs[r].previous)
        if (static_cast<uint32_t>(m_refs[r].value >> 32) == id) pages.push_back(static_cast<uint32_t>(m_refs[r].value));
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return IndexLineCodec::CountPageItems(pages.data(), pages.size()) > kMaxPageItems;
}

namespace {
constexpr size_t kQueueLength = 4096;
constexpr unsigned kPairCountBits = 18; // 256 KiB: stays in the second-level cache
} // namespace

uint8_t& IndexWriter::PairCount(uint32_t hash, uint32_t id)
{
    if (m_pairCounts.empty()) m_pairCounts.assign(size_t(1) << kPairCountBits, 0);
    const uint64_t mixed = (static_cast<uint64_t>(hash) << 32 | id) * 0x9E3779B97F4A7C15ull;
    return m_pairCounts[mixed >> (64 - kPairCountBits)];
}

HRESULT IndexWriter::AddEntry(const std::string& keyword, bool sku, uint32_t id, uint32_t page)
{
    if (keyword.empty() || keyword[0] == ' ' || id == 0) return E_INVALIDARG;
    // What the file cannot hold is refused here, before anything is recorded.
    if (keyword.size() > kMaxKeywordLength || id > kMaxId || page > kMaxPage) return E_INVALIDARG;
    if (std::memchr(keyword.data(), '\r', keyword.size()) || std::memchr(keyword.data(), '\n', keyword.size()))
        return E_INVALIDARG;

    size_t begin = m_queue.text.size();
    const uint32_t hash = PrepareKey(keyword, sku ? kSkuKind : kBookmarkKind, true, m_queue.text);
    const uint32_t length = static_cast<uint32_t>(m_queue.text.size() - begin);
    uint8_t& pairCount = PairCount(hash, id);
    if (pairCount >= kMaxPageItems) {
        // The id may already have a full line of page items: enter what waits and check.
        m_scratch.assign(m_queue.text, begin, length);
        m_queue.text.resize(begin);
        Flush();
        EnsureTable();
        const int64_t found = FindPrepared(hash, m_scratch.data(), length);
        if (found >= 0 && PageWouldOverflow(m_keys[static_cast<size_t>(found)], id, page)) return E_INVALIDARG;
        begin = m_queue.text.size(); // the queue is empty now
        m_queue.text += m_scratch;
    } else {
        ++pairCount;
    }
    m_queue.entries.push_back(Pending{static_cast<uint64_t>(id) << 32 | page, hash, static_cast<uint32_t>(begin), length});
    if (m_queue.entries.size() >= kQueueLength) Flush();
    return S_OK;
}

void IndexWriter::Flush()
{
    if (m_queue.entries.empty()) return;
    try {
        Enter(m_queue, false);
        m_queue.Clear();
        Enter(m_words, true);
        m_words.Clear();
    } catch (...) {
        // Nothing is entered twice.
        m_queue.Clear();
        m_words.Clear();
        throw;
    }
}

// Each entry's home slot is fetched a few entries ahead, once it has arrived the key it
// points at, and then that key's text, so that entering an entry rarely waits for memory.
void IndexWriter::Enter(Queue& queue, bool words)
{
    constexpr size_t kAhead = 16;
    const size_t n = queue.entries.size();
    const Pending* entries = queue.entries.data();
    for (size_t i = 0; i < n + 3 * kAhead; ++i) {
        EnsureTable();
        const size_t mask = m_table.size() - 1;
        if (i < n) __builtin_prefetch(&m_table[entries[i].hash & mask]);
        if (i >= kAhead && i - kAhead < n) {
            const Slot& home = m_table[entries[i - kAhead].hash & mask];
            if (home.key != 0) __builtin_prefetch(&m_keys[home.key - 1]);
        }
        if (i >= 2 * kAhead && i - 2 * kAhead < n) {
            const Slot& home = m_table[entries[i - 2 * kAhead].hash & mask];
            if (home.key != 0) __builtin_prefetch(m_text.data() + m_keys[home.key - 1].textBegin);
        }
        if (i < 3 * kAhead || i - 3 * kAhead >= n) continue;
        const Pending& entry = entries[i - 3 * kAhead];
        const char* text = queue.text.data() + entry.textBegin;
        const int64_t found = FindPrepared(entry.hash, text, entry.textLength);
        if (words) {
            const uint32_t index = found >= 0 ? static_cast<uint32_t>(found) : AddPrepared(entry.hash, text, entry.textLength);
            m_wordRefs.push_back(WordRef{static_cast<uint32_t>(entry.value), index});
            ++m_keys[index].refCount;
            continue;
        }
        if (found >= 0) {
            // A later spelling of a key differs at most in case, which names the same words.
            AddRef(static_cast<uint32_t>(found), entry.value);
            continue;
        }
        const uint32_t index = AddPrepared(entry.hash, text, entry.textLength);
        m_keys[index].ordinal = ++m_ordinalCounter;
        AddRef(index, entry.value);
        RegisterWords(index);
    }
}

std::vector<std::string> IndexWriter::SplitRegisteredWords(const std::string& storedKeyword)
{
    std::vector<std::string> words;
    ForEachRegisteredWord(storedKeyword, [&](std::string_view word) { words.emplace_back(word); });
    return words;
}

// The key's text is copied out first: adding keys may move the text arena.
void IndexWriter::RegisterWords(uint32_t index)
{
    const Key& key = m_keys[index];
    m_wordScratch.assign(Text(key).substr(0, key.textLength - 2));
    const uint32_t ordinal = key.ordinal;
    ForEachRegisteredWord(m_wordScratch, [&](std::string_view word) {
        if (word.empty() || word[0] == ' ') return;
        const size_t begin = m_words.text.size();
        const uint32_t hash = PrepareKey(word, kWordKind, false, m_words.text);
        m_words.entries.push_back(
            Pending{ordinal, hash, static_cast<uint32_t>(begin), static_cast<uint32_t>(m_words.text.size() - begin)});
    });
}

HRESULT IndexWriter::SetUserData(const std::string& keyword, bool sku, uint32_t value)
{
    const int64_t found = FindKey(keyword, sku ? kSkuKind : kBookmarkKind);
    if (found < 0) return E_INVALIDARG;
    m_keys[static_cast<size_t>(found)].userValue = value;
    m_keys[static_cast<size_t>(found)].hasUserValue = true;
    return S_OK;
}

HRESULT IndexWriter::GetUserData(const std::string& keyword, bool sku, uint32_t& value)
{
    const int64_t found = FindKey(keyword, sku ? kSkuKind : kBookmarkKind);
    if (found < 0 || !m_keys[static_cast<size_t>(found)].hasUserValue) {
        value = 0;
        return S_FALSE;
    }
    value = m_keys[static_cast<size_t>(found)].userValue;
    return S_OK;
}

bool IndexWriter::KeywordExists(const std::string& keyword, int mode)
{
    const bool bookmark = FindKey(keyword, kBookmarkKind) >= 0;
    if (mode == 1) return bookmark;
    if (mode == 0 || mode == 2) return bookmark || FindKey(keyword, kSkuKind) >= 0;
    return false;
}

// Closes the output without completing it and removes what it wrote; a target that existed
// before keeps its old contents.
void IndexWriter::DiscardOutput()
{
    m_output->Close();
    m_output.reset();
    if (!m_targetPath.empty() && !m_outputPath.empty()) ::unlink(m_outputPath.c_str());
    m_outputPath.clear();
    m_targetPath.clear();
    m_removeTargetOnFailure = false;
}

HRESULT IndexWriter::Abort()
{
    if (m_output) DiscardOutput();
    m_outputPath.clear();
    return S_OK;
}

HRESULT IndexWriter::ClearKeywords()
{
    m_queue.Clear();
    m_words.Clear();
    m_pairCounts.clear();
    m_keys.Release();
    m_text.Release();
    m_perId.clear();
    m_table.Release();
    m_spares.clear();
    m_refs.Release();
    m_wordRefs.Release();
    m_sorted.Release();
    m_wordTargets = nullptr;
    m_lines.Release();
    m_ordinalOffsets.Release();
    m_lineOffsets.Release();
    m_ordinalLines.Release();
    m_keywordLineAt.Release();
    m_sideWords.clear();
    m_ordinalCounter = 0;
    return S_OK;
}

namespace {
// Tail length of a keyword line from its sorted, distinct (id << 32 | page) references.
uint64_t KeywordTailLength(const uint64_t* refs, size_t count, std::vector<uint32_t>& pages)
{
    uint64_t length = 0;
    for (size_t i = 0; i < count;) {
        const uint32_t id = static_cast<uint32_t>(refs[i] >> 32);
        pages.clear();
        for (; i < count && static_cast<uint32_t>(refs[i] >> 32) == id; ++i)
            pages.push_back(static_cast<uint32_t>(refs[i]));
        length += kIdHeaderSize + static_cast<uint64_t>(kPageItemSize) *
                                      IndexLineCodec::CountPageItems(pages.data(), pages.size());
    }
    return length;
}
} // namespace

// The keys in order of their folded text: bucketed on the first two folded bytes, each
// bucket sorted on the first sixteen held beside the key, equal prefixes compared on the
// rest, folded as it is read. A bucket's keys and texts stay in cache while it is sorted.
void IndexWriter::SortKeys(HugeVector<uint32_t>& next)
{
    const char* base = m_text.data();
    // The folded text's bytes 0-7 and 8-15, zero past its end.
    struct Keyed {
        uint64_t prefix, second;
        uint64_t text;
        uint32_t length;
        uint32_t index;
    };
    auto bytesAt = [](const char* text, uint32_t length, uint32_t from) {
        uint64_t bytes = 0;
        for (uint32_t b = from; b < from + 8; ++b) bytes = bytes << 8 | (b < length ? Fold(static_cast<unsigned char>(text[b])) : 0u);
        return bytes;
    };
    constexpr size_t kBuckets = size_t(1) << 16;
    std::vector<uint32_t> bucketStart(kBuckets + 1, 0);
    const size_t n = m_keys.size();
    // Counted on the first two folded bytes, then placed straight into their buckets.
    for (uint32_t i = 0; i < n; ++i) {
        const Key& key = m_keys[i];
        const auto* start = reinterpret_cast<const unsigned char*>(base + key.textBegin);
        ++bucketStart[(size_t{Fold(start[0])} << 8 | (key.textLength > 1 ? Fold(start[1]) : 0u)) + 1];
    }
    for (size_t b = 0; b < kBuckets; ++b) bucketStart[b + 1] += bucketStart[b];
    HugeVector<Keyed> bucketed;
    bucketed.GrowUninitialized(n);
    {
        std::vector<uint32_t> fill(bucketStart.begin(), bucketStart.end() - 1);
        for (uint32_t i = 0; i < n; ++i) {
            const Key& key = m_keys[i];
            const char* start = base + key.textBegin;
            const uint64_t prefix = bytesAt(start, key.textLength, 0);
            bucketed[fill[prefix >> 48]++] = Keyed{prefix, bytesAt(start, key.textLength, 8), key.textBegin, key.textLength, i};
        }
    }
    auto less = [base](const Keyed& x, const Keyed& y) {
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        if (x.second != y.second) return x.second < y.second;
        // The first sixteen bytes are equal: the rest compared folded.
        const auto* a = reinterpret_cast<const unsigned char*>(base + x.text);
        const auto* b = reinterpret_cast<const unsigned char*>(base + y.text);
        const uint32_t common = x.length < y.length ? x.length : y.length;
        for (uint32_t i = 16; i < common; ++i) {
            const unsigned char p = Fold(a[i]), q = Fold(b[i]);
            if (p != q) return p < q;
        }
        return x.length < y.length;
    };
    for (size_t b = 0; b < kBuckets; ++b) {
        Keyed* first = bucketed.data() + bucketStart[b];
        Keyed* last = bucketed.data() + bucketStart[b + 1];
        if (last - first < 2) continue;
        for (const Keyed* k = first; k != last; ++k) __builtin_prefetch(base + k->text);
        std::sort(first, last, less);
    }
    // The lines take the sorted keys' place, one for one: no second array of every key is
    // written. Each key's references get their place in key order.
    static_assert(sizeof(Line) <= sizeof(Keyed), "a line fits where its sorted key was");
    next.clear();
    FromSpares(next, n);
    next.GrowUninitialized(n);
    m_lines.TakeMemoryOf(bucketed);
    m_lines.GrowUninitialized(n);
    auto* const bytes = reinterpret_cast<unsigned char*>(m_lines.data());
    auto indexAt = [bytes](size_t at) {
        uint32_t index;
        std::memcpy(&index, bytes + at * sizeof(Keyed) + offsetof(Keyed, index), sizeof index);
        return index;
    };
    uint32_t positions[2] = {0, 0}; // in m_sorted, in m_wordTargets
    for (size_t at = 0; at < n; ++at) {
        constexpr size_t kAhead = 16;
        if (at + kAhead < n) __builtin_prefetch(&m_keys[indexAt(at + kAhead)]);
        const uint32_t index = indexAt(at);
        const Key& key = m_keys[index];
        uint32_t& position = positions[key.kind == kWordKind];
        const Line line{key.textBegin, key.textLength, key.ordinal, key.userValue, position, position + key.refCount, key.kind};
        std::memcpy(bytes + at * sizeof(Line), &line, sizeof line);
        next[index] = position;
        position += key.refCount;
    }
}

// Each section's postings: the ids of its target lines, gathered in line order and sorted
// stably on the id.
bool IndexWriter::WriteWordPostings(const std::string& indexPath, uint32_t lineCount, uint32_t tableStart)
{
    struct stat st {};
    const unsigned char* view = nullptr;
    size_t size = 0;
    if (!wordpostings::MapReadOnly(indexPath, 1, st, view, size)) return false;
    const wordpostings::IndexIdentity identity = wordpostings::IdentityOf(st, view, size);
    ::munmap(const_cast<unsigned char*>(view), size);

    wordpostings::StreamWriter writer;
    if (!writer.Open(wordpostings::PathFor(indexPath), static_cast<uint32_t>(m_sideWords.size()))) return false;
    std::vector<uint64_t> postings, scratch;
    std::vector<uint32_t> targets, targetScratch, ids, lines;
    for (const SideWord& word : m_sideWords) {
        // The word line's targets as keyword line indexes, ascending.
        const Line& wordLine = m_lines[word.at];
        targets.clear();
        for (uint32_t r = wordLine.refBegin; r < wordLine.refEnd; ++r) {
            const uint32_t ordinal = m_wordTargets[r];
            if (ordinal == 0 || ordinal >= m_ordinalLines.size()) return false;
            targets.push_back(m_ordinalLines[ordinal]);
        }
        if (!std::is_sorted(targets.begin(), targets.end()))
            RadixSortBy(targets.data(), targets.data() + targets.size(), targetScratch, [](uint32_t v) { return v; });
        const uint32_t targetCount = static_cast<uint32_t>(targets.size());
        postings.clear();
        bool sku = false;
        // The targets' places, lines and references are fetched a few targets ahead.
        constexpr uint32_t kPlaceAhead = 16, kLineAhead = 8, kRefsAhead = 4;
        for (uint32_t t = 0; t < targetCount; ++t) {
            if (t + kPlaceAhead < targetCount) __builtin_prefetch(&m_keywordLineAt[targets[t + kPlaceAhead]]);
            if (t + kLineAhead < targetCount) __builtin_prefetch(&m_lines[m_keywordLineAt[targets[t + kLineAhead]]]);
            if (t + kRefsAhead < targetCount)
                __builtin_prefetch(&m_sorted[m_lines[m_keywordLineAt[targets[t + kRefsAhead]]].refBegin]);
            const uint32_t lineIndex = targets[t];
            const Line& line = m_lines[m_keywordLineAt[lineIndex]];
            sku |= line.kind == kSkuKind;
            uint32_t last = 0;
            for (uint32_t r = line.refBegin; r < line.refEnd; ++r) {
                const uint32_t id = static_cast<uint32_t>(m_sorted[r] >> 32);
                if (r != line.refBegin && id == last) continue;
                last = id;
                postings.push_back(static_cast<uint64_t>(id) << 32 | lineIndex);
            }
        }
        RadixSortBy(postings.data(), postings.data() + postings.size(), scratch,
                    [](uint64_t v) { return static_cast<uint32_t>(v >> 32); });
        ids.resize(postings.size());
        lines.resize(postings.size());
        for (size_t i = 0; i < postings.size(); ++i) {
            ids[i] = static_cast<uint32_t>(postings[i] >> 32);
            lines[i] = static_cast<uint32_t>(postings[i]);
        }
        writer.AddSection(word.offset, word.lineEnd, sku, targets.data(), targetCount, ids.data(), lines.data(),
                          static_cast<uint32_t>(postings.size()));
    }
    return writer.Finish(identity, lineCount, tableStart);
}

bool IndexWriter::BuildHeader(uint8_t header[16])
{
    // The keys' line data in key order, and the references grouped by key in that order
    // with one counting pass; then each key's group sorted and its repeats dropped.
    HugeVector<uint32_t> next;
    SortKeys(next);
    const size_t n = m_lines.size();
    // No more keys are looked up while finalizing: the table's pages hold the references.
    // Keyword references first, then the word targets in 4 bytes each.
    if (!m_table.empty()) m_sorted.TakeMemoryOf(m_table);
    m_sorted.clear();
    m_sorted.GrowUninitialized(m_refs.size() + (m_wordRefs.size() + 1) / 2);
    m_wordTargets = reinterpret_cast<uint32_t*>(m_sorted.data() + m_refs.size());
    for (const Ref& ref : m_refs) m_sorted[next[ref.key]++] = ref.value;
    for (const WordRef& ref : m_wordRefs) m_wordTargets[next[ref.key]++] = ref.ordinal;
    ToSpares(next);

    FromSpares(m_ordinalOffsets, m_ordinalCounter + 1);
    FromSpares(m_ordinalLines, m_ordinalCounter + 1);
    FromSpares(m_keywordLineAt, m_ordinalCounter);
    FromSpares(m_lineOffsets, m_ordinalCounter);
    m_ordinalOffsets.assign(m_ordinalCounter + 1, 0);
    m_ordinalLines.assign(m_ordinalCounter + 1, 0);
    m_keywordLineAt.clear();
    m_sideWords.clear();
    m_lineOffsets.clear();
    // Every key with an ordinal is a keyword line.
    m_keywordLineAt.reserve(m_ordinalCounter);
    m_lineOffsets.reserve(m_ordinalCounter);
    std::vector<uint32_t> pages;
    uint64_t offset = static_cast<uint64_t>(m_header.size()) + 2 + kHeaderSize;
    for (size_t at = 0; at < n; ++at) {
        Line& line = m_lines[at];
        // References usually come in order (ids ascending, word ordinals always).
        auto sortedDistinct = [&line](auto* first, auto* last) {
            if (!std::is_sorted(first, last)) std::sort(first, last);
            line.refEnd = line.refBegin + static_cast<uint32_t>(std::unique(first, last) - first);
            return static_cast<size_t>(line.refEnd - line.refBegin);
        };
        if (offset > 0xFFFFFFFFull) return false;
        uint64_t tail = 0;
        if (line.kind == kWordKind) {
            const size_t count = sortedDistinct(m_wordTargets + line.refBegin, m_wordTargets + line.refEnd);
            tail = static_cast<uint64_t>(kTargetSize) * count;
            if (count >= wordpostings::kMinTargets) m_sideWords.push_back({static_cast<uint32_t>(at)});
        } else {
            m_ordinalOffsets[line.ordinal] = static_cast<uint32_t>(offset);
            m_ordinalLines[line.ordinal] = static_cast<uint32_t>(m_lineOffsets.size());
            m_keywordLineAt.push_back(static_cast<uint32_t>(at));
            m_lineOffsets.push_back(static_cast<uint32_t>(offset));
            uint64_t* const first = m_sorted.data() + line.refBegin;
            tail = KeywordTailLength(first, sortedDistinct(first, m_sorted.data() + line.refEnd), pages);
        }
        offset += line.textLength + 6 + tail + 2;
    }
    const uint64_t tableEnd = offset + 4ull * m_lineOffsets.size();
    if (offset > 0xFFFFFFFFull || tableEnd > 0xFFFFFFFFull) return false;
    platform::WriteBE16(header, kHeaderSize);
    platform::WriteBE16(header + 2, kVersion);
    platform::WriteBE32(header + 4, static_cast<uint32_t>(m_lineOffsets.size()));
    platform::WriteBE32(header + 8, static_cast<uint32_t>(offset));
    platform::WriteBE32(header + 12, static_cast<uint32_t>(tableEnd));
    m_tableStart = static_cast<uint32_t>(offset);
    return true;
}

HRESULT IndexWriter::FailFinalize(HRESULT hr)
{
    m_output->Close();
    m_output.reset();
    if (!m_outputPath.empty()) ::unlink(m_outputPath.c_str());
    if (m_removeTargetOnFailure && !m_targetPath.empty()) ::unlink(m_targetPath.c_str());
    m_outputPath.clear();
    m_targetPath.clear();
    m_removeTargetOnFailure = false;
    return hr;
}

// Each line is encoded in place in a block of output, tail first (the keyword is scrambled
// with it), and the block goes to the output whole when the next line does not fit.
bool IndexWriter::WriteLines()
{
    HugeVector<uint8_t> block;
    FromSpares(block, kBlockSize);
    block.GrowUninitialized(kBlockSize);
    size_t used = 0;
    auto flush = [&] {
        const bool ok = used == 0 || m_output->Write(block.data(), static_cast<uint32_t>(used));
        used = 0;
        return ok;
    };
    std::vector<uint32_t> pages;
    uint64_t position = static_cast<uint64_t>(m_header.size()) + 2 + kHeaderSize;
    uint32_t lineIndex = 0;
    auto side = m_sideWords.begin();
    for (size_t at = 0; at < m_lines.size(); ++at) {
        constexpr size_t kAhead = 16;
        if (at + kAhead < m_lines.size()) __builtin_prefetch(m_text.data() + m_lines[at + kAhead].textBegin);
        const Line& line = m_lines[at];
        const char kind = line.kind;
        const bool word = kind == kWordKind;
        if (!word) {
            // The offsets written into word lines and the table must be where the line lands.
            if (lineIndex >= m_lineOffsets.size() || m_lineOffsets[lineIndex++] != position)
                ThrowIndexError(E_UNEXPECTED);
        }
        const size_t count = line.refEnd - line.refBegin;
        if (line.textLength < 3) ThrowIndexError(E_INVALIDARG);
        // At most: prefix, keyword, a target or an id header and a page item per reference, CR LF.
        const size_t most = line.textLength + 6 + (kIdHeaderSize + kPageItemSize) * count + 2;
        if (block.size() - used < most) {
            if (!flush()) return false;
            if (block.size() < most) block.GrowUninitialized(most);
        }
        uint8_t* const start = block.data() + used;
        uint8_t* const tail = start + kLinePrefixSize + (line.textLength - 2);
        uint8_t* end = tail;
        if (word) {
            // Targets are keyword lines' ordinals until here: each becomes its line's offset,
            // fetched a few targets ahead.
            const uint32_t* ordinals = m_wordTargets + line.refBegin;
            constexpr size_t kTargetAhead = 8;
            for (size_t r = 0; r < count && r < kTargetAhead; ++r)
                if (ordinals[r] < m_ordinalOffsets.size()) __builtin_prefetch(&m_ordinalOffsets[ordinals[r]]);
            for (size_t r = 0; r < count; ++r) {
                if (r + kTargetAhead < count && ordinals[r + kTargetAhead] < m_ordinalOffsets.size())
                    __builtin_prefetch(&m_ordinalOffsets[ordinals[r + kTargetAhead]]);
                const uint32_t ordinal = ordinals[r];
                if (ordinal == 0 || ordinal >= m_ordinalOffsets.size()) ThrowIndexError(E_UNEXPECTED);
                end = IndexLineCodec::PutPackedDecimalAt(m_ordinalOffsets[ordinal], 5, end);
            }
        } else {
            const uint64_t* refs = m_sorted.data() + line.refBegin;
            for (size_t i = 0; i < count;) {
                const uint32_t id = static_cast<uint32_t>(refs[i] >> 32);
                pages.clear();
                for (; i < count && static_cast<uint32_t>(refs[i] >> 32) == id; ++i)
                    pages.push_back(static_cast<uint32_t>(refs[i]));
                const uint32_t items = IndexLineCodec::CountPageItems(pages.data(), pages.size());
                if (items > kMaxPageItems || id > kMaxId || pages.back() > kMaxPage) ThrowIndexError(E_INVALIDARG);
                *end++ = static_cast<uint8_t>(items);
                end = IndexLineCodec::PutPackedDecimalAt(id, 4, end);
                end = IndexLineCodec::EncodePageItemsAt(pages.data(), pages.size(), end);
            }
        }
        const uint32_t tailLength = static_cast<uint32_t>(end - tail);
        if (!IndexLineCodec::ScrambleKeywordAt(std::string_view(m_text.data() + line.textBegin, line.textLength),
                                               start + 6, tail, tailLength))
            ThrowIndexError(E_INVALIDARG);
        start[0] = word ? kWordLineFlag : kind == kSkuKind ? kSkuLineFlag : 0x00;
        IndexLineCodec::PutPackedDecimalAt(word ? 0 : line.userValue, 5, start + 1);
        *end++ = 0x0D;
        *end++ = 0x0A;
        used += static_cast<size_t>(end - start);
        const uint64_t next = position + static_cast<uint64_t>(end - start);
        if (side != m_sideWords.end() && side->at == at) {
            side->offset = static_cast<uint32_t>(position);
            side->lineEnd = static_cast<uint32_t>(next - 1);
            ++side;
        }
        position = next;
    }
    for (uint32_t offset : m_lineOffsets) {
        if (block.size() - used < 4 && !flush()) return false;
        platform::WriteBE32(block.data() + used, offset);
        used += 4;
    }
    return flush();
}

HRESULT IndexWriter::WriteFile()
{
    if (!m_output) return E_HANDLE;
    // Spares left when finalizing ends are given back.
    struct DropSpares {
        std::vector<HugeVector<Slot>>& spares;
        ~DropSpares() { spares.clear(); }
    } dropSpares{m_spares};
    try {
        Flush();
        uint8_t header[16];
        if (!BuildHeader(header)) return FailFinalize(E_FAIL);
        static const uint8_t crlf[2] = {0x0D, 0x0A};
        if ((!m_header.empty() && !m_output->Write(m_header.data(), static_cast<uint32_t>(m_header.size()))) ||
            !m_output->Write(crlf, 2) || !m_output->Write(header, sizeof header))
            return FailFinalize(E_FAIL);
        if (!WriteLines()) return FailFinalize(E_FAIL);
    } catch (const CIndexException& e) {
        return FailFinalize(e.Code());
    } catch (...) {
        FailFinalize(E_FAIL);
        throw;
    }
    if (!m_output->Close()) return FailFinalize(E_FAIL);
    m_output.reset();
    // The complete file replaces the target in one step; a reader of the old file keeps it.
    // The old index's postings file goes first, so that it never sits beside the new index.
    if (!m_targetPath.empty()) ::unlink(wordpostings::PathFor(m_targetPath).c_str());
    if (!m_targetPath.empty() && ::rename(m_outputPath.c_str(), m_targetPath.c_str()) != 0) {
        m_output.reset();
        if (!m_outputPath.empty()) ::unlink(m_outputPath.c_str());
        if (m_removeTargetOnFailure) ::unlink(m_targetPath.c_str());
        m_outputPath.clear();
        m_targetPath.clear();
        return E_FAIL;
    }
    // A postings file is a cache of this index: it is written beside it once it is in place.
    // Failing to write one costs later searches time, not answers.
    if (!m_targetPath.empty() && !m_sideWords.empty())
        WriteWordPostings(m_targetPath, static_cast<uint32_t>(m_lineOffsets.size()), m_tableStart);
    m_outputPath.clear();
    m_targetPath.clear();
    m_removeTargetOnFailure = false;
    return S_OK;
}
