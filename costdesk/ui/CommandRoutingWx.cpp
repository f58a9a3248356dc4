#include "costdesk/ui/CommandRoutingWx.h"

#include <wx/event.h>

#include <algorithm>
#include <vector>

namespace {

// The command events being processed after their test (a handler may send another command);
// frames an event passes on the way do not test it again.
std::vector<const wxEvent*> g_testedEvents;

} // namespace

bool IsCommandEnabled(wxEvtHandler& target, int wxId)
{
    wxUpdateUIEvent update(wxId);
    update.SetEventObject(&target);
    if (!target.ProcessEvent(update)) return true;
    return !update.GetSetEnabled() || update.GetEnabled();
}

CCommandEnablingTest::CCommandEnablingTest(wxEvtHandler& target, wxEvent& event)
{
    if (event.GetEventType() != wxEVT_MENU ||
        std::find(g_testedEvents.begin(), g_testedEvents.end(), &event) != g_testedEvents.end())
        return;
    g_testedEvents.push_back(&event);
    m_outermost = true;
    m_rejected = !IsCommandEnabled(target, event.GetId());
}

CCommandEnablingTest::~CCommandEnablingTest()
{
    if (m_outermost) g_testedEvents.pop_back();
}
