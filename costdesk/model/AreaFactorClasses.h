// Which class ids may stand in a paragraph's MATRIXID attribute: only area-factor plug-in
// classes registered as such in the component registry. A class id named by data is never
// accepted on its own.
#pragma once

#include "platform/base/base.h"
#include "plugins/areafactors/AreaFactorInterfaces.h"

#include <string>


// Turns a MATRIXID text (a braced class id or a ProgID) into the class id of a registered
// area-factor plug-in; false for anything else.
using AreaFactorClassResolver = bool (*)(const std::string& text, CLSID* clsid);

bool ResolveAreaFactorClass(const std::string& text, CLSID* clsid);
// Replaces the resolver (tests, hosts with their own registry); null restores the default.
// Returns the previous one.
AreaFactorClassResolver SetAreaFactorClassResolver(AreaFactorClassResolver resolver);
// The default: the component registry's ProgID lookup and category check.
bool DefaultAreaFactorClassResolver(const std::string& text, CLSID* clsid);
