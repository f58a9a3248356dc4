// The postal address of customers, jobs, estimates and invoices.
#include "jobcost/qbxmlkit/EntityPattern.h"

#include "jobcost/qbxmlkit/basCommonProcs.h"
#include "jobcost/qbxmlkit/basGlobals.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// These values index kAddressFields by position. Changed also walks from afAddr1 to afCountry, so
// a new field must go between those two.
enum AddressField : uint8_t { afAddr1, afAddr2, afAddr3, afCity, afState, afPostalCode, afCountry };

constexpr FieldRule kAddressFields[] = {
    {"Addr1", true, Rule::STR, 41}, {"Addr2", true, Rule::STR, 41},      {"Addr3", true, Rule::STR, 41},
    {"City", true, Rule::STR, 31},  {"State", true, Rule::STR, 21},      {"PostalCode", true, Rule::STR, 13},
    {"Country", true, Rule::STR, 31},
};
// Read and dumped in the same order.
constexpr EntityStep kAddressSteps[] = {FieldStep(afAddr1), FieldStep(afAddr2),      FieldStep(afAddr3),
                                 FieldStep(afCity),  FieldStep(afState),      FieldStep(afPostalCode),
                                 FieldStep(afCountry)};
// No element name is given here, unlike in the account table, because the enclosing element
// differs by use and reaches ParseRs as AddressName.
constexpr EntityTable kAddressTable{"ADDRESS:", nullptr, kAddressFields, kAddressSteps, kAddressSteps};

#define ADDRESS_FIELD(name)                                                                                            \
    std::string name##_XmlUnEscaped() override { return UnEscaped(af##name); }                                       \
    std::string name() override { return Value(af##name); }                                                          \
    void name(const std::string& value) override { Let(af##name, value); }

class CQltAddress : public ComObject<IQltAddress>, private EntityBase {
public:
    CQltAddress() : EntityBase(kAddressTable) {}

    bool IsEmpty() override { return !m_notEmpty; }
    ADDRESS_FIELD(Addr1)
    ADDRESS_FIELD(Addr2)
    ADDRESS_FIELD(Addr3)
    ADDRESS_FIELD(City)
    ADDRESS_FIELD(State)
    ADDRESS_FIELD(PostalCode)
    ADDRESS_FIELD(Country)

    void CopyAddress(IQltAddress* oAddress) override
    {
        // Raised before the first assignment, so a null source leaves this address as it was.
        // Otherwise all seven fields are overwritten, including with empty ones.
        if (!oAddress) RaiseRuntimeError(errObjectNotSet);
        Addr1(oAddress->Addr1());
        Addr2(oAddress->Addr2());
        Addr3(oAddress->Addr3());
        City(oAddress->City());
        Country(oAddress->Country());
        PostalCode(oAddress->PostalCode());
        State(oAddress->State());
    }

    void ParseRs(const std::string& AddressName, const std::string& Value, int32_t& StartPoint,
                 int32_t& EndPoint) override
    {
        // With false the values are stored without XMLUnEscape; the _XmlUnEscaped getters are
        // there for the decoded form.
        detail::ReadAddress(*this, AddressName, Value, StartPoint, EndPoint, false);
    }

    std::string PrintOut() override { return Dump(); }

private:
    // Looks at all the fields again instead of just noting a change, so that clearing the last
    // filled field makes the address empty again: City set to "X" and then to "" ends with IsEmpty
    // true.
    void Changed(size_t) override
    {
        m_notEmpty = false;
        for (size_t f = afAddr1; f <= afCountry; ++f) m_notEmpty = m_notEmpty || !Value(f).empty();
    }

    bool m_notEmpty = false;
};

#undef ADDRESS_FIELD

} // namespace

void detail::ReadAddress(IQltAddress& address, const std::string& name, const std::string& text, int32_t& start,
                         int32_t& cursor, bool plain)
{
    // Positions count from 1 and 0 means not given: a start of 0 with a cursor of 120 searches
    // from 120, and with a cursor of 0 from 1.
    if (start == 0) start = cursor == 0 ? 1 : cursor;
    start = InStr(start, text, "<" + name + ">");
    // Without the opening tag the address and the cursor stay untouched, and the caller sees a
    // start of 0.
    if (start == 0) return;
    // The reads share start and cursor, each going on from what the one before left, so their
    // order matters.
    auto read = [&](const char* element) {
        std::string value = getElementValue(text, element, start, cursor, false, std::string());
        return plain ? XMLUnEscape(value) : value;
    };
    address.Addr1(read("Addr1"));
    address.Addr2(read("Addr2"));
    address.Addr3(read("Addr3"));
    address.City(read("City"));
    address.State(read("State"));
    address.PostalCode(read("PostalCode"));
    address.Country(read("Country"));
    // A read can leave start at 0, which would look like a missing address, so the cursor takes
    // its place.
    if (start == 0) start = cursor;
}

ComPtr<IQltAddress> NewQltAddress()
{
    ComPtr<IQltAddress> address;
    platform::com::CreateComObject<CQltAddress>(IQltAddress::kIID, address.OutPtr());
    return address;
}

HRESULT detail::QltAddressFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltAddress>(iid, out);
}

} // namespace qbxmlkit
