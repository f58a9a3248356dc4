// The pattern every entity class follows, as data: a class declares one table of its text fields
// (name, trim, check, limit) and the order in which its answer block is read and its dump written;
// EntityBase walks the tables for the setters, ParseRs and PrintOut.
//
// A setter trims when the field says so, passes the value to its check and stores what the check
// returns; a refusal raises the check's error and keeps the old value. Reading goes through the
// same setters, so a value read from an answer is checked like any other but keeps its entities.
#pragma once

#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/ItemKit.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qbxmlkit {

// How a field's setter checks its value (basValidations.h).
enum class Rule : uint8_t {
    Plain,             // stored as given
    STR,               // CheckSTRTYPE with the limit (0: none), never cut
    STRCut,            // CheckSTRTYPE with the limit, a longer value cut to it
    ID,                // CheckIDTYPE
    DATETIME,          // CheckDATETIMETYPE
    DeliveryMethod,    // CheckDeliveryMethod
    DetailAccountType, // CheckDetailAccountType
    BOOL,              // CheckBOOLTYPE
    AMT,               // CheckAMTTYPE
    AMTConverted,      // a whole number text (blanks ignored) as "#.00", then CheckAMTTYPE; "" gives ".00"
    PRICE,             // CheckPRICETYPE
    QUAN,              // CheckQUANTYPE
    PERCENT,           // CheckPERCENTTYPE
    DATE,              // CheckDATETYPE
    JobStatus,         // CheckJobStatus
    AccountType,       // CheckAccountType
    WageType,          // CheckWageType
    IntRange,          // CheckINTTYPE, minimum..limit
    IntConvert,        // CheckINTTYPE, conversion only
    WholeNumber,       // CheckWholeNumber, at most limit characters (0: any)
    BlankOrComma,      // stored as given, but "" when it trims to "" or ","
};

struct FieldRule {
    const char* name; // the property, and the element it is read from
    bool trim;
    Rule rule;
    int32_t limit = 0;
    int32_t minimum = 0;
};

// One step of reading or dumping: a field, or an object member under its element name (reading)
// or its dump title without the colon ("BILLADDRESS").
struct EntityStep {
    enum Kind : uint8_t { Field, Member };
    Kind kind;
    uint8_t index;
    const char* name = nullptr; // a member's name; unused for fields
    bool required = false;      // read as required, named by the block path
    bool onlyIfAbsent = false;  // a member read only when the one before found no block (start 0)
};

constexpr EntityStep FieldStep(uint8_t index, bool required = false)
{
    return {EntityStep::Field, index, nullptr, required, false};
}
constexpr EntityStep MemberStep(uint8_t index, const char* name, bool required = false, bool onlyIfAbsent = false)
{
    return {EntityStep::Member, index, name, required, onlyIfAbsent};
}

struct EntityTable {
    const char* title;                 // first line of the dump
    const char* block;                 // the answer block a top-level entity reads ("CustomerRet"), or null
    std::span<const FieldRule> fields;
    std::span<const EntityStep> read;
    std::span<const EntityStep> dump;
    int requestIdField = -1;           // the field ParseTopLevel matches answers against
    int untabbedField = -1;            // the field whose dump value has no TAB
};

// An object member as reading and dumping see it: an address, a reference or a sales block (all
// null after an outside Class_Terminate).
struct EntityMember {
    IQltAddress* address = nullptr;
    IListReference* reference = nullptr;
    ISalesBlock* block = nullptr;
};

// The value a field's setter stores (trimmed and checked), or its check's error.
std::string ApplyRule(const FieldRule& rule, const std::string& value);

class EntityBase {
public:
    explicit EntityBase(const EntityTable& table) : m_table(table), m_values(table.fields.size()) {}
    virtual ~EntityBase() = default;

protected:
    const std::string& Value(size_t field) const { return m_values[field]; }
    std::string UnEscaped(size_t field) const;
    // The setter of a field: ApplyRule, store, then Changed.
    void Let(size_t field, const std::string& value);
    // Stores without a check (fields derived by the class itself).
    void Store(size_t field, std::string value) { m_values[field] = std::move(value); }
    // After a field was stored through Let.
    virtual void Changed(size_t) {}
    // The member of that index; the default has none.
    virtual EntityMember Member(size_t index);

    // Reads steps from the cursor: fields through Let (unescaped once first when plain is set),
    // required fields named by requiredPath; members by their own reading. Members that are null
    // raise 91.
    void ReadSteps(std::span<const EntityStep> steps, const std::string& text, int32_t& start, int32_t& cursor,
                   const std::string& requiredPath, bool plain = false);
    // The top-level reading: finds the block whose answer's requestID matches RequestID (any when
    // it is empty; the repeating form tries answer after answer, the single form only the first),
    // then reads the table's steps from the closing quote of that requestID. Returns where reading
    // or the search ended.
    // read, when given, tells whether a block was read.
    int32_t ParseTopLevel(const std::string& text, std::optional<int32_t> startPoint, bool repeating,
                          bool* read = nullptr);
    // The single-attempt reading that answers with its start: 0 without the block tag after the
    // start, the start after a read, else where the search ended.
    int32_t ParseTopLevelOnce(const std::string& text, std::optional<int32_t> startPoint);
    // After ParseTopLevel read the table's steps, with the positions it reached.
    virtual void AfterRead(const std::string&, int32_t&, int32_t&) {}
    // The table's dump.
    std::string Dump();

    const EntityTable& m_table;

private:
    std::vector<std::string> m_values;
};

// A member that must be there: 91 when it was released.
template <class T>
T& Require(const ComPtr<T>& member)
{
    if (!member) RaiseRuntimeError(errObjectNotSet);
    return *member.Get();
}

} // namespace qbxmlkit
