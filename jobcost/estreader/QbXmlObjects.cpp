// The converter's qbXML object set: resets, the customer, job and estimate builders, the item and
// account builders, and the account-name clash checks.
#include "jobcost/estreader/QLTConverter.h"

#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/ErrorNumbers.h"

#include <cmath>

namespace estreader {

using namespace qbxmlkit;
using platform::com::VARIANT;

namespace {

// Entity limits of the customer and job fields the builders fill: composed texts are cut to them
// before they are assigned, so a long name never fails the generation.
constexpr int32_t kNameLimit = 41;
constexpr int32_t kPersonNameLimit = 25;
constexpr int32_t kMiddleNameLimit = 5;
constexpr int32_t kAddressLineLimit = 41;
constexpr int32_t kCityLimit = 31;
constexpr int32_t kStateLimit = 21;
constexpr int32_t kPostalCodeLimit = 13;

// Trimming comes before the cut, so blanks around the text use up none of the limit. The cut text
// is not trimmed again and may end in a blank.
std::string Cut(const std::string& text, int32_t limit)
{
    return Left(Trim(text), limit);
}

// The longest text a qbXML description element takes.
constexpr size_t kDescLimit = 4095;

// text in pieces of at most limit characters that join into text again: each piece ends after the
// last blank of its stretch when there is one in its second half, else at the limit.
std::vector<std::string> DescriptionPieces(const std::string& text, size_t limit = kDescLimit)
{
    // Holds at least one piece on return, so callers may read pieces[0] unchecked: an empty text
    // gives one empty piece, and a text of exactly limit characters stays whole.
    std::vector<std::string> pieces;
    size_t at = 0;
    // The subtraction cannot wrap: a piece is cut only while more than limit characters remain, so
    // at stays below the text's size.
    while (text.size() - at > limit) {
        size_t end = at + limit;
        // The search starts at end - 1 so that the piece, its blank included, stays within limit.
        // It can run back past at into an earlier piece; the test below rejects such a blank.
        size_t blank = text.rfind(' ', end - 1);
        // With limit 10 and at 0, a blank at 7 ends the piece after 8 characters, while one at 3
        // lies in the first half and the piece is cut at 10. The half also keeps pieces from
        // getting very short.
        if (blank != std::string::npos && blank >= at + limit / 2) end = blank + 1;
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    pieces.push_back(text.substr(at));
    return pieces;
}

// What qbXML takes at most for a value whose check failed with number, or null for any other failure.
const char* QbXmlLimitOf(int32_t number)
{
    // The null of the default case matters to WithinQbXmlLimits, which passes such a failure on
    // instead of noting it as a limit.
    switch (number) {
    case TYPE_AMOUNT: return "an amount of at most 99,999,999.99";
    case TYPE_PRICE: return "a rate of at most 9,999,999.99999";
    case TYPE_QUNANTITY: return "a quantity of at most 9,999,999.99999";
    default: return nullptr;
    }
}

// Whether a rate text has more than the seven integer digits a qbXML rate takes. Such a line goes
// with its quantity and amount and no rate, as the package then figures the rate itself; only an
// amount past qbXML's own limit refuses the send.
bool RatePastQbXml(const std::string& rate)
{
    // Signs, blanks and leading zeros do not count as digits. "-0012345678.50" is counted from the
    // 1 to the point, 8 digits, and is past the bound; "9999999.99" has 7 and is not.
    size_t at = rate.find_first_not_of("+- ");
    // An empty text, or one of signs and blanks alone, has no digits to count. A text of zeros
    // alone leaves at the second test in the same way.
    if (at == std::string::npos) return false;
    at = rate.find_first_not_of('0', at);
    if (at == std::string::npos) return false;
    size_t end = rate.find_first_not_of("0123456789", at);
    // A rate without a decimal point runs to the end of the text.
    if (end == std::string::npos) end = rate.size();
    return end - at > 7;
}

// A line's amount: as given, or for a charge (quantity 1 at a rate of its whole amount, no amount
// given) whose rate is past qbXML's bound, that rate.
std::string AmountPastRateBound(const std::string& quantity, const std::string& rate, const std::string& amount)
{
    // The quantity is compared as text, so only "1" itself counts as a charge. Quantity "1", rate
    // "12345678.90" and an empty amount give the amount "12345678.90"; with any other quantity an
    // empty amount stays empty.
    return amount.empty() && quantity == "1" && RatePastQbXml(rate) ? rate : amount;
}

// The non-inventory, service and other-charge item behind an item of the collection, or null.
ComPtr<ISalesItem> AsSalesItem(const ComPtr<IQltItem>& item)
{
    // Asks the item for each of the three interfaces in turn and takes the first it answers with
    // S_OK. Other kinds, such as a subtotal item, give null, so callers must test the result.
    if (!item) return nullptr;
    ComPtr<IQltItemNonInventory> nonInventory;
    if (item.As(nonInventory) == S_OK) return ComPtr<ISalesItem>(nonInventory.Get());
    ComPtr<IQltItemService> service;
    if (item.As(service) == S_OK) return ComPtr<ISalesItem>(service.Get());
    ComPtr<IQltItemOtherCharge> otherCharge;
    if (item.As(otherCharge) == S_OK) return ComPtr<ISalesItem>(otherCharge.Get());
    return nullptr;
}

// Clash bits of the sixteen account names (not those of AccountNamesUnset).
struct ClashBit {
    // The index of the name in m_accountNames.
    AccountName name;
    // One bit per name, so that a group of names can be given as the sum of its bits.
    int32_t bit;
};
// The group masks below are sums of these bits: a name added here, or a bit changed, needs its
// mask changed with it, or the clash checks put the name in the wrong group.
constexpr ClashBit kClashBits[] = {
    {acMaterialIncome, 2},      {acLaborIncome, 4},        {acEquipmentIncome, 8},    {acSubcontractIncome, 16},
    {acMaterialExpense, 32},    {acLaborExpense, 64},      {acEquipmentExpense, 128}, {acSubcontractExpense, 256},
    {acOverhead, 512},          {acContingency, 1024},     {acProfit, 2048},          {acTaxMaterial, 4096},
    {acTaxLabor, 8192},         {acTaxEquipment, 16384},   {acTaxSubcontract, 32768}, {acTaxContract, 65536},
};
// 2 + 4 + 8 + 16, the four income names. The four masks share no bit and together cover the whole
// table.
constexpr int32_t kIncomeMask = 30;
// 32 + 64 + 128 + 256, the four expense names.
constexpr int32_t kExpenseMask = 480;
// 512 + 1024 + 2048: overhead, contingency and profit.
constexpr int32_t kMarkupMask = 3584;
// 4096 + 8192 + 16384 + 32768 + 65536, the five tax names.
constexpr int32_t kTaxMask = 126976;

} // namespace

// --- Resets ------------------------------------------------------------------------------------

void QLTConverter::QbXmlResetAccounts()
{
    // A fresh collection is never left empty: it starts with the account that the "." item of
    // QbXmlResetItems names as its own.
    m_accounts = NewQltAccountCol();
    QbXmlGenerateAccount("DummyAccount", "dummy account", "true", "OtherExpense", "");
}

void QLTConverter::QbXmlResetItems()
{
    m_items = NewQltItemsCol();
    // The empty expense account makes this a charge with a single account, DummyAccount. The item
    // refers to it by name only, and the transfer sends accounts before items, so the account is
    // there when the item is added.
    QbXmlGenerateItemOtherCharge(".", "dummy/comment item", "DummyAccount", "", "false");
}

// The customer and the job are replaced whole, so no field of an earlier one carries over into the
// next build.
void QLTConverter::QbXmlResetCustomer() { m_customer = NewQltCustomer(); }
void QLTConverter::QbXmlResetJob() { m_job = NewQltCustomer(); }
// The limit notes describe lines of the old estimate and go with them. The note on the total is
// not touched here; QbXmlGenerateEstimate clears it when it writes a new total.
void QLTConverter::QbXmlResetEstimate()
{
    m_estimate = NewQltEstimate();
    m_qbXmlLineLimits.clear();
}
// Estimate and invoice share one list of line notes, so resetting either of them empties it for
// both.
void QLTConverter::QbXmlResetInvoice()
{
    m_invoice = NewQltInvoice();
    m_qbXmlLineLimits.clear();
}

// Runs fill and turns a value past a qbXML limit into a note in limits, so that building goes on
// and all such values can be reported together. The setter that fails ends fill: what it assigned
// before stays, what would follow is not assigned.
template <class F>
bool QLTConverter::WithinQbXmlLimits(std::vector<std::string>& limits, const std::string& what, F&& fill)
{
    try {
        fill();
        return true;
    } catch (const _com_error& failure) {
        const char* limit = QbXmlLimitOf(failure.Error());
        // Failures that are not about a limit are the caller's to handle and pass through
        // unchanged.
        if (!limit) throw;
        std::string description = failure.Description(), value;
        // The value is what stands between the first two quotes of the description. Without a
        // closing quote it runs to the end of the text, and without any quote it stays empty.
        if (size_t open = description.find('\''); open != std::string::npos)
            value = description.substr(open + 1, description.find('\'', open + 1) - open - 1);
        // A total quoted as '123456789.00' is noted as "The estimate's total holds 123456789.00
        // where qbXML takes an amount of at most 99,999,999.99".
        limits.push_back(what + " holds " + value + " where qbXML takes " + limit);
        return false;
    }
}

// The notes joined by "; ", the total's first. An empty result means nothing was noted; SendQbXml
// tests for that and refuses the transfer, before a connection is opened, when there is any text.
std::string QLTConverter::QbXmlLimitProblems() const
{
    std::string text;
    if (!m_qbXmlTotalLimit.empty()) text = m_qbXmlTotalLimit;
    for (const std::string& line : m_qbXmlLineLimits) text += (text.empty() ? "" : "; ") + line;
    return text;
}

// Starts all six objects anew. The accounts and items are not empty afterwards but hold their
// dummy entries.
void QLTConverter::QbXmlClearAllInfo()
{
    QbXmlResetAccounts();
    QbXmlResetItems();
    QbXmlResetCustomer();
    QbXmlResetJob();
    QbXmlResetEstimate();
    QbXmlResetInvoice();
}

// Keeps the customer and the job, which QbXmlGenerateEstimate and QbXmlGenerateInvoice read for
// the transaction's customer name and bill address.
void QLTConverter::QbXmlClearBasicInfo()
{
    QbXmlResetAccounts();
    QbXmlResetItems();
    QbXmlResetEstimate();
    QbXmlResetInvoice();
}

namespace {

// Empties the fields in place, so the address object stays the one its owner holds.
void ClearAddress(IQltAddress& address)
{
    address.Addr1("");
    address.Addr2("");
    address.Addr3("");
    address.City("");
    address.Country("");
    address.PostalCode("");
    address.State("");
}

// Both ways of naming a list entry are emptied; otherwise a ListID left from before would stand
// beside a newly assigned FullName.
void ClearRef(IListReference& reference)
{
    reference.FullName("");
    reference.ListID("");
}

} // namespace

// Empties header fields in place and keeps the estimate's lines and their limit notes; only
// QbXmlResetEstimate drops those. QbXmlGenerateEstimate calls this first, so a field it does not
// assign is left empty, not stale.
void QLTConverter::QbXmlClearEstimateHeader()
{
    IQltEstimate& e = Require(m_estimate);
    ClearAddress(Require(e.BillAddress()));
    ClearRef(Require(e.ClassRef()));
    ClearRef(Require(e.CustomerMsgRef()));
    ClearRef(Require(e.CustomerRef()));
    ClearRef(Require(e.CustomerSalesTaxCodeRef()));
    ClearRef(Require(e.ItemSalesTaxRef()));
    ClearRef(Require(e.SalesRepRef()));
    ClearRef(Require(e.TermsRef()));
    e.DueDate("");
    e.EditSequence("");
    e.RefNumber("");
    e.FOB("");
    e.IsToBePrinted("");
    e.Memo("");
    e.PONumber("");
    e.RequestID("");
    e.SalesTaxPercentage("");
    e.SalesTaxTotal("");
    e.Subtotal("");
    // The times, like TxnID and EditSequence, are given by QuickBooks to a stored transaction, so
    // values from an earlier answer must not stay on one that is built anew.
    e.TimeCreated("");
    e.TimeModified("");
    e.TotalAmount("");
    e.TxnDate("");
    e.TxnID("");
    e.TxnNumber("");
}

// The invoice's counterpart, which also leaves the lines alone. ARAccountRef is not among the
// fields emptied; QbXmlGenerateInvoice assigns its name on each build.
void QLTConverter::QbXmlClearInvoiceHeader()
{
    IQltInvoice& i = Require(m_invoice);
    i.TxnID("");
    i.TimeCreated("");
    i.TimeModified("");
    i.EditSequence("");
    i.TxnNumber("");
    ClearRef(Require(i.CustomerMsgRef()));
    ClearRef(Require(i.ClassRef()));
    ClearRef(Require(i.TermsRef()));
    ClearRef(Require(i.SalesRepRef()));
    ClearRef(Require(i.ShipMethodRef()));
    ClearRef(Require(i.ItemSalesTaxRef()));
    ClearRef(Require(i.CustomerRef()));
    ClearRef(Require(i.CustomerSalesTaxCodeRef()));
    i.TxnDate("");
    i.RefNumber("");
    i.IsPending("");
    i.IsFinanceCharge("");
    i.PONumber("");
    i.DueDate("");
    i.FOB("");
    i.ShipDate("");
    i.Subtotal("");
    i.SalesTaxPercentage("");
    i.SalesTaxTotal("");
    i.AppliedAmount("");
    i.BalanceRemaining("");
    i.Memo("");
    i.IsToBePrinted("");
    i.SuggestedDiscountAmount("");
    i.SuggestedDiscountDate("");
    ClearAddress(Require(i.BillAddress()));
    ClearAddress(Require(i.ShipAddress()));
}

// --- Customer, job and transaction header ------------------------------------------------------

namespace {

// The bill address of the customer and the job, from the converter's job fields.
struct JobAddress {
    // The texts are held at full length; FillInto cuts each one to the limit of the field it goes
    // to.
    std::string company, nameLine, street, city, state, zip;
    void FillInto(IQltAddress& address) const
    {
        // The three lines have fixed uses: company, person, street. An empty company leaves the
        // first line empty, and the others do not move up.
        address.Addr1(Cut(company, kAddressLineLimit));
        address.Addr2(Cut(nameLine, kAddressLineLimit));
        address.Addr3(Cut(street, kAddressLineLimit));
        address.City(Cut(city, kCityLimit));
        address.State(Cut(state, kStateLimit));
        address.PostalCode(Cut(zip, kPostalCodeLimit));
    }
};

} // namespace

// Builds the customer from the converter's job fields on a fresh object. It has to run before the
// transaction header is generated, as that reads the customer's name.
void QLTConverter::QbXmlGenerateCustomer()
{
    QbXmlResetCustomer();
    IQltCustomer& c = *m_customer.Get();
    // The middle initial is left out of the name. With no first name the leading blank is trimmed
    // away, so the last name stands alone.
    c.Name(Cut(m_firstName + " " + m_lastName, kNameLimit));
    // Taken from the name as already cut, so the two agree; SendQbXmlCustomer looks the customer
    // up by this full name.
    c.FullName(c.Name());
    c.IsActive("true");
    c.CompanyName(Cut(m_company, kNameLimit));
    c.FirstName(Cut(m_firstName, kPersonNameLimit));
    c.MiddleName(Cut(m_middleInitial, kMiddleNameLimit));
    c.LastName(Cut(m_lastName, kPersonNameLimit));
    // The initial brings its own blank, so the line has a single blank between the names with or
    // without it: "First Q Last" or "First Last".
    std::string nameLine = m_firstName + " " + (m_middleInitial.empty() ? "" : m_middleInitial + " ") + m_lastName;
    JobAddress{m_company, nameLine, m_streetAddress, m_city, m_state, m_zip}.FillInto(Require(c.BillAddress()));
    // Copies the address just filled, so it must follow FillInto.
    Require(c.ShipAddress()).CopyAddress(c.BillAddress().Get());
}

// A job is a customer object with a parent. No full name is set here: SendQbXmlJob puts it
// together from the parent's full name, a colon and the job's name.
void QLTConverter::QbXmlGenerateJob()
{
    QbXmlResetJob();
    IQltCustomer& j = *m_job.Get();
    j.Name(Cut(m_jobName, kNameLimit));
    j.IsActive("true");
    IListReference& parent = Require(j.ParentRef());
    // Must be composed and cut exactly as the name in QbXmlGenerateCustomer, since the text alone
    // ties the job to its customer. A change to one without the other would name a parent that
    // does not match.
    parent.FullName(Cut(m_firstName + " " + m_lastName, kNameLimit));
    j.CompanyName(Cut(m_company, kNameLimit));
    j.Contact(Cut(parent.FullName(), kNameLimit));
    std::string nameLine = m_firstName + " " + (m_middleInitial.empty() ? "" : m_middleInitial + " ") + m_lastName;
    JobAddress{m_company, nameLine, m_streetAddress, m_city, m_state, m_zip}.FillInto(Require(j.BillAddress()));
    Require(j.ShipAddress()).CopyAddress(j.BillAddress().Get());
    j.JobStatus("Pending");
}

// Fills the header of the existing estimate; the customer and the job must have been generated
// before. Lines are added separately.
void QLTConverter::QbXmlGenerateEstimate(const std::string& txnDate, const std::string& dueDate,
                                         const std::string& refNumber, const std::string& terms,
                                         const std::string& total)
{
    QbXmlClearEstimateHeader();
    IQltEstimate& e = *m_estimate.Get();
    // The colon form names the job under its customer, the same full name under which SendQbXmlJob
    // looks the job up.
    Require(e.CustomerRef()).FullName(Require(m_customer).Name() + ":" + Require(m_job).Name());
    e.TxnDate(txnDate);
    e.RefNumber(refNumber);
    Require(e.BillAddress()).CopyAddress(m_job->BillAddress().Get());
    // The estimate number serves as the purchase order number too.
    e.PONumber(e.RefNumber());
    Require(e.TermsRef()).FullName(terms);
    e.DueDate(dueDate);
    // Cleared on each build, so a note from an earlier total cannot block a later transfer.
    m_qbXmlTotalLimit.clear();
    std::vector<std::string> limits;
    // The total goes out without its sign: "-1500.5" is assigned as 1500.5. A total past the limit
    // is noted, not raised, so the build goes on and SendQbXml does the refusing.
    WithinQbXmlLimits(limits, "The estimate's total", [&] { e.TotalAmount(CStr(std::fabs(CDbl(total)))); });
    if (!limits.empty()) m_qbXmlTotalLimit = limits[0];
}

// Works as QbXmlGenerateEstimate does, with the same need for a customer and a job, but takes a
// ship date in place of a due date and writes no purchase order number.
void QLTConverter::QbXmlGenerateInvoice(const std::string& txnDate, const std::string& shipDate,
                                        const std::string& refNumber, const std::string& terms,
                                        const std::string& total)
{
    QbXmlClearInvoiceHeader();
    IQltInvoice& i = *m_invoice.Get();
    Require(i.CustomerRef()).FullName(Require(m_customer).Name() + ":" + Require(m_job).Name());
    Require(i.ARAccountRef()).FullName("Accounts Receivable");
    i.TxnDate(txnDate);
    Require(i.BillAddress()).CopyAddress(m_job->BillAddress().Get());
    // Bill address first, as the ship address is copied from it.
    Require(i.ShipAddress()).CopyAddress(i.BillAddress().Get());
    i.RefNumber(refNumber);
    Require(i.TermsRef()).FullName(terms);
    i.ShipDate(shipDate);
    // The note is shared with the estimate and tells of whichever header was generated last.
    m_qbXmlTotalLimit.clear();
    std::vector<std::string> limits;
    // The total is written as the balance remaining, with its text and sign as given, unlike the
    // estimate's.
    WithinQbXmlLimits(limits, "The invoice's total", [&] { i.BalanceRemaining(total); });
    if (!limits.empty()) m_qbXmlTotalLimit = limits[0];
}

// --- Lines -------------------------------------------------------------------------------------

std::string QLTConverter::LineKey(const std::string& itemName, int32_t lineNumber)
{
    return itemName + "#" + std::to_string(lineNumber) + "Key";
}

void QLTConverter::WriteItemPrice(const std::string& itemName, const std::string& rate)
{
    // Item prices are written only when this option is set. An item used on several lines then
    // keeps the rate of the last one written.
    if (!m_itemPricesAdd) return;
    // A price the item cannot take (a subtotal item has none) is left out.
    try {
        if (ComPtr<ISalesItem> item = AsSalesItem(m_items->Item(itemName + "KEY")))
            Require(item->SalesAndPurchase()).SalesPrice(rate);
    } catch (const _com_error&) {
    }
}

// Adds a line under key and gives it back. A failure is reported with text and does not return,
// because ReportBuilderFailure ends by throwing; that is why callers use the line without a test.
template <class Line, class LineCol>
ComPtr<Line> QLTConverter::AddTransactionLine(LineCol& lines, const std::string& key, const char* source,
                                              const std::string& text)
{
    ComPtr<Line> line;
    try {
        line = lines.Add(key);
    } catch (const _com_error& failure) {
        ReportBuilderFailure(failure, source, text);
    }
    return line;
}

// Runs inside WithinQbXmlLimits, so a quantity or rate past its limit ends it midway; the item's
// price is then not written.
template <class Line>
void QLTConverter::FillItemLine(Line& line, udItemType itemType, const std::string& itemName,
                                const std::string& desc, const std::string& quantity, const std::string& rate,
                                const std::string& ratePercent)
{
    line.ItemType(itemType);
    Require(line.ItemRef()).FullName(itemName);
    line.Desc(desc);
    line.Quantity(quantity);
    // A line carries a rate or a percentage, and the rate wins when both are given. When both are
    // empty, as for a line sent by its amount, an empty percentage is assigned.
    if (!rate.empty()) {
        line.Rate(rate);
        WriteItemPrice(itemName, rate);
    } else {
        line.RatePercent(ratePercent);
    }
}

namespace {

// The line as a failure names it: its description and its item.
std::string LineNamed(const std::string& desc, const std::string& itemName)
{
    std::string shown = Trim(desc);
    // Up to 60 characters are shown whole; a longer text becomes 57 characters and three dots, 60
    // again.
    if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
    return "The line \"" + shown + "\" (item " + itemName + ")";
}

} // namespace

// Adds one item line, plus description lines for what does not fit in its own description. The
// parameter without a name is not used.
bool QLTConverter::QbXmlGenerateEstimateLineItem(const std::string& itemName, int32_t lineNumber,
                                                 const std::string& desc, const std::string& quantity,
                                                 const std::string& rate, const std::string& ratePercent,
                                                 const std::string&, const std::string& amount,
                                                 const std::string& markupRate, const std::string& markupRatePercent,
                                                 const std::string& salesTaxCode, udItemType itemType)
{
    // The item must have been generated first. False tells the caller that no line was added.
    if (!HasItem(itemName)) return false;
    IQltEstimateLineCol& lines = Require(m_estimate->EstimateLines());
    auto line = AddTransactionLine<IQltEstimateLine>(lines, LineKey(itemName, lineNumber),
                                                     "QltConverter.QbXmlGenerateEstimateLineItem",
                                                     " failed to add estimate line item: " + itemName);
    const std::vector<std::string> pieces = DescriptionPieces(desc);
    // A value past a limit leaves the line in the estimate, partly filled, and a note behind;
    // SendQbXml then refuses the transfer, so that line is not sent.
    WithinQbXmlLimits(m_qbXmlLineLimits, LineNamed(desc, itemName), [&] {
        const std::string lineAmount = AmountPastRateBound(quantity, rate, amount);
        // Rate and percentage are left out only when there is an amount to stand for them.
        // Quantity "1", rate "12345678.00" and no amount send the amount 12345678.00 alone.
        // Quantity "2" with that rate and no amount keeps the rate, which can then be noted as
        // past its limit.
        const bool byAmount = !lineAmount.empty() && RatePastQbXml(rate);
        FillItemLine(*line.Get(), itemType, itemName, pieces[0], quantity, byAmount ? std::string() : rate,
                     byAmount ? std::string() : ratePercent);
        // Writes two decimals, so "1234.5" becomes "1234.50".
        line->Amount(Format(std::string_view(lineAmount), "#.00"));
    });
    Require(line->SalesTaxCodeRef()).FullName(salesTaxCode);
    // As with the rate, a markup rate goes before its percentage, and only one of them is
    // assigned.
    if (!markupRate.empty())
        line->MarkupRate(markupRate);
    else
        line->MarkupRatePercent(markupRatePercent);
    for (size_t k = 1; k < pieces.size(); ++k)
        AddTransactionLine<IQltEstimateLine>(lines, "Comment" + std::to_string(lineNumber) + "." + std::to_string(k) + "KEY",
                                             "QltConverter.QbXmlGenerateEstimateLineItem",
                                             "failed to add estimate comment line item: \r\n\t" + pieces[k])
            ->Desc(pieces[k]);
    return true;
}

// The invoice's counterpart of QbXmlGenerateEstimateLineItem. The two markup parameters have no
// names here because they are not used.
bool QLTConverter::QbXmlGenerateInvoiceLineItem(const std::string& itemName, int32_t lineNumber,
                                                const std::string& desc, const std::string& quantity,
                                                const std::string& rate, const std::string& ratePercent,
                                                const std::string&, const std::string& amount, const std::string&,
                                                const std::string&, const std::string& salesTaxCode,
                                                udItemType itemType)
{
    // As for the estimate, an item that was not generated gets no line.
    if (!HasItem(itemName)) return false;
    IQltInvoiceLineCol& lines = Require(m_invoice->InvoiceLines());
    auto line = AddTransactionLine<IQltInvoiceLine>(lines, LineKey(itemName, lineNumber),
                                                    "QltConverter.QbXmlGenerateInvoiceLineItem",
                                                    "failed to add invoice line item: " + itemName);
    const std::vector<std::string> pieces = DescriptionPieces(desc);
    // The kit's invoice line formats the amount itself.
    WithinQbXmlLimits(m_qbXmlLineLimits, LineNamed(desc, itemName), [&] {
        const std::string lineAmount = AmountPastRateBound(quantity, rate, amount);
        // The same rule as for an estimate line: the rate is dropped only when an amount takes its
        // place.
        const bool byAmount = !lineAmount.empty() && RatePastQbXml(rate);
        FillItemLine(*line.Get(), itemType, itemName, pieces[0], quantity, byAmount ? std::string() : rate,
                     byAmount ? std::string() : ratePercent);
        line->Amount(lineAmount);
    });
    Require(line->SalesTaxCodeRef()).FullName(salesTaxCode);
    // Piece 0 is on the item line; each further piece gets a line with a description and no item.
    for (size_t k = 1; k < pieces.size(); ++k)
        AddTransactionLine<IQltInvoiceLine>(lines, "Comment" + std::to_string(lineNumber) + "." + std::to_string(k) + "KEY",
                                            "QltConverter.QbXmlGenerateInvoiceLineItem",
                                            "failed to add invoice comment line item: " + pieces[k])
            ->Desc(pieces[k]);
    return true;
}

// A description longer than the element takes goes out as consecutive description lines.
void QLTConverter::QbXmlGenerateEstimateLineItemComment(int32_t lineNumber, const std::string& desc,
                                                        const std::string&)
{
    const std::vector<std::string> pieces = DescriptionPieces(desc);
    for (size_t k = 0; k < pieces.size(); ++k)
        AddTransactionLine<IQltEstimateLine>(Require(m_estimate->EstimateLines()),
                                             "Comment" + std::to_string(lineNumber) +
                                                 (k ? "." + std::to_string(k) : std::string()) + "KEY",
                                             "QltConverter.QbXmlGenerateEstimateLineItemComment",
                                             "failed to add estimate comment line item: \r\n\t" + pieces[k])
            ->Desc(pieces[k]);
}

// Keys and pieces are made as for an estimate comment; only the collection and the failure text
// differ.
void QLTConverter::QbXmlGenerateInvoiceLineItemComment(int32_t lineNumber, const std::string& desc,
                                                       const std::string&)
{
    const std::vector<std::string> pieces = DescriptionPieces(desc);
    for (size_t k = 0; k < pieces.size(); ++k)
        AddTransactionLine<IQltInvoiceLine>(Require(m_invoice->InvoiceLines()),
                                            "Comment" + std::to_string(lineNumber) +
                                                (k ? "." + std::to_string(k) : std::string()) + "KEY",
                                            "QltConverter.QbXmlGenerateInvoiceLineItemComment",
                                            "failed to add invoice comment line item: " + pieces[k])
            ->Desc(pieces[k]);
}

// --- Accounts and items ------------------------------------------------------------------------

void QLTConverter::ReportBuilderFailure(const _com_error& failure, const std::string& source, const std::string& text)
{
    IclsMyErr& err = Err();
    // The failure has to be recorded first, as the next line appends text to the description it
    // leaves in the error object.
    err.SetError(failure, source);
    err.Description(err.Description() + "\r\n\r\n" + text);
    err.Raise();
    throw failure; // a failure recorded with number 0 still ends the builder
}

// Looks the account up by the key QbXmlGenerateAccount adds it under, its name and "KEY". The
// collection reports a missing key as a failure, and here any failure counts as absent.
bool QLTConverter::HasAccount(const std::string& name)
{
    try {
        return static_cast<bool>(m_accounts->Item(name + "KEY"));
    } catch (const _com_error&) {
        return false;
    }
}

// The key must match the one AddItem uses. The item and line builders rely on this answer to avoid
// adding an item twice or naming one that is not there.
bool QLTConverter::HasItem(const std::string& name)
{
    try {
        return static_cast<bool>(m_items->Item(name + "KEY"));
    } catch (const _com_error&) {
        return false;
    }
}

// Gives true or raises; it never answers false.
bool QLTConverter::QbXmlGenerateAccount(const std::string& name, const std::string& desc, const std::string& active,
                                        const std::string& accountType, const std::string& parent)
{
    // An account already there keeps its first description, type and parent; the new ones are
    // ignored.
    if (HasAccount(name)) return true;
    ComPtr<IQltAccount> account;
    try {
        account = m_accounts->Add(name + "KEY");
    } catch (const _com_error& failure) {
        ReportBuilderFailure(failure, "QltConverter.QbXmlGenerateAccount",
                             "failure on attempt to add account '" + name + "'");
    }
    account->Name(name);
    account->FullName(name);
    account->IsActive(active);
    account->AccountType(accountType);
    account->Desc(desc);
    // With a parent "Income" the account "Labor" gets the full name "Income:Labor", by which
    // SendQbXmlAccount looks it up. The key holds the bare name only, so one name under two
    // parents is still one account here.
    if (!parent.empty()) {
        Require(account->ParentRef()).FullName(parent);
        account->FullName(parent + ":" + name);
    }
    return true;
}

// Adds an item of the given kind, sets its name and gives it back through its own interface. Like
// AddTransactionLine it returns only on success, so the builders use the result without a test.
template <class Item>
ComPtr<Item> QLTConverter::AddItem(udItemType type, const std::string& name, const char* source, const char* text)
{
    ComPtr<Item> item;
    try {
        ComPtr<IQltItem> added = m_items->Add(VARIANT::I4(type), name + "KEY");
        // Raised inside the try, so an item of the wrong kind is reported with the same source and
        // text as a failed add.
        if (!added || added.As(item) != S_OK) RaiseRuntimeError(errTypeMismatch);
    } catch (const _com_error& failure) {
        ReportBuilderFailure(failure, source, text + name);
    }
    item->Name(name);
    return item;
}

namespace {

// An item's own description is the line's text; the transaction carries the whole text in its
// description lines, the item keeps what its element takes.
std::string ItemDescription(const std::string& desc) { return desc.substr(0, kDescLimit); }

// Serves the items that have both an income and an expense account.
void FillSalesAndPurchase(ISalesItem& item, const std::string& desc, const std::string& income,
                          const std::string& expense)
{
    IQltSalesAndPurchase& block = Require(item.SalesAndPurchase());
    block.SalesDesc(ItemDescription(desc));
    // Read back from the sales side, so both descriptions hold the same text.
    block.PurchaseDesc(block.SalesDesc());
    Require(block.IncomeAccountRef()).FullName(income);
    Require(block.ExpenseAccountRef()).FullName(expense);
}

} // namespace

// False means that an item of this name, of whatever kind, is already there and was left as it is.
// The last parameter is not used.
bool QLTConverter::QbXmlGenerateItemNonInventory(const std::string& name, const std::string& desc,
                                                 const std::string& income, const std::string& expense,
                                                 const std::string&)
{
    if (HasItem(name)) return false;
    auto item = AddItem<IQltItemNonInventory>(udItemNonInventory, name, "QltConverter.QbXmlGenerateItemNonInventory",
                                              " failed to add item: ");
    item->IsActive("true");
    FillSalesAndPurchase(*item.Get(), desc, income, expense);
    return true;
}

bool QLTConverter::QbXmlGenerateItemService(const std::string& name, const std::string& desc,
                                            const std::string& income, const std::string& expense, const std::string&)
{
    // Answers as the non-inventory builder does: false for a name already in the collection.
    if (HasItem(name)) return false;
    auto item = AddItem<IQltItemService>(udItemService, name, "QltConverter.QbXmlGenerateItemService",
                                         "failed to add item: ");
    item->IsActive("true");
    FillSalesAndPurchase(*item.Get(), desc, income, expense);
    return true;
}

bool QLTConverter::QbXmlGenerateItemOtherCharge(const std::string& name, const std::string& desc,
                                                const std::string& income, const std::string& expense,
                                                const std::string&)
{
    // A charge is written for every line that uses it, so the answer is true either way.
    if (HasItem(name)) return true;
    auto item = AddItem<IQltItemOtherCharge>(udItemOtherCharge, name, "QltConverter.QbXmlGenerateItemOtherCharge",
                                             "failed to add item: ");
    item->IsActive("true");
    // The expense account decides the form: with one, the charge has a sales and a purchase side;
    // without one, it has a single account, the income account. The "." item is of the second
    // form.
    if (!expense.empty()) {
        FillSalesAndPurchase(*item.Get(), desc, income, expense);
    } else {
        IQltSalesOrPurchase& block = Require(item->SalesOrPurchase());
        block.Desc(ItemDescription(desc));
        Require(block.AccountRef()).FullName(income);
    }
    return true;
}

// A subtotal has no accounts, so those parameters go unused. An existing one answers true, as with
// the other charge, so it can be used on many lines.
bool QLTConverter::QbXmlGenerateItemSubtotal(const std::string& name, const std::string& desc, const std::string&,
                                             const std::string&, const std::string&)
{
    if (HasItem(name)) return true;
    auto item = AddItem<IQltItemSubtotal>(udItemSubtotal, name, "QltConverter.QbXmlGenerateItemSubtotal",
                                          "failed to add item: ");
    item->IsActive("true");
    item->ItemDesc(ItemDescription(desc));
    return true;
}

bool QLTConverter::QbXmlGenerateItemSalesTax(const std::string& name, const std::string& desc, const std::string&,
                                             const std::string&, const std::string&)
{
    // Here an existing item answers false, unlike the subtotal.
    if (HasItem(name)) return false;
    auto item = AddItem<IQltItemSalesTax>(udItemSalesTax, name, "QltConverter.QbXmlGenerateItemSalesTax",
                                          "failed to add item: ");
    item->IsActive("true");
    item->ItemDesc(ItemDescription(desc));
    return true;
}

// Picks the builder by the item's IIF type, in upper or lower case: "part" and "PART" both make a
// non-inventory item.
bool QLTConverter::QbXmlGenerateItem(const std::string& name, const std::string& iifType, const std::string& desc,
                                     const std::string& income, const std::string& expense,
                                     const std::string& taxable)
{
    std::string type = UCase(iifType);
    if (type == "PART") return QbXmlGenerateItemNonInventory(name, desc, income, expense, taxable);
    if (type == "SERV") return QbXmlGenerateItemService(name, desc, income, expense, taxable);
    if (type == "OTHC") return QbXmlGenerateItemOtherCharge(name, desc, income, expense, taxable);
    if (type == "SUBT") return QbXmlGenerateItemSubtotal(name, desc, income, expense, taxable);
    if (type == "COMPTAX") return QbXmlGenerateItemSalesTax(name, desc, income, expense, taxable);
    // A type not listed adds nothing and gives the same false as an existing part, service or tax
    // item, so the caller cannot tell these apart by the answer.
    return false;
}

// --- Account-name clash ------------------------------------------------------------------------

bool QLTConverter::AccountNameUsed(const std::string& name, int32_t mask)
{
    // Looks only at names outside mask. The asking group is skipped, so a name does not match
    // itself and names within one group may be equal. The comparison is exact, upper and lower
    // case included.
    for (const ClashBit& entry : kClashBits)
        if ((entry.bit & mask) == 0 && m_accountNames[entry.name] == name) return true;
    return false;
}

namespace {

// The mask is used twice: here to pick the group's names, and in AccountNameUsed to leave them out
// of the search. If the labor income and labor expense names are both "Labor", mask 30 picks the
// first (bit 4), and the search finds the second, as 64 & 30 is 0.
template <class Converter>
bool GroupClashes(Converter& converter, int32_t mask, const std::array<std::string, kAccountNameCount>& names)
{
    for (const ClashBit& entry : kClashBits)
        if ((entry.bit & mask) != 0 && converter.AccountNameUsed(names[entry.name], mask)) return true;
    return false;
}

} // namespace

// True when an income name is also used in another group. The three checks below ask the same for
// their own groups.
bool QLTConverter::IncomeNamesClash() { return GroupClashes(*this, kIncomeMask, m_accountNames); }
bool QLTConverter::ExpenseNamesClash() { return GroupClashes(*this, kExpenseMask, m_accountNames); }
bool QLTConverter::MarkupNamesClash() { return GroupClashes(*this, kMarkupMask, m_accountNames); }
bool QLTConverter::TaxNamesClash() { return GroupClashes(*this, kTaxMask, m_accountNames); }

// A clash lies between two groups and shows from either side, so the first of the two to be
// checked ends the search.
bool QLTConverter::AccountNamesClash()
{
    return IncomeNamesClash() || ExpenseNamesClash() || MarkupNamesClash() || TaxNamesClash();
}

} // namespace estreader
