// Drives the real CostDesk inside a test process as a user does: the program's application
// object runs under wxEntry on a run folder prepared as `make run` prepares one, and a script of
// steps runs on a timer inside it, never from inside a nested event loop. Keys go in one at a time
// through the input simulator (real X key events, so accelerators, menus and focus work as for a
// user), each once the program has had the last one's releases and been idle since; the fields of
// modal dialogs are typed into and their buttons clicked; menu commands are queued to the main
// frame as its menu bar sends them. Each step waits, with a deadline, for what the user would see.
// A test runs each program run as a child process of itself (RunChildren): one application
// object a process.
#pragma once

#include "cmake/TestEnv.h"
#include "cmake/TestSkip.h"
#include "costdesk/app/tests/RunFolder.h"
#include "costdesk/app/tests/WindowManager.h"
#include "costdesk/app/EstimateKindWx.h"
#include "costdesk/app/EstimatorAppWx.h"
#include "costdesk/costbook/CostBookFrameWx.h"
#include "costdesk/costbook/CostBookView.h"
#include "costdesk/costbook/CostBookViewWx.h"
#include "costdesk/estimate/EstimateDialogs.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateMDIChildWx.h"
#include "costdesk/estimate/CostInfoWx.h"
#include "costdesk/model/CommandIds.h"
#include "costdesk/paragraphs/ParagraphViewWx.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphTypes.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/stackwalk.h>
#include <wx/filectrl.h>
#include <wx/menu.h>
#include <wx/init.h>
#include <wx/print.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>


namespace fs = std::filesystem;

// ---- the program's windows as the script looks at them ----

inline CEstimatorAppWx& TheApp() { return *static_cast<CEstimatorAppWx*>(wxTheApp); }
inline CMainFrame* MainFrame() { return wxTheApp ? TheApp().MainFrame() : nullptr; }

inline CEstimateMDIChild* EstimateFrame()
{
    CAppFrame* frame = TheApp().App().GetEstimateFrame();
    return frame ? CEstimateKindTemplate::FrameOf(dynamic_cast<CAppDocument*>(frame)) : nullptr;
}

inline CCostBookMDIChild* CostBookFrame()
{
    auto* window = dynamic_cast<CCostBookWindow*>(TheApp().App().GetCostBookFrame());
    return window ? dynamic_cast<CCostBookMDIChild*>(window->GetFrameWindow()) : nullptr;
}

inline CEstimateView* EstimateView() { return EstimateFrame() ? EstimateFrame()->GetView() : nullptr; }
inline CEstimateDoc* Estimate() { return EstimateView() ? &EstimateView()->GetEstimate() : nullptr; }

// The estimate's paragraphs up to its end marker (the lines the user builds).
inline std::vector<CParagraph*> UserLines()
{
    std::vector<CParagraph*> lines;
    CEstimateDoc* doc = Estimate();
    if (!doc) return lines;
    for (POSITION pos = doc->GetHeadPosition(); pos;) {
        CParagraph* paragraph = doc->GetNext(pos);
        if (paragraph->GetType() == CEstimateView::kEndMarkerType) break;
        lines.push_back(paragraph);
    }
    return lines;
}

// The text a paragraph shows on its first line.
inline std::string Shown(const CParagraph* paragraph) { return paragraph ? paragraph->GetOutputLineText(0, 0, 0) : ""; }

// Every generated line's text (totals, markup, taxes) as the view shows it.
inline std::string TotalsText()
{
    std::string text;
    CEstimateDoc* doc = Estimate();
    if (!doc) return text;
    bool past = false;
    for (POSITION pos = doc->GetHeadPosition(); pos;) {
        CParagraph* paragraph = doc->GetNext(pos);
        if (paragraph->GetType() == CEstimateView::kEndMarkerType) past = true;
        if (!past) continue;
        for (int line = 0; line < paragraph->GetLineCount(0); ++line) text += paragraph->GetOutputLineText(line, 0, 0) + "\n";
    }
    return text;
}

inline std::string TotalPane() { return EstimateView() ? EstimateView()->GetPaneText(CEstimateView::ID_PANE_TOTAL) : ""; }

inline wxDialog* ShownModalDialog(const std::string& titlePart)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (!dialog) continue;
        if (dialog->IsShown() && dialog->IsModal() &&
            dialog->GetTitle().utf8_string().find(titlePart) != std::string::npos)
            return dialog;
    }
    return nullptr;
}

inline wxTopLevelWindow* ShownWindow(const std::string& titlePart)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* top = dynamic_cast<wxTopLevelWindow*>(window);
        if (top && top->IsShown() && top->GetTitle().utf8_string().find(titlePart) != std::string::npos) return top;
    }
    return nullptr;
}

// Keys go to the window that has the keyboard: the top-level window of the focused window, a
// modal dialog, or the main window. Without a window manager the X focus does not follow by
// itself, so that window is raised first, as a user's click on it would.
inline void GiveKeyboard()
{
    wxWindow* focus = wxWindow::FindFocus();
    wxWindow* top = focus ? wxGetTopLevelParent(focus) : nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsShown() && dialog->IsModal()) top = dialog;
    if (!top) top = MainFrame();
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(top)) window->Raise();
}

// Keys wait in a queue and go in one at a time (Script below): the next key only once the
// program has had the releases of the last one (its key's and its modifiers') and has been idle
// since, so that menus and toolbars are updated between keys as they are between a user's.
struct KeyPress {
    int key;
    int modifiers;
};
inline std::deque<KeyPress> g_keys;
// Releases not yet seen, by key code; the event filter of RunProgram counts them off. A window
// that a key opens or disables may swallow its releases: a step that is done forgives them.
inline std::map<int, int> g_awaitedReleases;
inline unsigned long g_idles = 0;
// The menu the menu bar last opened, and whether it is open still.
inline wxMenu* g_openMenu = nullptr;
inline bool g_menuOpen = false;

inline bool ReleasesAwaited()
{
    for (const auto& [code, count] : g_awaitedReleases)
        if (count > 0) return true;
    return false;
}

// Whether keys are queued or on their way (a step's check that presses keys waits for them).
inline bool KeysBusy() { return !g_keys.empty() || ReleasesAwaited(); }

inline void Released(int code)
{
    if (auto it = g_awaitedReleases.find(code); it != g_awaitedReleases.end() && it->second > 0) --it->second;
}

inline void Press(int key, int modifiers = wxMOD_NONE) { g_keys.push_back({key, modifiers}); }

inline void Type(const char* text)
{
    for (const char* c = text; *c; ++c)
        g_keys.push_back({static_cast<unsigned char>(*c), std::isupper(static_cast<unsigned char>(*c)) ? wxMOD_SHIFT : wxMOD_NONE});
}

// Sends one key as real X key events, so that accelerators, menus and focus work as for a user.
inline void SendKey(const KeyPress& press)
{
    // Letters come back as their capitals.
    ++g_awaitedReleases[press.key < 128 ? std::toupper(press.key) : press.key];
    const std::pair<int, int> modifiers[] = {{wxMOD_ALT, WXK_ALT}, {wxMOD_CONTROL, WXK_CONTROL}, {wxMOD_SHIFT, WXK_SHIFT}};
    for (const auto& [modifier, code] : modifiers)
        if (press.modifiers & modifier) ++g_awaitedReleases[code];
    GiveKeyboard();
    wxUIActionSimulator keys;
    keys.Char(press.key, press.modifiers);
}

// A menu command as the menu bar sends it, queued to the main frame: the command (a modal dialog
// it opens, say) runs from the event loop, not inside the script's step.
inline void MenuCommand(unsigned command)
{
    auto* event = new wxCommandEvent(wxEVT_MENU, ToWxId(command));
    event->SetEventObject(MainFrame());
    wxQueueEvent(MainFrame()->GetEventHandler(), event);
}

// A click on a button of the dialog: the button's click event, handled by the button and then
// by the dialog, as a click of the mouse sends it.
inline void Click(wxWindow* dialog, int id)
{
    wxWindow* button = dialog->FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button ? button : dialog);
    (button ? button : dialog)->GetEventHandler()->AddPendingEvent(click);
}

// The first window of the class among the window's descendants.
template <class Window>
inline Window* FindChild(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* found = dynamic_cast<Window*>(child)) return found;
        if (Window* found = FindChild<Window>(child)) return found;
    }
    return nullptr;
}

// The same, for the button that shows the label (without its mnemonic).
inline bool ClickButton(wxWindow* dialog, const std::string& label)
{
    for (wxWindow* child : dialog->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetLabelText().utf8_string() == label) {
            Click(dialog, button->GetId());
            return true;
        }
    return false;
}

// The clipboard's text, as another program would paste it.
inline std::string ClipboardText()
{
    wxClipboardLocker lock(wxTheClipboard);
    wxTextDataObject text;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || !wxTheClipboard->GetData(text)) return {};
    return text.GetText().utf8_string();
}

// What the program shows, for a step that did not finish.
inline std::string State()
{
    std::ostringstream out;
    wxWindow* focus = wxWindow::FindFocus();
    out << "focus: " << (focus ? wxString(focus->GetClassInfo()->GetClassName()).utf8_string() : std::string("none"));
    if (focus) out << " in \"" << wxGetTopLevelParent(focus)->GetLabel().utf8_string() << "\"";
    if (MainFrame()) out << "; menus of kind " << static_cast<int>(MainFrame()->GetMenuKind());
    if (EstimateView()) {
        out << "; estimate lines " << UserLines().size() << ", caret on \"" << Shown(EstimateView()->GetCurrentParagraph()) << "\"";
    }
    return out.str();
}

// ---- the script ----

struct Step {
    std::string name;
    std::function<void()> action;      // run once
    std::function<bool()> done;        // polled until true
    int timeoutSeconds = 60;
};

// Runs the steps one after the other on a timer (timers run in modal loops too), then closes
// the program. A step that does not finish in time fails the test and ends the script.
class Script : public wxEvtHandler {
public:
    explicit Script(std::vector<Step> steps) : m_steps(std::move(steps)), m_timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(100);
    }
    bool Finished() const { return m_next >= m_steps.size(); }

private:
    void Tick()
    {
        if (m_busy) return;
        if (Finished()) {
            // Abandoned before the main window showed: it closes once it does.
            if (m_abandoned && !m_closing && MainFrame()) {
                m_closing = true;
                MainFrame()->CallAfter([] { MainFrame()->Close(true); });
            }
            return;
        }
        // Never from inside a nested loop (a clipboard query waits in one for the X selection).
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive(); (loop && loop->IsYielding()) || wxTheClipboard->IsOpened())
            return;
        m_busy = true;
        Step& step = m_steps[m_next];
        if (!m_started) {
            m_started = true;
            m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(step.timeoutSeconds);
            std::fprintf(stderr, "journey: %s\n", step.name.c_str());
            if (step.action) step.action();
        }
        bool done = false;
        if (KeysPending()) {
            // Keys a window swallowed the releases of: the step may be done all the same.
            if (g_keys.empty() && m_released == false && step.done && step.done()) {
                ForgiveReleases();
                done = true;
            } else if (std::chrono::steady_clock::now() > m_deadline) {
                ADD_FAILURE() << "step \"" << step.name << "\": the program did not take its keys; " << State();
                m_next = m_steps.size();
                Abandon();
            }
        } else {
            done = !step.done || step.done();
        }
        if (done) {
            ++m_next;
            m_started = false;
        } else if (!Finished() && std::chrono::steady_clock::now() > m_deadline) {
            ADD_FAILURE() << "step \"" << step.name << "\" did not finish; " << State();
            m_next = m_steps.size();
            Abandon();
        }
        m_busy = false;
    }
    // Sends the next queued key once the last one has been taken: true while keys are on their way.
    bool KeysPending()
    {
        if (m_keyInFlight) {
            if (ReleasesAwaited()) return true;
            if (!m_released) {
                m_released = true;
                m_idleMark = g_idles;
                return true;
            }
            if (g_idles == m_idleMark) return true;
            m_keyInFlight = false;
        }
        if (g_keys.empty()) return false;
        const KeyPress press = g_keys.front();
        g_keys.pop_front();
        m_released = false;
        m_keyInFlight = true;
        SendKey(press);
        return true;
    }
    // The last key's step is done without all of its releases seen: they are not waited for.
    void ForgiveReleases()
    {
        g_awaitedReleases.clear();
        m_keyInFlight = false;
    }

    // Closes open modal dialogs and the program after a failure.
    void Abandon()
    {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                auto* message = dynamic_cast<wxMessageDialogBase*>(window);
                ADD_FAILURE() << "a dialog was open: \"" << dialog->GetTitle().utf8_string() << "\" "
                              << (message ? message->GetMessage().utf8_string() : std::string());
                dialog->EndModal(wxID_CANCEL);
            }
        if (CEstimateDoc* doc = Estimate()) doc->SetModifiedFlag(FALSE);
        m_abandoned = true;
    }

    std::vector<Step> m_steps;
    wxTimer m_timer;
    size_t m_next = 0;
    bool m_started = false, m_busy = false;
    std::chrono::steady_clock::time_point m_deadline;
    unsigned long m_idleMark = 0;
    bool m_keyInFlight = false, m_released = false;
    bool m_abandoned = false, m_closing = false;
};

// What start-up shows before the work begins is acknowledged as a user would: the notice that
// the run folder has no area-factor data (it comes with the launcher's first update) with OK, the
// tip of the day (offered from the second start on) with Close. Any other message ends the run
// with its text. True once the main window shows.
inline bool StartedAcknowledgingNotices()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (!dialog || !dialog->IsShown() || !dialog->IsModal()) continue;
        auto* message = dynamic_cast<wxMessageDialogBase*>(window);
        const std::string text = (message ? message->GetMessage() : dialog->GetTitle()).utf8_string();
        const bool known = message ? text.find("geographic price index") != std::string::npos
                                   : text.find("Tip of the Day") != std::string::npos;
        if (!known) return false; // the step's deadline reports it
        std::fprintf(stderr, "journey: \"%s\" acknowledged\n", text.c_str());
        dialog->EndModal(message ? wxID_OK : wxID_CANCEL);
        return false;
    }
    return MainFrame() && MainFrame()->IsShown();
}

// Every message box a run shows, with the program's name when it showed: each must carry that
// name as its title, as the program's windows do.
struct SeenBox {
    std::string title, text, programName;
};
inline std::vector<SeenBox> g_seenBoxes;

inline void RecordShownBoxes()
{
    auto* app = dynamic_cast<CEstimatorAppWx*>(wxTheApp);
    if (!app || !app->HasApp() || app->App().GetAppName().empty()) return;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* message = dynamic_cast<wxMessageDialogBase*>(window);
        if (!message || !message->IsShown()) continue;
        SeenBox box{message->GetTitle().utf8_string(), message->GetMessage().utf8_string(), app->App().GetAppName()};
        const bool known = std::any_of(g_seenBoxes.begin(), g_seenBoxes.end(), [&](const SeenBox& seen) {
            return seen.title == box.title && seen.text == box.text;
        });
        if (!known) g_seenBoxes.push_back(std::move(box));
    }
}

// The steps the journeys share: the start with its notices acknowledged, the keyboard in the
// estimate view, and File Exit.
inline Step StartedStep()
{
    return {"the estimate and the costbook are shown", nullptr, [] {
                return StartedAcknowledgingNotices() && EstimateFrame() && CostBookFrame() &&
                       CostBookFrame()->GetPageCount() > 0;
            }};
}

inline Step EstimateViewHasTheKeyboardStep()
{
    auto view = []() -> wxWindow* { return EstimateFrame()->GetViewWindow(); };
    return {"the estimate view has the keyboard",
            [view] {
                MainFrame()->Raise();
                EstimateFrame()->Activate();
                view()->SetFocus();
            },
            [view] {
                return wxWindow::FindFocus() == view() && MainFrame()->GetMenuKind() == FrameMenuKind::estimate;
            }};
}

inline Step ExitStep() { return {"File Exit closes the program", [] { MenuCommand(ID_APP_EXIT); }, nullptr}; }

// Starts the program on the arguments and runs the script once its main window is up; returns
// when the program has ended. Every message box the run showed is checked for the program's name.
inline int RunProgram(const std::vector<std::string>& arguments, std::function<std::vector<Step>()> makeSteps)
{
    std::vector<std::string> args{"CostDesk"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());

    std::unique_ptr<Script> script;
    // The script starts from the first idle time, also that of a message start-up shows.
    struct Starter : wxEventFilter {
        std::function<void()> start;
        int FilterEvent(wxEvent& event) override
        {
            if (event.GetEventType() == wxEVT_KEY_UP) Released(static_cast<wxKeyEvent&>(event).GetKeyCode());
            if (event.GetEventType() == wxEVT_IDLE) ++g_idles, RecordShownBoxes();
            if (event.GetEventType() == wxEVT_MENU_OPEN && !static_cast<wxMenuEvent&>(event).IsPopup()) {
                g_openMenu = static_cast<wxMenuEvent&>(event).GetMenu();
                g_menuOpen = true;
            }
            if (event.GetEventType() == wxEVT_MENU_CLOSE && static_cast<wxMenuEvent&>(event).GetMenu() == g_openMenu)
                g_menuOpen = false;
            if (start && event.GetEventType() == wxEVT_IDLE && wxTheApp) {
                auto run = std::move(start);
                start = nullptr;
                run();
            }
            return Event_Skip;
        }
    } starter;
    starter.start = [&] { script = std::make_unique<Script>(makeSteps()); };
    wxEvtHandler::AddFilter(&starter);
    // A failed toolkit assertion fails the test with where it was reached, instead of showing its
    // box and leaving the program waiting in it.
    wxAssertHandler_t previousAssert = wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                                                             const wxString& cond, const wxString& msg) {
        struct Stack : wxStackWalker {
            std::string text;
            void OnStackFrame(const wxStackFrame& frame) override
            {
                const wxString name = frame.GetName();
                text += "  " + (name.empty() ? wxString::Format("%p", frame.GetAddress()) : name).utf8_string() + "\n";
            }
        } stack;
        stack.Walk(2, 80);
        ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " failed in " << func.utf8_string() << " at "
                      << file.utf8_string() << ":" << line << ": " << msg.utf8_string() << "\n"
                      << stack.text;
    });
    wxApp::SetInstance(new CEstimatorAppWx);
    g_seenBoxes.clear();
    const int code = wxEntry(argc, argv.data());
    wxSetAssertHandler(previousAssert);
    wxEvtHandler::RemoveFilter(&starter);
    EXPECT_TRUE(script && script->Finished()) << "the script did not run to its end";
    for (const SeenBox& box : g_seenBoxes) {
        std::fprintf(stderr, "journey: box \"%s\": %.60s\n", box.title.c_str(), box.text.c_str());
        EXPECT_EQ(box.title, box.programName) << "the box saying: " << box.text;
    }
    return code;
}

// How a filled dialog is accepted: a click on OK, or Enter with the focus still in the last field.
enum class Accept { click, enter };

// Fills fields of the shown dialog as a user does, one after the other: the field gets the
// keyboard, its text is selected and the new text typed. Once every field holds what was typed
// the dialog is accepted; done when the dialog has closed.
inline Step FillDialogStep(const std::string& name, const std::string& title, std::vector<std::pair<int, std::string>> fields,
                           Accept accept = Accept::click)
{
    auto typed = std::make_shared<size_t>(0); // fields typed into so far
    auto accepted = std::make_shared<bool>(false);
    return {name, nullptr, [title, fields, typed, accepted, accept] {
                wxDialog* dialog = ShownModalDialog(title);
                if (!dialog) return *accepted;
                auto edit = [&](size_t i) {
                    return dynamic_cast<wxTextCtrl*>(dialog->FindWindow(fields[i].first));
                };
                // The field typed into last must show its text before the next one is typed.
                if (*typed > 0 && (!edit(*typed - 1) || edit(*typed - 1)->GetValue() != fields[*typed - 1].second))
                    return false;
                if (*typed < fields.size()) {
                    wxTextCtrl* field = edit(*typed);
                    EXPECT_NE(field, nullptr) << "no field " << fields[*typed].first << " in " << title;
                    if (!field) return false;
                    field->SetFocus();
                    field->SelectAll();
                    Type(fields[*typed].second.c_str());
                    ++*typed;
                    return false;
                }
                if (!*accepted) {
                    *accepted = true;
                    if (accept == Accept::enter)
                        Press(WXK_RETURN);
                    else
                        Click(dialog, 1);
                }
                return false;
            }};
}

inline Step TypeQuantityStep(const char* quantity, Accept accept = Accept::click)
{
    return FillDialogStep(std::string("a quantity of ") + quantity + " is typed and accepted" +
                              (accept == Accept::enter ? " with Enter" : ""),
                          "Enter Cost Information", {{CCostInfo::IDC_QUANTITY, quantity}}, accept);
}

// The message box shown (modal) whose text holds the part; null when none is.
inline wxMessageDialogBase* ShownMessage(const std::string& textPart)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* message = dynamic_cast<wxMessageDialogBase*>(window);
        if (message && message->IsShown() && message->IsModal() &&
            message->GetMessage().utf8_string().find(textPart) != std::string::npos)
            return message;
    }
    return nullptr;
}


inline std::string RunFolder() { return std::getenv("JOURNEY_RUN_FOLDER") ? std::getenv("JOURNEY_RUN_FOLDER") : ""; }

// Prepares a run folder as `make run` does (removed however the test ends) and runs the named
// tests of this program in turn as child processes on it (each finds it by RunFolder()); with a
// window manager on the display when asked, as users have one.
inline void RunChildren(const std::vector<std::string>& parts, bool windowManager = false)
{
    if (!std::getenv("DISPLAY")) SKIP_FOR_WANT_OF("an X display (run under xvfb-run)");
    TestWindowManager manager;
    if (windowManager) {
        ASSERT_TRUE(manager.Start()) << "no window manager came up on the display";
    }
    std::string pattern = (fs::temp_directory_path() / "costdesk-driven-XXXXXX").string();
    const std::string run = ::mkdtemp(pattern.data());
    struct Removed {
        std::string folder;
        ~Removed()
        {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } removed{run};
    ASSERT_NO_FATAL_FAILURE(PrepareRunFolder(run));
    ASSERT_TRUE(fs::exists(run + "/Estimates/Garage.est"));
    ::setenv("JOURNEY_RUN_FOLDER", run.c_str(), 1);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const std::string& part : parts) {
        platform::process::Process child;
        ASSERT_TRUE(child.Start({self, "--gtest_filter=" + part}));
        if (!child.Wait(300000)) {
            child.Terminate();
            FAIL() << part << " did not end";
        }
        ASSERT_EQ(child.ExitCode(), 0) << part << " failed (its output is above)";
    }
    ::unsetenv("JOURNEY_RUN_FOLDER");
}

