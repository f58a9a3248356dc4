// Every document test runs with the test cipher key, as a configured installation would.
#include "costdesk/paragraphs/testsupport/CostbookWriter.h"

#include <gtest/gtest.h>

namespace {
struct CipherKeyEnvironment : ::testing::Environment {
    void SetUp() override { UseTestCipherKey(); }
};
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new CipherKeyEnvironment);
} // namespace
