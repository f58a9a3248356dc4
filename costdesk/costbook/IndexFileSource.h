// The costbook's keyword index: the ".idx" file beside the book (browse and ranked search
// through BookIndex), falling back to the index block inside older books; and the table every
// open costbook owns, which holds whichever source opened.
#pragma once

#include "costdesk/costbook/IndexDataSource.h"
#include "libs/bookindex/IndexViewer.h"

class CIndexFileSource : public CIndexDataSource {
public:
    CIndexFileSource();
    ~CIndexFileSource() override;

    // Opens the ".idx" beside the file; E_FAIL or the reader's refusal when there is none.
    HRESULT Open(bool enciphered, CFile* file, uint32_t blockPosition, uint32_t count) override;
    int GetSupportedModes() const override { return kBrowseMode | kSearchMode; }
    bool SetMode(int mode) override;
    int GetMode() const override { return m_mode; }
    bool ReadEntry(CIndexRecord& record, int position) override;
    int GetCount() override;
    std::string GetEntryText(int position, int32_t& kind) override;
    // Browse: the first keyword line not before the text. Search: runs the query.
    const CIndexRecord* Find(const std::string& text) override;
    bool IsSearchMode() const override { return m_mode == kSearchMode; }
    bool ShowResultTree(CIndexResultTreeTarget* tree) override;
    bool GetSearchStats(int& lines, int& hits, int& kept, int& milliseconds) override;

    bool CompanionInUse() const { return m_companionInUse; }
    BookIndex::CIndexViewer& Viewer() { return m_viewer; }

private:
    bool ReadBrowseEntry(CIndexRecord& record, int position);
    bool ReadSearchEntry(CIndexRecord& record, int position);
    int ClampPosition(int position);
    bool IsAvailable(unsigned long sku) { return m_document ? m_document->IsSkuAvailable(sku) : true; }

    int m_mode = kBrowseMode;
    BookIndex::CIndexViewer m_viewer;
    std::unique_ptr<CInBookIndexSource> m_companion;
    bool m_companionInUse = false;
};

class CCostBookIndexTable {
public:
    CCostBookIndexTable() = default;
    CCostBookIndexTable(const CCostBookIndexTable&) = delete;
    CCostBookIndexTable& operator=(const CCostBookIndexTable&) = delete;

    // The ".idx" source when its file opens, else the in-book block.
    void Open(CCostBookSearchHost* document, bool enciphered, CFile* file, uint32_t indexPosition,
              uint32_t indexCount);
    CIndexDataSource* GetSource() const { return m_source.get(); }

    int GetCount();
    const CIndexRecord* GetEntry(int position);
    const CIndexRecord* Find(const std::string& text);
    void Forget(int position);
    const CIndexRecord* GetPrevEntry(int position);
    void SetDisplayFlags(bool showMarkers, bool filterOff);
    const CIndexRecord* GetNextEntry(int position);
    bool GetHideUnavailable() const;
    std::string GetEntryText(int position, int32_t& kind);
    bool SetMode(int mode);
    int GetMode() const;
    int GetSupportedModes() const;
    bool IsSearchMode() const;
    bool ShowResultTree(CIndexResultTreeTarget* tree);
    bool GetSearchStats(int& lines, int& hits, int& kept, int& milliseconds);
    void SetSearchOption(int32_t option);
    int32_t GetSearchOption() const;

private:
    std::unique_ptr<CIndexDataSource> m_source;
    CCostBookSearchHost* m_document = nullptr;
};
