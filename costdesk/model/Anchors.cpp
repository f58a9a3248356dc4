#include "costdesk/model/Anchors.h"

#include "costdesk/model/Paragraph.h"

#include <cctype>

namespace {

constexpr size_t kMaxFieldChars = 255;

std::string TrimBlanksAndTabs(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

} // namespace

CParagraphAnchor::CParagraphAnchor(int32_t compareLength) : m_compareLength(compareLength == -1 ? 10 : compareLength) {}

void CParagraphAnchor::Set(const CParagraph& paragraph, int32_t ordinal)
{
    m_typeCode = paragraph.GetType();
    m_text = TrimBlanksAndTabs(paragraph.GetText());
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
    std::string other = TrimBlanksAndTabs(paragraph.GetText().substr(0, kMaxFieldChars));
    for (int32_t i = 0; i < m_compareLength; ++i) {
        size_t k = static_cast<size_t>(i);
        int a = k < m_text.size() ? Lower(m_text[k]) : 0;
        int b = k < other.size() ? Lower(other[k]) : 0;
        if (a != b) return false;
        if (a == 0) break;
    }
    return true;
}

std::string CopyLeadingField(const std::string& line, size_t maxLength)
{
    std::string field;
    if (line.size() >= 5 && line.compare(0, 4, "\t\t\t\t") == 0 &&
        (std::isalnum(static_cast<unsigned char>(line[4])) || line[4] == '-')) {
        field = line.substr(0, 4);
    } else {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        size_t tab = line.find('\t', first);
        if (tab == std::string::npos) {
            field = line;
        } else {
            size_t end = line.find_first_not_of('\t', tab);
            field = line.substr(0, end == std::string::npos ? line.size() : end);
        }
    }
    if (field.size() > maxLength) field.resize(maxLength);
    return field;
}

std::string CParagraph::GetLeadingField() const { return CopyLeadingField(GetExportText(0, 0), kMaxFieldChars); }

int CParagraph::SplitTrailingFields(std::vector<std::string>& out, int maxCount) const
{
    out.clear();
    const std::string text = GetExportText(0, 0);
    const std::string leading = CopyLeadingField(text, kMaxFieldChars);
    const std::string rest = TrimBlanksAndTabs(text.substr(leading.size()));
    size_t pos = 0;
    while (static_cast<int>(out.size()) < maxCount && pos < rest.size()) {
        size_t tab = rest.find('\t', pos);
        std::string field = rest.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
        if (!field.empty()) out.push_back(field);
        if (tab == std::string::npos) break;
        pos = tab + 1;
    }
    return static_cast<int>(out.size());
}
