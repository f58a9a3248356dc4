// List references: the generic reference and the typed ones that wrap it.
#include "jobcost/qbxmlkit/EntityPattern.h"

#include "jobcost/qbxmlkit/basCommonProcs.h"
#include "jobcost/qbxmlkit/basValidations.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// Holds a reference to a list record as a ListID and a FullName. CQltObjRef keeps the two texts in
// EntityBase and reads them from a record. CQltTypedRef wraps one such object and applies the
// rules of its Traits to values assigned to it, while parsing, dumping and the empty test are
// passed on to the wrapped object.
enum ReferenceField : uint8_t { rfListID, rfFullName };

constexpr FieldRule kRefFields[] = {{"ListID", false, Rule::ID}, {"FullName", false, Rule::STR, 0}};
constexpr EntityStep kRefSteps[] = {FieldStep(rfListID), FieldStep(rfFullName)};
constexpr EntityTable kRefTable{"OBJECT REFERENCE", nullptr, kRefFields, kRefSteps, kRefSteps};

class CQltObjRef : public ComObject<IQltObjRef>, private EntityBase {
public:
    CQltObjRef() : EntityBase(kRefTable) {}

    // Either text alone is enough for the reference to count as filled.
    bool IsEmpty() override { return Value(rfListID).empty() && Value(rfFullName).empty(); }
    std::string ListID() override { return Value(rfListID); }
    void ListID(const std::string& value) override { Let(rfListID, value); }
    std::string FullName() override { return Value(rfFullName); }
    void FullName(const std::string& value) override { Let(rfFullName, value); }

    void ParseRs(const std::string& RefName, const std::string& Value, int32_t& StartPoint, int32_t& EndPoint,
                 bool Required, const std::string& Parent) override
    {
        const std::string tag = "<" + RefName + ">";
        // Without the tag, both texts and both positions stay as they were, so values from an
        // earlier read remain.
        if (InStr(EndPoint, Value, tag) == 0) return;
        const std::string path = Parent + tag;
        // Value is the text parameter here and hides the EntityBase method of that name. The
        // results are stored through the setters above.
        ListID(getElementValue(Value, "ListID", StartPoint, EndPoint, Required, path));
        FullName(getElementValue(Value, "FullName", StartPoint, EndPoint, Required, path));
    }

    std::string PrintOut() override { return Dump(); }
};

template <class Traits>
class CQltTypedRef : public ComObject<IQltTypedRef<Traits>> {
public:
    bool IsEmpty() override { return m_inner->IsEmpty(); }
    std::string ListID() override { return m_inner->ListID(); }
    void ListID(const std::string& value) override { m_inner->ListID(Trim(value)); }
    std::string FullName() override { return m_inner->FullName(); }
    void FullName(const std::string& value) override
    {
        // When the Traits ask for trimming it comes first, so CheckSTRTYPE gets the trimmed text
        // together with kLimit.
        m_inner->FullName(CheckSTRTYPE(Traits::kTrim ? Trim(value) : value, Traits::kLimit, false));
    }
    void ParseRs(const std::string& RefName, const std::string& Value, int32_t& StartPoint, int32_t& EndPoint,
                 bool Required, const std::string& Parent) override
    {
        // Texts read from a record go to the inner object's setters, so the trimming and kLimit of
        // this class don't apply to them.
        m_inner->ParseRs(RefName, Value, StartPoint, EndPoint, Required, Parent);
    }
    std::string PrintOut() override { return m_inner->PrintOut(); }

private:
    ComPtr<IQltObjRef> m_inner = NewQltObjRef();
};

} // namespace

ComPtr<IQltObjRef> NewQltObjRef()
{
    ComPtr<IQltObjRef> reference;
    platform::com::CreateComObject<CQltObjRef>(IQltObjRef::kIID, reference.OutPtr());
    return reference;
}

template <class Traits>
ComPtr<IQltTypedRef<Traits>> NewQltTypedRef()
{
    ComPtr<IQltTypedRef<Traits>> reference;
    platform::com::CreateComObject<CQltTypedRef<Traits>>(Traits::kIID, reference.OutPtr());
    return reference;
}

HRESULT detail::QltObjRefFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltObjRef>(iid, out);
}

template <class Traits>
HRESULT detail::QltTypedRefFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltTypedRef<Traits>>(iid, out);
}

// The two templates are defined in this source file, so other files can link only to the types
// instantiated here; a new reference type must join QBXMLKIT_TYPED_REFERENCES. The name is pasted
// onto Traits: QltAccountRef gives QltAccountRefTraits.
#define INSTANTIATE_TYPED_REFERENCE(name)                                                                              \
    template ComPtr<IQltTypedRef<name##Traits>> NewQltTypedRef<name##Traits>();                                      \
    template HRESULT detail::QltTypedRefFactory<name##Traits>(const IID&, void**);
QBXMLKIT_TYPED_REFERENCES(INSTANTIATE_TYPED_REFERENCE)
#undef INSTANTIATE_TYPED_REFERENCE

} // namespace qbxmlkit
