// What the paragraph documents' clipboard operations hand out and ask for, without a window
// system: the data source that collects rendered blocks per clipboard format (the window layer
// puts it on the clipboard or a drag, ParagraphClipboardWx.h), the framing of the rich-text
// rendering, and the "Paste Option" question asked when pasted lines meet a paragraph that
// cannot be split. Blocks are byte vectors; the clipboard's own bytes are outside input and
// are read only through CParagraphDoc::ParseClipboardData.
#pragma once

#include "platform/base/base.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// The rich-text rendering's fixed header and trailer, around each paragraph's fragment.
constexpr std::string_view kRtfClipboardHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl {\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
    "\\margl1080\\margr1080\\margt720\\margb720\r\n";
constexpr std::string_view kRtfClipboardTrailer = "}}\r\n";

// Blocks cached per format, in the order they were cached (the order a receiver is offered
// them, the preferred first).
class COleDataSource {
public:
    struct Item {
        UINT format;
        std::vector<uint8_t> block;
    };
    // A later block of the same format replaces the earlier one in its place.
    void CacheGlobalData(UINT format, std::vector<uint8_t> block);
    void Empty() { m_items.clear(); }
    bool IsEmpty() const { return m_items.empty(); }
    const std::vector<Item>& GetItems() const { return m_items; }
    // The items, leaving the source empty.
    std::vector<Item> TakeItems() { return std::exchange(m_items, {}); }
    // The block of a format, or null.
    const std::vector<uint8_t>* Find(UINT format) const;

private:
    std::vector<Item> m_items;
};

// "Paste Option" (dialog 124): asked whether pasted lines go before or after a paragraph that
// cannot be split. The window part comes from the installed factory; without one the question
// counts as cancelled.
class CPasteOptionDlg {
public:
    static constexpr int IDD = 124;
    static constexpr int IDC_BEFORE = 166;
    static constexpr int IDC_AFTER = 167;
    static constexpr const char* kCaption = "Paste Option";
    static constexpr const char* kText = "The marked paragraph cannot be split.  Should the data be inserted "
                                         "before or after the current paragraph?";
    virtual ~CPasteOptionDlg() = default;
    // IDC_BEFORE, IDC_AFTER, or IDCANCEL.
    virtual int DoModal() = 0;
};

using PasteOptionFactory = std::function<std::unique_ptr<CPasteOptionDlg>()>;
// Installs the factory; returns the previous one.
PasteOptionFactory SetPasteOptionFactory(PasteOptionFactory factory);
// IDC_BEFORE, IDC_AFTER or IDCANCEL (also when no dialog can be made).
int AskPasteOption();
