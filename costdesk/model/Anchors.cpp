/*
 * Recognizes a paragraph again by its type and the start of its trimmed text, and splits a
 * paragraph's export text into a leading field and the tab-separated fields after it. Set stores
 * what Matches later compares.
 */
#include "costdesk/model/Anchors.h"

#include "costdesk/model/CostSourceFields.h"
#include "costdesk/model/Paragraph.h"

#include <cctype>

namespace {

constexpr size_t kMaxFieldChars = 255;

int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

} // namespace

CParagraphAnchor::CParagraphAnchor(int32_t compareLength) : m_compareLength(compareLength == -1 ? 10 : compareLength) {}

void CParagraphAnchor::Set(const CParagraph& paragraph, int32_t ordinal)
{
    m_typeCode = paragraph.GetType();
    m_text = TrimBlanksTabs(paragraph.GetText());
    m_ordinal = ordinal;
}

void CParagraphAnchor::Clear()
{
    m_typeCode = 0;
    m_text.clear();
    m_ordinal = 0;
}

bool CParagraphAnchor::Matches(const CParagraph& paragraph) const
{
    if (paragraph.GetType() != m_typeCode) return false;
    // The cut comes before the trim, so leading blanks use up part of the 255 characters.
    std::string other = TrimBlanksTabs(paragraph.GetText().substr(0, kMaxFieldChars));
    for (int32_t i = 0; i < m_compareLength; ++i) {
        size_t k = static_cast<size_t>(i);
        // A position past the end counts as 0. With a compare length of 10, "abc" and "abcd"
        // differ at the fourth character, while two texts that end together match early.
        int a = k < m_text.size() ? Lower(m_text[k]) : 0;
        int b = k < other.size() ? Lower(other[k]) : 0;
        if (a != b) return false;
        if (a == 0) break;
    }
    return true;
}

std::string CopyLeadingField(const std::string& line, size_t maxLength)
{
    std::string field = CopyLeadingSourceField(line);
    if (field.size() > maxLength) field.resize(maxLength);
    return field;
}

std::string CParagraph::GetLeadingField() const { return CopyLeadingField(GetExportText(0, 0), kMaxFieldChars); }

int CParagraph::SplitTrailingFields(std::vector<std::string>& out, int maxCount) const
{
    out.clear();
    const std::string text = GetExportText(0, 0);
    const std::string leading = CopyLeadingField(text, kMaxFieldChars);
    const std::string rest = TrimBlanksTabs(text.substr(leading.size()));
    size_t pos = 0;
    while (static_cast<int>(out.size()) < maxCount && pos < rest.size()) {
        size_t tab = rest.find('\t', pos);
        std::string field = rest.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
        // Empty fields are dropped and do not count towards maxCount: "a", two tabs and "b" give
        // two fields.
        if (!field.empty()) out.push_back(field);
        if (tab == std::string::npos) break;
        pos = tab + 1;
    }
    return static_cast<int>(out.size());
}
