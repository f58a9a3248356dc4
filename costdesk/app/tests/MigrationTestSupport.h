// A scripted costbook view for the migration dialog's tests.
#pragma once

#include "costdesk/app/MigrateUserBook.h"

#include <string>
#include <vector>

// A costbook view holding a list of changes (page, record index) and a log of what it was asked.
class ScriptedView : public CMigrationView {
public:
    struct Change {
        int page, record;
    };
    // The log is held by reference and must outlive the view. Several views can share one, which
    // then shows the order of calls across them.
    ScriptedView(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    bool ShowFirstUserChange(CParagraphAnchor& at) override
    {
        // Restarts the walk, so the list can be gone through more than once.
        next = 0;
        return ShowUserChange(at);
    }
    bool ShowUserChange(CParagraphAnchor& at) override
    {
        // Past the last change, or with an empty list, at is left untouched and further calls keep
        // returning false.
        if (next >= changes.size())
            return false;
        ChangePage(at) = changes[next].page;
        RecordIndex(at) = changes[next].record;
        ++next;
        return true;
    }
    void ShowPageAt(const CParagraphAnchor& at, bool extra) override
    {
        // A view named "user" asked for page 3 with extra set logs "user: page 3+".
        Log("page " + std::to_string(at.m_position1) + (extra ? "+" : ""));
    }
    bool CanEditCurrentCostLine() override { return canEdit; }
    int GetCurrentParagraphType() override { return type; }
    int DuplicateCurrentParagraph(CMigrationView&) override
    {
        Log("insert");
        // A fixed result, whatever type is set to.
        return 12;
    }
    void StoreCurrentParagraphInUserBook(CMigrationView&) override { Log("replace"); }
    void SetTaskDialog(void*) override { Log("task"); }
    void ClearTaskDialog() override { Log("no task"); }
    void RedrawCaretIfNoSelection() override {}
    // Recorded in a field instead of the log, so tests comparing log entries do not see it.
    void SetHideSelection(bool hide) override { hidden = hide; }
    void SendCommand(UINT command) override { Log("command " + std::to_string(command)); }
    void PostFrameCommand(UINT command) override { Log("frame " + std::to_string(command)); }

    std::vector<Change> changes;
    size_t next = 0;
    bool canEdit = true;
    int type = 14;
    bool hidden = true;

private:
    void Log(const std::string& what) { m_log.push_back(m_name + ": " + what); }
    std::string m_name;
    std::vector<std::string>& m_log;
};
