// Real key presses (X test events through the toolkit's input simulator) to a dialog that the
// code under test runs modally: once the dialog is on screen its window is raised, the focus is
// put on one of its fields, and the key goes in as a user's would. What the key did is read from
// the events the program handled: the buttons it pressed and whether the dialog closed.
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wxtest {

struct KeyOutcome {
    std::vector<int> buttons;  // ids of the buttons the key pressed, in order
    bool closed = false;       // the dialog ended on the key
    std::string focus;         // the class of the control that had the focus
    int focusId = 0;           // and its id
};

// The control a user is most often in when pressing the key: the first shown, enabled one-line
// text field, else a check box, radio button or list that does not act on Enter itself.
inline wxWindow* TypicalFocus(wxWindow* parent)
{
    std::function<wxWindow*(wxWindow*, bool)> find = [&](wxWindow* window, bool text) -> wxWindow* {
        for (wxWindow* child : window->GetChildren()) {
            if (child->IsTopLevel() || !child->IsShownOnScreen() || !child->IsEnabled()) continue;
            if (text) {
                if (auto* edit = dynamic_cast<wxTextCtrl*>(child);
                    edit && !edit->IsMultiLine() && !edit->HasFlag(wxTE_PROCESS_ENTER) && edit->IsEditable())
                    return child;
            } else if (dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxRadioButton*>(child) ||
                       dynamic_cast<wxChoice*>(child)) {
                return child;
            }
            if (wxWindow* found = find(child, text)) return found;
        }
        return nullptr;
    };
    if (wxWindow* text = find(parent, true)) return text;
    return find(parent, false);
}

// Records, once armed, the buttons pressed and the release of the key.
struct KeyRecorder : wxEventFilter {
    KeyRecorder(KeyOutcome& outcome, int key) : outcome(&outcome), key(key) { wxEvtHandler::AddFilter(this); }
    ~KeyRecorder() override { wxEvtHandler::RemoveFilter(this); }
    KeyOutcome* outcome;
    int key;
    bool armed = false, released = false;
    int FilterEvent(wxEvent& event) override
    {
        if (armed && event.GetEventType() == wxEVT_BUTTON) outcome->buttons.push_back(event.GetId());
        if (armed && event.GetEventType() == wxEVT_KEY_UP && static_cast<wxKeyEvent&>(event).GetKeyCode() == key)
            released = true;
        return Event_Skip;
    }
    // Once the key's release has come back: true when everything the key queued has run. A marker
    // is posted behind the events the key's press queued (a button's click, a close) and the
    // answer is true once it has run, so a dialog the key left open is known to stay open.
    bool Settled()
    {
        if (!released) return false;
        if (!markerRan) {
            markerRan = std::make_shared<bool>(false);
            wxTheApp->CallAfter([ran = markerRan] { *ran = true; }); // may run after the recorder has gone
        }
        return *markerRan;
    }
    std::shared_ptr<bool> markerRan;
};

inline wxDialog* ShownModalDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal() && dialog->IsShownOnScreen())
            return dialog;
    return nullptr;
}

// Runs `run`, which shows a dialog modally and returns once it has ended, and presses `key` in
// that dialog with the focus on `focus` (the typical field when null; the dialog itself for one
// without controls). A dialog the key left open
// is ended with `leftOpen` once the key's release has come back and what the key queued has run.
// With `ready`, the key waits for a shown dialog that it accepts.
inline KeyOutcome PressKeyInModalDialog(const std::function<void()>& run, int key,
                                        std::function<wxWindow*(wxDialog&)> focus = nullptr, int leftOpen = 2,
                                        std::function<bool(wxDialog&)> ready = nullptr)
{
    KeyOutcome outcome;
    KeyRecorder recorder(outcome, key);

    enum { waiting, focusing, pressed, done } phase = waiting;
    wxWeakRef<wxDialog> dialog;
    wxWeakRef<wxWindow> target;
    // The bound only proves an end: the key is handled well within a second on a quiet machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (std::chrono::steady_clock::now() > deadline && phase != done) {
            ADD_FAILURE() << "the dialog did not " << (phase == waiting ? "show" : "take the key");
            if (wxDialog* shown = dialog ? dialog.get() : ShownModalDialog()) shown->EndModal(leftOpen);
            phase = done;
        }
        switch (phase) {
        case waiting:
            dialog = ShownModalDialog();
            if (!dialog) return;
            if (ready && !ready(*dialog)) {
                dialog = nullptr;
                return;
            }
            target = focus ? focus(*dialog) : TypicalFocus(dialog);
            phase = focusing;
            [[fallthrough]];
        case focusing:
            // Without a window manager the keyboard follows a raised window.
            dialog->Raise();
            if (!target) {
                // Nothing to type into: the key goes where the dialog put the focus.
                wxWindow* current = wxWindow::FindFocus();
                if (!current || wxGetTopLevelParent(current) != dialog.get()) return;
                target = current;
            }
            // A dialog without controls takes the key itself once it is the active window.
            if (target.get() == dialog.get() ? !dialog->IsActive() : wxWindow::FindFocus() != target.get()) {
                target->SetFocus();
                return;
            }
            outcome.focus = wxString(target->GetClassInfo()->GetClassName()).utf8_string();
            outcome.focusId = target->GetId();
            recorder.armed = true;
            phase = pressed;
            {
                wxUIActionSimulator keys;
                keys.Char(key);
            }
            return;
        case pressed:
            if (!dialog || !dialog->IsModal()) {
                outcome.closed = true;
                phase = done;
                return;
            }
            if (!recorder.Settled()) return;
            dialog->EndModal(leftOpen);
            phase = done;
            return;
        case done: return;
        }
    });
    timer.Start(50);
    run();
    timer.Stop();
    // Ended before the next tick saw it.
    if (phase == pressed) outcome.closed = true;
    return outcome;
}

// The same for a window shown without a modal loop of its own (a modeless dialog): the key is
// pressed with the focus on `focus` (where the window put it when null), and the events run until
// the window has closed (hidden or destroyed) or the key's release has come back and what the key
// queued has run.
inline KeyOutcome PressKeyInWindow(wxTopLevelWindow& window, int key, wxWindow* focus = nullptr)
{
    KeyOutcome outcome;
    KeyRecorder recorder(outcome, key);
    wxWeakRef<wxTopLevelWindow> shown(&window);
    wxWeakRef<wxWindow> target(focus);
    bool pressed = false;
    // The bound only proves an end: the key is handled well within a second on a quiet machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the window did not take the key";
            loop.Exit();
            return;
        }
        if (!shown || !shown->IsShown()) {
            outcome.closed = pressed;
            loop.Exit();
            return;
        }
        if (pressed) {
            if (recorder.Settled()) loop.Exit();
            return;
        }
        shown->Raise();
        if (!target) {
            wxWindow* current = wxWindow::FindFocus();
            if (!current || wxGetTopLevelParent(current) != shown.get()) return;
            target = current;
        }
        if (wxWindow::FindFocus() != target.get()) {
            target->SetFocus();
            return;
        }
        outcome.focus = wxString(target->GetClassInfo()->GetClassName()).utf8_string();
        outcome.focusId = target->GetId();
        recorder.armed = true;
        pressed = true;
        wxUIActionSimulator keys;
        keys.Char(key);
    });
    timer.Start(50);
    loop.Run();
    timer.Stop();
    return outcome;
}

} // namespace wxtest
