// Object archives in the framework's persistent form: CObject with runtime classes and
// schemas, CArchive over a CFile, and CArchiveException.
//
// Byte layout (all integers little-endian):
//   strings   1-byte length; or 0xFF + 16-bit length below 0xFFFE; or 0xFF 0xFFFF + 32-bit
//             length; then the bytes. 0xFF 0xFFFE marks a UTF-16 string (read only).
//   objects   null: 16-bit 0. First use of a class: 0xFFFF, schema (16), name length (16),
//             name, then the object's data. Later uses of a class: 0x8000 | class index.
//             An object already written: its index. Classes and objects share one index
//             sequence starting at 1; an index above 0x7FFE is written as 0x7FFF followed by
//             a 32-bit value (with 0x80000000 set for a class).
//
// Loading creates only classes registered with the archive (AllowClass or a
// CArchiveClassRegistry); a name in the data never selects any other class.
#pragma once

#include "platform/base/base.h"
#include "platform/file/file.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class CArchive;
class CObject;

// Schema flag: the class reads several schemas and asks GetObjectSchema which one it got.
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000u;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema; // 0xFFFF: not serializable
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // A new object of the class, or null when the class is not creatable.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    bool IsSerializable() const { return m_wSchema != 0xFFFF; }

    // Process-wide lookup of the runtime classes declared in this process (see
    // CRuntimeClassRegistrar). Used to create objects by class name where the caller
    // decides the name; archives never use it to pick a class named by data.
    static const CRuntimeClass* FromName(std::string_view name);
};

// Adds a runtime class to the process-wide table at static initialisation.
struct CRuntimeClassRegistrar {
    explicit CRuntimeClassRegistrar(const CRuntimeClass* cls);
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual void Serialize(CArchive& ar);

    bool IsKindOf(const CRuntimeClass* cls) const;
    bool IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

    static const CRuntimeClass classCObject;
    static const CRuntimeClass* GetThisClass() { return &classCObject; }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static const CRuntimeClass class##class_name;                                                  \
    static const CRuntimeClass* GetThisClass() { return &class##class_name; }                      \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define TOLVANE_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, pfnNew)                \
    const CRuntimeClass class_name::class##class_name = {                                          \
        #class_name, static_cast<int>(sizeof(class_name)), schema, pfnNew,                         \
        RUNTIME_CLASS(base_class_name)};                                                           \
    static const CRuntimeClassRegistrar s_registrar_##class_name(RUNTIME_CLASS(class_name));       \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    TOLVANE_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                           \
    CObject* class_name::CreateObject() { return new class_name; }                                 \
    TOLVANE_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                     \
    CObject* class_name::CreateObject() { return new class_name; }                                 \
    TOLVANE_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject)

class CArchiveException : public std::exception {
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };

    explicit CArchiveException(int cause = none, std::string fileName = {});
    const char* what() const noexcept override { return m_what.c_str(); }

    int m_cause;
    std::string m_strFileName;

private:
    std::string m_what;
};

// A named set of classes that an archive may create while loading.
class CArchiveClassRegistry {
public:
    CArchiveClassRegistry() = default;
    CArchiveClassRegistry(std::initializer_list<const CRuntimeClass*> classes);

    void Add(const CRuntimeClass* cls);
    const CRuntimeClass* Find(std::string_view name) const;
    size_t GetCount() const { return m_classes.size(); }

private:
    std::unordered_map<std::string, const CRuntimeClass*> m_classes;
};

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return (m_nMode & load) != 0; }
    bool IsStoring() const { return !IsLoading(); }
    CFile* GetFile() const { return m_pFile; }

    // Flushes (storing) or gives unread buffered bytes back to the file (loading), then detaches.
    void Close();
    // Detaches without flushing; never throws.
    void Abort();
    void Flush();

    // Raw bytes. Read returns the count read (short at end of file); Write throws on failure.
    UINT Read(void* buffer, UINT count)
    {
        if (m_pFile && IsLoading() && count <= m_bufMax - m_bufCur) {
            if (count) std::memcpy(buffer, m_in + m_bufCur, count);
            m_bufCur += count;
            return count;
        }
        return ReadSlow(buffer, count);
    }
    void Write(const void* buffer, UINT count)
    {
        if (m_pFile && IsStoring() && count <= m_buffer.size() - m_bufCur) {
            if (count) std::memcpy(m_buffer.data() + m_bufCur, buffer, count);
            m_bufCur += count;
            return;
        }
        WriteSlow(buffer, count);
    }
    // Storing: room for count bytes at the end of the buffer (what it holds written to the file
    // first when they do not fit), for a writer that puts several values at once; null when count
    // is more than the buffer holds. Stored takes the first count of them as written.
    uint8_t* StoreRoom(size_t count)
    {
        if (m_pFile && IsStoring() && count <= m_buffer.size() - m_bufCur) return m_buffer.data() + m_bufCur;
        return StoreRoomSlow(count);
    }
    void Stored(size_t count) { m_bufCur += count; }
    // Reads exactly count bytes or throws endOfFile.
    void ReadExact(void* buffer, UINT count)
    {
        if (Read(buffer, count) != count) ThrowArchive(CArchiveException::endOfFile);
    }
    // Loading: the bytes already at hand (read ahead, or lent by the file), from the next one on,
    // for a reader that takes several values at once; available tells how many (0, and null, when
    // storing or when none are). SkipLoaded moves past count of them (count <= available).
    const uint8_t* PeekLoaded(size_t& available) const
    {
        available = IsLoading() && m_pFile ? m_bufMax - m_bufCur : 0;
        return available ? m_in + m_bufCur : nullptr;
    }
    void SkipLoaded(size_t count) { m_bufCur += count; }

    // Classes the archive may create while loading.
    void AllowClass(const CRuntimeClass* cls);
    void SetClassRegistry(const CArchiveClassRegistry* registry) { m_pRegistry = registry; }

    // Objects. ReadObject checks the loaded class against requested (when given) and
    // deletes an object whose Serialize throws before passing the exception on.
    void WriteObject(const CObject* object);
    CObject* ReadObject(const CRuntimeClass* requested);
    // As ReadObject; isNew tells whether the object was created now (false for a reference
    // to an object read earlier, and for null).
    CObject* ReadObject(const CRuntimeClass* requested, bool* isNew);
    template <class T> T* ReadObjectOf() { return static_cast<T*>(ReadObject(T::GetThisClass())); }
    // Room for count more objects in the map of objects written or read (a hint; changes nothing
    // written or read).
    void ReserveObjects(size_t count);
    // Schema of the object being loaded; (UINT)-1 after the first call.
    UINT GetObjectSchema();
    void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }

    // Strings in the archived string form; lengths are byte counts.
    void WriteString(std::string_view text);
    std::string ReadString();
    // ReadString into out, whose room is reused.
    void ReadStringInto(std::string& out)
    {
        // A string of one length byte that lies within the buffer: straight from it.
        if (IsLoading() && m_bufCur < m_bufMax) {
            const size_t len = m_in[m_bufCur];
            if (len < 0xFF && len < m_bufMax - m_bufCur) {
                const char* text = reinterpret_cast<const char*>(m_in + m_bufCur + 1);
                if (len <= out.capacity()) {
                    // Appended to the emptied string: its room kept, no overlap to check.
                    out.clear();
                    out.append(text, len);
                } else {
                    // A new room of the text's size in one allocation (a fresh paragraph's text).
                    out = std::string(text, len);
                }
                m_bufCur += 1 + len;
                return;
            }
        }
        out = ReadString();
    }
    // Element counts of collections: 16-bit, or 0xFFFF + 32-bit.
    void WriteCount(uint32_t count);
    uint32_t ReadCount();

    CArchive& operator<<(uint8_t v)
    {
        Write(&v, 1);
        return *this;
    }
    CArchive& operator<<(int8_t v) { return *this << static_cast<uint8_t>(v); }
    CArchive& operator<<(char v) { return *this << static_cast<uint8_t>(v); }
    CArchive& operator<<(uint16_t v)
    {
        StoreLE(v);
        return *this;
    }
    CArchive& operator<<(int16_t v) { return *this << static_cast<uint16_t>(v); }
    CArchive& operator<<(uint32_t v)
    {
        StoreLE(v);
        return *this;
    }
    CArchive& operator<<(int32_t v) { return *this << static_cast<uint32_t>(v); }
    CArchive& operator<<(uint64_t v)
    {
        StoreLE(v);
        return *this;
    }
    CArchive& operator<<(int64_t v) { return *this << static_cast<uint64_t>(v); }
    CArchive& operator<<(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return *this << bits;
    }
    CArchive& operator<<(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return *this << bits;
    }
    CArchive& operator<<(const std::string& v)
    {
        WriteString(v);
        return *this;
    }
    CArchive& operator<<(const CObject* object)
    {
        WriteObject(object);
        return *this;
    }

    CArchive& operator>>(uint8_t& v)
    {
        if (!IsLoading() || m_bufMax == m_bufCur) return LoadSlow(v);
        v = m_in[m_bufCur++];
        return *this;
    }
    CArchive& operator>>(int8_t& v) { return ReadAs<uint8_t>(v); }
    CArchive& operator>>(char& v) { return ReadAs<uint8_t>(v); }
    CArchive& operator>>(uint16_t& v)
    {
        if (!IsLoading() || m_bufMax - m_bufCur < 2) return LoadSlow(v);
        v = platform::ReadLE16(m_in + m_bufCur);
        m_bufCur += 2;
        return *this;
    }
    CArchive& operator>>(int16_t& v) { return ReadAs<uint16_t>(v); }
    CArchive& operator>>(uint32_t& v)
    {
        if (!IsLoading() || m_bufMax - m_bufCur < 4) return LoadSlow(v);
        v = platform::ReadLE32(m_in + m_bufCur);
        m_bufCur += 4;
        return *this;
    }
    CArchive& operator>>(int32_t& v) { return ReadAs<uint32_t>(v); }
    CArchive& operator>>(uint64_t& v)
    {
        if (!IsLoading() || m_bufMax - m_bufCur < 8) return LoadSlow(v);
        v = platform::ReadLE64(m_in + m_bufCur);
        m_bufCur += 8;
        return *this;
    }
    CArchive& operator>>(int64_t& v) { return ReadAs<uint64_t>(v); }
    CArchive& operator>>(float& v)
    {
        uint32_t bits = 0;
        *this >> bits;
        std::memcpy(&v, &bits, 4);
        return *this;
    }
    CArchive& operator>>(double& v)
    {
        uint64_t bits = 0;
        *this >> bits;
        std::memcpy(&v, &bits, 8);
        return *this;
    }
    CArchive& operator>>(std::string& v)
    {
        v = ReadString();
        return *this;
    }

    // Free context for the objects being serialised (the framework's document pointer).
    void* m_pDocument = nullptr;

private:
    // An integer in its little-endian bytes: the bytes as they are in memory on a little-endian
    // machine, written in one copy.
    template <class T> void StoreLE(T v)
    {
        uint8_t b[sizeof v];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(b, &v, sizeof v);
        } else {
            for (size_t i = 0; i < sizeof v; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        }
        Write(b, sizeof b);
    }
    template <class U, class T> CArchive& ReadAs(T& v)
    {
        U u{};
        *this >> u;
        v = static_cast<T>(u);
        return *this;
    }
    // The paths that check the mode, fill or flush the buffer, and throw.
    UINT ReadSlow(void* buffer, UINT count);
    void WriteSlow(const void* buffer, UINT count);
    uint8_t* StoreRoomSlow(size_t count);
    CArchive& LoadSlow(uint8_t& v);
    CArchive& LoadSlow(uint16_t& v);
    CArchive& LoadSlow(uint32_t& v);
    CArchive& LoadSlow(uint64_t& v);
    void CheckLoading() const;
    void CheckStoring() const;
    void FillBuffer(UINT needed);
    // With the loaded bytes used up: the rest of a file that holds its bytes in memory becomes
    // the bytes being loaded (CFile::ReadInPlace). False when the file lends none.
    bool LoadFileInPlace();
    void ReadClassTag(const CRuntimeClass*& cls, UINT& schema, uint32_t& tag);
    void WriteClass(const CRuntimeClass* cls);
    void ThrowArchive(int cause) const;

    // Bytes whose value-initialisation leaves them as they are: the buffer is written (stored
    // into, or read from the file) before any byte of it is used, so filling it is wasted work
    // (an archive per object stored filled its 4 KiB each time).
    template <class T> struct UninitializedAllocator : std::allocator<T> {
        template <class U> struct rebind {
            using other = UninitializedAllocator<U>;
        };
        UninitializedAllocator() = default;
        template <class U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
        template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <class U, class... Args> void construct(U* p, Args&&... args)
        {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    using Buffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

    CFile* m_pFile;
    UINT m_nMode;
    Buffer m_buffer;
    // Loading: the bytes being read, m_buffer's or those the file lends in place.
    const uint8_t* m_in = nullptr;
    size_t m_bufCur = 0; // next byte to read or write
    size_t m_bufMax = 0; // end of valid data (loading)
    UINT m_nObjectSchema = static_cast<UINT>(-1);

    // Loading: index -> entry (classes and objects share the indexes, as when storing).
    struct LoadEntry {
        // A class entry's class, or an object entry's object (null: none, or deleted).
        const void* item = nullptr;
        UINT schema = 0; // class entries
        bool isClass = false;
        const CRuntimeClass* Class() const { return static_cast<const CRuntimeClass*>(item); }
        CObject* Object() const { return static_cast<CObject*>(const_cast<void*>(item)); }
    };
    // Storing's map of objects to their indexes. Objects mostly come in increasing address order (a
    // document's paragraphs are made in order, from shared blocks): those are kept in a sorted run,
    // which takes a new object with one compare and finds a stored one by binary search. Any other
    // goes to chains by address hash, the keys and links kept by index, where a small bit filter
    // (two bits a key, in one word) answers most lookups of a new object.
    class StoreMap {
    public:
        // The index stored for key; 0 for none (indexes start at 1).
        uint32_t Find(const void* key) const;
        // Adds a key that has no index yet.
        void Insert(const void* key, uint32_t index);
        void Reserve(size_t count);
        size_t Size() const { return m_count + m_runKeys.size(); }

    private:
        static uint64_t Hash(uintptr_t key) { return (static_cast<uint64_t>(key) >> 3) * 0x9E3779B97F4A7C15ull; }
        static uint64_t FilterBits(uint64_t hash) { return 1ull << (hash >> 20 & 63) | 1ull << (hash >> 26 & 63); }
        void Link(uint64_t hash, uint32_t index);
        void Rebuild(size_t buckets);

        std::vector<uintptr_t> m_runKeys;   // increasing
        std::vector<uint32_t> m_runIndexes; // the index of each run key
        std::vector<uint32_t> m_heads;      // bucket -> first index of its chain (0: none); a power of two
        std::vector<uint64_t> m_filter;     // a quarter as many words as buckets
        std::vector<uintptr_t> m_keys;      // by index (0: none)
        std::vector<uint32_t> m_next;       // by index: the next index of its chain
        size_t m_count = 0;                 // keys in the chains
        unsigned m_shift = 64;              // 64 - log2(bucket count)
    };
    StoreMap m_storeMap;
    // Storing: the classes written, with their indexes (a document has few).
    std::vector<std::pair<const CRuntimeClass*, uint32_t>> m_storedClasses;
    // Storing: the class last written, with its index.
    const CRuntimeClass* m_lastClass = nullptr;
    uint32_t m_lastClassIndex = 0;
    std::vector<LoadEntry> m_loadArray;
    uint32_t m_nMapCount = 1;
    // Objects being loaded inside one another.
    UINT m_loadDepth = 0;
    // Classes found derived from the class asked for, with that class, each in the slot its
    // address picks: a document's objects take turns among a few classes, each walked once.
    struct DerivedPair {
        const CRuntimeClass* cls = nullptr;
        const CRuntimeClass* base = nullptr;
    };
    static constexpr unsigned kDerivedPairs = 16;
    DerivedPair m_derived[kDerivedPairs];
    static unsigned DerivedSlot(const CRuntimeClass* cls)
    {
        return static_cast<unsigned>(reinterpret_cast<uintptr_t>(cls) / sizeof(CRuntimeClass)) % kDerivedPairs;
    }
    // Throws badClass unless cls derives from requested.
    void CheckDerived(const CRuntimeClass* cls, const CRuntimeClass* requested)
    {
        const DerivedPair& pair = m_derived[DerivedSlot(cls)];
        if (pair.cls != cls || pair.base != requested) CheckDerivedSlow(cls, requested);
    }
    void CheckDerivedSlow(const CRuntimeClass* cls, const CRuntimeClass* requested);

    CArchiveClassRegistry m_allowed;
    const CArchiveClassRegistry* m_pRegistry = nullptr;
};

// Typed helpers for DECLARE_SERIAL classes.
template <class T> CArchive& ReadObjectInto(CArchive& ar, T*& object)
{
    object = ar.ReadObjectOf<T>();
    return ar;
}
