/*
 * Turns a braced class id or a ProgID into the class id of a registered area-factor plug-in,
 * through a replaceable resolver or the default one.
 */
#include "costdesk/model/AreaFactorClasses.h"

#include "platform/com/com.h"


namespace {
AreaFactorClassResolver g_resolver = nullptr;
}

bool DefaultAreaFactorClassResolver(const std::string& text, CLSID* clsid)
{
    CLSID id{};
    if (!text.empty() && text.front() == '{') {
        auto parsed = platform::ParseGuid(text);
        if (!parsed) return false;
        id = *parsed;
    } else if (FAILED(platform::com::CLSIDFromProgID(text, &id))) {
        return false;
    }
    // An id that merely parses is not enough: the class must also be registered under the
    // area-factor category.
    if (id.IsNull() || !platform::com::ClassImplementsCategory(id, CATID_AreaFactorPlugins)) return false;
    *clsid = id;
    return true;
}

bool ResolveAreaFactorClass(const std::string& text, CLSID* clsid)
{
    CLSID id{};
    bool ok = g_resolver ? g_resolver(text, &id) : DefaultAreaFactorClassResolver(text, &id);
    // A null id is refused even when a replaced resolver reports success, and the caller's id is
    // written only on success.
    if (!ok || id.IsNull()) return false;
    *clsid = id;
    return true;
}

AreaFactorClassResolver SetAreaFactorClassResolver(AreaFactorClassResolver resolver)
{
    AreaFactorClassResolver previous = g_resolver;
    g_resolver = resolver;
    return previous;
}
