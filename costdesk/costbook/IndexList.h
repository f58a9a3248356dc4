// The keyword list's provider: the virtual keyword list never holds the keywords, it asks its
// provider for each line it shows, walks or finds, and the provider answers from the costbook's
// index source. CIndexList also goes to the entry the user picks, asking which section is meant
// when the entry lists several pages.
#pragma once

#include "costdesk/costbook/ChooseSection.h"
#include "costdesk/costbook/CostBookIndexHost.h"
#include "costdesk/costbook/IndexDataSource.h"

#include <cstdint>
#include <functional>
#include <string>

class CCostBookDoc;

// The record the list passes with each request.
struct VlistRequest {
    int32_t controlId = 0;
    int32_t status = 0; // 0 answered, -1 no such line
    int32_t data = 0;   // the entry's position
    int32_t index = 0;  // the line's index; the count; a percentage
    const char* text = nullptr;
    const char* findText = nullptr;
};

// Requests from the list to its provider.
enum VlistRequestCode : int {
    VLR_FIND = 0x658,
    VLR_FIND_EXACT = 0x659,
    VLR_FIND_NEXT = 0x65A,
    VLR_NOTHING = 0x65B,
    VLR_LINE = 0x65C,
    VLR_LINE_AGAIN = 0x65D,
    VLR_FIRST = 0x65E,
    VLR_PREVIOUS = 0x65F,
    VLR_NEXT = 0x660,
    VLR_LAST = 0x661,
    VLR_BY_INDEX = 0x662,
    VLR_COUNT = 0x663,
    VLR_BY_PERCENT = 0x664,
    VLR_FORGET = 0x6BC,
    VLR_NOTHING_TOO = 0x6BD,
};

// Notifications of the list to its owner.
constexpr int kListLineChosen = 2;
constexpr int kListGotFocus = 4;

// Answers the list's requests; true when the request was one of the provider's.
class CVlistProvider {
public:
    virtual ~CVlistProvider() = default;
    virtual bool AnswerRequest(int request, VlistRequest& record) = 0;
};

// What the windows ask of their keyword list.
class CKeywordListControl {
public:
    virtual ~CKeywordListControl() = default;
    // Forgets every line and asks again from the first.
    virtual void ResetList() = 0;
    // Code VLR_FIRST: the first line; VLR_BY_INDEX: the line of index; 0: that line when shown;
    // -1: no line.
    virtual void SelectLine(int code, int index) = 0;
    // The selected line's index, or -1.
    virtual int GetSelectedLine() const = 0;
    // The index of the line the provider finds for the text, or -1.
    virtual int FindLine(const std::string& text) = 0;
    virtual int GetTopLine() const = 0;
    virtual void SetTopLine(int index) = 0;
    virtual int GetVisibleLineCount() const = 0;
};

class CIndexList : public CVlistProvider {
public:
    static constexpr size_t kMaxLineText = 255;

    // The entry choice of a multi-page entry: the chosen page, or -1 when none was chosen.
    using SectionChooser = std::function<int(CChooseSectionRules& rules)>;

    CIndexList() = default;
    CIndexList(const CIndexList&) = delete;
    CIndexList& operator=(const CIndexList&) = delete;

    // Serves the frame's costbook: its index source with the book's marker and filter settings.
    void Attach(CCostBookIndexHost* frame, CCostBookDoc* document);
    // The same over any index source; page titles (for the section choice) from the document
    // when there is one.
    void Attach(CCostBookIndexHost* frame, CIndexDataSource* source, CCostBookDoc* document);
    CCostBookDoc* GetDocument() const { return m_document; }
    CCostBookIndexHost* GetFrame() const { return m_frame; }
    CIndexDataSource* GetSource() const { return m_source; }
    void SetSectionChooser(SectionChooser chooser) { m_chooser = std::move(chooser); }

    // Turns the frame to the entry's page; false (nothing moved) without an entry, without pages
    // or when the section choice was cancelled.
    bool GoToEntry(int index);
    void Forget(int position);
    const CIndexRecord* Find(const std::string& text);
    const CIndexRecord* FindExact(const std::string&) { return nullptr; }

    bool SetMode(int mode) { return m_source && m_source->SetMode(mode); }
    int GetMode() const { return m_source ? m_source->GetMode() : 0; }
    int GetSupportedModes() const { return m_source ? m_source->GetSupportedModes() : 0; }
    bool IsSearchMode() const { return m_source && m_source->IsSearchMode(); }
    bool ShowResultTree(CIndexResultTreeTarget* tree) { return m_source && m_source->ShowResultTree(tree); }
    bool GetSearchStats(int& lines, int& hits, int& kept, int& milliseconds)
    {
        return m_source && m_source->GetSearchStats(lines, hits, kept, milliseconds);
    }
    void SetSearchOption(int32_t option)
    {
        if (m_source) m_source->SetSearchOption(option);
    }
    int32_t GetSearchOption() const { return m_source ? m_source->GetSearchOption() : 0; }

    bool AnswerRequest(int request, VlistRequest& record) override;

    // Scrolls the list to the line the provider finds for the text and selects it.
    static void LocateKeyword(CKeywordListControl& list, const std::string& text);

private:
    bool Hiding() const { return m_source && m_source->GetHideUnavailable(); }
    int Count() const { return m_source ? m_source->GetCount() : 0; }
    const CIndexRecord* EntryAt(int position) { return m_source ? m_source->GetEntry(position) : nullptr; }
    void Fill(VlistRequest& record, const CIndexRecord* entry);

    CCostBookIndexHost* m_frame = nullptr;
    CCostBookDoc* m_document = nullptr;
    CIndexDataSource* m_source = nullptr;
    SectionChooser m_chooser;
    char m_text[kMaxLineText + 1] = {};
};
