/*
 * Answers questions about paragraph type codes from one constant table. The accessors go through
 * Row, which uses the code as an index, while ForEachParagraphType and ParagraphTypeFromTag walk
 * the rows and report the code stored in them. Both views agree only while each row stands at the
 * position of its own code, so a new type goes at the end with the next number. Nothing here
 * changes at run time, and the strings handed out are static ones that callers must not free.
 */
#include "costdesk/model/ParagraphTypes.h"

#include <cctype>
#include <cstring>

namespace {

// The table gives one row per code. Its size comes from PARAGRAPH_TYPE_COUNT, so raising that
// constant without adding a row leaves a zero-filled one: code 0, an empty tag and null strings.
struct ParagraphTypeRow {
    int code;
    // Room for seven characters and the terminator, which SUBHEAD and TNOEDIT use up fully; a
    // longer tag won't compile.
    char tag[8];
    // Null for many rows, such as OVHD and the Z rows.
    const char* name;
    // Apart from columnCount and formatClass these are flags, read as zero or nonzero. In every
    // row isGenerated and isEditable are opposites, and a row with hours also has a unit; keep
    // both true when adding one.
    int isCost, isMultiPrice, hasHours, hasUnit, columnCount, formatClass, keepTogether, isGenerated,
        isEditable, wordWraps, hasCosts, hasDisplayText;
    // Null for the Z rows, which name no class.
    const char* className;
    // 1 except for CTIN and 6HUTS, which carry 2.
    int firstVersion;
};

// clang-format off
const ParagraphTypeRow kRows[PARAGRAPH_TYPE_COUNT] = {
//   code tag        name           Cost Mul Hrs Unit Cols Fmt Keep Gen Edit Wrap Costs Disp class                              ver
    { 0, "TXT",     "TEXT",        0,  0,  0,  0,  0,  1,  0,  0,  1,  1,  0,  0, "CParagraphPT_TEXT",                1},
    { 1, "PAGE",    "PAGE",        0,  0,  0,  0,  0,  1,  1,  1,  0,  0,  1,  0, "CParagraphPT_PAGE",                1},
    { 2, "HDR1",    "HEADER",      0,  0,  0,  0,  0,  1,  1,  1,  0,  0,  0,  1, "CParagraphPT_HEADING1",            1},
    { 3, "SUBHEAD", "SUBHEAD",     0,  0,  0,  0,  0,  1,  1,  1,  0,  0,  1,  1, "CParagraphPT_HEADING2",            1},
    { 4, "2M",      "TWO_M",       1,  1,  0,  0,  2,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_2M",             1},
    { 5, "3E",      "THREE_E",     1,  1,  0,  0,  3,  4,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_3E",             1},
    { 6, "3M",      "THREE_M",     1,  1,  0,  0,  3,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_3M",             1},
    { 7, "3UM",     "U_TWO_M",     1,  1,  0,  1,  3,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_U2M",            1},
    { 8, "4L",      "FOUR_L",      1,  1,  0,  0,  4,  3,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_4L",             1},
    { 9, "4M",      "FOUR_M",      1,  1,  0,  0,  4,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_4M",             1},
    {10, "Z1",      nullptr,       1,  0,  0,  0,  4,  0,  1,  0,  1,  0,  1,  0, nullptr,                            1},
    {11, "Z2",      nullptr,       1,  0,  0,  1,  4,  0,  1,  0,  1,  0,  1,  0, nullptr,                            1},
    {12, "4UM",     "U_THREE_M",   1,  1,  0,  1,  4,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_U3M",            1},
    {13, "5HUM",    "HU_THREE_M",  1,  1,  1,  1,  5,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_HU3M",           1},
    {14, "5HUT",    "HUMLT",       1,  0,  1,  1,  5, 10,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_HUMLT",          1},
    {15, "5M",      "FIVE_M",      1,  1,  0,  0,  5,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_5M",             1},
    {16, "5UM",     "U_FOUR_M",    1,  1,  0,  1,  5,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_U4M",            1},
    {17, "Z3",      nullptr,       1,  0,  1,  1,  5,  0,  1,  0,  1,  0,  1,  0, nullptr,                            1},
    {18, "Z4",      nullptr,       1,  0,  1,  1,  5,  0,  1,  0,  1,  0,  1,  0, nullptr,                            1},
    {19, "6HUET",   "HUMLET",      1,  0,  1,  1,  6, 11,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_HUMLET",         1},
    {20, "6M",      "SIX_M",       1,  1,  0,  0,  6,  2,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_6M",             1},
    {21, "Z4",      nullptr,       1,  0,  1,  1,  0,  0,  1,  0,  1,  0,  1,  0, nullptr,                            1},
    {22, "SMKR",    nullptr,       0,  0,  0,  0,  0, 11,  1,  0,  1,  0,  1,  0, "CParagraphPT_SUBTOTAL_MARKER",     1},
    {23, "OVHD",    nullptr,       0,  0,  0,  0,  0,  7,  1,  1,  0,  0,  1,  0, "CParagraphPT_MARKUP_OVERHEAD",     1},
    {24, "PROF",    nullptr,       0,  0,  0,  0,  0,  8,  1,  1,  0,  0,  1,  0, "CParagraphPT_MARKUP_PROFIT",       1},
    {25, "AUTO",    nullptr,       0,  0,  0,  0,  0,  1,  1,  1,  0,  0,  0,  0, "CParagraphPT_AUTOMATIC_LINE",      1},
    {26, "ECST",    nullptr,       1,  0,  1,  1,  0, 11,  1,  0,  1,  0,  1,  0, "CParagraphPT_ESTCOST",             1},
    {27, "ETTL",    nullptr,       0,  0,  0,  0,  0,  5,  1,  1,  0,  0,  1,  0, "CParagraphPT_ESTIMATE_TOTAL",      1},
    {28, "ELST",    nullptr,       0,  0,  0,  0,  0,  1,  1,  1,  0,  0,  0,  0, "CParagraphPT_ESTIMATE_LAST",       1},
    {29, "DIVD",    nullptr,       0,  0,  0,  0,  0,  1,  1,  1,  0,  1,  0,  0, "CParagraphPT_DIVIDER",             1},
    {30, "ETMM",    nullptr,       0,  0,  0,  0,  0,  0,  1,  1,  0,  0,  1,  0, "CParagraphPT_EST_TOTAL_MMLE",      1},
    {31, "ETTO",    nullptr,       0,  0,  0,  0,  0,  0,  1,  1,  0,  0,  1,  0, "CParagraphPT_EST_TOTAL_SUBS",      1},
    {32, "LINE",    "GRAPHICLINE", 0,  0,  0,  0,  0,  1,  1,  1,  0,  1,  0,  1, "CParagraphPT_GRAPHIC_LINE",        1},
    {33, "SUBT",    nullptr,       0,  0,  0,  0,  0,  6,  1,  1,  0,  0,  1,  0, "CParagraphPT_ESTIMATE_SUBTOTAL",   1},
    {34, "TAXM",    nullptr,       0,  0,  0,  0,  0,  6,  1,  1,  0,  0,  1,  0, "CParagraphPT_TAX_MATERIALS",       1},
    {35, "TAXL",    nullptr,       0,  0,  0,  0,  0,  6,  1,  1,  0,  0,  1,  0, "CParagraphPT_TAX_LABOR",           1},
    {36, "TAXE",    nullptr,       0,  0,  0,  0,  0,  6,  1,  1,  0,  0,  1,  0, "CParagraphPT_TAX_EQUIPMENT",       1},
    {37, "TAXS",    nullptr,       0,  0,  0,  0,  0,  6,  1,  1,  0,  0,  1,  0, "CParagraphPT_TAX_SUBS",            1},
    {38, "TAXC",    nullptr,       0,  0,  0,  0,  0,  6,  1,  1,  0,  0,  1,  0, "CParagraphPT_TAX_CONTRACT",        1},
    {39, "EGT",     nullptr,       0,  0,  0,  0,  0,  5,  1,  1,  0,  0,  1,  0, "CParagraphPT_GRAND_TOTAL",         1},
    {40, "TNOEDIT", "TEXTNOEDIT",  0,  0,  0,  0,  0,  1,  1,  1,  0,  0,  0,  0, "CParagraphPT_TEXT_NOEDIT",         1},
    {41, "4UT",     "U_THREE_S",   1,  1,  0,  1,  3,  5,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_U3T",            1},
    {42, "CTIN",    nullptr,       0,  0,  0,  0,  0,  9,  1,  1,  0,  0,  1,  0, "CParagraphPT_MARKUP_CONTINGENCY",  2},
    {43, "6HUTS",   "HUMLTS",      1,  0,  1,  1,  6, 12,  1,  0,  1,  0,  1,  0, "CParagraphPT_COST_HUMLTS",         2},
};
// clang-format on

// Callers pass codes from the table; anything else reads the text row, never outside it.
const ParagraphTypeRow& Row(int code)
{
    // The check comes before the index, so -1, the "not found" answer of ParagraphTypeFromTag,
    // reads as type 0. Callers who need to tell the two apart must test for -1 first.
    return kRows[(code >= 0 && code < PARAGRAPH_TYPE_COUNT) ? code : 0];
}

} // namespace

// Narrower than ParagraphTypeHasCosts: each cost row has costs, but PAGE and SUBT have costs
// without being cost rows.
bool ParagraphTypeIsCost(int code) { return Row(code).isCost != 0; }
// Set only on cost rows, though not on all of them: 5M has it, 5HUT and ECST don't.
bool ParagraphTypeIsMultiPrice(int code) { return Row(code).isMultiPrice != 0; }
bool ParagraphTypeHasHours(int code) { return Row(code).hasHours != 0; }
bool ParagraphTypeHasUnit(int code) { return Row(code).hasUnit != 0; }
// Can't be worked out from the tag or the cost flag: 4UT has 3 columns, and ECST is a cost row
// with 0.
int ParagraphTypeColumnCount(int code) { return Row(code).columnCount; }
// Not unique to a type: 6HUET, SMKR and ECST share 11, and 0 occurs on the Z rows as well as on
// ETMM and ETTO.
int ParagraphTypeFormatClass(int code) { return Row(code).formatClass; }
// True for every row but TXT, so an unknown code, which reads that row, answers false.
bool ParagraphTypeKeepTogether(int code) { return Row(code).keepTogether != 0; }
bool ParagraphTypeIsGenerated(int code) { return Row(code).isGenerated != 0; }
bool ParagraphTypeIsEditable(int code) { return Row(code).isEditable != 0; }
bool ParagraphTypeWordWraps(int code) { return Row(code).wordWraps != 0; }
bool ParagraphTypeHasCosts(int code) { return Row(code).hasCosts != 0; }
bool ParagraphTypeHasDisplayText(int code) { return Row(code).hasDisplayText != 0; }
// May return null, so test it before building a string from it.
const char* ParagraphTypeName(int code) { return Row(code).name; }
// Never null, unlike the name and class name, because the tag is an array inside the row.
const char* ParagraphTypeTag(int code) { return Row(code).tag; }
const char* ParagraphTypeClassName(int code) { return Row(code).className; }
int ParagraphTypeFirstVersion(int code) { return Row(code).firstVersion; }
int GetParagraphTypeCount() { return PARAGRAPH_TYPE_COUNT; }

// Visits the rows in table order. A callback that returns 0 ends the walk at once and makes the
// result 0, the same answer as for a null callback; 1 means every row was visited.
int ForEachParagraphType(int (*callback)(int code, void* context), void* context)
{
    if (!callback) return 0;
    for (const auto& row : kRows)
        if (callback(row.code, context) == 0) return 0;
    return 1;
}

// Finds the type whose tag begins the text, ignoring the case of the text; whatever follows the
// tag is ignored, so "3um-x" gives 7. It has no first-letter shortcuts as FindTaggedLinePrototype
// has: "TEXT" gives -1 here but type 0 there.
int ParagraphTypeFromTag(const char* text)
{
    if (!text) return -1;
    size_t textLen = std::strlen(text);
    for (const auto& row : kRows) {
        size_t tagLen = std::strlen(row.tag);
        // An empty tag would match any text, and a text shorter than the tag can't hold it: "TAX"
        // doesn't reach TAXM. The length test also keeps the loop below inside the text.
        if (tagLen == 0 || textLen < tagLen) continue;
        bool match = true;
        for (size_t i = 0; i < tagLen && match; ++i)
            match = std::toupper(static_cast<unsigned char>(text[i])) == static_cast<unsigned char>(row.tag[i]);
        // The first matching row wins. Z4 stands in the table twice, so it gives 18 and never 21.
        if (match) return row.code;
    }
    return -1;
}
