// The context-help numbering of dialogs, property pages and property sheets, and what the window
// bases need of the application. Help topics are found by a fixed rule from control ids, so the
// program keeps no table of help ids: a direct child control with id n of a dialog or a page has
// help id 0x50000 + n, one of a sheet (its tab control and buttons) 0x70000 + n. OK (1), Cancel
// (2), static texts (0xFFFF) and windows without an id of their own get none; id 0 is numbered
// like any other.
#pragma once

#include "costdesk/model/Graphics.h"
#include "platform/ui/help.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kDialogHelpIdBase = 0x50000;
constexpr uint32_t kSheetHelpIdBase = 0x70000;

// The control ids the window layouts use where the framework gave them fixed numbers.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdStatic = 0xFFFF;
constexpr int kIdSheetTabControl = 0x3020;
constexpr int kIdSheetApply = 0x3021;

// Whether a control id gets a help id. windowId is the id as the window holds it; -1 (reading as
// 0xFFFFFFFF) and the toolkit's own automatic ids (below -1) have none.
bool TakesHelpId(int64_t windowId);

// The help map of a dialog: (id, base + id) for every id that takes a help id, in order, then two
// (0, 0) pairs.
std::vector<platform::ui::HelpIdPair> BuildHelpMap(const std::vector<int64_t>& childIds, uint32_t base);

// A window's normal placement and show state, as the application's placement profile functions
// store it.
struct WindowPlacement {
    uint32_t flags = 0;
    uint32_t showCmd = 0;
    int32_t minX = -1, minY = -1;
    int32_t maxX = -1, maxY = -1;
    CRect normal;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// What the dialog bases, the splash and the picture window need of the application. The
// application installs its own at start-up; the default has no help file and keeps no placement.
class UiHost {
public:
    virtual ~UiHost() = default;
    // The help book the context help opens.
    virtual std::string GetHelpFilePath() { return {}; }
    // F1 where no topic answers for the window: the program's help, or the word that none is
    // installed.
    virtual void ShowHelp() {}
    // A placement stored under section and entry of the user's profile; false when there is none.
    virtual bool ReadWindowPlacement(const std::string& /*section*/, const std::string& /*entry*/,
                                     WindowPlacement& /*placement*/)
    {
        return false;
    }
    virtual void WriteWindowPlacement(const std::string& /*section*/, const std::string& /*entry*/,
                                      const WindowPlacement& /*placement*/)
    {
    }
    // How long the picture window lets a metafile picture play before it gives the picture up,
    // in milliseconds. The window never waits for it (it plays off the window thread): the bound
    // only ends a damaged picture that would play for ever, so a heavy legal one has room.
    virtual uint32_t GetPictureRenderTimeoutMs() { return kDefaultPictureTimeoutMs; }
    static constexpr uint32_t kDefaultPictureTimeoutMs = 60000;
};

// Installs the host; returns the previous one. nullptr restores the default.
UiHost* SetUiHost(UiHost* host);
UiHost& GetUiHost();

// Asks the help service for a control's topic in the application's help book; false when the
// control has no help id in the map or the service shows nothing.
bool ShowControlHelp(platform::ui::ContextHelpCommand command, uint32_t controlId,
                     const platform::ui::HelpIdPair* map);
