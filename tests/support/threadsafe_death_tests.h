// Death tests in the threadsafe style for a whole test program: the child
// runs the program again up to the test, so a death test still works after
// the program has started threads (OpenMP, OpenBLAS).
#ifndef SURFCOEF_TESTS_THREADSAFE_DEATH_TESTS_H
#define SURFCOEF_TESTS_THREADSAFE_DEATH_TESTS_H

#include <gtest/gtest.h>

class ThreadsafeDeathTests : public testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// One registration per program, however many of its files include this.
inline testing::Environment* const kThreadsafeDeathTests =
    testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

#endif
