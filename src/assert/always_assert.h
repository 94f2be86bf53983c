// Precondition checks that stay active in every build type.
//
// ALWAYS_ASSERT prints what the standard assert prints (program, source file,
// line, the enclosing function's signature text, the condition text) and
// aborts. Unlike assert() it does not vanish when NDEBUG is defined, so a
// Release build keeps every check.
#ifndef SURFCOEF_ALWAYS_ASSERT_H
#define SURFCOEF_ALWAYS_ASSERT_H

[[noreturn]] void alwaysAssertFail(const char* condition, const char* file, unsigned line,
                                   const char* function);

#define ALWAYS_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : alwaysAssertFail(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__))

#endif
