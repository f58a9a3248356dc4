// How much of a random sample a test draws: all of it in the release build, a tenth in the
// sanitizer build, which runs many times slower and reports a memory fault on any path the
// smaller sample reaches. The fixed cases (bounds, edges) stay whole in both.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSampleDivisor = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int kSampleDivisor = 10;
#else
inline constexpr int kSampleDivisor = 1;
#endif
#else
inline constexpr int kSampleDivisor = 1;
#endif
