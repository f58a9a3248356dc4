/*
 * Finds the client that supplies the cost factors of a plug-in class id and asks it for a
 * material, labor or equipment adjustment. The map keeps weak references, so it does not keep a
 * client alive: once the client is gone, Find gives null and the getters give an unset adjustment.
 * The three getters share Lookup, which also marks the result active or inactive.
 */
#include "costdesk/model/MatrixClient.h"

bool CActiveMatrixMap::Add(const CLSID& clsid, const std::shared_ptr<CMatrixClient>& client)
{
    if (!client || !client->HasEnabledFactors()) return false;
    // emplace leaves an existing entry as it is, so the first live client of a class id keeps its
    // place and a second one gets false.
    auto [it, added] = m_clients.emplace(clsid, client);
    // An entry whose client is gone holds the place of none.
    if (!added && it->second.expired()) {
        it->second = client;
        added = true;
    }
    return added;
}

std::shared_ptr<CMatrixClient> CActiveMatrixMap::Find(const CLSID& clsid) const
{
    auto it = m_clients.find(clsid);
    return it == m_clients.end() ? nullptr : it->second.lock();
}

bool CActiveMatrixMap::HasEnabledFactors() const
{
    for (const auto& [clsid, weak] : m_clients)
        if (auto client = weak.lock(); client && client->HasEnabledFactors()) return true;
    return false;
}

CAdjustment CActiveMatrixMap::Lookup(int category, const CLSID& clsid, const CMatrixIdList& ids) const
{
    std::shared_ptr<CMatrixClient> client = Find(clsid);
    if (!client) return CAdjustment();
    CAdjustment found = category == CMatrixClient::Material ? client->LookupMaterial(ids)
                        : category == CMatrixClient::Labor  ? client->LookupLabor(ids)
                                                            : client->LookupEquipment(ids);
    // The client's setting for the category overrides the active state the lookup returned. An
    // unset adjustment stays unset.
    found.SetActive(client->IsFactorEnabled(category));
    return found;
}

CAdjustment CActiveMatrixMap::GetMaterialAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const
{
    return Lookup(CMatrixClient::Material, clsid, ids);
}

CAdjustment CActiveMatrixMap::GetLaborAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const
{
    return Lookup(CMatrixClient::Labor, clsid, ids);
}

CAdjustment CActiveMatrixMap::GetEquipmentAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const
{
    return Lookup(CMatrixClient::Equipment, clsid, ids);
}
