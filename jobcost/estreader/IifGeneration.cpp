// The IIF text of the open estimate and the report rows beside it: the account, item, customer and
// transaction sections, generated lazily from the change flags, and the qbXML objects filled in the
// same pass.
//
// No field of a row holds TAB, CR or LF: every row is joined through Row(), which strips them, so a
// row always has its kind's column count. Dates come from the run time's one clock; numbers are
// written with ".".
#include "jobcost/estreader/LineHelpers.h"
#include "jobcost/estreader/QLTConverter.h"
#include "jobcost/estreader/RegistrySupport.h"

#include "jobcost/qbxmlkit/basGlobals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <array>
#include <initializer_list>
#include <optional>
#include <iterator>
#include <vector>

namespace estreader {

using namespace qbxmlkit;

namespace {

// Raised in GenerateIifItemLine when a fixed contingency has to be spread evenly and the estimate
// counts no items.
constexpr int32_t errDivisionByZero = 11;
constexpr int32_t kDuplicateAccountNames = 200001;
// Raised at the end of GenerateIif, when the lines' total is past the exact-amount limit.
constexpr int32_t kConversionFailedNumber = 10000;

// The header's 29 columns must match the rows built under it: 13 named fields, 11 empty ones and a
// five-column tail, both in GenerateIifItemLine and in the closing charges. A column added here
// has to be added in both places.
const char kInvItemHeader[] =
    "!INVITEM\tNAME\tINVITEMTYPE\tDESC\tPURCHASEDESC\tACCNT\tASSETACCNT\tCOGSACCNT\tQNTY\tQNTY\tPRICE\tCOST\tTAXABLE\t"
    "PAYMETH\tTAXVEND\tTAXDIST\tPREFVEND\tREORDERPOINT\tEXTRA\tCUSTFLD1\tCUSTFLD2\tCUSTFLD3\tCUSTFLD4\tCUSTFLD5\t"
    "DEP_TYPE\tISPASSEDTHRU\tHIDDEN\tDELCOUNT\tUSEID";
const char kCustHeader[] =
    "!CUST\tNAME\tBADDR1\tBADDR2\tBADDR3\tBADDR4\tBADDR5\tSADDR1\tSADDR2\tSADDR3\tSADDR4\tSADDR5\tPHONE1\tPHONE2\t"
    "FAXNUM\tNOTE\tCONT1\tCONT2\tCTYPE\tTERMS\tTAXABLE\tLIMIT\tRESALENUM\tREP\tTAXITEM\tNOTEPAD\tSALUTATION\t"
    "COMPANYNAME\tFIRSTNAME\tMIDINIT\tLASTNAME\tCUSTFLD1\tCUSTFLD2\tCUSTFLD3\tCUSTFLD4\tCUSTFLD5\tCUSTFLD6\tCUSTFLD7\t"
    "CUSTFLD8\tCUSTFLD9\tCUSTFLD10\tCUSTFLD11\tCUSTFLD12\tCUSTFLD13\tCUSTFLD14\tCUSTFLD15\tJOBDESC\tJOBTYPE\t"
    "JOBSTATUS\tJOBSTART\tJOBPROJEND\tJOBEND\tHIDDEN";
const char kTrnsHeader[] =
    "!TRNS\tTRNSID\tTRNSTYPE\tDATE\tACCNT\tNAME\tCLASS\tAMOUNT\tDOCNUM\tMEMO\tCLEAR\tTOPRINT\tNAMEISTAXABLE\tADDR1\t"
    "ADDR2\tADDR3\tADDR4\tADDR5\tDUEDATE\tTERMS\tPAID\tPAYMETH\tSHIPVIA\tSHIPDATE\tOTHER1\tREP\tFOB\tPONUM\t"
    "INVTITLE\tINVMEMO\tSADDR1\tSADDR2\tSADDR3\tSADDR4\tSADDR5\tPAYITEM\tYEARTODATE\tWAGEBASE\tEXTRA";
// Comment and item rows fill the first 24 of these 25 columns. The last one, EXTRA, is reached by
// the AUTOSTAX row that FinishEstimateSection writes.
const char kSplHeader[] =
    "!SPL\tSPLID\tTRNSTYPE\tDATE\tACCNT\tNAME\tCLASS\tAMOUNT\tDOCNUM\tMEMO\tCLEAR\tQNTY\tPRICE\tINVITEM\tPAYMETH\t"
    "TAXABLE\tVALADJ\tREIMBEXP\tSERVICEDATE\tOTHER2\tOTHER3\tPAYITEM\tYEARTODATE\tWAGEBASE\tEXTRA";
const char kAccntHeader[] = "!ACCNT\tNAME\tACCNTTYPE\tOBAMOUNT\tDESC\tACCNUM\tSCD\tBANKNUM\tEXTRA\tHIDDEN\tDELCOUNT\tUSEID";
// Holds row 4 until IifFileContents writes the TRNS row there, since that row needs the final
// transaction total. As a single field it is also too short for the name patch in
// GenerateIifCustomerSection, which leaves it alone.
const char kPlaceholder[] = "Filled out in FinishEstimateSection";
// The line that carries what the lines' rounding leaves between them and the estimate's figures.
const char kRoundingItem[] = "Rounding";
const char kRoundingDescription[] = "Rounding to the estimate's figures";

// A field with TAB, CR and LF removed.
std::string Clean(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (char c : field)
        if (c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// Fields joined by TABs; each field is cleaned, the fixed parts (already TAB-joined) are not.
struct Row {
    std::string text;
    // Tells an empty first field from no field at all. Testing text.empty() instead would lose the
    // TAB after an empty first field and shift the row by one column.
    bool started = false;
    // Adds a part as it stands, so one call may bring several columns. Text that can hold a stray
    // TAB or line break has to go through Add.
    Row& Fixed(std::string_view part)
    {
        if (started) text += '\t';
        started = true;
        text += part;
        return *this;
    }
    Row& Add(std::string_view field) { return Fixed(Clean(field)); }
    Row& Add(std::initializer_list<std::string_view> fields)
    {
        for (std::string_view f : fields) Add(f);
        return *this;
    }
    // Skips columns by count, so the number has to be matched against the header constant of the
    // row's kind.
    Row& Empty(int count)
    {
        for (int i = 0; i < count; ++i) Fixed("");
        return *this;
    }
};

// The result has four decimal places, so a chain of Cur steps rounds at each step. recordTotals
// depends on that, while exactPriceOf avoids it by staying in double.
Currency Cur(double value) { return CCur(value); }
// Sums are exact: ten-thousandths added as integers.
Currency Sum(Currency a, Currency b)
{
    Currency sum;
    // An overflowing total raises an error instead of wrapping into a plausible figure of the
    // wrong sign.
    if (__builtin_add_overflow(a.tenThousandths, b.tenThousandths, &sum.tenThousandths))
        RaiseRuntimeError(errOverflow);
    return sum;
}

// a rounded to the cent, halves away from zero: the amount a row prints.
Currency Cents(Currency a)
{
    // Works in ten-thousandths: 1.2350 is 12350, (12350 + 50) / 100 gives 124, and the result is
    // 12400, or 1.24. Integer division cuts toward zero, so a negative amount is rounded by its
    // magnitude: -1.2350 becomes -1.24.
    int64_t t = a.tenThousandths;
    int64_t cents = t >= 0 ? (t + 50) / 100 : -((-t + 50) / 100);
    return Currency{cents * 100};
}

// A quantity as it goes out (five decimals at most) times 10^5.
__int128 ScaledQuantity(double quantity)
{
    // The digits are read back from the formatted text, so the scaled value is the printed
    // quantity and not the double behind it. For 2.5 the loop gives q = 25 with one decimal, and
    // four more tens make 250000; -0.125 gives -12500.
    std::string text = Format(quantity, "0.#####");
    __int128 q = 0;
    int decimals = -1;
    for (char c : text) {
        if (c == '.') decimals = 0;
        if (c < '0' || c > '9') continue;
        q = q * 10 + (c - '0');
        if (decimals >= 0) ++decimals;
    }
    // A quantity without a point still has decimals at -1, so max() makes it start from 0 and take
    // all five tens.
    for (int k = std::max(decimals, 0); k < 5; ++k) q *= 10;
    return !text.empty() && text[0] == '-' ? -q : q;
}

// A line's price to a number of places: units of 10^-places.
struct LinePrice {
    // The price is units / 10^places, so 3.5 at five places is 350000. Keeping it as an integer
    // lets LineAmount multiply without any binary rounding.
    int64_t units = 0;
    int places = 4;
};

__int128 PowerOfTen(int n)
{
    __int128 p = 1;
    for (int k = 0; k < n; ++k) p *= 10;
    return p;
}

// value / unit to the nearest integer, halves away from zero.
__int128 DivideRounded(__int128 value, __int128 unit)
{
    // The unit has to be positive. 5 / 2 becomes (5 + 1) / 2 = 3 and -5 / 2 becomes -3, so a sale
    // and its reversal round to the same magnitude.
    return value >= 0 ? (value + unit / 2) / unit : -((-value + unit / 2) / unit);
}

// The amount of a line sold at price for quantity, as the accounting package computes it from the
// line's qbXML quantity (five decimals at most) and rate: their exact product rounded to the cent,
// halves away from zero. The IIF row, the report and the package then show the same amount.
Currency LineAmount(LinePrice price, double quantity)
{
    // The product is scaled by 10^(places + 5), and dividing by 10^(places + 3) leaves cents.
    // Quantity 3 at 3.33333 is 300000 x 333333 = 99999900000; divided by 10^8 that is 999.999,
    // which rounds to 1000 cents, or 10.00. The 128-bit type keeps the product from overflowing
    // before it is divided.
    const __int128 cents = DivideRounded(ScaledQuantity(quantity) * price.units, PowerOfTen(price.places + 3));
    // The bound is a hundredth of the 64-bit range because the cents are multiplied by 100 again
    // on the next line.
    if (cents > INT64_MAX / 100 || cents < INT64_MIN / 100) RaiseRuntimeError(errOverflow);
    return Currency{static_cast<int64_t>(cents) * 100};
}

// cents split by the weights' shares (their magnitudes), each toward zero, and the cents that
// leaves one each to the largest remainders (the first of equal ones). No weight: all to the first.
std::array<int64_t, 4> SplitCents(int64_t cents, const std::array<int64_t, 4>& weights)
{
    // Ten cents over the weights 1, 1, 1, 0 give 3, 3, 3, 0 with equal remainders, and the cent
    // left over goes to the first: 4, 3, 3, 0. Minus ten cents give -4, -3, -3, 0.
    std::array<int64_t, 4> shares{};
    __int128 whole = 0;
    for (int64_t w : weights) whole += w < 0 ? -static_cast<__int128>(w) : w;
    if (whole == 0) {
        shares[0] = cents;
        return shares;
    }
    std::array<__int128, 4> rests{};
    int64_t given = 0;
    for (size_t k = 0; k < weights.size(); ++k) {
        // Cents times a weight can pass 64 bits, so the product is formed in 128. The sign of
        // cents carries through, while the sign of a weight is dropped.
        const __int128 part = static_cast<__int128>(cents) * (weights[k] < 0 ? -static_cast<__int128>(weights[k]) : weights[k]);
        shares[k] = static_cast<int64_t>(part / whole);
        rests[k] = part % whole < 0 ? -(part % whole) : part % whole;
        given += shares[k];
    }
    std::array<size_t, 4> order{0, 1, 2, 3};
    // The stable sort keeps equal remainders in category order, so the same estimate splits the
    // same way in each run.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return rests[x] > rests[y]; });
    // One pass is enough. The remainders add up to the missing cents times whole, and each is less
    // than whole, so more shares have a remainder than there are cents to hand out. A zero weight
    // has no remainder, sorts behind those and gets nothing.
    for (size_t k : order) {
        if (given == cents) break;
        const int64_t step = cents > given ? 1 : -1;
        shares[k] += step;
        given += step;
    }
    return shares;
}

// price rounded to places (halves away from zero), fewer where the price is too large for them.
LinePrice PriceTo(double price, int places)
{
    while (places > 0 && std::fabs(price) * static_cast<double>(PowerOfTen(places)) > 1e15) --places;
    // The loop above has brought the scaled price to 1e15 or less, where a double still holds
    // whole numbers exactly, unless the places ran out first. A price of 2e11 asked for five
    // places comes back with three.
    double scaled = price * static_cast<double>(PowerOfTen(places));
    // Written as a negated "less than" so that NaN raises the error too. llround has no defined
    // result for NaN or for a value outside 64 bits.
    if (!(std::fabs(scaled) < 9e18)) RaiseRuntimeError(errOverflow);
    return LinePrice{std::llround(scaled), places};
}

// The places a price of a line of quantity carries: five (what a qbXML rate takes), and beyond them
// as many as keep quantity x the price's last half place below a twentieth of a cent, so the line's
// amount is its exact share to the cent.
int PricePlaces(double quantity)
{
    int places = 5;
    // reach is quantity times half of the last place. For 5000 it starts at 0.025 and falls to
    // 0.0025 and then 0.00025, which ends the loop at seven places; for 250 it ends at six.
    for (double reach = std::fabs(quantity) * 0.5e-5; reach > 0.0005 && places < 12; reach /= 10) ++places;
    return places;
}

// The price as text: every place it has, trailing zeros dropped ("11", "-2.51455", "3.123456789").
std::string PriceText(LinePrice price)
{
    const bool negative = price.units < 0;
    // Negated as an unsigned value, so that even the smallest 64-bit number has a magnitude.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(price.units) : static_cast<uint64_t>(price.units);
    std::string digits = std::to_string(magnitude);
    // Pads with zeros so that at least one digit stands before the point: 5 units at five places
    // become "000005", which splits into "0" and "00005" and prints as "0.00005".
    if (static_cast<int>(digits.size()) <= price.places)
        digits.insert(0, static_cast<size_t>(price.places + 1 - static_cast<int>(digits.size())), '0');
    std::string text = digits.substr(0, digits.size() - static_cast<size_t>(price.places));
    std::string fraction = digits.substr(digits.size() - static_cast<size_t>(price.places));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return (negative && text != "0" ? "-" : "") + text;
}

// Sales are negative in the SPL rows and in the running totals, and positive in the report, the
// qbXML lines and the TRNS row. This is the step between the two.
Currency Negated(Currency a) { return Currency{-a.tenThousandths}; }
bool IsZero(Currency a) { return a.tenThousandths == 0; }

std::string ShortDate()
{
    // The clock is read once for all three parts, so a run across midnight can't mix two days.
    DateTime now = Now();
    return std::to_string(now.month) + "/" + std::to_string(now.day) + "/" + std::to_string(now.year);
}

std::string IsoDate() { return FormatDate(Now(), "yyyy-mm-dd"); }

std::string& FieldAt(std::vector<std::string>& fields, size_t n)
{
    // Grows the record when a field is missing, so short records read as empty text and the same
    // call can be used for writing. Growth may move the fields: don't hold a reference from one
    // call across another call on the same vector.
    if (fields.size() <= n) fields.resize(n + 1);
    return fields[n];
}

double Lead(std::vector<std::string>& fields, size_t n) { return ParseNumber(FieldAt(fields, n)); }

} // namespace

// --- Text and report ---------------------------------------------------------------------------

std::string QLTConverter::IifFileContents()
{
    // Brings the cached sections up to date, rebuilds the TRNS row and the qbXML transaction in
    // each call, then joins the rows. The TRNS row comes after GenerateIif because it needs the
    // transaction's total and overwrites the placeholder.
    IifSections& s = m_sections;
    // A body that was never generated is generated now, whatever the flags say.
    if (s.TrnsCount < 4) m_iifBodyChanged = true;
    // Both sections write a header row whenever they run, so a count of zero means they have never
    // run.
    if (s.AccntCount == 0 || s.CustCount == 0) m_iifListsChanged = true;
    if (m_iifBodyChanged || m_iifListsChanged) GenerateIif();

    std::string date = ShortDate();
    std::string person = m_firstName + " " + m_lastName;
    std::string number = std::to_string(m_estimateNumber);
    // The row is 39 columns, as in its header: 13, the address, 12, the address again and 4. The
    // split amounts are negative, so the total is negated here and the transaction balances.
    Row trns;
    trns.Add({"TRNS", "", m_isEstimate ? "ESTIMATE" : "INVOICE", date, m_isEstimate ? "Estimates" : "Accounts Receivable",
              person + ":" + m_jobName, "", Format(Negated(s.TransactionTotal), "0.00"), number, "", "N",
              "N", "Y"});
    // The list holds views, not copies. person and the address members have to stay unchanged
    // until both address blocks are added.
    std::initializer_list<std::string_view> address = {person, m_company, m_streetAddress, m_secondAddressLine,
                                                       m_cityStateZip};
    trns.Add(address);
    trns.Add({date, "On receipt", "N", "", "", "0/0/0", "", "", "", "Est. #" + number, "", ""});
    trns.Add(address);
    trns.Add({"", "", "0", "0"});
    s.TrnsRows[4] = trns.text;

    std::string iso = IsoDate();
    if (m_isEstimate)
        QbXmlGenerateEstimate(iso, iso, number, "On receipt", TotalAmount());
    else
        QbXmlGenerateInvoice(iso, iso, number, "On receipt", TotalAmount());

    std::string text;
    // When qbXML is being sent the text stays empty. The call is still needed then, because the
    // qbXML transaction was filled in just above.
    if (!SendingQbXml) {
        struct Section {
            const std::vector<std::string>* rows;
            int32_t count;
        };
        // The lists come before the transaction, whose rows refer to accounts, items and the
        // customer by name.
        const Section sections[] = {
            {&s.AccntRows, s.AccntCount}, {&s.InvItemRows, s.InvItemCount}, {&s.CustRows, s.CustCount},
            {&s.TrnsRows, s.TrnsCount}};
        // The rows are counted from 1 and element 0 is unused. The two extra characters a row are
        // its CR and LF.
        size_t length = 0;
        for (const Section& section : sections)
            for (int32_t i = 1; i <= section.count; ++i) length += (*section.rows)[static_cast<size_t>(i)].size() + 2;
        text.reserve(length);
        for (const Section& section : sections)
            for (int32_t i = 1; i <= section.count; ++i) {
                text += (*section.rows)[static_cast<size_t>(i)];
                text += "\r\n";
            }
    }
    // Cleared only after the text is complete, so a failure on the way leaves the mark standing.
    m_iifRegenerated = false;
    return text;
}

std::vector<ReportRow> QLTConverter::GetReportData(int32_t iMaxLength)
{
    IifSections& s = m_sections;
    // The report is filled in by the same pass as the IIF rows, so a body that was never built has
    // to be marked for both.
    if (s.TrnsCount < 4) m_previewChanged = m_iifBodyChanged = true;
    if (m_previewChanged) {
        if (s.TrnsCount < 4 || s.AccntCount == 0) m_iifListsChanged = true;
        GenerateIif();
        m_previewChanged = m_previewBodyChanged = false;
    }
    // The last transaction row is ENDTRNS, which has no place in the report.
    int32_t last = s.TrnsCount - 1;
    // Drops one closing row that shows no amount, such as the AUTOSTAX row, which fills no report
    // cells. Rows before it stay even without an amount, since comments and spacers are part of
    // the layout.
    if (last >= 5 && ParseNumber(s.ReportTable[static_cast<size_t>(last)][4]) == 0) --last;

    std::vector<ReportRow> rows;
    std::vector<std::string> lines;
    // Report rows share their index with the transaction rows. Rows 1 to 4 are the three headers
    // and the TRNS row, so the first line is 5.
    for (int32_t r = 5; r <= last; ++r) {
        const auto& cells = s.ReportTable[static_cast<size_t>(r)];
        int32_t count = 1;
        if (iMaxLength != 0) {
            count = WrapDescription(cells[1], iMaxLength, lines);
        } else {
            // Without a length limit the text is put in element 1 of a two-element list, the same
            // shape that WrapDescription leaves for the loop below.
            lines.assign(2, {});
            lines[1] = cells[1];
        }
        for (int32_t k = 1; k <= count; ++k) {
            ReportRow row;
            row.text = lines[static_cast<size_t>(k)];
            // The figures go on the last piece of a wrapped description alone; on every piece, the
            // report's columns would add up to too much.
            if (k == count) {
                // Comment lines leave these cells empty, and subtotals leave the first two empty.
                // They are read as zero without being parsed.
                row.quantity = cells[2].empty() ? 0 : CDbl(cells[2]);
                row.price = cells[3].empty() ? 0 : CDbl(cells[3]);
                row.amount = cells[4].empty() ? Currency{} : CCur(cells[4]);
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// --- Driver ------------------------------------------------------------------------------------

void QLTConverter::GenerateIif()
{
    // The two flags are handled apart: the account and customer lists can be rebuilt while the
    // lines stay cached. A body pass resets all line state, turns each record into rows, writes
    // what is still pending and ends with FinishEstimateSection.
    IifSections& s = m_sections;
    if (!m_crewCodesRead && m_showRecommendedCrew) ReadCrewCodes("Crewcode.txt");
    if (m_iifListsChanged) {
        m_iifListsChanged = false;
        GenerateIifAccountSection(s);
        GenerateIifCustomerSection(s);
        m_iifRegenerated = true;
    }
    if (!m_iifBodyChanged) return;
    m_iifRegenerated = true;
    m_itemNameProbed = false;
    // With all four categories as subtotals and the text left out, the comment lines are dropped
    // and the group subtotals carry the estimate.
    m_summaryOnly = m_materialCosts == SubtotalsOnly && m_laborCosts == SubtotalsOnly &&
                    m_equipmentCosts == SubtotalsOnly && m_subcontractCosts == SubtotalsOnly && m_omitTextDescription;
    // The qbXML items and lines are filled in by the same calls as the IIF rows, so both start
    // empty together; otherwise a second pass would add to the first one's objects.
    QbXmlResetItems();
    QbXmlResetEstimate();
    QbXmlResetInvoice();

    // GenerateIifItemLine only adds to these sums, so a pass that started from old ones would
    // double the totals.
    s.ZeroAmounts();
    s.PendingDesc.clear();
    s.AfterSubtotal = false;
    s.InvItemCapacity = IifSections::kFirstCapacity;
    // One element more than the capacity, because the rows are counted from 1.
    s.InvItemRows.assign(IifSections::kFirstCapacity + 1, {});
    s.InvItemCount = 1;
    s.InvItemRows[1] = kInvItemHeader;
    s.TrnsCapacity = IifSections::kFirstCapacity;
    s.TrnsRows.assign(IifSections::kFirstCapacity + 1, {});
    // Three header rows and the TRNS row. The first split line takes row 5.
    s.TrnsCount = 4;
    s.ResetReportTable(m_estLineCount + 1);
    s.TrnsRows[1] = kTrnsHeader;
    s.TrnsRows[2] = kSplHeader;
    s.TrnsRows[3] = "!ENDTRNS";
    s.TrnsRows[4] = kPlaceholder;
    // The columns that are the same in each line are joined once for the pass. An item row is 4 +
    // 12 + 8 columns and a comment row 4 + 6 + 14, so both come to 24 and have to be changed
    // together.
    s.SplPrefix = Row().Add({"SPL", "", m_isEstimate ? "ESTIMATE" : "INVOICE", ShortDate()}).text;
    s.SplSuffix = Row().Add({"N", "NOTHING", "0/0/0", "", "", "", "0", "0"}).text;
    s.SplClearSuffix = Row().Add("N").Empty(5).Fixed(s.SplSuffix).text;
    // The name is used as the class of the lines up to the next marker, where it is looked up
    // again.
    s.GroupName = FindGroupName(5);

    bool lastWasMarker = false;
    for (int32_t i = 5; i <= m_estLineCount; ++i) {
        // The fields count from 1, and the tag is field 1. Field 0 is left for the caption that
        // ClosingMarker puts there.
        s.RecordFieldCount = estreader::ParseFields(m_estLines[static_cast<size_t>(i)], s.RecordFields, "|");
        const std::string tag = FieldAt(s.RecordFields, 1);
        if (tag == "ELST") break;
        if (tag == "ECST") {
            lastWasMarker = false;
            // The note is written as a line of its own but stays in PendingDesc, because the items
            // made from this cost record are named and described by it.
            if (!s.PendingDesc.empty() && !m_summaryOnly) WriteCommentLine(s, s.PendingDesc);
            WorkingWithItem(m_itemSubtotalsOnly);
            bool written = false, called = false;
            // The order matches cost fields 7, 8 and 9. A record with nothing in any of them is
            // written as a subcontract line.
            const char* categories[] = {"Material", "Labor", "Equipment"};
            for (size_t k = 0; k < 3; ++k) {
                if (CDbl(FieldAt(s.RecordFields, 7 + k)) == 0) continue;
                // Kept apart from written: a category that is only subtotalled or omitted was
                // called but wrote no line, and must not fall through to the subcontract line.
                called = true;
                written = GenerateIifItemLine(s, categories[k]) || written;
            }
            if (!called) written = GenerateIifItemLine(s, "Subcontract") || written;
            // With combined items the category calls only add up prices and taxes. This call turns
            // the sums into one line, so it has to follow them.
            if (m_workingWithItem) {
                written = GenerateIifItemLine(s, "ITEM") || written;
                WorkingWithItem(false);
            }
            // When the options leave no priced line, the quantity and unit still go out as a
            // comment, for example "    12 EA".
            if (!written && !m_summaryOnly) {
                s.PendingDesc = "    " + CStr(Lead(s.RecordFields, 11)) + " " + FieldAt(s.RecordFields, 6);
                WriteCommentLine(s, s.PendingDesc);
            }
            s.PendingDesc.clear();
        } else if (tag == "SMKR") {
            lastWasMarker = true;
            // Notes after a group's last cost line are lines of their own, inside its subtotal.
            WritePendingNote(s);
            GenerateIifItemLine(s, "SMKR");
            s.PendingDesc.clear();
            s.GroupName = FindGroupName(i);
            // Makes AddTextRecord put a blank line between this subtotal and the next text.
            s.AfterSubtotal = true;
        } else if (tag == "TXT") {
            lastWasMarker = false;
            AddTextRecord(s, FieldAt(s.RecordFields, 2));
        }
    }
    // Notes after the estimate's last cost line.
    WritePendingNote(s);
    // The records ended inside the project group without a marker, so the category subtotals
    // collected since the last one would never be written. A project marker is made up to write
    // them; it adds no subtotal row itself, because AddProjectSubtotal writes that one later.
    if (s.GroupName == "Project" && !lastWasMarker) {
        s.RecordFields.assign(20, {});
        s.RecordFields[19] = "Project";
        if (std::llabs(s.TransactionTotal.tenThousandths) > std::llabs(s.GroupAmount.tenThousandths))
            s.GroupAmount = s.TransactionTotal;
        m_synthesizedProject = true;
        try {
            GenerateIifItemLine(s, "SMKR");
        } catch (...) {
            // Left set, the flag would keep the real markers of the next pass from writing their
            // subtotal rows.
            m_synthesizedProject = false;
            throw;
        }
        m_synthesizedProject = false;
    }
    FinishEstimateSection(s);
    // An estimate without its totals records is held to the same bound by its lines' total.
    if (!WithinExactAmounts(s.TransactionTotal))
        RaiseError(kConversionFailedNumber, "QLTConverter.GenerateIif",
                   "The estimate's lines come to " + Format(s.TransactionTotal, "0.00") + ", past " +
                       kExactAmountLimitText + "; nothing was written.");
    // Cleared last, so a pass that failed part way is generated again from the start at the next
    // call.
    m_iifBodyChanged = false;
}

// --- Accounts and customer ---------------------------------------------------------------------

void QLTConverter::GenerateIifAccountSection(IifSections& s)
{
    QbXmlResetAccounts();
    // Element 0, the header row and up to 17 accounts.
    s.AccntRows.assign(19, {});
    if (AccountNamesClash()) {
        IclsMyErr& err = Err();
        err.Clear();
        err.Number(kDuplicateAccountNames);
        err.Description("Account names may not have duplicate names.");
        err.Source("QLTConverter.GenerateIifAccountSection.IsDuplicateNames()");
        err.Raise();
        RaiseError(kDuplicateAccountNames, "QLTConverter.GenerateIifAccountSection.IsDuplicateNames()",
                   "Account names may not have duplicate names.");
    }
    const auto& n = m_accountNames;
    const std::string &overhead = n[acOverhead], &profit = n[acProfit], &contingency = n[acContingency];
    // Markups that share an account name become one account, and its description names all of
    // them. With the same name for overhead and contingency, the one row reads "Overhead and
    // Contingency Income".
    std::string overheadDesc = "Overhead Income";
    if (overhead == profit && overhead == contingency)
        overheadDesc = "Overhead, Contingency and Profit Income";
    else if (overhead == contingency)
        overheadDesc = "Overhead and Contingency Income";
    else if (overhead == profit)
        overheadDesc = "Overhead and Profit Income";
    std::string profitDesc =
        profit == contingency && contingency != overhead ? "Contingency and Profit Income" : "Profit Income";

    // iifName carries the parent in the name, as in "Taxes:" and the tax's own name, while qbXML
    // takes the bare name and the parent apart. written is false for a markup account whose name
    // an earlier row already has.
    struct Account {
        std::string iifName, iifType, desc, name, type, parent;
        bool written;
    };
    const bool allMarkupsEqual = overhead == profit && profit == contingency;
    const Account accounts[] = {
        {n[acEquipmentExpense], "COGS", "On site equipment", n[acEquipmentExpense], "CostOfGoodsSold", "", true},
        {n[acLaborExpense], "COGS", "On site labor", n[acLaborExpense], "CostOfGoodsSold", "", true},
        {n[acMaterialExpense], "COGS", "Construction materials", n[acMaterialExpense], "CostOfGoodsSold", "", true},
        {n[acSubcontractExpense], "COGS", "Subcontract services", n[acSubcontractExpense], "CostOfGoodsSold", "",
         true},
        {n[acEquipmentIncome], "INC", "On site equipment", n[acEquipmentIncome], "Income", "", true},
        {n[acLaborIncome], "INC", "On site labor", n[acLaborIncome], "Income", "", true},
        {n[acMaterialIncome], "INC", "Construction materials", n[acMaterialIncome], "Income", "", true},
        {n[acSubcontractIncome], "INC", "Subcontract services", n[acSubcontractIncome], "Income", "", true},
        {"Taxes", "EXP", "Taxes", "Taxes", "Expense", "", true},
        {"Taxes:" + n[acTaxMaterial], "EXP", "Taxes on Materials", n[acTaxMaterial], "Expense", "Taxes", true},
        {"Taxes:" + n[acTaxLabor], "EXP", "Taxes on Labor", n[acTaxLabor], "Expense", "Taxes", true},
        {"Taxes:" + n[acTaxEquipment], "EXP", "Taxes on Equipment", n[acTaxEquipment], "Expense", "Taxes", true},
        {"Taxes:" + n[acTaxSubcontract], "EXP", "Taxes on Subcontracts", n[acTaxSubcontract], "Expense", "Taxes",
         true},
        {"Taxes:" + n[acTaxContract], "EXP", "Taxes on Contracts", n[acTaxContract], "Expense", "Taxes", true},
        {overhead, "INC", overheadDesc, overhead, "Income", "", true},
        {profit, "INC", profitDesc, profit, "Income", "", !allMarkupsEqual && profit != overhead},
        {contingency, "INC", "Contingency Income", contingency, "Income", "",
         contingency != overhead && contingency != profit},
    };
    s.AccntCount = 1;
    s.AccntRows[1] = kAccntHeader;
    for (const Account& a : accounts) {
        if (!a.written) continue;
        try {
            QbXmlGenerateAccount(a.name, a.desc, "true", a.type, a.parent);
        } catch (const _com_error& failure) {
            // A name the qbXML collection already holds gets no IIF row either, so the two lists
            // stay the same. AccntCount is raised after this check, so a skipped account leaves no
            // gap.
            if (ErrNumber(failure) == errDuplicateKey) continue;
            Err().SetError(failure, "QLTConverter.GeneraterIifAccountSection.addAccountToCollection");
            Err().Raise();
            throw;
        }
        ++s.AccntCount;
        s.AccntRows[static_cast<size_t>(s.AccntCount)] =
            Row().Add({"ACCNT", a.iifName, a.iifType, "0", a.desc, "", "", "", "", "N", "0", "N"}).text;
    }
}

void QLTConverter::GenerateIifCustomerSection(IifSections& s)
{
    std::string nameLine = m_firstName + " " + m_middleInitial + " " + m_lastName;
    std::initializer_list<std::string_view> address = {m_company, nameLine, m_streetAddress, m_secondAddressLine,
                                                       m_cityStateZip};
    // The columns after NAME, built once for the customer and the job. With CUST and NAME in front
    // they come to 53, the count of the header.
    Row columns;
    columns.Add(address).Add(address).Empty(8).Add(m_settings.MaxTaxRate > 0 ? "Y" : "N").Empty(6);
    columns.Add({m_company, m_firstName, m_middleInitial, m_lastName}).Empty(17).Add("1").Empty(3).Add("N");
    std::string person = m_firstName + " " + m_lastName;
    auto dataRow = [&](const std::string& name) { return Row().Add({"CUST", name}).Fixed(columns.text).text; };
    s.CustRows.assign(4, {});
    s.CustRows[1] = kCustHeader;
    // Below version 6 the customer gets a row of its own ahead of the job; from 6 on the
    // "customer:job" row goes out alone.
    if (m_quickBooksVersion < 6) {
        s.CustCount = 3;
        s.CustRows[2] = dataRow(person);
        s.CustRows[3] = dataRow(person + ":" + m_jobName);
    } else {
        s.CustCount = 2;
        s.CustRows[2] = dataRow(person + ":" + m_jobName);
    }
    QbXmlResetCustomer();
    QbXmlResetJob();
    QbXmlGenerateCustomer();
    QbXmlGenerateJob();
    // The lists can be rebuilt while the body is kept, so the name in an existing TRNS row is
    // replaced in place. NAME is field 6, hence the test on the count.
    if (s.TrnsCount > 3) {
        std::vector<std::string> fields;
        int32_t count = estreader::ParseFields(s.TrnsRows[4], fields);
        if (count >= 6) {
            // This row is joined by hand and not through Row, so the new name has to be cleaned
            // here.
            fields[6] = Clean(person + ":" + m_jobName);
            std::string row;
            for (int32_t k = 1; k <= count; ++k) row += (k > 1 ? "\t" : "") + fields[static_cast<size_t>(k)];
            s.TrnsRows[4] = row;
        }
    }
}

// --- Item names, comments and text -------------------------------------------------------------

std::string QLTConverter::MakeItemName(const std::string& kindTag, const std::string& text)
{
    // The name is the prefix, the last three digits of the estimate number, the kind tag and the
    // text. Prefix "E", number 12345, tag "Mat" and text "Framing" give "E345MatFraming", or
    // "E345FramingMat" when the tag goes at the end.
    std::string tag = !m_itemNamePrefix.empty() && m_itemHavePrefix ? m_itemNamePrefix : std::string();
    if (m_itemNameNumber) {
        std::string number = std::to_string(m_estimateNumber);
        tag += number.size() > 3 ? number.substr(number.size() - 3) : number;
    }
    std::string end;
    if (m_itemNameType == typeEnd)
        end = kindTag;
    else
        tag += kindTag;
    int32_t fixed = static_cast<int32_t>(tag.size() + end.size());
    // An installed version is looked for once per generation, not once per name: the registry
    // does not change between two lines, and the probe costs far more than the line.
    if (m_itemNameMaxLength < 31 && !m_itemNameProbed) {
        m_itemNameProbed = true;
        // The upper end of the search moves with the year: in 2010 the keys from 8.0 to 32.0 are
        // tried. One that is found allows names of 31 characters, otherwise 13.
        int32_t lastVersion = 2 * (Now().year - 1994);
        bool found = false;
        for (int32_t v = 8; v <= lastVersion && !found; ++v)
            found = RegistryKeyExists("SOFTWARE\\Intuit\\QuickBooks\\" + Format(static_cast<double>(v), "#.0"));
        m_itemNameMaxLength = found ? 31 : 13;
    }
    // The prefix, number and tag are kept whole and the text is cut to what they leave. If they
    // leave nothing, the name consists of them alone.
    int32_t room = m_itemNameMaxLength - fixed;
    std::string cut = room > 0 ? XMLUnEscape(XMLEscape(text, room, false), false) : std::string();
    std::string name = RTrim(tag + cut + end);
    // A colon separates a parent from its child in these names, as in "Taxes:", so one from the
    // description would turn the item into a subitem.
    for (char& c : name)
        if (c == ':') c = '-';
    return name;
}

void QLTConverter::WriteCommentLine(IifSections& s, const std::string& text)
{
    // Writes one line three times under the same row number: the IIF row, the report text and the
    // qbXML comment. EnsureLineRoom has to run before the count is raised, since the new row is
    // then written by index.
    auto write = [&](const std::string& memo) {
        EnsureLineRoom(s);
        ++s.TrnsCount;
        std::string className = m_inclClassNames ? s.GroupName : std::string();
        s.TrnsRows[static_cast<size_t>(s.TrnsCount)] =
            Row().Fixed(s.SplPrefix).Add({"", "", className, "", "", memo}).Fixed(s.SplClearSuffix).text;
        s.ReportTable[static_cast<size_t>(s.TrnsCount)][1] = memo;
        if (m_isEstimate)
            QbXmlGenerateEstimateLineItemComment(s.TrnsCount, memo, className);
        else
            QbXmlGenerateInvoiceLineItemComment(s.TrnsCount, memo, className);
    };
    // The copy: writing may not change PendingDesc, but text may be PendingDesc itself.
    const std::string pending = s.PendingDesc;
    if (!pending.empty()) {
        write(pending);
        // A caller that passes PendingDesc itself gets one line, not two. The pending text is not
        // cleared here, so a caller that is done with it has to clear or replace it.
        if (text == pending) return;
    }
    write(text);
}

void QLTConverter::WritePendingNote(IifSections& s)
{
    // In a summary the note is dropped without being written, but it is cleared all the same so
    // that it can't reach the next item.
    if (!s.PendingDesc.empty() && !m_summaryOnly) WriteCommentLine(s, s.PendingDesc);
    s.PendingDesc.clear();
}

void QLTConverter::AddTextRecord(IifSections& s, std::string text)
{
    bool separator = false;
    // A line that starts with 15 equal characters counts as a separator and is cut to those 15, so
    // a rule of 40 dashes prints as 15.
    if (text.size() >= 4 && text[0] == text[1] && text[1] == text[2] &&
        text.compare(0, 15, std::string(15, text[0])) == 0 && text.size() >= 15) {
        text = std::string(15, text[0]);
        separator = true;
    }
    text = Trim(CleanIifText(text));
    if (!text.empty() && !separator && s.AfterSubtotal && !m_summaryOnly) WriteCommentLine(s, "");
    s.AfterSubtotal = false;
    if (text.empty() || separator) {
        // A blank line or separator ends the note being collected: WriteCommentLine puts out the
        // pending note first and this line after it.
        if (!m_summaryOnly) WriteCommentLine(s, text);
        s.PendingDesc.clear();
    } else if (s.PendingDesc.empty()) {
        // Texts in a row are joined into one note: "Remove door" and "Haul away" become "Remove
        // door. Haul away". After a full stop or comma only a blank is put between them.
        s.PendingDesc = text;
    } else if (s.PendingDesc.back() == '.' || s.PendingDesc.back() == ',') {
        s.PendingDesc += " " + text;
    } else {
        s.PendingDesc += ". " + text;
    }
}

void QLTConverter::WriteSubtotalCategoryLines(IifSections& s)
{
    // Ties a category's running subtotal to the record field and the option that
    // GenerateIifItemLine reads, so a subtotal can be sent through it as if it were an ordinary
    // cost record.
    struct Collected {
        Currency IifSections::*subtotal;
        const char* word;
        const char* category;
        size_t costField;
        Detail QLTConverter::*option;
    };
    const Collected categories[] = {
        {&IifSections::MaterialSubtotal, "material", "Material", 7, &QLTConverter::m_materialCosts},
        {&IifSections::LaborSubtotal, "labor", "Labor", 8, &QLTConverter::m_laborCosts},
        {&IifSections::EquipmentSubtotal, "equipment", "Equipment", 9, &QLTConverter::m_equipmentCosts},
        {&IifSections::SubcontractSubtotal, "subcontract", "Subcontract", 10, &QLTConverter::m_subcontractCosts},
    };
    const std::string description = FieldAt(s.RecordFields, 19);
    s.PendingDesc = description;
    bool any = false;
    for (const Collected& c : categories) {
        if (IsZero(s.*c.subtotal)) continue;
        // Builds the heading from the group's name and the categories that have a subtotal, for
        // example "Framing material, labor".
        s.PendingDesc += (any ? ", " : " ") + std::string(c.word);
        any = true;
    }
    if (!any) return;
    WriteCommentLine(s, s.PendingDesc);
    // The subtotal is sold as one job: quantity 1, with the whole sum as its unit cost.
    FieldAt(s.RecordFields, 11) = "1";
    FieldAt(s.RecordFields, 6) = "job";
    s.PendingDesc = description;
    for (const Collected& c : categories) {
        if (IsZero(s.*c.subtotal)) continue;
        FieldAt(s.RecordFields, c.costField) = CStr(s.*c.subtotal);
        // Field 4 holds the crew of the last record read, which must not be named on a line that
        // stands for a whole group.
        if (c.costField == 8) FieldAt(s.RecordFields, 4).clear();
        // With SubtotalsOnly the call would add the sum to the subtotal again and write nothing.
        // The option goes back to SubtotalsOnly on both ways out, which is what it was, since a
        // subtotal is collected under no other option.
        this->*c.option = ShowAll;
        try {
            GenerateIifItemLine(s, c.category);
        } catch (...) {
            this->*c.option = SubtotalsOnly;
            throw;
        }
        this->*c.option = SubtotalsOnly;
        // Cleared once written, so the next group starts from zero.
        s.*c.subtotal = {};
    }
}

// --- Item lines --------------------------------------------------------------------------------

bool QLTConverter::GenerateIifItemLine(IifSections& s, const std::string& category)
{
    // What sets one cost category apart: its accounts, its cost field, and pointers to the
    // settings and sums it uses. The code below then treats all four alike.
    struct Kind {
        const char* category;
        const char* tag;
        const char* iifType;
        udItemType kind;
        AccountName income, expense;
        const char* memoWord;
        size_t costField;
        double EstimateSettings::*factor;
        std::string EstimateSettings::*taxed;
        double EstimateSettings::*rate;
        Detail QLTConverter::*option;
        Currency IifSections::*subtotal;
        Currency IifSections::*taxTotal;
    };
    // The order matters beyond this table. A row's position indexes ItemTaxes and TaxInPrices, and
    // FinishEstimateSection lists its tax roundings in the same order.
    static const Kind kinds[] = {
        {"Material", "Mat", "PART", udItemNonInventory, acMaterialIncome, acMaterialExpense, "Material", 7,
         &EstimateSettings::AdjustMaterial, &EstimateSettings::MaterialTaxed, &EstimateSettings::MaterialTaxRate,
         &QLTConverter::m_materialCosts, &IifSections::MaterialSubtotal, &IifSections::MaterialTaxTotal},
        {"Labor", "Lab", "SERV", udItemService, acLaborIncome, acLaborExpense, "Labor", 8,
         &EstimateSettings::AdjustLabor, &EstimateSettings::LaborTaxed, &EstimateSettings::LaborTaxRate,
         &QLTConverter::m_laborCosts, &IifSections::LaborSubtotal, &IifSections::LaborTaxTotal},
        {"Equipment", "Equ", "OTHC", udItemOtherCharge, acEquipmentIncome, acEquipmentExpense, "Equipment", 9,
         &EstimateSettings::AdjustEquipment, &EstimateSettings::EquipmentTaxed, &EstimateSettings::EquipmentTaxRate,
         &QLTConverter::m_equipmentCosts, &IifSections::EquipmentSubtotal, &IifSections::EquipmentTaxTotal},
        {"Subcontract", "Sub", "OTHC", udItemOtherCharge, acSubcontractIncome, acSubcontractExpense, "Subcontract",
         10, &EstimateSettings::AdjustTotal, &EstimateSettings::SubcontractTaxed,
         &EstimateSettings::SubcontractTaxRate, &QLTConverter::m_subcontractCosts, &IifSections::SubcontractSubtotal,
         &IifSections::SubcontractTaxTotal},
    };
    auto& f = s.RecordFields;
    const EstimateSettings& st = m_settings;
    std::string name, iifType, desc, income, expense, memo, className, tail = "0\tY\tN\t0\tN";
    udItemType kind = udItemNonInventory;
    // U is the unit cost from the record, P the unit price made from it, T the line's tax and a
    // its amount. q is the quantity with its sign turned, so amounts and taxes of a sale come out
    // negative.
    Currency U, P, T, a;
    double q = 0, r = 0;
    std::optional<size_t> taxIndex; // the category's place in the taxes, for a category line
    const bool marker = category == "SMKR";
    const std::string unit = FieldAt(f, 6);

    if (marker) {
        // The collected categories are written before the marker reads GroupAmount, so their
        // amounts are in the subtotal. This calls back into this method, but with category names
        // and never with a marker, so it goes one level deep.
        WriteSubtotalCategoryLines(s);
        const std::string level = FieldAt(f, 19);
        name = MakeItemName("Sbt", level);
        iifType = "SUBT";
        kind = udItemSubtotal;
        tail = "0\tN\tN\t0\tN";
        if (UCase(level) == "PROJECT") {
            // The closing subtotals are all at the "Project" level and are told apart by the
            // caption in field 0.
            if (m_closingSubtotal)
                desc = "*" + (FieldAt(f, 0).empty() ? level : f[0]);
            else
                desc = "*" + level + " subtotal";
            memo = desc;
        } else {
            memo = "    *" + level + " subtotal";
        }
        // The made-up project marker has done its work once the category lines above are out.
        if (m_synthesizedProject && !m_closingSubtotal) return false;
    } else if (category == "ITEM") {
        if (!m_itemSubtotalsOnly) return false;
        name = MakeItemName("Itm", s.PendingDesc);
        iifType = "PART";
        desc = s.PendingDesc;
        income = m_accountNames[acMaterialIncome];
        expense = m_accountNames[acMaterialExpense];
        memo = "    Item, per " + unit;
        className = s.GroupName;
        U = CCur(Lead(f, 10));
        // The sum of the adjusted prices that the category calls for this same record left behind.
        P = s.ItemPriceSum;
        bool allOmitted = m_materialCosts == OmitEntirely && m_laborCosts == OmitEntirely &&
                          m_equipmentCosts == OmitEntirely && m_subcontractCosts == OmitEntirely;
        // If all four categories are omitted and the taxes aren't shown either, nothing is left to
        // sell, and the item goes out with a quantity of zero.
        q = allOmitted && m_taxCosts != ShowAll ? 0 : -Lead(f, 11);
    } else {
        const Kind* k = nullptr;
        for (const Kind& candidate : kinds)
            if (category == candidate.category) k = &candidate;
        if (!k) return false;
        taxIndex = static_cast<size_t>(k - kinds);
        name = MakeItemName(k->tag, s.PendingDesc);
        iifType = k->iifType;
        kind = k->kind;
        desc = s.PendingDesc;
        income = m_accountNames[k->income];
        expense = m_accountNames[k->expense];
        className = s.GroupName;
        std::string perUnit = unit;
        if (k->costField == 10 && unit.empty()) perUnit = "unit";
        memo = "    " + std::string(k->memoWord) + ", per " + perUnit;
        if (k->costField == 8 && m_showRecommendedCrew) {
            std::string crew = CrewDescription(FieldAt(f, 4));
            if (!crew.empty()) memo = "    Labor, " + crew + ", per " + unit;
        }
        U = CCur(Lead(f, k->costField));
        P = Cur(U.ToDouble() * (st.*k->factor));
        q = -Lead(f, 11);
        r = st.*k->rate;
        Detail option = this->*k->option;
        if (option == SubtotalsOnly) {
            // q is negative, so the product is negated to keep the subtotal a positive cost: 4.00
            // at quantity 3 adds 12.00. The adjustment factor is not applied yet; it comes when
            // the subtotal is written as a line.
            s.*k->subtotal = Sum(s.*k->subtotal, Negated(Cur(Lead(f, k->costField) * q)));
            return false;
        }
        if (option == OmitEntirely) return false;
        if (m_itemSubtotalsOnly) s.ItemPriceSum = Sum(s.ItemPriceSum, P);
        if (UCase(st.*k->taxed) == "Y") {
            // Negative like the amount: a price of 10.00, quantity 3 and rate 0.08 give -2.40.
            T = Cur(P.ToDouble() * q * r);
            if (m_taxCosts == ShowAll) {
                s.ItemTaxSum = Sum(s.ItemTaxSum, T);
                // Kept by category so that a combined item can later split the tax in its price
                // between the tax accounts.
                s.ItemTaxes[*taxIndex] = Sum(s.ItemTaxes[*taxIndex], T);
            } else if (m_taxCosts == OmitEntirely) {
                s.ItemTaxSum = {};
                s.ItemTaxes = {};
                T = {};
            }
            s.*k->taxTotal = Sum(s.*k->taxTotal, T);
        }
        // With combined items the category's part ends with the sums; the ITEM call writes the
        // line.
        if (m_itemSubtotalsOnly) return false;
    }

    std::string amountText, priceText, quantityText, qbRate;
    LinePrice price;
    if (marker) {
        amountText = Format(s.GroupAmount, "0.00");
        a = s.GroupAmount;
        // Taken and cleared together, so the next group's subtotal starts from zero.
        s.GroupAmount = {};
    } else {
        const double o = st.OverheadRate, p = st.ProfitRate, c = st.Contingency, A = st.EstItemAggregateCost;
        const bool percent = st.ContingencyIsPercent;
        const double u = U.ToDouble();
        // Copies made before the markups. The two lambdas below have a P or T of their own, so the
        // outer names mean something else inside them.
        const Currency cost = P, lineTax = T;
        // The running totals as the four-place steps give them: the markups collected for the
        // charges at the end, and the contract tax of the line's amount.
        const auto recordTotals = [&](Currency P) {
            Currency a = Cur(P.ToDouble() * q);
            // The markups compound in order. At 100.00 with overhead 10%, contingency 5% and
            // profit 10% the price goes to 110.00, 115.50 and 127.05. A contingency given as an
            // amount is added by cost share instead: unit cost 40 of an aggregate of 2000 takes 10
            // of a contingency of 500.
            if (m_markup == MarkupEveryItem && m_taxCosts == ShowAll && !m_itemSubtotalsOnly) {
                P = Sum(P, Cur(P.ToDouble() * o));
                if (percent)
                    P = Sum(P, Cur(P.ToDouble() * c));
                else if (A != 0)
                    P = Sum(P, Cur(u / A * c));
                P = Sum(P, Cur(P.ToDouble() * p));
                a = Cur(P.ToDouble() * q);
            } else if (m_markup == MarkupEndEstimate) {
                // With the markups at the end, the line keeps its bare price, and its part of each
                // markup goes into the totals that FinishEstimateSection writes as charges.
                Currency overhead = Cur(a.ToDouble() * o), contingency;
                if (percent) {
                    contingency = Cur((a.ToDouble() + overhead.ToDouble()) * c);
                } else if (A == 0) {
                    // Without an aggregate cost to share by, the contingency is divided evenly
                    // over the items, which needs at least one. The share is negated because it
                    // belongs to a sale.
                    if (st.EstItemCount == 0) RaiseRuntimeError(errDivisionByZero);
                    contingency = Cur(-c / st.EstItemCount);
                } else {
                    contingency = Cur(u * q * c / A);
                }
                Currency profit = Cur((a.ToDouble() + overhead.ToDouble() + contingency.ToDouble()) * p);
                s.OverheadTotal = Sum(s.OverheadTotal, overhead);
                s.ContingencyTotal = Sum(s.ContingencyTotal, contingency);
                s.ProfitTotal = Sum(s.ProfitTotal, profit);
            } else if (m_markup == MarkupEveryItem && m_taxCosts == SubtotalsOnly) {
                double v = percent ? P.ToDouble() * (1 + o) * (1 + c)
                           : A == 0 ? P.ToDouble() * (1 + o)
                                    : P.ToDouble() * (1 + o) + u / A * c;
                P = Cur(v * (1 + p));
                a = Cur(P.ToDouble() * q);
            } else if (m_markup == MarkupEveryItem) {
                double v;
                if (percent)
                    v = P.ToDouble() * (1 + o) * (1 + c) * (1 + p) + (q != 0 ? lineTax.ToDouble() / q : 0);
                else if (A == 0)
                    v = (P.ToDouble() + s.ItemTaxSum.ToDouble()) * (1 + o) * (1 + p);
                else if (m_itemSubtotalsOnly)
                    v = (P.ToDouble() * (1 + o) + u / A * c) * (1 + p);
                else
                    v = ((P.ToDouble() + s.ItemTaxSum.ToDouble()) * (1 + o) + u / A * c) * (1 + p);
                P = Cur(v);
                a = Cur(P.ToDouble() * q);
            }
            s.ContractTaxTotal = Sum(s.ContractTaxTotal, Cur(a.ToDouble() * st.ContractTaxRate));
        };
        // The same steps unrounded: the price the line is sold at, to the places its quantity needs.
        const auto exactPriceOf = [&](bool withTax) {
            // Priced once with the tax and once without it; the difference between the two amounts
            // is the tax contained in the line.
            const double T = withTax ? lineTax.ToDouble() : 0, itemTaxSum = withTax ? s.ItemTaxSum.ToDouble() : 0;
            double P = cost.ToDouble(), t = 0;
            if (m_markup == MarkupEveryItem && m_taxCosts == ShowAll && !m_itemSubtotalsOnly) {
                if (withTax) t = P * r;
                P *= 1 + o;
                if (percent)
                    P *= 1 + c;
                else if (A != 0)
                    P += u / A * c;
                P *= 1 + p;
            } else if (m_markup == MarkupEveryItem && m_taxCosts == SubtotalsOnly) {
                P = (percent ? P * (1 + o) * (1 + c) : A == 0 ? P * (1 + o) : P * (1 + o) + u / A * c) * (1 + p);
            } else if (m_markup == MarkupEveryItem) {
                if (percent)
                    P = P * (1 + o) * (1 + c) * (1 + p) + (q != 0 ? T / q : 0);
                else if (A == 0)
                    P = (P + itemTaxSum) * (1 + o) * (1 + p);
                else if (m_itemSubtotalsOnly)
                    P = (P * (1 + o) + u / A * c) * (1 + p);
                else
                    P = ((P + itemTaxSum) * (1 + o) + u / A * c) * (1 + p);
            }
            // The tax and q have the same sign, so their quotient is a positive tax for one unit:
            // -2.40 over -3 is 0.80. A quantity of zero is passed over to avoid the division.
            if (m_taxCosts == ShowAll) {
                if (m_itemSubtotalsOnly && q != 0)
                    P += itemTaxSum / q;
                else if (!m_itemSubtotalsOnly && (m_markup == MarkupEndEstimate || m_markup == MarkupOmit) && q != 0)
                    P += T / q;
                if (m_markup == MarkupEveryItem) P += t;
            }
            return P;
        };
        recordTotals(cost);
        // The amount is figured from the rounded price and not from the unrounded one, so anyone
        // multiplying the printed figures gets the printed amount.
        price = PriceTo(exactPriceOf(true), PricePlaces(q));
        a = LineAmount(price, q);
        // qbXML takes a rate of five places: the line goes with it when quantity x that rate is the
        // line's amount, otherwise with its quantity and amount (the package figures the rate).
        const LinePrice rate5 = price.places == 5 ? price : PriceTo(exactPriceOf(true), 5);
        // Quantity 5000 at 3.1234567 is 15617.28, but at the five-place 3.12346 it would be
        // 15617.30. In such a case qbRate stays empty and the line goes out with its quantity and
        // amount.
        if (LineAmount(rate5, q) == a) qbRate = PriceText(rate5);
        // The part of the amount that is tax, when the taxes are in the prices: what the lines'
        // rounding leaves of the taxes is then booked with them.
        if (m_taxCosts == ShowAll) {
            // Both amounts use the same number of places, so they differ by the tax alone: -32.40
            // with it and -30.00 without it leave -2.40.
            const Currency taxPart = Sum(a, Negated(LineAmount(PriceTo(exactPriceOf(false), price.places), q)));
            if (taxIndex) {
                s.TaxInPrices[*taxIndex] = Sum(s.TaxInPrices[*taxIndex], taxPart);
            } else {
                // A combined item: its taxes' shares of the part.
                std::array<int64_t, 4> weights{};
                for (size_t k = 0; k < weights.size(); ++k) weights[k] = s.ItemTaxes[k].tenThousandths;
                // LineAmount returns whole cents, so the division by 100 loses nothing, and the
                // shares add up to the part exactly.
                const std::array<int64_t, 4> cents = SplitCents(taxPart.tenThousandths / 100, weights);
                for (size_t k = 0; k < cents.size(); ++k)
                    s.TaxInPrices[k] = Sum(s.TaxInPrices[k], Currency{cents[k] * 100});
            }
        }
        // Only amounts already rounded to the cent are added, so a subtotal is the sum of the rows
        // printed above it.
        s.GroupAmount = Sum(s.GroupAmount, a);
        s.TransactionTotal = Sum(s.TransactionTotal, a);
        amountText = Format(a, "#.00");
        // Every place of the price the amount is figured from: QNTY x PRICE is AMOUNT.
        priceText = PriceText(price);
        quantityText = CStr(q);
    }

    // The qbXML call decides whether an INVITEM row is written as well. The split line below is
    // written in either case and refers to the item by name.
    if (QbXmlGenerateItem(name, iifType, desc, income, expense, st.MaterialTaxed)) {
        EnsureLineRoom(s);
        ++s.InvItemCount;
        s.InvItemRows[static_cast<size_t>(s.InvItemCount)] =
            Row()
                .Add({"INVITEM", name, iifType, desc, desc, income, "", expense, "0", "0", "0", "0", st.MaterialTaxed})
                .Empty(11)
                .Fixed(tail)
                .text;
    }
    // A subtotal spans its group's lines and carries no class of its own.
    std::string rowClass = !marker && m_inclClassNames ? className : std::string();
    EnsureLineRoom(s);
    ++s.TrnsCount;
    s.TrnsRows[static_cast<size_t>(s.TrnsCount)] =
        Row()
            .Fixed(s.SplPrefix)
            .Add({income, "", rowClass, amountText, "", memo, "N", quantityText, priceText, name, "", "N"})
            .Fixed(s.SplSuffix)
            .text;
    auto& report = s.ReportTable[static_cast<size_t>(s.TrnsCount)];
    report[1] = memo;
    // The signs are turned back for qbXML: a row with quantity -3 and amount -32.40 goes out there
    // as 3 and 32.40. A marker has no quantity text and so passes none.
    std::string lineQuantity = quantityText.empty() ? std::string() : CStr(-q);
    std::string lineAmount = amountText.empty() ? std::string() : CStr(Negated(a));
    if (marker) qbRate = CStr(P);
    if (m_isEstimate)
        QbXmlGenerateEstimateLineItem(name, s.TrnsCount, memo, lineQuantity, qbRate, "", rowClass, lineAmount, "", "",
                                      "NON", kind);
    else
        QbXmlGenerateInvoiceLineItem(name, s.TrnsCount, memo, lineQuantity, qbRate, "", rowClass, lineAmount, "", "",
                                     "NON", kind);
    // A subtotal leaves the report's quantity and price cells empty and shows an amount only.
    if (!marker) {
        report[2] = CStr(-q);
        // The price the amount is figured from, every place: quantity times rate is the amount.
        report[3] = priceText;
    }
    report[4] = Format(Negated(a), "0.00");
    return true;
}

// --- Closing -----------------------------------------------------------------------------------

void QLTConverter::AddSpacerLine()
{
    m_sections.GroupName.clear();
    // PendingDesc is replaced by the very text to be written; a leftover description there would
    // be put out as a line ahead of the spacer.
    m_sections.PendingDesc = std::string(15, ' ');
    WriteCommentLine(m_sections, m_sections.PendingDesc);
}

namespace {

// A closing subtotal marker: level "Project", caption in field 0.
void ClosingMarker(IifSections& s, const std::string& caption)
{
    // The old record is wiped first, so no quantity, cost or unit of the last line read can get
    // into the subtotal.
    s.RecordFields.assign(20, {});
    s.RecordFields[1] = "SMKR";
    s.RecordFields[19] = "Project";
    s.RecordFields[0] = caption;
}

} // namespace

void QLTConverter::AddProjectSubtotal()
{
    IifSections& s = m_sections;
    ClosingSubtotal(true);
    ClosingMarker(s, "Project Subtotal");
    // The group sum holds only what came after the last marker, while this subtotal covers all
    // lines so far, so it is replaced by the running total.
    s.GroupAmount = s.TransactionTotal;
    try {
        GenerateIifItemLine(s, "SMKR");
    } catch (...) {
        // The closing state is switched off on both ways out; if it stayed on, later markers would
        // be captioned as closing ones.
        ClosingSubtotal(false);
        throw;
    }
    ClosingSubtotal(false);
    AddSpacerLine();
}

void QLTConverter::FinishEstimateSection(IifSections& s)
{
    const EstimateSettings& st = m_settings;
    const auto& n = m_accountNames;
    // chargesWritten and firstTaxPending decide where the blank lines go. trapping is set by the
    // first charge and changes how a failure is reported at the end.
    bool chargesWritten = false, firstTaxPending = false, trapping = false;
    Currency taxChargesTotal;
    // Rates are fractions, so 0.0825 is printed as "8.25".
    auto percent = [](double rate) { return Format(rate * 100, "0.00"); };

    auto closingSubtotal = [&](const std::string& caption, Currency amount) {
        ClosingSubtotal(true);
        s.GroupAmount = amount;
        ClosingMarker(s, caption);
        try {
            GenerateIifItemLine(s, "SMKR");
        } catch (...) {
            ClosingSubtotal(false);
            throw;
        }
        ClosingSubtotal(false);
    };
    // One other-charge item sold once. markup: the word is the category word, else the caption.
    auto charge = [&](const std::string& itemName, const std::string& account, const std::string& word,
                      const std::string& purchaseDesc, const std::string& description, const std::string& percentText,
                      Currency total, bool markup) {
        // This one call comes before both counts are raised, so it has to cover the new
        // transaction row and the new item row.
        EnsureLineRoom(s);
        ++s.TrnsCount;
        // total is negative for a sale. The row then reads quantity -1, price 50.00 and amount
        // -50.00, while the report and qbXML show 1 and 50.00.
        std::string amount = Format(total, "0.00"), negated = Format(Negated(total), "0.00");
        s.PendingDesc = description;
        ++s.InvItemCount;
        s.InvItemRows[static_cast<size_t>(s.InvItemCount)] =
            Row()
                .Add({"INVITEM", itemName, "OTHC", word, purchaseDesc, account, "", "", "0", "0", "0", "0",
                      markup ? st.ContractTaxed : std::string()})
                .Empty(11)
                .Fixed("0\tN\tN\t0\tN")
                .text;
        trapping = true;
        try {
            QbXmlGenerateItem(itemName, "OTHC", purchaseDesc, account, "", markup ? st.ContractTaxed : "N");
        } catch (const _com_error& failure) {
            // Charges are named after their accounts, so two markups sharing an account share an
            // item, and the second finds it already there. Any other failure goes on to the
            // handler below.
            if (ErrNumber(failure) != errDuplicateKey) throw;
        }
        s.TrnsRows[static_cast<size_t>(s.TrnsCount)] =
            Row()
                .Fixed(s.SplPrefix)
                .Add({account, "", m_inclClassNames ? word : std::string(), amount, "", description, "N", "-1",
                      negated, itemName, "", "N"})
                .Fixed(s.SplSuffix)
                .text;
        auto& report = s.ReportTable[static_cast<size_t>(s.TrnsCount)];
        report[1] = description;
        report[2] = "1";
        report[3] = report[4] = negated;
        if (m_isEstimate)
            QbXmlGenerateEstimateLineItem(itemName, s.TrnsCount, description, "1", negated, percentText, itemName, "",
                                          "", "", "NON", udItemOtherCharge);
        else
            QbXmlGenerateInvoiceLineItem(itemName, s.TrnsCount, description, "1", negated, percentText, itemName, "",
                                         "", "", "NON", udItemOtherCharge);
    };

    // Every charge is written in cents, and every closing subtotal adds what its rows print.
    for (Currency* total : {&s.OverheadTotal, &s.ContingencyTotal, &s.ProfitTotal, &s.MaterialTaxTotal,
                            &s.LaborTaxTotal, &s.EquipmentTaxTotal, &s.SubcontractTaxTotal})
        *total = Cents(*total);

    // When no cost category is left out, the transaction ends at the estimate's own figures: each
    // markup and tax charge is the estimate's row, and what the lines leave over (each line rounded
    // to the cent) is one rounding line after the last line, inside the project subtotal, with the
    // taxes' part on a line of each tax. Split amounts are negative for sales.
    const EstimateFigures& figures = st.Figures;
    // With a category left out, the lines are meant to come to less than the estimate, and the
    // difference would be booked as rounding.
    const bool estimateFigures = figures.known && m_materialCosts != OmitEntirely && m_laborCosts != OmitEntirely &&
                                 m_equipmentCosts != OmitEntirely && m_subcontractCosts != OmitEntirely;
    Currency rounding;
    // What the lines leave of each cost tax in their prices, with the tax's caption and account.
    struct TaxRounding {
        Currency amount;
        const char* item;
        const char* description;
        AccountName account;
    };
    std::vector<TaxRounding> taxRoundings;
    if (estimateFigures) {
        const Currency markups = Sum(Sum(figures.Overhead, figures.Contingency), figures.Profit);
        // The total the lines should reach: without any markup, without the markups charged at the
        // end, or with them in the prices. Taxes are added when the prices contain them.
        Currency lines = m_markup == MarkupOmit          ? figures.Subtotal
                         : m_markup == MarkupEndEstimate ? Sum(figures.EstimateTotal, Negated(markups))
                                                         : figures.EstimateTotal;
        if (m_taxCosts == ShowAll)
            lines = Sum(lines, Sum(Sum(figures.MaterialTax, figures.LaborTax),
                                   Sum(figures.EquipmentTax, figures.SubcontractTax)));
        // lines is positive and the transaction total negative, so the two nearly cancel. If
        // 1000.00 is expected and the rows come to -999.98, the rounding is -0.02.
        rounding = Sum(Negated(lines), Negated(s.TransactionTotal));
        if (m_taxCosts == ShowAll) {
            // What the lines leave of each tax in their prices is booked with that tax.
            const TaxRounding taxes[] = {
                {figures.MaterialTax, "Tax rounding, materials",
                 "Rounding of the Tax on Materials to the estimate's figures", acTaxMaterial},
                {figures.LaborTax, "Tax rounding, labor", "Rounding of the Tax on Labor to the estimate's figures",
                 acTaxLabor},
                {figures.EquipmentTax, "Tax rounding, equipment",
                 "Rounding of the Tax on Equipment to the estimate's figures", acTaxEquipment},
                {figures.SubcontractTax, "Tax rounding, total only",
                 "Rounding of the Tax on Total Only Costs to the estimate's figures", acTaxSubcontract}};
            for (size_t k = 0; k < std::size(taxes); ++k) {
                TaxRounding row = taxes[k];
                // A tax of 80.00 with -79.97 of it in the prices leaves -0.03 for that tax.
                row.amount = Sum(Negated(taxes[k].amount), Negated(s.TaxInPrices[k]));
                if (IsZero(row.amount)) continue;
                // What goes to a tax line is taken out of the general rounding, so all rounding
                // lines together still come to the difference figured first.
                rounding = Sum(rounding, Negated(row.amount));
                taxRoundings.push_back(row);
            }
        }
        // Outside this option the lines collect no markup totals, because the markups are in the
        // prices or left out. Replacing the zeros would charge them a second time.
        if (m_markup == MarkupEndEstimate) {
            s.OverheadTotal = Negated(figures.Overhead);
            s.ContingencyTotal = Negated(figures.Contingency);
            s.ProfitTotal = Negated(figures.Profit);
        }
        if (m_taxCosts == SubtotalsOnly) {
            s.MaterialTaxTotal = Negated(figures.MaterialTax);
            s.LaborTaxTotal = Negated(figures.LaborTax);
            s.EquipmentTaxTotal = Negated(figures.EquipmentTax);
            s.SubcontractTaxTotal = Negated(figures.SubcontractTax);
        }
    }

    try {
        // From here on the rows belong to no group, so comment lines carry no class name.
        s.GroupName.clear();
        // The rounding lines are written and added to the total before the project subtotal, which
        // is taken from that total.
        if (!IsZero(rounding)) {
            charge(kRoundingItem, n[acOverhead], "Rounding", "Rounding", kRoundingDescription, "", rounding, false);
            s.TransactionTotal = Sum(s.TransactionTotal, rounding);
        }
        for (const TaxRounding& tax : taxRoundings) {
            charge(tax.item, "Taxes:" + n[tax.account], "Rounding", "Rounding", tax.description, "", tax.amount, false);
            s.TransactionTotal = Sum(s.TransactionTotal, tax.amount);
        }
        s.PendingDesc = std::string(15, '_');
        WriteCommentLine(s, s.PendingDesc);
        AddSpacerLine();
        AddProjectSubtotal();

        if (m_markup == MarkupEndEstimate) {
            firstTaxPending = true;
            // A markup that comes to zero gets no line, and the spacer is then left to the first
            // one that has an amount.
            if (!IsZero(s.OverheadTotal)) {
                AddSpacerLine();
                chargesWritten = true;
                charge(n[acOverhead], n[acOverhead], "Overhead", "Overhead", percent(st.OverheadRate) + "% Overhead",
                       percent(st.OverheadRate), s.OverheadTotal, true);
            }
            if (!IsZero(s.ContingencyTotal)) {
                if (!chargesWritten) AddSpacerLine();
                chargesWritten = true;
                // When the contingency shares the overhead account it is also labelled and classed
                // as overhead, so the one item doesn't get two captions.
                std::string word = n[acContingency] == n[acOverhead] ? "Overhead" : "Contingency";
                std::string desc = st.ContingencyIsPercent
                                       ? percent(st.Contingency) + "% " + st.ContingencyDescription
                                       : st.ContingencyDescription;
                // A fixed contingency has no percentage, so its amount is passed in that place.
                std::string pct =
                    st.ContingencyIsPercent ? percent(st.Contingency) : Format(st.Contingency, "0.00");
                charge(n[acContingency], n[acContingency], word, word, desc, pct, s.ContingencyTotal, true);
            }
            if (!IsZero(s.ProfitTotal)) {
                if (!chargesWritten) AddSpacerLine();
                chargesWritten = true;
                std::string word = n[acProfit] == n[acOverhead] ? "Overhead" : "Profit";
                charge(n[acProfit], n[acProfit], word, word, percent(st.ProfitRate) + "% Profit",
                       percent(st.ProfitRate), s.ProfitTotal, true);
            }
            if (chargesWritten) {
                closingSubtotal("Markup Charges", Sum(Sum(s.OverheadTotal, s.ContingencyTotal), s.ProfitTotal));
                AddSpacerLine();
                chargesWritten = false;
            }
        }
        // Zero unless the markups are charged at the end, so adding them is right for the other
        // options too.
        const Currency markups = Sum(Sum(s.OverheadTotal, s.ContingencyTotal), s.ProfitTotal);
        s.TransactionTotal = Sum(s.TransactionTotal, markups);
        closingSubtotal("Project Total", s.TransactionTotal);

        struct TaxCharge {
            double rate;
            Currency total;
            const char* caption;
            AccountName account;
        };
        auto taxCharge = [&](const TaxCharge& c, const std::string& purchaseDesc) {
            std::string desc = percent(c.rate) + "% " + c.caption;
            charge(c.caption, "Taxes:" + n[c.account], c.caption, purchaseDesc.empty() ? desc : purchaseDesc, desc,
                   percent(c.rate), c.total, false);
        };
        if (m_taxCosts == SubtotalsOnly) {
            chargesWritten = false;
            firstTaxPending = true;
            const TaxCharge categories[] = {
                {st.MaterialTaxRate, s.MaterialTaxTotal, "Tax on Materials", acTaxMaterial},
                {st.LaborTaxRate, s.LaborTaxTotal, "Tax on Labor", acTaxLabor},
                {st.EquipmentTaxRate, s.EquipmentTaxTotal, "Tax on Equipment", acTaxEquipment},
                {st.SubcontractTaxRate, s.SubcontractTaxTotal, "Tax on Total Only Costs", acTaxSubcontract},
            };
            for (const TaxCharge& c : categories) {
                // A category without a rate or without any tax is passed over, and the spacer
                // waits for the first one that is written.
                if (c.rate == 0 || IsZero(c.total)) continue;
                if (firstTaxPending) AddSpacerLine();
                firstTaxPending = false;
                chargesWritten = true;
                taxChargesTotal = Sum(taxChargesTotal, c.total);
                taxCharge(c, c.account == acTaxMaterial ? "Tax on materials" : "");
            }
        }
        if (!chargesWritten) AddSpacerLine();

        if (m_markup == MarkupEveryItem) {
            // With the markups in the prices, the contract tax is figured anew from the final
            // total. Taxes contained in that total are taken out first: -1080.00 with -80.00 of
            // tax leaves -1000.00, and at 5% the contract tax is -50.00.
            Currency base = s.TransactionTotal;
            if (m_taxCosts != SubtotalsOnly) {
                Currency taxes = Sum(Sum(s.MaterialTaxTotal, s.LaborTaxTotal), Sum(s.EquipmentTaxTotal,
                                                                                    s.SubcontractTaxTotal));
                base = Sum(base, Negated(taxes));
            }
            s.ContractTaxTotal = Cur(base.ToDouble() * st.ContractTaxRate);
        } else {
            // Here the lines have already added their own contract tax one by one, so only the tax
            // on the markup charges is missing.
            s.ContractTaxTotal = Sum(s.ContractTaxTotal, Cur(markups.ToDouble() * st.ContractTaxRate));
        }
        // Rounded before the test for zero and before it is added to the charges, so a tax below
        // half a cent writes no line and the subtotal matches its rows.
        s.ContractTaxTotal = Cents(s.ContractTaxTotal);
        // The estimate's own contract-price tax, whatever the markups' option: with markups left
        // out the tax is still the one the estimate charges on its contract price.
        if (estimateFigures) s.ContractTaxTotal = Negated(figures.ContractTax);
        if (m_taxCosts != OmitEntirely && !IsZero(s.ContractTaxTotal)) {
            if (firstTaxPending) AddSpacerLine();
            firstTaxPending = false;
            chargesWritten = true;
            taxChargesTotal = Sum(taxChargesTotal, s.ContractTaxTotal);
            taxCharge({st.ContractTaxRate, s.ContractTaxTotal, "Tax on the Contract Price", acTaxContract}, "");
        }
        if (chargesWritten) closingSubtotal("Tax Charges", taxChargesTotal);

        // The one split row that reaches the EXTRA column: four prefix columns and 21 more, with
        // AUTOSTAX last. Its report cells stay empty, which lets GetReportData drop it.
        if (!m_noTaxTrailer) {
            EnsureLineRoom(s);
            ++s.TrnsCount;
            s.TrnsRows[static_cast<size_t>(s.TrnsCount)] =
                Row()
                    .Fixed(s.SplPrefix)
                    .Add({"", "", "", "", "", "", "", "", "0%", "", "", "N", "N", "NOTHING", "0/0/0", "", "", "", "0",
                          "0", "AUTOSTAX"})
                    .text;
        }
        EnsureLineRoom(s);
        ++s.TrnsCount;
        // This has to be the last row written, because GetReportData takes the row before it as
        // the end of the report.
        s.TrnsRows[static_cast<size_t>(s.TrnsCount)] = "ENDTRNS";
        UpdateTransactionTotal(s);
    } catch (const _com_error& failure) {
        if (!trapping) throw;
        // From the first charge on, a failure is recorded with the closing's source and raised.
        Err().SetError(failure, failure.Description() + ".QLTConcerter.FinishEstimateSection");
        Err().Raise();
        throw;
    }
}

} // namespace estreader
