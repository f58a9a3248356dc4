// The estimate reader's interface: one QLTConverter per job-cost program, holding the options,
// account names and job fields the program hands it, the estimate it read through the estimate
// converter, and the qbXML objects that describe the same transaction to the accounting package.
//
// Lets only store values and mark change flags; reading an estimate (EstFilename) is the one Let
// that works at once. Texts are Windows-1252 bytes. Every failure is thrown as _com_error with the
// kit's numbering (qbxmlkit::ErrNumber gives the number a caller sees), after it was recorded in
// the error object MyErr holds. The object is used from one thread.
#pragma once

#include "jobcost/qbxmlkit/KitClasses.h"

#include <cstdint>
#include <string>
#include <vector>

namespace estreader {

using platform::com::ComPtr;

inline constexpr CLSID CLSID_QLTConverter{0x7727C756, 0x03AF, 0x476D, {0x80, 0x4B, 0xC0, 0x4F, 0x24, 0xD5, 0x63, 0x74}};
inline constexpr IID IID__QLTConverter{0xE817B2BA, 0x08EE, 0x4483, {0xB7, 0xF0, 0x6D, 0x2B, 0xDB, 0xC5, 0x14, 0x1C}};
inline constexpr char kQLTConverterProgId[] = "EstReader.QLTConverter";
// The estimate converter the reader creates for each estimate.
inline constexpr char kEstimateConverterProgId[] = "Formatshift.oleestimateconverter";

// How much of a cost category goes into the transaction.
enum Detail : int32_t { ShowAll = 0, SubtotalsOnly = 1, OmitEntirely = 2 };
// Where overhead, contingency and profit go.
enum Markup : int32_t { MarkupEndEstimate = 1, MarkupEveryItem = 0, MarkupOmit = 2 };
// Where the kind tag of a generated item name goes.
enum TypeLocation : int32_t { typeBeginning = 0, typeEnd = 1 };
// What SendQbXml does when the company file already holds an estimate or invoice of the number it
// is about to add: ask the user (yes adds another), add another, or send nothing.
enum DuplicateNumber : int32_t { DuplicateAsk = 0, DuplicateAllow = 1, DuplicateRefuse = 2 };
// The words of the refusal DuplicateRefuse raises ("Estimate '7' is already in the ...").
inline constexpr char kAlreadyHeldText[] = "is already in the QuickBooks company file";

// The sixteen account names: the bit each sets in AccountNamesUnset while it holds its default.
enum AccountNameBit : int32_t {
    kBitMaterialIncome = 2,
    kBitMaterialExpense = 4,
    kBitLaborIncome = 8,
    kBitLaborExpense = 16,
    kBitEquipmentIncome = 32,
    kBitEquipmentExpense = 64,
    kBitSubcontractIncome = 128,
    kBitSubcontractExpense = 256,
    kBitOverhead = 512,
    kBitContingency = 1024,
    kBitProfit = 2048,
    kBitTaxMaterial = 4096,
    kBitTaxLabor = 8192,
    kBitTaxEquipment = 16384,
    kBitTaxSubcontract = 32768,
    kBitTaxContract = 65536,
};

// One printed row of the report: a line of text and, on a text's last line, its numbers.
struct ReportRow {
    std::string text;
    double quantity = 0;
    double price = 0; // every place the amount was figured from
    qbxmlkit::Currency amount;
};

#define ESTREADER_PROPERTY(type, name)                                                                                 \
    virtual type name() = 0;                                                                                           \
    virtual void name(type value) = 0
#define ESTREADER_TEXT_PROPERTY(name)                                                                                  \
    virtual std::string name() = 0;                                                                                    \
    virtual void name(const std::string& value) = 0

// `_QLTConverter`, members in their published order.
struct IQLTConverter : platform::com::IUnknown {
    static constexpr GUID kIID = IID__QLTConverter;

    ESTREADER_PROPERTY(bool, mbDebugMode); // the same value as DebugMode
    ESTREADER_PROPERTY(bool, UseOwnError);
    ESTREADER_PROPERTY(bool, OwnError);
    ESTREADER_PROPERTY(bool, WriteTaxTrailer); // true on a new object
    ESTREADER_PROPERTY(bool, DebugMode);       // reading an estimate also writes its lines to <file>.txt
    // Also the kit's application folder for the calling thread.
    ESTREADER_TEXT_PROPERTY(QltPath);
    // The bits of the account names that hold their defaults; the Let replaces the whole set.
    ESTREADER_PROPERTY(int32_t, AccountNamesUnset);
    // Account names: "" or "*_*" store the name's default and set its bit; any other text is
    // stored as given and clears it. The five tax names mark no change flag.
    ESTREADER_TEXT_PROPERTY(TaxAccountMaterial);
    ESTREADER_TEXT_PROPERTY(TaxAccountLabor);
    ESTREADER_TEXT_PROPERTY(TaxAccountEquipment);
    ESTREADER_TEXT_PROPERTY(TaxAccountSubcontract);
    ESTREADER_TEXT_PROPERTY(TaxAccountContract);
    // False also zeroes the combined item's running price and tax.
    ESTREADER_PROPERTY(bool, WorkingWithItem);
    ESTREADER_PROPERTY(bool, ItemSubtotalsOnly);
    // The estimate settings, read from each estimate; the host may also write them.
    ESTREADER_PROPERTY(double, EstItemAggregateCost);
    ESTREADER_PROPERTY(int32_t, EstItemCount);
    ESTREADER_PROPERTY(double, Contingency);
    ESTREADER_TEXT_PROPERTY(ContingencyDescription);
    ESTREADER_PROPERTY(bool, ContingencyIsPercent);
    ESTREADER_PROPERTY(bool, QbXmlExists);
    // Always "False".
    virtual std::string QbXmlHaveComms() = 0;
    ESTREADER_PROPERTY(bool, UseQbXmlItemNames);
    // The folder of "Crewcode.txt".
    virtual void ApplicationPath(const std::string& value) = 0;
    // Only while an estimate is open.
    virtual bool HasPreviewChanged() = 0;
    virtual void ResetPreviewChanged() = 0;
    virtual bool HasPreviewBodyChanged() = 0;
    // Only while an estimate is open.
    virtual bool HasIifChanged() = 0;
    ESTREADER_PROPERTY(int32_t, QuickBooksVersion);
    // The Let reads the estimate at once; when that fails the previous estimate stays whole (its
    // name, lines and settings) and the failure is raised through MyErr.
    ESTREADER_TEXT_PROPERTY(EstFilename);
    // Empties the eleven customer and job texts; with bBumpEstimate adds 1 to EstimateNumber
    // (overflow 6, checked before anything is emptied). Marks nothing.
    virtual void ClearJobInformation(bool& bBumpEstimate) = 0;
    ESTREADER_TEXT_PROPERTY(Company);
    // FirstName, MiddleInitial and LastName joined by single spaces, empty parts left out.
    virtual std::string CustomerName() = 0;
    ESTREADER_TEXT_PROPERTY(FirstName);
    ESTREADER_TEXT_PROPERTY(MiddleInitial);
    ESTREADER_TEXT_PROPERTY(LastName);
    ESTREADER_TEXT_PROPERTY(StreetAddress);
    ESTREADER_TEXT_PROPERTY(SecondAddressLine);
    ESTREADER_TEXT_PROPERTY(CityStateZip);
    ESTREADER_TEXT_PROPERTY(City);
    ESTREADER_TEXT_PROPERTY(State);
    ESTREADER_TEXT_PROPERTY(Zip);
    ESTREADER_TEXT_PROPERTY(JobName);
    ESTREADER_PROPERTY(int32_t, EstimateNumber);
    // Another name of IsEstimate.
    ESTREADER_PROPERTY(bool, Estimate);
    ESTREADER_PROPERTY(bool, IsEstimate);
    ESTREADER_PROPERTY(bool, InclClassNames);
    ESTREADER_PROPERTY(Detail, MaterialCosts);
    ESTREADER_PROPERTY(Detail, LaborCosts);
    ESTREADER_PROPERTY(Detail, EquipmentCosts);
    ESTREADER_PROPERTY(Detail, SubcontractCosts);
    ESTREADER_PROPERTY(Detail, TaxCosts);
    ESTREADER_PROPERTY(bool, ShowRecommendedCrew);
    ESTREADER_PROPERTY(bool, OmitTextDescription);
    ESTREADER_PROPERTY(::estreader::Markup, Markup);
    ESTREADER_TEXT_PROPERTY(ItemNamePrefix);
    ESTREADER_PROPERTY(bool, ItemHavePrefix);
    ESTREADER_PROPERTY(bool, ItemNameNumber);
    ESTREADER_PROPERTY(TypeLocation, ItemNameType);
    ESTREADER_TEXT_PROPERTY(QBMaterialExpense);
    ESTREADER_TEXT_PROPERTY(QBLaborExpense);
    ESTREADER_TEXT_PROPERTY(QBEquipmentExpense);
    ESTREADER_TEXT_PROPERTY(QBSubcontractExpense);
    ESTREADER_TEXT_PROPERTY(QBMaterialIncome);
    ESTREADER_TEXT_PROPERTY(QBLaborIncome);
    ESTREADER_TEXT_PROPERTY(QBEquipmentIncome);
    ESTREADER_TEXT_PROPERTY(QBSubcontractIncome);
    ESTREADER_TEXT_PROPERTY(QBOverhead);
    ESTREADER_TEXT_PROPERTY(QBProfit);
    ESTREADER_TEXT_PROPERTY(QBSalesTax);
    // The last generation's transaction total with its sign inverted ("1234.5"); nothing is
    // generated here.
    // The IIF import text of the open estimate (rows ended by CR LF), regenerated first when a
    // change flag asks for it; empty while the qbXML transfer only fills its objects.
    virtual std::string IifFileContents() = 0;
    virtual std::string TotalAmount() = 0;
    // The report's rows; iMaxLength 0 gives one row per line, another value wraps the texts at
    // that width with the numbers on each text's last row.
    virtual std::vector<ReportRow> GetReportData(int32_t iMaxLength) = 0;
    ESTREADER_TEXT_PROPERTY(CoFilePath);
    // Splits sString at sSeparator (one character; anything else never matches) into
    // sFields[1..count]; sFields[0] stays empty. A separator at the end adds no field.
    virtual int32_t ParseFields(const std::string& sString, std::vector<std::string>& sFields,
                                const std::string& sSeparator = "\t") = 0;
    // Sends the estimate's accounts, items, customer, job and its estimate or invoice to the
    // accounting package in one session on CoFilePath, showing the transfer's progress. False
    // when no request processor exists (QbXmlExists), no session could be begun (the user was
    // told why) or the user chose not to add a second transaction of a number the company file
    // holds (DuplicateNumbers); any other failure is raised with the error MyErr then holds, the
    // first error that happened.
    virtual bool SendQbXml() = 0;
    // Renews accounts, items, customer, job and the transaction.
    virtual void QbXmlClearAllInfo() = 0;
    // The same, keeping customer and job.
    virtual void QbXmlClearBasicInfo() = 0;
    ESTREADER_TEXT_PROPERTY(QBContingency);
    // Item lines with a rate also set their item's sales price.
    ESTREADER_PROPERTY(bool, ItemPricesAdd);
    ESTREADER_PROPERTY(bool, ItemPricesOverwrite);
    virtual ComPtr<qbxmlkit::IclsMyErr> MyErr() = 0;
    virtual void MyErr(qbxmlkit::IclsMyErr* value) = 0;
    // SendQbXml's answer to a number the company file already holds (DuplicateAsk at first).
    ESTREADER_PROPERTY(DuplicateNumber, DuplicateNumbers);
};

#undef ESTREADER_PROPERTY
#undef ESTREADER_TEXT_PROPERTY

} // namespace estreader
