// A test that cannot run for want of something on the machine (root, a print server, a program, a
// locale) ends through SKIP_FOR_WANT_OF: skipped, and its program then exits with
// kSkippedExitCode, which ctest reports as "Skipped" (SKIP_RETURN_CODE) instead of passed. Under
// CI (CI=true in the environment, as .ci/run sets it) every such want is provided by
// scripts/install-deps or the CI machine, so the test fails instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testskip {

inline constexpr int kSkippedExitCode = 77;

// Whether every want must be met (CI).
inline bool Required()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// Set once a test of this program was skipped for a want.
inline bool& Skipped()
{
    static bool skipped = false;
    return skipped;
}

} // namespace testskip

#define SKIP_FOR_WANT_OF(what)                                                                  \
    do {                                                                                        \
        if (testskip::Required()) {                                                             \
            FAIL() << "missing on this machine, and CI must have it: " << what;                  \
        } else {                                                                                \
            testskip::Skipped() = true;                                                         \
            GTEST_SKIP() << "missing on this machine: " << what;                                 \
        }                                                                                       \
    } while (false)
