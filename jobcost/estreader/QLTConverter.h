// The estimate reader's object: the state behind IQLTConverter and the procedures the IIF
// generation builds on.
//
// Reading an estimate is all or nothing: the job-cost text is split and its settings read into
// new values, which replace the held lines and settings only when the whole reading succeeded.
// The qbXML object set (accounts, items, customer, job, estimate) is renewed, never shared, and
// filled by the builders below; a builder whose add to a collection fails records the failure in
// MyErr under its own source and raises it again.
//
// The procedures after the interface are the object's own (the IIF generation and the tests call
// them); they are not part of IQLTConverter.
#pragma once

#include "jobcost/estreader/EstReader.h"
#include "jobcost/estreader/IifSections.h"
#include "jobcost/qbxmlkit/AccountKit.h"
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/ItemKit.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace estreader {

// The sixteen account names, in the order of their AccountNamesUnset bits.
enum AccountName : int {
    acMaterialIncome,
    acMaterialExpense,
    acLaborIncome,
    acLaborExpense,
    acEquipmentIncome,
    acEquipmentExpense,
    acSubcontractIncome,
    acSubcontractExpense,
    acOverhead,
    acContingency,
    acProfit,
    acTaxMaterial,
    acTaxLabor,
    acTaxEquipment,
    acTaxSubcontract,
    acTaxContract,
    kAccountNameCount
};

// The largest amount, either way, that the job-cost outputs (IIF, report, qbXML) carry to the cent:
// a line's price and its markups are figured in Doubles, whose steps stay well below a cent up to
// here. An estimate whose figures go past it is refused by every output, with this text.
inline constexpr qbxmlkit::Currency kLargestExactAmount{99'999'999'999'999'900};
inline constexpr const char* kExactAmountLimitText = "the 9,999,999,999,999.99 the job-cost outputs carry exactly";
inline bool WithinExactAmounts(qbxmlkit::Currency a)
{
    return a.tenThousandths <= kLargestExactAmount.tenThousandths && a.tenThousandths >= -kLargestExactAmount.tenThousandths;
}

// The estimate's own figures as it shows and prints them, in cents: its totals records (subtotal,
// markups, estimate total, taxes, grand total), with the column factors applied. Known only when
// the text carries the estimate total and the grand total.
struct EstimateFigures {
    bool known = false;
    qbxmlkit::Currency Subtotal, Overhead, Contingency, Profit, EstimateTotal;
    qbxmlkit::Currency MaterialTax, LaborTax, EquipmentTax, SubcontractTax, ContractTax, GrandTotal;
};

// The estimate-wide figures of the job-cost text's first four lines and records.
struct EstimateSettings {
    double AdjustHours = 0, AdjustMaterial = 0, AdjustLabor = 0, AdjustEquipment = 0, AdjustTotal = 0;
    double OverheadRate = 0, ProfitRate = 0;
    // "Y" or "N"; kept when a reading starts.
    std::string ContractTaxed, MaterialTaxed, LaborTaxed, EquipmentTaxed, SubcontractTaxed;
    double ContractTaxRate = 0, MaterialTaxRate = 0, LaborTaxRate = 0, EquipmentTaxRate = 0, SubcontractTaxRate = 0;
    double MaxTaxRate = 0;
    double Contingency = 0;
    // Kept when an estimate has no contingency record.
    std::string ContingencyDescription;
    bool ContingencyIsPercent = false;
    int32_t EstItemCount = 0;
    double EstItemAggregateCost = 0;
    EstimateFigures Figures;
};

class QLTConverter : public platform::com::ComObject<IQLTConverter> {
public:
    QLTConverter();
    ~QLTConverter() override;

    // --- IQLTConverter ---
    bool mbDebugMode() override { return m_debugMode; }
    void mbDebugMode(bool value) override { m_debugMode = value; }
    bool UseOwnError() override { return m_useOwnError; }
    void UseOwnError(bool value) override { m_useOwnError = value; }
    bool OwnError() override { return m_ownError; }
    void OwnError(bool value) override { m_ownError = value; }
    bool WriteTaxTrailer() override { return !m_noTaxTrailer; }
    void WriteTaxTrailer(bool value) override { m_noTaxTrailer = !value; }
    bool DebugMode() override { return m_debugMode; }
    void DebugMode(bool value) override { m_debugMode = value; }
    std::string QltPath() override { return m_qltPath; }
    void QltPath(const std::string& value) override;
    int32_t AccountNamesUnset() override { return m_accountNamesUnset; }
    void AccountNamesUnset(int32_t value) override { m_accountNamesUnset = value; }
    std::string TaxAccountMaterial() override { return m_accountNames[acTaxMaterial]; }
    void TaxAccountMaterial(const std::string& value) override { LetAccountName(acTaxMaterial, value); }
    std::string TaxAccountLabor() override { return m_accountNames[acTaxLabor]; }
    void TaxAccountLabor(const std::string& value) override { LetAccountName(acTaxLabor, value); }
    std::string TaxAccountEquipment() override { return m_accountNames[acTaxEquipment]; }
    void TaxAccountEquipment(const std::string& value) override { LetAccountName(acTaxEquipment, value); }
    std::string TaxAccountSubcontract() override { return m_accountNames[acTaxSubcontract]; }
    void TaxAccountSubcontract(const std::string& value) override { LetAccountName(acTaxSubcontract, value); }
    std::string TaxAccountContract() override { return m_accountNames[acTaxContract]; }
    void TaxAccountContract(const std::string& value) override { LetAccountName(acTaxContract, value); }
    bool WorkingWithItem() override { return m_workingWithItem; }
    void WorkingWithItem(bool value) override;
    bool ItemSubtotalsOnly() override { return m_itemSubtotalsOnly; }
    void ItemSubtotalsOnly(bool value) override { LetDetailOption(m_itemSubtotalsOnly, value); }
    double EstItemAggregateCost() override { return m_settings.EstItemAggregateCost; }
    void EstItemAggregateCost(double value) override { m_settings.EstItemAggregateCost = value; }
    int32_t EstItemCount() override { return m_settings.EstItemCount; }
    void EstItemCount(int32_t value) override { m_settings.EstItemCount = value; }
    double Contingency() override { return m_settings.Contingency; }
    void Contingency(double value) override { m_settings.Contingency = value; }
    std::string ContingencyDescription() override { return m_settings.ContingencyDescription; }
    void ContingencyDescription(const std::string& value) override { m_settings.ContingencyDescription = value; }
    bool ContingencyIsPercent() override { return m_settings.ContingencyIsPercent; }
    void ContingencyIsPercent(bool value) override { m_settings.ContingencyIsPercent = value; }
    bool QbXmlExists() override { return m_qbXmlExists; }
    void QbXmlExists(bool value) override { m_qbXmlExists = value; }
    std::string QbXmlHaveComms() override { return "False"; }
    bool UseQbXmlItemNames() override { return m_useQbXmlItemNames; }
    void UseQbXmlItemNames(bool value) override;
    void ApplicationPath(const std::string& value) override { m_applicationPath = value; }
    bool HasPreviewChanged() override { return !m_estFilename.empty() && m_previewChanged; }
    void ResetPreviewChanged() override { m_previewChanged = false; }
    bool HasPreviewBodyChanged() override { return m_previewBodyChanged; }
    bool HasIifChanged() override
    {
        return !m_estFilename.empty() && (m_iifBodyChanged || m_iifListsChanged || m_iifRegenerated);
    }
    int32_t QuickBooksVersion() override { return m_quickBooksVersion; }
    void QuickBooksVersion(int32_t value) override { m_quickBooksVersion = value; }
    std::string EstFilename() override { return m_estFilename; }
    void EstFilename(const std::string& value) override;
    void ClearJobInformation(bool& bBumpEstimate) override;
    std::string Company() override { return m_company; }
    void Company(const std::string& value) override;
    std::string CustomerName() override;
    std::string FirstName() override { return m_firstName; }
    void FirstName(const std::string& value) override { LetJobField(m_firstName, value); }
    std::string MiddleInitial() override { return m_middleInitial; }
    void MiddleInitial(const std::string& value) override { LetJobField(m_middleInitial, value); }
    std::string LastName() override { return m_lastName; }
    void LastName(const std::string& value) override { LetJobField(m_lastName, value); }
    std::string StreetAddress() override { return m_streetAddress; }
    void StreetAddress(const std::string& value) override { LetJobField(m_streetAddress, value); }
    std::string SecondAddressLine() override { return m_secondAddressLine; }
    void SecondAddressLine(const std::string& value) override { LetJobField(m_secondAddressLine, value); }
    std::string CityStateZip() override { return m_cityStateZip; }
    void CityStateZip(const std::string& value) override { LetJobField(m_cityStateZip, value); }
    std::string City() override { return m_city; }
    void City(const std::string& value) override { LetJobField(m_city, value); }
    std::string State() override { return m_state; }
    void State(const std::string& value) override { LetJobField(m_state, value); }
    std::string Zip() override { return m_zip; }
    void Zip(const std::string& value) override { LetJobField(m_zip, value); }
    std::string JobName() override { return m_jobName; }
    void JobName(const std::string& value) override { LetJobField(m_jobName, value); }
    int32_t EstimateNumber() override { return m_estimateNumber; }
    void EstimateNumber(int32_t value) override;
    bool Estimate() override { return m_isEstimate; }
    void Estimate(bool value) override { IsEstimate(value); }
    bool IsEstimate() override { return m_isEstimate; }
    void IsEstimate(bool value) override;
    bool InclClassNames() override { return m_inclClassNames; }
    void InclClassNames(bool value) override;
    Detail MaterialCosts() override { return m_materialCosts; }
    void MaterialCosts(Detail value) override { LetDetailOption(m_materialCosts, value); }
    Detail LaborCosts() override { return m_laborCosts; }
    void LaborCosts(Detail value) override { LetDetailOption(m_laborCosts, value); }
    Detail EquipmentCosts() override { return m_equipmentCosts; }
    void EquipmentCosts(Detail value) override { LetDetailOption(m_equipmentCosts, value); }
    Detail SubcontractCosts() override { return m_subcontractCosts; }
    void SubcontractCosts(Detail value) override { LetDetailOption(m_subcontractCosts, value); }
    Detail TaxCosts() override { return m_taxCosts; }
    void TaxCosts(Detail value) override { LetDetailOption(m_taxCosts, value); }
    bool ShowRecommendedCrew() override { return m_showRecommendedCrew; }
    void ShowRecommendedCrew(bool value) override { LetDetailOption(m_showRecommendedCrew, value); }
    bool OmitTextDescription() override { return m_omitTextDescription; }
    void OmitTextDescription(bool value) override { LetDetailOption(m_omitTextDescription, value); }
    ::estreader::Markup Markup() override { return m_markup; }
    void Markup(::estreader::Markup value) override { LetDetailOption(m_markup, value); }
    std::string ItemNamePrefix() override { return m_itemNamePrefix; }
    void ItemNamePrefix(const std::string& value) override { LetItemNaming(m_itemNamePrefix, value); }
    bool ItemHavePrefix() override { return m_itemHavePrefix; }
    void ItemHavePrefix(bool value) override { LetItemNaming(m_itemHavePrefix, value); }
    bool ItemNameNumber() override { return m_itemNameNumber; }
    void ItemNameNumber(bool value) override { LetItemNaming(m_itemNameNumber, value); }
    TypeLocation ItemNameType() override { return m_itemNameType; }
    void ItemNameType(TypeLocation value) override { LetItemNaming(m_itemNameType, value); }
    std::string QBMaterialExpense() override { return m_accountNames[acMaterialExpense]; }
    void QBMaterialExpense(const std::string& value) override { LetAccountName(acMaterialExpense, value); }
    std::string QBLaborExpense() override { return m_accountNames[acLaborExpense]; }
    void QBLaborExpense(const std::string& value) override { LetAccountName(acLaborExpense, value); }
    std::string QBEquipmentExpense() override { return m_accountNames[acEquipmentExpense]; }
    void QBEquipmentExpense(const std::string& value) override { LetAccountName(acEquipmentExpense, value); }
    std::string QBSubcontractExpense() override { return m_accountNames[acSubcontractExpense]; }
    void QBSubcontractExpense(const std::string& value) override { LetAccountName(acSubcontractExpense, value); }
    std::string QBMaterialIncome() override { return m_accountNames[acMaterialIncome]; }
    void QBMaterialIncome(const std::string& value) override { LetAccountName(acMaterialIncome, value); }
    std::string QBLaborIncome() override { return m_accountNames[acLaborIncome]; }
    void QBLaborIncome(const std::string& value) override { LetAccountName(acLaborIncome, value); }
    std::string QBEquipmentIncome() override { return m_accountNames[acEquipmentIncome]; }
    void QBEquipmentIncome(const std::string& value) override { LetAccountName(acEquipmentIncome, value); }
    std::string QBSubcontractIncome() override { return m_accountNames[acSubcontractIncome]; }
    void QBSubcontractIncome(const std::string& value) override { LetAccountName(acSubcontractIncome, value); }
    std::string QBOverhead() override { return m_accountNames[acOverhead]; }
    void QBOverhead(const std::string& value) override { LetAccountName(acOverhead, value); }
    std::string QBProfit() override { return m_accountNames[acProfit]; }
    void QBProfit(const std::string& value) override { LetAccountName(acProfit, value); }
    std::string QBSalesTax() override { return m_qbSalesTax; }
    void QBSalesTax(const std::string& value) override;
    std::string TotalAmount() override;
    std::string IifFileContents() override;
    std::vector<ReportRow> GetReportData(int32_t iMaxLength) override;
    std::string CoFilePath() override { return m_coFilePath; }
    void CoFilePath(const std::string& value) override { m_coFilePath = value; }
    int32_t ParseFields(const std::string& sString, std::vector<std::string>& sFields,
                        const std::string& sSeparator = "\t") override;
    bool SendQbXml() override;
    void QbXmlClearAllInfo() override;
    void QbXmlClearBasicInfo() override;
    std::string QBContingency() override { return m_accountNames[acContingency]; }
    void QBContingency(const std::string& value) override { LetAccountName(acContingency, value); }
    bool ItemPricesAdd() override { return m_itemPricesAdd; }
    void ItemPricesAdd(bool value) override { m_itemPricesAdd = value; }
    bool ItemPricesOverwrite() override { return m_itemPricesOverwrite; }
    void ItemPricesOverwrite(bool value) override { m_itemPricesOverwrite = value; }
    ComPtr<qbxmlkit::IclsMyErr> MyErr() override { return m_myErr; }
    void MyErr(qbxmlkit::IclsMyErr* value) override;
    DuplicateNumber DuplicateNumbers() override { return m_duplicateNumbers; }
    void DuplicateNumbers(DuplicateNumber value) override { m_duplicateNumbers = value; }

    // --- The object's own procedures ---

    // Change flags.
    bool PreviewChanged() const { return m_previewChanged; }
    bool PreviewBodyChanged() const { return m_previewBodyChanged; }
    bool IifBodyChanged() const { return m_iifBodyChanged; }
    bool IifListsChanged() const { return m_iifListsChanged; }
    bool IifRegenerated() const { return m_iifRegenerated; }

    // The estimate read last: lines 1..EstLineCount (index 0 empty) and its settings.
    const std::vector<std::string>& EstLines() const { return m_estLines; }
    int32_t EstLineCount() const { return m_estLineCount; }
    const EstimateSettings& Settings() const { return m_settings; }
    // The generation record.
    IifSections& Sections() { return m_sections; }

    // The job-cost text's lines: line k at index k (index 0 empty), each ended by a CR whose next
    // character is skipped; text after the last CR is no line.
    static void SplitJobCostText(const std::string& text, std::vector<std::string>& lines, int32_t& count);
    // Reads the settings of lines 1..count into settings, which keeps its texts. Raises 13 when a
    // line-2 value is no number or a contingency flag no Boolean.
    static void ReadEstimateSettings(const std::vector<std::string>& lines, int32_t count,
                                     EstimateSettings& settings);
    // Reads the estimate's own figures from the totals records of lines 1..count.
    static EstimateFigures ReadEstimateFigures(const std::vector<std::string>& lines, int32_t count);
    // True when a column factor of settings is not 1: the figures then come from the adjusted text.
    static bool HasColumnFactors(const EstimateSettings& settings);

    // Reads a job-cost text that is already converted, as EstFilename reads the converter's text
    // (no debug copy; the name stays), with the adjusted text beside it when there is one. A
    // failure leaves the previous estimate whole.
    void LoadJobCostText(const std::string& text, const std::string& adjusted = {});

    // Sets (mask > 0) or clears (mask < 0) one bit of AccountNamesUnset.
    void SetAccountNameUnset(int32_t mask);
    // Zeroes the adjustment factors, markup and tax rates, Contingency, EstItemCount and
    // EstItemAggregateCost; texts and ContingencyIsPercent stay.
    static void ResetEstimateFigures(EstimateSettings& settings);

    // The text of the nearest "SMKR" record after line index, or "Project".
    std::string FindGroupName(int32_t index);

    // Reads ApplicationPath/fileName (found whatever the letter case) into a fresh crew-code table;
    // of two codes with the same key the first stays. A file that cannot be read is recorded in
    // MyErr with source "QLTConverter.ReadCrewCodes" and raised; the table is then empty.
    void ReadCrewCodes(const std::string& fileName);
    bool CrewCodesRead() const { return m_crewCodesRead; }
    // The crew's text, or "".
    std::string CrewDescription(const std::string& code) const;

    // True when one account name is used in two of the groups income, cost, markup and tax.
    bool AccountNamesClash();
    bool IncomeNamesClash();
    bool ExpenseNamesClash();
    bool MarkupNamesClash();
    bool TaxNamesClash();
    // True when name equals an account name whose clash bit is not in mask.
    bool AccountNameUsed(const std::string& name, int32_t mask);

    // The qbXML object set.
    ComPtr<qbxmlkit::IQltAccountCol> QbXmlAccounts() const { return m_accounts; }
    ComPtr<qbxmlkit::IQltItemsCol> QbXmlItems() const { return m_items; }
    ComPtr<qbxmlkit::IQltCustomer> QbXmlCustomer() const { return m_customer; }
    ComPtr<qbxmlkit::IQltCustomer> QbXmlJob() const { return m_job; }
    ComPtr<qbxmlkit::IQltEstimate> QbXmlEstimate() const { return m_estimate; }
    ComPtr<qbxmlkit::IQltInvoice> QbXmlInvoice() const { return m_invoice; }

    void QbXmlResetAccounts();
    void QbXmlResetItems();
    void QbXmlResetCustomer();
    void QbXmlResetJob();
    void QbXmlResetEstimate();
    void QbXmlResetInvoice();
    void QbXmlClearEstimateHeader();
    void QbXmlClearInvoiceHeader();

    void QbXmlGenerateCustomer();
    void QbXmlGenerateJob();
    void QbXmlGenerateEstimate(const std::string& txnDate, const std::string& dueDate, const std::string& refNumber,
                               const std::string& terms, const std::string& total);
    bool QbXmlGenerateEstimateLineItem(const std::string& itemName, int32_t lineNumber, const std::string& desc,
                                       const std::string& quantity, const std::string& rate,
                                       const std::string& ratePercent, const std::string& className,
                                       const std::string& amount, const std::string& markupRate,
                                       const std::string& markupRatePercent, const std::string& salesTaxCode,
                                       qbxmlkit::udItemType itemType);
    void QbXmlGenerateEstimateLineItemComment(int32_t lineNumber, const std::string& desc,
                                              const std::string& className);
    void QbXmlGenerateInvoice(const std::string& txnDate, const std::string& shipDate, const std::string& refNumber,
                              const std::string& terms, const std::string& total);
    // The invoice has no markup fields: both markup arguments are ignored.
    bool QbXmlGenerateInvoiceLineItem(const std::string& itemName, int32_t lineNumber, const std::string& desc,
                                      const std::string& quantity, const std::string& rate,
                                      const std::string& ratePercent, const std::string& className,
                                      const std::string& amount, const std::string& markupRate,
                                      const std::string& markupRatePercent, const std::string& salesTaxCode,
                                      qbxmlkit::udItemType itemType);
    void QbXmlGenerateInvoiceLineItemComment(int32_t lineNumber, const std::string& desc,
                                             const std::string& className);
    bool QbXmlGenerateAccount(const std::string& name, const std::string& desc, const std::string& active,
                              const std::string& accountType, const std::string& parent);
    bool QbXmlGenerateItem(const std::string& name, const std::string& iifType, const std::string& desc,
                           const std::string& incomeAccount, const std::string& expenseAccount,
                           const std::string& taxable);
    bool QbXmlGenerateItemNonInventory(const std::string& name, const std::string& desc,
                                       const std::string& incomeAccount, const std::string& expenseAccount,
                                       const std::string& taxable);
    bool QbXmlGenerateItemService(const std::string& name, const std::string& desc, const std::string& incomeAccount,
                                  const std::string& expenseAccount, const std::string& taxable);
    bool QbXmlGenerateItemOtherCharge(const std::string& name, const std::string& desc,
                                      const std::string& incomeAccount, const std::string& expenseAccount,
                                      const std::string& taxable);
    bool QbXmlGenerateItemSubtotal(const std::string& name, const std::string& desc, const std::string& incomeAccount,
                                   const std::string& expenseAccount, const std::string& taxable);
    bool QbXmlGenerateItemSalesTax(const std::string& name, const std::string& desc, const std::string& incomeAccount,
                                   const std::string& expenseAccount, const std::string& taxable);
    bool HasItem(const std::string& name);
    bool HasAccount(const std::string& name);

    // What qbXML cannot carry of the generated transaction: each value beyond its qbXML limit, named
    // with its line, joined by "; "; empty when the transaction can be sent.
    std::string QbXmlLimitProblems() const;

    // The key of an item line: the item name set off from the line number, so "Labor1" on line 3
    // and "Labor" on line 13 differ.
    static std::string LineKey(const std::string& itemName, int32_t lineNumber);

    // The IIF generation (IifGeneration.cpp).
    void GenerateIif();
    void GenerateIifAccountSection(IifSections& sections);
    void GenerateIifCustomerSection(IifSections& sections);
    // Writes the rows of one category ("Material", "Labor", "Equipment", "Subcontract"), the
    // combined "ITEM" or a subtotal marker "SMKR" of the current record; true when a line was written.
    bool GenerateIifItemLine(IifSections& sections, const std::string& category);
    void FinishEstimateSection(IifSections& sections);
    // A generated item name: prefix, estimate number, kind tag and the text cut to the room left.
    std::string MakeItemName(const std::string& kindTag, const std::string& text);
    void WriteCommentLine(IifSections& sections, const std::string& text);
    // The notes kept for the next cost line, written as a line of their own.
    void WritePendingNote(IifSections& sections);
    void AddTextRecord(IifSections& sections, std::string text);
    void WriteSubtotalCategoryLines(IifSections& sections);
    // One blank description row (15 blanks) outside any group.
    void AddSpacerLine();
    // The subtotal of the items ("Project Subtotal", the transaction total) and a blank row.
    void AddProjectSubtotal();
    int32_t ItemNameMaxLength() const { return m_itemNameMaxLength; }

    // The send steps of the transfer: each makes sure one object is in the company file (list
    // records looked up by name and added when the look-up does not succeed; transactions always
    // added, once more taxable when the lines' "NON" code is refused) and reads the answer back
    // into it. False when the add was refused.
    bool SendQbXmlAccount(qbxmlkit::IQltAccount& account, qbxmlkit::IQltXmlProcessor& processor);
    bool SendQbXmlItem(qbxmlkit::IQltItem& item, qbxmlkit::IQltXmlProcessor& processor);
    bool SendQbXmlCustomer(qbxmlkit::IQltCustomer& customer, qbxmlkit::IQltXmlProcessor& processor);
    bool SendQbXmlJob(qbxmlkit::IQltCustomer& job, qbxmlkit::IQltXmlProcessor& processor);
    bool SendQbXmlEstimate(qbxmlkit::IQltEstimate& estimate, qbxmlkit::IQltXmlProcessor& processor);
    bool SendQbXmlInvoice(qbxmlkit::IQltInvoice& invoice, qbxmlkit::IQltXmlProcessor& processor);
    // One exchange of the builder's document; the answer's status (RSUnknown when it cannot be read
    // whole, the answer then kept for the failure's description).
    int32_t Exchange(qbxmlkit::IQltXmlProcessor& processor, std::string& response);
    // The same for the document build makes with the processor's builder, written to the package
    // as it is made: counted first, then made again into the connection, never held whole.
    int32_t ExchangeStreamed(qbxmlkit::IQltXmlProcessor& processor, const std::function<void()>& build,
                             std::string& response);
    // The status of the answer to the exchange api just made, and what the failures need of it.
    int32_t ReadStatus(qbxmlkit::IQltXmlSdkWrapper& api, std::string& response);
    static bool StatusCutOff(int32_t status, const std::string& response);
    // The last exchange lost the connection (m_lostStatus says whether after sending).
    bool ConnectionLost() const { return m_lostStatus != 0; }
    // How a lost exchange starts its message: a broken connection, or a package that stopped answering.
    std::string LostText() const;
    // Runs read on a transaction's answer that reported it added; false when the answer could not
    // be read (the reading's error kept for the failure).
    template <class Read>
    bool ReadAddedAnswer(Read read);

    // Set by the qbXML transfer while it reads the IIF text only to fill the objects.
    bool SendingQbXml = false;
    // The closing rows' project-subtotal flag: stores value when given, returns the flag.
    bool ClosingSubtotal(std::optional<bool> value = std::nullopt);

private:
    void LetAccountName(AccountName name, const std::string& value);
    void LetJobField(std::string& field, const std::string& value);
    template <class T>
    void LetDetailOption(T& option, T value)
    {
        if (option == value) return;
        option = value;
        m_previewChanged = m_previewBodyChanged = m_iifBodyChanged = true;
    }
    template <class T>
    void LetItemNaming(T& option, T value)
    {
        option = value;
        m_iifBodyChanged = true;
    }
    // The error object, or 91 when the host set none.
    qbxmlkit::IclsMyErr& Err();
    // Records a builder's failed add in MyErr (its source, the description extended by text) and
    // raises it.
    // With ItemPricesAdd, the line's rate becomes the item's sales price.
    void WriteItemPrice(const std::string& itemName, const std::string& rate);
    // Adds a line under key to an estimate's or an invoice's lines; a failed add is reported.
    template <class Line, class LineCol>
    ComPtr<Line> AddTransactionLine(LineCol& lines, const std::string& key, const char* source,
                                    const std::string& text);
    template <class Line>
    void FillItemLine(Line& line, qbxmlkit::udItemType itemType, const std::string& itemName,
                      const std::string& desc, const std::string& quantity, const std::string& rate,
                      const std::string& ratePercent);
    // Runs fill; a value beyond its qbXML limit that fill met is added to limits (named by what)
    // instead of failing. False when one was met.
    template <class F>
    bool WithinQbXmlLimits(std::vector<std::string>& limits, const std::string& what, F&& fill);
    [[noreturn]] void ReportBuilderFailure(const _com_error& failure, const std::string& source,
                                           const std::string& text);
    template <class Item>
    ComPtr<Item> AddItem(qbxmlkit::udItemType type, const std::string& name, const char* source,
                         const char* text);

    // Takes a whole reading as the open estimate and marks everything changed.
    void CommitEstimate(std::vector<std::string> lines, int32_t count, EstimateSettings settings);
    // Reads the estimate named by m_estFilename into lines and settings (nothing is stored here).
    void ConvertEstFile(std::vector<std::string>& lines, int32_t& count, EstimateSettings& settings);

    ComPtr<qbxmlkit::IclsMyErr> m_myErr;

    // Options.
    bool m_debugMode = false, m_useOwnError = false, m_ownError = false, m_noTaxTrailer = false;
    std::string m_qltPath, m_applicationPath, m_coFilePath, m_qbSalesTax, m_itemNamePrefix;
    int32_t m_quickBooksVersion = 0;
    bool m_qbXmlExists = false, m_useQbXmlItemNames = false, m_itemSubtotalsOnly = false, m_workingWithItem = false;
    bool m_inclClassNames = false, m_showRecommendedCrew = false, m_omitTextDescription = false;
    Detail m_materialCosts = ShowAll, m_laborCosts = ShowAll, m_equipmentCosts = ShowAll,
           m_subcontractCosts = ShowAll, m_taxCosts = ShowAll;
    ::estreader::Markup m_markup = MarkupEveryItem;
    bool m_itemHavePrefix = false, m_itemNameNumber = false;
    TypeLocation m_itemNameType = typeBeginning;
    bool m_itemPricesAdd = false, m_itemPricesOverwrite = false;

    std::array<std::string, kAccountNameCount> m_accountNames;
    int32_t m_accountNamesUnset = 0;

    // Job fields.
    std::string m_company, m_firstName, m_middleInitial, m_lastName, m_streetAddress, m_secondAddressLine,
        m_cityStateZip, m_city, m_state, m_zip, m_jobName;
    int32_t m_estimateNumber = 0;
    bool m_isEstimate = false;

    // Change flags.
    bool m_previewChanged = false, m_previewBodyChanged = false, m_iifBodyChanged = false,
         m_iifListsChanged = false, m_iifRegenerated = false;

    // The estimate.
    std::string m_estFilename;
    std::vector<std::string> m_estLines = std::vector<std::string>(1);
    int32_t m_estLineCount = 0;
    EstimateSettings m_settings;

    IifSections m_sections;
    bool m_closingSubtotal = false;
    // Values of the generated transaction beyond their qbXML limits: the lines', and the total's.
    std::vector<std::string> m_qbXmlLineLimits;
    std::string m_qbXmlTotalLimit;
    // The last answer of the transfer whose status could not be read whole.
    std::string m_unreadAnswer;
    // The lost-connection status of the last exchange (0: none).
    int32_t m_lostStatus = 0;
    std::string m_stoppedFor; // "nothing came for N seconds", when the package stopped answering
    std::string m_notSent;    // why the last request was refused before it was sent
    // The transaction's answer that reported it added but could not be read: the reading's error.
    std::string m_unreadAddedAnswer;
    ::estreader::DuplicateNumber m_duplicateNumbers = DuplicateAsk;
    // The marker the generation adds after a last group without one: it writes no subtotal row.
    bool m_synthesizedProject = false;
    bool m_summaryOnly = false;
    int32_t m_itemNameMaxLength = 0;
    bool m_itemNameProbed = false;

    // Crew codes: (key, text) in file order, keys compared without regard to case.
    std::vector<std::pair<std::string, std::string>> m_crewCodes;
    bool m_crewCodesRead = false;

    // The qbXML object set.
    ComPtr<qbxmlkit::IQltAccountCol> m_accounts;
    ComPtr<qbxmlkit::IQltItemsCol> m_items;
    ComPtr<qbxmlkit::IQltCustomer> m_customer;
    ComPtr<qbxmlkit::IQltCustomer> m_job;
    ComPtr<qbxmlkit::IQltEstimate> m_estimate;
    ComPtr<qbxmlkit::IQltInvoice> m_invoice;
};

// A new converter outside any registry.
ComPtr<QLTConverter> NewQLTConverter();

} // namespace estreader
