// The element object the builder writes from.
#include "jobcost/qbxmlkit/RequestKit.h"

#include <vector>

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// Holds one element's name, value and attributes until the builder reads them back to write a tag.
// Attributes sit in two parallel lists that keep the order of adding, and each list holds at least
// one slot, blank until the first attribute arrives. Nothing is escaped here, so text must come in
// ready for the document.
class CQltXmlElement : public ComObject<IQltXmlElement> {
public:
    CQltXmlElement() { AttributesClear(); }

    void Class_Initialize() override { AttributesClear(); }

    void AttributeAdd(const std::string& Name, const std::string& Value) override
    {
        // The first attribute fills the standing blank slot; pushing it instead would leave a
        // nameless entry in front.
        if (!m_used) {
            m_names[0] = Trim(Name);
            m_values[0] = Trim(Value);
            m_used = true;
            return;
        }
        // Indexes are 16-bit: the bound cannot pass 32767.
        if (m_names.size() > 32767) RaiseRuntimeError(errOverflow);
        m_names.push_back(Trim(Name));
        m_values.push_back(Trim(Value));
    }

    void AttributesClear() override
    {
        m_names.assign(1, std::string());
        m_values.assign(1, std::string());
        m_used = false;
    }

    bool AttributesUsed() override { return m_used; }

    std::string AttributeName(int16_t Index) override { return At(m_names, Index); }
    std::string AttributeValue(int16_t Index) override { return At(m_values, Index); }

    std::string Name() override { return m_name; }
    void Name(const std::string& value) override { m_name = Trim(value); }
    std::string Value() override { return m_value; }
    // Unlike the name, the value keeps its outer spaces, since they may be data.
    void Value(const std::string& value) override { m_value = value; }

    int16_t AttributeCount() override
    {
        // Slot 0 exists from construction on, so this read is valid, and a blank first name counts
        // as no attributes.
        if (m_names[0].empty()) return 0;
        return static_cast<int16_t>(m_names.size());
    }

private:
    static std::string At(const std::vector<std::string>& items, int16_t index)
    {
        // An index outside the list yields an empty string instead of an error.
        if (index < 0 || static_cast<size_t>(index) >= items.size()) return {};
        return items[static_cast<size_t>(index)];
    }

    std::string m_name, m_value;
    std::vector<std::string> m_names, m_values;
    bool m_used = false;
};

} // namespace

ComPtr<IQltXmlElement> NewQltXmlElement()
{
    ComPtr<IQltXmlElement> element;
    platform::com::CreateComObject<CQltXmlElement>(IQltXmlElement::kIID, element.OutPtr());
    return element;
}

HRESULT detail::QltXmlElementFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltXmlElement>(iid, out);
}

} // namespace qbxmlkit
