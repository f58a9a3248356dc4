// libFuzzer entry over the request processor's request side: any document is read and checked,
// and a document that passes is carried out against a company file holding a customer, an account
// and an item, so adds, queries and references all run.
#include "FuzzSupport.h"

#include "platform/qbxmlrp/CompanyFile.h"
#include "platform/qbxmlrp/RequestHandler.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace platform::qbxmlrp;

namespace {

const char* const kSetup[] = {
    "<QBXML><QBXMLMsgsRq><AccountAddRq><AccountAdd><Name>Income</Name><AccountType>Income</AccountType></AccountAdd>"
    "</AccountAddRq></QBXMLMsgsRq></QBXML>",
    "<QBXML><QBXMLMsgsRq><CustomerAddRq><CustomerAdd><Name>Ann Cole</Name></CustomerAdd></CustomerAddRq>"
    "</QBXMLMsgsRq></QBXML>",
    "<QBXML><QBXMLMsgsRq><ItemServiceAddRq><ItemServiceAdd><Name>Framing</Name><SalesOrPurchase><AccountRef>"
    "<FullName>Income</FullName></AccountRef></SalesOrPurchase></ItemServiceAdd></ItemServiceAddRq></QBXMLMsgsRq>"
    "</QBXML>",
};

// A fresh company file now and then, so what earlier inputs added does not pile up.
CompanyFile& Company()
{
    static std::unique_ptr<CompanyFile> file;
    static int uses = 0;
    static const std::string path = fuzz::TempPath("company.qbw");
    if (!file || ++uses > 2000) {
        file.reset();
        std::remove(path.c_str());
        std::remove((path + "-journal").c_str());
        CompanyFile::Create(path);
        file = CompanyFile::Open(path);
        for (const char* document : kSetup) HandleRequest(*file, ParseRequest(document));
        uses = 0;
    }
    return *file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CompanyFile& company = Company();
    XmlDocument document;
    try {
        document = ParseRequest(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const RequestRefused&) {
        return 0;
    }
    HandleRequest(company, std::move(document));
    return 0;
}
