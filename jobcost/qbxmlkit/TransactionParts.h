// What the estimate and the invoice share: the line and line-group classes over their field
// tables, the line collection with its reader of an answer's line blocks, the reading of group
// blocks, and failure suppression. Internal to the kit; Traits name one transaction's interfaces,
// tags, paths and titles (QltEstimate.cpp, QltInvoice.cpp).
#pragma once

#include "jobcost/qbxmlkit/CollectionObject.h"
#include "jobcost/qbxmlkit/EntityPattern.h"
#include "jobcost/qbxmlkit/TextSearch.h"
#include "jobcost/qbxmlkit/basCommonProcs.h"
#include "jobcost/qbxmlkit/CrLf.h"

#include <algorithm>
#include <string>

namespace qbxmlkit::detail {


// Runs step; when suppressed, a failure ends only the step and its number is returned (0 when it
// succeeded). Unsuppressed failures reach the caller.
template <class Step>
int32_t Attempt(bool suppressed, Step&& step)
{
    if (!suppressed) {
        step();
        return 0;
    }
    try {
        step();
    } catch (const _com_error& e) {
        return ErrNumber(e);
    }
    return 0;
}

// The dump sections of a line collection, one per line, each between title ":" and "/" title.
template <class LineCol>
std::string LineSections(LineCol& lines, const char* title)
{
    std::string out;
    for (int32_t i = 1, n = lines.Count(); i <= n; ++i)
        out += kCrLf + std::string(title) + ":" + kCrLf + lines.Item(i)->PrintOut() +
               kCrLf + "/" + title;
    return out;
}

template <class Class, class Interface>
ComPtr<Interface> CreateTransactionPart()
{
    ComPtr<Interface> object;
    platform::com::CreateComObject<Class>(Interface::kIID, object.OutPtr());
    return object;
}

// --- Line -----------------------------------------------------------------------------------------

// The fields every line has, at these places of its table; a transaction's own follow.
enum LineField : uint8_t { lfTxnLineID, lfDesc, lfQuantity, lfRate, lfRatePercent, lfAmount, lfOwnFields };
enum LineMember : uint8_t { lmItemRef, lmClassRef, lmSalesTaxCodeRef };

// A line: its three references, its item type and the fields both transactions share. Reading
// takes the table's steps with the line's path for required elements.
template <class Traits>
class TransactionLine : public platform::com::ComObject<typename Traits::Line>, protected EntityBase {
public:
    TransactionLine() : EntityBase(Traits::kLineTable) { Class_Initialize(); }

    ComPtr<IQltItemRef> ItemRef() override { return m_itemRef; }
    void ItemRef(IQltItemRef* value) override { m_itemRef = ComPtr<IQltItemRef>(value); }
    ComPtr<IQltClassRef> ClassRef() override { return m_classRef; }
    void ClassRef(IQltClassRef* value) override { m_classRef = ComPtr<IQltClassRef>(value); }
    ComPtr<IQltSalesTaxCodeRef> SalesTaxCodeRef() override { return m_taxCodeRef; }
    void SalesTaxCodeRef(IQltSalesTaxCodeRef* value) override { m_taxCodeRef = ComPtr<IQltSalesTaxCodeRef>(value); }
    void Class_Initialize() final
    {
        m_itemRef = NewQltTypedRef<QltItemRefTraits>();
        m_classRef = NewQltTypedRef<QltClassRefTraits>();
        m_taxCodeRef = NewQltTypedRef<QltSalesTaxCodeRefTraits>();
        m_itemType = udUnknown;
    }
    void Class_Treminate() override
    {
        m_itemRef = nullptr;
        m_classRef = nullptr;
        m_taxCodeRef = nullptr;
    }
    udItemType ItemType() override { return m_itemType; }
    void ItemType(udItemType value) override { m_itemType = value; }
    std::string TxnLineID() override { return Value(lfTxnLineID); }
    void TxnLineID(const std::string& value) override { Let(lfTxnLineID, value); }
    std::string Desc() override { return Value(lfDesc); }
    void Desc(const std::string& value) override { Let(lfDesc, value); }
    std::string Quantity() override { return Value(lfQuantity); }
    void Quantity(const std::string& value) override { Let(lfQuantity, value); }
    std::string Rate() override { return Value(lfRate); }
    void Rate(const std::string& value) override { Let(lfRate, value); }
    std::string RatePercent() override { return Value(lfRatePercent); }
    void RatePercent(const std::string& value) override { Let(lfRatePercent, value); }
    std::string Amount() override { return Value(lfAmount); }
    void Amount(const std::string& value) override { Let(lfAmount, value); }
    void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) override
    {
        ReadSteps(m_table.read, Value, StartPoint, EndPoint, Traits::kLinePath);
    }
    std::string PrintOut() override { return Dump(); }

private:
    EntityMember Member(size_t index) override
    {
        IListReference* refs[] = {m_itemRef.Get(), m_classRef.Get(), m_taxCodeRef.Get()};
        return {nullptr, refs[index], nullptr};
    }

    ComPtr<IQltItemRef> m_itemRef;
    ComPtr<IQltClassRef> m_classRef;
    ComPtr<IQltSalesTaxCodeRef> m_taxCodeRef;
    udItemType m_itemType = udUnknown;
};

// --- Line collection --------------------------------------------------------------------------------

template <class Traits>
class TransactionLineCol
    : public EntryCollection<typename Traits::LineCol, typename Traits::Line, Traits::NewLine> {
public:
    // Every line block from the cursor to the end of the text: an item block (one with "<ItemRef>"
    // at or after its tag) into the line under the item's full name, added when missing; any other
    // into the first line with the same Desc, or a new line under it.
    void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) override
    {
        SearchIndexScope indexed(Value);
        const int32_t tagLength = static_cast<int32_t>(std::char_traits<char>::length(Traits::kLineTag));
        bool suppressed = false;
        for (;;) {
            int32_t tag = InStr(EndPoint, Value, Traits::kLineTag);
            if (tag == 0) return;
            StartPoint = InStr(tag, Value, "<ItemRef>");
            if (StartPoint != 0)
                suppressed = ReadItemBlock(Value, StartPoint, EndPoint, suppressed);
            else
                Attempt(suppressed, [&] { ReadDescriptionBlock(Value, StartPoint, EndPoint); });
            // Go on after the tag found, so a block whose reading did not move the cursor is
            // passed over rather than found again.
            EndPoint = std::max(EndPoint, tag + tagLength);
        }
    }

private:
    using Line = typename Traits::Line;

    // Returns whether suppression stays on for the rest of the call: only a line missing under
    // its key (5) turns it off, and then adding and reading that line are not suppressed.
    bool ReadItemBlock(const std::string& text, int32_t& start, int32_t& cursor, bool suppressed)
    {
        std::string key;
        Attempt(suppressed, [&] {
            int32_t noted = cursor;
            key = getElementValue(text, "FullName", start, cursor, false, std::string());
            cursor = noted;
        });
        int32_t failed = Attempt(true, [&] { this->Item(key)->ParseRs(text, start, cursor); });
        if (failed != errInvalidProcedureCall) return true;
        this->Add(key, nullptr);
        this->Item(key)->ParseRs(text, start, cursor);
        return false;
    }

    void ReadDescriptionBlock(const std::string& text, int32_t& start, int32_t& cursor)
    {
        int32_t noted = cursor;
        std::string desc = getElementValue(text, "Desc", start, cursor, false, std::string());
        cursor = noted;
        for (const auto& entry : this->m_items.Entries()) {
            if (entry.item->Desc() == desc) {
                entry.item->ParseRs(text, start, cursor);
                return;
            }
        }
        this->Add(desc, nullptr);
        this->Item(desc)->ParseRs(text, start, cursor);
    }
};

// --- Line group -------------------------------------------------------------------------------------

enum GroupField : uint8_t { gfDesc, gfQuantity, gfIsPrintItemsInGroup, gfTotalAmount, gfOwnFields };

// A line group: its group reference, its own lines (under the interface's own name, which the
// transaction's class adds) and the fields both transactions share.
template <class Traits>
class TransactionLineGroup : public platform::com::ComObject<typename Traits::Group>, protected EntityBase {
public:
    TransactionLineGroup() : EntityBase(Traits::kGroupTable) { Class_Initialize(); }

    ComPtr<IQltObjRef> ItemGroupRef() override { return m_groupRef; }
    void ItemGroupRef(IQltObjRef* value) override { m_groupRef = ComPtr<IQltObjRef>(value); }
    void Class_Initialize() final
    {
        m_groupRef = NewQltObjRef();
        m_lines = Traits::NewLineCol();
    }
    void Class_Terminate() override
    {
        m_groupRef = nullptr;
        m_lines = nullptr;
    }
    std::string Desc() override { return Value(gfDesc); }
    void Desc(const std::string& value) override { Let(gfDesc, value); }
    std::string Quantity() override { return Value(gfQuantity); }
    void Quantity(const std::string& value) override { Let(gfQuantity, value); }
    std::string IsPrintItemsInGroup() override { return Value(gfIsPrintItemsInGroup); }
    void IsPrintItemsInGroup(const std::string& value) override { Let(gfIsPrintItemsInGroup, value); }
    std::string TotalAmount() override { return Value(gfTotalAmount); }
    void TotalAmount(const std::string& value) override { Let(gfTotalAmount, value); }
    // Every field empty, the group reference empty and no lines.
    bool IsEmpty() override
    {
        for (size_t f = 0; f < m_table.fields.size(); ++f)
            if (!Value(f).empty()) return false;
        return Require(m_groupRef).IsEmpty() && Require(m_lines).Count() == 0;
    }
    void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) override
    {
        ReadSteps(m_table.read, Value, StartPoint, EndPoint, Traits::kGroupPath);
        Require(m_lines).ParseRs(Value, StartPoint, EndPoint);
    }
    std::string PrintOut() override { return Dump() + LineSections(Require(m_lines), Traits::kLineSection); }

protected:
    ComPtr<typename Traits::LineCol> m_lines;

private:
    EntityMember Member(size_t) override { return {nullptr, m_groupRef.Get(), nullptr}; }

    ComPtr<IQltObjRef> m_groupRef;
};

// The group blocks that follow the cursor, each into the group under its item group's full name
// (added when missing). An answer's group blocks belong to an add that succeeded: a failure while
// reading one must not turn it into a failed one, so everything but the key is suppressed. A key
// that is required and reads empty raises; one that is not looks up and adds without a key, and
// the block is not read. Each pass goes on after the tag it found.
template <class GroupCol>
void ReadGroupBlocks(GroupCol& groups, const std::string& text, int32_t& start, int32_t& cursor, const char* tag,
                     bool keyRequired, const std::string& keyPath)
{
    const int32_t tagLength = static_cast<int32_t>(std::char_traits<char>::length(tag));
    for (;;) {
        int32_t found = InStr(cursor, text, tag);
        if (found == 0) return;
        int32_t noted = cursor;
        std::string key = getElementValue(text, "FullName", start, cursor, keyRequired, keyPath);
        cursor = noted;
        int32_t failed = Attempt(true, [&] { groups.Item(key)->ParseRs(text, start, cursor); });
        if (failed == errInvalidProcedureCall) {
            Attempt(true, [&] { groups.Add(key, nullptr); });
            Attempt(true, [&] { groups.Item(key)->ParseRs(text, start, cursor); });
        }
        cursor = std::max(cursor, found + tagLength);
    }
}

} // namespace qbxmlkit::detail
