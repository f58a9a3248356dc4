/*
 * Stores, looks up and removes login secrets through a replaceable backend, which by default is
 * the desktop's keyring reached through libsecret. The three free functions at the end load the
 * current backend from an atomic pointer and pass the call on. An entry is found by its service,
 * host and user together. The libsecret calls are the synchronous ones, so a caller waits until
 * they finish.
 */
#include "platform/secret/secret.h"

#include <libsecret/secret.h>

#include <atomic>

namespace platform::secret {

namespace {

const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "org.tolvane.Login",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Frees the error, so it must not be used afterwards.
bool Failed(GError* error)
{
    if (!error) return false;
    g_error_free(error);
    return true;
}

class DesktopStore : public SecretBackend {
public:
    bool Store(const SecretKey& key, const std::string& secret, const std::string& label) override
    {
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     secret.c_str(), nullptr, &error, "service", key.service.c_str(),
                                                     "host", key.host.c_str(), "user", key.user.c_str(), nullptr);
        return !Failed(error) && stored;
    }

    // No entry and a failed lookup both return false with secret empty.
    bool Get(const SecretKey& key, std::string& secret) override
    {
        secret.clear();
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "service", key.service.c_str(), "host",
                                                   key.host.c_str(), "user", key.user.c_str(), nullptr);
        if (Failed(error) || !found) return false;
        secret = found;
        secret_password_free(found);
        return true;
    }

    bool Remove(const SecretKey& key) override
    {
        GError* error = nullptr;
        // The result is ignored because it is false when nothing matched; removing an absent entry
        // counts as success.
        secret_password_clear_sync(Schema(), nullptr, &error, "service", key.service.c_str(), "host",
                                   key.host.c_str(), "user", key.user.c_str(), nullptr);
        return !Failed(error);
    }
};

DesktopStore g_desktop;
std::atomic<SecretBackend*> g_backend{&g_desktop};

} // namespace

// Null brings back the desktop store, which is also reported as null, so the result can be passed
// in again to restore the earlier state. Backends are not deleted here and must outlive calls
// still using them.
SecretBackend* SetSecretBackend(SecretBackend* backend)
{
    SecretBackend* previous = g_backend.exchange(backend ? backend : &g_desktop);
    return previous == &g_desktop ? nullptr : previous;
}

bool StoreSecret(const SecretKey& key, const std::string& secret, const std::string& label)
{
    return g_backend.load()->Store(key, secret, label);
}

bool GetSecret(const SecretKey& key, std::string& secret)
{
    return g_backend.load()->Get(key, secret);
}

bool RemoveSecret(const SecretKey& key)
{
    return g_backend.load()->Remove(key);
}

} // namespace platform::secret
