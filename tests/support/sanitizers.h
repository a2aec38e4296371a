#pragma once
// Whether the tests run under AddressSanitizer. Its checks slow every loop several times over
// and its process start and exit take their own time, so a time measured under it says
// nothing about the product: tests that measure latency then check only the behaviour.

#if defined(__SANITIZE_ADDRESS__)
#define DUNECAST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUNECAST_SANITIZED 1
#endif
#endif

namespace dunecast::testing {

#ifdef DUNECAST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace dunecast::testing
