// Shared pieces of the transfer tests: a private registry and trace, the proxy environment
// cleared, a secret store in memory, a scripted proxy dialog and a recording transfer.
#pragma once

#include <atomic>

#include "platform/http/tests/TestServers.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/TempRegistry.h"
#include "platform/secret/secret.h"
#include "platform/ui/ui.h"
#include "update/downloader/AsyncInetFile.h"
#include "update/downloader/ProxyAuthDlg.h"
#include "update/downloader/ServiceContext.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

// Keeps secrets in a map under service, host and user together, so two users of one host have
// separate entries. Tests can fill or inspect items directly.
class MemorySecrets : public platform::secret::SecretBackend {
public:
    using Key = std::tuple<std::string, std::string, std::string>;
    static Key KeyOf(const platform::secret::SecretKey& k) { return {k.service, k.host, k.user}; }
    // A second Store under the same key overwrites the first; the last argument is ignored.
    bool Store(const platform::secret::SecretKey& key, const std::string& secret, const std::string&) override
    {
        items[KeyOf(key)] = secret;
        return true;
    }
    bool Get(const platform::secret::SecretKey& key, std::string& secret) override
    {
        auto it = items.find(KeyOf(key));
        // A miss also empties the caller's string, so no earlier secret lingers in it.
        secret = it == items.end() ? std::string() : it->second;
        return it != items.end();
    }
    bool Remove(const platform::secret::SecretKey& key) override
    {
        items.erase(KeyOf(key));
        // Reports success even when there was nothing to remove.
        return true;
    }
    std::map<Key, std::string> items;
};

// A proxy dialog whose window is a script: each showing takes the next step (fields to type and
// the answer); with no step left it cancels. Shown counts the showings.
class ScriptedProxyDlg : public ProxyAuthDlg {
public:
    struct Step {
        std::string user;
        std::string password;
        bool dontAsk = false;
        bool basicOnly = false;
        int answer = platform::ui::IDOK;
    };
    // Static because the factory creates the dialogs, out of a test's reach. The script therefore
    // outlives each dialog, and SetUp has to reset it between tests.
    static inline std::vector<Step> steps;
    static inline int shown = 0;
    using ProxyAuthDlg::ProxyAuthDlg;

protected:
    int RunModal() override
    {
        // Counted before the script is looked at, so a showing that cancels for lack of steps
        // counts too.
        ++shown;
        if (steps.empty()) return platform::ui::IDCANCEL;
        // A copy, because erase would leave a reference to the first step dangling.
        Step step = steps.front();
        steps.erase(steps.begin());
        // The fields are filled in whatever the answer is, even for a step that cancels.
        m_userName = step.user;
        m_password = step.password;
        m_dontPrompt = step.dontAsk;
        m_basicOnly = step.basicOnly;
        return step.answer;
    }
};

// Records the callbacks of a transfer in the order they arrive, and lets a test stop it in two
// ways: through the result of OnProgress or through StopWanted.
class RecordingTransfer : public CAsyncInetFile {
public:
    explicit RecordingTransfer(const char* agent = "KWDUpdate") : CAsyncInetFile(agent, 0) {}
    void OnBegin(DWORD length) override
    {
        begun = static_cast<long long>(length);
        events.push_back("begin");
    }
    bool OnProgress(DWORD received) override
    {
        progress.push_back(received);
        events.push_back("progress");
        // With stopAtProgress 2 the first call sees size 1 and goes on, the second sees 2 and
        // returns false. A negative value lets every call go on.
        return stopAtProgress < 0 || static_cast<int>(progress.size()) < stopAtProgress;
    }
    void OnEnd() override { events.push_back("end"); }

    bool StopWanted() const override { return stopWanted; }

    // Stays -1 until OnBegin runs, which tells "not begun" from a length of 0; the wider type
    // holds any DWORD.
    long long begun = -1;
    std::vector<DWORD> progress;
    std::vector<std::string> events;
    int stopAtProgress = -1;
    // Atomic, so a test may set it from another thread while the transfer runs.
    std::atomic<bool> stopWanted{false};
};

// Every test: its own registry and trace file, no proxy from the outside, proxy dialogs scripted.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kProxyVariables) {
            // Just the variables that were set are remembered, so TearDown leaves the others
            // unset.
            if (const char* value = std::getenv(name)) m_savedEnvironment[name] = value;
            ::unsetenv(name);
        }
        ServiceTrace().SetFileName(folder.Path("trace.log").c_str());
        ScriptedProxyDlg::steps.clear();
        ScriptedProxyDlg::shown = 0;
        // The previous factory is kept for TearDown; otherwise scripted dialogs would reach later
        // tests in the same process.
        m_previousFactory = SetProxyAuthDlgFactory([](const std::string& host) -> std::unique_ptr<ProxyAuthDlg> {
            return std::make_unique<ScriptedProxyDlg>(host);
        });
    }
    void TearDown() override
    {
        SetProxyAuthDlgFactory(m_previousFactory);
        // Runs before the folder member is destroyed, so the trace is detached before its file is
        // removed.
        ServiceTrace().SetFileName(nullptr);
        platform::process::SetMessagePump(nullptr);
        // First drops whatever the test itself set, then the saved values go back.
        for (const char* name : kProxyVariables) ::unsetenv(name);
        for (const auto& [name, value] : m_savedEnvironment) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::string Trace() const { return ReadWholeFile(folder.Path("trace.log")); }
    // Every byte the registry folder holds, whatever files it keeps.
    std::string RegistryBytes() const
    {
        // The order of directory entries is unspecified, so search this text for content and do
        // not compare it as a whole.
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(registry.Folder()))
            if (entry.is_regular_file()) all += ReadWholeFile(entry.path().string());
        return all;
    }
    // The machine setting TrustedCertificates of the service.
    static void SetTrustedCertificates(const std::string& path)
    {
        using namespace platform::registry;
        HKEY key = nullptr;
        // A failed ASSERT leaves this helper but not the calling test, which goes on without the
        // setting.
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        // The size includes the terminating null, as REG_SZ data should.
        RegSetValueEx(key, "TrustedCertificates", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                      static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
    }
    // A machine value of the service (its limits), read by the next transfer object's session.
    static void SetServiceValue(const char* name, const std::string& text)
    {
        using namespace platform::registry;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        // Stored as text even when the value is a number.
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    void SetProxySetting(const char* name, int value) { ServiceSettings().WriteProfileInt("Proxy", name, value); }
    void SetProxyUser(const std::string& user) { ServiceSettings().WriteProfileString("Proxy", "UserName", user.c_str()); }

    // Both spellings are listed because environment names are case-sensitive.
    static constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                                      "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    TempRegistry registry;
    TestFolder folder;

private:
    std::map<std::string, std::string> m_savedEnvironment;
    ProxyAuthDlgFactory m_previousFactory;
};

// Runs f, which must throw CAIFException; returns it.
template <typename F>
CAIFException CatchAIF(F&& f)
{
    // A failure is recorded without ending the test, and the caller then gets a default
    // CAIFException to examine. Anything thrown that is neither type passes through.
    try {
        f();
    } catch (const CAIFException& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// Repeatable test data: the bytes start 3, 10, 17 and wrap after index 36 (255) to 6. As 7 and 256
// share no factor, all 256 byte values occur before the pattern repeats.
inline std::string Pattern(size_t size)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + 3) % 256);
    return out;
}

inline std::string MemText(CMemFile& file)
{
    // Built with an explicit length, so null bytes in the data are kept.
    return std::string(reinterpret_cast<const char*>(file.GetData()), static_cast<size_t>(file.GetLength()));
}
