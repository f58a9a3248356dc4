// The rules of the Choose One Section dialog: the pages of an index entry listed with the
// department name the costbook gives each, and the page the user picks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCostBookDoc;

class CChooseSectionRules {
public:
    struct Row {
        uint32_t page = 0;
        std::string name;
    };
    static constexpr const char* kPrompt = "Select desired section for:\n%s";

    // False when there are no pages. Otherwise one row per page in the order given, named by the
    // page's title ("Page %d" when it has none; empty without a title source).
    bool SetEntries(const std::vector<uint32_t>& pages, const std::string& entryText,
                    const std::function<std::string(uint32_t)>& pageTitle);
    bool SetEntries(const std::vector<uint32_t>& pages, const std::string& entryText, CCostBookDoc* document);

    const std::vector<Row>& GetRows() const { return m_rows; }
    const std::string& GetEntryText() const { return m_entryText; }
    // The prompt with the entry text trimmed of blanks and TABs at both ends.
    std::string GetPromptText() const;
    // The OK button is enabled exactly when a row is selected.
    static bool IsOkEnabled(int selectedCount) { return selectedCount > 0; }
    // OK with the row (-1: none selected): true and the row's page as result when a row is
    // selected; false (the dialog ends as cancelled, result -1) otherwise.
    bool Choose(int row);
    int GetResult() const { return m_result; }

private:
    std::vector<Row> m_rows;
    std::string m_entryText;
    int m_result = -1;
};
