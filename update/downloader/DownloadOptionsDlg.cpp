/*
 * Turns the dialog's four numbers and a control id into the text that control shows. The numbers
 * are fixed at construction, and both lookups work from the id alone, so they can be called in any
 * order and as often as needed. An id without a text gives an empty string, not an error. Tooltip
 * requests are also traced.
 */
#include "update/downloader/DownloadOptionsDlg.h"

#include "update/downloader/ServiceContext.h"

#include <cstdio>

namespace {

// Only the first two patterns take numbers, kilobytes before minutes, and ToolTipText fills them
// for just those two ids. A placeholder added to another pattern would be shown as it stands.
const char* ToolTipPattern(int controlId)
{
    switch (controlId) {
    case IDC_OPTIONS_ALL: return "Download the entire update %d kilobytes, %d minutes estimated time";
    case IDC_OPTIONS_CRITICAL: return "Download only critical updates %d kilobytes, %d minutes estimated time";
    case IDC_OPTIONS_CANCEL: return "Cancel the download entirely";
    case IDC_OPTIONS_ALL_SIZE: return "Number of kilobytes to download if Total Download is selected";
    case IDC_OPTIONS_CRITICAL_SIZE: return "Number of kilobytes to download if only Critical Download is selected";
    case IDC_OPTIONS_ALL_TIME: return "Estimated time to download if Total Download is selected";
    case IDC_OPTIONS_CRITICAL_TIME: return "Estimated time to download if only Critical Download is selected";
    default: return nullptr;
    }
}

// Shown as a signed number, like "%d": values up to 2147483647 read as they are, while 4294967295
// would show as -1.
std::string Number(uint32_t value) { return std::to_string(static_cast<int>(value)); }

}  // namespace

DownloadOptionsDlg::DownloadOptionsDlg(uint32_t allKilobytes, uint32_t allMinutes, uint32_t criticalKilobytes,
                                       uint32_t criticalMinutes)
    : m_allKilobytes(allKilobytes), m_allMinutes(allMinutes), m_criticalKilobytes(criticalKilobytes),
      m_criticalMinutes(criticalMinutes)
{
}

std::string DownloadOptionsDlg::FieldText(int controlId) const
{
    switch (controlId) {
    case IDC_OPTIONS_ALL_SIZE: return Number(m_allKilobytes);
    case IDC_OPTIONS_ALL_TIME: return Number(m_allMinutes);
    case IDC_OPTIONS_CRITICAL_SIZE: return Number(m_criticalKilobytes);
    case IDC_OPTIONS_CRITICAL_TIME: return Number(m_criticalMinutes);
    default: return {};
    }
}

std::string DownloadOptionsDlg::ToolTipText(int controlId) const
{
    auto& trace = ServiceTrace();
    trace.TRACE("GetToolTipText, ID is %d", controlId);
    // Id 0 leaves before the lookup, so it is not traced as a missing string.
    if (controlId == 0) return {};
    const char* pattern = ToolTipPattern(controlId);
    if (pattern == nullptr) {
        trace.TRACE("GetToolTipText, No string found for resource ID %d", controlId);
        return {};
    }
    // Holds 79 characters and the terminator; snprintf cuts what is longer. The critical pattern
    // has 66 fixed characters, which leaves 13 for its two numbers together.
    char text[80];
    if (controlId == IDC_OPTIONS_ALL)
        std::snprintf(text, sizeof text, pattern, static_cast<int>(m_allKilobytes), static_cast<int>(m_allMinutes));
    else if (controlId == IDC_OPTIONS_CRITICAL)
        std::snprintf(text, sizeof text, pattern, static_cast<int>(m_criticalKilobytes),
                      static_cast<int>(m_criticalMinutes));
    else
        std::snprintf(text, sizeof text, "%s", pattern);
    trace.TRACE("GetToolTipText, nID is %d, text is (%s)", controlId, text);
    return text;
}
