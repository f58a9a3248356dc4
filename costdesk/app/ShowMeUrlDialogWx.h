// The "ShowMe Tutorial" dialog: the web page of a tutorial topic, when no tutorial player is
// installed.
#pragma once

#include "costdesk/ui/DialogBasesWx.h"

#include <string>

class CShowMeUrlDialog : public CContextHelpDialog {
public:
    enum : int { kUrlText = 1157 };

    explicit CShowMeUrlDialog(wxWindow* parent) : CContextHelpDialog(1058, parent) {}

    std::string m_url;

    bool OnInitDialog() override;

protected:
    void BuildLayout() override;
};

// Shows the address modally, without a parent.
void ShowShowMeUrl(const std::string& url);
