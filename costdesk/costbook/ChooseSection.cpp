/*
 * Holds the data side of a section picker without any window: it turns page numbers into named
 * rows, builds the prompt, and turns a chosen row index back into a page number. SetEntries must
 * come first, since the prompt and Choose work on what it stored. Choose leaves its outcome in
 * m_result, where -1 stands for no choice.
 */
#include "costdesk/costbook/ChooseSection.h"

#include "costdesk/costbook/CostBookDoc.h"


bool CChooseSectionRules::SetEntries(const std::vector<uint32_t>& pages, const std::string& entryText,
                                     const std::function<std::string(uint32_t)>& pageTitle)
{
    if (pages.empty()) return false;
    m_entryText = entryText;
    for (uint32_t page : pages) {
        Row row{page, {}};
        if (pageTitle) {
            row.name = pageTitle(page);
            if (row.name.empty()) row.name = "Page " + std::to_string(page);
        }
        m_rows.push_back(std::move(row));
    }
    return true;
}

bool CChooseSectionRules::SetEntries(const std::vector<uint32_t>& pages, const std::string& entryText,
                                     CCostBookDoc* document)
{
    // Stays empty for a null document, and the other overload then leaves the row names empty.
    std::function<std::string(uint32_t)> title;
    if (document) title = [document](uint32_t page) { return document->GetPageTitle(page); };
    return SetEntries(pages, entryText, title);
}

std::string CChooseSectionRules::GetPromptText() const
{
    const size_t first = m_entryText.find_first_not_of(" \t");
    // An entry of blanks alone has no first character to start from; substr called with npos would
    // throw.
    const std::string trimmed =
        first == std::string::npos ? std::string()
                                   : m_entryText.substr(first, m_entryText.find_last_not_of(" \t") - first + 1);
    std::string text = kPrompt;
    text.replace(text.find("%s"), 2, trimmed);
    return text;
}

bool CChooseSectionRules::Choose(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        m_result = -1;
        return false;
    }
    m_result = static_cast<int>(m_rows[row].page);
    return true;
}
