// The rules of the "Migrate User Costbook" dialog: it walks the user-costbook changes of a source
// costbook window and carries each into the target window (Insert, Replace), passes it (Skip) or
// opens it for editing (Modify), while both windows stay usable. The costbook views and the
// application are reached through small interfaces so that the steps run without a display.
#pragma once

#include "costdesk/model/Anchors.h"
#include "platform/base/base.h"

#include <functional>
#include <memory>
#include <string>

class CDocumentObserver;

enum : UINT {
    IDS_MIGRATE_CLICK_TARGET = 192,
    IDS_MIGRATE_DONE = 189,
    IDS_MIGRATE_QUIT = 195,
    IDS_MIGRATE_NOTHING = 261,
    IDS_IDLE_PROMPT = 57345,
};

// The commands the migration sends and posts; in a namespace of their own, as the main frame's
// command list names some of them too.
namespace migration_commands {
enum : UINT {
    ID_CHANGE_COST_LINE = 32770,
    ID_FILE_CLOSE = 57602,
    ID_WINDOW_SPLIT = 32793,
    ID_WINDOW_COSTBOOK = 32776,
};
} // namespace migration_commands

// The costbook view's operations the migration uses. The change position is an anchor whose
// position words the view fills: the change's page, an offset from it, and the index of its
// user-costbook record.
class CMigrationView {
public:
    virtual ~CMigrationView() = default;
    static int32_t& ChangePage(CParagraphAnchor& at) { return at.m_position1; }
    static int32_t& PageOffset(CParagraphAnchor& at) { return at.m_position2; }
    static int32_t& RecordIndex(CParagraphAnchor& at) { return at.m_position3; }

    // Select the first or next change into the position and show it; false when there is none.
    virtual bool ShowFirstUserChange(CParagraphAnchor& position) = 0;
    virtual bool ShowUserChange(CParagraphAnchor& position) = 0;
    virtual void ShowPageAt(const CParagraphAnchor& position, bool extra) = 0;
    virtual bool CanEditCurrentCostLine() = 0;
    virtual int GetCurrentParagraphType() = 0;
    // Inserts a copy of the source's current paragraph before the current line; its page.
    virtual int DuplicateCurrentParagraph(CMigrationView& source) = 0;
    virtual void StoreCurrentParagraphInUserBook(CMigrationView& source) = 0;
    virtual void SetTaskDialog(void* dialog) = 0;
    virtual void ClearTaskDialog() = 0;
    virtual void RedrawCaretIfNoSelection() = 0;
    // The view hides its selection while it has no focus.
    virtual void SetHideSelection(bool hide) = 0;
    virtual void SendCommand(UINT command) = 0;
    // Posts a command to the view's frame.
    virtual void PostFrameCommand(UINT command) = 0;
};

class CMigrateUserBookRules {
public:
    CMigrateUserBookRules(CMigrationView* source, CMigrationView* target) : m_source(source), m_target(target) {}

    // The dialog is shown: finds the first change, or reports that there is none and finishes.
    void Start();
    void EnableButtons();
    void OnModify();
    void OnSkip();
    void OnInsert();
    void OnReplace();
    void OnQuit();
    void OnActivate();

    bool modifyEnabled = false;
    bool replaceEnabled = false;
    bool finished = false;

    // The application: the status-bar prompt, commands posted to the main window, whether an
    // estimate window is open, and the window's own end.
    std::function<void(UINT stringId)> postStatusText;
    std::function<void(UINT command)> postMainFrameCommand;
    std::function<bool()> hasEstimateWindow;
    std::function<void()> destroyWindow;

private:
    // Moves to the next change and shows its page in the target.
    void Advance(bool afterInsert);
    void Finish();
    void Status(UINT id) const;

    CMigrationView* m_source;
    CMigrationView* m_target;
    CParagraphAnchor m_position{-1};
};

// The dialog's window, installed by the window layer: shows the modeless dialog between two
// costbook views and keeps `owned` (what the views stand on) while it lives. It gives the shown
// dialog's rules, null when none could be shown.
using MigrateUserBookDialogFactory =
    std::function<CMigrateUserBookRules*(const std::string& sourceName, const std::string& targetName,
                                         CMigrationView& source, CMigrationView& target, std::shared_ptr<void> owned)>;
void SetMigrateUserBookDialogFactory(MigrateUserBookDialogFactory factory);
// Opens the dialog between two open costbooks' views: views that migrate themselves, or costbook
// views, which take part through adapters the dialog keeps and whose Change a Cost Line update
// re-enables the dialog's buttons. False, with nothing shown, without an installed window or when
// either view cannot take part in a migration.
bool OpenMigrateUserBookDialog(const std::string& sourceName, const std::string& targetName,
                               CDocumentObserver* sourceView, CDocumentObserver* targetView);
