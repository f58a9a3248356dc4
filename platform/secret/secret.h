// Secrets (passwords) kept in the desktop's secret store, never in a file, the registry or a trace.
//
// Storage: the freedesktop Secret Service on the session bus (gnome-keyring, KWallet), reached
// through libsecret. An item is the secret of one user at one host for one service; its three
// attributes "service", "host" and "user" find it again (`secret-tool lookup service S host H
// user U` shows it), and storing under the same three replaces the item.
//
// Failure: none reaches the caller as an error. Without a session bus or a secret service, or
// when the store refuses (locked, and the user declines to unlock), StoreSecret and RemoveSecret
// answer false and GetSecret finds nothing; callers then go on without a saved secret.
//
// Tests that only check what a caller stores install their own backend (SetSecretBackend).
#pragma once

#include <string>

namespace platform::secret {

struct SecretKey {
    std::string service;
    std::string host;
    std::string user;
};

// Stores secret under key with a label people see in the store's tools; false when not stored.
bool StoreSecret(const SecretKey& key, const std::string& secret, const std::string& label);
// The stored secret of key; false (secret cleared) when there is none or the store is unreachable.
bool GetSecret(const SecretKey& key, std::string& secret);
// Removes the secret of key; true when the store answered (whether or not there was one).
bool RemoveSecret(const SecretKey& key);

class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual bool Store(const SecretKey& key, const std::string& secret, const std::string& label) = 0;
    virtual bool Get(const SecretKey& key, std::string& secret) = 0;
    virtual bool Remove(const SecretKey& key) = 0;
};

// Installs a backend for the process; returns the previous one. nullptr restores the desktop store.
SecretBackend* SetSecretBackend(SecretBackend* backend);

} // namespace platform::secret
