// The main of every test program (tolvane_test): runs the tests, then, in a sanitizer build,
// checks for leaks before the program ends. The sanitizer's own check at exit runs while the
// desktop libraries' threads are being torn down, and its thread-stopping tracer crashes now and
// then in containers after every test passed; `make asan` turns that check off
// (leak_check_at_exit=0) and relies on this one. Lines on standard error mark the check's start
// and end, so a program that never ends shows whether the check or the exit hung. A program
// whose tests all passed but some were skipped for want of something on the machine exits with
// testskip::kSkippedExitCode, so that ctest counts it as skipped, not passed.
#include "cmake/TestSkip.h"

#include <gtest/gtest.h>

#include <cstdio>

// Present only when the program is built with a leak sanitizer.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (__lsan_do_recoverable_leak_check != nullptr) {
        std::fprintf(stderr, "leak check: started\n");
        if (__lsan_do_recoverable_leak_check() != 0) {
            std::fprintf(stderr, "leaks found after the tests (report above)\n");
            if (result == 0) result = 1;
        }
        std::fprintf(stderr, "leak check: ended\n");
    }
    if (result == 0 && testskip::Skipped()) {
        std::fprintf(stderr, "some tests were skipped for want of something on this machine (above)\n");
        result = testskip::kSkippedExitCode;
    }
    return result;
}
