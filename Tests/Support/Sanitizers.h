#pragma once

namespace amb::test {

// Whether this build runs under AddressSanitizer or ThreadSanitizer. Their shadow memory is reserved up
// front, so a child process given a memory limit could not even start: such tests run without the limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

} // namespace amb::test
