/*
 * Drives entity objects from a table (m_table) of field rules and steps. Values live as text in
 * m_values, indexed like the rules, and Let passes each one through ApplyRule before storing it.
 * ParseTopLevel finds the wanted answer, then ReadSteps walks the read steps, sending field values
 * to Let and blocks to the object Member returns, with one start and cursor carried through by
 * reference. Dump walks its own list of steps over the same values and members.
 */
#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/CrLf.h"

#include "jobcost/qbxmlkit/ErrorNumbers.h"
#include "jobcost/qbxmlkit/basCommonProcs.h"
#include "jobcost/qbxmlkit/basGlobals.h"
#include "jobcost/qbxmlkit/basValidations.h"

#include <algorithm>
#include <limits>

namespace qbxmlkit {

namespace {


// Clamps instead of casting straight: 40000 becomes 32767, where a bare cast would wrap to -25536,
// and a negative limit becomes 0.
int16_t Limit16(int32_t limit)
{
    return static_cast<int16_t>(std::clamp<int32_t>(limit, 0, std::numeric_limits<int16_t>::max()));
}

// Blanks, tabs and line feeds are dropped; what remains must be one decimal number (sign, digits,
// one point, exponent) or nothing, which counts as 0. Anything else is refused rather than cut to
// its leading number, which would store another amount.
std::string ConvertedAmount(const std::string& given)
{
    std::string text;
    for (char c : given)
        if (c != ' ' && c != '\t' && c != '\n') text += c;
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." or a
    // lone sign does not.
    bool whole = mantissa > 0;
    if (whole && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        whole = digits() > 0;
    }
    // Must come before the refusal below, because an empty text has no digits and leaves whole
    // false.
    if (text.empty()) return Format(0.0, "#.00");
    // i stops at the first character that does not fit: "12x" ends with i at 2 of 3 and is
    // refused, as is "1e", whose exponent has no digits.
    if (!whole || i != text.size()) {
        // Clears any COM error object still pending on this thread before the new error is raised.
        platform::com::SetErrorInfo(0, nullptr);
        RaiseError(TYPE_AMOUNT, "QbXmlKit.basValidations.CheckAMTTYPE",
                   "The value '" + given + "' is not an allowable AMTTYPE value." +
                       "  Please refer to the qbXML specifications.");
    }
    return Format(Val(text), "#.00");
}

} // namespace

std::string ApplyRule(const FieldRule& rule, const std::string& given)
{
    // Trimming comes first, so outer blanks do not count against a length limit.
    std::string value = rule.trim ? Trim(given) : given;
    switch (rule.rule) {
    case Rule::Plain: return value;
    case Rule::STR: return CheckSTRTYPE(value, Limit16(rule.limit), false);
    case Rule::STRCut: return CheckSTRTYPE(value, Limit16(rule.limit), true);
    case Rule::ID: return CheckIDTYPE(value);
    case Rule::DATETIME: return CheckDATETIMETYPE(value);
    case Rule::DeliveryMethod: return CheckDeliveryMethod(value);
    case Rule::DetailAccountType: return CheckDetailAccountType(value);
    case Rule::BOOL: return CheckBOOLTYPE(value);
    case Rule::AMT: return CheckAMTTYPE(value);
    case Rule::AMTConverted: return CheckAMTTYPE(ConvertedAmount(value));
    case Rule::PRICE: return CheckPRICETYPE(value);
    case Rule::QUAN: return CheckQUANTYPE(value);
    case Rule::PERCENT: return CheckPERCENTTYPE(value);
    case Rule::DATE: return CheckDATETYPE(value);
    case Rule::JobStatus: return CheckJobStatus(value);
    case Rule::AccountType: return CheckAccountType(value);
    case Rule::WageType: return CheckWageType(value);
    case Rule::IntRange: return CheckINTTYPE(value, 2, rule.limit, rule.minimum);
    case Rule::IntConvert: return CheckINTTYPE(value, 0, 0, 0);
    case Rule::WholeNumber: return CheckWholeNumber(value, rule.limit);
    case Rule::BlankOrComma: {
        std::string trimmed = Trim(value);
        return trimmed.empty() || trimmed == "," ? std::string() : value;
    }
    }
    return value;
}

std::string EntityBase::UnEscaped(size_t field) const { return XMLUnEscape(m_values[field]); }

void EntityBase::Let(size_t field, const std::string& value)
{
    // A refused value throws here, so the old value stays and Changed is not called; Changed
    // otherwise runs with the new value already stored.
    m_values[field] = ApplyRule(m_table.fields[field], value);
    Changed(field);
}

// An entity whose table has steps other than fields must override this, or reading and dumping
// them raises errObjectNotSet.
EntityMember EntityBase::Member(size_t) { RaiseRuntimeError(errObjectNotSet); }

void EntityBase::ReadSteps(std::span<const EntityStep> steps, const std::string& text, int32_t& start,
                           int32_t& cursor, const std::string& requiredPath, bool plain)
{
    for (const EntityStep& step : steps) {
        if (step.kind == EntityStep::Field) {
            const FieldRule& rule = m_table.fields[step.index];
            std::string value = getElementValue(text, rule.name, start, cursor, step.required,
                                                step.required ? requiredPath : std::string());
            // With plain set, the rule sees the unescaped text, so "&amp;" counts as one character
            // against a limit, not five.
            Let(step.index, plain ? XMLUnEscape(value) : value);
            continue;
        }
        // start still holds what the step before left. A skipped step does not change it, so
        // several such steps in a row are skipped together.
        if (step.onlyIfAbsent && start != 0) continue;
        EntityMember member = Member(step.index);
        const std::string path = step.required ? requiredPath : std::string();
        // An address is read without the required flag or path, while a block gets requiredPath
        // even when its step is not required.
        if (member.address)
            detail::ReadAddress(*member.address, step.name, text, start, cursor, plain);
        else if (member.reference)
            member.reference->ParseRs(step.name, text, start, cursor, step.required, path);
        else if (member.block)
            member.block->ParseRs(step.name, text, start, cursor, requiredPath);
        else
            RaiseRuntimeError(errObjectNotSet);
    }
}

int32_t EntityBase::ParseTopLevel(const std::string& text, std::optional<int32_t> startPoint, bool repeating,
                                  bool* read)
{
    if (read) *read = false;
    // Positions are 1-based as in InStr, so a missing start or one below 1 becomes 1.
    int32_t position = startPoint && *startPoint >= 1 ? *startPoint : 1;
    const std::string block = std::string("<") + m_table.block + ">";
    const std::string& wanted = m_values[static_cast<size_t>(m_table.requestIdField)];
    for (;;) {
        if (InStr(position, text, block) == 0) return position;
        // Searched from position, not from the block just found, so an id written ahead of the
        // block is seen.
        int32_t attribute = InStr(position, text, "requestID=");
        if (attribute == 0) return position;
        int32_t open = InStr(attribute, text, "\"");
        if (open == 0) return position;
        // A value without its closing quote ends the search: nothing after it is an answer.
        int32_t close = InStr(open + 1, text, "\"");
        if (close == 0) return position;
        // open is the 1-based place of the quote, which as a 0-based index is the character after
        // it. In <R requestID="7"> open is 14 and close 16, so substr(14, 1) gives "7".
        std::string id = text.substr(static_cast<size_t>(open), static_cast<size_t>(close - open - 1));
        position = close;
        if (wanted.empty() || id == wanted) break;
        // Without repeating, the first id that differs ends the search, and read stays false.
        if (!repeating) return position;
    }
    int32_t start = 0;
    int32_t cursor = position;
    if (read) *read = true;
    ReadSteps(m_table.read, text, start, cursor, block);
    AfterRead(text, start, cursor);
    return cursor;
}

// Returns 0 when the block is absent, the starting position when an answer was read, and otherwise
// where the search ended. After a successful read the result is therefore not the end of the
// reading.
int32_t EntityBase::ParseTopLevelOnce(const std::string& text, std::optional<int32_t> startPoint)
{
    int32_t start = startPoint && *startPoint >= 1 ? *startPoint : 1;
    if (InStr(start, text, std::string("<") + m_table.block + ">") == 0) return 0;
    bool read = false;
    int32_t ended = ParseTopLevel(text, start, false, &read);
    return read ? start : ended;
}

std::string EntityBase::Dump()
{
    std::string out = m_table.title;
    for (const EntityStep& step : m_table.dump) {
        if (step.kind == EntityStep::Field) {
            bool tab = static_cast<int>(step.index) != m_table.untabbedField;
            // The line break leads each entry, so the dump ends without one. A field City holding
            // Troy adds a break, City, a break, a TAB and Troy.
            out += kCrLf + std::string(m_table.fields[step.index].name) + kCrLf + (tab ? "\t" : "") +
                   m_values[step.index];
            continue;
        }
        EntityMember member = Member(step.index);
        // The last branch always throws; its empty string only gives the conditional expression a
        // type.
        std::string inner = member.address     ? member.address->PrintOut()
                            : member.reference ? member.reference->PrintOut()
                            : member.block     ? member.block->PrintOut()
                                               : (RaiseRuntimeError(errObjectNotSet), std::string());
        out += kCrLf + std::string(step.name) + ":" + kCrLf + inner + kCrLf + "/" + step.name;
    }
    return out;
}

} // namespace qbxmlkit
