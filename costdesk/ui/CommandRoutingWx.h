// The enabling test of commands. A command runs only when its update, routed the way the
// command itself is routed (active view, its document, its frame, the main frame and the
// application), does not disable it: a key or a posted command reaches a disabled command's
// handler no more than a click on its greyed menu item does. Frames test in their ProcessEvent,
// before any handler sees the command.
#pragma once

class wxEvent;
class wxEvtHandler;

// Whether the command (a window-layer id, CommandIds.h) is enabled for target: its update event
// is processed by target; a command whose update nobody answers counts as enabled.
bool IsCommandEnabled(wxEvtHandler& target, int wxId);

// Tests a menu command event arriving at target, for as long as it is processed: Rejected() when
// the command is disabled (the frame then consumes the event and nothing runs). Each event is
// tested once, by the first frame it reaches, however many frames it then passes through.
class CCommandEnablingTest {
public:
    CCommandEnablingTest(wxEvtHandler& target, wxEvent& event);
    ~CCommandEnablingTest();
    CCommandEnablingTest(const CCommandEnablingTest&) = delete;
    CCommandEnablingTest& operator=(const CCommandEnablingTest&) = delete;

    bool Rejected() const { return m_rejected; }

private:
    bool m_outermost = false;
    bool m_rejected = false;
};
