// A scripted keyword index for the index windows' tests: entries "Entry n" whose pages the test
// chooses, every third one unavailable (hidden while the source hides), with the requests counted;
// and a frame that records where it was sent.
#pragma once

#include "costdesk/costbook/CostBookIndexHost.h"
#include "costdesk/costbook/IndexDataSource.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Computes each record from its position alone, so a test can predict any key, text or page
// without a fixture file. A test shapes the answers through the public maps and supportedModes,
// then reads back the logged reads, finds and forgotten positions. The cache belongs to the base
// class, which IsCached looks into. RecordingFrame does the same for navigation: it accepts each
// page turn and logs it.
class ScriptedIndexSource : public CIndexDataSource {
public:
    explicit ScriptedIndexSource(int count) : m_count(count) {}

    HRESULT Open(bool, CFile*, uint32_t, uint32_t) override { return S_OK; }
    int GetSupportedModes() const override { return supportedModes; }
    bool SetMode(int mode) override
    {
        // A mode that shares no bit with supportedModes is refused, and m_mode keeps its old
        // value.
        if (!(mode & supportedModes)) return false;
        m_mode = mode;
        return true;
    }
    int GetMode() const override { return m_mode; }
    bool IsSearchMode() const override { return m_mode == kSearchMode; }
    static std::string Key(int position)
    {
        char key[16];
        // Leading zeros keep string order equal to position order up to 99999, which the
        // comparison in Find relies on; position 7 gives K00007.
        std::snprintf(key, sizeof key, "K%05d", position);
        return key;
    }
    bool ReadEntry(CIndexRecord& record, int position) override
    {
        ++reads[position];
        auto text = texts.find(position);
        auto pages = pageTexts.find(position);
        record = CIndexRecord(position, Key(position),
                              text != texts.end() ? text->second : "Entry " + std::to_string(position),
                              pages != pageTexts.end() ? pages->second : std::to_string(position % 50 + 1));
        return !IsUnavailable(position);
    }
    int GetCount() override { return m_count; }
    std::string GetEntryText(int position, int32_t& kind) override
    {
        kind = kKeywordEntry;
        return Key(position);
    }
    const CIndexRecord* Find(const std::string& text) override
    {
        finds.push_back(text);
        // The first key not below the text wins, so the text need not be an exact key. While
        // hiding, a search for K00004 skips position 4 and gives 5.
        for (int p = 0; p < m_count; ++p)
            if (Key(p) >= text && (!m_hideUnavailable || !IsUnavailable(p))) return GetEntry(p);
        return nullptr;
    }
    void Forget(int position) override
    {
        forgotten.push_back(position);
        CIndexDataSource::Forget(position);
    }
    bool IsCached(int position) const { return m_cache.count(position) != 0; }
    static bool IsUnavailable(int position) { return position % 3 == 1; }

    int supportedModes = kBrowseMode;
    std::map<int, std::string> texts, pageTexts;
    std::map<int, int> reads;
    std::vector<std::string> finds;
    std::vector<int> forgotten;

private:
    int m_count;
    int m_mode = kBrowseMode;
};

class RecordingFrame : public CCostBookIndexHost {
public:
    struct Turn {
        uint32_t page;
        std::string search;
        int flags;
    };
    bool GoToPage(uint32_t page, const std::string* search, int flags) override
    {
        // A null search is logged as an empty string, so turns cannot tell the two apart.
        turns.push_back({page, search ? *search : std::string(), flags});
        return true;
    }
    void ShowCostBookPane() override { ++paneShows; }
    void OpenViewMenu() override { ++viewMenus; }

    std::vector<Turn> turns;
    int paneShows = 0;
    int viewMenus = 0;
};
