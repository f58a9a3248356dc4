// The area-factor classes: CAreaModsMatrix2007 (factors by ZIP code, with a property page) and
// NoAreaModsMatrix2007 (no factors), their ids, and the class entries their servers register.
#pragma once

#include "platform/com/com.h"
#include "plugins/areafactors/AreaFactorData.h"
#include "plugins/areafactors/AreaFactorInterfaces.h"

namespace areafactors {

// GetPages hands out this id as the single property page of CAreaModsMatrix2007.
inline constexpr CLSID CLSID_TolvaneMatrixPropPage2007{0x283BD301, 0xAFFF, 0x415E, {0x82, 0xD4, 0x84, 0x9A, 0x13, 0xEB, 0x40, 0xF8}};
// Library and class ids are how COM clients find what they were built against, so a published
// value must not change.
inline constexpr GUID LIBID_AreaFactorsLib{0x79547348, 0x9CE3, 0x4C34, {0xB7, 0x18, 0x6B, 0xB0, 0xE4, 0x32, 0xC0, 0xBE}};
inline constexpr GUID LIBID_NoAreaFactorsLib{0x1AFE01B1, 0x9099, 0x4970, {0x9A, 0x82, 0x28, 0x75, 0xB3, 0x19, 0xFA, 0x0E}};

// Serves factors for one selected ZIP zone. The IMatrix3 side sets the zone and moves settings to
// and from the registry, IMatrixLookup returns the factor texts for that zone, and IMatrixSettings
// holds the category flags. Those flags are stored but do not filter the lookups. The zone, its
// key and the cached record are tied together: changing the zone changes the key, and a key
// mismatch makes the next lookup search again.
class CAreaModsMatrix2007
    : public platform::com::ComObject<platform::com::ISupportErrorInfo, platform::com::ISpecifyPropertyPages,
                                      IMatrix3, IMatrixLookup, IMatrixSettings> {
public:
    // Loads the saved defaults, then the state, country and ZIP lists; refuses creation with
    // E_FAIL and error information when the state or ZIP list cannot be read.
    HRESULT FinalConstruct();

    // IMatrix2 is never answered: its members are reached through IMatrix3 only.
    HRESULT QueryInterface(const IID& iid, void** out) override;

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    // On success the caller owns the returned array and must free it with the COM task allocator.
    HRESULT GetPages(platform::com::CAUUID* pages) override;

    // S_OK when ZIP details were appended, S_FALSE when value holds just the given title. Both are
    // success codes, so SUCCEEDED cannot tell them apart.
    HRESULT get_DisplayBookTitle(const std::string& cbkTitle, std::string* value) override;
    HRESULT get_MatrixGuid(std::string* value) override;
    // Answers E_NOTIMPL and leaves value unwritten, as do get_MSIProductCodeFromZone,
    // get_ConfigFileName and both StoreFilter members.
    HRESULT get_MSIProductCode(std::string* value) override;
    HRESULT get_MSIProductCodeFromZone(int32_t zone, std::string* value) override;
    HRESULT get_ZoneID(int32_t* value) override;
    // Accepts any number without checking it against the ZIP list; an unknown zone shows up later,
    // when a title or factor is looked up.
    HRESULT put_ZoneID(int32_t value) override;
    HRESULT get_FileFromZone(int32_t zone, std::string* value) override;
    // Replaces the zone and all four flags, including unsaved changes. S_FALSE reports that the
    // stored values equal the current ones.
    HRESULT LoadFromRegistry(const std::string& tag) override;
    // Returns S_OK even when writing failed; the support log is the place where a failure can be
    // seen.
    HRESULT SaveToRegistry(const std::string& tag) override;
    HRESULT get_ConfigFileName(std::string* value) override;
    HRESULT GetStreams(int32_t zone, std::string* materialStream, std::string* laborStream,
                       std::string* equipmentStream) override;
    HRESULT get_UpdateProjectName(std::string* value) override;
    HRESULT get_UpdateQueryPrompt(std::string* value) override;
    HRESULT get_StoreFilter(int32_t* value) override;
    HRESULT put_StoreFilter(int32_t value) override;
    HRESULT get_ZoneSelectorDialogTitle(std::string* value) override;

    // Drops the cached record and then releases the area table held by the shared data, whose
    // result is returned.
    HRESULT Empty() override;
    HRESULT get_IsAbsolute(int32_t* absolute) override;
    HRESULT LoadFromFile(const std::string& zoneFile) override;
    // keyData is not used by this or the other Find members. A result is written on success only.
    HRESULT FindMaterialData(const std::string& keyData, std::string* result) override;
    HRESULT FindLaborData(const std::string& keyData, std::string* result) override;
    HRESULT FindEquipmentData(const std::string& keyData, std::string* result) override;
    HRESULT FindSubContractData(const std::string& keyData, std::string* result) override;
    HRESULT FindOtherData(const std::string& keyData, std::string* result) override;

    // The flags are int32_t and kept exactly as given, with no reduction to 0 or 1.
    HRESULT get_MaterialEnabled(int32_t* value) override;
    HRESULT put_MaterialEnabled(int32_t value) override;
    HRESULT get_LaborEnabled(int32_t* value) override;
    HRESULT put_LaborEnabled(int32_t value) override;
    HRESULT get_EquipmentEnabled(int32_t* value) override;
    HRESULT put_EquipmentEnabled(int32_t value) override;
    HRESULT get_SubContractEnabled(int32_t* value) override;
    HRESULT put_SubContractEnabled(int32_t value) override;
    // Reloads through LoadFromRegistry, so its S_FALSE for "nothing changed" comes back here too.
    HRESULT ResetToDefault() override;
    HRESULT SaveAsDefault() override;

private:
    // The current record for the zone's key: kept when it is valid for the same key, else
    // looked up; a failure leaves it invalid so the next lookup searches again.
    HRESULT EnsureAreaRecord();
    // field names the AreaRecord text to copy, for example &AreaRecord::labor; the record is
    // brought up to date first.
    HRESULT FindField(std::string AreaRecord::*field, std::string* result);

    // 0 stands for no area chosen: the book title then stays without ZIP details.
    int32_t m_zone = 0;
    // Text form of m_zone made by ZipKeyText, and the search key for both ZIP and area records.
    // Written in put_ZoneID, together with the number.
    std::string m_zoneKey;
    int32_t m_material = 0, m_labor = 0, m_equipment = 0, m_subContract = 0;
    // Usable only while valid is set and its key equals m_zoneKey; EnsureAreaRecord checks both
    // before anything is read from it.
    AreaRecord m_record;
};

// Counterpart with the same lookup and settings interfaces, but built on IMatrix instead of
// IMatrix3, so it has no store filter or zone selector title. It offers no property pages and
// declares no fields of its own, neither for a zone nor for flags. Clients must ask for the extra
// interfaces and cope with a refusal.
class NoAreaModsMatrix2007
    : public platform::com::ComObject<platform::com::ISupportErrorInfo, IMatrix, IMatrixLookup, IMatrixSettings> {
public:
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

    HRESULT get_DisplayBookTitle(const std::string& cbkTitle, std::string* value) override;
    HRESULT get_MatrixGuid(std::string* value) override;
    HRESULT get_MSIProductCode(std::string* value) override;
    HRESULT get_MSIProductCodeFromZone(int32_t zone, std::string* value) override;
    HRESULT get_ZoneID(int32_t* value) override;
    HRESULT put_ZoneID(int32_t value) override;
    HRESULT get_FileFromZone(int32_t zone, std::string* value) override;
    HRESULT LoadFromRegistry(const std::string& tag) override;
    HRESULT SaveToRegistry(const std::string& tag) override;
    HRESULT get_ConfigFileName(std::string* value) override;
    HRESULT GetStreams(int32_t zone, std::string* materialStream, std::string* laborStream,
                       std::string* equipmentStream) override;
    HRESULT get_UpdateProjectName(std::string* value) override;
    HRESULT get_UpdateQueryPrompt(std::string* value) override;

    HRESULT Empty() override;
    HRESULT get_IsAbsolute(int32_t* absolute) override;
    HRESULT LoadFromFile(const std::string& zoneFile) override;
    HRESULT FindMaterialData(const std::string& keyData, std::string* result) override;
    HRESULT FindLaborData(const std::string& keyData, std::string* result) override;
    HRESULT FindEquipmentData(const std::string& keyData, std::string* result) override;
    HRESULT FindSubContractData(const std::string& keyData, std::string* result) override;
    HRESULT FindOtherData(const std::string& keyData, std::string* result) override;

    HRESULT get_MaterialEnabled(int32_t* value) override;
    HRESULT put_MaterialEnabled(int32_t value) override;
    HRESULT get_LaborEnabled(int32_t* value) override;
    HRESULT put_LaborEnabled(int32_t value) override;
    HRESULT get_EquipmentEnabled(int32_t* value) override;
    HRESULT put_EquipmentEnabled(int32_t value) override;
    HRESULT get_SubContractEnabled(int32_t* value) override;
    HRESULT put_SubContractEnabled(int32_t value) override;
    HRESULT ResetToDefault() override;
    HRESULT SaveAsDefault() override;
};

} // namespace areafactors
