/*
 * Cuts a costbook source line into fields at its tabs and white space, and reads craft codes,
 * placeholder texts and indentation from single texts. SplitTabbedFields takes its first field
 * from CopyLeadingSourceField and starts its own scan at that field's length, so the leading field
 * must stay an exact prefix of the line. The functions share no state.
 */
#include "costdesk/model/CostSourceFields.h"

#include "costdesk/model/Currency.h"

#include <cctype>

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

std::string CopyLeadingSourceField(std::string_view line)
{
    // More than four characters are needed because line[4] is read next. "\t\t\t\tB2" yields just
    // the four tabs, which leaves "B2" to become the following field.
    if (line.size() > 4 && line.substr(0, 4) == "\t\t\t\t") {
        // std::isalnum is undefined for negative values, so a char above 127 must be made unsigned
        // first.
        unsigned char c = static_cast<unsigned char>(line[4]);
        if (std::isalnum(c) || c == '-') return std::string(line.substr(0, 4));
    }
    size_t i = 0;
    while (i < line.size() && IsBlankOrTab(line[i])) ++i;
    if (i == line.size()) return std::string();
    size_t tab = line.find('\t', i);
    if (tab == std::string_view::npos) return std::string(line);
    while (tab < line.size() && line[tab] == '\t') ++tab;
    return std::string(line.substr(0, tab));
}

int SplitTabbedFields(std::string_view data, std::vector<std::string>& fields)
{
    fields.clear();
    std::string lead = CopyLeadingSourceField(data);
    if (lead.empty() || lead.size() > kMaxSourceFieldLength) return 0;
    fields.push_back(lead);
    size_t i = lead.size();
    // Scanning stops at seven fields, so text after the seventh is not read and its length cannot
    // refuse the line.
    while (fields.size() < 7) {
        while (i < data.size() && IsWhite(data[i])) ++i;
        if (i >= data.size()) break;
        size_t start = i;
        while (i < data.size() && !IsWhite(data[i])) ++i;
        if (i - start > kMaxSourceFieldLength) return 0;
        fields.emplace_back(data.substr(start, i - start));
    }
    if (fields.size() == 1) return 0;
    return static_cast<int>(fields.size());
}

int ParseUnitPriceCell(std::string_view field, std::string& craft, double& hours)
{
    craft = std::string(field.substr(0, 2));
    hours = 0.0;
    if (field.size() > 2 && field[2] == '@') {
        CCurrency c;
        c.Parse(std::string(field.substr(3)));
        hours = c.GetValue();
        return 1;
    }
    return field.size() > 2 ? 0 : 1;
}

bool ParseCraftCodeRate(std::string_view text, std::string& craft, double& amount)
{
    return ParseUnitPriceCell(text, craft, amount) != 0;
}

bool IsCostTextPresent(std::string_view text)
{
    std::string t = TrimBlanksTabs(text);
    return !t.empty() && t != "--" && t != "-";
}


void NoteIndentation(const std::string& text, int& count, char& character)
{
    size_t tabs = text.find_first_not_of('\t');
    // No other character found means the text is all tabs, and its whole length counts.
    if (tabs == std::string::npos) tabs = text.size();
    if (tabs > 0) {
        count = static_cast<int>(tabs);
        character = '\t';
        return;
    }
    size_t blanks = text.find_first_not_of(' ');
    if (blanks == std::string::npos) blanks = text.size();
    count = static_cast<int>(blanks);
    character = ' ';
}
