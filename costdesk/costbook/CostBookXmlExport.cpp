/*
 * Turns parsed costbook paragraphs into XML elements as they arrive, holding back only long text.
 * A run goes Open, header, BeginRecordTable, AddRecord per paragraph, EndTable, then the labor
 * table in the same way, and Close. AddRecord decides whether a paragraph is queued, merged into a
 * cost line or written by itself; WriteRecordXml builds the element and hands the paragraph's
 * attributes to WriteAttributesXml. The writer's stack of open elements, the queue and the
 * record-table flag are the shared state, so begin and end calls must pair up in order.
 */
#include "costdesk/costbook/CostBookXmlExport.h"

#include "costdesk/model/ParaParseStruct.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/base/base.h"

#include <cstring>

namespace {

// Model strings are taken as code page 1252 and the writer wants UTF-16, so model text passes
// through here on its way out.
std::u16string W(const std::string& text) { return platform::Cp1252ToUtf16(text); }

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimRight(std::string text)
{
    while (!text.empty() && IsWhite(text.back())) text.pop_back();
    return text;
}

std::string TrimLeft(const std::string& text)
{
    size_t b = 0;
    while (b < text.size() && IsWhite(text[b])) ++b;
    return text.substr(b);
}

std::string Trim(const std::string& text) { return TrimLeft(TrimRight(text)); }

// The element name of the type whose tag the text names; "ERROR" when none has a name.
std::u16string TypeNameOfTag(const std::string& tag)
{
    // "None" is answered before the tag lookup, so it gives ERROR whatever the lookup would make
    // of it.
    if (tag == "None") return u"ERROR";
    int type = ParagraphTypeFromTag(tag.c_str());
    const char* name = type >= 0 ? ParagraphTypeName(type) : nullptr;
    return name ? W(name) : u"ERROR";
}

// Indexed by the adjustment's kind, 0 to 4, so the order must follow the kind values; entry 0 also
// serves for kinds outside that range.
const char* const kStatus[] = {"INVALID", "VALID_ABSOLUTE", "VALID_RELATIVE", "APPLY_ABSOLUTE", "APPLY_RELATIVE"};

} // namespace

CCostBookXmlExport::CCostBookXmlExport() = default;
CCostBookXmlExport::~CCostBookXmlExport() { Close(); }

void CCostBookXmlExport::Open(const std::string& path)
{
    // Ends any run still in progress, so one exporter can be opened again and starts with an empty
    // queue and no open elements.
    Close();
    m_writer.Open(path);
    m_writer.BeginElement(u"TolvaneCostBook");
}

void CCostBookXmlExport::WriteCostBookHeaderXml(const CCostbookHeader& header)
{
    const CCostbookSection& book = header.Book();
    const auto& magic = header.Extension().m_magic;
    const char* m = reinterpret_cast<const char*>(magic.data());
    m_writer.BeginElement(u"CostBookHeader");
    m_writer.AddTextElement(u"BOOKSIG", W(book.GetBookSig()));
    m_writer.AddTextElement(u"LONGTITLE", W(header.GetLongTitle()));
    m_writer.AddTextElement(u"BOOKCODE", static_cast<uint32_t>(book.GetBookCode()));
    // The magic is a fixed-size array that may be filled to its last byte without a terminator, so
    // the length is bounded by the array size.
    m_writer.AddTextElement(u"BOOKTYPE", W(std::string(m, ::strnlen(m, magic.size()))));
    m_writer.AddTextElement(u"ISBN", W(book.GetIsbn()));
    m_writer.AddTextElement(u"ICON", W(book.GetIcon()));
    m_writer.AddTextElement(u"FIRSTPAGE", static_cast<int32_t>(book.GetFirstPage()));
    m_writer.AddTextElement(u"HELPPAGE", static_cast<int32_t>(header.GetHelpPage()));
    // Both ids are tested for null before they are formatted, so these two elements appear only
    // for a book that has the ids.
    if (!header.GetMatrixId().IsNull()) m_writer.AddTextElement(u"MATRIX_ID", W(platform::GuidToString(header.GetMatrixId())));
    if (!header.GetAddInId().IsNull()) m_writer.AddTextElement(u"ADD_IN_ID", W(platform::GuidToString(header.GetAddInId())));
    m_writer.AddTextElement(u"ADD_IN_DATA", W(header.GetAddInData()));
    m_writer.AddTextElement(u"EXTRA_ATTRIBUTES", W(header.GetExtraAttributes()));
    m_writer.AddTextElement(u"COMMENTS", W(header.GetComments()));
    m_writer.AddTextElement(u"FAMILY", header.GetFamily());
    m_writer.AddTextElement(u"YEAR", header.GetYear());
    m_writer.EndElement();
}

void CCostBookXmlExport::BeginRecordTable()
{
    m_writer.BeginElement(u"RecordTable");
    // Tells EndTable that the table on top is the one whose waiting paragraphs must be written
    // out.
    m_inRecordTable = true;
}

void CCostBookXmlExport::BeginLaborTable() { m_writer.BeginElement(u"LaborTable"); }

void CCostBookXmlExport::EndTable()
{
    // The flush must come before EndElement, or the leftover records would land outside the record
    // table. For the labor table the flag is already false and nothing is flushed.
    if (m_inRecordTable) FlushQueue();
    m_inRecordTable = false;
    m_writer.EndElement();
}

void CCostBookXmlExport::WriteLaborRecord(const std::string& craft, const std::string& description, double rate)
{
    m_writer.BeginElement(u"Record");
    m_writer.AddTextElement(u"CrewCode", W(craft));
    m_writer.AddTextElement(u"Description", W(description));
    m_writer.AddTextElement(u"LaborRate", rate);
    m_writer.EndElement();
}

void CCostBookXmlExport::Close()
{
    // The depth test lets Close run on an exporter that was never opened or is already closed, as
    // happens when the destructor follows an explicit Close. Paragraphs still queued at this point
    // are discarded, not written; only EndTable and AddRecord flush them.
    if (m_writer.GetDepth() > 0) m_writer.EndElement();
    m_writer.Close();
    m_writer.ClearStack();
    m_queue.clear();
    m_inRecordTable = false;
}

void CCostBookXmlExport::FlushQueue()
{
    while (!m_queue.empty()) {
        // Ownership is taken out of the queue before the pop, so the paragraph lives until its
        // record is written and is freed at the end of the pass.
        std::unique_ptr<CParagraph> waiting = std::move(m_queue.front());
        m_queue.pop_front();
        WriteRecordXml(*waiting, TrimRight(waiting->GetText()), 0);
    }
}

// Sorts paragraphs into four cases: a HEADING2 is written at once, long text waits, a cost line
// absorbs the waiting text, and anything else first flushes the queue so that the file keeps the
// paragraphs' order. Null is ignored.
void CCostBookXmlExport::AddRecord(const CParagraph* paragraph)
{
    if (!paragraph) return;
    const int type = paragraph->GetType();
    const CParagraphAttributes* attributes = paragraph->GetAttributes();
    if (type == CParagraphPT_HEADING2::TypeCode) {
        // The queue is left alone here, so long text waiting before a heading comes after it in
        // the file, joined to a later cost line or flushed as a record.
        WriteRecordXml(*paragraph, TrimRight(paragraph->GetText()), 0);
        return;
    }
    if ((type == CParagraphPT_TEXT::TypeCode || type == CParagraphPT_TEXT_NOEDIT::TypeCode) && attributes &&
        attributes->IsLong()) {
        // The queue needs its own copy because the caller keeps ownership of the paragraph it
        // passed. If no clone is made, the text is skipped.
        std::unique_ptr<CParagraph> copy(paragraph->Clone());
        if (copy) m_queue.push_back(std::move(copy));
        return;
    }
    if (ParagraphTypeIsCost(type)) {
        // With "Concrete slab" and "4 inch thick" waiting and a line of two tabs and "per square
        // foot", the description becomes "Concrete slab 4 inch thick per square foot" with indent
        // 2. Only the text of the waiting paragraphs is used; their attributes are not written.
        std::string joined;
        for (const auto& waiting : m_queue) {
            if (!joined.empty()) joined += ' ';
            joined += Trim(waiting->GetText());
        }
        m_queue.clear();
        const std::string& own = paragraph->GetText();
        // Counts leading tabs only, and does so on the untrimmed text, since TrimLeft below
        // removes them; a space before the first tab gives indent 0.
        int indent = 0;
        while (indent < static_cast<int>(own.size()) && own[static_cast<size_t>(indent)] == '\t') ++indent;
        if (!joined.empty()) joined += ' ';
        joined += TrimLeft(own);
        // Tabs inside the line separate columns; in the description each becomes one space.
        for (char& c : joined)
            if (c == '\t') c = ' ';
        WriteRecordXml(*paragraph, Trim(joined), indent);
        return;
    }
    FlushQueue();
    WriteRecordXml(*paragraph, TrimRight(paragraph->GetText()), 0);
}

void CCostBookXmlExport::WriteRecordXml(const CParagraph& paragraph, const std::string& description, int indent)
{
    const int type = paragraph.GetType();
    // The type is checked against the table's range before the name is looked up, and a type
    // without a name writes no element at all.
    const char* name = type >= 0 && type < PARAGRAPH_TYPE_COUNT ? ParagraphTypeName(type) : nullptr;
    if (!name) return;
    // The values come from the rounding copy of the record; a paragraph without one gives zeros.
    ParaParseStruct costs;
    if (const ParaParseStruct* own = paragraph.GetCostRecord()) costs = *own;

    m_writer.BeginElement(W(name));
    // For this type the Unit field is read as a paragraph tag, which is why HEADING2 is kept out
    // of the UnitOfMeasure element further down.
    if (type == CParagraphPT_HEADING2::TypeCode) m_writer.AddAttribute(u"HeadingType", TypeNameOfTag(costs.Unit));
    if (const CParagraphAttributes* attributes = paragraph.GetAttributes()) WriteAttributesXml(*attributes);
    // A description of white space alone gives no element, and its indent is then dropped as well.
    if (!TrimRight(description).empty()) {
        m_writer.BeginElement(u"Description");
        if (indent > 0) m_writer.AddAttribute(u"indent", XmlNumber(static_cast<int32_t>(indent)));
        m_writer.AddText(W(TrimRight(description)));
        m_writer.EndElement();
    }
    if (ParagraphTypeHasHours(type)) {
        m_writer.BeginElement(u"CrewDetails");
        m_writer.AddTextElement(u"CrewCode", W(costs.CraftCode));
        m_writer.AddTextElement(u"CrewHours", costs.UnitHours.GetValue());
        m_writer.EndElement();
    }
    if (ParagraphTypeHasUnit(type) && type != CParagraphPT_HEADING2::TypeCode)
        m_writer.AddTextElement(u"UnitOfMeasure", W(costs.Unit));

    if (ParagraphTypeHasCosts(type)) {
        const std::u16string tag = W(name);
        if (ParagraphTypeIsMultiPrice(type)) {
            static const char16_t* const kPriceNames[] = {u"MaterialPrice", u"LaborPrice", u"EquipmentPrice",
                                                          u"SubcontractPrice"};
            const int formatClass = ParagraphTypeFormatClass(type);
            // Leaves the number of price columns once the unit and hours columns are taken off.
            // Five columns with a unit and no hours give n = 4.
            int n = ParagraphTypeColumnCount(type) - (ParagraphTypeHasUnit(type) ? 1 : 0) -
                    (ParagraphTypeHasHours(type) ? 1 : 0);
            if (formatClass >= 2 && formatClass <= 5 && n > 0) {
                // The format class picks one element name, and the first n values are all written
                // under it, so the order here decides which price each repeated element carries.
                // Class 3 with n = 4 writes four LaborPrice elements: material, equipment, labor
                // and total-only unit values. The loop stops at 6, the size of this array.
                const double values[] = {costs.UnitMaterial,  costs.UnitEquipment, costs.UnitLabor,
                                         costs.UnitTotalOnly, costs.TotalMaterial, costs.TotalTotalOnly};
                for (int i = 0; i < n && i < 6; ++i) m_writer.AddTextElement(kPriceNames[formatClass - 2], values[i]);
            }
        } else if (type == CParagraphPT_PAGE::TypeCode) {
            // The cast relies on the type test just above.
            m_writer.AddTextElement(u"Number", static_cast<int32_t>(static_cast<const CParagraphPT_PAGE&>(paragraph).GetPageNumber()));
        } else if (tag == u"HUMLT" || tag == u"HUMLTS" || tag == u"HUMLET") {
            // A total-only record has one price, written as SubcontractPrice in place of the
            // material and labor split. Types with costs that match no branch here get no price
            // element.
            if (costs.IsTotalOnly()) {
                m_writer.AddTextElement(u"SubcontractPrice", costs.UnitTotalOnly.GetValue());
            } else {
                m_writer.AddTextElement(u"MaterialPrice", costs.UnitMaterial.GetValue());
                m_writer.AddTextElement(u"LaborPrice", costs.UnitLabor.GetValue());
                if (tag == u"HUMLET") m_writer.AddTextElement(u"EquipmentPrice", costs.UnitEquipment.GetValue());
            }
        }
    }
    m_writer.EndElement();
}

// Writes only the attributes that are present, in a fixed order, inside the record element the
// caller has open.
void CCostBookXmlExport::WriteAttributesXml(const CParagraphAttributes& a)
{
    if (a.HasUid()) m_writer.AddTextElement(u"RecordId", W(a.GetUid()));
    if (a.HasBold()) {
        m_writer.BeginElement(u"BoldText");
        m_writer.AddAttribute(u"Start", XmlNumber(static_cast<int32_t>(a.GetBoldStart())));
        m_writer.AddAttribute(u"End", XmlNumber(static_cast<int32_t>(a.GetBoldEnd())));
        m_writer.EndElement();
    }
    if (a.HasTabs()) {
        m_writer.BeginElement(u"ColumnTabs");
        m_writer.AddAttribute(u"TabSet", TypeNameOfTag(a.GetTabs()));
        m_writer.EndElement();
    }
    if (a.HasBlockStart()) m_writer.AddTextElement(u"BlockStart", a.GetBlockStart());
    if (a.HasBlockEnd()) m_writer.AddTextElement(u"BlockEnd", a.GetBlockEnd());
    if (a.HasKeywords()) {
        // Keywords go into one element, each in quotes and parted by commas: brick and block
        // become "brick","block".
        std::string list;
        for (const std::string& keyword : a.GetKeywords()) {
            if (!list.empty()) list += ',';
            list += '"' + keyword + '"';
        }
        m_writer.AddTextElement(u"Keywords", W(list));
    }
    if (a.HasUpc()) m_writer.AddTextElement(u"UPC", W(a.GetUpc()));
    if (a.HasBookmark()) m_writer.AddTextElement(u"Bookmark", static_cast<uint32_t>(a.GetBookmark()));
    if (a.HasMatrixId()) m_writer.AddTextElement(u"MatrixID", W(platform::GuidToString(a.GetMatrixId())));
    // A single key is written as a plain Code element without its weight; two or more become Key
    // elements with the weight as Percent. An empty list writes nothing.
    auto keys = [this](const char16_t* element, const CMatrixIdList& list) {
        if (list.GetCount() == 0) return;
        m_writer.BeginElement(element);
        if (list.GetCount() == 1) {
            m_writer.AddTextElement(u"Code", list.GetAt(0).Key);
        } else {
            for (int i = 0; i < list.GetCount(); ++i) {
                m_writer.BeginElement(u"Key");
                m_writer.AddAttribute(u"Code", XmlNumber(list.GetAt(i).Key));
                m_writer.AddAttribute(u"Percent", XmlNumber(list.GetAt(i).Weight));
                m_writer.EndElement();
            }
        }
        m_writer.EndElement();
    };
    if (a.HasMatKeys()) keys(u"MaterialKey", a.GetMatKeys());
    if (a.HasEqpKeys()) keys(u"EquipmentKey", a.GetEqpKeys());
    if (a.HasAdjustments()) {
        const CAdjustmentSet& set = a.GetAdjustments();
        auto factor = [this](const char16_t* element, const CAdjustment& adjustment) {
            if (adjustment.IsEmpty()) return;
            int kind = adjustment.GetKind();
            m_writer.BeginElement(element);
            // A kind outside 0 to 4 is written as INVALID, which also keeps the index inside
            // kStatus.
            m_writer.AddTextElement(u"Status", W(kind >= 0 && kind <= 4 ? kStatus[kind] : kStatus[0]));
            m_writer.AddTextElement(u"Bypass", adjustment.GetExcludeFlag());
            m_writer.AddTextElement(u"Amount", adjustment.GetValue());
            m_writer.EndElement();
        };
        factor(u"MaterialFactor", set.Material);
        factor(u"LaborFactor", set.Labor);
        factor(u"EquipmentFactor", set.Equipment);
    }
    if (a.HasPicture()) {
        m_writer.BeginElement(u"Picture");
        m_writer.AddTextElement(u"Id", static_cast<uint32_t>(a.GetPictureNumber()));
        m_writer.AddTextElement(u"Caption", W(a.GetPictureName()));
        m_writer.EndElement();
    }
    if (a.GetNoMatrix()) m_writer.AddTextElement(u"SkipMatrixApply", true);
}
