/*
 * Checks the bytes a paragraph list writes to an archive and reads back, and the nodes, positions
 * and lookups of an indexed pointer list. The archive tests fill a list through OwnedList, turn it
 * into bytes with StoreList, and compare these with bytes built by hand from ClassTag and
 * TextRecord, or load them into a second list. A loaded list is emptied with RemoveAll(true),
 * which also deletes its paragraphs. The archive version is process-wide state: tests count on it
 * being 2, so one that changes it has to put it back.
 */
#include "TestDoc.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphList.h"
#include "costdesk/model/ParagraphTypes.h"

#include <gtest/gtest.h>

#include <vector>

#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

// Owns the paragraphs made through Add: the destructor deletes them, so a pointer returned by Add
// is good only as long as this object lives.
struct OwnedList {
    CParagraphList list;
    ~OwnedList() { list.RemoveAll(true); }
    CParagraph* Add(int code, const std::string& text = {})
    {
        CParagraph* p = CreateParagraphObject(code);
        p->SetText(text);
        list.AddTail(p);
        return p;
    }
};

Bytes StoreList(CParagraphList& list, int version)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        list.Serialize(ar, version);
        // Closing flushes the archive's buffer into the file, and the inner scope ends the archive
        // before Detach takes the bytes away from the file.
        ar.Close();
    }
    return file.Detach();
}

// The paragraphs read are new objects that belong to the caller, who frees them with
// RemoveAll(true).
void LoadList(const Bytes& bytes, CParagraphList& list, int version)
{
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    list.Serialize(ar, version);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds the tag that goes before the first object of a class: FF FF, schema, name length, name,
// with 16-bit numbers low byte first. Only the low byte of schema and length is filled in, so both
// must stay below 256. ClassTag("CStyle", 1) gives FF FF 01 00 06 00 and the six letters.
Bytes ClassTag(const std::string& name, uint16_t schema)
{
    Bytes b = {0xFF, 0xFF, static_cast<uint8_t>(schema), 0, static_cast<uint8_t>(name.size()), 0};
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// Builds the record of a paragraph without costs or attributes: a length byte, the text, then the
// reserved word (0), type and cost flag as 16-bit values. Version 2 adds a 32-bit 0 for no
// attributes. "Hi" thus takes 3 + 6 + 4 = 13 bytes in version 2 and 9 in version 1. The single
// length byte holds only for texts shorter than 255 characters.
Bytes TextRecord(const std::string& text, uint16_t type, uint16_t hasCosts, bool v2)
{
    Bytes b = {static_cast<uint8_t>(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    Bytes tail = {0, 0, static_cast<uint8_t>(type), 0, static_cast<uint8_t>(hasCosts), 0};
    b.insert(b.end(), tail.begin(), tail.end());
    if (v2) b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

} // namespace

// The class tag keeps schema 2 in both versions; what version 1 lacks is the four attribute bytes
// at the end of the record.
TEST(ParagraphArchive, RecordBytesForBothVersions)
{
    OwnedList l;
    l.Add(0, "Hi");
    Bytes v2 = StoreList(l.list, 2);
    EXPECT_EQ(v2, Cat({{1, 0}, ClassTag("CParagraphPT_TEXT", 2), TextRecord("Hi", 0, 0, true)}));
    Bytes v1 = StoreList(l.list, 1);
    EXPECT_EQ(v1, Cat({{1, 0}, ClassTag("CParagraphPT_TEXT", 2), TextRecord("Hi", 0, 0, false)}));

    // A page marker carries its cost record; an attribute record follows in version 2.
    OwnedList m;
    CParagraph* page = m.Add(1, "P");
    CParagraphAttributes a;
    a.Parse("UID(9)");
    page->SetAttributes(a);
    Bytes bytes = StoreList(m.list, 2);
    // Offset just past the cost flag: 2 for the count, 6 + 17 for the class tag, 2 for the length
    // byte and "P", 6 for the three words, 33 in all. The flag's low byte is therefore at 31.
    size_t head = 2 + ClassTag("CParagraphPT_PAGE", 2).size() + 2 + 6;
    EXPECT_EQ(bytes[head - 2], 1); // hasCosts
    // The cost record takes 98 bytes here, so the attribute part starts at 33 + 98 = 131.
    size_t afterCosts = head + 12 * 8 + 2;
    Bytes tail(bytes.begin() + static_cast<long>(afterCosts), bytes.end());
    // The leading 32-bit value is 1 where a paragraph without attributes has 0. The attribute text
    // comes last, after its length byte 6.
    EXPECT_EQ(tail, (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 6, 'U', 'I', 'D', '(', '9', ')'}));
}

// A paragraph's text, reserved word, type and cost flag are stored as those values written one by
// one, for texts of every length form and wherever the archive's buffer stands.
TEST(ParagraphArchive, HeadIsTheValuesOneByOne)
{
    constexpr int kBuffer = 128;
    // Type 0 has no cost record and type 26 has one, so both shapes of the record are compared.
    for (int code : {0, 26}) {
        // 254 is the longest text whose length fits the single byte; 255 and 300 need the longer
        // form.
        for (size_t length : {0, 1, 100, 254, 255, 300}) {
            OwnedList l;
            CParagraph* p = l.Add(code, std::string(length, 't'));
            const bool costs = ParagraphTypeHasCosts(code);
            ASSERT_EQ(costs, p->GetCostRecord() != nullptr);
            // Moving the start from 0 to 129 takes the record over every offset of the 128-byte
            // buffer, so at some lead each field falls across a flush.
            for (size_t lead = 0; lead <= kBuffer + 1; ++lead) {
                const auto store = [&](bool whole) {
                    CMemFile file;
                    // The paragraph's own Serialize takes no version argument, so the version has
                    // to be in force around the call.
                    CArchiveVersionScope version(2);
                    CArchive ar(&file, CArchive::store, kBuffer);
                    for (size_t i = 0; i < lead; ++i) ar << static_cast<uint8_t>(i);
                    if (whole) {
                        p->Serialize(ar);
                    } else {
                        ar << p->GetText() << p->GetReservedWord() << static_cast<uint16_t>(code)
                           << static_cast<uint16_t>(costs ? 1 : 0);
                        if (costs) p->GetCostRecord()->Serialize(ar);
                        // No attributes were set, so version 2 ends the record with a 32-bit 0.
                        ar << static_cast<uint32_t>(0);
                    }
                    ar.Close();
                    return file.Detach();
                };
                ASSERT_EQ(store(true), store(false)) << code << " " << length << " " << lead;
            }
        }
    }
}

TEST(ParagraphArchive, NewerTypesAreLeftOutOfOlderVersions)
{
    OwnedList l;
    l.Add(0, "a");
    l.Add(42, "contingency");
    l.Add(0, "b");
    Bytes v1 = StoreList(l.list, 1);
    // The count written is that of the paragraphs really stored, 2 and not 3. With 3, a reader
    // would look for another object after the last one.
    EXPECT_EQ(v1[0], 2);
    Bytes v2 = StoreList(l.list, 2);
    EXPECT_EQ(v2[0], 3);

    CParagraphList back;
    LoadList(v1, back, 1);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetHeadParagraph()->GetText(), "a");
    back.RemoveAll(true);

    // A paragraph of a version-2 type written on its own at version 1 writes nothing.
    std::unique_ptr<CParagraph> humlts(CreateParagraphObject(43));
    CMemFile file;
    {
        CArchiveVersionScope v(1);
        CArchive ar(&file, CArchive::store);
        humlts->Serialize(ar);
        ar.Close();
    }
    EXPECT_EQ(file.GetLength(), 0u);
    // The scope has put back the version that was in force before it.
    EXPECT_EQ(GetArchiveFileVersion(), 2);
}

TEST(ParagraphArchive, RoundTripKeepsContentAndResetsFlags)
{
    OwnedList l;
    l.Add(2, "Heading");
    CParagraph* cost = l.Add(26, "Concrete");
    ParaParseStruct r;
    r.Qty = 12.5;
    r.CraftCode = "CF";
    // 12.5 x 3.25 is 40.625, a tie between two cents, and the stored total below takes the upper
    // one.
    r.UnitMaterial = 3.25;
    cost->SetCosts(&r, 1);
    CParagraphAttributes a;
    a.Parse("MATKEY(1-1-92101);NOMTX;Origin(1,2,3)");
    cost->SetAttributes(a);
    l.Add(43, "hourly");
    Bytes bytes = StoreList(l.list, 2);

    CParagraphList back;
    LoadList(bytes, back, 2);
    ASSERT_EQ(back.GetCount(), 3);
    POSITION pos = back.GetHeadPosition();
    CParagraph* h = back.GetNext(pos);
    CParagraph* c = back.GetNext(pos);
    CParagraph* last = back.GetNext(pos);
    EXPECT_EQ(h->GetType(), 2);
    EXPECT_EQ(h->GetText(), "Heading");
    EXPECT_EQ(c->GetType(), 26);
    EXPECT_EQ(c->GetCostRecord()->TotalMaterial, 40.63); // 12.5 x 3.25, kept to the cent
    EXPECT_EQ(c->GetCostRecord()->CraftCode, "CF");
    ASSERT_NE(c->GetAttributes(), nullptr);
    EXPECT_TRUE(*c->GetAttributes() == a);
    EXPECT_EQ(last->GetType(), 43);
    // Loading is no edit, so the paragraphs come back unmodified, but they have not been laid out
    // yet.
    for (CParagraph* p : {h, c, last}) {
        EXPECT_FALSE(p->IsModified());
        EXPECT_TRUE(p->NeedsLayout());
    }
    back.RemoveAll(true);
}

TEST(ParagraphArchive, ForeignOrMismatchedObjectsAreRefused)
{
    OwnedList l;
    l.Add(0, "one");
    l.Add(0, "two");
    Bytes good = StoreList(l.list, 2);
    // The low byte of the count goes from 2 to 4, so the reader goes on into the bytes each case
    // appends.
    good[0] = 4; // two more objects announced

    // Archive indexes start at 1 and count classes and objects together: the text class is 1,
    // "one" is 2 and "two" is 3. The bytes 01 80 are the tag 0x8001, a new object of class 1,
    // while 02 00 points back to "one" and 00 00 is a null pointer.
    struct Case {
        const char* what;
        Bytes extra;
    } cases[] = {
        {"a class the list does not take", ClassTag("CStyle", 1)},
        {"a stored type other than the class's", Cat({{0x01, 0x80}, TextRecord("x", 3, 0, true)})},
        {"a cost flag the table does not give", Cat({{0x01, 0x80}, TextRecord("x", 0, 1, true)})},
        {"a reference to a paragraph already read", {0x02, 0x00}},
        {"a null object", {0x00, 0x00}},
        {"a paragraph base class", ClassTag("CTextParagraph", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = Cat({good, c.extra});
        CParagraphList back;
        // A version other than the 2 passed to Serialize, so that the check after the exception
        // can tell that the caller's value came back.
        SetArchiveFileVersion(1);
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ar.AllowClass(RUNTIME_CLASS(CStyle)); // a caller's own class is still no paragraph
        try {
            back.Serialize(ar, 2);
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::badClass);
        }
        EXPECT_EQ(back.GetCount(), 2); // the paragraphs before it stay
        EXPECT_EQ(GetArchiveFileVersion(), 1);
        // The version outlives this test, and others rely on 2.
        SetArchiveFileVersion(2);
        back.RemoveAll(true);
    }
}

TEST(ParagraphArchive, MoreThan65535ParagraphsAreRefused)
{
    std::unique_ptr<CParagraph> p(CreateParagraphObject(0));
    CParagraphList list;
    // One paragraph added 65536 times is enough, since only the count matters: it is one more than
    // the 16-bit count field can hold.
    for (int i = 0; i < 65536; ++i) list.AddTail(p.get());
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        EXPECT_THROW(list.Serialize(ar, 2), CArchiveException);
        ar.Close();
    }
    // The count is checked before anything is written, so a refused list leaves no partial data
    // behind.
    EXPECT_EQ(file.GetLength(), 0u);
    // The unique_ptr owns the paragraph; passing true would delete the same object once for every
    // node.
    list.RemoveAll(false);
}

// A list read through the archive's buffer, wherever a field's end falls against a refill, and one
// read from the bytes a file lends in place are the same: each stores the bytes it was read from.
// Cost lines carry texts of every length form, records with short and long texts, with and without
// attributes.
TEST(ParagraphArchive, LoadThroughTheBufferMatchesLoadInPlace)
{
    // Refuses to lend its bytes, which makes the archive copy them through its own buffer.
    struct Unlent : CMemFile {
        using CMemFile::CMemFile;
        bool ReadInPlace(const uint8_t*&, size_t&) override { return false; }
    };
    OwnedList l;
    l.Add(0, "Section 1: footings");
    for (int i = 0; i < 6; ++i) {
        CParagraph* cost = l.Add(26, std::string(10 + 9 * static_cast<size_t>(i), static_cast<char>('a' + i)));
        ParaParseStruct r;
        r.Qty = 1.5 + i;
        r.CraftCode = std::string(static_cast<size_t>(i), 'C');
        r.Unit = i == 4 ? std::string(300, 'u') : "EA";
        r.UnitMaterial = 2.25 * i;
        r.UnitLabor = 0.1 * i;
        cost->SetCosts(&r, 1);
        if (i % 2) {
            CParagraphAttributes a;
            a.Parse("UID(" + std::to_string(i) + ")");
            cost->SetAttributes(a);
        }
    }
    l.Add(22, "Subtotal 1");
    l.Add(0, std::string(300, 't'));
    const Bytes bytes = StoreList(l.list, 2);
    // The filler in front shifts the list by 0 to 130 bytes against the 128-byte buffer, so a
    // refill falls at each place in turn.
    for (size_t skip = 0; skip <= 130; ++skip) {
        for (int lent = 0; lent < 2; ++lent) {
            Bytes data(skip, 0x5A);
            data.insert(data.end(), bytes.begin(), bytes.end());
            std::unique_ptr<CMemFile> file(lent ? new CMemFile(data.data(), static_cast<UINT>(data.size()))
                                                : new Unlent(data.data(), static_cast<UINT>(data.size())));
            CParagraphList back;
            {
                CArchive ar(file.get(), CArchive::load, 128);
                Bytes skipped(skip);
                ar.ReadExact(skipped.data(), static_cast<UINT>(skip));
                back.Serialize(ar, 2);
            }
            EXPECT_EQ(back.GetCount(), l.list.GetCount());
            const Bytes again = StoreList(back, 2);
            // Freed before the comparison, because a failing ASSERT leaves the function at once
            // and the paragraphs would leak.
            back.RemoveAll(true);
            ASSERT_EQ(again, bytes) << "skip " << skip << " lent " << lent;
        }
    }
}

TEST(IndexedList, NodesIndexesAndOrder)
{
    // Four nodes to a block, so the five nodes added below need two blocks.
    CIndexedPtrList list(4);
    int a, b, c, d;
    POSITION pa = list.AddTail(&a);
    POSITION pc = list.AddTail(&c);
    POSITION pb = list.InsertBefore(pc, &b);
    // A null position means the end for InsertAfter and the front for InsertBefore, so the list
    // reads d, a, b, c, d.
    POSITION pd = list.InsertAfter(nullptr, &d);
    POSITION p0 = list.InsertBefore(nullptr, &d);
    EXPECT_EQ(list.GetHeadPosition(), p0);
    EXPECT_EQ(list.GetTailPosition(), pd);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.Find(&b), pb);
    // A search with a start position only goes forward: c is found from a, but a is not found from
    // b.
    EXPECT_EQ(list.Find(&c, pa), pc);
    EXPECT_EQ(list.Find(&a, pb), nullptr);
    EXPECT_TRUE(list.HasNode(pa));
    EXPECT_LT(list.GetOrder(pa), list.GetOrder(pb));
    EXPECT_EQ(list.GetBlockCount(), 2u);

    list.RemoveAt(pb);
    EXPECT_EQ(list.Find(&b, nullptr), nullptr);
    EXPECT_FALSE(list.Contains(&b));
    EXPECT_FALSE(list.HasNode(pb));
    for (POSITION p : {pa, pc, pd, p0}) list.RemoveAt(p);
    EXPECT_EQ(list.GetCount(), 0);
    // Removing the last node gives back all blocks, not only the nodes.
    EXPECT_EQ(list.GetBlockCount(), 0u);
    EXPECT_FALSE(list.Contains(&a));
    POSITION again = list.AddTail(&a);
    EXPECT_EQ(list.GetHeadPosition(), again);
    // Once emptied, the list numbers its nodes from 1 again and does not go on from 5. ResetOrder
    // then sets the number to 0.
    EXPECT_EQ(list.GetOrder(again), 1);
    list.ResetOrder();
    EXPECT_EQ(list.GetOrder(again), 0);
    EXPECT_EQ(list.FindIndexed(&a), again);
}

// Adding builds no index: positions are checked against the list's own node blocks, and the
// element index is made on the first lookup and kept from then on.
TEST(IndexedList, PositionsAndTheIndexBuiltOnDemand)
{
    CIndexedPtrList list(3), other(3);
    int a, b, c;
    std::vector<POSITION> positions;
    // Odd entries hold a and even ones b, so the last node with a is positions[9] and the last
    // with b is positions[8].
    for (int i = 0; i < 10; ++i) positions.push_back(list.AddTail(i % 2 ? &a : &b));
    POSITION foreign = other.AddTail(&c);
    for (POSITION p : positions) EXPECT_TRUE(list.HasNode(p));
    EXPECT_FALSE(list.HasNode(foreign));
    EXPECT_FALSE(other.HasNode(positions[0]));
    // Inside a block but not at a node.
    EXPECT_FALSE(list.HasNode(reinterpret_cast<POSITION>(reinterpret_cast<char*>(positions[1]) + 1)));
    EXPECT_EQ(list.GetOrder(positions[9]), 10);
    // Built now: of the nodes holding one element, the last one added.
    EXPECT_EQ(list.FindIndexed(&a), positions[9]);
    EXPECT_EQ(list.FindIndexed(&b), positions[8]);
    EXPECT_FALSE(list.Contains(&c));
    // Kept up to date once built.
    POSITION before = list.InsertBefore(positions[0], &c);
    EXPECT_EQ(list.FindIndexed(&c), before);
    list.RemoveAt(before);
    EXPECT_FALSE(list.Contains(&c));
    EXPECT_FALSE(list.HasNode(before));
    // A freed node is no node, nor is any position once the blocks are gone.
    list.RemoveAt(positions[3]);
    // The block of this node is still in use, so the address alone does not settle it: the node
    // itself must be known as free. Its order then reads 0, as for any position that is no node.
    EXPECT_FALSE(list.HasNode(positions[3]));
    EXPECT_EQ(list.GetOrder(positions[3]), 0);
    list.RemoveAll();
    for (POSITION p : positions) EXPECT_FALSE(list.HasNode(p));
    EXPECT_FALSE(list.Contains(&a));
    // Added only after the old positions were checked, since a new block may lie where an old one
    // was and make such a position a node again.
    POSITION again = list.AddTail(&a);
    EXPECT_TRUE(list.HasNode(again));
    EXPECT_EQ(list.Find(&a), again);
    other.RemoveAll();
}

// Room reserved is one block beside the first; the nodes of the first never handed out become free
// ones, nodes of a block not yet handed out are no nodes, and room at hand adds no block.
TEST(IndexedList, ReservedRoomIsOneBlock)
{
    CIndexedPtrList list(4);
    // Only the addresses are used, so the values stay unset.
    int elements[16];
    std::vector<POSITION> positions;
    for (int i = 0; i < 2; ++i) positions.push_back(list.AddTail(&elements[i]));
    // Twelve is the free room wanted in all: two nodes are left in the first block, so the new one
    // brings ten, and the two blocks hold 14.
    list.ReserveNodes(12);
    EXPECT_EQ(list.GetBlockCount(), 2u);
    list.ReserveNodes(12);
    EXPECT_EQ(list.GetBlockCount(), 2u);
    // These ten adds use up the two nodes left over and eight of the new block, leaving two.
    for (int i = 2; i < 12; ++i) positions.push_back(list.AddTail(&elements[i]));
    EXPECT_EQ(list.GetBlockCount(), 2u);
    ASSERT_EQ(list.GetCount(), 12);
    POSITION pos = list.GetHeadPosition();
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(list.HasNode(positions[static_cast<size_t>(i)]));
        EXPECT_EQ(list.GetOrder(positions[static_cast<size_t>(i)]), i + 1);
        EXPECT_EQ(list.GetNext(pos), &elements[i]);
    }
    // The last two adds came from the new block, one after the other; the node after them was
    // never handed out.
    const auto stride = reinterpret_cast<char*>(positions[11]) - reinterpret_cast<char*>(positions[10]);
    // The address of the next node is worked out from this distance, which only holds while nodes
    // are handed out in rising address order.
    ASSERT_GT(stride, 0);
    POSITION unused = reinterpret_cast<POSITION>(reinterpret_cast<char*>(positions[11]) + stride);
    EXPECT_FALSE(list.HasNode(unused));
    EXPECT_EQ(list.GetOrder(unused), 0);
    // Filling the room left adds no block; one more does.
    for (int i = 12; i < 14; ++i) list.AddTail(&elements[i]);
    EXPECT_EQ(list.GetBlockCount(), 2u);
    // The fifteenth node is the first that the 14 of both blocks cannot hold.
    list.AddTail(&elements[14]);
    EXPECT_EQ(list.GetBlockCount(), 3u);
    EXPECT_NE(list.FindIndexed(&elements[13]), nullptr);
    list.RemoveAll();
    EXPECT_EQ(list.GetBlockCount(), 0u);
}

TEST(IndexedList, TypedSearches)
{
    OwnedList l;
    l.Add(0);
    CParagraph* e1 = l.Add(26);
    l.Add(22);
    CParagraph* e2 = l.Add(26);
    POSITION at = l.list.Find(e1);
    // The start position itself is searched too, so starting at e1 finds e1.
    EXPECT_EQ(l.list.FindFirstOfType(26, 0, at), e1);
    EXPECT_EQ(l.list.FindFirstOfType(26, 0, nullptr), e1);
    // Without a start, the backward search begins at the tail and meets e2 first; from e1 it goes
    // back to the head.
    EXPECT_EQ(l.list.FindLastOfType(26, 0, nullptr), e2);
    EXPECT_EQ(l.list.FindLastOfType(0, 0, at), l.list.GetHeadParagraph());
    EXPECT_EQ(l.list.FindFirstOfType(33, 0, nullptr), nullptr);
    EXPECT_TRUE(l.list.Contains(e2));
}
