/*
 * Lets the user pick a print format and carries it out, either through the print callback or
 * through an add-in. OnInitDialog builds a sorted list whose items remember their index in
 * m_formats, and Select records the chosen row. OnOK and OnSettings follow that index back to the
 * format, and both use RunAddIn for add-in formats. A replaceable factory at the end creates the
 * dialog.
 */
#include "costdesk/estimate/EstimatePrintDialog.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateLineTypes.h"
#include "platform/ui/ui.h"

#include <algorithm>

namespace {

// The local static is constructed on first use, so a factory can be installed even while other
// files' globals are being initialized.
EstimatePrintDialogFactory& PrintDialogFactory()
{
    static EstimatePrintDialogFactory factory;
    return factory;
}

using estimate_lines::LessNoCase;

void Report(unsigned id)
{
    platform::ui::MessageBox(LoadEstimateString(id), DocumentServices().GetAppTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
}

} // namespace

CEstimatePrintDialog::CEstimatePrintDialog(bool printSetupOnly_, uint32_t flags_)
    : flags(flags_), printSetupOnly(printSetupOnly_)
{
}

// A document of another type leaves m_document null; the dialog then skips the rebuild, the order
// items and the saving of add-in data.
void CEstimatePrintDialog::SetDocument(CDocument* document) { m_document = dynamic_cast<CEstimateDoc*>(document); }

void CEstimatePrintDialog::OnInitDialog()
{
    minPage = std::max(minPage, 1);
    fromPage = std::max(fromPage, 1);
    if (m_document) {
        // The rebuild comes first so that m_formats receives the refreshed list.
        m_document->GetPrintFormats().Rebuild(AddInCache());
        m_formats = m_document->GetPrintFormats();
    }
    m_items.clear();
    // Sorting moves the rows, so data keeps the index into m_formats: if format 1 sorts ahead of
    // format 0, row 0 holds data 1.
    for (size_t i = 0; i < m_formats.GetCount(); ++i) m_items.push_back({m_formats.GetAt(i).name, static_cast<int>(i)});
    std::stable_sort(m_items.begin(), m_items.end(), [](const Item& a, const Item& b) { return LessNoCase(a.text, b.text); });
    // The built-in format is the default, wherever its name sorts.
    int builtIn = m_items.empty() ? -1 : 0;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].data == 0) builtIn = static_cast<int>(i);
    Select(builtIn);
}

void CEstimatePrintDialog::Select(int item)
{
    // An index outside the list becomes -1, which OnOK treats like the built-in format.
    m_selection = item >= 0 && item < static_cast<int>(m_items.size()) ? item : -1;
    m_settingsEnabled = m_selection >= 0 && m_items[static_cast<size_t>(m_selection)].data >= 1;
}

void CEstimatePrintDialog::OnSettings()
{
    if (m_selection < 0 || m_items[static_cast<size_t>(m_selection)].data < 0) return;
    const PrintFormat format = m_formats.GetAt(static_cast<size_t>(m_items[static_cast<size_t>(m_selection)].data));
    if (format.clsid == GUID_NULL) {
        platform::ui::MessageBox("No Settings Available...", DocumentServices().GetAppTitle(), platform::ui::MB_OK);
        return;
    }
    RunAddIn(format, false);
}

int CEstimatePrintDialog::OnOK()
{
    minPage = std::max(minPage, 1);
    fromPage = std::max(fromPage, 1);
    // This runs after fromPage is raised to at least 1, so a range of 4..2 becomes 4..4 and 0..0
    // becomes 1..1.
    toPage = std::max(toPage, fromPage);
    if (m_selection < 0 || m_items[static_cast<size_t>(m_selection)].data == 0) {
        if (m_printEstimate) m_printEstimate(fromPage, toPage);
        return platform::ui::IDOK;
    }
    const PrintFormat format = m_formats.GetAt(static_cast<size_t>(m_items[static_cast<size_t>(m_selection)].data));
    RunAddIn(format, true);
    return 0;
}

// Printing and settings share one sequence: find the add-in, begin the lines, offer the document's
// order items, then make the report call. A std::exception at any step ends in the failure message
// and skips the write-back below.
void CEstimatePrintDialog::RunAddIn(const PrintFormat& format, bool print)
{
    const unsigned failure = print ? IDS_PRINT_FAILED : IDS_SETTINGS_FAILED;
    try {
        platform::com::ComPtr<IReportAddIn> addIn;
        if (format.clsid != GUID_NULL) addIn = AddInCache().FindPrintObject(format.clsid);
        if (!addIn) {
            // Printing must not end in silence; settings of an add-in that is not running have
            // nothing to show.
            if (print) Report(failure);
            return;
        }
        int32_t unused = 0;
        CheckAddInCall(addIn->BeginEstimateLines(&unused), addIn.Get(), IReportAddIn::kIID);
        if (m_document) {
            std::vector<AddInOrderItem> items;
            m_document->GetOrderItems(items);
            for (const AddInOrderItem& item : items) OfferOrderItem(addIn.Get(), item);
        }
        std::u16string author = m_document ? m_document->GetAuthorInfoText() : std::u16string();
        std::u16string reserved;
        // The data is looked up by clsid alone, so formats with the same clsid share it;
        // format.index tells the add-in which one is meant.
        std::u16string data = m_document ? m_document->GetAddInData(format.clsid) : std::u16string();
        int32_t changed = 0;
        if (print) {
            std::u16string device = platform::Cp1252ToUtf16(GetDeviceName());
            CheckAddInCall(addIn->PrintReport(format.index, &device, &author, &reserved, &data, &changed), addIn.Get(),
                           IReportAddIn::kIID);
        } else {
            CheckAddInCall(addIn->EditReportSettings(format.index, &author, &reserved, &data, &changed), addIn.Get(),
                           IReportAddIn::kIID);
        }
        // The strings were passed by address, so the add-in may have edited them; they go back to
        // the document only when it sets changed.
        if (changed && m_document) {
            m_document->SetAuthorInfoText(author);
            m_document->SetAddInData(format.clsid, data);
        }
    } catch (const std::exception&) {
        Report(failure);
    }
}

std::string CEstimatePrintDialog::PrinterText() const
{
    // A printer name wins over printersInstalled, which matters only when the name is empty.
    if (!printer.empty()) return "Printer: " + printer;
    if (printersInstalled) return "Printer: none is set as the default; OK lets you choose a printer or a file.";
    return "Printer: none is installed; OK lets you print to a file.";
}

EstimatePrintDialogFactory SetEstimatePrintDialogFactory(EstimatePrintDialogFactory factory)
{
    // Handing back the previous factory lets a caller restore it later.
    return std::exchange(PrintDialogFactory(), std::move(factory));
}

// Without a factory the result is null, which RunEstimatePrintDialog reports as -1.
std::unique_ptr<CEstimatePrintDialog> CreateEstimatePrintDialog(bool printSetupOnly, uint32_t flags)
{
    return PrintDialogFactory() ? PrintDialogFactory()(printSetupOnly, flags) : nullptr;
}
