// Waiting in tests: a test waits for the event it needs and polls for it; the bound only proves
// that the wait ends, so it is generous (ten times the time the wait takes on a quiet machine, and
// never below a minute), and a busy machine cannot fail a test that would pass on a quiet one.
#pragma once

#include <chrono>
#include <thread>

namespace testwait {

// The bound of a wait whose event comes within a few seconds on a quiet machine.
inline constexpr std::chrono::milliseconds kBound{120000};

// Polls done() every few milliseconds until it holds or bound passes; whether it held.
template <typename Done>
bool Until(Done done, std::chrono::milliseconds bound = kBound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testwait
