// The proxy credentials dialog (IDD 232) and its rules: what it loads, when it closes unseen,
// what OK stores. The window is a subclass (ProxyAuthDlgWx.h); tests script RunModal.
//
// User name, "DontPrompt" and "BasicAuthOnly" live in the per-user section "Proxy" of the
// service's settings. The password never goes to the settings: it is kept in the desktop secret
// store under (service, proxy host, user), read when the dialog opens. Without a secret store it
// is simply not kept, and the dialog asks again next time.
#pragma once

#include "platform/secret/secret.h"

#include <functional>
#include <memory>
#include <string>

constexpr int IDD_PROXY_AUTH = 232;
constexpr int IDC_PROXY_USERNAME = 1015;
constexpr int IDC_PROXY_PASSWORD = 1016;
constexpr int IDC_PROXY_DONT_ASK = 1017;
constexpr int IDC_PROXY_BASIC_ONLY = 1018;

class ProxyAuthDlg {
public:
    static constexpr const char* kCaption = "Proxy Authentication Required";
    static constexpr const char* kText =
        "The proxy server your computer uses to access the Internet requires a username and password.\n\n"
        "Please enter the appropriate username and password below to continue.";
    static constexpr const char* kDontAsk = "Don't ask me again.";
    static constexpr const char* kBasicOnly = "Attempt Basic Authentication Only";
    // The secret store's service attribute of the proxy password.
    static constexpr const char* kSecretService = "tolvane-kwd-proxy";

    explicit ProxyAuthDlg(std::string proxyHost);
    virtual ~ProxyAuthDlg() = default;

    std::string m_password;
    std::string m_userName;
    bool m_dontPrompt = false;
    bool m_basicOnly = false;

    // Loads the settings and the saved password; true when the dialog ends with OK at once,
    // unseen (a user name, and "DontPrompt" 1 or a saved password).
    bool OnInitDialog();
    // Stores what OK stores: user name and "BasicAuthOnly" always; with "Don't ask me again."
    // clear "DontPrompt" 0 and no saved password; checked, the password saved and "DontPrompt" 0,
    // or with no password "DontPrompt" 1.
    void OnOK();
    // Stores the settings with "DontPrompt" 0 and no saved password; the typed password stays.
    void ForgetPassword();
    // IDOK or IDCANCEL (platform/ui numbering).
    int DoModal();

    const std::string& ProxyHost() const { return m_proxyHost; }

protected:
    // Shows the window with the fields; IDOK when the user pressed OK (fields updated).
    virtual int RunModal() = 0;

private:
    void StoreSettings(bool dontPrompt, const std::string& password);
    platform::secret::SecretKey SecretKey() const;

    std::string m_proxyHost;
};

// Makes the dialog for a proxy host. The default, for programs without windows, answers Cancel
// whenever it would have to be shown.
using ProxyAuthDlgFactory = std::function<std::unique_ptr<ProxyAuthDlg>(const std::string& proxyHost)>;
ProxyAuthDlgFactory SetProxyAuthDlgFactory(ProxyAuthDlgFactory factory);
std::unique_ptr<ProxyAuthDlg> MakeProxyAuthDlg(const std::string& proxyHost);
