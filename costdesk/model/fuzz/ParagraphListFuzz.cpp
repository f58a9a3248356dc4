/*
 * Round-trips arbitrary bytes through the paragraph list's archive code and builds a valid input
 * for that same check. The first byte picks the archive version and the rest is the archive, a
 * layout both functions must agree on.
 */
#include "ParagraphListFuzz.h"

#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphList.h"

#include <new>

int FuzzParagraphList(const uint8_t* data, size_t size)
{
    if (size < 1) return -1;
    int result = -1;
    // Only the lowest bit counts: 0 or 2 selects version 1, 1 or 3 selects version 2.
    int version = (data[0] & 1) ? 2 : 1;
    CParagraphList list;
    try {
        CMemFile file(data + 1, static_cast<UINT>(size - 1));
        CArchive ar(&file, CArchive::load);
        list.Serialize(ar, version);
        // Whatever loaded must store and describe itself.
        CMemFile out;
        CArchive store(&out, CArchive::store);
        list.Serialize(store, version);
        store.Close();
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            CParagraph* p = list.GetNext(pos);
            (void)p->GetXml();
        }
        // Set only after storing and describing succeeded, so an exception in any step leaves -1.
        result = list.GetCount();
    } catch (const CArchiveException&) {
    } catch (const CFileException&) {
    } catch (const std::bad_alloc&) {
    }
    // Runs after a caught exception too, so paragraphs loaded before the failure are also removed.
    list.RemoveAll(true);
    return result;
}

std::vector<uint8_t> ParagraphListSeed(int version)
{
    CParagraphList list;
    const int codes[] = {1, 2, 3, 0, 26, 22, 14, 43, 42, 32, 40, 33};
    for (int code : codes) {
        CParagraph* p = CreateParagraphObject(code);
        p->SetText("text of " + std::to_string(code));
        if (ParaParseStruct* r = p->GetCostRecord()) {
            r->Qty = code;
            r->Unit = "EA";
        }
        if (code == 26) {
            CParagraphAttributes a;
            a.Parse("MATKEY(2,1-1-5,50%1-1-7);KEYWORDS(\"a\",\"b\");Origin(1,2,3);LABFACT(AR5)");
            p->SetAttributes(a);
        }
        list.AddTail(p);
    }
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        list.Serialize(ar, version);
        // Closing flushes the archive's buffer into file, which must happen before Detach takes
        // the bytes.
        ar.Close();
    }
    list.RemoveAll(true);
    std::vector<uint8_t> bytes = file.Detach();
    // Inverse of the version choice in FuzzParagraphList: version 2 is written as 1, otherwise 0.
    bytes.insert(bytes.begin(), static_cast<uint8_t>(version == 2 ? 1 : 0));
    return bytes;
}
