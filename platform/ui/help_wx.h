// The help service of the programs: HTML help books (.hhp projects) in wxHtmlHelpController's
// viewer; other files go to the desktop's viewer. User-interface thread only.
#pragma once

#include "platform/ui/help.h"

#include <memory>

class wxHtmlHelpController;

namespace platform::ui {

class WxHtmlHelp : public HelpService {
public:
    WxHtmlHelp();
    ~WxHtmlHelp() override;
    bool ShowHtmlHelp(const std::string& file) override;
    bool ShowContextHelp(const std::string& book, ContextHelpCommand command, uint32_t controlId,
                         const HelpIdPair* map) override;

private:
    // Loads the book into the viewer once; false when it cannot be read.
    bool UseBook(const std::string& path);

    std::unique_ptr<wxHtmlHelpController> m_controller;
    std::string m_book;
};

} // namespace platform::ui
