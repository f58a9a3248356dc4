// The kit's entry object.
#include "jobcost/qbxmlkit/KitFactory.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/basGlobals.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// Ties together the two objects a caller needs: a builder that makes request text and a wrapper
// that sends it. It passes no text between them; the caller takes the document from one and hands
// it to the other. The items collection, folder path and error object are not held here but in the
// kit's globals, so a change made through one entry object is seen by others that share them.
class CQltXmlProcessor : public ComObject<IQltXmlProcessor> {
public:
    CQltXmlProcessor() { Class_Initialize(); }

    ComPtr<IQltXmlBuilder> XML() override { return m_xml; }
    void XML(IQltXmlBuilder* value) override { m_xml = ComPtr<IQltXmlBuilder>(value); }
    ComPtr<IQltXmlSdkWrapper> API() override { return m_api; }
    void API(IQltXmlSdkWrapper* value) override { m_api = ComPtr<IQltXmlSdkWrapper>(value); }
    ComPtr<IUnknown> qbXMLItemsCol() override { return GlobalItemsCol(); }
    void qbXMLItemsCol(IUnknown* value) override { GlobalItemsCol(value); }
    std::string QltPath() override { return GlobalAppPath(); }
    void QltPath(const std::string& value) override { GlobalAppPath(value); }

    void Class_Initialize() override
    {
        // Every new entry object starts the thread on the default folder.
        GlobalAppPath(DefaultAppFolder());
        // Running this again replaces both objects, so an unfinished document or a session ticket
        // held by the old ones is no longer reachable from here.
        m_xml = NewQltXmlBuilder();
        m_api = NewQltXmlSdkWrapper();
    }

    void Class_Terminate() override
    {
        // Only the two owned objects are let go; the global state stays as it is. Until
        // Class_Initialize runs again or new objects are set, XML and API return null pointers.
        m_xml.Reset();
        m_api.Reset();
    }

    ComPtr<IclsMyErr> MyErr() override { return GlobalMyErr(); }
    void MyErr(IclsMyErr* value) override { SetGlobalMyErr(value); }

private:
    ComPtr<IQltXmlBuilder> m_xml;
    ComPtr<IQltXmlSdkWrapper> m_api;
};

} // namespace

ComPtr<IQltXmlProcessor> NewQltXmlProcessor()
{
    ComPtr<IQltXmlProcessor> processor;
    platform::com::CreateComObject<CQltXmlProcessor>(IQltXmlProcessor::kIID, processor.OutPtr());
    return processor;
}

HRESULT detail::QltXmlProcessorFactory(const IID& iid, void** out)
{
    return platform::com::CreateComObject<GuardedFactory<CQltXmlProcessor>>(iid, out);
}

} // namespace qbxmlkit
