// CAreaModsMatrix2007: every member answers an HRESULT and no exception leaves it.
#include "plugins/areafactors/AreaModsMatrix.h"

#include "plugins/areafactors/AreaFactorsModule.h"

namespace areafactors {

using namespace platform::com;

namespace {

// Both registry methods build their section here, which gives "ZNMatrix\Default" (16 characters,
// well inside the 64-byte buffer). Since neither uses its tag argument, loading and saving meet in
// the same place.
std::string DefaultSection()
{
    char section[64];
    std::snprintf(section, sizeof section, "%s\\%s", "ZNMatrix", "Default");
    return section;
}

// Common tail of the simple getters. The value is computed by the caller before the pointer is
// tested, so a null out still costs the work but yields E_POINTER.
template <class T>
HRESULT Give(T* out, T value, HRESULT hr = S_OK)
{
    if (!out) return E_POINTER;
    *out = std::move(value);
    return hr;
}

} // namespace

HRESULT CAreaModsMatrix2007::FinalConstruct()
{
    // The result is dropped on purpose of creation: S_FALSE (nothing changed) and E_FAIL (defaults
    // unreadable) both let construction go on to the lists below.
    LoadFromRegistry("Default");
    AreaFactorData& data = Data();
    HRESULT hr = data.LoadStateList();
    if (SUCCEEDED(hr)) hr = data.LoadCountryList();
    if (SUCCEEDED(hr)) hr = data.LoadZipCodeTable();
    // Whatever code a list load failed with, the creator sees E_FAIL. A later list is not tried
    // once an earlier one has failed.
    return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CAreaModsMatrix2007::QueryInterface(const IID& iid, void** out)
{
    // A null out skips this branch and is left to the base class. For IMatrix2 the pointer is
    // cleared first, since COM callers expect null along with E_NOINTERFACE.
    if (out && iid == IMatrix2::kIID) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, out);
}

HRESULT CAreaModsMatrix2007::InterfaceSupportsErrorInfo(const IID& iid)
{
    // IMatrixLookup and IMatrixSettings get S_FALSE, so a caller should not look for error
    // information after a failure on those two.
    return iid == IMatrix2::kIID || iid == IMatrix3::kIID || iid == IMatrix::kIID ? S_OK : S_FALSE;
}

HRESULT CAreaModsMatrix2007::GetPages(CAUUID* pages)
{
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    // By COM convention the caller frees this array with CoTaskMemFree, so it must come from the
    // COM allocator. The count stays 0 until the allocation has succeeded, so a failure never
    // announces an element.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_TolvaneMatrixPropPage2007;
    pages->cElems = 1;
    return S_OK;
}

// The plain title is stored before anything else, so a caller has usable text even with S_FALSE,
// which means that no ZIP details were added (zone 0 or a failed lookup).
HRESULT CAreaModsMatrix2007::get_DisplayBookTitle(const std::string& cbkTitle, std::string* value)
{
    if (!value) return E_POINTER;
    *value = cbkTitle;
    if (m_zone == 0) return S_FALSE;
    try {
        // For the title "Costs" and a record holding 12345, Springfield and IL, the result is
        // "Costs (Zip Code 12345 - Springfield, IL)". Text beyond 1023 characters is cut by
        // snprintf.
        ZipRecord zip = Data().FindZipRecord(m_zoneKey);
        char text[1024];
        std::snprintf(text, sizeof text, "%s (Zip Code %s - %s, %s)", cbkTitle.c_str(), zip.zip.c_str(),
                      zip.place.c_str(), zip.state.c_str());
        *value = text;
        return S_OK;
    } catch (...) {
        return S_FALSE;
    }
}

HRESULT CAreaModsMatrix2007::get_MatrixGuid(std::string* value)
{
    return Give(value, platform::GuidToString(CLSID_CAreaModsMatrix2007));
}
HRESULT CAreaModsMatrix2007::get_MSIProductCode(std::string*) { return E_NOTIMPL; }
HRESULT CAreaModsMatrix2007::get_MSIProductCodeFromZone(int32_t, std::string*) { return E_NOTIMPL; }
HRESULT CAreaModsMatrix2007::get_ZoneID(int32_t* value) { return Give(value, m_zone); }

HRESULT CAreaModsMatrix2007::put_ZoneID(int32_t value)
{
    // The current record stays: the next lookup sees whether its key still matches.
    m_zone = value;
    // Lookups compare and search by this text, not by the number, so the two must change together.
    // Assigning m_zone alone would keep serving the factors of the former zone.
    m_zoneKey = ZipKeyText(value);
    return S_OK;
}

// One file name serves all zones; the zone argument has no influence.
HRESULT CAreaModsMatrix2007::get_FileFromZone(int32_t, std::string* value)
{
    return Give(value, std::string("AREAFACTORS.CBP"));
}

// S_OK means that at least one setting differs from what the object held, S_FALSE that nothing
// changed. With labor going from 0 to 1 and the rest equal, the answer is S_OK.
HRESULT CAreaModsMatrix2007::LoadFromRegistry(const std::string&)
{
    try {
        // All values are read into locals first, so an exception while reading leaves the object's
        // settings as they were. Absent entries fall back to an empty ZIP text or 0.
        CMyApp& app = TheModule().App();
        const std::string section = DefaultSection();
        const int32_t zone = static_cast<int32_t>(ParseZipText(app.GetProfileString(section, "ZipCode", "")));
        const int32_t equipment = static_cast<int32_t>(app.GetProfileInt(section, "UseEquipment", 0));
        const int32_t material = static_cast<int32_t>(app.GetProfileInt(section, "UseMaterial", 0));
        const int32_t labor = static_cast<int32_t>(app.GetProfileInt(section, "UseLabor", 0));
        const int32_t subContract = static_cast<int32_t>(app.GetProfileInt(section, "UseSubContract", 0));
        // The comparison has to precede the assignments below, or it would find everything equal.
        const bool changed = zone != m_zone || equipment != m_equipment || material != m_material ||
                             labor != m_labor || subContract != m_subContract;
        put_ZoneID(zone);
        m_equipment = equipment;
        m_material = material;
        m_labor = labor;
        m_subContract = subContract;
        return changed ? S_OK : S_FALSE;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CAreaModsMatrix2007::SaveToRegistry(const std::string&)
{
    try {
        CMyApp& app = TheModule().App();
        const std::string section = DefaultSection();
        // Write failures do not fail the call (callers rely on S_OK) but go to the support log.
        bool written = app.WriteProfileString(section, "ZipCode", ZipKeyText(m_zone).c_str());
        // The write stands to the left of && so that it runs even after an earlier one failed.
        // With the operands swapped, one failure would skip all remaining values.
        written = app.WriteProfileInt(section, "UseEquipment", m_equipment) && written;
        written = app.WriteProfileInt(section, "UseMaterial", m_material) && written;
        written = app.WriteProfileInt(section, "UseLabor", m_labor) && written;
        written = app.WriteProfileInt(section, "UseSubContract", m_subContract) && written;
        if (!written) TheModule().SupportLog().TRACE("Unable to save the area-factor defaults under [%s].", section.c_str());
    } catch (...) {
        TheModule().SupportLog().TRACE("Unable to save the area-factor defaults under [%s].", DefaultSection().c_str());
    }
    return S_OK;
}

HRESULT CAreaModsMatrix2007::get_ConfigFileName(std::string*) { return E_NOTIMPL; }

HRESULT CAreaModsMatrix2007::GetStreams(int32_t, std::string* materialStream, std::string* laborStream,
                                        std::string* equipmentStream)
{
    // All three pointers are tested before any is written, so E_POINTER never comes with partly
    // filled results. The zone does not affect the names.
    if (!materialStream || !laborStream || !equipmentStream) return E_POINTER;
    const Module& module = TheModule();
    *materialStream = module.String(IDS_MAT_STREAM_NAME);
    *laborStream = module.String(IDS_LAB_STREAM_NAME);
    *equipmentStream = module.String(IDS_EQP_STREAM_NAME);
    return S_OK;
}

HRESULT CAreaModsMatrix2007::get_UpdateProjectName(std::string* value)
{
    return Give(value, TheModule().String(IDS_PROJECT_NAME));
}
HRESULT CAreaModsMatrix2007::get_UpdateQueryPrompt(std::string* value)
{
    return Give(value, TheModule().String(IDS_UPDATE_PROMPT));
}
HRESULT CAreaModsMatrix2007::get_StoreFilter(int32_t*) { return E_NOTIMPL; }
HRESULT CAreaModsMatrix2007::put_StoreFilter(int32_t) { return E_NOTIMPL; }
HRESULT CAreaModsMatrix2007::get_ZoneSelectorDialogTitle(std::string* value)
{
    return Give(value, TheModule().String(IDS_SELECTOR_TITLE));
}

HRESULT CAreaModsMatrix2007::Empty()
{
    // Without this, EnsureAreaRecord would go on answering from the cached record after the table
    // is released. Zone and key are kept, so the next Find call searches again for the same area.
    m_record.valid = false;
    return Data().ReleaseAreaModsTable();
}

HRESULT CAreaModsMatrix2007::get_IsAbsolute(int32_t* absolute) { return Give(absolute, 0); }

HRESULT CAreaModsMatrix2007::LoadFromFile(const std::string& zoneFile)
{
    try {
        return Data().LoadAreaModsTable(zoneFile, false);
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CAreaModsMatrix2007::EnsureAreaRecord()
{
    // Asking for material, labor and equipment of one zone therefore costs a single search; the
    // other two are answered from m_record.
    if (m_record.valid && m_record.key == m_zoneKey) return S_OK;
    try {
        m_record = Data().FindAreaRecord(m_zoneKey);
        return S_OK;
    } catch (const _com_error& e) {
        m_record.valid = false;
        // The error code of the lookup reaches the caller unchanged, while other exceptions become
        // E_FAIL.
        return e.Error();
    } catch (...) {
        m_record.valid = false;
        return E_FAIL;
    }
}

// The member pointer selects which text of the record is copied, so the Find methods share one
// path. On failure *result is left untouched.
HRESULT CAreaModsMatrix2007::FindField(std::string AreaRecord::*field, std::string* result)
{
    if (!result) return E_POINTER;
    HRESULT hr = EnsureAreaRecord();
    if (FAILED(hr)) return hr;
    *result = m_record.*field;
    return hr;
}

// The key argument is ignored: the factor depends on the zone set through put_ZoneID. The enabled
// flag is not consulted either, so a caller that honours it must check get_MaterialEnabled itself.
HRESULT CAreaModsMatrix2007::FindMaterialData(const std::string&, std::string* result)
{
    return FindField(&AreaRecord::material, result);
}
HRESULT CAreaModsMatrix2007::FindLaborData(const std::string&, std::string* result)
{
    return FindField(&AreaRecord::labor, result);
}
HRESULT CAreaModsMatrix2007::FindEquipmentData(const std::string&, std::string* result)
{
    return FindField(&AreaRecord::equipment, result);
}
HRESULT CAreaModsMatrix2007::FindSubContractData(const std::string&, std::string*) { return E_NOTIMPL; }
HRESULT CAreaModsMatrix2007::FindOtherData(const std::string&, std::string*) { return E_NOTIMPL; }

HRESULT CAreaModsMatrix2007::get_MaterialEnabled(int32_t* value) { return Give(value, m_material); }
// Changes this object alone; the stored default follows when SaveToRegistry runs.
HRESULT CAreaModsMatrix2007::put_MaterialEnabled(int32_t value)
{
    m_material = value;
    return S_OK;
}
HRESULT CAreaModsMatrix2007::get_LaborEnabled(int32_t* value) { return Give(value, m_labor); }
HRESULT CAreaModsMatrix2007::put_LaborEnabled(int32_t value)
{
    m_labor = value;
    return S_OK;
}
HRESULT CAreaModsMatrix2007::get_EquipmentEnabled(int32_t* value) { return Give(value, m_equipment); }
HRESULT CAreaModsMatrix2007::put_EquipmentEnabled(int32_t value)
{
    m_equipment = value;
    return S_OK;
}
// Loaded and saved with the other flags, although FindSubContractData answers E_NOTIMPL whatever
// its value.
HRESULT CAreaModsMatrix2007::get_SubContractEnabled(int32_t* value) { return Give(value, m_subContract); }
HRESULT CAreaModsMatrix2007::put_SubContractEnabled(int32_t value)
{
    m_subContract = value;
    return S_OK;
}

// Through the object's own IMatrix slots, as a caller would reach them.
HRESULT CAreaModsMatrix2007::ResetToDefault() { return static_cast<IMatrix*>(this)->LoadFromRegistry(""); }
// Same section as a direct save, because SaveToRegistry does not use its argument.
HRESULT CAreaModsMatrix2007::SaveAsDefault() { return static_cast<IMatrix*>(this)->SaveToRegistry(""); }

} // namespace areafactors
