// The help service: shows a program's HTML help file. Programs keep the default, which hands an
// existing file to the desktop's viewer; tests install a recording service. Paths may use '\'
// or '/' and a drive, and are found without regard to case.
#pragma once

#include <string>

namespace platform::ui {

class HelpService {
public:
    virtual ~HelpService() = default;
    // Shows the HTML help file at its start page; false when it does not exist or cannot be shown.
    virtual bool ShowHtmlHelp(const std::string& file) = 0;
};

// Opens an existing file with the desktop's handler.
class DesktopHelp : public HelpService {
public:
    bool ShowHtmlHelp(const std::string& file) override;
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
