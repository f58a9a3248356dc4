// The paragraph documents' clipboard formats on wxClipboard and in drag and drop. A data source
// filled by CParagraphDoc::CopyToDataSource becomes a data object that offers its blocks in the
// same order, the private ones and "Rich Text Format" as custom formats of those names and the
// text as the system's text (UTF-8, lines ending in LF). Reading back gives the best format a
// paste reads (version 2, version 1, then text) as a block for CParagraphDoc::PasteAt; text is
// handed over in Windows-1252 as CF_TEXT.
#pragma once

#include "costdesk/paragraphs/ParagraphClipboard.h"

#include <wx/dataobj.h>

#include <cstdint>
#include <utility>
#include <vector>

// The custom wx format of a registered clipboard format id (the name it was registered with).
wxDataFormat ParagraphClipboardFormatWx(UINT format);

class CParagraphDataObjectWx : public wxDataObjectComposite {
public:
    // For giving: the source's blocks, in its order, the first preferred. The text is made
    // into the system's text when it is first asked for.
    explicit CParagraphDataObjectWx(const COleDataSource& source);
    // The same, keeping the source's blocks instead of copies of them.
    explicit CParagraphDataObjectWx(COleDataSource&& source);
    // For receiving: the formats a paste reads, the best first.
    CParagraphDataObjectWx();

    // After the clipboard or a drop filled the object: the format received and its block.
    bool GetReceived(UINT& format, std::vector<uint8_t>& block) const;

private:
    void AddCustom(UINT format, bool preferred);
    void AddText(bool preferred);

    std::vector<std::pair<UINT, wxDataObjectSimple*>> m_parts; // owned by the composite
};

// Puts the source on the clipboard; false when the clipboard cannot be opened or the source is
// empty.
bool SetClipboardDataWx(const COleDataSource& source);
// The same, handing the source's blocks to the clipboard (the source is left empty).
bool SetClipboardDataWx(COleDataSource&& source);
// The best paste format on the clipboard and its block; false when none is there.
bool GetClipboardPasteDataWx(UINT& format, std::vector<uint8_t>& block);
