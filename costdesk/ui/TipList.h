// The tools of a tooltip control that keeps its own copies of the tool texts: a text handed in
// by pointer is copied when it is added, unless it is the callback marker or comes from a
// resource instance (the control asks or loads those itself). The copies live as long as the
// list, or until their tool is replaced or deleted. The window form is CTipList (SmallWindowsWx.h).
#pragma once

#include "costdesk/model/Graphics.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

// The text pointer that asks the owner for the text when the tip shows.
inline char* const LPSTR_TEXTCALLBACK = reinterpret_cast<char*>(static_cast<intptr_t>(-1));

struct TipTool {
    uint32_t id = 0;
    CRect rect;                 // in the owner's client pixels
    const char* text = nullptr; // a copy of the list's, the callback marker or a resource text
    bool fromResource = false;
};

class CTipListTools {
public:
    // Adds (or replaces) the tool; its text is copied as above. The stored tool is returned.
    const TipTool& AddTool(TipTool tool);
    void DelTool(uint32_t id);
    // The tool whose rectangle holds the point, or null.
    const TipTool* ToolAt(int32_t x, int32_t y) const;
    const TipTool* FindTool(uint32_t id) const;
    size_t GetCopyCount() const { return m_copies.size(); }
    // Whether a tool's text is copied when it is added.
    static bool CopiesText(const char* text, bool fromResource);

private:
    // A replaced or deleted tool's copy goes with it.
    void ReleaseCopy(const char* text);

    std::vector<TipTool> m_tools;
    std::list<std::unique_ptr<char[]>> m_copies;
};
