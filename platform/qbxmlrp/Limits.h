// What the request processor takes and the texts of a broken connection, shared by the service,
// the component and its callers.
#pragma once

#include <cstddef>

namespace platform::qbxmlrp {

// The largest request document the service takes, counted as it goes on the wire (escaped). The
// component refuses a larger one before sending anything.
//
// What an estimate's request takes on the wire. A note's characters become description lines
// (consecutive notes joined by ". ", cut into lines of 4,095 characters), each character written
// in at most 7 bytes: the Windows-1252 characters 0x80-0x9F of codes 8,211 to 8,482 as "&#8364;"
// and the like; "'" takes 6, the characters 0xA0-0xFF 6, "&" 5 and '"' becomes " in." (4). A
// description line adds 48 bytes of elements. A cost line adds up to four item lines of a few
// hundred bytes: far less than a note, so notes are the largest paragraphs. An estimate holds
// 65,514 paragraphs (65,535 less the totals section's 21):
//  - notes of 4,095 characters each, all of 7 bytes, and one cost line: 65,513 x 4,095 x 7
//    + 65,512 x 2 (the joins) + 65,546 lines x 48 + the cost line and the document (~4 KB),
//    about 1,881,200,000 bytes (1,794 MiB);
//  - a note is not cut at 4,095 characters, though: its text is kept whole, and the estimate's
//    file holds its paragraphs in one stream of less than 4 GiB, so the request of the largest
//    file is up to 7 x 4 GiB.
// Neither fits here: the stored estimate is one value of the company file (at most 10^9 bytes),
// and the answer echoes it. This limit is what the company file can take whole (the estimate's
// record is the request's lines and their ids, about 1 % more), which holds 65,514 paragraphs of
// notes of up to 2,050 characters of 7 bytes, or of 2,880 of "&".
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
