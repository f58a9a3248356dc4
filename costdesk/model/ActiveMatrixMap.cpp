#include "costdesk/model/MatrixClient.h"

bool CActiveMatrixMap::Add(const CLSID& clsid, const std::shared_ptr<CMatrixClient>& client)
{
    if (!client || !client->HasEnabledFactors()) return false;
    return m_clients.emplace(clsid, client).second;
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

CAdjustment CActiveMatrixMap::Lookup(int category, const CMatrixIdList& ids) const
{
    for (const auto& [clsid, weak] : m_clients) {
        auto client = weak.lock();
        if (!client || !client->IsFactorEnabled(category)) continue;
        CAdjustment found = category == CMatrixClient::Material ? client->LookupMaterial(ids)
                            : category == CMatrixClient::Labor  ? client->LookupLabor(ids)
                                                                : client->LookupEquipment(ids);
        if (found.IsSet()) return found;
    }
    return CAdjustment();
}

CAdjustment CActiveMatrixMap::GetMaterialAdjustment(const CMatrixIdList& ids) const
{
    return Lookup(CMatrixClient::Material, ids);
}

CAdjustment CActiveMatrixMap::GetLaborAdjustment(const CMatrixIdList& ids) const
{
    return Lookup(CMatrixClient::Labor, ids);
}

CAdjustment CActiveMatrixMap::GetEquipmentAdjustment(const CMatrixIdList& ids) const
{
    return Lookup(CMatrixClient::Equipment, ids);
}
