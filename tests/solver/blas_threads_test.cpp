// The BLAS thread count under an address-space limit, and the LAPACK
// library loaded on first use.
#include "solver/blas_threads.h"

#include <gtest/gtest.h>

namespace {

TEST(BlasThreads, EveryCoreWithoutALimitAndWhatAQuarterOfTheLimitHoldsWithOne) {
  struct Case {
    int cores;
    rlim_t limit;
    int threads;
  };
  const rlim_t workspace = static_cast<rlim_t>(kBlasWorkspaceBytes);
  const Case cases[] = {
      {15, RLIM_INFINITY, 15},
      {1, RLIM_INFINITY, 1},
      {15, 100u << 20, 1},          // less than one work space: still one thread
      {15, 4 * workspace, 1},
      {15, 4 * 3 * workspace, 3},
      {15, 4 * 3 * workspace + 1, 3},
      {15, 64ull << 30, 15},        // 64 GiB hold more work spaces than there are cores
      {2, 64ull << 30, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blasThreadsFor(c.cores, c.limit), c.threads) << c.cores << " " << c.limit;
  }
}

TEST(BlasThreads, TheLibraryLoadsOnceAndServesEveryCall) {
  std::string error;
  const LapackRoutines* first = lapackRoutines(error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_NE(first->dgetrf, nullptr);
  EXPECT_NE(first->dgetrs, nullptr);
  EXPECT_EQ(lapackRoutines(error), first);
}

// OpenBLAS runs on the calling thread alone while the scope lives and gets
// its thread count back after it; a library without threads is left alone.
TEST(BlasThreads, ASingleThreadedScopeGivesTheThreadCountBack) {
  std::string error;
  const LapackRoutines* blas = lapackRoutines(error);
  ASSERT_NE(blas, nullptr) << error;
  if (!blas->setThreads) GTEST_SKIP() << "the library has no threads of its own";
  const int before = blas->getThreads();
  {
    const SingleThreadedBlas scope(*blas);
    EXPECT_EQ(blas->getThreads(), 1);
  }
  EXPECT_EQ(blas->getThreads(), before);
}

}  // namespace
