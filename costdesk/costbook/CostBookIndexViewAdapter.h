// The costbook view as the Costbook Index window's text find sees it: the search starts at the
// view's caret, the view's picture stays frozen while the search loads and drops pages, and the
// outcome (cache rebuilt, end reported, or the match selected and the frame brought forward) is
// the view's own.
#pragma once

#include "costdesk/costbook/IndexWindows.h"

class CCostBookView;

class CCostBookIndexViewAdapter : public CIndexFindView {
public:
    explicit CCostBookIndexViewAdapter(CCostBookView& view);

    CParagraphDoc& GetFindDocument() override;
    void GetFindStart(FindTextRecord& record) override;
    void TakeSnapshot() override;
    void OnFindProgress(FindTextRecord& record) override;
    void DropSnapshot() override;

private:
    CCostBookView& m_view;
};
