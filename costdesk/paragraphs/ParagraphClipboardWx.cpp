#include "costdesk/paragraphs/ParagraphClipboardWx.h"

#include "costdesk/model/ModelServices.h"
#include "platform/base/base.h"

#include <wx/clipbrd.h>

#include <array>
#include <string>

namespace {

const char* FormatName(UINT format)
{
    CModelServices& services = ModelServices();
    if (format == services.GetEstimateClipboardFormat(2)) return "Version2 Scrivlet for Windows";
    if (format == services.GetEstimateClipboardFormat(1)) return "Scrivlet for Windows";
    if (format == services.GetRichTextClipboardFormat()) return "Rich Text Format";
    return nullptr;
}

// CF_TEXT bytes to the system's text: the text ends at a NUL, and CR LF becomes LF. Converted
// in one pass through a table of the code page's characters (all of them single wide
// characters), as a whole estimate's text can be many megabytes.
wxString TextFromBlock(const std::vector<uint8_t>& block)
{
    static const std::array<wchar_t, 256> kWide = [] {
        std::array<wchar_t, 256> table{};
        for (int byte = 0; byte < 256; ++byte)
            table[static_cast<size_t>(byte)] =
                static_cast<wchar_t>(platform::Cp1252ToUtf16(std::string(1, static_cast<char>(byte)))[0]);
        return table;
    }();
    std::wstring text;
    text.reserve(block.size());
    for (size_t i = 0; i < block.size() && block[i] != 0; ++i) {
        if (block[i] == '\r' && i + 1 < block.size() && block[i + 1] == '\n') continue;
        text += kWide[block[i]];
    }
    return wxString(text);
}

std::vector<uint8_t> BlockFromText(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const std::string ansi = platform::Utf8ToCp1252(std::string_view(utf8.data(), utf8.length()));
    return std::vector<uint8_t>(ansi.begin(), ansi.end());
}

} // namespace

wxDataFormat ParagraphClipboardFormatWx(UINT format)
{
    const char* name = FormatName(format);
    return name ? wxDataFormat(wxString::FromUTF8(name)) : wxDataFormat(wxDF_INVALID);
}

CParagraphDataObjectWx::CParagraphDataObjectWx(const COleDataSource& source)
{
    bool preferred = true;
    for (const COleDataSource::Item& item : source.GetItems()) {
        if (item.format == CF_TEXT)
            AddText(&item.block, preferred);
        else if (FormatName(item.format))
            AddCustom(item.format, &item.block, preferred);
        else
            continue;
        preferred = false;
    }
}

CParagraphDataObjectWx::CParagraphDataObjectWx()
{
    CModelServices& services = ModelServices();
    AddCustom(services.GetEstimateClipboardFormat(2), nullptr, true);
    AddCustom(services.GetEstimateClipboardFormat(1), nullptr, false);
    AddText(nullptr, false);
}

void CParagraphDataObjectWx::AddCustom(UINT format, const std::vector<uint8_t>* block, bool preferred)
{
    auto* part = new wxCustomDataObject(ParagraphClipboardFormatWx(format));
    if (block) part->SetData(block->size(), block->data());
    Add(part, preferred);
    m_parts.emplace_back(format, part);
}

void CParagraphDataObjectWx::AddText(const std::vector<uint8_t>* block, bool preferred)
{
    auto* part = new wxTextDataObject(block ? TextFromBlock(*block) : wxString());
    Add(part, preferred);
    m_parts.emplace_back(CF_TEXT, part);
}

bool CParagraphDataObjectWx::GetReceived(UINT& format, std::vector<uint8_t>& block) const
{
    const wxDataFormat received = GetReceivedFormat();
    if (received == wxDF_INVALID) return false;
    for (const auto& [id, part] : m_parts) {
        if (id == CF_TEXT) {
            if (received != wxDF_TEXT && received != wxDF_UNICODETEXT) continue;
            format = CF_TEXT;
            block = BlockFromText(static_cast<const wxTextDataObject*>(part)->GetText());
            return true;
        }
        if (part->GetFormat() != received) continue;
        const auto* custom = static_cast<const wxCustomDataObject*>(part);
        const auto* data = static_cast<const uint8_t*>(custom->GetData());
        format = id;
        block.assign(data, data + custom->GetSize());
        return true;
    }
    return false;
}

bool SetClipboardDataWx(const COleDataSource& source)
{
    if (source.IsEmpty()) return false;
    wxClipboardLocker lock(wxTheClipboard);
    if (!lock) return false;
    return wxTheClipboard->SetData(new CParagraphDataObjectWx(source));
}

bool GetClipboardPasteDataWx(UINT& format, std::vector<uint8_t>& block)
{
    wxClipboardLocker lock(wxTheClipboard);
    if (!lock) return false;
    CParagraphDataObjectWx received;
    if (!wxTheClipboard->GetData(received)) return false;
    return received.GetReceived(format, block);
}
