// The walk over the area-factor loaders and lookups that the fuzz target (fuzz/areafactors) and
// the replay of hostile tables in the tests share: the bytes as an area table, a ZIP list and a
// '|' list, searched for keys taken from the bytes themselves and for fixed ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace areafactors {

// Returns how many lookups found their line (so the walk cannot be optimised away).
int FuzzAreaFactorTables(const uint8_t* data, size_t size);

} // namespace areafactors
