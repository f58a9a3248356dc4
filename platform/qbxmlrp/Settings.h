// The request-processor component's settings, under HKEY_CURRENT_USER kSettingsKey (Limits.h).
#pragma once

namespace platform::qbxmlrp {

// The idle time of a wait for the service, in seconds: the DWORD value kAnswerIdleValue, or
// kDefaultAnswerIdleSeconds when there is none. A value outside kAnswerIdleSecondsRange, or one
// that is not a DWORD, is told on standard error (once per value and process) and the default used.
unsigned AnswerIdleSeconds();

} // namespace platform::qbxmlrp
