// Whether the tests run under the address sanitizer, which reserves more
// address space than any limit a test sets.
#ifndef SURFCOEF_TESTS_SANITIZED_H
#define SURFCOEF_TESTS_SANITIZED_H

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

#endif
