// Paths of the build and source folders that a test program, seed generator or bench needs
// (programs, libraries, fixtures, output folders) come from its environment, set where the test is
// registered (set_property(TEST ... ENVIRONMENT)), never from compile definitions: the compiled
// code then names no folder of the clone, and every clone of a commit shares its compiler cache.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

// The value of the environment variable `name`. Unset or empty, it throws an error naming the
// variable, which GoogleTest reports as the failure of the test that asked (and a program without
// GoogleTest as its end).
inline const char* TestEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string("environment variable ") + name +
                                 " is not set; the test's registration sets it (run it through ctest)");
    return value;
}

// TestEnv(name) followed by `tail` ("/file.txt").
inline std::string TestEnv(const char* name, const std::string& tail) { return TestEnv(name) + tail; }
