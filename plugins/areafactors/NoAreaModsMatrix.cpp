// NoAreaModsMatrix2007: the same contract with no factors, no data and no settings.
#include "plugins/areafactors/AreaModsMatrix.h"
#include "plugins/areafactors/PluginTexts.h"

#include "platform/ui/ui.h"

namespace areafactors {

namespace {

// Implements the area-factor plug-in contract for the case where no factors apply: nothing is
// read, written or remembered, so its answers are constants. Getters with an answer go through
// Give, which checks the out pointer and stores the value; most of the others only check the
// pointer and report E_NOTIMPL. Calls that would load, save or change state return without looking
// at their arguments. The update texts come from a string table filled on first use, the one state
// the objects share.
enum : unsigned { IDS_UPDATE_PROMPT = 101, IDS_PROJECT_NAME = 102 };

// The null plug-in's own string table.
const platform::ui::StringTable& Strings()
{
    static platform::ui::StringTable table;
    // Initialising this static runs the lambda once, on the first call, even if several threads
    // arrive together; later calls go straight to the filled table.
    static const bool filled = [] {
        table.Add(IDS_UPDATE_PROMPT, UpdatePromptText());
        table.Add(IDS_PROJECT_NAME, "areafactors_nam");
        return true;
    }();
    (void)filled;
    return table;
}

// Stores the value before returning hr, so a caller also gets a defined value with S_FALSE or
// E_NOTIMPL. T is deduced from both arguments, which is why text callers pass a std::string and
// not a bare literal.
template <class T>
HRESULT Give(T* out, T value, HRESULT hr = S_OK)
{
    if (!out) return E_POINTER;
    *out = std::move(value);
    return hr;
}

// The pointer is only tested, so the caller's variable keeps its old content.
HRESULT NotImplemented(const void* out) { return out ? E_NOTIMPL : E_POINTER; }

} // namespace

// S_OK for IMatrix alone; the other interfaces the class answers get S_FALSE.
HRESULT NoAreaModsMatrix2007::InterfaceSupportsErrorInfo(const IID& iid)
{
    return iid == IMatrix::kIID ? S_OK : S_FALSE;
}

HRESULT NoAreaModsMatrix2007::get_DisplayBookTitle(const std::string&, std::string* value) { return NotImplemented(value); }
HRESULT NoAreaModsMatrix2007::get_MatrixGuid(std::string* value)
{
    return Give(value, platform::GuidToString(CLSID_NoAreaModsMatrix2007));
}
HRESULT NoAreaModsMatrix2007::get_MSIProductCode(std::string* value) { return NotImplemented(value); }
HRESULT NoAreaModsMatrix2007::get_MSIProductCodeFromZone(int32_t, std::string* value) { return NotImplemented(value); }
// S_FALSE still passes SUCCEEDED; after put_ZoneID(12345) this answers 0, because the zone is
// dropped.
HRESULT NoAreaModsMatrix2007::get_ZoneID(int32_t* value) { return Give(value, 0, S_FALSE); }
HRESULT NoAreaModsMatrix2007::put_ZoneID(int32_t) { return S_FALSE; }
HRESULT NoAreaModsMatrix2007::get_FileFromZone(int32_t, std::string* value)
{
    return Give(value, std::string("NOAREAFACTORS.CBP"));
}
HRESULT NoAreaModsMatrix2007::LoadFromRegistry(const std::string&) { return S_FALSE; }
HRESULT NoAreaModsMatrix2007::SaveToRegistry(const std::string&) { return S_FALSE; }
HRESULT NoAreaModsMatrix2007::get_ConfigFileName(std::string* value) { return NotImplemented(value); }
// Unlike the single-value members, null pointers are not told apart here: the answer is E_NOTIMPL
// either way.
HRESULT NoAreaModsMatrix2007::GetStreams(int32_t, std::string*, std::string*, std::string*) { return E_NOTIMPL; }
HRESULT NoAreaModsMatrix2007::get_UpdateProjectName(std::string* value)
{
    return Give(value, Strings().Load(IDS_PROJECT_NAME));
}
HRESULT NoAreaModsMatrix2007::get_UpdateQueryPrompt(std::string* value)
{
    return Give(value, Strings().Load(IDS_UPDATE_PROMPT));
}

HRESULT NoAreaModsMatrix2007::Empty() { return S_OK; }
// Stores 0 although the code is a failure; a null pointer gives E_POINTER instead.
HRESULT NoAreaModsMatrix2007::get_IsAbsolute(int32_t* absolute) { return Give(absolute, 0, E_NOTIMPL); }
HRESULT NoAreaModsMatrix2007::LoadFromFile(const std::string&) { return S_FALSE; }
// The key is ignored, so a lookup succeeds with "0.0" without a zone or a loaded table.
HRESULT NoAreaModsMatrix2007::FindMaterialData(const std::string&, std::string* result)
{
    return Give(result, std::string("0.0"));
}
HRESULT NoAreaModsMatrix2007::FindLaborData(const std::string&, std::string* result)
{
    return Give(result, std::string("0.0"));
}
HRESULT NoAreaModsMatrix2007::FindEquipmentData(const std::string&, std::string* result)
{
    return Give(result, std::string("0.0"));
}
HRESULT NoAreaModsMatrix2007::FindSubContractData(const std::string&, std::string* result) { return NotImplemented(result); }
HRESULT NoAreaModsMatrix2007::FindOtherData(const std::string&, std::string* result) { return NotImplemented(result); }

// The enabled flags read as 0 with S_OK while their setters refuse, so a caller cannot switch a
// factor on.
HRESULT NoAreaModsMatrix2007::get_MaterialEnabled(int32_t* value) { return Give(value, 0); }
HRESULT NoAreaModsMatrix2007::put_MaterialEnabled(int32_t) { return E_NOTIMPL; }
HRESULT NoAreaModsMatrix2007::get_LaborEnabled(int32_t* value) { return Give(value, 0); }
HRESULT NoAreaModsMatrix2007::put_LaborEnabled(int32_t) { return E_NOTIMPL; }
HRESULT NoAreaModsMatrix2007::get_EquipmentEnabled(int32_t* value) { return Give(value, 0); }
HRESULT NoAreaModsMatrix2007::put_EquipmentEnabled(int32_t) { return E_NOTIMPL; }
HRESULT NoAreaModsMatrix2007::get_SubContractEnabled(int32_t* value) { return Give(value, 0); }
HRESULT NoAreaModsMatrix2007::put_SubContractEnabled(int32_t) { return E_NOTIMPL; }
HRESULT NoAreaModsMatrix2007::ResetToDefault() { return S_FALSE; }
HRESULT NoAreaModsMatrix2007::SaveAsDefault() { return S_FALSE; }

} // namespace areafactors
