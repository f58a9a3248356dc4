// The main window's settings table: LoadSettings spreads it over the window, the program-wide
// values, the converter and the report control; SaveSettings collects it back.
//
// Each value falls back to the same name in the toolkit settings area, then to the table's
// default. A stored value that does not convert to its setting's type gives the default; number
// texts are read without regard to the locale.
#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qlt/MainWindow.h"
#include "jobcost/qlt/Startup.h"
#include "jobcost/qlt/clsRegistry.h"
#include "platform/base/base.h"

#include <climits>
#include <cmath>

namespace qlt {

using platform::registry::REG_SZ;

namespace {

// True is stored as -1 and false as 0; when reading, any number other than 0 counts as true.
constexpr int32_t kTrue = -1;

// A whole number is taken as it is and a text only if it is numeric: "12.5" gives 12.5, "abc"
// gives nothing. A text that passes IsNumeric but fails in CDbl also gives nothing, so callers
// need no handler of their own.
std::optional<double> NumberOf(const SettingValue& value)
{
    if (const auto* number = std::get_if<int32_t>(&value)) return *number;
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (!qbxmlkit::IsNumeric(*text)) return std::nullopt;
        try {
            return qbxmlkit::CDbl(*text);
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The words True and False are tried first, in any case, then numbers: "-1" and "2" are true, "0"
// is false, and "yes" gives nothing, which sends the caller to its default.
std::optional<bool> BoolOf(const SettingValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (platform::EqualNoCase(*text, "True")) return true;
        if (platform::EqualNoCase(*text, "False")) return false;
    }
    if (auto number = NumberOf(value)) return *number != 0;
    return std::nullopt;
}

std::optional<int32_t> WholeOf(const SettingValue& value, int32_t low = INT32_MIN, int32_t high = INT32_MAX)
{
    auto number = NumberOf(value);
    if (!number) return std::nullopt;
    // Under the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4.
    double rounded = std::nearbyint(*number);
    // Checked while still a double, because casting an out-of-range double to int32_t is
    // undefined. A value outside the range is rejected, not moved to the nearest limit.
    if (rounded < low || rounded > high) return std::nullopt;
    return static_cast<int32_t>(rounded);
}

// Reads one value: the toolkit area's text as the fallback, then the program's key.
class SettingsReader {
public:
    SettingValue Read(const std::string& name, const SettingValue& fallback)
    {
        return m_registry.GetSetting(kAppName, kSettingsSection, name, fallback);
    }
    std::string Fallback(const std::string& name, const std::string& defaultText)
    {
        return GetToolkitSetting(kAppName, kSettingsSection, name, defaultText);
    }
    // The toolkit area's text is converted first and its result handed to Read as the fallback.
    // With default true and "False" in the toolkit area, a name absent from the program's key
    // gives false. A value in the program's key that does not convert gives defaultValue, not the
    // toolkit area's value.
    bool Bool(const std::string& name, bool defaultValue)
    {
        bool fallback = BoolOf(Fallback(name, defaultValue ? "True" : "False")).value_or(defaultValue);
        return BoolOf(Read(name, fallback ? kTrue : 0)).value_or(defaultValue);
    }
    // The range applies to both sources. WindowState, read with 0 to 2 and default 2, turns a
    // stored 5 into 2.
    int32_t Whole(const std::string& name, int32_t defaultValue, int32_t low = INT32_MIN, int32_t high = INT32_MAX)
    {
        int32_t fallback = WholeOf(Fallback(name, std::to_string(defaultValue)), low, high).value_or(defaultValue);
        return WholeOf(Read(name, fallback), low, high).value_or(defaultValue);
    }
    // The fallback is passed as text so that its fraction survives. The result is narrowed to
    // single precision even though it is returned as a double.
    double Single(const std::string& name, double defaultValue)
    {
        double fallback = NumberOf(Fallback(name, qbxmlkit::CStr(defaultValue))).value_or(defaultValue);
        return static_cast<float>(NumberOf(Read(name, qbxmlkit::CStr(fallback))).value_or(defaultValue));
    }
    std::string Text(const std::string& name, const std::string& defaultValue)
    {
        return SettingText(Read(name, Fallback(name, defaultValue)));
    }

private:
    clsRegistry m_registry;
};

class SettingsWriter {
public:
    // Leaves the stored type to SaveSetting, whereas Text names REG_SZ explicitly.
    void Automatic(const std::string& name, int32_t value)
    {
        m_registry.SaveSetting(kAppName, kSettingsSection, name, value);
    }
    void Flag(const std::string& name, bool value) { Automatic(name, value ? kTrue : 0); }
    void Text(const std::string& name, const std::string& value)
    {
        int32_t type = REG_SZ;
        m_registry.SaveSetting(kAppName, kSettingsSection, name, value, &type);
    }

private:
    clsRegistry m_registry;
};

using TextGetter = std::string (estreader::IQLTConverter::*)();
using TextSetter = void (estreader::IQLTConverter::*)(const std::string&);

// One row ties a setting's name to the converter's getter and setter, so that loading and saving
// can loop over the accounts. The getter and setter share one overloaded name; the two pointer
// types select the right overload.
struct AccountNameSetting {
    const char* name;
    TextGetter get;
    TextSetter set;
    // The account's bit in the converter's AccountNamesUnset mask.
    int32_t bit;
};

// In the order LoadSettings reads them; SaveSettings writes income names first.
const AccountNameSetting kAccountNames[] = {
    {"QBMaterialExpense", &estreader::IQLTConverter::QBMaterialExpense, &estreader::IQLTConverter::QBMaterialExpense, 4},
    {"QBLaborExpense", &estreader::IQLTConverter::QBLaborExpense, &estreader::IQLTConverter::QBLaborExpense, 16},
    {"QBEquipmentExpense", &estreader::IQLTConverter::QBEquipmentExpense, &estreader::IQLTConverter::QBEquipmentExpense, 64},
    {"QBSubcontractExpense", &estreader::IQLTConverter::QBSubcontractExpense, &estreader::IQLTConverter::QBSubcontractExpense, 256},
    {"QBMaterialIncome", &estreader::IQLTConverter::QBMaterialIncome, &estreader::IQLTConverter::QBMaterialIncome, 2},
    {"QBLaborIncome", &estreader::IQLTConverter::QBLaborIncome, &estreader::IQLTConverter::QBLaborIncome, 8},
    {"QBEquipmentIncome", &estreader::IQLTConverter::QBEquipmentIncome, &estreader::IQLTConverter::QBEquipmentIncome, 32},
    {"QBSubcontractIncome", &estreader::IQLTConverter::QBSubcontractIncome, &estreader::IQLTConverter::QBSubcontractIncome, 128},
    {"QBOverhead", &estreader::IQLTConverter::QBOverhead, &estreader::IQLTConverter::QBOverhead, 512},
    {"QBContingency", &estreader::IQLTConverter::QBContingency, &estreader::IQLTConverter::QBContingency, 1024},
    {"QBProfit", &estreader::IQLTConverter::QBProfit, &estreader::IQLTConverter::QBProfit, 2048},
    {"QBTaxMaterial", &estreader::IQLTConverter::TaxAccountMaterial, &estreader::IQLTConverter::TaxAccountMaterial, 4096},
    {"QBTaxLabor", &estreader::IQLTConverter::TaxAccountLabor, &estreader::IQLTConverter::TaxAccountLabor, 8192},
    {"QBTaxEquipment", &estreader::IQLTConverter::TaxAccountEquipment, &estreader::IQLTConverter::TaxAccountEquipment, 16384},
    {"QBTaxSubcontract", &estreader::IQLTConverter::TaxAccountSubcontract, &estreader::IQLTConverter::TaxAccountSubcontract, 32768},
    {"QBTaxContract", &estreader::IQLTConverter::TaxAccountContract, &estreader::IQLTConverter::TaxAccountContract, 65536},
};
// Positions in kAccountNames: 4 to 7 are the income rows, 0 to 3 the expense rows. Each row must
// appear here once. A row added to the table but not here would be loaded and never saved, and
// moving rows changes what these numbers select.
constexpr int kSaveOrder[] = {4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15};

template <class Enum>
Enum DetailLevel(SettingsReader& in, const char* name, Enum defaultValue)
{
    // The range check comes before the cast, so a stored number outside 0 to 2 yields defaultValue
    // and not an enum value without a name.
    return static_cast<Enum>(in.Whole(name, defaultValue, 0, 2));
}

} // namespace

// Reads the whole table in one pass and hands each value on at once. The view and the converter
// must exist by now, while the report may be absent. QbProgramFolder must already hold its value,
// because it is the default for SaveBrowsePath.
void frmMain::LoadSettings()
{
    SettingsReader in;
    estreader::IQLTConverter& conv = Converter();
    MainLeft = in.Single("MainLeft", 500);
    MainTop = in.Single("MainTop", 500);
    MainWidth = in.Single("MainWidth", 7500);
    MainHeight = in.Single("MainHeight", 6000);
    SettingsWindowState = static_cast<int16_t>(in.Whole("WindowState", 2, 0, 2));
    const ScreenMetrics screen = m_view.Screen();
    // The stored placement is in twips and the view wants pixels. At 15 twips per pixel a width of
    // 7500 becomes 500 pixels, a height of 6000 becomes 400, and a left edge of 500 becomes 33.
    m_view.SetPlacement({static_cast<int>(std::lround(MainLeft / screen.twipsPerPixelX)),
                         static_cast<int>(std::lround(MainTop / screen.twipsPerPixelY)),
                         static_cast<int>(std::lround(MainWidth / screen.twipsPerPixelX)),
                         static_cast<int>(std::lround(MainHeight / screen.twipsPerPixelY))});
    m_view.SetWindowState(SettingsWindowState);

    Globals.AlwaysCheckQbComm = in.Bool("AlwaysCheckQbComm", true);
    Globals.AlwaysUseSameCoFile = in.Bool("AlwaysUseSameCoFile", true);
    Globals.CompanyFilePath = in.Text("CompanyFilePath", "*_*");
    // The converter and Globals start with the same path; SaveSettings later compares the two.
    conv.CoFilePath(Globals.CompanyFilePath);
    Globals.CompanyFileTitle = in.Text("CompanyFileTitle", "*_*");
    Globals.ItemPricesAdd = in.Bool("ItemPricesAdd", true);
    Globals.ItemPricesOverwrite = in.Bool("ItemPricesOverwrite", false);

    if (m_report) {
        m_report->CompanyName(in.Text("CompanyName", ""));
        m_report->CompanyAddress(in.Text("CompanyAddress", ""));
        m_report->CompanyAddress2(in.Text("CompanyAddress2", ""));
        m_report->CompanyCityStateAndZip(in.Text("CompanyCityStateAndZip", ""));
        m_report->CompanyPhoneNumber(in.Text("CompanyPhoneNumber", ""));
        m_report->CompanyLicenseNumber(in.Text("CompanyLicenseNumber", ""));
    } else {
        // Without a report the values are still looked up, in the same order, and dropped.
        for (const char* name : {"CompanyName", "CompanyAddress", "CompanyAddress2", "CompanyCityStateAndZip",
                                 "CompanyPhoneNumber", "CompanyLicenseNumber"})
            in.Text(name, "");
    }
    // The zoom's default follows the screen width in pixels.
    const int32_t zoomDefault = std::lround(screen.widthPixels) == 640 ? 75 : 100;
    // Read as text with an empty default, so that a missing value can be told from a stored one
    // and replaced by the screen's default.
    std::string zoomText = in.Text("PreviewZoomFactor", "");
    if (zoomText.empty()) zoomText = std::to_string(zoomDefault);
    // Limited to 16 bits, the width SaveSettings writes: a stored 40000 is above 32767 and gives
    // zoomDefault.
    const int32_t zoom = WholeOf(zoomText, INT16_MIN, INT16_MAX).value_or(zoomDefault);
    const std::string title = in.Text("DocumentTitle", "Estimate");
    const bool isEstimate = in.Bool("IsEstimate", true);
    if (m_report) {
        m_report->PreviewScaleFactor(zoom);
        m_report->PrinterDocumentTitle(title);
        m_report->IsEstimate(isEstimate);
    }

    OpenBrowsePath = in.Text("OpenBrowsePath", "*_*");
    SaveBrowsePath = in.Text("SaveBrowsePath", QbProgramFolder);
    AutomaticMode(in.Bool("AutomaticMode", false));

    conv.Estimate(in.Bool("SaveAsEstimate", true));
    conv.InclClassNames(in.Bool("InclClassNames", true));
    // The stored number is the last one used; the next is proposed.
    conv.EstimateNumber(in.Whole("EstimateNumber", 0, INT32_MIN, INT32_MAX - 1) + 1);
    conv.ItemNameNumber(in.Bool("ItemNameNumber", false));
    conv.ItemHavePrefix(in.Bool("ItemHavePrefix", false));
    conv.ItemNamePrefix(in.Text("ItemNamePrefix", "E"));
    // Only 0 selects the beginning; other numbers, and texts that do not convert, select the end.
    conv.ItemNameType(in.Whole("ItemNameType", 1) == 0 ? estreader::typeBeginning : estreader::typeEnd);
    conv.MaterialCosts(DetailLevel(in, "MaterialCosts", estreader::SubtotalsOnly));
    conv.LaborCosts(DetailLevel(in, "LaborCosts", estreader::SubtotalsOnly));
    conv.EquipmentCosts(DetailLevel(in, "EquipmentCosts", estreader::SubtotalsOnly));
    conv.SubcontractCosts(DetailLevel(in, "SubcontractCosts", estreader::SubtotalsOnly));
    conv.TaxCosts(DetailLevel(in, "TaxCosts", estreader::SubtotalsOnly));
    conv.Markup(DetailLevel(in, "Markup", estreader::MarkupEndEstimate));
    conv.OmitTextDescription(in.Bool("OmitTextDescription", false));
    ShowRecommendedCrew(in.Bool("ShowRecommendedCrew", false));
    conv.ItemSubtotalsOnly(in.Bool("ItemSubtotalsOnly", false));

    for (const AccountNameSetting& account : kAccountNames) (conv.*account.set)(in.Text(account.name, "*_*"));
    // Read directly from the program's key, so unlike the other settings this one does not consult
    // the toolkit area.
    conv.WriteTaxTrailer(BoolOf(in.Read("QBWriteTaxTrailer", kTrue)).value_or(true));
}

// Writes the values from where they live now: the view, Globals, the converter and the report.
// Several are written only under a condition, and a skipped name keeps what was stored before.
void frmMain::SaveSettings()
{
    SettingsWriter out;
    estreader::IQLTConverter& conv = Converter();
    const int state = m_view.WindowState();
    // Only the normal state has a placement worth keeping. Closed in another state, the window
    // leaves the last normal placement stored.
    if (state == 0) {
        const WindowPlacement p = m_view.Placement();
        const ScreenMetrics screen = m_view.Screen();
        // Pixels back to twips, the reverse of LoadSettings. Rounding can shift a value once: 500
        // was loaded as 33 pixels at 15 twips each and is written as 495, which then loads as 33
        // again.
        out.Automatic("MainLeft", static_cast<int32_t>(std::lround(p.left * screen.twipsPerPixelX)));
        out.Automatic("MainTop", static_cast<int32_t>(std::lround(p.top * screen.twipsPerPixelY)));
        out.Automatic("MainWidth", static_cast<int32_t>(std::lround(p.width * screen.twipsPerPixelX)));
        out.Automatic("MainHeight", static_cast<int32_t>(std::lround(p.height * screen.twipsPerPixelY)));
    }
    // State 1 is written as 0, so the program does not store it for the next start.
    out.Automatic("WindowState", state == 2 ? 2 : 0);
    out.Flag("AlwaysCheckQbComm", Globals.AlwaysCheckQbComm);
    out.Flag("AlwaysUseSameCoFile", Globals.AlwaysUseSameCoFile);
    // The path is kept only while the converter still uses the program-wide one. Otherwise the
    // default from LoadSettings is written, and the next start behaves as if no path had been
    // stored.
    out.Text("CompanyFilePath", conv.CoFilePath() == Globals.CompanyFilePath ? Globals.CompanyFilePath : "*_*");
    out.Text("CompanyFileTitle", Globals.CompanyFileTitle);
    out.Flag("ItemPricesAdd", Globals.ItemPricesAdd);
    out.Flag("ItemPricesOverwrite", Globals.ItemPricesOverwrite);
    // Without a report there are no current values to write, so the stored ones stay untouched.
    if (m_report) {
        out.Text("CompanyName", m_report->CompanyName());
        out.Text("CompanyAddress", m_report->CompanyAddress());
        out.Text("CompanyAddress2", m_report->CompanyAddress2());
        out.Text("CompanyCityStateAndZip", m_report->CompanyCityStateAndZip());
        out.Text("CompanyPhoneNumber", m_report->CompanyPhoneNumber());
        out.Text("CompanyLicenseNumber", m_report->CompanyLicenseNumber());
        out.Automatic("PreviewZoomFactor", static_cast<int16_t>(m_report->PreviewScaleFactor()));
        out.Text("DocumentTitle", m_report->PrinterDocumentTitle());
        out.Flag("IsEstimate", m_report->IsEstimate());
    }
    out.Text("OpenBrowsePath", OpenBrowsePath);
    out.Text("SaveBrowsePath", SaveBrowsePath);
    out.Flag("AutomaticMode", m_automaticMode);
    out.Flag("SaveAsEstimate", conv.Estimate());
    out.Flag("InclClassNames", conv.InclClassNames());
    // Stored only if WriteIifFile succeeded in this run. With 41 stored and 42 proposed, a run
    // that writes no IIF file leaves 41, and 42 is proposed again.
    if (IifWrittenSinceStart) out.Automatic("EstimateNumber", conv.EstimateNumber());
    out.Flag("ItemNameNumber", conv.ItemNameNumber());
    out.Flag("ItemHavePrefix", conv.ItemHavePrefix());
    out.Text("ItemNamePrefix", conv.ItemNamePrefix());
    // Reduced to the 0 or 1 that LoadSettings tells apart.
    out.Automatic("ItemNameType", conv.ItemNameType() == 0 ? 0 : 1);
    out.Automatic("MaterialCosts", conv.MaterialCosts());
    out.Automatic("LaborCosts", conv.LaborCosts());
    out.Automatic("EquipmentCosts", conv.EquipmentCosts());
    out.Automatic("SubcontractCosts", conv.SubcontractCosts());
    out.Automatic("TaxCosts", conv.TaxCosts());
    out.Automatic("Markup", conv.Markup());
    out.Flag("OmitTextDescription", conv.OmitTextDescription());
    out.Flag("ShowRecommendedCrew", ShowRecommendedCrew());
    out.Flag("ItemSubtotalsOnly", conv.ItemSubtotalsOnly());
    for (int index : kSaveOrder) {
        const AccountNameSetting& account = kAccountNames[index];
        // Accounts still unset are skipped. A mask of 10 is 8 + 2, so QBLaborIncome and
        // QBMaterialIncome are left as stored and the rest are written.
        if ((conv.AccountNamesUnset() & account.bit) == 0) out.Text(account.name, (conv.*account.get)());
    }
    out.Flag("QBWriteTaxTrailer", conv.WriteTaxTrailer());
}

} // namespace qlt
