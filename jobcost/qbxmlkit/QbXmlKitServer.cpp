// The kit's creatable classes, registered as "QbXmlKit.<class>".
#include "jobcost/qbxmlkit/KitClasses.h"

namespace {

using platform::com::ClassEntry;
using namespace qbxmlkit;

const ClassEntry kClasses[] = {
    {CLSID_clsMyErr, "QbXmlKit.clsMyErr", nullptr, "Job-cost error record", "Apartment", &detail::clsMyErrFactory},
    {CLSID_clsTrace, "QbXmlKit.clsTrace", nullptr, "Trace writer", "Apartment", &detail::clsTraceFactory},
    {CLSID_clsAppPathAccess, "QbXmlKit.clsAppPathAccess", nullptr, "Application folder of the kit", "Apartment",
     &detail::clsAppPathAccessFactory},
    {CLSID_clsXmlStringEscaping, "QbXmlKit.clsXmlStringEscaping", nullptr, "XML escaping", "Apartment",
     &detail::clsXmlStringEscapingFactory},
};

} // namespace

TOLVANE_COM_SERVER(kClasses)
