// The costbook view as the "Migrate User Costbook" dialog drives it: its migration services
// behind the dialog's view interface. The change position is the document's: the change's page,
// an offset from it (0) and the index of its user-costbook record.
#pragma once

#include "costdesk/app/MigrateUserBook.h"
#include "costdesk/costbook/CostBookView.h"

#include <functional>

class CCostBookMigrationView : public CMigrationView {
public:
    explicit CCostBookMigrationView(CCostBookView& view) : m_view(view) {}

    CCostBookView& View() { return m_view; }
    // Commands posted to the view's frame (the window layer's); unset: none.
    std::function<void(UINT command)> postFrameCommand;
    // What re-enables the attached dialog's buttons (its CMigrateUserBookRules::EnableButtons).
    std::function<void()> enableDialogButtons;

    bool ShowFirstUserChange(CParagraphAnchor& position) override { return m_view.ShowFirstUserChange(position); }
    bool ShowUserChange(CParagraphAnchor& position) override { return m_view.ShowUserChange(position); }
    void ShowPageAt(const CParagraphAnchor& position, bool fromCaret) override { m_view.ShowPageAt(position, fromCaret); }
    bool CanEditCurrentCostLine() override { return m_view.CanEditCurrentCostLine(); }
    int GetCurrentParagraphType() override { return m_view.GetCurrentParagraphType(); }
    int DuplicateCurrentParagraph(CMigrationView& source) override
    {
        auto* other = dynamic_cast<CCostBookMigrationView*>(&source);
        return other ? static_cast<int>(m_view.DuplicateCurrentParagraph(other->View())) : 0;
    }
    void StoreCurrentParagraphInUserBook(CMigrationView& source) override
    {
        if (auto* other = dynamic_cast<CCostBookMigrationView*>(&source))
            m_view.StoreCurrentParagraphInUserBook(other->View());
    }
    void SetTaskDialog(void* dialog) override
    {
        // The re-enable command is read when the view calls: it may be set after the attach.
        if (dialog)
            m_view.SetTaskDialog([this] {
                if (enableDialogButtons) enableDialogButtons();
            });
        else
            m_view.ClearTaskDialog();
    }
    void ClearTaskDialog() override { m_view.ClearTaskDialog(); }
    void RedrawCaretIfNoSelection() override { m_view.RedrawCaretIfNoSelection(); }
    void SetHideSelection(bool hide) override { m_view.SetHideSelection(hide); }
    void SendCommand(UINT command) override { m_view.OnCommand(command); }
    void PostFrameCommand(UINT command) override
    {
        if (postFrameCommand) postFrameCommand(command);
    }

private:
    CCostBookView& m_view;
};
