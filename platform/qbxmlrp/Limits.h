// What the request processor takes and the texts of a broken connection, shared by the service,
// the component and its callers.
#pragma once

#include <cstddef>

namespace platform::qbxmlrp {

// The largest request document the service takes, counted as it goes on the wire (escaped): room
// for the largest estimate the cost program can hold, 65,514 paragraphs, when half are cost lines
// and half notes of the 4,095 characters a description takes, each written as an entity of five
// bytes ("&amp;"): about 670 MB of notes and the lines' elements. Below the billion bytes the
// company file holds in one value. The component refuses a larger one before sending anything.
inline constexpr size_t kMaxRequestBytes = 900u * 1024 * 1024;

// Failure texts of the component when the service's connection breaks. After a loss the object
// answers every call but OpenConnection with kConnectionLostText: the connection's session died
// with it.
inline constexpr const char* kConnectionLostText = "The connection to QuickBooks was lost.";
inline constexpr const char* kLostAfterSendingText =
    "The connection to QuickBooks was lost after the request was sent; QuickBooks may have carried it out.";

// How long the component waits for the service. A call ends when no byte of its answer comes for
// the idle time: kDefaultAnswerIdleSeconds, or the DWORD value kAnswerIdleValue of the key
// kSettingsKey under HKEY_CURRENT_USER. The answer's first byte may take longer, as the service
// reads and carries out the request first: the idle time and kAnswerStartSecondsPerMiB for each
// MiB of the request, so that the largest request still has the time it needs.
inline constexpr const char* kSettingsKey = "Software\\Tolvane\\QbXmlRP";
inline constexpr const char* kAnswerIdleValue = "AnswerIdleSeconds";
inline constexpr unsigned kDefaultAnswerIdleSeconds = 120;
inline constexpr unsigned kAnswerStartSecondsPerMiB = 2;
// The start of the failure text of a call whose answer stopped coming: "QuickBooks stopped
// answering: nothing came for N seconds after the request was sent; QuickBooks may have carried
// it out." After it the object answers as after a lost connection.
inline constexpr const char* kStoppedAnsweringText = "QuickBooks stopped answering: ";

} // namespace platform::qbxmlrp
