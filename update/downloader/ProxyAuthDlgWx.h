// The proxy credentials dialog as a wx window; its rules are ProxyAuthDlg's. Asked from any
// thread, it is shown on the user-interface thread while the asking thread waits.
#pragma once

#include "update/downloader/ProxyAuthDlg.h"

class wxWindow;

class ProxyAuthDlgWx : public ProxyAuthDlg {
public:
    ProxyAuthDlgWx(std::string proxyHost, wxWindow* parent) : ProxyAuthDlg(std::move(proxyHost)), m_parent(parent) {}
    // Test hook: called once the window is shown, with the window; it may end it.
    static inline void (*onShown)(wxWindow* dialog) = nullptr;

protected:
    int RunModal() override;

private:
    int ShowOnThisThread();

    wxWindow* m_parent;
};

// Makes ProxyAuthDlgWx the dialog of the transfers, with the parent window.
void InstallWxProxyAuthDialog(wxWindow* parent);
