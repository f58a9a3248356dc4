/*
 * Reads a run of archived objects and writes them back, giving callers a second byte form to
 * compare. LoadAndStore reads each root through the archive, and records read their children the
 * same way, so objects nest and can be shared. Roots read before a failure are still stored.
 */
#include "FuzzClasses.h"

namespace {
constexpr uint8_t kRootMarker = 0xA5;
}

IMPLEMENT_SERIAL(CFuzzLeaf, CObject, 1)
IMPLEMENT_SERIAL(CFuzzRecord, CObject, 2)

void CFuzzLeaf::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << text << value << code;
    else
        ar >> text >> value >> code;
}

void CFuzzRecord::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(names.size()));
        for (const auto& n : names) ar << n;
        ar << stamp << scale;
        ar.WriteCount(static_cast<uint32_t>(children.size()));
        for (CObject* c : children) ar << c;
        return;
    }
    for (uint32_t i = 0, n = ar.ReadCount(); i < n; ++i) names.push_back(ar.ReadString());
    ar >> stamp >> scale;
    for (uint32_t i = 0, n = ar.ReadCount(); i < n; ++i) {
        bool isNew = false;
        CObject* child = ar.ReadObject(nullptr, &isNew);
        // A reference to an object read earlier leaves isNew false, so each object gets one owner
        // while children keeps every entry.
        if (isNew) owned.emplace_back(child);
        children.push_back(child);
    }
}

std::vector<uint8_t> LoadAndStore(const uint8_t* data, size_t size, bool* complete)
{
    std::vector<std::unique_ptr<CObject>> roots;
    std::vector<CObject*> order;
    *complete = false;
    try {
        CMemFile file(data, static_cast<UINT>(size));
        CArchive ar(&file, CArchive::load);
        ar.AllowClass(RUNTIME_CLASS(CFuzzLeaf));
        ar.AllowClass(RUNTIME_CLASS(CFuzzRecord));
        // Each root follows a marker byte; the end of data where a marker would be ends the list.
        for (int i = 0; i < 256; ++i) {
            uint8_t marker = 0;
            if (ar.Read(&marker, 1) == 0) {
                *complete = true;
                break;
            }
            // A wrong marker, like 256 roots with no end seen, leaves complete false.
            if (marker != kRootMarker) break;
            bool isNew = false;
            CObject* object = ar.ReadObject(nullptr, &isNew);
            // Roots stored as leaf, record, leaf give three entries in order but two owners here.
            if (isNew) roots.emplace_back(object);
            order.push_back(object);
        }
    } catch (const CArchiveException&) {
    } catch (const CFileException&) {
    } catch (const std::bad_alloc&) {
    }
    CMemFile out;
    CArchive store(&out, CArchive::store);
    for (CObject* o : order) {
        store << kRootMarker;
        store << o;
    }
    // Closing flushes buffered bytes into out before Detach takes them.
    store.Close();
    return out.Detach();
}
