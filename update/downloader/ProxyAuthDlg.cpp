/*
 * Runs the proxy login: DoModal loads the stored values, answers OK at once if they suffice, and
 * otherwise lets the subclass show its window through RunModal and stores the result. The password
 * travels between m_password and the secret store, under a key built from proxy host and user
 * name. A replaceable factory, guarded by g_factoryLock, makes the dialog.
 */
#include "update/downloader/ProxyAuthDlg.h"

#include "platform/ui/ui.h"
#include "update/downloader/ServiceContext.h"

#include <mutex>

namespace {

constexpr const char* kSection = "Proxy";

class ProxyAuthDlgWithoutWindow : public ProxyAuthDlg {
public:
    using ProxyAuthDlg::ProxyAuthDlg;

protected:
    int RunModal() override { return platform::ui::IDCANCEL; }
};

std::mutex g_factoryLock;
ProxyAuthDlgFactory g_factory;

} // namespace

ProxyAuthDlg::ProxyAuthDlg(std::string proxyHost) : m_proxyHost(std::move(proxyHost)) {}

platform::secret::SecretKey ProxyAuthDlg::SecretKey() const
{
    return {kSecretService, m_proxyHost, m_userName};
}

bool ProxyAuthDlg::OnInitDialog()
{
    auto& settings = ServiceSettings();
    m_basicOnly = settings.GetProfileInt(kSection, "BasicAuthOnly", 0) == 1;
    m_userName = settings.GetProfileString(kSection, "UserName", "");
    m_dontPrompt = settings.GetProfileInt(kSection, "DontPrompt", 0) == 1;
    m_password.clear();
    // Cleared again on failure, because the result below depends on whether a password is there.
    if (!m_userName.empty() && !platform::secret::GetSecret(SecretKey(), m_password)) m_password.clear();
    return !m_userName.empty() && (m_dontPrompt || !m_password.empty());
}

void ProxyAuthDlg::StoreSettings(bool dontPrompt, const std::string& password)
{
    auto& settings = ServiceSettings();
    settings.WriteProfileString(kSection, "UserName", m_userName.c_str());
    settings.WriteProfileInt(kSection, "DontPrompt", dontPrompt ? 1 : 0);
    settings.WriteProfileInt(kSection, "BasicAuthOnly", m_basicOnly ? 1 : 0);
    // A clear-text value left by an older store must not outlive this one.
    settings.WriteProfileString(kSection, "Password", nullptr);
    // Without a user name there is no key to keep or remove a password under.
    if (m_userName.empty()) return;
    if (password.empty()) {
        platform::secret::RemoveSecret(SecretKey());
    } else if (!platform::secret::StoreSecret(SecretKey(), password, "Tolvane update proxy " + m_proxyHost)) {
        ServiceTrace().TRACE("Proxy password not saved: no secret store available\n");
    }
}

// A saved password lets OnInitDialog finish unseen by itself, so DontPrompt stays 0; should the
// password vanish from the store, the dialog appears again.
void ProxyAuthDlg::OnOK()
{
    if (!m_dontPrompt)
        StoreSettings(false, {});
    else if (!m_password.empty())
        StoreSettings(false, m_password);
    else
        StoreSettings(true, {});
}

void ProxyAuthDlg::ForgetPassword()
{
    StoreSettings(false, {});
}

int ProxyAuthDlg::DoModal()
{
    if (OnInitDialog()) return platform::ui::IDOK;
    const int result = RunModal();
    if (result != platform::ui::IDOK) return platform::ui::IDCANCEL;
    OnOK();
    return platform::ui::IDOK;
}

ProxyAuthDlgFactory SetProxyAuthDlgFactory(ProxyAuthDlgFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    std::swap(g_factory, factory);
    return factory;
}

std::unique_ptr<ProxyAuthDlg> MakeProxyAuthDlg(const std::string& proxyHost)
{
    ProxyAuthDlgFactory factory;
    {
        // Only the copy is made under the lock; the factory runs outside it and may itself call
        // SetProxyAuthDlgFactory without a deadlock.
        std::lock_guard lock(g_factoryLock);
        factory = g_factory;
    }
    if (factory)
        if (auto dialog = factory(proxyHost)) return dialog;
    return std::make_unique<ProxyAuthDlgWithoutWindow>(proxyHost);
}
