/*
 * Moves rendered clipboard blocks into wxWidgets data objects and back. For giving, each block of
 * a source is moved into a small data object, and a composite offers these in the source's order.
 * For receiving, a composite lists the formats a paste reads, the toolkit fills it, and
 * GetReceived turns what arrived into a format id and a block. Text is converted between
 * Windows-1252 and UTF-8 on the way. The composite owns its parts, so the pointers in m_parts are
 * valid only as long as it lives.
 */
#include "costdesk/paragraphs/ParagraphClipboardWx.h"

#include "costdesk/model/ModelServices.h"
#include "platform/base/base.h"

#include <wx/clipbrd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Null for an id that is none of these three, CF_TEXT included, so callers must deal with CF_TEXT
// first.
const char* FormatName(UINT format)
{
    CModelServices& services = ModelServices();
    if (format == services.GetEstimateClipboardFormat(2)) return "Version2 Scrivlet for Windows";
    if (format == services.GetEstimateClipboardFormat(1)) return "Scrivlet for Windows";
    if (format == services.GetRichTextClipboardFormat()) return "Rich Text Format";
    return nullptr;
}

// CF_TEXT bytes to the system's text (UTF-8): the text ends at a NUL, and CR LF becomes LF.
// Converted in one pass through a table of the code page's characters, as a whole estimate's
// text can be many megabytes.
std::string Utf8FromBlock(const std::vector<uint8_t>& block)
{
    // Built once, on the first call. An entry can hold several bytes: 0x80, the euro sign, becomes
    // the three bytes E2 82 AC.
    static const std::array<std::string, 256> kUtf8 = [] {
        std::array<std::string, 256> table{};
        for (int byte = 0; byte < 256; ++byte)
            table[static_cast<size_t>(byte)] = platform::Cp1252ToUtf8(std::string(1, static_cast<char>(byte)));
        return table;
    }();
    std::string text;
    // Leaves an eighth more for characters that grow in UTF-8: a block of 8000 bytes reserves
    // 9000. It is only an estimate, and the string still grows past it.
    text.reserve(block.size() + block.size() / 8);
    for (size_t i = 0; i < block.size() && block[i] != 0; ++i) {
        const uint8_t byte = block[i];
        if (byte < 0x80) {
            // Only a CR directly before an LF is dropped, so "a\r\nb" gives "a\nb", while a lone
            // CR, or one that ends the block, is kept.
            if (byte == '\r' && i + 1 < block.size() && block[i + 1] == '\n') continue;
            text += static_cast<char>(byte);
        } else {
            text += kUtf8[byte];
        }
    }
    return text;
}

// The block gets no closing NUL and its line ends stay as they are in the text, so readers must go
// by the block's size.
std::vector<uint8_t> BlockFromText(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const std::string ansi = platform::Utf8ToCp1252(std::string_view(utf8.data(), utf8.length()));
    return std::vector<uint8_t>(ansi.begin(), ansi.end());
}

// A block given to the toolkit as it is: the object keeps the rendered bytes, with no copy.
class BlockDataObject : public wxCustomDataObject {
public:
    BlockDataObject(const wxDataFormat& format, std::vector<uint8_t> block)
        : wxCustomDataObject(format), m_block(std::move(block))
    {
    }
    // The base class's own buffer is never filled; its GetDataSize and GetDataHere work through
    // GetSize and GetData, so both must be overridden together.
    size_t GetSize() const override { return m_block.size(); }
    void* GetData() const override { return m_block.empty() ? nullptr : const_cast<uint8_t*>(m_block.data()); }
    using wxCustomDataObject::SetData;
    bool SetData(size_t size, const void* data) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_block.assign(bytes, bytes + size);
        return true;
    }

private:
    std::vector<uint8_t> m_block;
};

// The text given to the toolkit as the CF_TEXT block it was rendered in: the system's text is
// made from it when a program first asks for it, not when the lines are copied.
class TextBlockDataObject : public wxTextDataObject {
public:
    explicit TextBlockDataObject(std::vector<uint8_t> block) : m_block(std::move(block)) {}

    // Counts one more than the characters, for the terminator, as wxTextDataObject does.
    size_t GetTextLength() const override { return GetText().length() + 1; }
    wxString GetText() const override { return wxString::FromUTF8(Utf8().data(), Utf8().size()); }
    void SetText(const wxString& text) override
    {
        m_block = BlockFromText(text);
        // Drops the cached conversion, or Utf8 would go on returning the former text.
        m_utf8.reset();
    }

    using wxTextDataObject::GetDataHere;
    using wxTextDataObject::GetDataSize;
    size_t GetDataSize(const wxDataFormat& format) const override
    {
        // For Unicode text this is the exact number of bytes GetDataHere writes, with no
        // terminator; the two must change together.
        return format == wxDF_UNICODETEXT ? Utf8().size() : wxTextDataObject::GetDataSize(format);
    }
    bool GetDataHere(const wxDataFormat& format, void* buffer) const override
    {
        if (format != wxDF_UNICODETEXT) return wxTextDataObject::GetDataHere(format, buffer);
        if (!buffer) return false;
        std::memcpy(buffer, Utf8().data(), Utf8().size());
        return true;
    }

private:
    const std::string& Utf8() const
    {
        // The optional tells "not converted yet" from "converted to an empty string", so an empty
        // text is not converted again at each request.
        if (!m_utf8) m_utf8 = Utf8FromBlock(m_block);
        return *m_utf8;
    }

    std::vector<uint8_t> m_block;
    mutable std::optional<std::string> m_utf8;
};

} // namespace

wxDataFormat ParagraphClipboardFormatWx(UINT format)
{
    const char* name = FormatName(format);
    return name ? wxDataFormat(wxString::FromUTF8(name)) : wxDataFormat(wxDF_INVALID);
}

CParagraphDataObjectWx::CParagraphDataObjectWx(const COleDataSource& source)
    : CParagraphDataObjectWx(COleDataSource(source))
{
}

CParagraphDataObjectWx::CParagraphDataObjectWx(COleDataSource&& source)
{
    // Cleared only once a part has been added, so a skipped format does not use up the preference:
    // with an unknown format first and CF_TEXT second, the text is preferred.
    bool preferred = true;
    for (COleDataSource::Item& item : source.TakeItems()) {
        wxDataObjectSimple* part = nullptr;
        if (item.format == CF_TEXT)
            part = new TextBlockDataObject(std::move(item.block));
        else if (FormatName(item.format))
            part = new BlockDataObject(ParagraphClipboardFormatWx(item.format), std::move(item.block));
        else
            continue;
        Add(part, preferred);
        m_parts.emplace_back(item.format, part);
        preferred = false;
    }
}

// Rich text is not listed, so a paste never receives it from here.
CParagraphDataObjectWx::CParagraphDataObjectWx()
{
    CModelServices& services = ModelServices();
    AddCustom(services.GetEstimateClipboardFormat(2), true);
    AddCustom(services.GetEstimateClipboardFormat(1), false);
    AddText(false);
}

void CParagraphDataObjectWx::AddCustom(UINT format, bool preferred)
{
    auto* part = new wxCustomDataObject(ParagraphClipboardFormatWx(format));
    Add(part, preferred);
    m_parts.emplace_back(format, part);
}

void CParagraphDataObjectWx::AddText(bool preferred)
{
    auto* part = new wxTextDataObject;
    Add(part, preferred);
    m_parts.emplace_back(CF_TEXT, part);
}

bool CParagraphDataObjectWx::GetReceived(UINT& format, std::vector<uint8_t>& block) const
{
    const wxDataFormat received = GetReceivedFormat();
    // Nothing has been received yet; format and block are written only when the result is true.
    if (received == wxDF_INVALID) return false;
    for (const auto& [id, part] : m_parts) {
        if (id == CF_TEXT) {
            // The system's text can arrive under either id, and both are handed on as CF_TEXT.
            if (received != wxDF_TEXT && received != wxDF_UNICODETEXT) continue;
            format = CF_TEXT;
            block = BlockFromText(static_cast<const wxTextDataObject*>(part)->GetText());
            return true;
        }
        if (part->GetFormat() != received) continue;
        // The cast holds because each part not listed as CF_TEXT was created as a
        // wxCustomDataObject or a class derived from it.
        const auto* custom = static_cast<const wxCustomDataObject*>(part);
        const auto* data = static_cast<const uint8_t*>(custom->GetData());
        format = id;
        block.assign(data, data + custom->GetSize());
        return true;
    }
    return false;
}

bool SetClipboardDataWx(const COleDataSource& source) { return SetClipboardDataWx(COleDataSource(source)); }

bool SetClipboardDataWx(COleDataSource&& source)
{
    // Tested before the clipboard is opened, so an empty source leaves its present contents alone.
    if (source.IsEmpty()) return false;
    wxClipboardLocker lock(wxTheClipboard);
    if (!lock) return false;
    // The clipboard takes ownership of the object, so it is not deleted here.
    return wxTheClipboard->SetData(new CParagraphDataObjectWx(std::move(source)));
}

bool GetClipboardPasteDataWx(UINT& format, std::vector<uint8_t>& block)
{
    wxClipboardLocker lock(wxTheClipboard);
    if (!lock) return false;
    CParagraphDataObjectWx received;
    if (!wxTheClipboard->GetData(received)) return false;
    return received.GetReceived(format, block);
}
