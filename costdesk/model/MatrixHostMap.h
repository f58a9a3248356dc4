// The application-wide map from an area-factor plug-in class id to its host, and the
// exception of the area-factor code.
#pragma once

#include "costdesk/model/GuidLess.h"
#include "platform/archive/archive.h"
#include "plugins/areafactors/AreaFactorInterfaces.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Raised when a lookup finds no factor tables. Its type is its message.
class CMatrixException : public CObject, public std::exception {
    DECLARE_DYNCREATE(CMatrixException)
public:
    const char* what() const noexcept override { return "CMatrixException"; }
};

class CMatrixClient;
struct MatrixDataInfo;

// The host of one plug-in class (made by the application shell); the map relies on these
// operations only. Hosts own their clients and share them with whoever asks.
class CMatrixHost {
public:
    virtual ~CMatrixHost() = default;
    virtual HRESULT GetClient(std::shared_ptr<CMatrixClient>& client) = 0;
    // The data file name and information of a zone's data (the "Location Info" page).
    virtual HRESULT GetDataInfo(int32_t zone, MatrixDataInfo& info) = 0;
    virtual void DeleteClients() = 0;
    // 0 when an object was added to the list, 1 otherwise (negative stops ForEachHost).
    virtual int AddPropertyObject(std::vector<platform::com::ComPtr<platform::com::IUnknown>>& objects) = 0;
    virtual bool RefreshClients() = 0;
    virtual void ReloadClients() = 0;
    // The plug-in's default zone, read once (making the plug-in object and loading its
    // "Default" settings).
    virtual int32_t GetDefaultZone() = 0;
    // An object of the host's class can be made and answers the area-factor interface.
    virtual bool IsMatrixAvailable() = 0;
};


class CMatrixHostMap {
public:
    using HostFactory = std::function<std::unique_ptr<CMatrixHost>(const CLSID&)>;
    using ObjectList = std::vector<platform::com::ComPtr<platform::com::IUnknown>>;

    explicit CMatrixHostMap(HostFactory factory);
    ~CMatrixHostMap();
    CMatrixHostMap(const CMatrixHostMap&) = delete;
    CMatrixHostMap& operator=(const CMatrixHostMap&) = delete;

    CMatrixHost* GetHost(const CLSID& clsid, bool create);
    CMatrixHost* FindHost(const CLSID& clsid) const;
    HRESULT GetMatrix(const CLSID& clsid, std::shared_ptr<CMatrixClient>& client);
    // Makes a host only for a class registered as an area-factor plug-in; null otherwise or
    // when making it fails.
    CMatrixHost* CreateHost(const CLSID& clsid);
    int RemoveHost(CMatrixHost* host);
    int ReleaseAll();
    int ForEachHost(ObjectList& objects);
    bool SyncWithObjects(const ObjectList& objects);
    bool SyncWithObjectsOfClass(const CLSID& filter, const ObjectList& objects);

    size_t GetCount() const { return m_hosts.size(); }
    // The class ids of the hosts, in map order.
    std::vector<CLSID> GetClassIds() const;

private:
    HostFactory m_factory;
    std::map<GUID, std::unique_ptr<CMatrixHost>, GuidLess> m_hosts;
};
