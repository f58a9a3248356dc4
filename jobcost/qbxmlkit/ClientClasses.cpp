// The client views of the application folder and of XML escaping.
#include "jobcost/qbxmlkit/KitClasses.h"
#include "jobcost/qbxmlkit/basGlobals.h"

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

// Keeps no path of its own: getter and setter both go through GlobalAppPath, so nothing set here
// is stored in the instance.
class CclsAppPathAccess : public ComObject<IclsAppPathAccess> {
public:
    std::string Apppath() override { return GlobalAppPath(); }
    void Apppath(const std::string& value) override { GlobalAppPath(value); }
};

class CclsXmlStringEscaping : public ComObject<IclsXmlStringEscaping> {
public:
    std::string XMLEscape(const std::string& sValueA, std::optional<int32_t> lMaxLenA) override
    {
        // The qualified name is needed, since the member of the same name hides the free function
        // inside the class.
        return qbxmlkit::XMLEscape(sValueA, lMaxLenA, false);
    }
    std::string XMLUnEscape(const std::string& sValueA) override { return qbxmlkit::XMLUnEscape(sValueA, false); }
};

} // namespace

// The class sits in an unnamed namespace, so other sources can reach it only through this factory.
HRESULT detail::clsAppPathAccessFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CclsAppPathAccess>(iid, out);
}

HRESULT detail::clsXmlStringEscapingFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CclsXmlStringEscaping>(iid, out);
}

} // namespace qbxmlkit
