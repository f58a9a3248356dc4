// The lines of a group item and their collection, whose reading merges an answer's lines.
#include "jobcost/qbxmlkit/EntityPattern.h"

#include "jobcost/qbxmlkit/CollectionObject.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// With one field and one reference, both are numbered 0. The kind of step tells them apart:
// FieldStep(0) is the quantity and MemberStep(0, ...) the item reference.
constexpr FieldRule kGroupLineFields[] = {{"Quantity", true, Rule::QUAN}};
constexpr EntityStep kGroupLineRead[] = {MemberStep(0, "ItemRef"), FieldStep(0)};
constexpr EntityStep kGroupLineDump[] = {MemberStep(0, "ITEMREF"), FieldStep(0)};
constexpr EntityTable kGroupLineTable{"ITEM GROUP LINE:", nullptr, kGroupLineFields, kGroupLineRead, kGroupLineDump};

// The line holds a quantity text in EntityBase and an item reference of its own. The collection
// below fills it through ParseRs and then asks IsEmpty whether anything was found.
class CQltItemGroupLine : public ComObject<IQltItemGroupLine>, private EntityBase {
public:
    CQltItemGroupLine() : EntityBase(kGroupLineTable) {}

    ComPtr<IQltItemRef> ItemRef() override { return m_itemRef; }
    void ItemRef(IQltItemRef* value) override { m_itemRef = ComPtr<IQltItemRef>(value); }
    std::string Quantity() override { return Value(0); }
    void Quantity(const std::string& value) override { Let(0, value); }
    // Both parts must be empty. A line with a quantity but no item still counts as a line, so it
    // does not end the collection's reading.
    bool IsEmpty() override { return Require(m_itemRef).IsEmpty() && Value(0).empty(); }
    void ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) override
    {
        // Inside this method the parameter Value hides the base's Value(index), so a field text
        // could not be fetched here by that plain name.
        ReadSteps(kGroupLineRead, Value, StartPoint, EndPoint, std::string());
    }
    std::string PrintOut() override { return Dump(); }

private:
    EntityMember Member(size_t) override { return {nullptr, m_itemRef.Get(), nullptr}; }

    ComPtr<IQltItemRef> m_itemRef = NewQltTypedRef<QltItemRefTraits>();
};

// Two lines name the same item: equal ListIDs or equal FullNames, never two empty texts (so lines
// of different items with the same quantity both stay).
bool SameItem(IQltItemGroupLine& a, IQltItemGroupLine& b)
{
    // The reference stays good after the temporary ComPtr is gone, because the line still holds
    // the same object.
    IQltItemRef& x = Require(a.ItemRef());
    IQltItemRef& y = Require(b.ItemRef());
    std::string id = x.ListID(), name = x.FullName();
    return (!id.empty() && id == y.ListID()) || (!name.empty() && name == y.FullName());
}

class CQltItemGroupLineCol
    : public EntryCollection<IQltItemGroupLineCol, IQltItemGroupLine, &NewQltItemGroupLine> {
public:
    int32_t ParseRs(const std::string& Value, int32_t& StartPoint, int32_t& EndPoint) override
    {
        // The loop ends only at an empty line, so each read must move the positions past the block
        // it took. They are passed by reference for that, and skipped duplicates advance them as
        // well.
        for (;;) {
            ComPtr<IQltItemGroupLine> line = NewQltItemGroupLine();
            line->ParseRs(Value, StartPoint, EndPoint);
            if (line->IsEmpty()) return 0;
            bool held = false;
            for (const auto& entry : m_items.Entries()) held = held || SameItem(*line.Get(), *entry.item.Get());
            // The line already held wins, and the new one is dropped together with its quantity;
            // quantities are not added up. Reading the same answer twice therefore adds no item a
            // second time.
            if (held) continue;
            ComPtr<IQltItemRef> item = line->ItemRef();
            // The key is the first text present out of full name, ListID and quantity, with "KEY"
            // appended: an item named "Bolt" is stored under "BoltKEY".
            std::string key = !item->FullName().empty() ? item->FullName()
                              : !item->ListID().empty() ? item->ListID()
                                                        : line->Quantity();
            Add(key + "KEY", line.Get());
        }
    }
};

} // namespace

ComPtr<IQltItemGroupLine> NewQltItemGroupLine()
{
    ComPtr<IQltItemGroupLine> line;
    platform::com::CreateComObject<CQltItemGroupLine>(IQltItemGroupLine::kIID, line.OutPtr());
    return line;
}

ComPtr<IQltItemGroupLineCol> NewQltItemGroupLineCol()
{
    ComPtr<IQltItemGroupLineCol> lines;
    platform::com::CreateComObject<CQltItemGroupLineCol>(IQltItemGroupLineCol::kIID, lines.OutPtr());
    return lines;
}

HRESULT detail::QltItemGroupLineFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemGroupLine>(iid, out);
}

HRESULT detail::QltItemGroupLineColFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltItemGroupLineCol>(iid, out);
}

} // namespace qbxmlkit
