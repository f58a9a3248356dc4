/*
 * Keeps the logic of two small dialogs and of the file-type filters free of windows. A DoModal
 * fills the public fields through OnInitDialog, calls the derived class's RunModal to show them,
 * and turns its answer into a fixed result. The features dialog works on a private copy of the
 * attributes, which its text updates or drops. DocKind stands apart: it maps a filter entry to a
 * kind, and a kind to a document template.
 */
#include "costdesk/costbook/CostBookDialogs.h"

#include "costdesk/model/CostbookTitles.h"
#include "costdesk/model/Paragraph.h"

#include <cctype>

namespace {

std::string Trimmed(const std::string& text)
{
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

bool EqualNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    // Equal only if both strings end together, so "COST" does not match "COSTBOOK".
    return i == a.size() && b[i] == '\0';
}

} // namespace

// ---- Source Costbook ----

void CSourceCostBookDlg::OnInitDialog()
{
    // Reset to the unknown state first, so each early return below leaves a complete result with
    // Go To disabled.
    bookTitle = kUnknownOrigin;
    pageText.clear();
    goToEnabled = false;
    originBook = originPage = 0;
    const CParagraphAttributes* attributes = paragraph ? paragraph->GetAttributes() : nullptr;
    if (!attributes || !attributes->HasOrigin()) return;
    uint16_t book = 0, page = 0;
    uint32_t record = 0;
    attributes->GetOrigin(book, page, record);
    const CostbookTitleRecord* title = GetCostbookTitle(book, std::string());
    if (!title) return;
    bookTitle = title->title;
    pageText = "Page " + std::to_string(page);
    goToEnabled = true;
    originBook = book;
    originPage = page;
}

int CSourceCostBookDlg::DoModal()
{
    OnInitDialog();
    // Go To counts only while it is enabled; any other answer, including -1 for a window that was
    // not created, becomes Close.
    return RunModal() == kGoTo && goToEnabled ? kGoTo : IDC_CLOSE;
}

// ---- Edit Paragraph Features ----

void CParagraphFeaturesDlg::SetAttributes(const CParagraphAttributes* attributes)
{
    m_attributes.reset();
    if (attributes) m_attributes = std::make_unique<CParagraphAttributes>(*attributes);
}

void CParagraphFeaturesDlg::OnInitDialog()
{
    if (m_attributes) text = m_attributes->Format();
}

void CParagraphFeaturesDlg::Apply()
{
    text = Trimmed(text);
    if (text.empty()) {
        m_attributes.reset();
        return;
    }
    if (!m_attributes) m_attributes = std::make_unique<CParagraphAttributes>();
    m_attributes->Parse(text); // what parsed stays, whatever the result
}

CParagraphAttributes* CParagraphFeaturesDlg::GetAttributes()
{
    // Applies the text again, so a caller that set it without running DoModal gets it parsed as
    // well.
    Apply();
    return m_attributes.get();
}

int CParagraphFeaturesDlg::DoModal()
{
    OnInitDialog();
    if (RunModal() != 1) return 2;
    Apply();
    return 1;
}

// ---- DocKind ----

void DocKind::SetFromFilter(unsigned filterStringId, int entry)
{
    kind = kUnknown;
    if (entry == 0) entry = 1;
    static constexpr int32_t kOpen[] = {kEstimate, kCesImport, kOldEstimate, kEstimateBackup, kCostBook};
    static constexpr int32_t kSaveAs[] = {kEstimate, kTextFile, kCommaSeparated, kTabSeparated};
    // Entries count from 1 and the tables from 0: entry 5 of the open list takes kOpen[4], a
    // costbook. An entry out of range keeps kUnknown.
    if (filterStringId == kOpenFilter && entry >= 1 && entry <= 5) kind = kOpen[entry - 1];
    if (filterStringId == kSaveAsFilter && entry >= 1 && entry <= 4) kind = kSaveAs[entry - 1];
}

const CDocKindTemplate* DocKind::FindTemplate(const std::vector<const CDocKindTemplate*>& templates) const
{
    const char* name = nullptr;
    if (kind == kEstimate || kind == kOldEstimate || kind == kEstimateBackup || kind == kCesImport)
        name = "ESTIMATE";
    else if (kind == kCostBook)
        name = "COSTBOOK";
    if (!name) return nullptr;
    for (const CDocKindTemplate* candidate : templates)
        if (candidate && EqualNoCase(candidate->GetDocumentName(), name)) return candidate;
    return nullptr;
}
