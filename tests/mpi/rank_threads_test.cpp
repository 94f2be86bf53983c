// The threads of each rank of a run under mpirun: its share of the cores
// that the ranks of the machine may run on together, no more than it may
// run on itself, unless OMP_NUM_THREADS sets them. Each rank here runs on
// the cores that the case gives it, as a launcher that binds ranks would
// set them.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "mpi/mpi_support.h"
#include "support/temp_dir.h"

namespace {

struct ThreadsCase {
  const char* name;
  int ranks;
  // The cores of each rank, as taskset lists them, over four cores 0 .. 3
  // of the machine's; one list serves every rank.
  std::vector<std::string> cores;
  const char* ompNumThreads;  // "": not set
  std::vector<int> threads;   // of each rank
};

// The first four cores this test may run on; fewer when it has fewer.
std::vector<int> fourCores() {
  cpu_set_t allowed;
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cores;
  for (int core = 0; core < CPU_SETSIZE && cores.size() < 4; ++core) {
    if (CPU_ISSET(core, &allowed)) cores.push_back(core);
  }
  return cores;
}

// A taskset list over fourCores of one over cores 0 .. 3 ("0-3", "1,2").
std::string onMachine(const std::string& list, const std::vector<int>& machine) {
  std::string out;
  for (char c : list)
    out += c >= '0' && c <= '3' ? std::to_string(machine[c - '0']) : std::string(1, c);
  return out;
}

class RankThreads : public testing::TestWithParam<ThreadsCase> {};

TEST_P(RankThreads, AreTheRanksShareOfItsMachinesCores) {
  const ThreadsCase c = GetParam();
  const std::vector<int> machine = fourCores();
  if (machine.size() < 4) GTEST_SKIP() << "needs four cores";
  std::string lists;
  for (int r = 0; r < c.ranks; ++r) {
    lists += " " + onMachine(c.cores[c.cores.size() == 1 ? 0 : r], machine);
  }
  const std::string setting = *c.ompNumThreads
                                  ? std::string("export OMP_NUM_THREADS=") + c.ompNumThreads
                                  : std::string("unset OMP_NUM_THREADS");
  const std::string wrapper =
      setting + "; set --" + lists + "; shift $OMPI_COMM_WORLD_RANK; exec taskset -c \"$1\" \"$0\"";
  TempDir dir;
  const ProgramRun run = runOnRanks(
      c.ranks, {"/bin/sh", "-c", wrapper, SURFCOEF_BUILD_DIR "/rank_threads"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (int r = 0; r < c.ranks; ++r) {
    const std::string threads = std::to_string(c.threads[r]);
    EXPECT_TRUE(contains(run.err, "rank " + std::to_string(r) + ": " + threads +
                                      " threads, OMP_NUM_THREADS=" + threads + "\n"))
        << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RankThreads,
    testing::Values(ThreadsCase{"two_ranks_share_four_cores", 2, {"0-3"}, "", {2, 2}},
                    ThreadsCase{"three_ranks_share_four_cores", 3, {"0-3"}, "", {1, 1, 1}},
                    ThreadsCase{"four_ranks_share_four_cores", 4, {"0-3"}, "", {1, 1, 1, 1}},
                    ThreadsCase{"ranks_bound_to_one_core", 2, {"0", "1"}, "", {1, 1}},
                    ThreadsCase{"ranks_bound_unevenly", 2, {"0", "1-3"}, "", {1, 2}},
                    ThreadsCase{"threads_set_by_the_user", 2, {"0-3"}, "3", {3, 3}}),
    [](const testing::TestParamInfo<ThreadsCase>& info) { return info.param.name; });

}  // namespace
