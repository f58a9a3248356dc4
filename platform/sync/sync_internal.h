// Internals of the named objects, shared with their tests.
#pragma once

#include <string>
#include <string_view>

namespace platform::sync::detail {

enum class Kind { Mutex, Event, Memory };

// The shared-memory object name (for shm_open) that holds the named object of this kind,
// in the current user's namespace; empty when the name is too long to be one.
std::string SystemName(Kind kind, std::string_view name);

// Removes this user's objects that nobody holds (left by processes that ended without
// closing them).
void SweepLeftovers();

} // namespace platform::sync::detail
