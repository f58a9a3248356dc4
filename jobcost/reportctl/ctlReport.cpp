/*
 * Mediates between the converter that supplies the estimate, the report that lays it out and the
 * viewer that shows it. Initialize comes first, since the other calls use the converter and report
 * it sets up. PreviewHasChanged loads new rows into the report, and DisplayReportPreview lays out
 * what is loaded, so the host asks the first before the second. The end of a run reaches the host
 * later, through the viewer's timer.
 */
#include "jobcost/reportctl/ctlReport.h"

#include "jobcost/qbxmlkit/Runtime.h"
#include "platform/ui/ui.h"

#include <cstdlib>

namespace reportctl {

std::string ReportDate() {
    auto now = qbxmlkit::Now();
    return std::to_string(now.month) + "/" + std::to_string(now.day) + "/" + std::to_string(now.year);
}

ReportRows EstReaderReportConverter::GetReportData(int32_t maxDescriptionLength) {
    std::vector<estreader::ReportRow> read = m_reader->GetReportData(maxDescriptionLength);
    ReportRows rows;
    rows.reserve(read.size());
    for (estreader::ReportRow& row : read)
        rows.push_back({std::move(row.text), row.quantity, row.price, row.amount.ToDouble()});
    return rows;
}

ctlReport::ctlReport(ReportViewer& viewer) : m_viewer(viewer), m_date(&ReportDate) {}

void ctlReport::Initialize(std::shared_ptr<ReportConverter> conv, const std::string& /*sReportName*/) {
    m_conv = std::move(conv);
    // Names the stage for the message below: a failure up to creating the report blames the
    // viewer, a later one the report. The exception stops here, so the caller sees only the
    // message box.
    const char* object = "ARViewer";
    try {
        m_viewer.ShowViewer(false);
        m_viewer.SetPages({}, m_setup);
        if (!m_report)
            m_report = std::make_unique<QBReport>();
        object = "QBReport";
        m_report->Intialize(this);
        // These pages are kept but not shown; DisplayReportPreview gives the viewer its pages.
        m_pages = RunReport();
        m_copies = 1;
    } catch (...) {
        platform::ui::MessageBox(std::string("Error initializing the ") + object + " object", "", platform::ui::MB_OK);
    }
}

void ctlReport::IsEstimate(bool value) {
    if (value == m_isEstimate)
        return;
    m_isEstimate = value;
    if (m_conv)
        m_conv->IsEstimate(value);
    m_modified = true;
}

void ctlReport::PrinterDocumentTitle(const std::string& value) {
    if (value == m_title)
        return;
    m_title = value;
    m_modified = true;
}

// Asking has effects: changed rows are loaded at once, and either branch clears the converter's
// flag. After a job name change the first call returns true and the next returns m_modified.
bool ctlReport::PreviewHasChanged() {
    if (m_conv->HasPreviewChanged()) {
        if (m_conv->HasPreviewBodyChanged()) {
            if (!m_report)
                m_report = std::make_unique<QBReport>();
            m_report->ReportData(m_conv->GetReportData(0));
        } else {
            m_conv->ResetPreviewChanged();
        }
        return true;
    }
    return m_modified;
}

std::vector<ReportPage> ctlReport::RunReport() {
    try {
        return m_report->Run(m_setup, m_viewer.Metrics(), m_date());
    } catch (...) {
        // The host's busy state ends with the event, so a failed run must raise it too.
        ReportCompleted();
        // Initialize turns this into its message; DisplayReportPreview lets it out with m_modified
        // still set.
        throw;
    }
}

void ctlReport::DisplayReportPreview() {
    if (m_conv->EstFilename().empty())
        return;
    m_viewer.ShowViewer(true);
    m_report->Stop();
    // Emptied before the run, so a failing run leaves a blank viewer and not outdated pages.
    m_viewer.SetPages({}, m_setup);
    m_pages = RunReport();
    m_viewer.SetPages(m_pages, m_setup);
    m_viewer.Focus();
    m_modified = false;
}

void ctlReport::PrintReport() {
    m_modified = false;
    m_viewer.Print(true);
}

// Runs that end within the same 100 ms wait give the host one event.
void ctlReport::ReportCompleted() {
    if (m_timerArmed)
        return;
    m_timerArmed = true;
    m_viewer.StartTimer(100, [this] { Tick(); });
}

void ctlReport::Tick() {
    // Cleared before the sink is called, so a run started from the event can arm the timer again.
    m_timerArmed = false;
    if (m_sink)
        m_sink->ReportCompleted();
}

std::array<std::string, 7> ctlReport::GetCompanyLines() {
    std::array<std::string, 7> lines;
    lines[1] = m_companyName;
    size_t next = 2;
    for (const auto* line : {&m_companyAddress, &m_companyAddress2, &m_companyCity, &m_companyPhone, &m_companyLicense})
        if (!line->empty())
            lines[next++] = *line;
    return lines;
}

std::array<std::string, 6> ctlReport::GetCustomerLines() {
    std::array<std::string, 6> lines;
    size_t next = 1;
    for (const auto& line : {m_conv->CustomerName(), m_conv->Company(), m_conv->StreetAddress(),
                             m_conv->SecondAddressLine(), m_conv->CityStateZip()})
        if (!line.empty())
            lines[next++] = line;
    return lines;
}

double ctlReport::GetReportTotal() {
    std::string text = m_conv->TotalAmount();
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

} // namespace reportctl
