// Fake servers for the area-factor host tests; their answers come from FakeHostServers().
#include "FakeHostServers.h"

#include "costdesk/model/UpdateDownloadClient.h"
#include "plugins/areafactors/AreaFactorInterfaces.h"
#include "update/downloader/IDownload.h"

#include <chrono>
#include <iterator>

using namespace platform::com;

// Exported under an unmangled name, so a test can look it up in the loaded server and reach the
// same state that the fake objects use. The state is built on the first call and outlives every
// object, so settings and counters carry over until a test resets them.
extern "C" __attribute__((visibility("default"))) FakeHostServersState* FakeHostServers()
{
    static FakeHostServersState state;
    return &state;
}

namespace {

// Gives a reference to the live state, not a copy: a test's change shows in the next call, even on
// objects created earlier.
FakePluginState& Plugin() { return FakeHostServers()->plugin; }

HRESULT Give(std::string* out, const std::string& value, HRESULT result = S_OK)
{
    // The null check comes first, so a null pointer gives E_POINTER even when the test has set up
    // another failure.
    if (!out) return E_POINTER;
    // A failure code leaves the caller's string untouched, while S_FALSE, being a success code,
    // still delivers the value.
    if (SUCCEEDED(result)) *out = value;
    return result;
}

// IMatrix over the shared state; the zone belongs to the object.
template <class... Interfaces>
class FakeMatrix : public ComObject<Interfaces...> {
public:
    // Counting in the constructor includes objects whose FinalConstruct then fails, so this is the
    // number of attempts, not of usable plug-ins.
    FakeMatrix() { ++Plugin().created; }

    HRESULT get_DisplayBookTitle(const std::string&, std::string*) override { return E_NOTIMPL; }
    HRESULT get_MatrixGuid(std::string*) override { return E_NOTIMPL; }
    HRESULT get_MSIProductCode(std::string*) override { return E_NOTIMPL; }
    HRESULT get_MSIProductCodeFromZone(int32_t, std::string*) override { return E_NOTIMPL; }
    HRESULT get_ZoneID(int32_t* value) override
    {
        if (!value) return E_POINTER;
        *value = m_zone;
        return S_OK;
    }
    HRESULT put_ZoneID(int32_t value) override
    {
        m_zone = value;
        return S_OK;
    }
    HRESULT get_FileFromZone(int32_t, std::string* value) override
    {
        // Every zone gets the same file name; the zone argument has no effect.
        return Give(value, Plugin().fileName, Plugin().fileNameResult);
    }
    HRESULT LoadFromRegistry(const std::string&) override
    {
        // Reports whether the zone changed. With a default zone of 3, a new object goes from 0 to
        // 3 and returns S_OK, and a second call returns S_FALSE. With a default of 0, the first
        // call already returns S_FALSE.
        if (m_zone == Plugin().defaultZone) return S_FALSE;
        m_zone = Plugin().defaultZone;
        return S_OK;
    }
    HRESULT SaveToRegistry(const std::string&) override { return E_NOTIMPL; }
    HRESULT get_ConfigFileName(std::string*) override { return E_NOTIMPL; }
    HRESULT GetStreams(int32_t, std::string* material, std::string* labor, std::string* equipment) override
    {
        // One null pointer rejects the whole call before anything is written.
        if (!material || !labor || !equipment) return E_POINTER;
        *material = "MAT";
        labor->clear();
        equipment->clear();
        return S_OK;
    }
    HRESULT get_UpdateProjectName(std::string* value) override
    {
        return Give(value, Plugin().projectName, Plugin().projectResult);
    }
    HRESULT get_UpdateQueryPrompt(std::string* value) override
    {
        return Give(value, Plugin().queryPrompt, Plugin().promptResult);
    }

protected:
    // Held per object, unlike the shared settings, so two plug-ins can stand on different zones at
    // once.
    int32_t m_zone = 0;
};

// Offers IMatrix alone, so a query for the settings, lookup or property page interfaces finds
// nothing.
class FakePlainPlugin : public FakeMatrix<IMatrix> {};

class FakeFullPlugin : public FakeMatrix<IMatrix2, IMatrixSettings, IMatrixLookup, ISpecifyPropertyPages> {
public:
    // IMatrix2
    HRESULT get_StoreFilter(int32_t* value) override
    {
        if (!value) return E_POINTER;
        *value = Plugin().storeFilter;
        return S_OK;
    }
    HRESULT put_StoreFilter(int32_t value) override
    {
        // A configured failure returns before the store, so the old filter stays readable through
        // get_StoreFilter.
        if (FAILED(Plugin().storeFilterResult)) return Plugin().storeFilterResult;
        Plugin().storeFilter = value;
        return S_OK;
    }
    // IMatrixSettings (its zone is the object's zone)
    HRESULT get_ZoneID(int32_t* value) override { return FakeMatrix::get_ZoneID(value); }
    // The qualified name calls the base version directly; an unqualified call would recurse
    // without end. Zone calls through either interface end up at the same m_zone.
    HRESULT put_ZoneID(int32_t value) override { return FakeMatrix::put_ZoneID(value); }
    // The index is the position in the shared enabled array: 0 material, 1 labor, 2 equipment, 3
    // subcontract. A test that fills the array has to keep this order.
    HRESULT get_MaterialEnabled(int32_t* value) override { return Flag(0, value); }
    HRESULT put_MaterialEnabled(int32_t) override { return E_NOTIMPL; }
    HRESULT get_LaborEnabled(int32_t* value) override { return Flag(1, value); }
    HRESULT put_LaborEnabled(int32_t) override { return E_NOTIMPL; }
    HRESULT get_EquipmentEnabled(int32_t* value) override { return Flag(2, value); }
    HRESULT put_EquipmentEnabled(int32_t) override { return E_NOTIMPL; }
    HRESULT get_SubContractEnabled(int32_t* value) override { return Flag(3, value); }
    HRESULT put_SubContractEnabled(int32_t) override { return E_NOTIMPL; }
    HRESULT ResetToDefault() override { return E_NOTIMPL; }
    HRESULT SaveAsDefault() override { return E_NOTIMPL; }
    // IMatrixLookup
    HRESULT Empty() override { return S_OK; }
    HRESULT get_IsAbsolute(int32_t* absolute) override
    {
        if (!absolute) return E_POINTER;
        *absolute = 0;
        return S_OK;
    }
    HRESULT LoadFromFile(const std::string&) override
    {
        // Only counts the call and reads no file, so a test can tell whether the host loaded again
        // or reused what it had.
        ++Plugin().loadsFromFile;
        return S_OK;
    }
    // The answer is read from the shared state at each lookup, so a test can change it without
    // another LoadFromFile.
    HRESULT FindMaterialData(const std::string&, std::string* result) override { return Give(result, Plugin().material); }
    HRESULT FindLaborData(const std::string&, std::string* result) override { return Give(result, Plugin().labor); }
    HRESULT FindEquipmentData(const std::string&, std::string* result) override { return Give(result, Plugin().equipment); }
    HRESULT FindSubContractData(const std::string&, std::string*) override { return E_NOTIMPL; }
    HRESULT FindOtherData(const std::string&, std::string*) override { return E_NOTIMPL; }
    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override
    {
        if (!pages) return E_POINTER;
        *pages = CAUUID();
        return S_OK;
    }

private:
    static HRESULT Flag(int index, int32_t* value)
    {
        if (!value) return E_POINTER;
        *value = Plugin().enabled[index];
        return S_OK;
    }
};

class FakeFailingPlugin : public FakeMatrix<IMatrix> {
public:
    // Lets a test make creation fail for a class that is properly registered, which differs from a
    // missing class. With a success code the object acts like the plain plug-in.
    HRESULT FinalConstruct() { return Plugin().createResult; }
};

class FakeDownload : public ComObject<IDownload> {
public:
    HRESULT UpdateSingleFile(const std::string& site, const std::string& project, const std::string& user,
                             const std::string& password, const std::string& fileName, int32_t* returnCode,
                             std::string* description, int32_t* returnValue) override
    {
        FakeDownloadState& state = FakeHostServers()->download;
        ++state.calls;
        // Kept in parameter order, so tests compare site, project, user, password and file name by
        // position.
        state.arguments = {site, project, user, password, fileName};
        *returnCode = state.returnCode;
        *description = "fake run";
        *returnValue = 0;
        // The outputs are filled in before this, whatever the result, so a test can pair a failing
        // HRESULT with any return code.
        return state.result;
    }
};

class FakeFallback : public ComObject<IDispatch> {
public:
    HRESULT Invoke(DISPID id, const std::vector<VARIANT>& arguments, VARIANT* result) override
    {
        FakeFallbackState& state = FakeHostServers()->fallback;
        // Recorded before the failure check, so a call that is made to fail still appears in the
        // list.
        state.calls.push_back(id);
        // Leaves before the switch: a failing start stores no arguments, and a failing poll adds
        // no time and uses up no busy answer.
        if (id == state.failing) return E_FAIL;
        switch (id) {
        case FTPUPDATE_DISPID_START:
            // Cleared first so that a second start replaces the earlier arguments instead of
            // adding to them.
            state.arguments.clear();
            for (const VARIANT& argument : arguments) state.arguments.push_back(argument.bstrVal);
            // The status goes back inside an error variant, while the dispatch call itself
            // succeeds.
            if (result) *result = VARIANT::Error(state.startStatus);
            return S_OK;
        case FTPUPDATE_DISPID_BUSY: {
            state.busyTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
            // The time was just added, so the first poll has index 0. With busy set to true, true,
            // false, the third poll reports idle. Polls past the end of the list also report idle,
            // so an empty list means idle at once.
            const size_t index = state.busyTimes.size() - 1;
            if (result) *result = VARIANT::Bool(index < state.busy.size() && state.busy[index]);
            return S_OK;
        }
        case FTPUPDATE_DISPID_END: return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
        }
    }
};

// Only the three plug-in classes carry the category, so a search by category doesn't turn up the
// download and fallback servers. Those two use the class ids that the client itself creates.
const ClassEntry kClasses[] = {
    {CLSID_FakeFullPlugin, "Test.FakeFullPlugin.1", nullptr, "Fake plug-in", "Apartment", &FactoryOf<FakeFullPlugin>,
     &CATID_AreaFactorPlugins, 1},
    {CLSID_FakePlainPlugin, "Test.FakePlainPlugin.1", nullptr, "Fake plain plug-in", "Apartment",
     &FactoryOf<FakePlainPlugin>, &CATID_AreaFactorPlugins, 1},
    {CLSID_FakeFailingPlugin, "Test.FakeFailingPlugin.1", nullptr, "Fake failing plug-in", "Apartment",
     &FactoryOf<FakeFailingPlugin>, &CATID_AreaFactorPlugins, 1},
    {CLSID_Download, "Test.FakeDownload.1", nullptr, "Fake download", "Free", &FactoryOf<FakeDownload>},
    {CLSID_FtpUpdateApplication, "Test.FakeFallback.1", nullptr, "Fake fallback", "Apartment", &FactoryOf<FakeFallback>},
};

} // namespace

TOLVANE_COM_SERVER(kClasses)
