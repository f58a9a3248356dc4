// A scripted stand-in for the accounting package's request processor, built as a component library
// that tests register under "QBXMLRP.RequestProcessor.1" in a temporary registry. Each method
// answers from its queue (an empty queue answers with success) and every call is recorded.
#pragma once

#include "platform/base/base.h"

#include <deque>
#include <string>
#include <vector>

struct FakeAnswer {
    HRESULT hr = S_OK;
    std::string text;        // response, ticket or file name
    std::string description; // error information of a failure
};

struct FakeScript {
    std::deque<FakeAnswer> process, open, close, begin, end, current;
    std::vector<std::string> calls; // "OpenConnection 4991-85- Quillet", "ProcessRequest T1 <...>"
    int16_t major = 13, minor = 0;

    void Reset() { *this = FakeScript(); }
};

inline constexpr CLSID CLSID_FakeProcessor{0x5C1E0F7A, 0x3B2D, 0x4E61, {0x9A, 0x40, 0x21, 0x7D, 0x88, 0x3E, 0x51, 0x0B}};

// Exported by the fake library: its one script.
extern "C" FakeScript* FakeProcessorScript();
