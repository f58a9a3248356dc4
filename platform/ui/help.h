// The help service: shows a program's HTML help file, and the popup topic of a dialog control.
// Programs install the wx service (help_wx.h); without one, an existing file goes to the
// desktop's viewer; tests install a RecordingHelp. Paths may use '\' or '/' and a drive, and are
// found without regard to case.
//
// Context help numbers topics by control: a dialog hands the service a help map of (control id,
// help id) pairs ended by two (0, 0) pairs, and the help book's [MAP] section gives each help id
// a name that its [ALIAS] section turns into a topic file. A control without a pair, or a help
// id the book does not map, shows nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::ui {

// How context help was asked for: F1 or the help button on a control, or a right click.
enum class ContextHelpCommand { WindowHelp, ContextMenu };

struct HelpIdPair {
    uint32_t controlId = 0;
    uint32_t helpId = 0;
    friend bool operator==(const HelpIdPair&, const HelpIdPair&) = default;
};

// The help id of a control in a map ended by a (0, 0) pair; 0 when the map has none.
uint32_t LookUpHelpId(const HelpIdPair* map, uint32_t controlId);

// The topics of a help book (.hhp text): help id to topic file, from "#define NAME id" lines of
// [MAP] (decimal or 0x hex) and "NAME=file" lines of [ALIAS]. Names match without regard to case.
std::map<uint32_t, std::string> ParseHelpBookMap(const std::string& projectText);

// The topic file of a help id in a help book, beside the book; empty when the book is missing,
// maps no topic to the id, or names a file outside its folder.
std::string ContextHelpTopicPath(const std::string& book, uint32_t helpId);

class HelpService {
public:
    virtual ~HelpService() = default;
    // Shows the HTML help file at its start page; false when it does not exist or cannot be shown.
    virtual bool ShowHtmlHelp(const std::string& file) = 0;
    // Shows the topic of the control's help id in the help book; false when nothing is shown.
    virtual bool ShowContextHelp(const std::string& book, ContextHelpCommand command, uint32_t controlId,
                                 const HelpIdPair* map);
};

// Opens an existing file with the desktop's handler; context help opens the topic's file.
class DesktopHelp : public HelpService {
public:
    bool ShowHtmlHelp(const std::string& file) override;
    bool ShowContextHelp(const std::string& book, ContextHelpCommand command, uint32_t controlId,
                         const HelpIdPair* map) override;
};

// Records every request and shows nothing (tests).
class RecordingHelp : public HelpService {
public:
    struct Request {
        std::string book;
        ContextHelpCommand command;
        uint32_t controlId;
        uint32_t helpId; // from the map handed in
    };
    bool ShowHtmlHelp(const std::string& file) override
    {
        files.push_back(file);
        return true;
    }
    bool ShowContextHelp(const std::string& book, ContextHelpCommand command, uint32_t controlId,
                         const HelpIdPair* map) override
    {
        requests.push_back({book, command, controlId, LookUpHelpId(map, controlId)});
        return true;
    }
    std::vector<std::string> files;
    std::vector<Request> requests;
};

// Installs a service for the process; returns the previous one. nullptr restores DesktopHelp.
HelpService* SetHelpService(HelpService* service);
HelpService& GetHelpService();

class ScopedHelpService {
public:
    explicit ScopedHelpService(HelpService& service) : m_previous(SetHelpService(&service)) {}
    ~ScopedHelpService() { SetHelpService(m_previous); }
    ScopedHelpService(const ScopedHelpService&) = delete;
    ScopedHelpService& operator=(const ScopedHelpService&) = delete;

private:
    HelpService* m_previous;
};

} // namespace platform::ui
