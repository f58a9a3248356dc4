/*
 * Hosts area-factor plug-ins: for each zone a client creates the plug-in object, finds the zone's
 * data file, judges the age of its data, may offer an update and then loads the factor tables for
 * lookups. CAreaFactorHost keeps the clients by zone and creates them on demand. Control runs from
 * GetOrCreateClient through Load, AttachMatrix and CheckAndLoadData to LoadData. Questions shown
 * on the way pump messages, so calls can come in during a load; the loading flag and shared
 * ownership of the clients cover that.
 */
#include "costdesk/model/AreaFactorHost.h"

#include "costdesk/model/UpdateDownloadClient.h"
#include "libs/cfgtables/ConfigFile.h"
#include "platform/ui/ui.h"

#include <cstdlib>
#include <strings.h>

using platform::OleDateTime;
using platform::com::ComPtr;
using platform::com::IUnknown;
namespace ui = platform::ui;

// ---- services and texts ----

std::string PriceUpdateInfo::FormatDate(const OleDateTime& date, bool withTime)
{
    return date.Format(withTime ? "%m/%d/%Y %H:%M:%S" : "%m/%d/%Y");
}

HRESULT CMatrixHostServices::UpdateFileFromServer(const std::string& project, const std::string& fileName)
{
    BeginWaitCursor();
    // The leading :: picks the free function; the member of the same name would hide it. The cause
    // of a failure goes to m_lastUpdateFailure.
    HRESULT hr = ::UpdateFileFromServer(project, fileName, &m_lastUpdateFailure);
    EndWaitCursor();
    return hr;
}

namespace {

class PlainRemindPrompt : public CRemindIntervalPrompt {
public:
    Answer Ask(const std::string& text) override
    {
        Answer answer;
        // Only an explicit No declines. This prompt offers no reminder interval, so remindDays
        // keeps its default.
        answer.declined = ui::MessageBox(text, {}, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDNO;
        return answer;
    }
};

RemindPromptFactory& PromptFactory()
{
    // A function-local static is built on first use, so the factory can be set during static
    // initialization of another source.
    static RemindPromptFactory factory;
    return factory;
}

std::unique_ptr<CRemindIntervalPrompt> MakeRemindPrompt()
{
    // A factory that is not set or returns null falls back to the plain yes/no question, so the
    // result is not null.
    if (PromptFactory())
        if (auto prompt = PromptFactory()()) return prompt;
    return std::make_unique<PlainRemindPrompt>();
}

const std::map<unsigned, const char*>& BuiltInTexts()
{
    static const std::map<unsigned, const char*> texts = {
        {IDS_MATRIX_OUT_OF_DATE, "The cost adjustment data is out of date.  Would you like to check for price updates now?"},
        {IDS_MATRIX_DOWNLOAD_FAILED, "Cost download failed."},
        {IDS_MATRIX_UPDATE_OK, "Cost update succeeded."},
        {IDS_MATRIX_UP_TO_DATE, "You already have the most up to date prices."},
        {IDS_MATRIX_FILE_MISSING, "The cost location file cannot be found.  Would you like to check for updates now?"},
        {IDS_MATRIX_ATTACH_FAILED,
         "Unable to load the appropriate geographic price index.  Localized prices will not be available."},
        {IDS_MATRIX_NOT_AVAILABLE, "The information you requested is not currently available."},
        {IDS_MATRIX_ORDER_ESTIMATED,
         "Displayed prices are estimates.  Do you want to check for current prices before ordering?"},
        {IDS_MATRIX_ORDER_OUT_OF_DATE,
         "Prices are out of date.  Do you want to check for current prices before ordering?"},
        {IDS_MATRIX_UPDATE_FAILED,
         "Price update failed.\n\nPlease contact customer service; they can help you bring your area-factor "
         "data up to date.\n\nCode 327."},
        {IDS_MATRIX_UPDATE_CANCELLED, "The price update was cancelled at your request."},
        {IDS_MATRIX_UPDATE_PENDING,
         "If you own 2009 costbooks, your 2009 updates are completed and will apply the next time the program is "
         "restarted.\n\nIf you own costbooks from before 2008, please contact customer service for the updates "
         "of those books."},
    };
    return texts;
}

// The message of an update run's result and its icon; 0 when none is shown.
struct RunMessage {
    unsigned id = 0;
    unsigned icon = ui::MB_ICONINFORMATION;
};

RunMessage MessageOfRun(HRESULT result, bool tellUserUpdateOk)
{
    // Failure codes are negative as HRESULT; the cast lets them be compared with the unsigned
    // values written here.
    switch (static_cast<uint32_t>(result)) {
    case 0:
    // The two plain success results and "already up to date" are silent unless the user's settings
    // ask for a message. The pending result below is shown in either case.
    case 0x40304: return {tellUserUpdateOk ? IDS_MATRIX_UPDATE_OK : 0u, ui::MB_ICONINFORMATION};
    case 1: return {tellUserUpdateOk ? IDS_MATRIX_UP_TO_DATE : 0u, ui::MB_ICONINFORMATION};
    case 0x40303: return {IDS_MATRIX_UPDATE_PENDING, ui::MB_ICONINFORMATION};
    case 0x8000FFFFu: return {IDS_MATRIX_NOT_AVAILABLE, ui::MB_ICONERROR};
    case 0x80040301u: return {IDS_MATRIX_UPDATE_FAILED, ui::MB_ICONERROR};
    case 0x80040302u:
    case 0x80040305u: return {IDS_MATRIX_UPDATE_CANCELLED, ui::MB_ICONINFORMATION};
    default: return {IDS_MATRIX_DOWNLOAD_FAILED, ui::MB_ICONERROR};
    }
}

bool RunUpdatedTheSettings(HRESULT result)
{
    // Result 1, already up to date, counts too: the check took place, so its time is recorded like
    // that of a real update.
    return result == 0 || result == 1 || result == 0x40303 || result == 0x40304;
}

// Makes a plug-in object: created as IUnknown, started, asked for IMatrix.
HRESULT MakePluginObject(const CLSID& clsid, ComPtr<IMatrix>& out)
{
    // Cleared first, so a failed call does not leave the caller with an earlier object. Each later
    // step runs only if the one before succeeded.
    out.Reset();
    if (clsid.IsNull()) return E_UNEXPECTED;
    ComPtr<IUnknown> unknown;
    HRESULT hr = platform::com::CoCreateInstance(clsid, platform::com::IID_IUnknown, unknown.OutPtr());
    if (SUCCEEDED(hr)) hr = platform::com::OleRun(unknown.Get());
    if (SUCCEEDED(hr)) hr = unknown.As(out);
    return hr;
}

// The default tables: material from the keyword table; labor and equipment stay empty.
class CDefaultMatrixLookupTables : public CMatrixLookupTables {
public:
    using CMatrixLookupTables::CMatrixLookupTables;

protected:
    void CreateTables() override
    {
        SetTable(CMatrixClient::Material, new CKeywordFactorTable);
        SetTable(CMatrixClient::Labor, new CFixedFactorTable);
        SetTable(CMatrixClient::Equipment, new CFixedFactorTable);
    }
};

// Shared by all clients: the attach failure is shown once, until SetAttachFailureReported(false)
// allows it again.
bool g_attachFailureReported = false;

// Keeps the wait cursor for its lifetime.
class WaitCursor {
public:
    explicit WaitCursor(CMatrixHostServices& services) : m_services(services) { m_services.BeginWaitCursor(); }
    ~WaitCursor() { m_services.EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    CMatrixHostServices& m_services;
};

} // namespace

RemindPromptFactory SetRemindPromptFactory(RemindPromptFactory factory)
{
    RemindPromptFactory previous = std::move(PromptFactory());
    PromptFactory() = std::move(factory);
    return previous;
}

std::string LoadMatrixString(unsigned id)
{
    std::string text;
    // A text from the string resources wins over the built-in one; an id known to neither gives an
    // empty string.
    if (ui::Strings().Load(id, text)) return text;
    auto it = BuiltInTexts().find(id);
    return it == BuiltInTexts().end() ? std::string() : it->second;
}

// ---- data information ----

std::string GetMatrixDataPath(const CMatrixHostServices& services, const std::string& fileName)
{
    std::string folder = services.GetMatrixDataFolder();
    // Folder "data" and file "x" give "data/x". An empty folder adds no slash, which would turn
    // the name into a path from the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + fileName;
}

HRESULT LoadDataInfoTable(const std::string& path, CDelimitedArray& table)
{
    try {
        CConfigFileMgr config(path.c_str());
        CMemFile file(1024);
        HRESULT hr = config.ReadDataStream("MatrixConfig", file);
        if (FAILED(hr)) return hr;
        // The table is parsed from the file's current position, so it has to go back to the start
        // after the stream was read into it.
        file.SeekToBegin();
        return table.LoadFromFileA(file, 1, ',', 1, false);
    } catch (...) {
        return E_FAIL;
    }
}

namespace {

// The column of a name, without regard to case; UNKNOWN_KEY_VALUE when absent.
unsigned ColumnOf(const CDelimitedArray& table, const char* name)
{
    const auto& header = table.GetHeader();
    for (unsigned column = 0; column < table.GetFieldCount(); ++column)
        if (strcasecmp(header[static_cast<int>(column)].c_str(), name) == 0) return column;
    return CDelimitedArray::UNKNOWN_KEY_VALUE;
}

} // namespace

HRESULT ReadDataInfoFields(const CDelimitedArray& table, MatrixDataInfo& info, long& minimumAge)
{
    if (table.GetFieldCount() == 0 || table.GetSize() == 0) return E_FAIL;
    const unsigned description = ColumnOf(table, "Description"), copyright = ColumnOf(table, "CopyrightInfo"),
                   publish = ColumnOf(table, "PublishDate"), edition = ColumnOf(table, "EditionDate"),
                   minimum = ColumnOf(table, "MinimumAge");
    // These four columns are required. MinimumAge is optional and counts as 0 when absent, and
    // atol also gives 0 for text that is not a number.
    for (unsigned column : {description, copyright, publish, edition})
        if (column == CDelimitedArray::UNKNOWN_KEY_VALUE) return E_FAIL;
    info.description = table.RowCol(0, description);
    info.copyrightInfo = table.RowCol(0, copyright);
    info.publishDate = table.RowCol(0, publish);
    info.editionDate = table.RowCol(0, edition);
    minimumAge = minimum == CDelimitedArray::UNKNOWN_KEY_VALUE ? 0 : std::atol(table.RowCol(0, minimum).c_str());
    return S_OK;
}

HRESULT ReadPublishDate(const CDelimitedArray& table, OleDateTime& date, long& minimumAge)
{
    MatrixDataInfo info;
    HRESULT hr = ReadDataInfoFields(table, info, minimumAge);
    if (FAILED(hr)) return hr;
    // A date that does not parse would make the data new for ever; it counts as unreadable.
    if (!date.ParseDateTime(info.publishDate)) return E_FAIL;
    return S_OK;
}

HRESULT GetDataPublishInfo(const std::string& path, OleDateTime& date, long& minimumAge)
{
    try {
        CDelimitedArray table;
        HRESULT hr = LoadDataInfoTable(path, table);
        if (FAILED(hr)) return hr;
        return ReadPublishDate(table, date, minimumAge);
    } catch (...) {
        return E_FAIL;
    }
}

OleDateTime DateOnly(const OleDateTime& when) { return when.DatePart(); }

// Sorts the data file by the age of its publish date, in days. Where the class is a pair of
// numbers, the even one means the next reminder date has not passed yet and the odd one that it
// has: 3 and 4 for an unreadable date, 5 and 6 for data past the allowed days, 7 and 8 for data
// still within them.
int GetDataAgeClass(const CMatrixHostServices& services, const std::string& path)
{
    const PriceUpdateInfo settings = services.GetPriceUpdateInfo();
    const OleDateTime now = services.Now();
    OleDateTime next = settings.nextUpdate;
    // Without a usable reminder date, today at midnight stands in. At 14:00 that moment has
    // passed, so the odd class of the pair applies.
    if (!next.IsValid() || next.GetYear() <= 1899) next = DateOnly(now);
    const bool beforeNext = now <= next;

    int ageClass;
    OleDateTime published;
    long minimumAge = 0;
    if (FAILED(GetDataPublishInfo(path, published, minimumAge))) {
        ageClass = beforeNext ? 4 : 3;
    } else {
        const double age = now.Days() - published.Days();
        // Data younger than its own minimum age leaves at once, before the check for a recent run:
        // with a minimum of 10 days, an age of 8 ends here.
        if (static_cast<double>(minimumAge) > age) return AgeYoungerThanMinimum;
        // With 30 allowed days, an age of 40 gives 5 or 6, an age of 10 gives 7 or 8 and an age of
        // 2 is fresh. The limit is tested first, so with 3 allowed days an age of 3.5 is already
        // past it.
        if (!(static_cast<double>(settings.days) > age))
            ageClass = beforeNext ? 6 : 5;
        else if (age < 4.0)
            return AgeFresh;
        else
            ageClass = beforeNext ? 8 : 7;
    }
    // A run that succeeded within the last 12 hours; a LastDate in the future does not count.
    const OleDateTime& last = settings.lastUpdate;
    if (last.IsValid() && last.GetYear() > 1980) {
        const double since = now.Days() - last.Days();
        // This replaces whatever class was found above, the unreadable one included, so a user who
        // has just run an update is not asked again at once.
        if (since >= 0.0 && since < 0.5) ageClass = AgeRecentlyUpdated;
    }
    return ageClass;
}

// ---- plug-in objects ----

ComPtr<IMatrix> CreateMatrixObject(const CLSID& clsid, int32_t zone)
{
    ComPtr<IMatrix> matrix;
    HRESULT hr = MakePluginObject(clsid, matrix);
    // Failures leave as _com_error, so callers need a handler; a returned object has its zone set.
    if (FAILED(hr)) _com_issue_error(hr);
    hr = matrix->put_ZoneID(zone);
    if (FAILED(hr)) _com_issue_error(hr);
    return matrix;
}

// Every failure gives 0, which the host and the clients treat as no zone.
int32_t ReadDefaultZone(const CLSID& clsid)
{
    try {
        ComPtr<IMatrix> matrix;
        if (FAILED(MakePluginObject(clsid, matrix))) return 0;
        if (FAILED(matrix->LoadFromRegistry("Default"))) return 0;
        int32_t zone = 0;
        if (FAILED(matrix->get_ZoneID(&zone))) return 0;
        return zone;
    } catch (...) {
        return 0;
    }
}

HRESULT GetZoneFileName(const CLSID& clsid, int32_t zone, std::string& name)
{
    // Creating the object can throw, while a failing file query comes back as the result.
    ComPtr<IMatrix> matrix = CreateMatrixObject(clsid, zone);
    return matrix->get_FileFromZone(zone, &name);
}

// ---- CAreaFactorClient ----

CAreaFactorClient::CAreaFactorClient(const CLSID& clsid, int32_t zone, CMatrixHostServices& services)
    : m_services(services), m_clsid(clsid), m_zone(zone)
{
}

CAreaFactorClient::~CAreaFactorClient()
{
    // The lookup was built on the pointer held by m_matrix, so it goes before the plug-in object
    // is released.
    m_lookup.reset();
    m_matrix.Reset();
}

bool CAreaFactorClient::AttachFailureReported() { return g_attachFailureReported; }
void CAreaFactorClient::SetAttachFailureReported(bool reported) { g_attachFailureReported = reported; }

bool CAreaFactorClient::IsFactorEnabled(int category) const
{
    // Before a plug-in object is attached, every category counts as enabled, so a client that has
    // not loaded yet can still be added to an active map. A plug-in without the settings interface
    // is treated the same way; any other failure throws.
    if (!m_matrix) return true;
    ComPtr<IMatrixSettings> settings;
    HRESULT hr = m_matrix.As(settings);
    if (hr == E_NOINTERFACE) return true;
    if (FAILED(hr)) _com_issue_error(hr);
    int32_t value = 0;
    switch (category) {
    case Material: hr = settings->get_MaterialEnabled(&value); break;
    case Labor: hr = settings->get_LaborEnabled(&value); break;
    case Equipment: hr = settings->get_EquipmentEnabled(&value); break;
    case SubContract: hr = settings->get_SubContractEnabled(&value); break;
    default: return false;
    }
    if (FAILED(hr)) _com_issue_error(hr);
    return value != 0;
}

bool CAreaFactorClient::HasEnabledFactors() const
{
    return IsFactorEnabled(Material) || IsFactorEnabled(Equipment) || IsFactorEnabled(Labor) ||
           IsFactorEnabled(SubContract);
}

// Runs the whole load once and remembers the outcome: a later call without force gets S_FALSE
// after a success and E_FAIL after a failure, with no new attempt and no new question. With force,
// both outcomes are discarded and the plug-in object is created anew.
HRESULT CAreaFactorClient::Load(bool force)
{
    // Even a forced call is turned away here, since a question shown by the running load can lead
    // back into this method.
    if (m_loading) return E_FAIL;
    if (m_loaded && !force) return S_FALSE;
    if (m_loadFailed && !force) return E_FAIL;
    m_loading = true;
    m_loaded = false;
    m_loadFailed = false;
    HRESULT hr;
    try {
        hr = AttachMatrix(force);
        if (SUCCEEDED(hr)) {
            std::string name;
            hr = m_matrix->get_FileFromZone(m_zone, &name);
            if (SUCCEEDED(hr)) {
                m_zoneFileName = name;
                hr = CheckAndLoadData();
            }
        }
    } catch (const _com_error& e) {
        hr = e.Error();
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) m_loadFailed = true;
    // Reached after every outcome because the handlers above swallow all exceptions; a flag left
    // set would block each later load.
    m_loading = false;
    return hr;
}

HRESULT CAreaFactorClient::AttachMatrix(bool force)
{
    HRESULT hr;
    try {
        if (m_clsid.IsNull()) {
            hr = E_UNEXPECTED;
        } else if (!force && m_matrix) {
            return S_FALSE;
        } else {
            // The old lookup refers to the object about to be replaced. If creating the new one
            // throws, m_matrix keeps the old object and EnsureLookup can build a lookup on it
            // again.
            DeleteLookup();
            ComPtr<IMatrix> fresh = CreateMatrixObject(m_clsid, m_zone);
            m_matrix = fresh;
            hr = S_OK;
        }
    } catch (const _com_error& e) {
        hr = e.Error();
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr) && !g_attachFailureReported) {
        g_attachFailureReported = true;
        ui::MessageBox(LoadMatrixString(IDS_MATRIX_ATTACH_FAILED), {}, ui::MB_OK);
    }
    return hr;
}

// Takes over the zone stored as the default. The result is false only when the plug-in answers
// S_FALSE; a client that is not loaded, and a failure, report true. The loaded factors remain
// those of the earlier zone until the client is loaded again.
bool CAreaFactorClient::RereadZone()
{
    if (!m_loaded || !m_matrix) return true;
    try {
        HRESULT hr = m_matrix->LoadFromRegistry("Default");
        if (hr == S_FALSE) return false;
        if (SUCCEEDED(hr)) {
            int32_t zone = 0;
            if (SUCCEEDED(m_matrix->get_ZoneID(&zone))) m_zone = zone;
        }
        return true;
    } catch (...) {
        return true;
    }
}

void CAreaFactorClient::EnsureLookup()
{
    if (m_lookup || !m_matrix) return;
    ComPtr<IMatrixLookup> lookup;
    HRESULT hr = m_matrix.As(lookup);
    // A plug-in with its own lookup interface answers lookups itself. One without it gets the
    // default tables, and any other failure throws.
    if (SUCCEEDED(hr))
        m_lookup = std::make_unique<CPluginMatrixLookup>(m_matrix.Get());
    else if (hr == E_NOINTERFACE)
        m_lookup = std::make_unique<CDefaultMatrixLookupTables>(m_zone, m_matrix.Get());
    else
        _com_issue_error(hr);
}

void CAreaFactorClient::DeleteLookup() { m_lookup.reset(); }

CAdjustment CAreaFactorClient::LookupCategory(int category, const CMatrixIdList& ids)
{
    CAdjustment out;
    // A load in progress (a question it shows pumps messages) answers a neutral factor.
    if (m_loading) {
        out.Set(0.0, true, true);
        return out;
    }
    // Zone 0 means no zone was found. The unset adjustment returned here leaves amounts as they
    // are.
    if (!m_loaded || m_zone == 0) return out;
    EnsureLookup();
    if (!m_lookup) throw CMatrixException();
    // The lookup works on its own copy, so the caller's list stays unchanged. If it fails, a new
    // unset adjustment is returned and whatever was already written to out is dropped.
    CMatrixIdList copy = ids;
    if (FAILED(m_lookup->Lookup(copy, out, category))) return CAdjustment();
    return out;
}

int CAreaFactorClient::DataAgeClass() const
{
    return GetDataAgeClass(m_services, GetMatrixDataPath(m_services, m_zoneFileName));
}

HRESULT CAreaFactorClient::CheckAndLoadData()
{
    if (!m_services.MatrixFeatures()) return E_FAIL;
    if (m_loadFailed) return E_FAIL;
    if (m_zoneFileName.empty()) return E_UNEXPECTED;
    try {
        // Set in advance, so that while a question is open the client counts as failed, for
        // instance in GetInfoDate. LoadData sets the final value.
        m_loadFailed = true;
        const int ageClass = DataAgeClass();
        unsigned question = 0;
        // m_mayOfferUpdate holds back only the question about a missing file; the one about old
        // data depends on the age class alone.
        if (ageClass == AgeUnreadable && m_mayOfferUpdate)
            question = IDS_MATRIX_FILE_MISSING;
        else if (ageClass == AgeOutOfDate)
            question = IDS_MATRIX_OUT_OF_DATE;
        // AskUpdateDataFiles returns true when the user declined. Declining or a failed update
        // does not end the load: the file that is there is still tried, and LoadData's result
        // decides.
        if (question != 0 && !AskUpdateDataFiles(question)) RunDataUpdate(true);
        return LoadData();
    } catch (...) {
        m_loadFailed = true;
        m_loaded = false;
        m_mayOfferUpdate = false;
        return E_FAIL;
    }
}

bool CAreaFactorClient::AskUpdateDataFiles(unsigned messageId)
{
    std::string text = LoadMatrixString(messageId);
    // For old data the plug-in may supply its own wording; if that call fails, the general text
    // stays.
    if (messageId == IDS_MATRIX_OUT_OF_DATE && m_matrix) {
        std::string prompt;
        if (SUCCEEDED(m_matrix->get_UpdateQueryPrompt(&prompt))) text = prompt;
    }
    const CRemindIntervalPrompt::Answer answer = MakeRemindPrompt()->Ask(text);
    if (answer.declined) {
        m_mayOfferUpdate = false;
        if (answer.remindDays > 0) {
            PriceUpdateInfo settings = m_services.GetPriceUpdateInfo();
            // The reminder falls on midnight of the target day: 7 days chosen at 14:00 on the 10th
            // give the 17th at 0:00. Until then GetDataAgeClass picks the even classes.
            settings.nextUpdate = DateOnly(m_services.Now() + answer.remindDays);
            m_services.SetPriceUpdateInfo(settings);
        }
    }
    return answer.declined;
}

HRESULT CAreaFactorClient::RunDataUpdate(bool showMessages)
{
    std::string project;
    // The plug-in names the project to download from. Without that name there is nothing to ask
    // the server for, so the run ends before any download.
    HRESULT hr = m_matrix ? m_matrix->get_UpdateProjectName(&project) : E_POINTER;
    if (FAILED(hr)) {
        m_mayOfferUpdate = false;
        if (showMessages) ui::MessageBox(LoadMatrixString(IDS_MATRIX_DOWNLOAD_FAILED), {}, ui::MB_OK | ui::MB_ICONERROR);
        return hr;
    }
    const HRESULT result = m_services.UpdateFileFromServer(project, m_zoneFileName);
    // Read after the run, so that writing the settings back keeps changes made to them in the
    // meantime.
    PriceUpdateInfo settings = m_services.GetPriceUpdateInfo();
    if (RunUpdatedTheSettings(result)) {
        const OleDateTime now = m_services.Now();
        settings.lastUpdate = now;
        // A reminder date that has passed moves up to today; one still in the future stays as the
        // user chose it.
        if (settings.nextUpdate < now) settings.nextUpdate = DateOnly(now);
        m_services.SetPriceUpdateInfo(settings);
    }
    const RunMessage message = MessageOfRun(result, settings.tellUserUpdateOk != 0);
    if (showMessages && message.id != 0) {
        std::string text = LoadMatrixString(message.id);
        // A failure says what failed and why, as the update service put it.
        const std::string cause = FAILED(result) ? m_services.LastUpdateFailure() : std::string();
        if (!cause.empty()) text += "\n\n" + cause;
        ui::MessageBox(text, {}, ui::MB_OK | message.icon);
    }
    return result;
}

HRESULT CAreaFactorClient::LoadData()
{
    WaitCursor wait(m_services);
    try {
        const std::string path = GetMatrixDataPath(m_services, m_zoneFileName);
        // Emptied first: if the new file has no readable information, the client shows none
        // instead of that of an earlier zone.
        m_dataInfo.Empty();
        LoadDataInfoTable(path, m_dataInfo); // the factors load without it
        // A forced attach has deleted the lookup, so it has to be built again before the tables
        // are filled.
        EnsureLookup();
        if (!m_lookup) throw CMatrixException();
        HRESULT hr = m_lookup->Reload(path);
        m_loaded = SUCCEEDED(hr);
        m_loadFailed = !m_loaded;
        return hr;
    } catch (...) {
        m_loadFailed = true;
        m_loaded = false;
        return E_FAIL;
    }
}

// Called before an order. S_FALSE means the data needs no question, MATRIX_S_ORDER_WITHOUT_UPDATE
// that the user did not want an update; otherwise the result is that of the update, or of the
// reload after it.
HRESULT CAreaFactorClient::OfferPriceUpdate()
{
    if (!m_matrix) return E_FAIL;
    if (m_zoneFileName.empty()) return E_UNEXPECTED;
    try {
        const int ageClass = DataAgeClass();
        if (ageClass <= AgeRecentlyUpdated) return S_FALSE;
        // Classes 3 and 4 have no readable publish date, so the prices are called estimates.
        // Classes 5 to 8 come from a known age and are called out of date.
        const unsigned question = ageClass <= 4 ? IDS_MATRIX_ORDER_ESTIMATED : IDS_MATRIX_ORDER_OUT_OF_DATE;
        if (ui::MessageBox(LoadMatrixString(question), {}, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
            return MATRIX_S_ORDER_WITHOUT_UPDATE;
        HRESULT hr = RunDataUpdate(true);
        if (FAILED(hr)) return hr;
        return LoadData();
    } catch (const _com_error& e) {
        return e.Error();
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CAreaFactorClient::GetInfoDate(OleDateTime& date) const
{
    if (m_loadFailed) return E_FAIL;
    long minimumAge = 0;
    // Uses the table kept by LoadData and does not open the file again.
    return ReadPublishDate(m_dataInfo, date, minimumAge);
}

HRESULT CAreaFactorClient::GetDataInfo(MatrixDataInfo& info) const
{
    // Set before the fields are read, so a caller can name the file even when its information is
    // unreadable.
    info.fileName = m_zoneFileName;
    long minimumAge = 0;
    return ReadDataInfoFields(m_dataInfo, info, minimumAge);
}

// ---- CAreaFactorHost ----

CAreaFactorHost::CAreaFactorHost(const CLSID& clsid, CMatrixHostServices& services)
    : m_clsid(clsid), m_services(services)
{
}

CAreaFactorHost::~CAreaFactorHost() = default;

int32_t CAreaFactorHost::GetDefaultZone()
{
    // Only a zone other than 0 is kept; while none is found, each call asks the plug-in again.
    if (m_defaultZone == 0) m_defaultZone = ReadDefaultZone(m_clsid);
    return m_defaultZone;
}

HRESULT CAreaFactorHost::GetClient(std::shared_ptr<CMatrixClient>& client)
{
    client.reset();
    const int32_t zone = GetDefaultZone();
    auto it = m_clients.find(zone);
    if (it == m_clients.end()) {
        if (FAILED(GetOrCreateClient(zone, true))) return E_FAIL;
        // Searched again because the load may have pumped messages, and a call made meanwhile can
        // have changed the map.
        it = m_clients.find(zone);
    }
    if (it == m_clients.end() || !it->second) return E_INVALIDARG;
    client = it->second;
    return S_OK;
}

// The load argument also serves as the force flag. A new client is loaded either way; an existing
// one is reloaded only when it is true, and otherwise S_FALSE comes back, whether or not its
// earlier load succeeded.
HRESULT CAreaFactorHost::GetOrCreateClient(int32_t zone, bool load)
{
    if (auto it = m_clients.find(zone); it != m_clients.end()) {
        std::shared_ptr<CAreaFactorClient> client = it->second; // alive through its load
        if (!load || client->IsLoading()) return S_FALSE;
        return client->Load(load);
    }
    std::shared_ptr<CAreaFactorClient> client;
    try {
        client = std::make_shared<CAreaFactorClient>(m_clsid, zone, m_services);
        // Entered before loading, so a call made while a question is open finds this client
        // instead of creating a second one. The entry stays even if the load fails.
        m_clients.emplace(zone, client);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return client->Load(load);
}

HRESULT CAreaFactorHost::GetDataInfo(int32_t zone, MatrixDataInfo& info)
{
    info.description.clear();
    info.copyrightInfo.clear();
    info.publishDate.clear();
    info.editionDate.clear();
    // With false, a client already in the map is used without a reload, while a new one is still
    // loaded.
    if (FAILED(GetOrCreateClient(zone, false))) {
        try {
            // The load failed, but the name of the file that was looked for is still useful to
            // ReadLocationInfo. A failure here just leaves the name as it was.
            GetZoneFileName(m_clsid, zone, info.fileName);
        } catch (...) {
        }
        return E_FAIL;
    }
    std::shared_ptr<CAreaFactorClient> client = FindClient(zone);
    if (!client) return E_INVALIDARG;
    return client->GetDataInfo(info);
}

// Rereads the zones and moves each client whose zone changed to its new key. Nothing is reloaded
// here; ReloadClients does that.
bool CAreaFactorHost::RefreshClients()
{
    bool changed = false;
    for (auto& [zone, client] : m_clients)
        if (client->RereadZone()) changed = true;
    if (!changed) return false;

    // Changed clients are all taken out before one is put back, so an old key cannot block a new
    // one. If the clients of zones 5 and 7 both move to 9, the first one moved takes the place and
    // the other is dropped from the map.
    std::vector<std::shared_ptr<CAreaFactorClient>> moved;
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (it->second->GetZone() != it->first) {
            moved.push_back(std::move(it->second));
            it = m_clients.erase(it);
        } else {
            ++it;
        }
    }
    // A client whose new zone already has one goes; maps that named it see it gone.
    for (auto& client : moved) m_clients.emplace(client->GetZone(), std::move(client));
    m_defaultZone = ReadDefaultZone(m_clsid);
    return true;
}

void CAreaFactorHost::ReloadClients()
{
    // A copy: a load may show a question that pumps messages.
    auto clients = m_clients;
    // A forced load creates a new plug-in object with the client's present zone and asks it for
    // the file name again, so a zone changed by RefreshClients takes effect here.
    for (auto& [zone, client] : clients) client->Load(true);
}

// Drops only the host's share: a client in use elsewhere lives on until its last owner lets go,
// and then weak references to it expire.
void CAreaFactorHost::DeleteClients() { m_clients.clear(); }

// Gives a plug-in object set up from the stored defaults and independent of the clients, or null
// when a required step fails.
ComPtr<IUnknown> CAreaFactorHost::CreateDefaultMatrixObject()
{
    ComPtr<IMatrix> matrix;
    if (FAILED(MakePluginObject(m_clsid, matrix))) return {};
    try {
        HRESULT hr = matrix->LoadFromRegistry("Default");
        if (FAILED(hr)) _com_issue_error(hr);
        int32_t zone = 0;
        if (FAILED(matrix->get_ZoneID(&zone))) return {};
        ComPtr<IMatrix2> matrix2;
        hr = matrix.As(matrix2);
        // The second interface is optional: without it the store filter is skipped, but other
        // errors end the call.
        if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
        uint16_t bookCode = 0;
        if (matrix2 && m_services.FindMatrixCostBook(m_clsid, bookCode)) {
            hr = matrix2->put_StoreFilter(bookCode);
            // A plug-in may leave the filter unimplemented and still be used; any other failure
            // gives no object.
            if (FAILED(hr) && hr != E_NOTIMPL) return {};
        }
        ComPtr<IUnknown> object;
        hr = matrix.As(object);
        if (FAILED(hr)) _com_issue_error(hr);
        return object;
    } catch (const _com_error&) {
        return {};
    }
}

int CAreaFactorHost::AddPropertyObject(std::vector<ComPtr<IUnknown>>& objects)
{
    ComPtr<IUnknown> object = CreateDefaultMatrixObject();
    // Here 1 means that no object could be made and the list is unchanged; 0 means one was added.
    if (!object) return 1;
    objects.push_back(std::move(object));
    return 0;
}

bool CAreaFactorHost::IsMatrixAvailable()
{
    try {
        ComPtr<IMatrix> matrix;
        if (FAILED(MakePluginObject(m_clsid, matrix))) return false;
        ComPtr<platform::com::ISpecifyPropertyPages> pages;
        matrix.As(pages); // the pages are optional
        return true;
    } catch (...) {
        return false;
    }
}

std::shared_ptr<CAreaFactorClient> CAreaFactorHost::FindClient(int32_t zone) const
{
    auto it = m_clients.find(zone);
    return it == m_clients.end() ? nullptr : it->second;
}

std::vector<int32_t> CAreaFactorHost::GetZones() const
{
    std::vector<int32_t> zones;
    for (const auto& [zone, client] : m_clients) zones.push_back(zone);
    return zones;
}

// ---- the "Location Info" texts ----

LocationInfoTexts ReadLocationInfo(CMatrixHost* host, int32_t zone)
{
    LocationInfoTexts texts;
    MatrixDataInfo info;
    if (!host || FAILED(host->GetDataInfo(zone, info))) {
        // The name may be known although the data could not be read: file "x" then shows as "x
        // (Not Found)". The other texts stay empty.
        texts.fileName = info.fileName.empty() ? "Data File Not Found" : info.fileName + " (Not Found)";
        return texts;
    }
    texts.fileName = info.fileName;
    texts.editionDate = info.editionDate;
    texts.publishDate = info.publishDate;
    texts.copyright = info.copyrightInfo;
    texts.description = info.description;
    return texts;
}
