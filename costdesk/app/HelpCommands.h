// The help search, the Show Me tutorial, recorded demonstrations and the confirmation before the
// program connects to the web. The tutorial launcher and the demo player are started from argument
// vectors and left running; without the tutorial media the topic's web page is offered instead.
// Dialogs are reached through hooks the window layer sets (tests script them).
#pragma once

#include "costdesk/estimate/EstimateDialogs.h"
#include "platform/base/base.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CEstimatorApp;
struct CCmdUI;

enum : UINT {
    ID_HELP_SEARCH = 32813,
    ID_SHOW_ME = 32947,
    IDS_SHOWME_LAUNCH_FAILED = 248,
    IDS_SUPPORT_SITE = 61480, // "https://" and the host of the support site
    IDS_CHM_NOT_FOUND = 61481,    // the help book HelpPath names cannot be opened ("%s": its path)
    IDS_HELP_NOT_INSTALLED = 61482, // HelpPath names no help book
};

// Registers the texts above in the process's string table.
void RegisterHelpCommandStrings();

// The tutorial address of a topic command ("-h Markup", text from "@" on ignored): the support
// site's tutorial folder and the topic's page, or the folder alone for an unknown topic.
std::string GetShowMeTopicUrl(const std::string& topicCommand);

// True when the tutorial media is registered (CDromDrive in the machine's ShowMe key or its
// ShowMeCopy backup); the key found is copied over the other one and over the user's ShowMe key.
bool IsShowMeAvailable();

// A demo text split into switches (words starting with '-' or '/', appended in order) and the
// demonstration's name (the last other word). Blanks separate words; double quotes group them
// and are dropped.
void ParseDemoText(const std::string& demoText, std::vector<std::string>& switches, std::string& name);

// The help file the help commands open: HelpPath with ".hlp" made ".chm" unless the path already
// ends in a ".chm" name.
std::string CompiledHelpPath(const std::string& helpPath);

class CHelpCommands {
public:
    explicit CHelpCommands(CEstimatorApp& app);

    void OnHelpSearch() { ShowHtmlHelp(); }
    void ShowHtmlHelp();
    // Whether the help book (HelpPath, as ShowHtmlHelp opens it) is installed.
    bool IsHelpBookInstalled() const;
    // The page of a help topic number in the help book HelpPath names; nothing when it has none.
    void ShowHelpTopic(long topic);
    bool IsShowMeInstalled() const;
    void OnUpdateShowMe(CCmdUI* cmdUI) const;
    void OnShowMe();
    // S_OK when the launcher started or the address was offered; E_FAIL when it did not start.
    HRESULT RunShowMe(const std::string& topicCommand);
    // S_OK, E_FAIL (player not started) or E_INVALIDARG (no player or demo folder set).
    HRESULT RunDemo(const std::string& demoText);
    // TRUE when the caller may connect.
    BOOL ConfirmWebConnect();

    // The tutorial launcher is in the "help" folder under this one.
    std::string programFolder;
    // Offers the tutorial address (the ShowMe URL dialog, modal).
    std::function<void(const std::string& url)> showUrlDialog;
    // The "Online Connection" dialog; the installed estimate dialog unless replaced. Without a
    // dialog the answer is not to connect.
    std::function<std::unique_ptr<COnlineConnectionDlg>()> makeConnectionDialog;

private:
    CEstimatorApp& m_app;
};
