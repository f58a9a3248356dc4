/*
 * Keeps started add-ins in a map from class id to interface pointer and answers lookups from it.
 * Creation is a chain in which each step must succeed before the next: category check, instance,
 * run, interface query, map entry. The order and report lookups query the kept object afresh on
 * each call and store nothing. The free functions at the end choose between the process's own
 * cache and an installed one.
 */
#include "costdesk/estimate/ComObjectCache.h"

using platform::com::ComPtr;
using platform::com::IUnknown;

namespace {

// Asks object for I: null on E_NOINTERFACE, _com_error on any other failure.
template <class I>
ComPtr<I> Query(IUnknown* object)
{
    // A null object gives a null result, so the callers can pass on a failed Find without a test.
    ComPtr<I> result;
    if (!object) return result;
    const HRESULT hr = object->QueryInterface(I::kIID, result.OutPtr());
    if (hr == E_NOINTERFACE) return {};
    if (FAILED(hr)) _com_issue_error(hr);
    return result;
}

// The installed cache is held by plain pointer and never deleted here; whoever installs one must
// put the previous back before destroying it.
ComObjectCache g_processCache;
ComObjectCache* g_installedCache = nullptr;

} // namespace

ComObjectCache::AddInPtr ComObjectCache::GetOrCreate(const CLSID& clsid, bool create)
{
    if (clsid == GUID_NULL) return {};
    AddInPtr object = Find(clsid);
    // S_FALSE counts as success too, hence the second lookup rather than a pointer from Create.
    // The reason for a failure is dropped here; callers who need it call Create themselves.
    if (!object && create && SUCCEEDED(Create(clsid))) object = Find(clsid);
    return object;
}

ComObjectCache::AddInPtr ComObjectCache::Find(const CLSID& clsid) const
{
    auto it = m_objects.find(clsid);
    return it == m_objects.end() ? AddInPtr() : it->second;
}

HRESULT ComObjectCache::Create(const CLSID& clsid)
{
    if (m_objects.count(clsid)) return S_FALSE;
    try {
        // Ids come from estimate files and lines: only registered add-ins are ever loaded.
        if (clsid == GUID_NULL || !platform::com::ClassImplementsCategory(clsid, CATID_EstimateAddIns))
            return REGDB_E_CLASSNOTREG;
        ComPtr<IUnknown> unknown;
        HRESULT hr = platform::com::CoCreateInstance(clsid, platform::com::IID_IUnknown, unknown.OutPtr());
        if (FAILED(hr)) return hr;
        AddInPtr addIn;
        // The object is put into the running state before it is asked for its add-in interface.
        hr = platform::com::OleRun(unknown.Get());
        if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IEstimateAddIn::kIID, addIn.OutPtr());
        // From here addIn holds the one reference kept; after a failed query none is left and the
        // component can go.
        unknown.Reset();
        if (FAILED(hr)) return hr;
        // Keeps null pointers out of the map: ClsidOf calls through the entries without a test.
        if (!addIn) return E_NOINTERFACE;
        m_objects.emplace(clsid, std::move(addIn));
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

ComPtr<IOrderAddIn> ComObjectCache::FindOrderObject(const CLSID& clsid) const
{
    AddInPtr object = Find(clsid);
    return Query<IOrderAddIn>(object.Get());
}

ComPtr<IReportAddIn> ComObjectCache::FindPrintObject(const CLSID& clsid) const
{
    AddInPtr object = Find(clsid);
    return Query<IReportAddIn>(object.Get());
}

bool ComObjectCache::AnyOrderObject() const
{
    for (const auto& entry : m_objects)
        if (Query<IOrderAddIn>(entry.second.Get())) return true;
    return false;
}

CLSID ComObjectCache::ClsidOf(IUnknown* object, const IID& iid) const
{
    // Identity is the IUnknown of each side, whichever interface pointer was given.
    ComPtr<IUnknown> wanted = Query<IUnknown>(object);
    if (!wanted) return GUID_NULL;
    for (const auto& [clsid, cached] : m_objects) {
        ComPtr<IUnknown> asked;
        // An add-in that lacks iid is passed over even if it is the wanted object, so an order
        // add-in is not reported as a report one.
        const HRESULT hr = cached->QueryInterface(iid, asked.OutPtr());
        if (hr == E_NOINTERFACE) continue;
        if (FAILED(hr)) _com_issue_error(hr);
        if (Query<IUnknown>(asked.Get()).Get() == wanted.Get()) return clsid;
    }
    return GUID_NULL;
}

CLSID ComObjectCache::ClsidOfOrderObject(IUnknown* object) const { return ClsidOf(object, IOrderAddIn::kIID); }

CLSID ComObjectCache::ClsidOfPrintObject(IUnknown* object) const { return ClsidOf(object, IReportAddIn::kIID); }

void ComObjectCache::Clear()
{
    // Released outside the map, so an add-in that calls back while going finds a consistent cache.
    std::map<CLSID, AddInPtr, GuidLess> objects;
    // During the release a lookup already finds nothing, and an add-in created by such a call goes
    // into the emptied map and stays there.
    objects.swap(m_objects);
    objects.clear();
}

std::vector<std::pair<CLSID, ComObjectCache::AddInPtr>> ComObjectCache::GetEntries() const
{
    // A copy, so the caller can walk it while the cache changes.
    return {m_objects.begin(), m_objects.end()};
}

ComObjectCache& AddInCache() { return g_installedCache ? *g_installedCache : g_processCache; }

ComObjectCache* SetAddInCache(ComObjectCache* cache) { return std::exchange(g_installedCache, cache); }
