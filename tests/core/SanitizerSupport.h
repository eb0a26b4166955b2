// Whether the test is built with AddressSanitizer, for the tests that give
// the many times slower sanitized build a smaller workload or skip what its
// runtime cannot do. GCC defines __SANITIZE_ADDRESS__; clang defines nothing
// and answers __has_feature(address_sanitizer) instead.
#pragma once

namespace vorlan {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace vorlan
