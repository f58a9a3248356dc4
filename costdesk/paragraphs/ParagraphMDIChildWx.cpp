/*
 * Binds the child frame's activation event and skips it, so wxWidgets still handles it, before
 * calling the virtual hook.
 */
#include "costdesk/paragraphs/ParagraphMDIChildWx.h"

CParagraphMDIChild::CParagraphMDIChild(wxAuiMDIParentFrame* parent, wxWindowID id, const wxString& title)
    : wxAuiMDIChildFrame(parent, id, title)
{
    Bind(wxEVT_ACTIVATE, &CParagraphMDIChild::OnActivate, this);
}

void CParagraphMDIChild::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    OnMDIActivate(event.GetActive());
}
