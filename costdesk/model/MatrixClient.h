// The client of one area-factor plug-in zone as documents see it, and a document's map of the
// clients its cost lines use. Hosts own their clients (shared ownership); a map holds them weakly,
// so a client whose host let it go answers nothing instead of dangling.
#pragma once

#include "costdesk/model/Adjustment.h"
#include "costdesk/model/MatrixHostMap.h"
#include "costdesk/model/MatrixId.h"
#include "costdesk/model/Paragraph.h"
#include "platform/base/oledate.h"

#include <map>
#include <memory>

class CMatrixClient {
public:
    enum Category : int { Material = 0, Labor = 1, Equipment = 2 };

    virtual ~CMatrixClient() = default;

    // Loading the plug-in object or its data failed.
    virtual bool HasLoadFailed() const = 0;
    virtual bool AreTablesLoaded() const = 0;
    // The chosen zone; above 0 once one is chosen.
    virtual int32_t GetZone() const = 0;
    // Whether the plug-in's settings switch the factors of a category on.
    virtual bool IsFactorEnabled(int category) const = 0;
    virtual CAdjustment LookupMaterial(const CMatrixIdList& ids) = 0;
    virtual CAdjustment LookupLabor(const CMatrixIdList& ids) = 0;
    virtual CAdjustment LookupEquipment(const CMatrixIdList& ids) = 0;
    // The plug-in object with one more reference, or null.
    virtual platform::com::ComPtr<IMatrix> GetMatrix() const = 0;

    // Before an order: offers the user newer price data (MATRIX_S_ORDER_WITHOUT_UPDATE when
    // declined), and the date of the price data in use. Clients without price data offer nothing.
    virtual HRESULT OfferPriceUpdate() { return S_OK; }
    virtual HRESULT GetInfoDate(platform::OleDateTime& /*date*/) const { return E_NOTIMPL; }

    bool IsLaborEnabled() const { return IsFactorEnabled(Labor); }
    virtual bool HasEnabledFactors() const
    {
        return IsFactorEnabled(Material) || IsFactorEnabled(Labor) || IsFactorEnabled(Equipment);
    }
};

// Class id -> client of the area factors a document uses. Null clients and clients without an
// enabled factor kind are not added; the first client added for a class id stays while it lives.
class CActiveMatrixMap : public CMatrixAdjustments {
public:
    // True when the client was added.
    bool Add(const CLSID& clsid, const std::shared_ptr<CMatrixClient>& client);
    // The client of a class id while it lives, else null.
    std::shared_ptr<CMatrixClient> Find(const CLSID& clsid) const;
    void RemoveAll() { m_clients.clear(); }
    size_t GetCount() const { return m_clients.size(); }
    // A living client has an enabled factor kind.
    bool HasEnabledFactors() const;

    // The client's adjustment for the list, active when the client's settings switch the
    // category on and inactive otherwise; empty without a living client for the class.
    CAdjustment GetMaterialAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const override;
    CAdjustment GetLaborAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const override;
    CAdjustment GetEquipmentAdjustment(const CLSID& clsid, const CMatrixIdList& ids) const override;

private:
    CAdjustment Lookup(int category, const CLSID& clsid, const CMatrixIdList& ids) const;

    std::map<GUID, std::weak_ptr<CMatrixClient>, GuidLess> m_clients;
};
