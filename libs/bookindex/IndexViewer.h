// The exported reader of a costbook keyword index: open, search, page through ranked
// results, and browse the keyword list.
#pragma once

#include "libs/bookindex/LineData.h"
#include "libs/bookindex/ResultRecord.h"
#include "platform/base/base.h"

#include <cstdint>
#include <string>

class CIndexEngine;

namespace BookIndex {

// Holds two independent cursors. The result cursor lives in the engine, while the browse cursor is
// the line fields below, so paging through results does not move the browse position.
class CIndexViewer {
public:
    CIndexViewer();
    virtual ~CIndexViewer();
    // A viewer owns its engine; it is not copied.
    CIndexViewer(const CIndexViewer&) = delete;
    CIndexViewer& operator=(const CIndexViewer&) = delete;

    HRESULT OpenIndex(const std::string& path);
    HRESULT OpenIndex(const char* path);
    HRESULT CloseIndex();

    HRESULT Search(const std::string& query, IndexFilterProc filter, long context, int mode);
    HRESULT Search(const char* query, IndexFilterProc filter, long context, int mode);
    HRESULT ClearSearchResults();
    HRESULT SetMaxResultSize(int n);
    int GetFinalResultSize();
    int GetResultCount();
    int GetSearchTime();
    int GetLinesScanned();

    CIndexEntry GetCurrentIndexEntry();
    HRESULT MoveNextIndexEntry();
    HRESULT MovePreviousIndexEntry();
    HRESULT ResetIndexPosition();
    HRESULT MoveToIndexEntry(int n);

    unsigned long GetBrowseRecordCount();
    HRESULT SetBrowserAddressStart();
    HRESULT SetBrowserAddressEnd();
    HRESULT SetBrowserAddressIndex(int browseIndex);
    HRESULT SetBrowserAddress(unsigned long offset);
    // Text that matches a word line rather than a keyword line leads to a neighbouring keyword
    // line, so success does not prove that the exact text is in the list.
    HRESULT SetBrowserAddress_Find(const std::string& text);
    HRESULT SetBrowserAddress_Find(const char* text);
    HRESULT MoveNextBrowseEntry();
    HRESULT MovePreviousBrowseEntry();
    CBrowseEntry GetCurrentBrowseEntry();
    unsigned long GetCurrentBrowseEntryIndex() const;
    CBrowseEntry GetBrowseEntryFromIndexKeyword(CIndexEntry& result, int n);
    unsigned long TimeTest(unsigned long n);

private:
    HRESULT MergeLines(unsigned long lineStart, unsigned long lineEnd, CLineData& target);
    HRESULT GoToLine(uint32_t lineIndex);
    HRESULT GoToLineOrPairStart(uint32_t lineIndex);

    // Created in the constructor and deleted in the destructor, so it is set for the viewer's
    // whole life, whether or not an index is open.
    CIndexEngine* m_engine;
    // 0 means that no line is chosen yet.
    uint32_t m_currentLineOffset = 0;
    // Equal to m_currentLineOffset until the line's end has been looked up.
    uint32_t m_currentLineEnd = 0;
    // Counts keyword lines, both lines of a repeated pair included, so it can exceed
    // m_browseCount.
    uint32_t m_lineCount = 0;
    uint32_t m_browseCount = 0;
    uint32_t m_tableStart = 0;
    uint32_t m_tableEnd = 0;
    // A keyword line number from 0, not a browse record number; GetCurrentBrowseEntryIndex
    // converts it.
    uint32_t m_currentLineIndex = 0;
};

} // namespace BookIndex
