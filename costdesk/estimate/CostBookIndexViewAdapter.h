// The costbook view's side of the Costbook Index window's text find, over what the page view
// offers: the start at its caret, and the outcome carried out (the page cache rebuilt around the
// searched page, the end reported, or the match selected and the caret placed after it).
#pragma once

#include "costdesk/documents/IndexWindows.h"

#include <functional>

class CCostBookView;

class CCostBookIndexViewAdapter : public CIndexFindView {
public:
    // activateFrame brings the view's frame forward after a match (may be empty).
    CCostBookIndexViewAdapter(CCostBookView& view, std::function<void()> activateFrame);

    CParagraphDoc& GetFindDocument() override;
    void GetFindStart(FindTextRecord& record) override;
    // The view keeps drawing from its own line table while the search loads pages; it has no
    // frozen picture to take.
    void TakeSnapshot() override {}
    void OnFindProgress(FindTextRecord& record) override;
    void DropSnapshot() override {}

private:
    CCostBookView& m_view;
    std::function<void()> m_activateFrame;
    POSITION m_startPosition = nullptr;
};
