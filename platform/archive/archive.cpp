/*
 * Stores and loads graphs of objects through a buffer over a file, writing an object once and
 * naming it by index afterwards. Small values are served inline from the buffer; what does not fit
 * comes to the slow paths here, which refill or empty the buffer, or take bytes the file lends.
 * Strings, counts and objects are built on those primitives. Classes and objects draw indexes from
 * one counter, m_nMapCount, in the order they are met, so a Serialize that loads must read exactly
 * what its storing side wrote. Classes must be allowed, or a registry set, before their names turn
 * up in the data.
 */
#include "platform/archive/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>

namespace {

// These tags share one 16-bit number space, so a plain index can go up to 0x7FFE: 0x7FFF announces
// a 32-bit value, and bit 15 marks a class. In the 32-bit form the class mark moves to bit 31,
// which kMaxMapCount keeps free of index bits.
constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
constexpr uint32_t kMaxMapCount = 0x3FFFFFFE;
constexpr UINT kMaxClassNameLength = 64;
// How deep objects may load inside one another; the deepest file we write nests a few levels.
constexpr UINT kMaxLoadDepth = 256;

std::map<std::string, const CRuntimeClass*, std::less<>>& ClassTable()
{
    // A function-local static is built on first use, so registrars that run during static
    // initialisation in other source files find the table ready whatever their order. std::less<>
    // lets a string_view be looked up without building a string.
    static std::map<std::string, const CRuntimeClass*, std::less<>> table;
    return table;
}

const char* CauseText(int cause)
{
    switch (cause) {
    case CArchiveException::none: return "no error";
    case CArchiveException::readOnly: return "archive is read-only";
    case CArchiveException::endOfFile: return "unexpected end of archive";
    case CArchiveException::writeOnly: return "archive is write-only";
    case CArchiveException::badIndex: return "bad object index in archive";
    case CArchiveException::badClass: return "bad or unexpected class in archive";
    case CArchiveException::badSchema: return "unsupported schema in archive";
    default: return "archive error";
    }
}

// Appends one code point in one to four bytes. For example 0x20AC takes the three-byte branch and
// gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

// ---- runtime classes ----

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF,
                                             nullptr, nullptr};

// Walks up the base chain comparing descriptor addresses, not names. A class counts as derived
// from itself, and a null base gives false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name)
{
    auto& table = ClassTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

CRuntimeClassRegistrar::CRuntimeClassRegistrar(const CRuntimeClass* cls)
{
    // emplace leaves an existing entry alone, so of two classes with the same name the first
    // registered stays; CArchiveClassRegistry::Add does the opposite and lets the later one win.
    ClassTable().emplace(cls->m_lpszClassName, cls);
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

bool CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

// ---- exceptions and registries ----

CArchiveException::CArchiveException(int cause, std::string fileName)
    : m_cause(cause), m_strFileName(std::move(fileName))
{
    // The text is put together here so that what(), which is noexcept, only has to hand out a
    // pointer.
    m_what = CauseText(cause);
    if (!m_strFileName.empty()) m_what += ": " + m_strFileName;
}

CArchiveClassRegistry::CArchiveClassRegistry(std::initializer_list<const CRuntimeClass*> classes)
{
    for (const CRuntimeClass* c : classes) Add(c);
}

void CArchiveClassRegistry::Add(const CRuntimeClass* cls)
{
    if (cls) m_classes[cls->m_lpszClassName] = cls;
}

const CRuntimeClass* CArchiveClassRegistry::Find(std::string_view name) const
{
    auto it = m_classes.find(std::string(name));
    return it == m_classes.end() ? nullptr : it->second;
}

// ---- archive ----

CArchive::CArchive(CFile* file, UINT mode, int bufferSize)
    : m_pFile(file), m_nMode(mode), m_buffer(static_cast<size_t>(bufferSize < 128 ? 128 : bufferSize))
{
    // No bytes are loaded yet (m_bufCur and m_bufMax are both 0), so the first read falls through
    // to a slow path. The minimum of 128 bytes leaves room for the largest primitive, 8 bytes.
    m_in = m_buffer.data();
    if (IsLoading()) m_loadArray.resize(1); // index 0 is the null object
}

// Close can throw when the last bytes fail to be written, and an exception must not leave a
// destructor, so such a failure is swallowed here. A caller who needs to know about it calls Close
// first. With bNoFlushOnDelete the buffered bytes are dropped.
CArchive::~CArchive()
{
    if (m_pFile && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Close();
        } catch (...) {
            Abort();
        }
    }
}

void CArchive::ThrowArchive(int cause) const
{
    throw CArchiveException(cause, m_pFile ? m_pFile->GetFilePath() : std::string());
}

void CArchive::CheckLoading() const
{
    if (!IsLoading()) ThrowArchive(CArchiveException::writeOnly);
}

void CArchive::CheckStoring() const
{
    if (IsLoading()) ThrowArchive(CArchiveException::readOnly);
}

void CArchive::Flush()
{
    if (!m_pFile) return;
    if (IsStoring()) {
        if (m_bufCur > 0) {
            m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_bufCur));
            m_bufCur = 0;
        }
        // Reached with an empty buffer too, so the file's own flush is passed on even when the
        // archive had nothing pending.
        m_pFile->Flush();
    } else if (m_bufMax > m_bufCur) {
        // Give the bytes read ahead back to the file so its position is the archive's.
        m_pFile->Seek(-static_cast<LONGLONG>(m_bufMax - m_bufCur), CFile::current);
        // With nothing left loaded, the next read starts again from the file. If 4096 bytes were
        // read ahead and 100 used, the file has just moved back by 3996.
        m_bufCur = m_bufMax = 0;
    }
}

void CArchive::Close()
{
    if (!m_pFile) return;
    // Flushed while the file is still attached. If this throws, the archive stays attached, and
    // the destructor tries once more before it gives up.
    Flush();
    m_pFile = nullptr;
}

void CArchive::Abort() { m_pFile = nullptr; }

// Replaces m_in and both positions, so it may be called only when the loaded bytes are used up and
// a file is attached. The bytes belong to the file, which must keep them valid while they are
// being read.
bool CArchive::LoadFileInPlace()
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!m_pFile->ReadInPlace(data, size) || size == 0) return false;
    m_in = data;
    m_bufCur = 0;
    m_bufMax = size;
    return true;
}

void CArchive::FillBuffer(UINT needed)
{
    // Keeps the unread bytes and reads until at least `needed` are available.
    size_t unread = m_bufMax - m_bufCur;
    if (unread >= needed) return;
    if (!m_pFile) ThrowArchive(CArchiveException::genericException); // closed
    // Lent bytes cannot be joined to a leftover, so they are taken only when nothing is unread. If
    // the file lends fewer than needed, they become the leftover that is copied into m_buffer
    // below.
    if (unread == 0 && LoadFileInPlace()) {
        unread = m_bufMax;
        if (unread >= needed) return;
    }
    if (m_buffer.size() < needed) {
        // Keeps what the buffer holds: the unread bytes may be among them.
        Buffer larger(needed);
        std::memcpy(larger.data(), m_in + m_bufCur, unread);
        m_buffer.swap(larger);
        m_in = m_buffer.data();
        m_bufCur = 0;
        m_bufMax = unread;
    } else if (m_bufCur > 0 || m_in != m_buffer.data()) {
        // Source and target may overlap within m_buffer, hence memmove. Leftover lent bytes also
        // move here, since new bytes can be appended only to the archive's own buffer. With 3
        // bytes unread and 4 needed, the 3 go to the front and reading resumes at offset 3.
        std::memmove(m_buffer.data(), m_in + m_bufCur, unread);
        m_in = m_buffer.data();
        m_bufCur = 0;
        m_bufMax = unread;
    }
    // One read may return less than asked for, so this repeats. It asks for the whole free space,
    // not just the needed bytes, which is the read-ahead that Flush later gives back.
    while (m_bufMax < needed) {
        UINT got = m_pFile->Read(m_buffer.data() + m_bufMax, static_cast<UINT>(m_buffer.size() - m_bufMax));
        if (got == 0) ThrowArchive(CArchiveException::endOfFile);
        m_bufMax += got;
    }
}

// Returns a short count at the end of the file rather than throwing; ReadExact turns a short count
// into endOfFile. A closed archive reads 0 bytes.
UINT CArchive::ReadSlow(void* buffer, UINT count)
{
    CheckLoading();
    if (!m_pFile || count == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    UINT done = 0;
    // The loaded bytes first, then the rest of a file that lends its bytes in place.
    do {
        const size_t avail = m_bufMax - m_bufCur;
        const size_t take = avail < count - done ? avail : count - done;
        if (take) std::memcpy(out + done, m_in + m_bufCur, take);
        m_bufCur += take;
        done += static_cast<UINT>(take);
    } while (done < count && LoadFileInPlace());
    if (done < count) {
        // Everything loaded has been handed out by now, so m_in can be pointed back at the
        // archive's own buffer, away from any bytes the file lent.
        m_in = m_buffer.data();
        m_bufCur = m_bufMax = 0;
        UINT rest = count - done;
        if (rest >= m_buffer.size()) {
            // Large reads go straight to the file.
            while (done < count) {
                UINT got = m_pFile->Read(out + done, count - done);
                if (got == 0) break;
                done += got;
            }
        } else {
            // Fills until the request is covered, usually reading past it; the surplus stays
            // loaded for the next read. At the end of the file m_bufMax may stop short of rest, so
            // the copy below takes the smaller of the two.
            while (m_bufMax < rest) {
                UINT got = m_pFile->Read(m_buffer.data() + m_bufMax,
                                         static_cast<UINT>(m_buffer.size() - m_bufMax));
                if (got == 0) break;
                m_bufMax += got;
            }
            size_t take = m_bufMax < rest ? m_bufMax : rest;
            std::memcpy(out + done, m_buffer.data(), take);
            m_bufCur = take;
            done += static_cast<UINT>(take);
        }
    }
    return done;
}

void CArchive::WriteSlow(const void* buffer, UINT count)
{
    CheckStoring();
    if (count == 0) return;
    if (!m_pFile) ThrowArchive(CArchiveException::genericException); // closed
    const auto* in = static_cast<const uint8_t*>(buffer);
    // With 4000 of 4096 bytes in use and 200 to write, the 4000 go to the file first and the 200
    // then start at the front of the buffer. Pending bytes must leave before a large block is
    // written directly, or the file would hold them in the wrong order.
    if (m_bufCur + count > m_buffer.size()) {
        if (m_bufCur > 0) {
            m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_bufCur));
            m_bufCur = 0;
        }
        if (count >= m_buffer.size()) {
            m_pFile->Write(in, count);
            return;
        }
    }
    std::memcpy(m_buffer.data() + m_bufCur, in, count);
    m_bufCur += count;
}

uint8_t* CArchive::StoreRoomSlow(size_t count)
{
    CheckStoring();
    if (!m_pFile) ThrowArchive(CArchiveException::genericException); // closed
    // The buffer never grows for a writer, so a larger request gets null before anything is
    // flushed, and the caller has to use Write instead. The room returned counts as written only
    // once Stored is called.
    if (count > m_buffer.size()) return nullptr;
    if (m_bufCur > 0) {
        m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_bufCur));
        m_bufCur = 0;
    }
    return m_buffer.data();
}

// ---- primitives ----

CArchive& CArchive::LoadSlow(uint8_t& v)
{
    // The inline operators send storing archives here too, so the mode is checked before the
    // buffer is touched. FillBuffer either makes the bytes available or throws, in which case v is
    // not assigned.
    CheckLoading();
    FillBuffer(1);
    v = m_in[m_bufCur++];
    return *this;
}

CArchive& CArchive::LoadSlow(uint16_t& v)
{
    CheckLoading();
    // The two bytes may lie on either side of a refill; FillBuffer brings them together so that
    // they can be read as one value.
    FillBuffer(2);
    v = platform::ReadLE16(m_in + m_bufCur);
    m_bufCur += 2;
    return *this;
}

CArchive& CArchive::LoadSlow(uint32_t& v)
{
    CheckLoading();
    FillBuffer(4);
    v = platform::ReadLE32(m_in + m_bufCur);
    m_bufCur += 4;
    return *this;
}

CArchive& CArchive::LoadSlow(uint64_t& v)
{
    CheckLoading();
    FillBuffer(8);
    v = platform::ReadLE64(m_in + m_bufCur);
    m_bufCur += 8;
    return *this;
}

// ---- strings and counts ----

void CArchive::WriteString(std::string_view text)
{
    // Picks the shortest form: 254 is the single byte FE, while 300 is FF 2C 01. Length 0xFFFE
    // already takes the 32-bit form, because that 16-bit value is the UTF-16 marker.
    size_t len = text.size();
    if (len < 255) {
        *this << static_cast<uint8_t>(len);
    } else if (len < 0xFFFE) {
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(len);
    } else {
        // 0xFFFFFFFF is refused because a reader takes it as the sign that a 64-bit length
        // follows. The test comes before the first byte is written.
        if (len >= 0xFFFFFFFFu) ThrowArchive(CArchiveException::genericException);
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF) << static_cast<uint32_t>(len);
    }
    Write(text.data(), static_cast<UINT>(len));
}

namespace {

// Reads a string length; sets wide when the UTF-16 marker precedes it.
uint64_t ReadStringLength(CArchive& ar, bool& wide)
{
    wide = false;
    // A second pass happens only after a marker. The bytes FF FE FF 05 set wide in the first pass
    // and return 5 in the second, a count of UTF-16 units rather than bytes.
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t b = 0;
        ar >> b;
        if (b < 0xFF) return b;
        uint16_t w = 0;
        ar >> w;
        if (w == 0xFFFE) {
            if (wide) break; // a second marker is not a length
            wide = true;
            continue;
        }
        if (w < 0xFFFF) return w;
        uint32_t d = 0;
        ar >> d;
        if (d < 0xFFFFFFFFu) return d;
        uint64_t q = 0;
        ar >> q;
        return q;
    }
    throw CArchiveException(CArchiveException::genericException);
}

} // namespace

std::string CArchive::ReadString()
{
    CheckLoading();
    bool wide = false;
    uint64_t len = ReadStringLength(*this, wide);
    uint64_t bytes = wide ? len * 2 : len;
    // Doubling a 64-bit length can wrap: 2^63 units would become 0 bytes. Halving the result again
    // exposes that.
    if (wide && bytes / 2 != len) ThrowArchive(CArchiveException::endOfFile);
    if (!wide && bytes <= m_bufMax - m_bufCur) {
        // Within the buffer: straight from it.
        std::string text(reinterpret_cast<const char*>(m_in + m_bufCur), static_cast<size_t>(bytes));
        m_bufCur += static_cast<size_t>(bytes);
        return text;
    }
    // The length comes from the data: read in chunks so a false length meets the end of
    // the file instead of a huge allocation.
    std::string raw;
    constexpr uint64_t kChunk = 64 * 1024;
    // A length of 150000 is read as 65536, 65536 and 18928 bytes. ReadExact throws at the end of
    // the file, so raw never grows more than one chunk beyond the data that exists.
    while (raw.size() < bytes) {
        uint64_t want = bytes - raw.size();
        if (want > kChunk) want = kChunk;
        size_t at = raw.size();
        raw.resize(at + static_cast<size_t>(want));
        ReadExact(raw.data() + at, static_cast<UINT>(want));
    }
    // Single-byte text is returned just as stored; only UTF-16 text is converted, by way of UTF-8,
    // to code page 1252.
    if (!wide) return raw;
    std::string utf8;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        uint32_t u = static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < raw.size()) {
            uint32_t lo = static_cast<uint8_t>(raw[i + 2]) | (static_cast<uint8_t>(raw[i + 3]) << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // extra step of i skips the low half.
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(utf8, u);
    }
    return platform::Utf8ToCp1252(utf8);
}

void CArchive::WriteCount(uint32_t count)
{
    // 0xFFFF itself is the escape, so a count of 65535 already needs the long form: FF FF FF FF 00
    // 00.
    if (count < 0xFFFF) {
        *this << static_cast<uint16_t>(count);
    } else {
        *this << static_cast<uint16_t>(0xFFFF) << count;
    }
}

uint32_t CArchive::ReadCount()
{
    uint16_t w = 0;
    *this >> w;
    if (w != 0xFFFF) return w;
    uint32_t d = 0;
    *this >> d;
    return d;
}

// ---- objects ----

void CArchive::AllowClass(const CRuntimeClass* cls) { m_allowed.Add(cls); }

UINT CArchive::GetObjectSchema()
{
    // The schema can be taken once per object, so a Serialize that needs it twice must keep it.
    // ReadObject sets it before Serialize and restores the outer object's value afterwards.
    UINT s = m_nObjectSchema;
    m_nObjectSchema = static_cast<UINT>(-1);
    return s;
}

void CArchive::WriteClass(const CRuntimeClass* cls)
{
    // Objects mostly follow others of their class: the last class written is known without a lookup.
    uint32_t index = cls == m_lastClass ? m_lastClassIndex : 0;
    // Indexes start at 1, so 0 can stand for "not found". A class found in the list was checked
    // when it was first written, and the last-class shortcut is set only from such a find.
    if (!index) {
        if (!cls->IsSerializable()) ThrowArchive(CArchiveException::badClass);
        for (const auto& [stored, storedIndex] : m_storedClasses)
            if (stored == cls) {
                index = storedIndex;
                break;
            }
    }
    if (index) {
        m_lastClass = cls;
        m_lastClassIndex = index;
        // Index 5 is written as 0x8005. Index 0x8000 does not fit beside the class bit and becomes
        // 0x7FFF followed by 0x80008000.
        if (index < kBigObjectTag) {
            *this << static_cast<uint16_t>(kClassTag | index);
        } else {
            *this << kBigObjectTag << (kBigClassTag | index);
        }
        return;
    }
    if (m_nMapCount >= kMaxMapCount) ThrowArchive(CArchiveException::badIndex);
    size_t nameLen = std::strlen(cls->m_lpszClassName);
    *this << kNewClassTag << static_cast<uint16_t>(cls->m_wSchema & 0xFFFF) << static_cast<uint16_t>(nameLen);
    Write(cls->m_lpszClassName, static_cast<UINT>(nameLen));
    // The class uses up an index of its own ahead of its object: in a new archive the first class
    // gets 1 and its first object 2. ReadClassTag counts the same way.
    m_storedClasses.emplace_back(cls, m_nMapCount++);
}

// ---- the map of objects and classes stored ----

uint32_t CArchive::StoreMap::Find(const void* object) const
{
    const auto key = reinterpret_cast<uintptr_t>(object);
    // The run is sorted, so its ends rule out most foreign keys cheaply. A key inside the range
    // may still be missing from the run, having arrived out of order, and is then looked for in
    // the chains.
    if (!m_runKeys.empty() && key <= m_runKeys.back() && key >= m_runKeys.front()) {
        const auto it = std::lower_bound(m_runKeys.begin(), m_runKeys.end(), key);
        if (*it == key) return m_runIndexes[static_cast<size_t>(it - m_runKeys.begin())];
    }
    // Must come before the shifts below: until the first Rebuild m_shift is 64, and shifting a
    // 64-bit value by that much is undefined.
    if (m_heads.empty()) return 0;
    const uint64_t hash = Hash(key), bits = FilterBits(hash);
    // A missing bit proves that the key was never linked; both bits set may be chance, so the
    // chain still decides. Four neighbouring buckets share a filter word, hence the shift by two
    // more.
    if ((m_filter[hash >> (m_shift + 2)] & bits) != bits) return 0;
    for (uint32_t i = m_heads[hash >> m_shift]; i != 0; i = m_next[i])
        if (m_keys[i] == key) return i;
    return 0;
}

void CArchive::StoreMap::Insert(const void* object, uint32_t index)
{
    const auto key = reinterpret_cast<uintptr_t>(object);
    // Only a key above the last one may extend the run, or the binary search in Find would break.
    if (m_runKeys.empty() || key > m_runKeys.back()) {
        m_runKeys.push_back(key);
        m_runIndexes.push_back(index);
        return;
    }
    // Grows before there would be more keys than buckets, doubling from 64 so that the count stays
    // a power of two.
    if (m_count + 1 > m_heads.size()) Rebuild(std::max<size_t>(64, m_heads.size() * 2));
    if (index >= m_keys.size()) {
        // Sized by archive index, not by number of chained keys. Slots of classes and of objects
        // in the run stay 0, which Rebuild skips.
        const size_t size = std::max<size_t>(index + 1, m_keys.size() * 2);
        m_keys.resize(size);
        m_next.resize(size);
    }
    m_keys[index] = key;
    Link(Hash(key), index);
    ++m_count;
}

void CArchive::StoreMap::Link(uint64_t hash, uint32_t index)
{
    m_filter[hash >> (m_shift + 2)] |= FilterBits(hash);
    uint32_t& head = m_heads[hash >> m_shift];
    // The new key goes to the front of its chain, and the old head becomes its successor; 0 ends
    // the chain.
    m_next[index] = head;
    head = index;
}

void CArchive::StoreMap::Reserve(size_t count)
{
    // Room in the run; the chains grow with the keys that come out of order.
    m_runKeys.reserve(count);
    m_runIndexes.reserve(count);
}

void CArchive::StoreMap::Rebuild(size_t buckets)
{
    m_heads.assign(buckets, 0);
    m_filter.assign(buckets / 4, 0);
    // The top bits of the hash choose the bucket: 64 buckets give a shift of 58, leaving 6 bits.
    // This needs a power of two, and the filter needs at least 4 buckets.
    m_shift = 64 - static_cast<unsigned>(std::countr_zero(buckets));
    for (size_t i = 1; i < m_keys.size(); ++i)
        if (m_keys[i]) Link(Hash(m_keys[i]), static_cast<uint32_t>(i));
}

void CArchive::WriteObject(const CObject* object)
{
    CheckStoring();
    if (!object) {
        *this << kNullTag;
        return;
    }
    // An object written before is stored as its index alone, which keeps shared pointers shared
    // and ends cycles.
    if (const uint32_t index = m_storeMap.Find(object)) {
        if (index < kBigObjectTag) {
            *this << static_cast<uint16_t>(index);
        } else {
            *this << kBigObjectTag << index;
        }
        return;
    }
    WriteClass(object->GetRuntimeClass());
    if (m_nMapCount >= kMaxMapCount) ThrowArchive(CArchiveException::badIndex);
    // Recorded before Serialize runs, so a child pointing back at this object finds its index. It
    // also comes after WriteClass, which may have taken an index for the class.
    m_storeMap.Insert(object, m_nMapCount++);
    // Serialize is not const in the framework's model; storing does not change the object.
    const_cast<CObject*>(object)->Serialize(*this);
}

void CArchive::ReadClassTag(const CRuntimeClass*& cls, UINT& schema, uint32_t& tag)
{
    cls = nullptr;
    schema = 0;
    uint16_t w = 0;
    *this >> w;
    if (w == kBigObjectTag) {
        *this >> tag;
    } else {
        // Moves the class bit from bit 15 to bit 31, so short and long tags are examined alike
        // below: 0x8005 becomes 0x80000005.
        tag = (static_cast<uint32_t>(w & kClassTag) << 16) | (w & ~kClassTag);
    }
    if (w == kNewClassTag) {
        uint16_t storedSchema = 0, nameLen = 0;
        *this >> storedSchema >> nameLen;
        // The length comes from the data and must be checked before it is used to fill the fixed
        // array.
        if (nameLen >= kMaxClassNameLength) ThrowArchive(CArchiveException::badClass);
        char name[kMaxClassNameLength];
        ReadExact(name, nameLen);
        std::string_view className(name, nameLen);
        const CRuntimeClass* found = m_allowed.Find(className);
        if (!found && m_pRegistry) found = m_pRegistry->Find(className);
        if (!found) ThrowArchive(CArchiveException::badClass);
        // The flag is not part of the stored schema. A class without it accepts only its exact
        // schema; a versionable one takes whatever was stored and learns it from GetObjectSchema.
        UINT classSchema = found->m_wSchema & ~VERSIONABLE_SCHEMA;
        if (classSchema != storedSchema && !(found->m_wSchema & VERSIONABLE_SCHEMA))
            ThrowArchive(CArchiveException::badSchema);
        if (m_nMapCount >= kMaxMapCount) ThrowArchive(CArchiveException::badIndex);
        LoadEntry e;
        e.item = found;
        e.schema = storedSchema;
        e.isClass = true;
        // Makes the new entry land at position m_nMapCount, so that position and index agree.
        m_loadArray.resize(m_nMapCount);
        m_loadArray.push_back(e);
        ++m_nMapCount;
        cls = found;
        schema = storedSchema;
        return;
    }
    if (!(tag & kBigClassTag)) return; // an object reference (or null)
    uint32_t index = tag & ~kBigClassTag;
    if (index == 0 || index >= m_loadArray.size() || !m_loadArray[index].isClass)
        ThrowArchive(CArchiveException::badIndex);
    cls = m_loadArray[index].Class();
    schema = m_loadArray[index].schema;
}

void CArchive::ReserveObjects(size_t count)
{
    if (IsStoring())
        m_storeMap.Reserve(m_storeMap.Size() + count);
    else
        m_loadArray.reserve(m_loadArray.size() + count);
}

void CArchive::CheckDerivedSlow(const CRuntimeClass* cls, const CRuntimeClass* requested)
{
    if (!cls->IsDerivedFrom(requested)) ThrowArchive(CArchiveException::badClass);
    // Only a successful check is remembered. Another class picking the same slot replaces the
    // pair, which costs a repeated walk but never changes the answer.
    m_derived[DerivedSlot(cls)] = {cls, requested};
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested) { return ReadObject(requested, nullptr); }

CObject* CArchive::ReadObject(const CRuntimeClass* requested, bool* isNew)
{
    if (!IsLoading()) ThrowArchive(CArchiveException::writeOnly);
    if (isNew) *isNew = false;
    const CRuntimeClass* cls = nullptr;
    UINT schema = 0;
    uint32_t tag = 0;
    uint16_t w = 0;
    // Peeks without consuming, so that other tags remain for ReadClassTag. 0x7FFF lacks the class
    // bit and therefore goes there too.
    if (m_bufMax - m_bufCur >= 2 && ((w = platform::ReadLE16(m_in + m_bufCur)) & kClassTag) && w != kNewClassTag) {
        // A class read before, the tag of every object of a class but its first: taken here.
        m_bufCur += 2;
        const uint32_t index = w & ~kClassTag;
        if (index == 0 || index >= m_loadArray.size() || !m_loadArray[index].isClass)
            ThrowArchive(CArchiveException::badIndex);
        cls = m_loadArray[index].Class();
        schema = m_loadArray[index].schema;
    } else {
        ReadClassTag(cls, schema, tag);
    }
    // Checked before creation, so an object of the wrong class is never constructed.
    if (requested && cls) CheckDerived(cls, requested);

    if (!cls) {
        if (tag == 0) return nullptr;
        // A reference must name an object already met. A null item belongs to one whose Serialize
        // threw, and a class entry is not an object.
        if (tag >= m_loadArray.size() || m_loadArray[tag].isClass || !m_loadArray[tag].item)
            ThrowArchive(CArchiveException::badIndex);
        CObject* existing = m_loadArray[tag].Object();
        if (requested && !existing->IsKindOf(requested)) ThrowArchive(CArchiveException::badClass);
        return existing;
    }

    if (m_nMapCount >= kMaxMapCount) ThrowArchive(CArchiveException::badIndex);
    // Objects that load child objects recurse here; a chain nested deeper than any file we
    // write is damage, refused before it can exhaust the stack.
    if (m_loadDepth >= kMaxLoadDepth) ThrowArchive(CArchiveException::genericException);
    // Owned here until Serialize has finished, so an exception deletes the object.
    std::unique_ptr<CObject> object(cls->CreateObject());
    if (!object) throw std::bad_alloc();
    // The index is taken before Serialize, as in WriteObject: children get later indexes, and a
    // reference back to this object resolves while it is still loading.
    const uint32_t index = m_nMapCount++;
    if (m_loadArray.size() != index) m_loadArray.resize(index);
    LoadEntry e;
    e.item = object.get();
    m_loadArray.push_back(e);
    UINT savedSchema = m_nObjectSchema;
    m_nObjectSchema = schema;
    ++m_loadDepth;
    try {
        object->Serialize(*this);
    } catch (...) {
        // The object is deleted below; nothing may reach it through the index any more.
        m_loadArray[index].item = nullptr;
        m_nObjectSchema = savedSchema;
        --m_loadDepth;
        throw;
    }
    --m_loadDepth;
    m_nObjectSchema = savedSchema;
    if (isNew) *isNew = true;
    // Ownership of a new object passes to the caller. A reference returns the same pointer again,
    // so isNew tells a caller who deletes objects which ones it received first.
    return object.release();
}
