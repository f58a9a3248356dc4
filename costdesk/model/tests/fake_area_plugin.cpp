// A small area-factor plug-in server for tests: one class in the area-factor category that
// names one material stream and answers fixed relative factors.
#include "plugins/areafactors/AreaFactorInterfaces.h"

#include <iterator>

namespace {

// Serves both as the registered class id and as the answer of get_MatrixGuid, so the two can't
// drift apart.
constexpr CLSID CLSID_FakeAreaPlugin{0x3A1B2C3D, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x11}};

// The zone is the only state an object holds; the lookups and streams don't depend on it. Calls
// with no fake behaviour answer E_NOTIMPL, so a host using this class has to cope with those
// failures.
class FakeAreaPlugin : public platform::com::ComObject<IMatrix, IMatrixLookup> {
public:
    HRESULT get_DisplayBookTitle(const std::string&, std::string*) override { return E_NOTIMPL; }
    HRESULT get_MatrixGuid(std::string* value) override
    {
        if (!value) return E_POINTER;
        *value = platform::GuidToString(CLSID_FakeAreaPlugin);
        return S_OK;
    }
    HRESULT get_MSIProductCode(std::string*) override { return E_NOTIMPL; }
    HRESULT get_MSIProductCodeFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    HRESULT get_ZoneID(int32_t* value) override
    {
        if (!value) return E_POINTER;
        *value = m_zone;
        return S_OK;
    }
    // Takes any number without a range check and keeps it for this object alone.
    HRESULT put_ZoneID(int32_t value) override
    {
        m_zone = value;
        return S_OK;
    }
    HRESULT get_FileFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    // S_FALSE still passes a SUCCEEDED test, so callers see no error, but the zone stays as it
    // was.
    HRESULT LoadFromRegistry(const std::string&) override { return S_FALSE; }
    HRESULT SaveToRegistry(const std::string&) override { return S_FALSE; }
    HRESULT get_ConfigFileName(std::string*) override { return E_NOTIMPL; }
    HRESULT GetStreams(int32_t, std::string* material, std::string* labor, std::string* equipment) override
    {
        // Checks all three pointers before the first write, so a rejected call leaves none of the
        // strings changed.
        if (!material || !labor || !equipment) return E_POINTER;
        *material = "MAT";
        // Clearing overwrites whatever text the caller passed in; the empty names leave material
        // as the only named stream.
        labor->clear();
        equipment->clear();
        return S_OK;
    }
    HRESULT get_UpdateProjectName(std::string*) override { return E_NOTIMPL; }
    HRESULT get_UpdateQueryPrompt(std::string*) override { return E_NOTIMPL; }

    HRESULT Empty() override { return S_OK; }
    HRESULT get_IsAbsolute(int32_t* absolute) override
    {
        if (!absolute) return E_POINTER;
        *absolute = 0;
        return S_OK;
    }
    // Never opens the path, so a name with no file behind it succeeds too.
    HRESULT LoadFromFile(const std::string&) override { return S_OK; }
    // The key is ignored: every material lookup gives 12.5, every labor lookup -4.25 and every
    // equipment lookup 0.0. As the three differ, a test can tell which lookup an answer came from.
    HRESULT FindMaterialData(const std::string&, std::string* result) override { return Answer(result, "12.5"); }
    HRESULT FindLaborData(const std::string&, std::string* result) override { return Answer(result, "-4.25"); }
    HRESULT FindEquipmentData(const std::string&, std::string* result) override { return Answer(result, "0.0"); }
    HRESULT FindSubContractData(const std::string&, std::string*) override { return E_NOTIMPL; }
    HRESULT FindOtherData(const std::string&, std::string*) override { return E_NOTIMPL; }

private:
    static HRESULT Answer(std::string* result, const char* text)
    {
        if (!result) return E_POINTER;
        *result = text;
        return S_OK;
    }
    int32_t m_zone = 0;
};

// The category entry is what makes the class discoverable as an area-factor plug-in, not just by
// its id or name.
const platform::com::ClassEntry kClasses[] = {
    {CLSID_FakeAreaPlugin, "Test.FakeAreaFactors.1", "Test.FakeAreaFactors", "Fake area factors", "Apartment",
     &platform::com::FactoryOf<FakeAreaPlugin>, &CATID_AreaFactorPlugins, 1},
};

} // namespace

TOLVANE_COM_SERVER(kClasses)
