// What the request processor takes and the texts of a broken connection, shared by the service,
// the component and its callers.
#pragma once

#include <cstddef>

namespace platform::qbxmlrp {

// The largest request document the service takes, counted as it goes on the wire (escaped). The
// component refuses a larger one before sending anything.
//
// The largest request an estimate makes. A note's characters become description lines
// (consecutive notes joined by ". ", cut into lines of 4,095 characters); each character goes out
// in at most 7 bytes: the Windows-1252 characters 0x80-0x9F of codes 8,211 to 8,482 as "&#8364;"
// and the like ("'" and 0xA0-0xFF take 6, "&" 5, '"' becomes " in."). A description line adds
// about 67 bytes of elements and indentation. A cost line adds up to four item lines of a few
// hundred bytes, far less than a note of that many paragraphs, so notes make the largest request.
// An estimate holds 65,514 paragraphs (65,535 less the totals section's 21); with notes of the
// 4,095 characters a description line takes, all of 7 bytes, and one cost line:
//   65,513 x 4,095 x 7  = 1,877,930,145  the notes' characters
//   65,512 x 2          =       131,024  the joins
//   65,545 x ~67        =    ~4,390,000  the description lines' elements
//   the document, the cost line          ~5,000
// 1,882,456,387 bytes as built (1,795.3 MiB). The limit leaves room above that and keeps the
// answer, which echoes the stored estimate with its lines' ids, below 2 GiB. A note itself is not
// cut at 4,095 characters, so an estimate of longer notes of such characters can pass the limit.
inline constexpr size_t kMaxRequestBytes = size_t{1856} << 20;
// The end of the failure text of a request refused before anything was sent: "The request of N
// bytes is larger than the M MiB the request processor takes; nothing was sent."
inline constexpr const char* kNothingSentText = "nothing was sent.";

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
// The settings taken; a value outside them is told and the default used.
inline constexpr unsigned kAnswerIdleSecondsRange[2] = {1, 3600};
// However its bytes are spread, an answer ends within its start bound, this many idle times more
// and kAnswerStartSecondsPerMiB for each MiB it announces; however slowly the service takes a
// request, it is written whole within this many idle times and kAnswerStartSecondsPerMiB for each
// MiB of it.
inline constexpr unsigned kAnswerWholeIdleTimes = 3;
// The failure text of a call made after the caller cancelled its thread's calls: nothing of it
// went out.
inline constexpr const char* kCancelledText = "The send was cancelled; nothing was sent.";
// The start of the failure text of a call whose answer stopped coming: "QuickBooks stopped
// answering: nothing came for N seconds after the request was sent; QuickBooks may have carried
// it out." (or "its answer did not end within N seconds", or "the wait was cancelled", before
// " after"). After it the object answers as after a lost connection.
inline constexpr const char* kStoppedAnsweringText = "QuickBooks stopped answering: ";

} // namespace platform::qbxmlrp
