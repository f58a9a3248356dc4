// The customer store: customer records keyed by their file title + "KEY", written as one text by the
// builder and read back record by record.
#include "jobcost/qbxmlkit/EntityKit.h"

#include "jobcost/qbxmlkit/CollectionObject.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/basGlobals.h"

namespace qbxmlkit {

namespace {

constexpr const char* kRecordTag = "<CustomerRet>";
constexpr int32_t kRecordTagLength = 13;

class CQltCustomerCol : public EntryCollection<IQltCustomerCol, IQltCustomer, &NewQltCustomer> {
public:
    bool ParseCustInfoUnEscaped(const std::string& sValueA, std::optional<int32_t> lStartPoint) override
    {
        return ReadStore(sValueA, lStartPoint, true);
    }
    bool ParseCustInfo(const std::string& sValueA, std::optional<int32_t> lStartPoint) override
    {
        return ReadStore(sValueA, lStartPoint, false);
    }

    std::string BuildCustInfoXML() override
    {
        ComPtr<IQltXmlBuilder> builder = NewQltXmlBuilder();
        builder->BuildRetCustomerInfo(this);
        return builder->XML();
    }

private:
    // Records are read from the text as stored: with plain set each field is unescaped once before
    // its setter, so an escaped tag inside a value stays text and "&amp;#65;" comes back as "&#65;".
    // A record that cannot be read is skipped rather than ending the store: the program saves the
    // store over its file, and whatever reading dropped would be lost for good.
    bool ReadStore(const std::string& text, std::optional<int32_t> startPoint, bool plain)
    {
        int32_t position = startPoint && *startPoint >= 1 ? *startPoint : 1;
        bool added = false;
        for (;;) {
            int32_t record = InStr(position, text, kRecordTag);
            if (record == 0) break;
            ComPtr<IQltCustomer> customer = NewQltCustomer();
            int32_t next = 0;
            try {
                // From the record's own tag: an empty "<NonQbFileName />" is only seen near the
                // cursor, and the first record lies beyond that from the start of the text.
                next = detail::ReadCustomerRecord(customer.Get(), text, record, plain);
            } catch (const _com_error&) {
                // The next record is read from its own tag, never from inside the one refused.
                position = InStr(record + kRecordTagLength, text, kRecordTag);
                if (position == 0) break;
                continue;
            }
            // 0: the record's last element has no closing tag, so the text ends there.
            if (next == 0) break;
            try {
                std::string title = plain ? customer->NonQbFileTitle() : customer->NonQbFileTitle_XmlUnEscaped();
                m_items.Add(customer, title + "KEY");
                added = true;
            } catch (const _com_error&) {
                // A key already present keeps the first record of that name.
            }
            position = next;
        }
        return added;
    }

};

} // namespace

ComPtr<IQltCustomerCol> NewQltCustomerCol()
{
    ComPtr<IQltCustomerCol> collection;
    platform::com::CreateComObject<CQltCustomerCol>(IQltCustomerCol::kIID, collection.OutPtr());
    return collection;
}

HRESULT detail::QltCustomerColFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CQltCustomerCol>(iid, out);
}

} // namespace qbxmlkit
