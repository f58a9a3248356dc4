#include "platform/archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

class CItem : public CObject {
    DECLARE_SERIAL(CItem)
public:
    CItem() = default;
    explicit CItem(uint16_t v) : value(v) {}
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << value;
        else
            ar >> value;
    }
    uint16_t value = 0;
};
IMPLEMENT_SERIAL(CItem, CObject, 2)

class CDerivedItem : public CItem {
    DECLARE_SERIAL(CDerivedItem)
};
IMPLEMENT_SERIAL(CDerivedItem, CItem, 2)

// Holds a child object; its Serialize fails after the child when value is 0xDEAD.
class CHolder : public CObject {
    DECLARE_SERIAL(CHolder)
public:
    ~CHolder() override { delete child; }
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << child;
            ar << tail;
        } else {
            child = ar.ReadObjectOf<CItem>();
            ar >> tail;
            if (tail == 0xDEAD) throw CArchiveException(CArchiveException::genericException);
        }
    }
    CItem* child = nullptr;
    uint16_t tail = 0;
};
IMPLEMENT_SERIAL(CHolder, CObject, 1)

// Loads a child of its own kind, as estimate sections hold sections.
class CNest : public CObject {
    DECLARE_SERIAL(CNest)
public:
    ~CNest() override { delete child; }
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << child;
        else
            child = ar.ReadObjectOf<CNest>();
    }
    CNest* child = nullptr;
};
IMPLEMENT_SERIAL(CNest, CObject, 1)

class CNotAllowed : public CObject {
    DECLARE_SERIAL(CNotAllowed)
};
IMPLEMENT_SERIAL(CNotAllowed, CObject, 1)

class CPlain : public CObject {
    DECLARE_DYNAMIC(CPlain)
};
IMPLEMENT_DYNAMIC(CPlain, CObject)

// A memory file that lends nothing in place: archives read it through their buffer.
class CCopiedMemFile : public CMemFile {
public:
    using CMemFile::CMemFile;
    bool ReadInPlace(const uint8_t*&, size_t&) override { return false; }
};

template <class F> Bytes Store(F&& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return file.Detach();
}

Bytes StoreString(const std::string& s)
{
    return Store([&](CArchive& ar) { ar << s; });
}

Bytes ClassTag(const char* name, uint16_t schema)
{
    Bytes b = Hex({0xFF, 0xFF, schema & 0xFF, schema >> 8, static_cast<int>(strlen(name)), 0});
    b.insert(b.end(), name, name + strlen(name));
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void ExpectArchiveCause(const Bytes& data, int cause, std::initializer_list<const CRuntimeClass*> allowed,
                        const CRuntimeClass* requested = nullptr)
{
    CMemFile file(data.data(), static_cast<UINT>(data.size()));
    CArchive ar(&file, CArchive::load);
    for (auto* c : allowed) ar.AllowClass(c);
    std::vector<std::unique_ptr<CObject>> loaded;
    try {
        for (int i = 0; i < 4; ++i) loaded.emplace_back(ar.ReadObject(requested));
        FAIL() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, cause);
    }
}

} // namespace

TEST(ArchiveStrings, LengthFormsAtTheirBoundaries)
{
    struct Case {
        size_t len;
        Bytes prefix;
    } cases[] = {
        {0, Hex({0x00})},
        {254, Hex({0xFE})},
        {255, Hex({0xFF, 0xFF, 0x00})},
        {65533, Hex({0xFF, 0xFD, 0xFF})},
        {65534, Hex({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, Hex({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        std::string s(c.len, 'x');
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
        Bytes bytes = StoreString(s);
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.len) << c.len;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.len;
        EXPECT_EQ(std::string(bytes.begin() + c.prefix.size(), bytes.end()), s);

        CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&in, CArchive::load);
        std::string back;
        ar >> back;
        EXPECT_EQ(back, s) << c.len;
    }
}

TEST(ArchiveStrings, WideMarkerReadsAsAnsi)
{
    // 0xFF 0xFFFE marks UTF-16; "Aé" follows with a one-byte length of 2.
    Bytes data = Hex({0xFF, 0xFE, 0xFF, 0x02, 'A', 0x00, 0xE9, 0x00});
    CMemFile in(data.data(), static_cast<UINT>(data.size()));
    CArchive ar(&in, CArchive::load);
    EXPECT_EQ(ar.ReadString(), std::string("A\xE9"));
}

TEST(ArchiveStrings, FalseLengthMeetsEndOfFile)
{
    Bytes data = Hex({0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b'});
    CMemFile in(data.data(), static_cast<UINT>(data.size()));
    CArchive ar(&in, CArchive::load);
    try {
        ar.ReadString();
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

// ReadStringInto reads what ReadString reads: strings of every short length lying across the
// buffer's refills, the longer forms, a wide string, into a string that held longer text; and a
// string cut short by the end of the file is refused the same way.
TEST(ArchiveStrings, ReadIntoMatchesReadString)
{
    std::vector<std::string> texts;
    for (size_t len = 0; len < 40; ++len) texts.push_back(std::string(len, static_cast<char>('a' + len % 26)));
    texts.push_back(std::string(254, 'y'));
    texts.push_back(std::string(255, 'z'));
    texts.push_back(std::string(300, 'w'));
    Bytes bytes;
    for (const std::string& t : texts) {
        Bytes one = StoreString(t);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    const Bytes wide = Hex({0xFF, 0xFE, 0xFF, 0x02, 'A', 0x00, 0xE9, 0x00});
    bytes.insert(bytes.end(), wide.begin(), wide.end());
    texts.push_back("A\xE9");
    {
        CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&in, CArchive::load);
        std::string into(500, '#');
        for (const std::string& t : texts) {
            ar.ReadStringInto(into);
            ASSERT_EQ(into, t) << t.size();
        }
    }
    // Every place of a string against the end of the 128-byte buffer, then the string after it.
    for (size_t skip = 0; skip <= 140; ++skip) {
        for (size_t len : {0, 1, 2, 15, 16, 30, 127, 254}) {
            const std::string t(len, static_cast<char>('a' + len % 26));
            Bytes data(skip, 0x5A);
            for (const std::string& s : {t, std::string("next")}) {
                Bytes one = StoreString(s);
                data.insert(data.end(), one.begin(), one.end());
            }
            CCopiedMemFile in(data.data(), static_cast<UINT>(data.size()));
            CArchive ar(&in, CArchive::load, 128);
            Bytes skipped(skip);
            ar.ReadExact(skipped.data(), static_cast<UINT>(skip));
            std::string into = "old";
            ar.ReadStringInto(into);
            ASSERT_EQ(into, t) << skip << " " << len;
            ar.ReadStringInto(into);
            ASSERT_EQ(into, "next") << skip << " " << len;
        }
    }
    for (size_t cut : {size_t{1}, size_t{5}, size_t{255}}) {
        Bytes whole = StoreString(std::string(cut < 255 ? 8 : 300, 'q'));
        whole.resize(cut);
        for (int into = 0; into < 2; ++into) {
            CMemFile in(whole.data(), static_cast<UINT>(whole.size()));
            CArchive ar(&in, CArchive::load);
            std::string out;
            try {
                if (into)
                    ar.ReadStringInto(out);
                else
                    out = ar.ReadString();
                FAIL() << cut;
            } catch (const CArchiveException& e) {
                EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << cut;
            }
        }
    }
}

TEST(ArchivePrimitives, LittleEndianAndCounts)
{
    Bytes bytes = Store([](CArchive& ar) {
        ar << static_cast<uint8_t>(0x12) << static_cast<int16_t>(-2) << static_cast<uint32_t>(0x01020304) << 1.5;
        ar.WriteCount(3);
        ar.WriteCount(0x12345);
    });
    Bytes want = Cat({Hex({0x12, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01}),
                      Hex({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}),
                      Hex({0x03, 0x00, 0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00})});
    EXPECT_EQ(bytes, want);

    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&in, CArchive::load);
    uint8_t b;
    int16_t s;
    uint32_t d;
    double f;
    ar >> b >> s >> d >> f;
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(d, 0x01020304u);
    EXPECT_EQ(f, 1.5);
    EXPECT_EQ(ar.ReadCount(), 3u);
    EXPECT_EQ(ar.ReadCount(), 0x12345u);
    EXPECT_THROW(ar >> b, CArchiveException);
}

// Bytes put together in the buffer's room land where the same bytes written one by one would,
// wherever the buffer stands: the room is made by writing the buffer out first when it is short,
// and a room larger than the buffer is refused (the writer then writes piece by piece).
TEST(ArchivePrimitives, RoomInTheBufferWritesWhatWriteWould)
{
    constexpr UINT kBuffer = 128; // the smallest buffer an archive takes
    for (size_t lead = 0; lead <= 2 * kBuffer + 2; ++lead) {
        for (size_t room : {size_t{1}, size_t{30}, size_t{127}, size_t{128}, size_t{129}}) {
            Bytes head(lead), piece(room), tail = Hex({0xEE, 0xEF});
            for (size_t i = 0; i < lead; ++i) head[i] = static_cast<uint8_t>(i);
            for (size_t i = 0; i < room; ++i) piece[i] = static_cast<uint8_t>(0x80 + i);
            const auto store = [&](bool inRoom) {
                CMemFile file;
                CArchive ar(&file, CArchive::store, kBuffer);
                ar.Write(head.data(), static_cast<UINT>(head.size()));
                uint8_t* at = inRoom ? ar.StoreRoom(room) : nullptr;
                if (inRoom) {
                    EXPECT_EQ(at != nullptr, room <= kBuffer) << lead << " " << room;
                }
                if (at) {
                    std::memcpy(at, piece.data(), room);
                    ar.Stored(room);
                } else {
                    ar.Write(piece.data(), static_cast<UINT>(room));
                }
                ar.Write(tail.data(), static_cast<UINT>(tail.size()));
                ar.Close();
                return file.Detach();
            };
            ASSERT_EQ(store(true), store(false)) << lead << " " << room;
            ASSERT_EQ(store(true), Cat({head, piece, tail}));
        }
    }
    CMemFile file;
    CArchive loading(&file, CArchive::load);
    EXPECT_THROW(loading.StoreRoom(1), CArchiveException);
}

// Objects of two classes in turn: each class reference names its own class, by its index in the
// map of written objects and classes.
TEST(ArchiveObjects, ClassesTakenInTurnReferToTheirOwnIndexes)
{
    CItem a(0x0A0A), b(0x0B0B), c(0x0C0C);
    CDerivedItem d, e;
    d.value = 0x0D0D;
    e.value = 0x0E0E;
    Bytes bytes = Store([&](CArchive& ar) {
        for (const CObject* o : {static_cast<CObject*>(&a), static_cast<CObject*>(&d), static_cast<CObject*>(&b),
                                 static_cast<CObject*>(&e), static_cast<CObject*>(&c), static_cast<CObject*>(&d)})
            ar << o;
    });
    // CItem 1, a 2; CDerivedItem 3, d 4; b 5 (class 1); e 6 (class 3); c 7 (class 1); d again.
    Bytes want = Cat({ClassTag("CItem", 2), Hex({0x0A, 0x0A}), ClassTag("CDerivedItem", 2), Hex({0x0D, 0x0D}),
                      Hex({0x01, 0x80, 0x0B, 0x0B}), Hex({0x03, 0x80, 0x0E, 0x0E}), Hex({0x01, 0x80, 0x0C, 0x0C}),
                      Hex({0x04, 0x00})});
    EXPECT_EQ(bytes, want);
}

TEST(ArchiveObjects, NewClassThenClassReferenceThenObjectReferenceAndNull)
{
    CItem a(0x1111), b(0x2222);
    Bytes bytes = Store([&](CArchive& ar) {
        ar << &a;
        ar << &b;
        ar << &a;
        ar << static_cast<const CObject*>(nullptr);
    });
    // a: class CItem gets index 1, a index 2; b: class reference 0x8001, b index 3; then a again.
    Bytes want = Cat({ClassTag("CItem", 2), Hex({0x11, 0x11}), Hex({0x01, 0x80, 0x22, 0x22}),
                      Hex({0x02, 0x00}), Hex({0x00, 0x00})});
    EXPECT_EQ(bytes, want);

    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&in, CArchive::load);
    ar.AllowClass(RUNTIME_CLASS(CItem));
    std::unique_ptr<CItem> ra(ar.ReadObjectOf<CItem>());
    std::unique_ptr<CItem> rb(ar.ReadObjectOf<CItem>());
    CItem* again = ar.ReadObjectOf<CItem>();
    EXPECT_EQ(ra->value, 0x1111);
    EXPECT_EQ(rb->value, 0x2222);
    EXPECT_EQ(again, ra.get());
    EXPECT_EQ(ar.ReadObject(nullptr), nullptr);
}

TEST(ArchiveObjects, IndexesAboveTheShortRangeUseTheBigForm)
{
    constexpr int kCount = 0x7FFF;
    std::vector<CItem> items(kCount);
    CDerivedItem d1, d2;
    Bytes bytes = Store([&](CArchive& ar) {
        for (auto& it : items) ar << &it;
        ar << &items.back();
        ar << &d1;
        ar << &d2;
    });
    // CItem is 1, items 2..0x8000; the last item (0x8000) is referenced in the big form.
    size_t at = ClassTag("CItem", 2).size() + 2 + (kCount - 1) * 4;
    Bytes ref(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 6);
    EXPECT_EQ(ref, Hex({0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00}));
    // CDerivedItem becomes class 0x8001, d1 0x8002; d2 refers to the class in the big form.
    size_t d2At = bytes.size() - 2 - 6;
    Bytes classRef(bytes.begin() + static_cast<long>(d2At), bytes.begin() + static_cast<long>(d2At) + 6);
    EXPECT_EQ(classRef, Hex({0xFF, 0x7F, 0x01, 0x80, 0x00, 0x80}));

    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&in, CArchive::load);
    ar.SetClassRegistry(nullptr);
    CArchiveClassRegistry reg{RUNTIME_CLASS(CItem), RUNTIME_CLASS(CDerivedItem)};
    ar.SetClassRegistry(&reg);
    std::vector<std::unique_ptr<CObject>> loaded;
    for (int i = 0; i < kCount; ++i) loaded.emplace_back(ar.ReadObject(RUNTIME_CLASS(CItem)));
    EXPECT_EQ(ar.ReadObject(nullptr), loaded.back().get());
    loaded.emplace_back(ar.ReadObject(RUNTIME_CLASS(CItem)));
    loaded.emplace_back(ar.ReadObject(RUNTIME_CLASS(CItem)));
    EXPECT_TRUE(loaded.back()->IsKindOf(RUNTIME_CLASS(CDerivedItem)));
}

// Objects side by side and apart, written once and then each again in another order: every second
// writing refers back to that very object, whether the map of written objects was sized ahead or
// grew as it went, and whether the first writing met them in address order or against it.
TEST(ArchiveObjects, EveryObjectWrittenAgainRefersToItself)
{
    constexpr uint16_t kEach = 3000;
    std::vector<CItem> block(kEach);
    std::vector<std::unique_ptr<CItem>> apart;
    std::vector<const CItem*> order;
    for (uint16_t i = 0; i < kEach; ++i) {
        block[i].value = i;
        apart.push_back(std::make_unique<CItem>(static_cast<uint16_t>(kEach + i)));
        order.push_back(&block[i]);
        order.push_back(apart.back().get());
    }
    std::vector<const CItem*> again(order.rbegin(), order.rend());
    for (size_t i = 0; i + 7 < again.size(); i += 7) std::swap(again[i], again[i + 7]);
    for (const int pass : {0, 1, 2}) {
        const bool reserve = pass == 1;
        // The third pass first writes the block from its end.
        if (pass == 2) std::reverse(order.begin(), order.end());
        Bytes bytes = Store([&](CArchive& ar) {
            if (reserve) ar.ReserveObjects(order.size());
            for (const CItem* item : order) ar << item;
            for (const CItem* item : again) ar << item;
        });
        CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&in, CArchive::load);
        ar.AllowClass(RUNTIME_CLASS(CItem));
        std::vector<std::unique_ptr<CItem>> loaded;
        for (size_t i = 0; i < order.size(); ++i) loaded.emplace_back(ar.ReadObjectOf<CItem>());
        for (const CItem* item : again) {
            // The value names the object: block items 0.., the others kEach.. (in order, by twos).
            size_t at = item->value < kEach ? 2u * item->value : 2u * (item->value - kEach) + 1;
            if (pass == 2) at = order.size() - 1 - at;
            ASSERT_EQ(ar.ReadObjectOf<CItem>(), loaded[at].get()) << item->value << " " << reserve;
        }
    }
}

TEST(ArchiveObjects, LoadingRefusesWhatItWasNotGiven)
{
    Bytes item = Cat({ClassTag("CItem", 2), Hex({1, 0})});
    // A class the archive was not given, even one this process knows.
    ExpectArchiveCause(Cat({ClassTag("CNotAllowed", 1)}), CArchiveException::badClass, {RUNTIME_CLASS(CItem)});
    ExpectArchiveCause(item, CArchiveException::badClass, {});
    // A class that is not the one requested.
    ExpectArchiveCause(item, CArchiveException::badClass, {RUNTIME_CLASS(CItem)}, RUNTIME_CLASS(CHolder));
    // Another schema.
    ExpectArchiveCause(Cat({ClassTag("CItem", 3), Hex({1, 0})}), CArchiveException::badSchema,
                       {RUNTIME_CLASS(CItem)});
    // References to entries that do not exist, or to a class where an object is meant.
    ExpectArchiveCause(Hex({0x05, 0x80}), CArchiveException::badIndex, {RUNTIME_CLASS(CItem)});
    ExpectArchiveCause(Hex({0x03, 0x00}), CArchiveException::badIndex, {RUNTIME_CLASS(CItem)});
    ExpectArchiveCause(Cat({item, Hex({0x01, 0x00})}), CArchiveException::badIndex, {RUNTIME_CLASS(CItem)});
    // Overlong class name and truncated data.
    Bytes longName = Hex({0xFF, 0xFF, 1, 0, 70, 0});
    longName.resize(longName.size() + 70, 'A');
    ExpectArchiveCause(longName, CArchiveException::badClass, {RUNTIME_CLASS(CItem)});
    ExpectArchiveCause(Bytes(item.begin(), item.end() - 1), CArchiveException::endOfFile, {RUNTIME_CLASS(CItem)});
}

TEST(ArchiveObjects, ObjectFailingMidwayIsDeleted)
{
    // The holder reads its child, then its own data is refused: nothing may leak.
    CHolder h;
    h.child = new CItem(7);
    h.tail = 0xDEAD;
    Bytes bytes = Store([&](CArchive& ar) { ar << &h; });
    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&in, CArchive::load);
    ar.AllowClass(RUNTIME_CLASS(CHolder));
    ar.AllowClass(RUNTIME_CLASS(CItem));
    EXPECT_THROW(ar.ReadObject(nullptr), CArchiveException);

    // The child's class is unregistered: the holder is deleted as the exception passes.
    h.tail = 1;
    bytes = Store([&](CArchive& a) { a << &h; });
    CMemFile in2(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar2(&in2, CArchive::load);
    ar2.AllowClass(RUNTIME_CLASS(CHolder));
    try {
        ar2.ReadObject(nullptr);
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
}

TEST(ArchiveObjects, NestingDepthIsBounded)
{
    // Each level is one class reference; the innermost child is null.
    auto chain = [](size_t levels) {
        Bytes b = ClassTag("CNest", 1);
        for (size_t i = 1; i < levels; ++i) b.insert(b.end(), {0x01, 0x80});
        b.insert(b.end(), {0x00, 0x00});
        return b;
    };
    Bytes fine = chain(200);
    CMemFile in(fine.data(), static_cast<UINT>(fine.size()));
    CArchive ar(&in, CArchive::load);
    ar.AllowClass(RUNTIME_CLASS(CNest));
    std::unique_ptr<CObject> root(ar.ReadObject(nullptr));
    size_t depth = 0;
    for (auto* n = static_cast<CNest*>(root.get()); n; n = n->child) ++depth;
    EXPECT_EQ(depth, 200u);

    // A chain deep enough to exhaust any thread's stack is refused as damage.
    for (size_t levels : {size_t{300}, size_t{1} << 20})
        ExpectArchiveCause(chain(levels), CArchiveException::genericException, {RUNTIME_CLASS(CNest)});
}

TEST(ArchiveObjects, NonSerializableClassIsNotWritten)
{
    CPlain p;
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    EXPECT_THROW(ar << &p, CArchiveException);
    ar.Abort();
}

TEST(ArchiveModes, WrongDirectionAndReadAheadGivenBack)
{
    Bytes data = Hex({1, 2, 3, 4, 5, 6, 7, 8});
    CMemFile in(data.data(), static_cast<UINT>(data.size()));
    {
        CArchive ar(&in, CArchive::load);
        uint16_t w;
        ar >> w;
        EXPECT_EQ(w, 0x0201);
        EXPECT_THROW(ar << w, CArchiveException);
        ar.Close();
        EXPECT_THROW(ar >> w, CArchiveException); // closed
    }
    // The archive buffered the whole file but the file stands after the two bytes consumed.
    EXPECT_EQ(in.GetPosition(), 2u);
}

// A memory file lends its bytes to the archive in place; a file that does not is read through the
// buffer. Both give the same values, strings and objects, at every size of the buffer, and leave
// the file standing after the bytes consumed; reading on after a flush lends the rest again, and a
// value cut short by the end of the lent bytes is the end of the file.
TEST(ArchiveModes, InPlaceLoadingMatchesBufferedLoading)
{
    std::vector<std::unique_ptr<CObject>> keep;
    const Bytes data = Store([&](CArchive& ar) {
        for (int i = 0; i < 60; ++i) {
            ar << static_cast<uint8_t>(i) << static_cast<uint16_t>(i * 257) << static_cast<uint32_t>(i * 65537u)
               << static_cast<uint64_t>(static_cast<uint64_t>(i) * 0x0101010101010101ull) << i * 0.25;
            ar << std::string(static_cast<size_t>(i * 7 % 300), static_cast<char>('a' + i % 26));
            keep.emplace_back(new CItem(static_cast<uint16_t>(i)));
            ar << keep.back().get() << keep.back().get();
            const uint8_t raw[5] = {1, 2, 3, 4, static_cast<uint8_t>(i)};
            ar.Write(raw, sizeof raw);
        }
        ar << static_cast<uint32_t>(0xFEEDu);
    });
    struct Read {
        std::vector<std::string> values;
        ULONGLONG position = 0;
    };
    auto read = [&](CMemFile& file, int bufferSize) {
        Read out;
        {
            CArchive ar(&file, CArchive::load, bufferSize);
            ar.AllowClass(RUNTIME_CLASS(CItem));
            std::vector<std::unique_ptr<CObject>> objects;
            for (int i = 0; i < 60; ++i) {
                uint8_t a;
                uint16_t b;
                uint32_t c;
                uint64_t d;
                double e;
                ar >> a >> b >> c >> d >> e;
                std::string text;
                ar.ReadStringInto(text);
                auto* item = static_cast<CItem*>(ar.ReadObject(RUNTIME_CLASS(CItem)));
                objects.emplace_back(item);
                CObject* again = ar.ReadObject(RUNTIME_CLASS(CItem));
                uint8_t raw[5];
                ar.ReadExact(raw, sizeof raw);
                out.values.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                                     std::to_string(d) + " " + std::to_string(e) + " " + text + " " +
                                     std::to_string(item->value) + (again == item ? " same " : " other ") +
                                     std::to_string(raw[4]));
            }
            ar.Close();
        }
        out.position = file.GetPosition();
        return out;
    };
    for (int bufferSize : {128, 4096}) {
        CMemFile lent(data.data(), static_cast<UINT>(data.size()));
        CCopiedMemFile copied(data.data(), static_cast<UINT>(data.size()));
        const Read a = read(lent, bufferSize), b = read(copied, bufferSize);
        EXPECT_EQ(a.values, b.values) << bufferSize;
        EXPECT_EQ(a.position, data.size() - 4) << bufferSize;
        EXPECT_EQ(b.position, data.size() - 4) << bufferSize;
        ASSERT_EQ(a.values.size(), 60u);
        EXPECT_EQ(a.values[3], "3 771 196611 " + std::to_string(3 * 0x0101010101010101ull) + " 0.750000 " +
                                   std::string(21, 'd') + " 3 same 3");
    }

    // Flushed part way: the rest is lent again from where the archive stood.
    CMemFile lent(data.data(), static_cast<UINT>(data.size()));
    CArchive ar(&lent, CArchive::load);
    uint8_t first = 0xFF;
    ar >> first;
    ar.Flush();
    EXPECT_EQ(lent.GetPosition(), 1u);
    uint16_t second = 0;
    ar >> second;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);

    // A value cut short by the end of the lent bytes.
    const Bytes three = Hex({1, 2, 3});
    CMemFile shortFile(three.data(), static_cast<UINT>(three.size()));
    CArchive cut(&shortFile, CArchive::load);
    uint32_t value = 0;
    try {
        cut >> value;
        FAIL() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

TEST(RuntimeClasses, NamesBasesAndCreation)
{
    EXPECT_EQ(CRuntimeClass::FromName("CDerivedItem"), RUNTIME_CLASS(CDerivedItem));
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
    std::unique_ptr<CObject> ob(RUNTIME_CLASS(CDerivedItem)->CreateObject());
    EXPECT_TRUE(ob->IsKindOf(RUNTIME_CLASS(CItem)));
    EXPECT_TRUE(ob->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(ob->IsKindOf(RUNTIME_CLASS(CHolder)));
    EXPECT_EQ(RUNTIME_CLASS(CPlain)->CreateObject(), nullptr);
    EXPECT_FALSE(RUNTIME_CLASS(CPlain)->IsSerializable());
}
