/*
 * Checks the secret calls once against a real desktop store and once without any, one test for
 * each case. An environment variable decides which of the two runs and the other skips itself, so
 * the same source serves both test programs.
 */
#include "platform/secret/secret.h"

#include "platform/http/tests/TestServers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::secret;

namespace {

bool KeyringRunning()
{
    return std::getenv("TOLVANE_TEST_KEYRING") != nullptr;
}

std::string Lookup(const SecretKey& key)
{
    // Asks through the separate secret-tool program, so a stored value is checked without going
    // back through GetSecret.
    return RunForOutput({"secret-tool", "lookup", "service", key.service, "host", key.host, "user", key.user});
}

} // namespace

// Runs where the test's session bus names nothing (the plain test run).
TEST(SecretStore, WithoutASessionBusNothingIsStoredAndNothingFails)
{
    if (KeyringRunning()) GTEST_SKIP() << "run by the plain test program, where no secret store runs";
    const SecretKey key{"tolvane-test", "proxy.example:3128", "ann"};
    EXPECT_FALSE(StoreSecret(key, "s3cret", "test"));
    // Starts with old text so that the check below shows a failed GetSecret clears it.
    std::string secret = "left over";
    EXPECT_FALSE(GetSecret(key, secret));
    EXPECT_EQ(secret, "");
    EXPECT_FALSE(RemoveSecret(key));
}

// Runs under with_keyring.sh (a private bus and an unlocked gnome-keyring).
TEST(SecretStore, KeptInTheDesktopStoreByServiceHostAndUser)
{
    if (!KeyringRunning()) GTEST_SKIP() << "run by with_keyring.sh";
    const SecretKey ann{"tolvane-test", "proxy.example:3128", "ann"};
    const SecretKey bob{"tolvane-test", "proxy.example:3128", "bob"};
    ASSERT_TRUE(StoreSecret(ann, "first", "Proxy password"));
    // Same three attributes as the line before: the second store must replace the first.
    ASSERT_TRUE(StoreSecret(ann, "s3cret:pw", "Proxy password"));
    ASSERT_TRUE(StoreSecret(bob, "other", "Proxy password"));
    EXPECT_EQ(Lookup(ann), "s3cret:pw");
    std::string secret;
    ASSERT_TRUE(GetSecret(ann, secret));
    EXPECT_EQ(secret, "s3cret:pw");
    EXPECT_FALSE(GetSecret({"tolvane-test", "other.example:3128", "ann"}, secret));
    EXPECT_TRUE(RemoveSecret(ann));
    EXPECT_FALSE(GetSecret(ann, secret));
    EXPECT_EQ(Lookup(ann), "");
    // This key differs from the removed one in the user alone, so its secret must still be there.
    ASSERT_TRUE(GetSecret(bob, secret));
    EXPECT_EQ(secret, "other");
}
