// The store availability filter: lines whose material the chosen store does not carry are
// marked, the marks spread to the lines that belong to them and to blocks without anything
// available, and the marked lines leave the page before it is shown. With the diagnostic
// settings the marked lines stay, prefixed, and marker lines show the block structure.
//
// A missing or failing store plug-in makes every line available; a malformed block structure
// stops the block scan where it breaks, leaving the rest of the page as it is.
#include "costdesk/costbook/CostBookDoc.h"

#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/PlainParagraphTypes.h"

namespace {

using namespace paragraph_type;
constexpr COLORREF kGray = 0xC0C0C0;

// The two scans insert these lines only while showBlockMarkers is on. The sub-block and interior
// head texts belong to the heading scan alone.
const char* const kNewBlock = "------------------ New Block ------------------";
const char* const kNewSubBlock = "------------------ New Sub-Block ------------------";
const char* const kInteriorHead = "------------------ Found Interior Head ------------------";
const char* const kEndValidSubBlock = "------------------ End Valid Sub-Block ------------------";
const char* const kEndEmptySubBlock = "------------------ End Empty Sub-Block ------------------";
const char* const kEndValidBlock = "------------------ End of Valid Block ------------------";
const char* const kEndInvalidBlock = "------------------ End of Invalid Block ------------------";

// The mark sits on the paragraph itself, so what MarkUnavailableLines decides is still there for
// the block scans and for the removal at the end.
bool IsMarked(const CParagraph* p) { return p->GetUnavailableMark() == 1; }

// The text with its leading tabs kept, then the prefix, then the rest without leading blanks.
std::string Prefixed(const std::string& text, const char* prefix)
{
    // With " D-> " as the prefix, two tabs followed by " 12 Door" become two tabs followed by "
    // D-> 12 Door": tabs is 2, rest is 3, and the blank between them is dropped. The tabs stay in
    // front so that the columns hold.
    const size_t tabs = text.find_first_not_of('\t');
    // An empty text or one of tabs alone has no rest to move, so the prefix simply goes to the
    // end.
    if (tabs == std::string::npos) return text + prefix;
    const size_t rest = text.find_first_not_of(" \t\r\n", tabs);
    return text.substr(0, tabs) + prefix + (rest == std::string::npos ? std::string() : text.substr(rest));
}

// The heading-block scan of a page without BLOCKSTART marks.
class HeadingBlockScan {
public:
    HeadingBlockScan(CCostBookDoc& doc, CParagraphList& list) : m_doc(doc), m_list(list) {}

    // Take a heading, a graphic line, an unavailable cost line and a second graphic line. The
    // first graphic line opens a sub-block (state 0), the cost line sets m_blockHasUnavailable,
    // and the second graphic line closes the sub-block as empty, with the "N/A" line before it. If
    // no other sub-block turns out valid, the next heading or page line finds the block invalid
    // and grays it.
    void Run()
    {
        for (POSITION position = m_list.GetHeadPosition(); position;) {
            m_position = position;
            // The position moves on before Step runs, and Step inserts only before the current
            // line or an earlier one, so the scan never visits its own marker lines.
            m_paragraph = m_list.GetNext(position);
            Step();
            // The flags shift only after Step, so during a step they still describe the two lines
            // before the current one. The before-previous flags must be copied first, or they
            // would receive the values of the line just handled.
            m_beforePreviousBold = m_previousBold;
            m_beforePreviousGraphic = m_previousGraphic;
            m_previousBold = m_currentBold;
            m_previousGraphic = m_currentGraphic;
            m_previous = m_position;
        }
    }

private:
    void Step()
    {
        const int type = m_paragraph->GetType();
        if (type == kPage) {
            // The old block is closed before anything is recorded for the new one, because
            // EndBlock ends in Reset, which clears the start position and the flags.
            EndBlock();
            m_blockStart = nullptr;
        } else if (type == kHeading1) {
            EndBlock();
            // Both markers go directly before the heading, so the one that ends the old block
            // comes out above this one.
            Marker(kNewBlock, m_position);
            m_blockStart = m_position;
        } else if (type == kGraphicLine) {
            m_currentGraphic = true;
            m_currentBold = false;
            // Graphic lines open and close sub-blocks in turn: in state 2 the line opens one,
            // otherwise it closes the open one unless it completes an interior head.
            if (m_subBlockState == 2) {
                Marker(kNewSubBlock, m_position);
                m_subBlockState = 0;
                m_subBlockStart = m_position;
            } else if (m_previousBold && m_beforePreviousGraphic) {
                // A bold line between two graphic lines is a head inside the sub-block and does
                // not end it. Moving the start down to the second graphic line keeps the head out
                // of the lines EmptySubBlock would mark; the state stays as it was.
                m_interiorHead = m_previous;
                m_subBlockStart = m_position;
                Marker(kInteriorHead, m_interiorHead);
            } else {
                EndSubBlock();
            }
        } else if (ParagraphTypeIsCost(type)) {
            m_currentGraphic = false;
            m_currentBold = false;
            // One available line is enough for state 1, and a later unavailable line does not take
            // it back. The unavailable flag is kept for the whole block, not for each sub-block.
            if (IsMarked(m_paragraph))
                m_blockHasUnavailable = true;
            else
                m_subBlockState = 1;
        } else if (type == kText) {
            m_currentGraphic = false;
            const CParagraphAttributes* attributes = m_paragraph->GetAttributes();
            m_currentBold = attributes && attributes->HasBold();
        }
    }

    void Marker(const char* text, POSITION before)
    {
        if (m_doc.GetEditionOptions().showBlockMarkers) m_list.InsertBefore(before, m_doc.NewMarkerLine(text));
    }

    // Marks every paragraph strictly between the sub-block start and the current one and puts
    // the "N/A" line before the current one.
    void EmptySubBlock()
    {
        // This marker goes in before the walk and so is marked with the lines it follows. That
        // does no harm to the page, as the block markers are diagnostic lines.
        Marker(kEndEmptySubBlock, m_position);
        if (m_subBlockStart) {
            POSITION walk = m_subBlockStart;
            // Stepping once past the start keeps the opening graphic line unmarked.
            m_list.GetNext(walk);
            while (walk && walk != m_position) m_doc.MarkLineUnavailable(m_list.GetNext(walk));
        }
        // The line is inserted after the walk and therefore stays unmarked, which is what keeps it
        // on the page when the marked lines are removed.
        m_list.InsertBefore(m_position, m_doc.NewMarkerLine(LoadDocumentString(IDS_COSTBOOK_NOT_AVAILABLE)));
    }

    void EndSubBlock()
    {
        // A sub-block without an available line counts as empty only if the block has had an
        // unavailable line by now; one with nothing but text in an untouched block stays valid.
        if (m_subBlockState != 1 && m_blockHasUnavailable) {
            EmptySubBlock();
        } else {
            Marker(kEndValidSubBlock, m_position);
            // This holds until Reset, so one valid sub-block keeps the whole block from being
            // grayed.
            m_blockValid = true;
        }
        m_subBlockState = 2;
    }

    void EndBlock()
    {
        // In state 2 a graphic line has already closed the last sub-block, or none was opened, and
        // only the block itself is left to judge.
        if (m_subBlockState != 2) {
            if (m_subBlockState == 1 || !m_blockHasUnavailable) {
                Marker(kEndValidSubBlock, m_position);
                m_blockValid = true;
            } else {
                EmptySubBlock();
            }
            m_subBlockState = 2;
        }
        // A block in which nothing was unavailable is valid even if it never had a sub-block.
        const bool valid = m_blockValid || !m_blockHasUnavailable;
        Marker(valid ? kEndValidBlock : kEndInvalidBlock, m_position);
        // Without a heading there is no start to walk from, as after a page line, and the lines
        // stay as they are.
        if (!valid && m_blockStart) GrayInvalidBlock();
        Reset();
    }

    // An invalid block keeps its head part's heading, subheading, graphic lines, first bold and
    // first empty text line; the rest of the head part goes, everything left is gray.
    void GrayInvalidBlock()
    {
        // The head part runs from the heading to the first graphic line. Past that line nothing
        // more is marked here, only grayed.
        bool inHead = true, keptBold = false, keptEmpty = false;
        for (POSITION walk = m_blockStart; walk && walk != m_position;) {
            CParagraph* p = m_list.GetNext(walk);
            const int type = p->GetType();
            // Lines already marked are about to leave the page and need no color.
            if (!IsMarked(p)) m_doc.MarkLineGray(p);
            if (!inHead) continue;
            if (type == kGraphicLine) {
                inHead = false;
                continue;
            }
            if (type == kPage || type == kHeading1 || type == kHeading2) continue;
            if (type == kText) {
                const CParagraphAttributes* attributes = p->GetAttributes();
                if (!keptBold && attributes && attributes->HasBold()) {
                    keptBold = true;
                    continue;
                }
                const std::string& text = p->GetText();
                if (!keptEmpty && text.find_first_not_of(" \t\r\n") == std::string::npos) {
                    keptEmpty = true;
                    continue;
                }
            }
            // The line was grayed above, so with diagnostics on it carries both prefixes: a tab
            // and "abc" become a tab and " G->abc", then a tab and " D-> G->abc", the blank before
            // G being dropped.
            m_doc.MarkLineUnavailable(p);
        }
    }

    void Reset()
    {
        m_blockStart = m_subBlockStart = m_interiorHead = nullptr;
        m_subBlockState = 2;
        m_blockValid = m_blockHasUnavailable = false;
        m_currentBold = m_currentGraphic = m_previousBold = m_previousGraphic = false;
        m_beforePreviousBold = m_beforePreviousGraphic = false;
    }

    CCostBookDoc& m_doc;
    CParagraphList& m_list;
    POSITION m_position = nullptr;
    CParagraph* m_paragraph = nullptr;
    POSITION m_previous = nullptr;
    // The heading 1 line of the open block, or null before the first heading and after a page
    // line.
    POSITION m_blockStart = nullptr;
    // The graphic line after which EmptySubBlock starts marking. It is set whenever the state
    // becomes 0, the one state in which EmptySubBlock is reached.
    POSITION m_subBlockStart = nullptr;
    POSITION m_interiorHead = nullptr;
    // 2 means no sub-block is open, 0 means one is open without an available cost line so far, and
    // 1 means an available cost line was seen.
    int m_subBlockState = 2;
    bool m_blockValid = false;
    bool m_blockHasUnavailable = false;
    bool m_currentBold = false, m_currentGraphic = false;
    bool m_previousBold = false, m_previousGraphic = false;
    bool m_beforePreviousBold = false, m_beforePreviousGraphic = false;
};

// The scan of a page whose lines carry BLOCKSTART / BLOCKEND numbers.
class MarkedBlockScan {
public:
    MarkedBlockScan(CCostBookDoc& doc, CParagraphList& list) : m_doc(doc), m_list(list) {}

    // Blocks closed before a break keep the marks they were given; the block that was open at the
    // break gets none from this scan.
    void Run()
    {
        for (POSITION position = m_list.GetHeadPosition(); position;) {
            m_position = position;
            CParagraph* p = m_list.GetNext(position);
            const CParagraphAttributes* attributes = p->GetAttributes();
            if (attributes && attributes->HasBlockStart()) {
                // Numbers are not compared here: a second start before the end stops the scan even
                // if it repeats the open number.
                if (m_inBlock) return; // a block inside a block
                m_inBlock = true;
                m_blockNumber = attributes->GetBlockStart();
                m_blockStart = m_position;
                Marker(kNewBlock, m_position, false);
            }
            if (attributes && attributes->HasBlockEnd()) {
                // An end must carry the number of the open block. A block started with number 0
                // can never be closed and stops the scan at its end line.
                if (!m_inBlock || m_blockNumber == 0 || attributes->GetBlockEnd() != m_blockNumber) return;
                // A block without cost lines has neither flag set and is therefore kept.
                const bool valid = m_blockHasAvailable || !m_blockHasUnavailable;
                // The marker goes after the end line, while position already points beyond it, so
                // neither the outer loop nor the marking below reaches it.
                Marker(valid ? kEndValidBlock : kEndInvalidBlock, m_position, true);
                if (!valid) {
                    for (POSITION walk = m_blockStart; walk;) {
                        POSITION here = walk;
                        m_doc.MarkLineUnavailable(m_list.GetNext(walk));
                        // Unlike in the heading scan, the last line belongs to the block, so the
                        // test comes after the marking.
                        if (here == m_position) break;
                    }
                }
                m_inBlock = false;
                m_blockNumber = 0;
                m_blockStart = nullptr;
                m_blockHasAvailable = m_blockHasUnavailable = false;
            }
            if (m_inBlock && ParagraphTypeIsCost(p->GetType())) {
                if (IsMarked(p))
                    m_blockHasUnavailable = true;
                else
                    m_blockHasAvailable = true;
            }
        }
    }

private:
    void Marker(const char* text, POSITION at, bool after)
    {
        if (!m_doc.GetEditionOptions().showBlockMarkers) return;
        if (after)
            m_list.InsertAfter(at, m_doc.NewMarkerLine(text));
        else
            m_list.InsertBefore(at, m_doc.NewMarkerLine(text));
    }

    CCostBookDoc& m_doc;
    CParagraphList& m_list;
    bool m_inBlock = false;
    int32_t m_blockNumber = 0;
    POSITION m_blockStart = nullptr;
    bool m_blockHasAvailable = false;
    bool m_blockHasUnavailable = false;
    POSITION m_position = nullptr;
};

} // namespace

// The matrix classes whose tables are asked about availability; for a book on any other matrix
// IsLineAvailable reports each line as available.
const CLSID CCostBookDoc::kStoreClasses[2] = {
    {0x40AA9981, 0xFCD9, 0x4D8C, {0x8D, 0x7E, 0x4B, 0x5C, 0x07, 0x12, 0xBD, 0x20}},
    {0x1B69A931, 0x5FD1, 0x11D4, {0x9B, 0xC4, 0x00, 0x80, 0xC6, 0xF7, 0xBB, 0xE7}},
};

// Returns whether a setting differs from the values held before. The first load has nothing to
// compare with and returns false.
bool CEditionMarkerOptions::Load()
{
    const CDocumentServices& services = DocumentServices();
    const bool unavailable = services.GetMachineProfileInt("Settings", "ShowKestrelUnavailableMarkers", 0) != 0;
    const bool blocks = services.GetMachineProfileInt("Settings", "ShowKestrelBlockMarkers", 0) != 0;
    const bool skip = services.GetMachineProfileInt("Settings", "SkipKestrelAvailabilityFilter", 0) != 0;
    // The integer read gives 0 both for a missing value and for a stored 0, so presence is asked
    // separately; SkipAvailabilityFilter needs the difference.
    const bool exists = services.HasMachineProfileValue("Settings", "SkipKestrelAvailabilityFilter");
    const bool changed = loaded && (unavailable != showUnavailableMarkers || blocks != showBlockMarkers ||
                                    skip != skipAvailabilityFilter || exists != skipSettingExists);
    showUnavailableMarkers = unavailable;
    showBlockMarkers = blocks;
    skipAvailabilityFilter = skip;
    skipSettingExists = exists;
    loaded = true;
    return changed;
}

CParagraph* CCostBookDoc::NewMarkerLine(const std::string& text)
{
    CParagraph* line = CreateParagraphObject(kText);
    line->SetOwner(this);
    line->SetText(text);
    return line;
}

// A machine setting that exists overrules the header attribute. With attribute "0" and no setting
// the filter is skipped; with attribute "0" and a stored setting of 0 it runs.
bool CCostBookDoc::SkipAvailabilityFilter()
{
    if (!m_editionOptions.loaded) m_editionOptions.Load();
    std::optional<std::string> attribute = GetCostbookHeader().GetExtraAttribute("EnableKestrelAvailabilityFilter");
    if (!attribute) {
        // Without the attribute these two book codes skip the filter whatever the machine setting
        // says.
        const uint16_t code = GetBookCode();
        return m_editionOptions.skipAvailabilityFilter || code == 8900 || code == 8950;
    }
    std::optional<int16_t> value = VariantToInt16(*attribute);
    // An attribute that does not read as a 16-bit number leaves the filter on, and the machine
    // setting is not consulted.
    if (!value) return false;
    return m_editionOptions.skipSettingExists ? m_editionOptions.skipAvailabilityFilter : *value == 0;
}

bool CCostBookDoc::ShowUnavailableMarkers()
{
    if (!m_editionOptions.loaded) m_editionOptions.Load();
    return m_editionOptions.showUnavailableMarkers;
}

bool CCostBookDoc::IsLineAvailable(const CMatrixIdList& keys)
{
    const CLSID& matrixId = GetCostbookHeader().GetMatrixId();
    if (matrixId != kStoreClasses[0] && matrixId != kStoreClasses[1]) return true;
    std::shared_ptr<CMatrixClient> client = GetMatrixClient();
    if (!client || client->HasLoadFailed() || !client->AreTablesLoaded()) return true;
    const CAdjustment adjustment = client->LookupMaterial(keys);
    // No entry means the store does not carry the material. A relative adjustment counts as
    // carried, while an absolute one counts only if its value is not zero.
    if (adjustment.IsEmpty()) return false;
    if (!adjustment.IsAbsolute()) return true;
    return adjustment.GetValue() != 0.0;
}

bool CCostBookDoc::IsSkuAvailable(unsigned long number)
{
    return IsLineAvailable(CMatrixIdList::FromZip(static_cast<long>(number)));
}

void CCostBookDoc::MarkLineUnavailable(CParagraph* paragraph)
{
    // A line can be reached twice, by the line pass and by a block scan. Without this return the
    // prefix would be added again.
    if (IsMarked(paragraph)) return;
    paragraph->SetUnavailableMark(1);
    if (m_editionOptions.showUnavailableMarkers) {
        auto* root = static_cast<CParagraph*>(paragraph->GetRoot());
        root->SetText(Prefixed(root->GetText(), " D-> "));
    }
}

void CCostBookDoc::MarkLineGray(CParagraph* paragraph)
{
    // The color is set on the paragraph but the prefix on its root. There is no guard against a
    // second call, which would prefix the text again; GrayInvalidBlock passes each line of a block
    // once.
    paragraph->SetTextColor(kGray);
    if (m_editionOptions.showUnavailableMarkers) {
        auto* root = static_cast<CParagraph*>(paragraph->GetRoot());
        root->SetText(Prefixed(root->GetText(), " G->"));
    }
}

void CCostBookDoc::MarkUnavailableLines(CParagraphList& list, const CLSID& matrixId)
{
    // Marks from an earlier run are cleared over the whole list first, since the pass below also
    // marks lines above the current one.
    for (POSITION position = list.GetHeadPosition(); position;) list.GetNext(position)->SetUnavailableMark(0);
    for (POSITION position = list.GetHeadPosition(); position;) {
        POSITION here = position;
        CParagraph* paragraph = list.GetNext(position);
        const CParagraphAttributes* attributes = paragraph->GetAttributes();
        // The table lookup stands last, so it is made only for lines with SKU keys that belong to
        // this matrix.
        if (!attributes || matrixId.IsNull() || !attributes->HasAnyKeys() || attributes->GetMatrixId() != matrixId ||
            !attributes->HasSkuKeys() || IsLineAvailable(attributes->GetMatKeys()))
            continue;
        // The Long description lines above the line go with it, up to the previous cost or
        // graphic line (that one included when it is Long).
        POSITION walk = here;
        list.GetPrev(walk);
        while (walk) {
            CParagraph* earlier = list.GetPrev(walk);
            const CParagraphAttributes* earlierAttributes = earlier->GetAttributes();
            if (earlierAttributes && earlierAttributes->IsLong()) MarkLineUnavailable(earlier);
            if (earlier->GetType() == kGraphicLine || ParagraphTypeIsCost(earlier->GetType())) break;
        }
        MarkLineUnavailable(paragraph);
    }
}

// Returns true when nothing unmarked is left except page and heading lines, which also holds for
// an empty list. SkipAvailabilityFilter is not asked here.
bool CCostBookDoc::ApplyAvailabilityFilter(CParagraphList& list)
{
    // The marking methods read the options without loading them, so this has to come before the
    // first mark.
    if (!m_editionOptions.loaded) m_editionOptions.Load();
    MarkUnavailableLines(list, GetCostbookHeader().GetMatrixId());
    bool marked = false;
    for (POSITION position = list.GetHeadPosition(); position && !marked;) {
        const CParagraphAttributes* attributes = list.GetNext(position)->GetAttributes();
        // One block start anywhere on the page selects the numbered scan for all of it.
        marked = attributes && attributes->HasBlockStart();
    }
    if (marked)
        MarkedBlockScan(*this, list).Run();
    else
        HeadingBlockScan(*this, list).Run();

    bool empty = true;
    for (POSITION position = list.GetHeadPosition(); position;) {
        POSITION here = position;
        CParagraph* paragraph = list.GetNext(position);
        if (IsMarked(paragraph) && !m_editionOptions.showUnavailableMarkers) {
            list.RemoveAt(here);
            // The paragraph is taken out of the list and released from the user book before it is
            // deleted, so neither is left holding a dead pointer.
            ReleaseFromUserBook(paragraph);
            delete paragraph;
            continue;
        }
        const int type = paragraph->GetType();
        // With diagnostics on, marked lines stay in the list but do not count as content. An "N/A"
        // line is unmarked text and does count.
        if (!IsMarked(paragraph) && type != kPage && type != kHeading1 && type != kHeading2) empty = false;
    }
    return empty;
}
