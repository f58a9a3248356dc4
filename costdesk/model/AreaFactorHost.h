// The program's side of the area-factor plug-ins: a host per plug-in class, a client per zone
// holding a live plug-in object with its factor lookup and data information, the age of that
// data and the offers and runs that bring it up to date.
#pragma once

#include "costdesk/model/MatrixClient.h"
#include "costdesk/model/MatrixLookup.h"
#include "libs/cfgtables/DelimitedArray.h"
#include "platform/base/oledate.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The user's update settings (machine section "MatrixUpdates").
struct PriceUpdateInfo {
    std::string updateSite;           // FtpSite
    int days = 1;                     // Days
    platform::OleDateTime lastUpdate; // LastDate
    platform::OleDateTime nextUpdate; // NextDate
    uint8_t tellUserUpdateOk = 0;     // TellUserUpdateOk

    // "%m/%d/%Y", or with " %H:%M:%S"; empty for a date that is not valid.
    static std::string FormatDate(const platform::OleDateTime& date, bool withTime);
};

// What hosts and clients need of the application. The estimating program implements it; tests
// script it. The members with bodies are the program's behaviour unless a caller replaces them.
class CMatrixHostServices {
public:
    virtual ~CMatrixHostServices() = default;

    // Area-factor features switched on (machine setting "MatrixFeatures").
    virtual bool MatrixFeatures() const = 0;
    virtual PriceUpdateInfo GetPriceUpdateInfo() const = 0;
    virtual void SetPriceUpdateInfo(const PriceUpdateInfo& info) = 0;
    // The folder of area-factor data files, with a final separator.
    virtual std::string GetMatrixDataFolder() const = 0;
    // The book code of an open costbook whose header names the class; false when none is open.
    virtual bool FindMatrixCostBook(const CLSID& clsid, uint16_t& bookCode) const = 0;

    virtual platform::OleDateTime Now() const { return platform::OleDateTime::GetCurrentTime(); }
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // Brings one file of an update project up to date (the update download client).
    virtual HRESULT UpdateFileFromServer(const std::string& project, const std::string& fileName);
    // What failed in the last UpdateFileFromServer and why, in words; empty when it said nothing.
    virtual std::string LastUpdateFailure() const { return m_lastUpdateFailure; }

protected:
    std::string m_lastUpdateFailure;
};

// The "Update data files" question with its remind interval. Its window comes from the dialog
// factory; the built-in factory asks a plain Yes/No question without an interval.
class CRemindIntervalPrompt {
public:
    struct Answer {
        bool declined = false;
        int remindDays = 0; // a positive number: ask again after that many days
    };
    virtual ~CRemindIntervalPrompt() = default;
    virtual Answer Ask(const std::string& text) = 0;
};
using RemindPromptFactory = std::function<std::unique_ptr<CRemindIntervalPrompt>()>;
// Installs a factory (null restores the built-in one); returns the previous.
RemindPromptFactory SetRemindPromptFactory(RemindPromptFactory factory);

// ---- area-factor data information ----

// Message ids of the data checks and update runs.
enum : unsigned {
    IDS_MATRIX_OUT_OF_DATE = 232,
    IDS_MATRIX_DOWNLOAD_FAILED = 233,
    IDS_MATRIX_UPDATE_OK = 234,
    IDS_MATRIX_UP_TO_DATE = 235,
    IDS_MATRIX_FILE_MISSING = 236,
    IDS_MATRIX_ATTACH_FAILED = 259,
    IDS_MATRIX_NOT_AVAILABLE = 322,
    IDS_MATRIX_ORDER_ESTIMATED = 324,
    IDS_MATRIX_ORDER_OUT_OF_DATE = 325,
    IDS_MATRIX_UPDATE_FAILED = 327,
    IDS_MATRIX_UPDATE_CANCELLED = 328,
    IDS_MATRIX_UPDATE_PENDING = 329,
};
// The program's string table first, then the built-in texts.
std::string LoadMatrixString(unsigned id);

// The answer of OfferPriceUpdate when the user does not want to check before ordering.
inline constexpr HRESULT MATRIX_S_ORDER_WITHOUT_UPDATE = 0x40700;
// Results of an update run beside the download service's own.
inline constexpr HRESULT MATRIX_E_UPDATE_FAILED = static_cast<HRESULT>(0x80040301u);
inline constexpr HRESULT MATRIX_E_USER_CANCELLED = static_cast<HRESULT>(0x80040302u);
inline constexpr HRESULT MATRIX_E_RUN_CANCELLED = static_cast<HRESULT>(0x80040305u);

struct MatrixDataInfo {
    std::string fileName;
    std::string description;
    std::string copyrightInfo;
    std::string publishDate;
    std::string editionDate;
};

// Age classes of a data file (see GetDataAgeClass).
enum MatrixAgeClass : int {
    AgeYoungerThanMinimum = 0,
    AgeFresh = 1,
    AgeRecentlyUpdated = 2,
    AgeUnreadable = 3,          // 4 before NextDate
    AgeOutOfDate = 5,           // 6 before NextDate
    AgeAging = 7,               // 8 before NextDate
};

std::string GetMatrixDataPath(const CMatrixHostServices& services, const std::string& fileName);
// The "MatrixConfig" table of a data container.
HRESULT LoadDataInfoTable(const std::string& path, CDelimitedArray& table);
// The four required fields of row 0 (file name untouched) and MinimumAge (0 when absent);
// E_FAIL for a table without columns or rows or without a required column.
HRESULT ReadDataInfoFields(const CDelimitedArray& table, MatrixDataInfo& info, long& minimumAge);
// ReadDataInfoFields and the parsed PublishDate; a PublishDate that is no date fails.
HRESULT ReadPublishDate(const CDelimitedArray& table, platform::OleDateTime& date, long& minimumAge);
HRESULT GetDataPublishInfo(const std::string& path, platform::OleDateTime& date, long& minimumAge);
// 0-8 from the data file's PublishDate and MinimumAge, the user's update settings and now.
int GetDataAgeClass(const CMatrixHostServices& services, const std::string& path);
platform::OleDateTime DateOnly(const platform::OleDateTime& when);

// ---- plug-in objects ----

// A plug-in object of the class set to the zone. Throws _com_error: E_UNEXPECTED for GUID_NULL,
// else the failing step's HRESULT.
platform::com::ComPtr<IMatrix> CreateMatrixObject(const CLSID& clsid, int32_t zone);
// The zone of the plug-in's "Default" settings; 0 on any failure.
int32_t ReadDefaultZone(const CLSID& clsid);
// FileFromZone of a new object set to the zone. Throws _com_error.
HRESULT GetZoneFileName(const CLSID& clsid, int32_t zone, std::string& name);

class CAreaFactorClient : public CMatrixClient {
public:
    enum : int { SubContract = 3 };

    CAreaFactorClient(const CLSID& clsid, int32_t zone, CMatrixHostServices& services);
    ~CAreaFactorClient() override;
    CAreaFactorClient(const CAreaFactorClient&) = delete;
    CAreaFactorClient& operator=(const CAreaFactorClient&) = delete;

    // CMatrixClient
    bool HasLoadFailed() const override { return m_loadFailed; }
    bool AreTablesLoaded() const override { return m_loaded; }
    int32_t GetZone() const override { return m_zone; }
    // Category 0-3 (3 subcontract). True without a plug-in object or without its settings
    // interface; a failing query throws _com_error.
    bool IsFactorEnabled(int category) const override;
    bool HasEnabledFactors() const override;
    CAdjustment LookupMaterial(const CMatrixIdList& ids) override { return LookupCategory(Material, ids); }
    CAdjustment LookupLabor(const CMatrixIdList& ids) override { return LookupCategory(Labor, ids); }
    CAdjustment LookupEquipment(const CMatrixIdList& ids) override { return LookupCategory(Equipment, ids); }
    platform::com::ComPtr<IMatrix> GetMatrix() const override { return m_matrix; }

    bool IsMaterialEnabled() const { return IsFactorEnabled(Material); }
    bool IsEquipmentEnabled() const { return IsFactorEnabled(Equipment); }
    bool IsSubContractEnabled() const { return IsFactorEnabled(SubContract); }

    // Attaches a plug-in object and loads the zone's data. E_FAIL while loading or after a
    // failed load, S_FALSE when loaded, unless forced.
    HRESULT Load(bool force);
    HRESULT AttachMatrix(bool force);
    // Re-reads the plug-in's "Default" settings into the zone; false when nothing changed.
    bool RereadZone();
    void EnsureLookup();
    void DeleteLookup();

    HRESULT CheckAndLoadData();
    HRESULT LoadData();
    // Asks with the message; true when the user declined.
    bool AskUpdateDataFiles(unsigned messageId);
    HRESULT RunDataUpdate(bool showMessages);
    // The question before an order; MATRIX_S_ORDER_WITHOUT_UPDATE when the user declines.
    HRESULT OfferPriceUpdate() override;
    HRESULT GetInfoDate(platform::OleDateTime& date) const override;
    HRESULT GetDataInfo(MatrixDataInfo& info) const;

    const CLSID& GetClassId() const { return m_clsid; }
    const std::string& GetZoneFileName() const { return m_zoneFileName; }
    bool IsLoading() const { return m_loading; }
    bool MayOfferUpdate() const { return m_mayOfferUpdate; }
    const CDelimitedArray& GetDataInfoTable() const { return m_dataInfo; }
    // Whether message 259 was shown in this run (tests start a fresh run with false).
    static bool AttachFailureReported();
    static void SetAttachFailureReported(bool reported);

private:
    CAdjustment LookupCategory(int category, const CMatrixIdList& ids);
    int DataAgeClass() const;

    CMatrixHostServices& m_services;
    platform::com::ComPtr<IMatrix> m_matrix;
    std::string m_zoneFileName;
    bool m_loadFailed = false;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_mayOfferUpdate = true;
    CLSID m_clsid;
    int32_t m_zone;
    CDelimitedArray m_dataInfo;
    std::unique_ptr<CMatrixLookupSource> m_lookup;
};

class CAreaFactorHost : public CMatrixHost {
public:
    CAreaFactorHost(const CLSID& clsid, CMatrixHostServices& services);
    ~CAreaFactorHost() override;
    CAreaFactorHost(const CAreaFactorHost&) = delete;
    CAreaFactorHost& operator=(const CAreaFactorHost&) = delete;

    int32_t GetDefaultZone() override;
    // The client of the default zone, made and loaded when missing.
    HRESULT GetClient(std::shared_ptr<CMatrixClient>& client) override;
    HRESULT GetOrCreateClient(int32_t zone, bool load);
    HRESULT GetDataInfo(int32_t zone, MatrixDataInfo& info) override;
    bool RefreshClients() override;
    void ReloadClients() override;
    void DeleteClients() override;
    // A plug-in object with its "Default" settings for the property pages (store filter set to
    // an open costbook's code when the plug-in takes one); null when none could be made.
    platform::com::ComPtr<platform::com::IUnknown> CreateDefaultMatrixObject();
    int AddPropertyObject(std::vector<platform::com::ComPtr<platform::com::IUnknown>>& objects) override;
    bool IsMatrixAvailable() override;

    const CLSID& GetClassId() const { return m_clsid; }
    std::shared_ptr<CAreaFactorClient> FindClient(int32_t zone) const;
    // The zones of the clients, ascending.
    std::vector<int32_t> GetZones() const;

private:
    CLSID m_clsid;
    CMatrixHostServices& m_services;
    int32_t m_defaultZone = 0;
    std::map<int32_t, std::shared_ptr<CAreaFactorClient>> m_clients;
};

// The five texts of the "Location Info" page for a class and zone, from the application's host.
struct LocationInfoTexts {
    std::string fileName, editionDate, publishDate, copyright, description;
};
LocationInfoTexts ReadLocationInfo(CMatrixHost* host, int32_t zone);
