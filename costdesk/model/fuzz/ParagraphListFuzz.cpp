#include "ParagraphListFuzz.h"

#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphList.h"

#include <new>

int FuzzParagraphList(const uint8_t* data, size_t size)
{
    if (size < 1) return -1;
    int result = -1;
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
        result = list.GetCount();
    } catch (const CArchiveException&) {
    } catch (const CFileException&) {
    } catch (const std::bad_alloc&) {
    }
    list.RemoveAll(true);
    return result;
}
