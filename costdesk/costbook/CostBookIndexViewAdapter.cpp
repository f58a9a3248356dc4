/*
 * Hands every call of the index window's text find straight to the costbook view it was built
 * with; it holds just a reference, so the view must outlive the adapter.
 */
#include "costdesk/costbook/CostBookIndexViewAdapter.h"

#include "costdesk/costbook/CostBookView.h"

CCostBookIndexViewAdapter::CCostBookIndexViewAdapter(CCostBookView& view) : m_view(view) {}

CParagraphDoc& CCostBookIndexViewAdapter::GetFindDocument() { return m_view.GetDocument(); }

void CCostBookIndexViewAdapter::GetFindStart(FindTextRecord& record) { m_view.GetSearchStart(record); }

void CCostBookIndexViewAdapter::TakeSnapshot() { m_view.TakeSnapshot(); }

void CCostBookIndexViewAdapter::OnFindProgress(FindTextRecord& record) { m_view.OnFindProgress(record); }

void CCostBookIndexViewAdapter::DropSnapshot() { m_view.DropSnapshot(); }
