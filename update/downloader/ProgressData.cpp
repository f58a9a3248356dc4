/*
 * Fills a progress record for its consumer: each setter stores the value and raises its flag, even
 * when the value is the same as before, and answers true. No setter compares a position with its
 * range or takes a lock.
 */
#include "update/downloader/ProgressData.h"

#include <cstring>

CProgressData::CProgressData()
    : Text{}, TextChanged(false), OverallRange(0), OverallRangeChanged(false), OverallPos(0),
      OverallPosChanged(false), ItemRange(0), ItemRangeChanged(false), ItemPos(0), ItemPosChanged(false)
{
}

bool CProgressData::SetText(const char* text)
{
    // strnlen looks at no more than 255 bytes, so a 300-byte text gives n = 255 and the terminator
    // goes into Text[255], the last byte.
    size_t n = text ? ::strnlen(text, kTextSize - 1) : 0;
    if (n) std::memcpy(Text, text, n);
    Text[n] = '\0';
    TextChanged = true;
    return true;
}

bool CProgressData::SetText(const std::string& text)
{
    size_t n = text.size() < kTextSize - 1 ? text.size() : kTextSize - 1;
    std::memcpy(Text, text.data(), n);
    Text[n] = '\0';
    TextChanged = true;
    return true;
}

bool CProgressData::SetOverallRange(uint32_t range)
{
    OverallRange = range;
    OverallRangeChanged = true;
    return true;
}

bool CProgressData::SetOverallPos(uint32_t position)
{
    OverallPos = position;
    OverallPosChanged = true;
    return true;
}

bool CProgressData::SetItemRange(uint32_t range)
{
    ItemRange = range;
    ItemRangeChanged = true;
    return true;
}

bool CProgressData::SetItemPos(uint32_t position)
{
    ItemPos = position;
    ItemPosChanged = true;
    return true;
}

// Steps through the setter, so the changed flag is raised as well.
bool CProgressData::StepOverall() { return SetOverallPos(OverallPos + 1); }
bool CProgressData::StepItem() { return SetItemPos(ItemPos + 1); }
