#include "assert/always_assert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

void alwaysAssertFail(const char* condition, const char* file, unsigned line,
                      const char* function) {
  // The same layout as the C library's assertion report.
  std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
               file, line, function, condition);
  std::fflush(stderr);
  std::abort();
}
