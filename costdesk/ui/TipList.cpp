/*
 * Manages tool texts whose copies are owned apart from the tools: a tool holds a bare pointer, and
 * its copy is found again by comparing addresses. Tool pointers and references handed out stay
 * valid only until the next AddTool or DelTool, which may move the vector's elements.
 */
#include "costdesk/ui/TipList.h"

#include <algorithm>
#include <cstring>

bool CTipListTools::CopiesText(const char* text, bool fromResource)
{
    return !fromResource && text && text != LPSTR_TEXTCALLBACK;
}

const TipTool& CTipListTools::AddTool(TipTool tool)
{
    if (CopiesText(tool.text, tool.fromResource)) {
        const size_t length = std::strlen(tool.text);
        auto copy = std::make_unique<char[]>(length + 1);
        std::memcpy(copy.get(), tool.text, length + 1);
        tool.text = copy.get();
        m_copies.push_back(std::move(copy));
    }
    auto it = std::find_if(m_tools.begin(), m_tools.end(), [&](const TipTool& t) { return t.id == tool.id; });
    if (it != m_tools.end()) {
        // The new text was copied above, before this release, so a tool may be added again with
        // its own stored text.
        ReleaseCopy(it->text);
        *it = tool;
        return *it;
    }
    m_tools.push_back(tool);
    return m_tools.back();
}

void CTipListTools::ReleaseCopy(const char* text)
{
    m_copies.remove_if([&](const std::unique_ptr<char[]>& copy) { return copy.get() == text; });
}

void CTipListTools::DelTool(uint32_t id)
{
    for (const TipTool& tool : m_tools)
        if (tool.id == id) ReleaseCopy(tool.text);
    std::erase_if(m_tools, [&](const TipTool& t) { return t.id == id; });
}

const TipTool* CTipListTools::ToolAt(int32_t x, int32_t y) const
{
    for (const TipTool& tool : m_tools)
        if (x >= tool.rect.left && x < tool.rect.right && y >= tool.rect.top && y < tool.rect.bottom) return &tool;
    return nullptr;
}

const TipTool* CTipListTools::FindTool(uint32_t id) const
{
    for (const TipTool& tool : m_tools)
        if (tool.id == id) return &tool;
    return nullptr;
}
