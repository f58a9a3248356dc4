/*
 * Turns a paragraph's attribute record into one line of text and back, and stores the record in an
 * archive as that same text. Format writes the items that are set, and Parse clears the record and
 * reads the items one by one, so a new item needs a matching branch in both. ParseFromLine finds
 * the text inside the brackets of a source line and hands it to Parse. Keywords are the one item
 * whose values are quoted, so they go through a field walker that understands quotes and escapes
 * instead of the plain splitting used elsewhere.
 */
#include "costdesk/model/ParagraphAttributes.h"

#include "costdesk/model/AreaFactorClasses.h"
#include "costdesk/model/TextHelpers.h"
#include "costdesk/model/TextFields.h"
#include "platform/archive/archive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Looks at the first two fields only: "7" passes, while "" and "7,8" do not.
bool ExactlyOneField(const std::string& value)
{
    return !SplitField(value, ',', 0).empty() && SplitField(value, ',', 1).empty();
}

bool EqualNoCaseKey(const std::string& key, const char* name) { return platform::EqualNoCase(key, name); }

std::string Item(const char* key, const std::string& value)
{
    return std::string(key) + '(' + value + ')';
}

// Escapes the quote and the backslash, which ForEachQuotedField undoes on reading: the keyword a"b
// is written as "a\"b" and comes back as a"b.
std::string QuoteKeyword(const std::string& keyword)
{
    std::string out = "\"";
    for (char c : keyword) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

std::string CParagraphAttributes::GetMatrixIdText() const
{
    return HasMatrixId() ? platform::GuidToString(m_matrixId) : std::string();
}

// Gives text only when the keys are SKU keys and there is exactly one of them. Field indexes start
// at 0, so this is the third part: "12-34-56" gives "56".
std::string CParagraphAttributes::GetSkuText() const
{
    if (!m_skuFlag || m_matKeys.GetCount() != 1) return std::string();
    return SplitField(m_matKeys.GetAt(0).Text, '-', 2);
}

// Skips whatever is at its unset value, so a default record gives an empty string; IsEmpty relies
// on that. The order of the items is fixed here and does not depend on the order in which they
// were parsed.
std::string CParagraphAttributes::Format() const
{
    std::string out;
    auto add = [&](const std::string& item) {
        if (!out.empty()) out += ';';
        out += item;
    };
    if (m_pictureNumber != 0) add(Item("Picture", std::to_string(m_pictureNumber) + ',' + m_pictureName));
    if (!m_uid.empty()) add(Item("UID", m_uid));
    // Positions are kept from 0 but written from 1. Start 0 and end 4 become Bold(1,5), and start
    // 0 with end 0xFFFF, the whole paragraph, becomes Bold(*).
    if (m_boldStart != 0 || m_boldEnd != 0) {
        if (m_boldStart == 0 && m_boldEnd == 0xFFFF) {
            add("Bold(*)");
        } else {
            // An end of 0xFFFF is written as 65535 without adding 1, so the written end never goes
            // above the 16-bit range.
            int end = m_boldEnd == 0xFFFF ? 65535 : m_boldEnd + 1;
            add(Item("Bold", std::to_string(m_boldStart + 1) + ',' + std::to_string(end)));
        }
    }
    if (m_long) add("Long");
    if (!m_tabs.empty()) add(Item("Tabs", m_tabs));
    if (!m_eqpKeys.IsEmpty()) add(Item("EQPKEY", m_eqpKeys.ToString()));
    // Both kinds of key live in the same list; the flag alone decides the keyword, and Parse sets
    // it again from that keyword.
    if (!m_matKeys.IsEmpty()) add(Item(m_skuFlag ? "SKUKEY" : "MATKEY", m_matKeys.ToString()));
    if (HasMatrixId()) add(Item("MATRIXID", platform::GuidToString(m_matrixId)));
    if (m_bookmark != 0) add(Item("BOOKMARK", std::to_string(m_bookmark)));
    if (!m_upc.empty()) add(Item("UPC", m_upc));
    // At most one of the two block items is written, and a block start takes precedence.
    if (m_blockStart != 0)
        add(Item("BLOCKSTART", std::to_string(m_blockStart)));
    else if (m_blockEnd != 0)
        add(Item("BLOCKEND", std::to_string(m_blockEnd)));
    if (!m_keywords.empty()) {
        std::string list;
        // The set is sorted and free of duplicates, so the same keywords give the same text
        // whatever order they were added in.
        for (const auto& k : m_keywords) {
            if (!list.empty()) list += ',';
            list += QuoteKeyword(k);
        }
        add(Item("KEYWORDS", list));
    }
    if (!m_adjustments.IsEmpty()) {
        if (!m_adjustments.Material.IsEmpty()) add(Item("MATFACT", m_adjustments.Material.ToString()));
        if (!m_adjustments.Labor.IsEmpty()) add(Item("LABFACT", m_adjustments.Labor.ToString()));
        if (!m_adjustments.Equipment.IsEmpty()) add(Item("EQPFACT", m_adjustments.Equipment.ToString()));
    }
    if (m_noMatrix) add("NOMTX");
    if (HasOrigin())
        add(Item("Origin", std::to_string(m_originBook) + ',' + std::to_string(m_originPage) + ',' +
                               std::to_string(m_originRecord)));
    return out;
}

namespace {

// Walks the fields of a separated text in one pass, honouring quotes and escapes: quotes are kept,
// an escaped character is taken as it is (tab and carriage return as a blank), and an escape at the
// very end ends the text. Each field goes to take(index, field), which returns false to stop.
template <typename Take>
void ForEachQuotedField(const std::string& text, char separator, char quote, char escape, Take take)
{
    std::string field;
    int index = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Tested before the quote and the separator, so an escaped quote does not open or close a
        // quoted stretch and an escaped separator does not end the field.
        if (c == escape) {
            if (i + 1 >= text.size()) break;
            char next = text[++i];
            field += (next == '\t' || next == '\r') ? ' ' : next;
            continue;
        }
        if (c == quote) {
            quoted = !quoted;
            field += c;
            continue;
        }
        if (c == separator && !quoted) {
            if (!take(index++, std::move(field))) return;
            // The callback may have moved the string away, so it is cleared to a known state
            // before the next field is collected.
            field.clear();
            continue;
        }
        field += c;
    }
    // The last field has no separator after it and is delivered here, even when empty: "" gives
    // one empty field and "a," gives two.
    take(index, std::move(field));
}

} // namespace

void CParagraphAttributes::ExtractQuotedField(std::string& out, const std::string& text, int index, char separator,
                                              char quote, char escape)
{
    // Clearing first means that a negative index, or one past the last field, gives an empty
    // result. It also means that out and text must not be the same string.
    out.clear();
    if (index < 0) return;
    ForEachQuotedField(text, separator, quote, escape, [&](int i, std::string&& field) {
        if (i != index) return true;
        out = std::move(field);
        return false;
    });
}

// Adds to the set until the list ends or a value is refused; keywords taken before a refusal stay
// in the set.
int CParagraphAttributes::ParseKeywords(const std::string& value)
{
    int result = ParseOk;
    ForEachQuotedField(value, ',', '"', '\\', [&](int index, std::string&& field) {
        // An empty first field is a syntax error, but an empty later one just ends the list:
        // "a,,b" yields only a, with ParseOk.
        if (field.empty()) {
            if (index == 0) result = ParseSyntax;
            return false;
        }
        // Blanks after a comma are dropped before the quotes are looked for, so in "ab", "cd" the
        // second keyword is also unquoted.
        size_t b = field.find_first_not_of(" \t");
        std::string k = b == std::string::npos ? std::string() : field.substr(b);
        if (k.size() >= 2 && k.front() == '"' && k.back() == '"') k = k.substr(1, k.size() - 2);
        // Reached by a field of blanks or by a pair of quotes with nothing between them, since a
        // truly empty field was handled above.
        if (k.empty()) {
            result = ParseBadValue;
            return false;
        }
        m_keywords.insert(std::move(k));
        return true;
    });
    return result;
}

// Returns at once on a syntax error or a bad value, leaving the items before it in the record. An
// unknown item does not stop the loop: "Foo;Long" sets the long flag and returns ParseUnknownItem.
// Empty input returns before Clear, so the record then keeps its old contents.
int CParagraphAttributes::Parse(const std::string& input)
{
    if (input.empty()) return ParseEmpty;
    Clear();
    // Any length: the text may be one this record formatted, which quoting makes longer than what was
    // parsed. The items are taken in one pass, so the work stays linear in the text.
    const std::string_view text(input);
    size_t next = 0; // start of the next item; npos once the last one was taken
    int status = ParseOk;
    // Stays ParseEmpty until one item has been handled, which is how the end of the loop tells
    // "nothing there" from "all read".
    int last = ParseEmpty;
    for (;;) {
        std::string_view field;
        if (next != std::string_view::npos) {
            size_t end = text.find(';', next);
            field = text.substr(next, end == std::string_view::npos ? std::string_view::npos : end - next);
            next = end == std::string_view::npos ? end : end + 1;
        }
        // An empty item ends the text as well as its real end does, so in "Long;;NOMTX" the last
        // item is not read.
        if (field.empty()) return (last == ParseEmpty && status == ParseOk) ? ParseEmpty : status;
        const std::string item = TrimBlanksTabs(field);
        size_t open = item.find('(');
        // The item is trimmed, so the key has no leading blanks; a blank before "(" stays part of it.
        std::string key = item.substr(0, open);
        bool keywords = EqualNoCaseKey(key, "KEYWORDS");
        std::string value;
        if (open != std::string::npos) {
            // A keyword may itself contain parentheses, so the value runs from the first "(" to
            // the closing one at the very end of the item.
            if (keywords) {
                value = item.substr(open + 1);
                if (!value.empty() && value.back() == ')') value.pop_back();
            } else {
                value = GetDelimitedField(item, '(', 1, ')');
            }
        }
        int result = ParseOk;
        // Key, value and the two parentheses must account for the whole item. "UID(ab)" is 3 + 2 +
        // 2 = 7 characters and passes; "UID(ab)x" has 8 and counts as unknown, and so does
        // "Long()", whose empty value adds no 2.
        if (key.size() + value.size() + (value.empty() ? 0 : 2) != item.size()) {
            result = ParseUnknownItem;
        } else if (EqualNoCaseKey(key, "UID")) {
            if (!ExactlyOneField(value)) return ParseSyntax;
            m_uid = TrimBlanksTabs(SplitField(value, ',', 0));
        } else if (EqualNoCaseKey(key, "Picture")) {
            long number = SaturatedLong(SplitField(value, ',', 0));
            // Only the low 16 bits are kept, and 0 stands for no picture, so 65536 is refused
            // while 65537 is stored as 1.
            if ((number & 0xFFFF) == 0) return ParseBadValue;
            std::string name = TrimBlanksTabs(SplitField(value, ',', 1));
            if (name.empty()) return ParseSyntax;
            m_pictureName = name;
            if (!SplitField(value, ',', 2).empty()) return ParseSyntax;
            // Set last, after all three checks, because a non-zero number is what makes the
            // picture count as present.
            m_pictureNumber = static_cast<int32_t>(number & 0xFFFF);
        } else if (EqualNoCaseKey(key, "Bold")) {
            if (value == "*") {
                m_boldStart = 0;
                m_boldEnd = 0xFFFF;
            } else {
                std::string a = SplitField(value, ',', 0), b = SplitField(value, ',', 1);
                if (a.empty() || b.empty() || !SplitField(value, ',', 2).empty()) return ParseSyntax;
                // Back to positions from 0, the reverse of Format: Bold(1,5) gives 0 and 4. A
                // written 0 becomes -1 and is refused.
                long start = SaturatedLong(a) - 1, end = SaturatedLong(b) - 1;
                if (start < 0 || end < 0) return ParseBadValue;
                m_boldStart = static_cast<uint16_t>(start);
                m_boldEnd = static_cast<uint16_t>(end);
            }
        } else if (EqualNoCaseKey(key, "Long")) {
            if (!value.empty()) return ParseSyntax;
            m_long = 1;
        } else if (EqualNoCaseKey(key, "Tabs")) {
            if (!ExactlyOneField(value)) {
                m_tabs.clear();
                return ParseSyntax;
            }
            m_tabs = TrimBlanksTabs(SplitField(value, ',', 0));
        } else if (EqualNoCaseKey(key, "EQPKEY")) {
            if (FAILED(m_eqpKeys.Parse(value))) return ParseBadValue;
        } else if (EqualNoCaseKey(key, "MATKEY") || EqualNoCaseKey(key, "SKUKEY")) {
            m_skuFlag = EqualNoCaseKey(key, "SKUKEY");
            if (FAILED(m_matKeys.Parse(value))) return ParseBadValue;
        } else if (EqualNoCaseKey(key, "MATRIXID")) {
            // Cleared before the checks, so a refused value leaves no matrix id from an earlier
            // item.
            m_matrixId = GUID_NULL;
            if (!ExactlyOneField(value)) return ParseSyntax;
            CLSID id{};
            if (!ResolveAreaFactorClass(TrimBlanksTabs(SplitField(value, ',', 0)), &id)) return ParseBadValue;
            m_matrixId = id;
        } else if (EqualNoCaseKey(key, "BLOCKSTART") || EqualNoCaseKey(key, "BLOCKEND")) {
            if (!ExactlyOneField(value)) return ParseSyntax;
            long n = SaturatedLong(SplitField(value, ',', 0));
            // Zero means "no block" in the record, so it cannot be a block number.
            if (n == 0) return ParseBadValue;
            (EqualNoCaseKey(key, "BLOCKSTART") ? m_blockStart : m_blockEnd) = static_cast<int32_t>(n);
        } else if (keywords) {
            int r = ParseKeywords(value);
            if (r != ParseOk) return r;
        } else if (EqualNoCaseKey(key, "UPC")) {
            if (!ExactlyOneField(value)) return ParseSyntax;
            m_upc = SplitField(value, ',', 0);
        } else if (EqualNoCaseKey(key, "BOOKMARK")) {
            if (!ExactlyOneField(value)) return ParseSyntax;
            m_bookmark = static_cast<int32_t>(SaturatedLong(SplitField(value, ',', 0)));
        } else if (EqualNoCaseKey(key, "MATFACT") || EqualNoCaseKey(key, "LABFACT") ||
                   EqualNoCaseKey(key, "EQPFACT")) {
            if (!ExactlyOneField(value)) return ParseSyntax;
            CAdjustment adj = CAdjustment::FromString(SplitField(value, ',', 0));
            if (EqualNoCaseKey(key, "MATFACT"))
                m_adjustments.Material = adj;
            else if (EqualNoCaseKey(key, "LABFACT"))
                m_adjustments.Labor = adj;
            else
                m_adjustments.Equipment = adj;
        } else if (EqualNoCaseKey(key, "NOMTX")) {
            if (!value.empty()) return ParseSyntax;
            m_noMatrix = true;
        } else if (EqualNoCaseKey(key, "Origin")) {
            std::string f[3];
            for (int i = 0; i < 3; ++i) {
                f[i] = TrimBlanksTabs(SplitField(value, ',', i));
                if (f[i].empty()) return ParseSyntax;
                long n = SaturatedLong(f[i]);
                if (i == 0)
                    m_originBook = static_cast<uint16_t>(n);
                else if (i == 1)
                    m_originPage = static_cast<uint16_t>(n);
                else
                    m_originRecord = static_cast<uint32_t>(std::strtoul(f[i].c_str(), nullptr, 10));
            }
            // A fourth field makes the whole item invalid, and the three numbers already stored
            // are taken back.
            if (!SplitField(value, ',', 3).empty()) {
                SetOrigin(0, 0, 0);
                return ParseSyntax;
            }
        } else {
            result = ParseUnknownItem;
        }
        last = result;
        // The first unknown item fixes the status; good items after it do not reset it.
        if (status == ParseOk && last == ParseUnknownItem) status = ParseUnknownItem;
    }
}

int CParagraphAttributes::ParseFromLine(const std::string& sourceLine, CParagraphAttributes& record, int typeCode,
                                        const std::string& /*text*/, bool strict)
{
    auto group = [&](int n) { return GetDelimitedField(sourceLine, '[', n, ']'); };
    // Checked before the record is touched: with a second group, or with no first group, the
    // caller's record keeps its contents.
    if (!group(2).empty()) return ParseSecondGroup;
    std::string first = group(1);
    if (first.empty()) return ParseEmpty;
    record.Clear();
    int status = record.Parse(first);
    // Without strict, unknown items are passed over and the rest of the group counts as good.
    if (status == ParseUnknownItem && !strict) status = ParseOk;
    if (status != ParseOk) return status;
    // Long is accepted for type code 0 only. The record is already filled when this status is
    // returned.
    if (record.IsLong() && typeCode != 0) return ParseLongNotText;
    return status;
}

// Drops everything from the first "[" on, including text after the closing bracket.
std::string CParagraphAttributes::StripAttributeTag(const std::string& line)
{
    size_t p = line.find('[');
    return p == std::string::npos ? line : line.substr(0, p);
}

// Writes schema 3 only, but still reads schema 2, where the fields were stored one by one. Loading
// expects a new record: schema 2 sets just the fields it reads, and an empty schema 3 text changes
// nothing.
void CParagraphAttributes::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(3);
        ar << Format();
        return;
    }
    uint32_t schema = 0;
    ar >> schema;
    if (schema == 3) {
        Parse(ar.ReadString());
    } else if (schema == 2) {
        // The reads must keep this order, which is the layout of the stored data.
        m_pictureName = ar.ReadString();
        ar >> m_pictureNumber >> m_boldStart >> m_boldEnd >> m_long;
        m_tabs = ar.ReadString();
        m_matKeys.RemoveAll();
        m_matKeys.Serialize(ar);
        m_eqpKeys.RemoveAll();
        m_eqpKeys.Serialize(ar);
        // The record is stored again as text: entries no text can carry would end the reload there,
        // losing every later item, so they go now.
        m_matKeys.RemoveEntriesWithoutTextForm();
        m_eqpKeys.RemoveEntriesWithoutTextForm();
    } else {
        throw CArchiveException(CArchiveException::badSchema);
    }
}

// Matrix id, block numbers, UPC, keywords, bookmark and the SKU flag take no part in the
// comparison.
bool CParagraphAttributes::operator==(const CParagraphAttributes& o) const
{
    return m_pictureName == o.m_pictureName && m_pictureNumber == o.m_pictureNumber &&
           m_boldStart == o.m_boldStart && m_boldEnd == o.m_boldEnd && m_long == o.m_long && m_tabs == o.m_tabs &&
           m_eqpKeys.SameAs(o.m_eqpKeys) && m_matKeys.SameAs(o.m_matKeys) && m_adjustments == o.m_adjustments &&
           m_noMatrix == o.m_noMatrix && m_uid == o.m_uid && SameOrigin(o);
}
