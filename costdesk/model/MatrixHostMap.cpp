/*
 * Owns one CMatrixHost for a plug-in class id and makes it on demand through the factory given at
 * construction. GetMatrix goes through GetHost to CreateHost, the one place that adds an entry,
 * and then asks the host for its client. Host pointers handed out are borrowed: they end when
 * RemoveHost erases the entry or the map is destroyed. The sync methods work on hosts already
 * present and make none.
 */
#include "costdesk/model/MatrixHostMap.h"

#include "costdesk/model/AreaFactorClasses.h"

IMPLEMENT_DYNCREATE(CMatrixException, CObject)

CMatrixHostMap::CMatrixHostMap(HostFactory factory) : m_factory(std::move(factory)) {}

CMatrixHostMap::~CMatrixHostMap() = default;

CMatrixHost* CMatrixHostMap::FindHost(const CLSID& clsid) const
{
    auto it = m_hosts.find(clsid);
    return it == m_hosts.end() ? nullptr : it->second.get();
}

CMatrixHost* CMatrixHostMap::GetHost(const CLSID& clsid, bool create)
{
    if (clsid.IsNull()) return nullptr;
    if (CMatrixHost* host = FindHost(clsid)) return host;
    return create ? CreateHost(clsid) : nullptr;
}

// Despite its name it hands out a client. A null id, an unregistered class and a failed factory
// give the same E_FAIL.
HRESULT CMatrixHostMap::GetMatrix(const CLSID& clsid, std::shared_ptr<CMatrixClient>& client)
{
    if (clsid.IsNull()) return E_FAIL;
    CMatrixHost* host = GetHost(clsid, true);
    if (host == nullptr) return E_FAIL;
    return host->GetClient(client);
}

CMatrixHost* CMatrixHostMap::CreateHost(const CLSID& clsid)
{
    if (clsid.IsNull()) return nullptr;
    // Needed although GetHost has looked already, since callers may come here directly: emplace
    // keeps an existing entry, so raw would point to a host that is then destroyed.
    if (CMatrixHost* host = FindHost(clsid)) return host;
    // A class id comes from a costbook or estimate file: only registered plug-ins are hosted.
    CLSID checked{};
    // The resolver must give back the very same class id; an answer for another class counts as
    // unregistered.
    if (!ResolveAreaFactorClass(platform::GuidToString(clsid), &checked) || !(checked == clsid)) return nullptr;
    try {
        std::unique_ptr<CMatrixHost> host = m_factory ? m_factory(clsid) : nullptr;
        if (!host) return nullptr;
        CMatrixHost* raw = host.get();
        m_hosts.emplace(clsid, std::move(host));
        return raw;
    } catch (...) {
        return nullptr;
    }
}

std::vector<CLSID> CMatrixHostMap::GetClassIds() const
{
    std::vector<CLSID> ids;
    for (const auto& [clsid, host] : m_hosts) ids.push_back(clsid);
    return ids;
}

int CMatrixHostMap::RemoveHost(CMatrixHost* host)
{
    for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it) {
        if (it->second.get() == host) {
            // Erasing destroys the host, so the caller's pointer is dead afterwards, and the loop
            // must stop because the iterator is invalid.
            m_hosts.erase(it);
            break;
        }
    }
    return 0;
}

int CMatrixHostMap::ReleaseAll()
{
    // Only the clients go; the hosts stay in the map.
    for (auto& [clsid, host] : m_hosts) host->DeleteClients();
    return 0;
}

int CMatrixHostMap::ForEachHost(ObjectList& objects)
{
    for (auto& [clsid, host] : m_hosts) {
        int result = host->AddPropertyObject(objects);
        if (result < 0) return result;
    }
    return 0;
}

bool CMatrixHostMap::SyncWithObjects(const ObjectList& objects) { return SyncWithObjectsOfClass(GUID_NULL, objects); }

bool CMatrixHostMap::SyncWithObjectsOfClass(const CLSID& filter, const ObjectList& objects)
{
    // True is returned only when no object failed and no host was refreshed. A null object, a
    // missing interface or an unreadable id is noted and skipped, while other COM failures are
    // raised and end the walk.
    bool failed = false;
    bool changed = false;
    for (const auto& object : objects) {
        platform::com::ComPtr<IMatrix> matrix;
        HRESULT hr = object ? object->QueryInterface(IMatrix::kIID, matrix.OutPtr()) : E_NOINTERFACE;
        if (hr == E_NOINTERFACE) {
            failed = true;
            continue;
        }
        if (FAILED(hr)) _com_issue_error(hr);
        std::string guidText;
        hr = matrix->get_MatrixGuid(&guidText);
        if (FAILED(hr)) _com_issue_error(hr);
        auto clsid = platform::ParseGuid(guidText);
        if (!clsid) {
            failed = true;
            continue;
        }
        if (filter.IsNull() || filter == *clsid) {
            int32_t zone = 0;
            hr = matrix->get_ZoneID(&zone);
            if (FAILED(hr)) _com_issue_error(hr);
            if (CMatrixHost* host = FindHost(*clsid); host && host->RefreshClients()) {
                changed = true;
                host->ReloadClients();
            }
        }
    }
    return !failed && !changed;
}
