// The converter's options, account names, job fields, estimate intake and crew codes.
#include "jobcost/estreader/QLTConverter.h"

#include "jobcost/estreader/LineHelpers.h"
#include "jobcost/formatshift/FormatShift.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "platform/base/base.h"
#include "platform/file/read.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <limits>

namespace estreader {

using namespace qbxmlkit;

namespace {

// What LetAccountName needs for one account: the name used when none is given, the
// AccountNamesUnset bit that tells the default is in use, and whether a change makes the IIF text
// stale.
struct AccountNameRule {
    const char* defaultName;
    int32_t bit;
    bool marksIif; // the eleven account names mark the IIF text; the tax names do not
};

// Indexed by AccountName, so the rows must stay in the order of that enum; a row out of place
// would pair a name with another account's default and bit. The three markup accounts share one
// default name but keep separate bits.
constexpr AccountNameRule kAccountNameRules[kAccountNameCount] = {
    {"Site Material Income", kBitMaterialIncome, true},
    {"Site Material COGS", kBitMaterialExpense, true},
    {"Site Labor Income", kBitLaborIncome, true},
    {"Site Labor COGS", kBitLaborExpense, true},
    {"Site Equipment Income", kBitEquipmentIncome, true},
    {"Site Equipment COGS", kBitEquipmentExpense, true},
    {"Site Subcontract Income", kBitSubcontractIncome, true},
    {"Site Subcontract COGS", kBitSubcontractExpense, true},
    {"Markup Income", kBitOverhead, true},
    {"Markup Income", kBitContingency, true},
    {"Markup Income", kBitProfit, true},
    {"Material Tax", kBitTaxMaterial, false},
    {"Labor Tax", kBitTaxLabor, false},
    {"Equipment Tax", kBitTaxEquipment, false},
    {"Subcontract Tax", kBitTaxSubcontract, false},
    {"Contract Tax", kBitTaxContract, false},
};

// Raised both when the converter fails and when a totals record holds an amount that cannot be
// read or carried, in each case with kConverterSource as the source.
constexpr int32_t kConversionFailed = 10000;
constexpr const char* kConverterSource = "FormatShift";
constexpr const char* kCrewCodesSource = "QLTConverter.ReadCrewCodes";
constexpr int32_t kFirstLineCapacity = 512;
constexpr int32_t errFileNotFound = 53;

// The crew-code key of a code: codes with lower-case letters get "1" appended, so that AB and ab
// stay apart under the case-blind comparison.
std::string CrewCodeKey(const std::string& code)
{
    // "ab" becomes "ab1" while "AB" stays "AB". The table and the look-up must both build their
    // keys here, or a lower-case code would not be found.
    return UCase(code) != code ? code + "1" : code;
}

std::string FieldOf(const std::vector<std::string>& fields, size_t n)
{
    // A field past the array reads as empty, the same as a field the record left blank.
    return n < fields.size() ? fields[n] : std::string();
}

// A decimal text ("-1339257558.1200") rounded to the cent, halves away from zero, exactly; none for
// a text that is not such a number or is beyond what a Currency holds (*tooLarge then says which).
std::optional<Currency> ExactCents(std::string_view text, bool* tooLarge = nullptr)
{
    if (tooLarge) *tooLarge = false;
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    // Wider than the 64-bit limit tested below, so one more digit, or the two padding steps,
    // cannot overflow before the test is made.
    __int128 cents = 0;
    // decimals is -1 until the point is seen, then counts the digits after it; a second point
    // falls through to the digit test and rejects the text.
    int decimals = -1, digits = 0;
    bool up = false; // the third decimal is 5 or more: half a cent or more dropped
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        ++digits;
        // Digits from the third decimal on are dropped, and only the third decides the rounding:
        // "12.345" keeps 1234 cents and rounds up to 1235, while "12.3449" stays 1234.
        if (decimals >= 2) {
            if (decimals == 2) up = c >= '5';
            ++decimals;
            continue;
        }
        cents = cents * 10 + (c - '0');
        if (cents > INT64_MAX) {
            // The loop stops early here, so the remaining characters are checked first: only a
            // text that goes on as digits and points is reported as too large, anything else as no
            // number.
            if (tooLarge) *tooLarge = text.substr(at).find_first_not_of("0123456789.") == std::string_view::npos;
            return std::nullopt;
        }
        if (decimals >= 0) ++decimals;
    }
    // Rejects an empty text, a lone "-" and a lone ".", which would otherwise pass as 0.
    if (digits == 0) return std::nullopt;
    // Pads to whole cents: "5" has no decimals and is multiplied twice to 500, "5.2" once from 52
    // to 520.
    for (int k = std::max(decimals, 0); k < 2; ++k) cents *= 10;
    cents += up ? 1 : 0;
    // Currency counts ten-thousandths, so the cents must still fit after the multiplication by
    // 100. The sign is applied last, which gives both directions the same limit.
    if (cents > INT64_MAX / 100) {
        if (tooLarge) *tooLarge = true;
        return std::nullopt;
    }
    const int64_t value = static_cast<int64_t>(cents) * 100;
    return Currency{negative ? -value : value};
}

} // namespace

QLTConverter::QLTConverter()
{
    m_myErr = NewMyErr();
    QbXmlResetCustomer();
    QbXmlResetJob();
    QbXmlResetItems();
    QbXmlResetAccounts();
    QbXmlResetEstimate();
    QbXmlResetInvoice();
}

QLTConverter::~QLTConverter() = default;

ComPtr<QLTConverter> NewQLTConverter()
{
    return ComPtr<QLTConverter>(new QLTConverter);
}

IclsMyErr& QLTConverter::Err()
{
    if (!m_myErr) RaiseRuntimeError(errObjectNotSet);
    return *m_myErr.Get();
}

void QLTConverter::MyErr(IclsMyErr* value)
{
    // A null value is accepted here; the next use through Err() then raises 91.
    m_myErr = ComPtr<IclsMyErr>(value);
}

void QLTConverter::QltPath(const std::string& value)
{
    m_qltPath = value;
    // The path also goes to GlobalAppPath, so setting it has an effect outside this object.
    GlobalAppPath(value);
}

void QLTConverter::WorkingWithItem(bool value)
{
    m_workingWithItem = value;
    // Leaving an item drops its running price and tax sums, so the next item starts from zero;
    // entering one leaves them as they are.
    if (!value) {
        m_sections.ItemPriceSum = m_sections.ItemTaxSum = Currency{};
        m_sections.ItemTaxes = {};
    }
}

void QLTConverter::UseQbXmlItemNames(bool value)
{
    if (m_useQbXmlItemNames == value) return;
    m_useQbXmlItemNames = value;
    m_previewChanged = true;
}

// The bit is tested before it is added or subtracted because the mask is kept by arithmetic:
// adding a bit of 4 twice would give 8 and mark another account. A mask of 0 changes nothing.
void QLTConverter::SetAccountNameUnset(int32_t mask)
{
    int32_t bit = mask < 0 ? -mask : mask;
    bool set = (AccountNamesUnset() & bit) != 0;
    if (mask > 0 && !set)
        AccountNamesUnset(AccountNamesUnset() + bit);
    else if (mask < 0 && set)
        AccountNamesUnset(AccountNamesUnset() - bit);
}

void QLTConverter::LetAccountName(AccountName name, const std::string& value)
{
    const AccountNameRule& rule = kAccountNameRules[name];
    // An empty value and "*_*" both mean that no name was given: the default is stored and the
    // account's unset bit is set. A real name clears the bit again.
    if (value.empty() || value == "*_*") {
        m_accountNames[name] = rule.defaultName;
        SetAccountNameUnset(rule.bit);
    } else {
        m_accountNames[name] = value;
        SetAccountNameUnset(-rule.bit);
    }
    // The flags are set even when the name is the same as before, since the old value is not
    // compared.
    if (rule.marksIif) m_iifBodyChanged = m_iifListsChanged = true;
}

void QLTConverter::LetJobField(std::string& field, const std::string& value)
{
    // An unchanged value returns early, so a host that writes all its fields back does not make
    // the preview and the IIF lists stale.
    if (field == value) return;
    field = value;
    m_previewChanged = m_iifListsChanged = true;
}

void QLTConverter::Company(const std::string& value)
{
    m_company = value;
    m_iifListsChanged = true;
}

std::string QLTConverter::CustomerName()
{
    std::string name;
    for (const std::string* part : {&m_firstName, &m_middleInitial, &m_lastName}) {
        // Empty parts are passed over before the blank is added, so a missing middle initial
        // leaves no double blank and a missing first name no leading one.
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    return name;
}

void QLTConverter::EstimateNumber(int32_t value)
{
    if (m_estimateNumber == value) return;
    m_estimateNumber = value;
    m_previewChanged = m_iifBodyChanged = true;
}

void QLTConverter::IsEstimate(bool value)
{
    if (m_isEstimate == value) return;
    m_isEstimate = value;
    m_iifBodyChanged = m_iifListsChanged = true;
}

void QLTConverter::InclClassNames(bool value)
{
    if (m_inclClassNames == value) return;
    m_inclClassNames = value;
    m_iifBodyChanged = true;
}

void QLTConverter::QBSalesTax(const std::string& value)
{
    if (m_qbSalesTax == value) return;
    m_qbSalesTax = value;
    m_iifBodyChanged = true;
}

void QLTConverter::ClearJobInformation(bool& bBumpEstimate)
{
    // The overflow is found before anything is emptied, so a failed call changes nothing.
    if (bBumpEstimate && m_estimateNumber == std::numeric_limits<int32_t>::max()) RaiseRuntimeError(errOverflow);
    for (std::string* field : {&m_company, &m_firstName, &m_middleInitial, &m_lastName, &m_streetAddress,
                               &m_secondAddressLine, &m_cityStateZip, &m_city, &m_state, &m_zip, &m_jobName})
        field->clear();
    if (bBumpEstimate) ++m_estimateNumber;
}

std::string QLTConverter::TotalAmount()
{
    // The running total holds sales as negative amounts, so the sign is turned for display: a held
    // total of -1250 reads as 1250.
    return CStr(Currency{-m_sections.TransactionTotal.tenThousandths});
}

int32_t QLTConverter::ParseFields(const std::string& sString, std::vector<std::string>& sFields,
                                  const std::string& sSeparator)
{
    // The namespace must be written out: inside the class the plain name finds this method, which
    // would then call itself without end.
    return estreader::ParseFields(sString, sFields, sSeparator);
}

bool QLTConverter::ClosingSubtotal(std::optional<bool> value)
{
    if (value) m_closingSubtotal = *value;
    return m_closingSubtotal;
}

// --- Estimate intake ---------------------------------------------------------------------------

void QLTConverter::EstFilename(const std::string& value)
{
    std::string previous = m_estFilename;
    // The name is stored before the reading because ConvertEstFile takes the file name from this
    // member; previous puts it back when the reading fails.
    m_estFilename = value;
    std::vector<std::string> lines;
    int32_t count = 0;
    // A copy of the held settings, so texts that a reading leaves alone carry over, while a failed
    // reading spoils only the copy.
    EstimateSettings settings = m_settings;
    try {
        ConvertEstFile(lines, count, settings);
    } catch (const _com_error& failure) {
        // Restored before the error is raised again, as Raise may leave this block by throwing.
        m_estFilename = previous;
        Err().Raise(&failure);
        throw;
    }
    CommitEstimate(std::move(lines), count, std::move(settings));
}

void QLTConverter::LoadJobCostText(const std::string& text, const std::string& adjusted)
{
    std::vector<std::string> lines;
    int32_t count = 0;
    EstimateSettings settings = m_settings;
    SplitJobCostText(text, lines, count);
    ReadEstimateSettings(lines, count, settings);
    // The adjusted text replaces only the figures, and only when a column factor differs from 1.
    // Without it, the figures already read from the plain text stand.
    if (HasColumnFactors(settings) && !adjusted.empty()) {
        std::vector<std::string> adjustedLines;
        int32_t adjustedCount = 0;
        SplitJobCostText(adjusted, adjustedLines, adjustedCount);
        settings.Figures = ReadEstimateFigures(adjustedLines, adjustedCount);
    }
    CommitEstimate(std::move(lines), count, std::move(settings));
}

void QLTConverter::CommitEstimate(std::vector<std::string> lines, int32_t count, EstimateSettings settings)
{
    m_estLines = std::move(lines);
    m_estLineCount = count;
    m_settings = std::move(settings);
    // A new estimate makes the preview, its body and both parts of the IIF text stale together,
    // even when the same file is read again.
    m_previewChanged = m_previewBodyChanged = m_iifBodyChanged = m_iifListsChanged = true;
}

void QLTConverter::ConvertEstFile(std::vector<std::string>& lines, int32_t& count, EstimateSettings& settings)
{
    ComPtr<formatshift::IOleEstimateConverter> converter;
    // The code below uses the converter without another test, so it relies on Raise throwing and
    // not returning.
    if (FAILED(platform::com::CoCreateInstance(kEstimateConverterProgId, converter)) || !converter)
        Err().Raise(nullptr, kConversionFailed, kConverterSource,
                    "Unable to reference FormatShift.dll server component. Please check that it is registered "
                    "correctly.");

    std::string text;
    // The last argument selects the text: FALSE gives it without the column factors, TRUE with
    // them. Anything other than S_OK counts as failure, other success codes included.
    if (converter->ConvertEstimate(m_estFilename, text, FALSE) != S_OK)
        Err().Raise(nullptr, kConversionFailed, kConverterSource, "Conversion of Est file '" + m_estFilename + "' failed.");

    SplitJobCostText(text, lines, count);

    // The debug copy is written before the settings are read, so it is there to look at when a bad
    // value makes that reading fail.
    if (m_debugMode) {
        std::ofstream copy(m_estFilename + ".txt", std::ios::binary | std::ios::trunc);
        for (int32_t i = 1; i <= count && copy; ++i) copy << lines[static_cast<size_t>(i)] << "\r\n";
        // Flushed before the test, so that a write error still waiting in the buffer is noticed.
        copy.flush();
        if (!copy) RaiseRuntimeError(errPathFileAccess);
    }
    ReadEstimateSettings(lines, count, settings);
    // The lines are priced with the column factors; so are the figures they must end at.
    if (HasColumnFactors(settings)) {
        std::string adjusted;
        if (converter->ConvertEstimate(m_estFilename, adjusted, TRUE) != S_OK)
            Err().Raise(nullptr, kConversionFailed, kConverterSource,
                        "Conversion of Est file '" + m_estFilename + "' failed.");
        std::vector<std::string> adjustedLines;
        int32_t adjustedCount = 0;
        SplitJobCostText(adjusted, adjustedLines, adjustedCount);
        // From the adjusted text only the totals are taken; the lines and all other settings stay
        // those of the first conversion.
        settings.Figures = ReadEstimateFigures(adjustedLines, adjustedCount);
    }
}

bool QLTConverter::HasColumnFactors(const EstimateSettings& s)
{
    // An exact comparison works here because the factors come from text and "1.00" converts to
    // exactly 1. Factors that were only reset are 0 and count as changed, so ask this after the
    // settings were read.
    for (double factor : {s.AdjustHours, s.AdjustMaterial, s.AdjustLabor, s.AdjustEquipment, s.AdjustTotal})
        if (factor != 1) return true;
    return false;
}

EstimateFigures QLTConverter::ReadEstimateFigures(const std::vector<std::string>& lines, int32_t count)
{
    EstimateFigures figures;
    struct Record {
        const char* tag;
        // A pointer to member, so one loop can fill every figure and also recognise the two totals
        // that decide whether the figures are known.
        Currency EstimateFigures::*figure;
        const char* name;
    };
    static const Record records[] = {
        {"SUBT", &EstimateFigures::Subtotal, "Subtotal"},
        {"OVHD", &EstimateFigures::Overhead, "Overhead"},
        {"CTIN", &EstimateFigures::Contingency, "Contingency"},
        {"PROF", &EstimateFigures::Profit, "Profit"},
        {"ETTL", &EstimateFigures::EstimateTotal, "Estimate Total"},
        {"TAXM", &EstimateFigures::MaterialTax, "Tax on Materials"},
        {"TAXL", &EstimateFigures::LaborTax, "Tax on Labor"},
        {"TAXE", &EstimateFigures::EquipmentTax, "Tax on Equipment"},
        {"TAXS", &EstimateFigures::SubcontractTax, "Tax on Total Only Costs"},
        {"TAXC", &EstimateFigures::ContractTax, "Tax on the Contract Price"},
        {"EGT", &EstimateFigures::GrandTotal, "Grand Total"},
    };
    bool total = false, grand = false;
    std::vector<std::string> fields;
    bool afterLines = false;
    for (int32_t k = 1; k <= count; ++k) {
        const std::string& line = lines[static_cast<size_t>(k)];
        // The totals records follow the end of the lines.
        if (!afterLines) {
            // The end record itself is skipped as well. In a text without it no totals are read,
            // and the figures stay unknown.
            afterLines = line.compare(0, 5, "ELST|") == 0;
            continue;
        }
        estreader::ParseFields(line, fields, "|");
        for (const Record& r : records) {
            // The first field exists even for an empty line, because ParseFields always supplies
            // its first 33 entries. When a record appears twice, the later amount replaces the
            // earlier one.
            if (fields[1] != r.tag) continue;
            // The amount is the record's total field, as the estimate prints it: in cents. A text
            // that is no number (a screen's clamp, a cut line) is never taken as 0: the estimate's
            // figures would then be wrong in every output.
            const std::string text = FieldOf(fields, 18);
            bool tooLarge = false;
            const std::optional<Currency> amount = ExactCents(text, &tooLarge);
            // Tested before the missing amount, because ExactCents returns none in both cases and
            // only tooLarge tells an amount out of range from a text that is no number.
            if (tooLarge)
                RaiseError(kConversionFailed, kConverterSource,
                           "The estimate's " + std::string(r.name) + " of " + text + " is past " +
                               kExactAmountLimitText + "; nothing was written.");
            if (!amount)
                RaiseError(kConversionFailed, kConverterSource,
                           "The estimate's " + std::string(r.name) + " could not be read from its job-cost text ('" +
                               text + "'); nothing was written.");
            // A narrower limit than Currency's own: an amount may fit the type and still be more
            // than the outputs carry to the cent.
            if (!WithinExactAmounts(*amount))
                RaiseError(kConversionFailed, kConverterSource,
                           "The estimate's " + std::string(r.name) + " of " + Format(*amount, "0.00") +
                               " is past " + kExactAmountLimitText + "; nothing was written.");
            figures.*r.figure = *amount;
            total = total || r.figure == &EstimateFigures::EstimateTotal;
            grand = grand || r.figure == &EstimateFigures::GrandTotal;
        }
    }
    figures.known = total && grand;
    return figures;
}

void QLTConverter::SplitJobCostText(const std::string& text, std::vector<std::string>& lines, int32_t& count)
{
    int32_t capacity = kFirstLineCapacity;
    // The array is sized by capacity, not by the number of lines, so count must travel with it;
    // the entries above count are empty.
    lines.assign(static_cast<size_t>(capacity) + 1, std::string());
    count = 0;
    for (size_t start = 0, cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 2) {
        if (++count > capacity) {
            capacity *= 2;
            lines.resize(static_cast<size_t>(capacity) + 1);
        }
        lines[static_cast<size_t>(count)] = text.substr(start, cr - start);
    }
}

void QLTConverter::ResetEstimateFigures(EstimateSettings& s)
{
    s.AdjustHours = s.AdjustMaterial = s.AdjustLabor = s.AdjustEquipment = s.AdjustTotal = 0;
    s.OverheadRate = s.ProfitRate = 0;
    s.Contingency = 0;
    s.EstItemCount = 0;
    s.EstItemAggregateCost = 0;
    s.ContractTaxRate = s.MaterialTaxRate = s.LaborTaxRate = s.EquipmentTaxRate = s.SubcontractTaxRate = 0;
    s.MaxTaxRate = 0;
}

void QLTConverter::ReadEstimateSettings(const std::vector<std::string>& lines, int32_t count, EstimateSettings& s)
{
    // A line past the end reads as empty. A text of fewer than two lines therefore fails at the
    // first CDbl below, while a missing third or fourth line only gives zero rates.
    auto line = [&](int32_t k) { return k <= count ? lines[static_cast<size_t>(k)] : std::string(); };
    // Needed before the reading because the item cost and count are built up by adding and the
    // held settings were copied in.
    ResetEstimateFigures(s);
    std::vector<std::string> fields;

    // Line 2: the adjustment factors must be numbers ("." as the point); an empty value fails.
    estreader::ParseFields(line(2), fields, "|");
    s.AdjustHours = CDbl(fields[3]);
    s.AdjustMaterial = CDbl(fields[5]);
    s.AdjustLabor = CDbl(fields[7]);
    s.AdjustEquipment = CDbl(fields[9]);
    s.AdjustTotal = CDbl(fields[11]);

    estreader::ParseFields(line(3), fields, "|");
    // The text holds percentages and the settings hold fractions: "10" becomes 0.1. Val gives 0
    // for an empty field, so a missing rate is no error.
    s.OverheadRate = Val(fields[3]) / 100;
    s.ProfitRate = Val(fields[5]) / 100;

    for (int32_t k = 0; k <= count; ++k) {
        estreader::ParseFields(lines[static_cast<size_t>(k)], fields, "|");
        if (fields[1] != "CTIN") continue;
        s.Contingency = Val(FieldOf(fields, 11));
        s.ContingencyDescription = FieldOf(fields, 4);
        s.ContingencyIsPercent = ReadBoolean(FieldOf(fields, 14));
        // Only a percentage is scaled: "5" with the flag true is kept as 0.05, with the flag false
        // as the amount 5.
        if (s.ContingencyIsPercent) s.Contingency /= 100;
        break;
    }

    // These are the figures of the plain text; the callers replace them when column factors apply
    // and an adjusted text is at hand.
    s.Figures = ReadEstimateFigures(lines, count);

    for (int32_t k = 0; k <= count; ++k) {
        const std::string& record = lines[static_cast<size_t>(k)];
        // Only the first four characters are compared, so lines of other kinds are passed over
        // without being split.
        if (record.compare(0, 4, "ECST") != 0) continue;
        estreader::ParseFields(record, fields, "|");
        s.EstItemAggregateCost += Val(FieldOf(fields, 11)) * Val(FieldOf(fields, 10));
        ++s.EstItemCount;
    }

    estreader::ParseFields(line(4), fields, "|");
    struct Tax {
        std::string* taxed;
        double* rate;
        size_t field;
    };
    const Tax taxes[] = {{&s.ContractTaxed, &s.ContractTaxRate, 3},
                         {&s.MaterialTaxed, &s.MaterialTaxRate, 5},
                         {&s.LaborTaxed, &s.LaborTaxRate, 7},
                         {&s.EquipmentTaxed, &s.EquipmentTaxRate, 9},
                         {&s.SubcontractTaxed, &s.SubcontractTaxRate, 11}};
    // The contract rate, when taxed, is taken as it is; a later taxed rate only when greater.
    s.MaxTaxRate = 0;
    for (const Tax& tax : taxes) {
        double percent = Val(fields[tax.field]);
        *tax.taxed = percent != 0 ? "Y" : "N";
        *tax.rate = percent != 0 ? percent / 100 : 0;
        // Contract comes first in the table and sets the starting value. Contract 5, material 8
        // and labor 7 percent give 0.05, then 0.08, and labor leaves it there.
        if (percent != 0 && (tax.rate == &s.ContractTaxRate || *tax.rate > s.MaxTaxRate)) s.MaxTaxRate = *tax.rate;
    }
}

// --- Line helpers that read the estimate ------------------------------------------------------

std::string QLTConverter::FindGroupName(int32_t index)
{
    std::vector<std::string> fields;
    // The search starts after index, so a caller standing on a marker gets the next group's name.
    // Negative positions are skipped, which lets a caller pass an index below 0.
    for (int32_t k = index + 1; k <= m_estLineCount; ++k) {
        if (k < 0) continue;
        int32_t n = estreader::ParseFields(m_estLines[static_cast<size_t>(k)], fields, "|");
        if (fields[1] != "SMKR") continue;
        // The name is the record's last field, whatever their number: "SMKR|3|Roof" gives "Roof".
        // An empty last field, as in "SMKR|3||", falls back to "Project".
        const std::string& name = fields[static_cast<size_t>(n)];
        return name.empty() ? "Project" : name;
    }
    return "Project";
}

void QLTConverter::ReadCrewCodes(const std::string& fileName)
{
    // Each attempt starts afresh, so a failed read never leaves half a table behind.
    m_crewCodes.clear();
    std::string path = platform::NativePath(m_applicationPath);
    // The separator is added only to a path that has text, so an empty application path leaves the
    // file name relative and not at the root.
    if (!path.empty() && path.back() != '/') path += '/';
    path = platform::ResolvePathNoCase(path + platform::NativePath(fileName));
    try {
        // The crew-code table is small; a larger file, a pipe or a folder is not one.
        constexpr size_t kMaxCrewCodeBytes = size_t{16} << 20;
        std::string text;
        if (const int err = platform::file::ReadWholeFile(path, kMaxCrewCodeBytes, "a crew-code table", text)) {
            // A missing file gets its own error number, and other failures share the file-access
            // error. Both are thrown inside the try, so the handler below records them too.
            if (err == ENOENT) RaiseError(errFileNotFound, kRuntimeSource, "File not found");
            RaiseRuntimeError(errPathFileAccess);
        }
        std::istringstream file(text);
        std::vector<std::string> fields;
        for (std::string line; std::getline(file, line);) {
            // getline splits at the line feed only, and a carriage return left behind would end up
            // in the last field.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only lines of exactly four fields are entries; others are passed over without an
            // error. A line that ends in a TAB has no field after it, so an empty fourth field
            // also excludes the line.
            if (estreader::ParseFields(line, fields, "\t") != 4) continue;
            std::string key = CrewCodeKey(fields[1]);
            bool present = false;
            for (const auto& entry : m_crewCodes) present = present || platform::EqualNoCase(entry.first, key);
            if (!present) m_crewCodes.emplace_back(std::move(key), fields[3]);
        }
        if (file.bad()) RaiseRuntimeError(errPathFileAccess);
    } catch (const _com_error& failure) {
        // Entries read before the failure are dropped, so a look-up cannot answer from part of a
        // table.
        m_crewCodes.clear();
        Err().SetError(failure, kCrewCodesSource);
        Err().Raise();
        throw;
    }
    // Reached only after the whole file was read, since each failure above leaves by an exception.
    m_crewCodesRead = true;
}

std::string QLTConverter::CrewDescription(const std::string& code) const
{
    // The look-up does not load the table: before ReadCrewCodes has succeeded, every code gives an
    // empty text.
    std::string key = CrewCodeKey(code);
    for (const auto& [entryKey, text] : m_crewCodes)
        if (platform::EqualNoCase(entryKey, key)) return text;
    return {};
}

} // namespace estreader
