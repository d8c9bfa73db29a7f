// Whether this build runs under AddressSanitizer, whose quarantine of freed memory keeps
// resident-size figures from saying anything about growth. gcc names it with a macro, clang
// through __has_feature.
#pragma once

namespace tav::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace tav::test
