// The prompt service of the programs: wx message dialogs on the user-interface thread.
#pragma once

#include "platform/ui/ui.h"

namespace platform::ui {

class WxPrompt : public PromptService {
public:
    int Ask(const Prompt& prompt) override;
};

} // namespace platform::ui

class wxDialog;
class wxKeyEvent;
class wxWindow;

namespace platform::ui {

// Enter and Escape in every dialog of the programs, wherever the focus is. Enter presses the
// dialog's default button (the one made default, else the button of its affirmative id) unless
// the focused control uses Enter itself: a multi-line text, a text or combo box made to process
// Enter, a button (Enter presses that one), a grid, or a control marked with MarkUsesEnter (a list
// whose items Enter opens). Escape presses the button of the dialog's escape id (Cancel; with
// wxID_ANY the wxID_CANCEL button, else the affirmative one), or, in a dialog with a close box
// and no such button, closes it as the close box does. A key whose button is hidden or disabled
// is left to the dialog's other handlers.
//
// UseDialogKeys binds this to the dialog's char hook and shows its default button as the
// default; dialogs with a char hook of their own call HandleDialogKey from it instead (true when
// the key was taken) and MakeAffirmativeButtonDefault once their buttons exist.
void UseDialogKeys(wxDialog& dialog);
bool HandleDialogKey(wxDialog& dialog, wxKeyEvent& event);
void MakeAffirmativeButtonDefault(wxDialog& dialog);
void MarkUsesEnter(wxWindow& window);

} // namespace platform::ui
