// Finding a text in the laid-out lines of a paragraph document, up or down from a paragraph,
// line and column; over a costbook, pages outside the loaded window are loaded as the search
// crosses their markers.
#pragma once

#include "costdesk/paragraphs/ParagraphDoc.h"

#include <cstdint>

struct FindTextRecord;

class CFindTextCallback {
public:
    virtual ~CFindTextCallback() = default;
    // Called after each paragraph without a match; set the record's outcome to 1 to cancel.
    virtual void Step(CParagraphDoc& document, FindTextRecord& record) = 0;
};

struct FindTextRecord {
    static constexpr int32_t kNone = 0, kCancelled = 1, kEndReached = 2, kFound = 3;
    static constexpr int32_t kUp = 1, kDown = 0;

    POSITION position = nullptr;
    int32_t line = -1;
    int32_t column = -1;
    const char* text = nullptr;
    uint32_t displayFlags = 0;
    int32_t wholeWord = 0;
    int32_t matchCase = 0;
    int32_t direction = kDown;
    int32_t outcome = kNone;
    CFindTextCallback* callback = nullptr;
};

// Searches from the record's start; the record carries the outcome and the stop point.
void FindTextInParagraphs(CParagraphDoc& document, FindTextRecord& record);
