// Range extraction, the clipboard renderings and paste of the paragraph document base, and
// DeleteSelection, which is built on the extractor.
//
// Ownership is the point of care here: a paragraph is held by the document list, the extract
// list, or a local owner, never by two at once. Pasted bytes come from other programs, so the
// readers accept only the type table's paragraph classes, stop at the end of the data and turn
// every refusal into FALSE with an empty extract list.
#include "costdesk/paragraphs/ParagraphClipboard.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/paragraphs/PageContainer.h"
#include "costdesk/paragraphs/TextPosition.h"
#include "costdesk/model/CostDocuments.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/TextHelpers.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

PasteOptionFactory& PasteOptionSlot()
{
    static PasteOptionFactory factory;
    return factory;
}

bool IsTextType(int type) { return type == 0 || type == CParagraphPT_TEXT_NOEDIT::TypeCode; }

bool IsLongText(const CParagraph* paragraph)
{
    const CParagraphAttributes* attributes = paragraph->GetAttributes();
    return attributes && attributes->IsLong();
}

bool IsSectionType(int type) { return type == 1 || type == 2 || type == 3; }

// Generated lines are never deleted by a range; the page marker and headings count as content.
bool IsGeneratedForRange(int type) { return ParagraphTypeIsGenerated(type) && !IsSectionType(type); }

std::unique_ptr<CParagraph> NewText(CParagraphOwner* owner, const std::string& text)
{
    std::unique_ptr<CParagraph> paragraph(CreateParagraphObject(CParagraphPT_TEXT::TypeCode));
    paragraph->SetOwner(owner);
    if (!text.empty()) paragraph->SetText(text);
    return paragraph;
}

// A new object of the source's class with its content; the owner is the source's.
std::unique_ptr<CParagraph> CopyOf(const CParagraph* source, int refresh)
{
    CObject* object = source->GetRuntimeClass()->CreateObject();
    if (!object) throw std::bad_alloc();
    std::unique_ptr<CParagraph> copy(static_cast<CParagraph*>(object));
    copy->CopyFrom(source, refresh);
    return copy;
}

std::string TrimBoth(const std::string& text) { return TrimBlanksTabs(text); }

bool IsEditable(const CParagraph* paragraph) { return ParagraphTypeIsEditable(paragraph->GetType()); }

void AddToHintHead(CParaViewHint& hint, CParagraph* paragraph)
{
    if (!hint.m_paragraphs.Contains(paragraph)) hint.m_paragraphs.AddHead(paragraph);
}

// The offset of (line, column) in a paragraph, kept inside its text.
int OffsetIn(const CParagraph* paragraph, int line, int column, uint32_t flags)
{
    const long length = static_cast<long>(paragraph->GetTextStore().size());
    long offset = static_cast<long>(paragraph->GetLineStart(std::max(line, 0), flags)) + column;
    return static_cast<int>(std::clamp(offset, 0L, length));
}

// The part of a paragraph that a selection from start to stop holds: [from, to) of its text,
// and whether the paragraph goes whole.
struct SelectedPart {
    bool isStart, isStop;
    int length, from, to;
    bool whole;
};

SelectedPart PartSelected(const CParagraph* paragraph, bool isStart, bool isStop, const CTextPosition& start,
                          const CTextPosition& stop, uint32_t flags)
{
    SelectedPart part{isStart, isStop, static_cast<int>(paragraph->GetTextStore().size()), 0, 0, false};
    part.from = isStart ? OffsetIn(paragraph, start.m_lineInParagraph, start.m_offset, flags) : 0;
    part.to = isStop ? OffsetIn(paragraph, stop.m_lineInParagraph, stop.m_offset, flags) : part.length;
    part.to = std::max(part.to, part.from);
    part.whole = ParagraphTypeKeepTogether(paragraph->GetType()) || (!isStart && !isStop) ||
                 (part.from <= 0 && part.to >= part.length);
    return part;
}

// The kinds whose renderings read nothing that a copy (CopyFrom) leaves out or changes, under
// RendersAsItsCopy's conditions: text, the page and headings, the estimate cost line, the
// subtotal marker, the sums and the taxes. (The markups change their text as they are archived;
// other kinds keep state of their own or are not met in estimates: they go through copies.)
bool IsRenderedInPlaceKind(int type)
{
    switch (type) {
    case 0:  // text
    case 1:  // page
    case 2:  // heading
    case 3:  // subheading
    case 22: // subtotal marker
    case 26: // estimate cost line
    case 27: // estimate total
    case 30: // column totals
    case 31: // total-only total
    case 33: // estimate subtotal
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39: // taxes and the grand total
        return true;
    default: return false;
    }
}

// Whether the renderings of a copy of a whole paragraph, made as ExtractRange makes it (CopyOf
// with refresh, owned by owner), are byte for byte the paragraph's own renderings.
bool RendersAsItsCopy(const CParagraph* paragraph, const CParagraphOwner* owner, int refresh)
{
    const int type = paragraph->GetType();
    if (!owner || paragraph->GetOwner() != owner || !IsRenderedInPlaceKind(type)) return false;
    // A copy is a root of its own and never user content (which picks the default style).
    if (paragraph->IsContinuation() || paragraph->GetContinuation() || paragraph->IsUserContent()) return false;
    // A copy holds no empty attribute record; a heading's copy builds style runs from its record.
    const CParagraphAttributes* attributes = paragraph->GetAttributes();
    if (attributes && (attributes->IsEmpty() || IsSectionType(type))) return false;
    // Text renders no style; the other kinds render the style at offset 0, a copy's the default.
    if (type != 0 && !paragraph->GetStyleRuns().IsEmpty()) return false;
    if (ParagraphTypeHasCosts(type)) {
        // A copy's costs are rounded to their places; a refreshed copy stores the area factors.
        const ParaParseStruct* costs = paragraph->GetCostRecord();
        if (!costs || !costs->IsKeptByCopy()) return false;
        if (refresh && !(attributes && attributes->HasAdjustments())) {
            const CMatrixAdjustments* map = owner->UsesAreaFactors() ? owner->GetMatrixMap() : nullptr;
            CAdjustmentSet adjustments;
            paragraph->GetAdjustmentsWith(map, adjustments);
            if (!adjustments.IsEmpty()) return false;
        }
    }
    return true;
}

std::string_view TrimmedBlanksTabs(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

// Whether ComposeCopiedCostLineText gives the copy of the cost line at pos another text: a
// volume line takes the text above it, a line under Long texts takes them as its description.
bool CopyTakesDescription(const CParagraphList& paragraphs, POSITION pos)
{
    const std::string_view description = TrimmedBlanksTabs(paragraphs.GetAt(pos)->GetRoot()->GetText());
    if (platform::EqualNoCase(description, "SMALL VOLUME") || platform::EqualNoCase(description, "LARGE VOLUME"))
        return true;
    paragraphs.GetPrev(pos);
    while (pos) {
        const CParagraph* above = paragraphs.GetPrev(pos);
        const int type = above->GetType();
        if (ParagraphTypeIsCost(type)) return false;
        if (IsTextType(type)) return IsLongText(above);
    }
    return false;
}

} // namespace

// ---- data source and the paste question ----

void COleDataSource::CacheGlobalData(UINT format, std::vector<uint8_t> block)
{
    for (Item& item : m_items) {
        if (item.format == format) {
            item.block = std::move(block);
            return;
        }
    }
    m_items.push_back(Item{format, std::move(block)});
}

const std::vector<uint8_t>* COleDataSource::Find(UINT format) const
{
    for (const Item& item : m_items)
        if (item.format == format) return &item.block;
    return nullptr;
}

PasteOptionFactory SetPasteOptionFactory(PasteOptionFactory factory)
{
    PasteOptionFactory previous = std::move(PasteOptionSlot());
    PasteOptionSlot() = std::move(factory);
    return previous;
}

int AskPasteOption()
{
    const PasteOptionFactory& factory = PasteOptionSlot();
    std::unique_ptr<CPasteOptionDlg> dialog = factory ? factory() : nullptr;
    return dialog ? dialog->DoModal() : platform::ui::IDCANCEL;
}

// ---- extraction ----

bool CParagraphDoc::HoldsSelection(const CSelectionRange& selection) const
{
    const CTextPosition& start = selection.GetStart();
    const CTextPosition& stop = selection.GetStop();
    return start.m_document == this && stop.m_document == this && m_paragraphs.HasNode(start.m_position) &&
           m_paragraphs.HasNode(stop.m_position);
}

BOOL CParagraphDoc::ExtractRange(const CSelectionRange& selection, int mode, int refresh)
{
    if (mode != kExtractDelete && mode != kExtractCopy) return FALSE;
    if (!HoldsSelection(selection)) return FALSE;
    const CTextPosition& start = selection.GetStart();
    const CTextPosition& stop = selection.GetStop();

    LoadingScope loading(*this);
    SuspendUpdatesScope suspended(*this);
    ClearExtractList();

    const uint32_t flags = start.m_layoutFlags;
    bool processed = false, removedAny = false, deletedCost = false;
    bool startsAtEndOfFirst = false;
    CParagraph* firstPartial = nullptr;

    auto take = [this](std::unique_ptr<CParagraph> paragraph) {
        PrepareRecordParagraph(paragraph.get());
        m_extractList.AddTail(paragraph.get());
        return paragraph.release();
    };

    // The page marker, heading and subheading in force at the start travel with the range.
    CParagraph* startParagraph = m_paragraphs.GetAt(start.m_position);
    for (int type : {1, 2, 3}) {
        CParagraph* section = FindParagraphOfTypeBackward(start.m_position, type);
        if (section && section != startParagraph) take(CopyOf(section, refresh));
    }

    for (POSITION pos = start.m_position; pos;) {
        const POSITION at = pos;
        CParagraph* paragraph = m_paragraphs.GetNext(pos);
        const int type = paragraph->GetType();
        const auto [isStart, isStop, length, from, to, whole] =
            PartSelected(paragraph, at == start.m_position, at == stop.m_position, start, stop, flags);
        const bool copying = mode == kExtractCopy || IsGeneratedForRange(type);
        processed = true;

        if (copying && whole) {
            std::unique_ptr<CParagraph> copy = CopyOf(paragraph, refresh);
            copy->SetOwner(this);
            ComposeCopiedCostLineText(copy.get(), paragraph);
            CParagraph* added = take(std::move(copy));
            if (ParagraphTypeIsCost(added->GetType())) {
                // The Long texts went into the line's description; their own copies go.
                POSITION back = m_extractList.FindIndexed(added);
                m_extractList.GetPrev(back);
                while (back) {
                    const POSITION here = back;
                    CParagraph* earlier = m_extractList.GetPrev(back);
                    const int earlierType = earlier->GetType();
                    if (ParagraphTypeIsCost(earlierType)) break;
                    if (!IsTextType(earlierType)) continue;
                    if (!IsLongText(earlier)) break;
                    m_extractList.RemoveAt(here);
                    delete earlier;
                }
            }
        } else if (copying) {
            std::string text;
            paragraph->GetRangeText(0, from, 0, to, flags, text);
            take(NewText(this, text));
        } else if (whole) {
            m_paragraphs.RemoveAt(at);
            removedAny = true;
            if (ParagraphTypeIsCost(type)) deletedCost = true;
            PrepareRecordParagraph(paragraph);
            m_extractList.AddTail(paragraph);
        } else {
            if (isStart) {
                startsAtEndOfFirst = from >= length;
                firstPartial = paragraph;
            }
            if (isStop && to >= length) startsAtEndOfFirst = false;
            std::string removed;
            paragraph->DeleteRange(0, from, 0, to, flags, removed);
            removedAny = true;
            take(NewText(this, removed));
            if (isStop && !isStart && startsAtEndOfFirst && firstPartial && m_paragraphs.Contains(firstPartial)) {
                firstPartial->SetText(firstPartial->GetExportText(flags, 0) + paragraph->GetExportText(flags, 0));
                DeleteParagraph(paragraph);
            }
        }
        if (isStop) break;
    }

    // A deletion is a change even when the emptied document gets a fresh paragraph, so the
    // modified flag is set before EnsureEditableParagraph looks at it.
    if (removedAny) SetModifiedFlag(TRUE);
    EnsureEditableParagraph();
    if (deletedCost) Recalculate(0);
    return processed ? TRUE : FALSE;
}

BOOL CParagraphDoc::CollectRenderedParagraphs(const CSelectionRange& selection, int refresh,
                                              std::vector<RenderedParagraph>& out)
{
    out.clear();
    if (!HoldsSelection(selection)) return FALSE;
    const CTextPosition& start = selection.GetStart();
    const CTextPosition& stop = selection.GetStop();

    // As ExtractRange copies: the copies made here tell this document nothing.
    LoadingScope loading(*this);
    SuspendUpdatesScope suspended(*this);
    const uint32_t flags = start.m_layoutFlags;
    const bool inPlace = !PreparesRecordParagraphs();
    bool processed = false;

    auto addTrimmed = [&](std::unique_ptr<CParagraph> copy) {
        PrepareRecordParagraph(copy.get());
        CParagraph* raw = copy.get();
        out.push_back(RenderedParagraph{raw, std::move(copy), RenderedParagraph::kItself});
    };
    // A cost line's description took the Long texts right above it: they go (ExtractRange's rule,
    // over what is listed so far).
    auto dropLongTextsAbove = [&out] {
        size_t first = out.size() - 1;
        for (size_t i = first; i-- > 0;) {
            const CParagraph* earlier = out[i].paragraph;
            const int type = earlier->GetType();
            if (ParagraphTypeIsCost(type)) break;
            if (!IsTextType(type)) continue;
            if (!IsLongText(earlier)) break;
            out[i].paragraph = nullptr;
            out[i].owned.reset();
            first = i;
        }
        out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                 [](const RenderedParagraph& p) { return p.paragraph == nullptr; }),
                  out.end());
    };

    // The page marker, heading and subheading in force at the start travel with the range.
    CParagraph* startParagraph = m_paragraphs.GetAt(start.m_position);
    for (int type : {1, 2, 3}) {
        CParagraph* section = FindParagraphOfTypeBackward(start.m_position, type);
        if (!section || section == startParagraph) continue;
        const bool itself = inPlace && RendersAsItsCopy(section, section->GetOwner(), refresh);
        out.push_back(RenderedParagraph{section, nullptr,
                                        itself ? RenderedParagraph::kItself : RenderedParagraph::kThroughSectionCopy});
    }

    for (POSITION pos = start.m_position; pos;) {
        const POSITION at = pos;
        CParagraph* paragraph = m_paragraphs.GetNext(pos);
        const int type = paragraph->GetType();
        const auto [isStart, isStop, length, from, to, whole] =
            PartSelected(paragraph, at == start.m_position, at == stop.m_position, start, stop, flags);
        processed = true;

        if (whole) {
            const bool cost = ParagraphTypeIsCost(type);
            const bool described = cost && CopyTakesDescription(m_paragraphs, at);
            const bool itself = inPlace && !described && RendersAsItsCopy(paragraph, this, refresh);
            out.push_back(RenderedParagraph{paragraph, nullptr,
                                            itself      ? RenderedParagraph::kItself
                                            : described ? RenderedParagraph::kThroughDescribedCopy
                                                        : RenderedParagraph::kThroughCopy});
            if (cost) dropLongTextsAbove();
        } else {
            std::string text;
            paragraph->GetRangeText(0, from, 0, to, flags, text);
            addTrimmed(NewText(this, text));
        }
        if (isStop) break;
    }
    return processed ? TRUE : FALSE;
}

std::unique_ptr<CParagraph> CParagraphDoc::MakeRenderedCopy(const RenderedParagraph& rendered, int refresh)
{
    if (rendered.how == RenderedParagraph::kItself) return nullptr;
    // Made as ExtractRange makes it, telling this document nothing.
    LoadingScope loading(*this);
    SuspendUpdatesScope suspended(*this);
    std::unique_ptr<CParagraph> copy = CopyOf(rendered.paragraph, refresh);
    if (rendered.how != RenderedParagraph::kThroughSectionCopy) copy->SetOwner(this);
    if (rendered.how == RenderedParagraph::kThroughDescribedCopy) ComposeCopiedCostLineText(copy.get(), rendered.paragraph);
    PrepareRecordParagraph(copy.get());
    return copy;
}

BOOL CParagraphDoc::ComposeCopiedCostLineText(CParagraph* copy, const CParagraph* source)
{
    if (!copy || !ParagraphTypeIsCost(copy->GetType())) return FALSE;
    std::string description = TrimBoth(copy->GetRoot()->GetText());
    POSITION pos = source ? FindParagraph(source) : nullptr;
    if (pos) m_paragraphs.GetPrev(pos);

    if (platform::EqualNoCase(description, "SMALL VOLUME") || platform::EqualNoCase(description, "LARGE VOLUME")) {
        std::string text;
        while (pos) {
            CParagraph* above = m_paragraphs.GetPrev(pos);
            if (IsTextType(above->GetType())) {
                text = above->GetRoot()->GetText();
                break;
            }
        }
        copy->SetText(text);
        return TRUE;
    }

    bool tookLong = false;
    while (pos) {
        CParagraph* above = m_paragraphs.GetPrev(pos);
        const int type = above->GetType();
        if (ParagraphTypeIsCost(type)) break;
        if (!IsTextType(type)) continue;
        if (!IsLongText(above)) break;
        const std::string text = TrimBoth(above->GetRoot()->GetText());
        description = description.empty() ? text : text + " " + description;
        tookLong = true;
    }
    description = TrimBoth(description);
    StringTransform(description, '\t', ' ');
    description += '\t';
    if (tookLong) copy->SetText(description);
    return TRUE;
}

BOOL CParagraphDoc::EnsureEditableParagraph()
{
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;)
        if (IsEditable(m_paragraphs.GetNext(pos))) return FALSE;
    const BOOL wasModified = IsModified();
    std::unique_ptr<CParagraph> empty = NewText(this, std::string());
    POSITION before = nullptr;
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos && !before;) {
        POSITION at = pos;
        if (!IsSectionType(m_paragraphs.GetNext(pos)->GetType())) before = at;
    }
    if (before)
        InsertParagraphBefore(before, empty.release());
    else
        InsertParagraphAfter(nullptr, empty.release());
    SetModifiedFlag(wasModified);
    return TRUE;
}

BOOL CParagraphDoc::DeleteSelection(const CSelectionRange& selection, char character, uint32_t)
{
    const CTextPosition& anchor = selection.GetAnchor();
    const CTextPosition& end = selection.GetEnd();
    if (!end.m_document || end == anchor) return FALSE;
    const CTextPosition start = selection.GetStart();
    if (start.m_document != this || !m_paragraphs.HasNode(start.m_position)) return FALSE;

    CParaViewHint hint;
    hint.m_layout = 1;
    hint.m_rebuild = 1;
    const bool startsParagraph = start.m_offset == 0 && start.m_lineInParagraph == 0;
    CParagraph* startParagraph = m_paragraphs.GetAt(start.m_position);
    POSITION previousPos = start.m_position;
    m_paragraphs.GetPrev(previousPos);
    CParagraph* previous = previousPos ? m_paragraphs.GetAt(previousPos) : nullptr;

    CParagraph* endParagraph = m_paragraphs.HasNode(end.m_position) ? m_paragraphs.GetAt(end.m_position) : nullptr;
    if (!ExtractRange(selection, kExtractDelete, 0)) return FALSE;
    // Checked while the extracted paragraphs still live, so no address can have been reused.
    const bool startRemains = m_paragraphs.Contains(startParagraph);
    const bool endRemains = endParagraph && endParagraph != startParagraph && m_paragraphs.Contains(endParagraph);
    ClearExtractList();

    if (character != 0) {
        // Typing goes into what is left of the start paragraph; a start paragraph that went
        // whole gets a new text paragraph in its place (the first one at the document's head).
        const bool inline_ = startRemains && (!startsParagraph || startParagraph->GetType() == 0);
        if (inline_) {
            startParagraph->InsertText(nullptr, &hint, std::string(1, character), start.m_layoutFlags,
                                       start.m_lineInParagraph, start.m_offset);
            // The selection's last paragraph lost its head: laid out again as well.
            if (endRemains && !hint.m_paragraphs.Contains(endParagraph)) hint.m_paragraphs.AddTail(endParagraph);
            hint.m_layout = 1;
            hint.m_rebuild = 1;
        } else {
            std::unique_ptr<CParagraph> typed = NewText(this, std::string(1, character));
            CParagraph* raw = typed.get();
            POSITION after = previous ? m_paragraphs.FindIndexed(previous) : nullptr;
            if (after)
                m_paragraphs.InsertAfter(after, typed.release());
            else
                m_paragraphs.AddHead(typed.release());
            AddToHintHead(hint, raw);
            Changed();
        }
    }
    SetModifiedFlag(TRUE);
    Notify(&hint);
    return TRUE;
}

// ---- renderings ----

struct CParagraphDoc::FormatRendering {
    UINT format = 0;
    CMemFileHuge file;
};

// Renders the listed paragraphs in each format, one paragraph at a time: a paragraph rendered
// through a copy has its copy made, rendered in every format (in the formats' order, as each
// would be rendered by a pass of its own) and deleted before the next, so that the copies reuse
// the same memory. `room`: the bytes to make room for in each format at once.
void CParagraphDoc::RenderListed(const std::vector<RenderedParagraph>& paragraphs, int refresh,
                                 std::vector<FormatRendering>& formats, uint32_t layoutFlags, size_t room)
{
    const uint16_t count = static_cast<uint16_t>(paragraphs.size());
    CModelServices& services = ModelServices();
    const UINT version1 = services.GetEstimateClipboardFormat(1);
    const UINT version2 = services.GetEstimateClipboardFormat(2);
    const UINT richText = services.GetRichTextClipboardFormat();
    for (FormatRendering& f : formats) {
        f.file.Reserve(room);
        if (f.format == version1 || f.format == version2) {
            const uint8_t bytes[2] = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
            f.file.Write(bytes, 2);
        }
        if (f.format == richText) f.file.Write(kRtfClipboardHeader.data(), static_cast<UINT>(kRtfClipboardHeader.size()));
    }
    // Rendering changes no paragraph of the document; a copy's own changes (a markup's text as
    // it is archived) are no change of it either.
    SuspendUpdatesScope suspended(*this);
    for (const RenderedParagraph& rendered : paragraphs) {
        std::unique_ptr<CParagraph> copy = MakeRenderedCopy(rendered, refresh);
        CParagraph* paragraph = copy ? copy.get() : rendered.paragraph;
        for (FormatRendering& f : formats) {
            CArchiveVersionScope version(f.format == version1 ? 1 : 2);
            paragraph->RenderFormat(f.format, layoutFlags, &f.file);
        }
    }
    for (FormatRendering& f : formats)
        if (f.format == richText) f.file.Write(kRtfClipboardTrailer.data(), static_cast<UINT>(kRtfClipboardTrailer.size()));
}

std::optional<std::vector<uint8_t>> CParagraphDoc::RenderClipboard(const CSelectionRange& selection, UINT format,
                                                                   uint32_t layoutFlags, int refresh)
{
    const CTextPosition& end = selection.GetEnd();
    if (!end.m_document || end == selection.GetAnchor()) return std::nullopt;
    std::vector<RenderedParagraph> paragraphs;
    if (!CollectRenderedParagraphs(selection, refresh, paragraphs)) return std::nullopt;
    if (paragraphs.size() > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    std::vector<FormatRendering> formats(1);
    formats[0].format = format;
    RenderListed(paragraphs, refresh, formats, layoutFlags, 0);
    return formats[0].file.Detach();
}

HRESULT CParagraphDoc::CopyToDataSource(COleDataSource* source, const CSelectionRange& selection, uint32_t layoutFlags)
{
    if (!source) return E_POINTER;
    CModelServices& services = ModelServices();
    try {
        // The selection's paragraphs are listed once and rendered in every format.
        const CTextPosition& end = selection.GetEnd();
        if (!end.m_document || end == selection.GetAnchor()) return E_FAIL;
        std::vector<RenderedParagraph> paragraphs;
        if (!CollectRenderedParagraphs(selection, 1, paragraphs)) return E_FAIL;
        if (paragraphs.size() > std::numeric_limits<uint16_t>::max()) return E_FAIL;
        // The order in which the formats were rendered (each once over every paragraph) and
        // are offered.
        std::vector<FormatRendering> formats(4);
        formats[0].format = services.GetEstimateClipboardFormat(2);
        formats[1].format = services.GetEstimateClipboardFormat(1);
        formats[2].format = CF_TEXT;
        formats[3].format = services.GetRichTextClipboardFormat();
        // Room for more than a line of each format takes (what is not written to costs no
        // memory) instead of growing by copies.
        RenderListed(paragraphs, 1, formats, layoutFlags, paragraphs.size() * kRenderedRoomPerParagraph + 4096);
        source->CacheGlobalData(formats[0].format, formats[0].file.Detach());
        source->CacheGlobalData(formats[3].format, formats[3].file.Detach());
        source->CacheGlobalData(formats[1].format, formats[1].file.Detach());
        source->CacheGlobalData(CF_TEXT, formats[2].file.Detach());
        return S_OK;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

// ---- paste ----

namespace {

// The private form: a 16-bit count, then that many archived paragraphs.
void ReadPrivateForm(CParagraphDoc& doc, CParagraphList& extract, const std::vector<uint8_t>& block)
{
    if (block.size() < 2 || block.size() > std::numeric_limits<UINT>::max())
        throw CArchiveException(CArchiveException::endOfFile);
    const unsigned count = block[0] | (static_cast<unsigned>(block[1]) << 8);
    // Objects read stay alive until the archive is gone: its index may still name them.
    std::vector<std::unique_ptr<CParagraph>> consumed;
    CMemFile file(block.data() + 2, static_cast<UINT>(block.size() - 2));
    CArchive ar(&file, CArchive::load, 4096);
    ar.SetClassRegistry(&ParagraphClassRegistry());
    const CParagraph* headings[2] = {nullptr, nullptr};
    for (unsigned i = 0; i < count; ++i) {
        bool isNew = false;
        CObject* object = ar.ReadObject(RUNTIME_CLASS(CParagraph), &isNew);
        // Null, or an object read before, is no new paragraph of the data.
        if (!object || !isNew) throw CArchiveException(CArchiveException::badClass);
        std::unique_ptr<CParagraph> paragraph(static_cast<CParagraph*>(object));
        paragraph->SetOwner(&doc);
        const CParagraphAttributes* attributes = paragraph->GetAttributes();
        if (attributes && attributes->HasMatrixId()) doc.UseMatrix(attributes->GetMatrixId());
        std::unique_ptr<CParagraphList> lines(paragraph->MakeEstimateLines(headings, 0));
        if (lines) {
            struct Emptied {
                CParagraphList& list;
                ~Emptied() { list.RemoveAll(true); }
            } emptied{*lines};
            while (!lines->IsEmpty()) {
                CParagraph* line = lines->GetHeadParagraph();
                lines->RemoveAt(lines->GetHeadPosition());
                line->SetOwner(&doc);
                extract.AddTail(line);
            }
            consumed.push_back(std::move(paragraph));
            continue;
        }
        if (paragraph->GetType() == 2) headings[0] = paragraph.get();
        if (paragraph->GetType() == 3) headings[1] = paragraph.get();
        extract.AddTail(paragraph.get());
        paragraph.release();
    }
    ar.Close();
}

// CF_TEXT: lines end with CR LF, or LF alone as other programs here write them; a lone CR
// refuses the text; the first NUL ends it. The last line is a paragraph also when empty.
bool ReadTextForm(CParagraphDoc& doc, CParagraphList& extract, const std::vector<uint8_t>& block)
{
    std::string line;
    auto emit = [&] {
        std::unique_ptr<CParagraph> paragraph = NewText(&doc, line);
        extract.AddTail(paragraph.get());
        paragraph.release();
        line.clear();
    };
    const size_t n = block.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(block[i]);
        if (c == '\0') break;
        if (c == '\r') {
            if (i + 1 >= n || block[i + 1] != '\n') return false;
            ++i;
            emit();
        } else if (c == '\n') {
            emit();
        } else {
            line += c;
        }
    }
    emit();
    return true;
}

} // namespace

BOOL CParagraphDoc::ParseClipboardData(UINT format, const std::vector<uint8_t>* block)
{
    if (!block) return FALSE;
    ClearExtractList();
    CModelServices& services = ModelServices();
    const UINT version2 = services.GetEstimateClipboardFormat(2);
    const UINT version1 = services.GetEstimateClipboardFormat(1);
    try {
        if (format == version2 || format == version1) {
            CArchiveVersionScope version(format == version1 ? 1 : 2);
            ReadPrivateForm(*this, m_extractList, *block);
            return TRUE;
        }
        if (format == CF_TEXT) return ReadTextForm(*this, m_extractList, *block) ? TRUE : FALSE;
    } catch (const std::exception&) {
        // Cut short, a foreign class, a count above the objects, or the user's cancel while
        // lines were converted: nothing of the data is kept.
        ClearExtractList();
    }
    return FALSE;
}

BOOL CParagraphDoc::PasteAt(UINT format, const std::vector<uint8_t>* block, POSITION position, uint32_t layoutFlags,
                            int line, int column)
{
    if (!ParseClipboardData(format, block)) return FALSE;
    return InsertParagraphs(position, layoutFlags, line, column);
}

BOOL CParagraphDoc::InsertParagraphs(POSITION position, uint32_t layoutFlags, int line, int column)
{
    if (!position || !m_paragraphs.HasNode(position)) return FALSE;
    POSITION firstPos = nullptr, lastPos = nullptr;
    for (POSITION pos = m_extractList.GetHeadPosition(); pos;) {
        POSITION at = pos;
        if (IsEditable(m_extractList.GetNext(pos))) {
            if (!firstPos) firstPos = at;
            lastPos = at;
        }
    }
    if (!firstPos) return FALSE;
    // One text line goes into a text caret's paragraph; anything else adds at most every
    // editable paragraph and the split-off rest of the caret's.
    size_t adding = 0;
    if (firstPos != lastPos || m_extractList.GetAt(firstPos)->GetType() != 0 ||
        m_paragraphs.GetAt(position)->GetType() != 0) {
        adding = 1;
        for (POSITION pos = firstPos; pos;)
            if (IsEditable(m_extractList.GetNext(pos))) ++adding;
    }
    if (!CheckRoomFor(adding)) return FALSE;

    CParagraph* caret = m_paragraphs.GetAt(position);
    CParagraph* first = m_extractList.GetAt(firstPos);
    CParagraph* last = m_extractList.GetAt(lastPos);
    // The editable paragraphs after the first, in order (the first moves before they do).
    std::vector<CParagraph*> further;
    for (POSITION pos = firstPos; pos;) {
        CParagraph* paragraph = m_extractList.GetNext(pos);
        if (paragraph != first && IsEditable(paragraph)) further.push_back(paragraph);
    }
    const bool firstIsText = first->GetType() == 0;
    CParaViewHint hint;
    const int offset = OffsetIn(caret, line, column, layoutFlags);

    // Moves an extract paragraph into the document next to a node.
    auto moveIn = [&](CParagraph* paragraph, POSITION next, bool before) {
        m_extractList.RemoveAt(m_extractList.FindIndexed(paragraph));
        paragraph->SetOwner(this);
        POSITION added = before ? m_paragraphs.InsertBefore(next, paragraph) : m_paragraphs.InsertAfter(next, paragraph);
        AddToHintHead(hint, paragraph);
        return added;
    };
    auto newTextAfter = [&](POSITION at, const std::string& text) {
        std::unique_ptr<CParagraph> tail = NewText(this, text);
        CParagraph* raw = tail.get();
        POSITION added = m_paragraphs.InsertAfter(at, tail.release());
        AddToHintHead(hint, raw);
        return added;
    };

    POSITION insertion = nullptr;
    POSITION caretPos = nullptr;
    int caretOffset = 0;
    if (caret->GetType() == 0 && firstIsText && first == last) {
        // One line into a text paragraph goes in place: only the lines it changes are laid out
        // again, and the hint names them, so the paste costs what it changes and not the
        // paragraph's length.
        const std::string pasted = first->GetExportText(layoutFlags, 0);
        CReferenceDCUse dc;
        caret->InsertText(dc.Get(), &hint, pasted, layoutFlags, line, column);
        ClearExtractList();
        hint.m_caretPosition = position;
        hint.m_caretOffset = offset + static_cast<int>(pasted.size());
        // Text changes no totals: as with typed characters, nothing is recalculated.
        SetModifiedFlag(TRUE);
        Notify(&hint);
        return TRUE;
    }
    // The caret's text, split at the caret.
    const std::string caretText = caret->GetExportText(layoutFlags, 0);
    const std::string before = caretText.substr(0, std::min(caretText.size(), static_cast<size_t>(offset)));
    const std::string after = caretText.substr(before.size());

    if (caret->GetType() != 0) {
        const int answer = AskPasteOption();
        if (answer != CPasteOptionDlg::IDC_BEFORE && answer != CPasteOptionDlg::IDC_AFTER) return FALSE;
        insertion = moveIn(first, position, answer == CPasteOptionDlg::IDC_BEFORE);
    } else if (firstIsText && first == last) {
        caret->SetText(before + first->GetExportText(layoutFlags, 0) + after);
        caretOffset = static_cast<int>(before.size() + first->GetExportText(layoutFlags, 0).size());
        AddToHintHead(hint, caret);
        insertion = position;
    } else if (offset == 0) {
        insertion = moveIn(first, position, true);
    } else if (firstIsText) {
        caret->SetText(before + first->GetExportText(layoutFlags, 0));
        AddToHintHead(hint, caret);
        // The last pasted line joins the split-off rest; an empty rest still gets its own
        // paragraph, so that the last line never merges into the paragraph that followed.
        if (!after.empty() || last->GetType() == 0) newTextAfter(position, after);
        insertion = position;
    } else {
        caret->SetText(before);
        AddToHintHead(hint, caret);
        newTextAfter(position, after);
        insertion = moveIn(first, position, false);
    }
    caretPos = insertion;

    for (CParagraph* paragraph : further) {
        POSITION following = insertion;
        m_paragraphs.GetNext(following);
        CParagraph* next = following ? m_paragraphs.GetAt(following) : nullptr;
        if (paragraph == last && paragraph->GetType() == 0 && next && next->GetType() == 0) {
            const std::string lastText = paragraph->GetExportText(layoutFlags, 0);
            next->SetText(lastText + next->GetExportText(layoutFlags, 0));
            AddToHintHead(hint, next);
            caretPos = following;
            caretOffset = static_cast<int>(lastText.size());
            continue;
        }
        insertion = moveIn(paragraph, insertion, false);
        caretPos = insertion;
        caretOffset = 0;
    }
    ClearExtractList();

    hint.m_caretPosition = caretPos;
    hint.m_caretOffset = caretOffset;
    hint.m_layout = hint.m_rebuild = hint.m_repaint = 1;
    OnContentsChanged();
    SetModifiedFlag(TRUE);
    Notify(&hint);
    return TRUE;
}

BOOL CParagraphDoc::InsertPastedAfter(POSITION position)
{
    if (position && !m_paragraphs.HasNode(position)) return FALSE;
    bool anyEditable = false;
    for (POSITION pos = m_extractList.GetHeadPosition(); pos && !anyEditable;)
        anyEditable = IsEditable(m_extractList.GetNext(pos));
    if (!anyEditable) return FALSE;
    size_t adding = 0;
    for (POSITION pos = m_extractList.GetHeadPosition(); pos;)
        if (IsEditable(m_extractList.GetNext(pos))) ++adding;
    if (!CheckRoomFor(adding)) return FALSE;

    CParaViewHint hint;
    POSITION insertion = position;
    for (POSITION pos = m_extractList.GetHeadPosition(); pos;) {
        const POSITION at = pos;
        CParagraph* paragraph = m_extractList.GetNext(pos);
        if (!IsEditable(paragraph)) continue;
        m_extractList.RemoveAt(at);
        paragraph->SetOwner(this);
        insertion = insertion ? m_paragraphs.InsertAfter(insertion, paragraph) : m_paragraphs.AddTail(paragraph);
        AddToHintHead(hint, paragraph);
    }
    ClearExtractList();
    hint.m_caretPosition = insertion;
    hint.m_caretOffset = 0;
    hint.m_layout = hint.m_rebuild = hint.m_repaint = 1;
    OnContentsChanged();
    SetModifiedFlag(TRUE);
    Notify(&hint);
    return TRUE;
}
