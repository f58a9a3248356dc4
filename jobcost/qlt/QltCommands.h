// The commands of the job-cost program that come from its option and job dialogs and from its
// exports and the accounting-package connection. The main window reaches all of them through this
// one interface; a command the installed set does not offer (or no set at all) leaves its menu
// items and toolbar buttons disabled.
#pragma once

namespace qlt {

class frmMain;

enum class QltCommand {
    SaveIif,             // File Save..., toolbar "Save": export to an IIF file
    SendQbXml,           // File Send to QuickBooks, toolbar "qbXML"
    Print,               // File Print...
    PrintSetup,          // File Print Setup... (print title and type)
    Customer,            // Job Customer..., toolbar "Customer"
    JobName,             // Job Job Name..., toolbar "Job"
    EstimateNumber,      // Job Estimate Number..., toolbar "Number"
    AmountOfDetail,      // Options Amount of Detail..., toolbar "Details"
    RecommendedCrew,     // Options Show Recommended Crew
    AccountNames,        // Options QuickBooks Options, toolbar "Names"
    Markup,              // Options Markup...
    TransactionType,     // Options Transaction Type, toolbar "Title"
    CompanyInfo,         // Options Your Company Info
    Automatic,           // Options Automatic
    QbCommsOnce,         // Test Quickbooks Pro Communications Now
    QbCommsAlways,       // Always Test Quickbooks Pro Communications
    QbSameCoFile,        // Always Use Same Company Database
    QbPricesAdd,         // Add Item Prices to Database
    QbPricesOverwrite,   // Overwrite Database Prices
};

class QltCommands {
public:
    virtual ~QltCommands() = default;
    virtual bool Offers(QltCommand command) const = 0;
    // Runs the command on the main window (its converter, report control and state). Errors are
    // the command's own to report.
    virtual void Run(QltCommand command, frmMain& main) = 0;
    // Whether the accounting package's request processor can be created (at load, and from the
    // account-names dialog); records the answer in the program state's QbXmlExists.
    virtual bool CreateQbXmlObject(frmMain&) { return false; }
    // Tests the communications with the accounting package over the calling dialog (its window
    // handle by reference) and records the result in the program state's QbCommsOk.
    virtual void TestQbComms(frmMain&, void*& /*dialogHandle*/) {}
};

} // namespace qlt
