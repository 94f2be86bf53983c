// A rank of a run under mpirun that cannot set up its part (here: allocate
// its share of the coefficient matrix under a limit on its address space)
// ends every rank with status 1 and the message of that rank, and no
// output file is written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "mpi/mpi_support.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

struct SetupCase {
  const char* name;
  // In a directory that holds shells.*, d.dip (also read as a source file)
  // and e.txt (electrodes).
  std::vector<std::string> command;
  const char* message;
  // The second rank's limit on its address space: room to start, none for
  // its share. surflead starts larger (it links MATIO and HDF5).
  int limitKiB = 200000;
};

class FailingSetup : public testing::TestWithParam<SetupCase> {};

// The spheres of grade 4 have 7686 nodes: of the two ranks' shares the
// second one's, 3846 rows (the first one's: 3840), takes 236 MB, beyond
// the second rank's limit, which lets it start.
TEST_P(FailingSetup, EndsEveryRankWithStatusOneAndTheFailingRanksMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  const SetupCase c = GetParam();
  TempDir dir;
  generateSpheres(dir.path(), {"-g", "4", "-r", "1.0,0.92,0.87", "shells"});
  writeTextFile(dir.file("d.dip"), "1\n1 0 0 0.3 0 0 1\n");
  writeTextFile(dir.file("e.txt"), "1\n1 0 0 1.0\n");
  const std::set<std::string> inputs = filesIn(dir.path());
  std::vector<std::string> command = {
      "/bin/sh", "-c",
      "if [ \"$OMPI_COMM_WORLD_RANK\" = 1 ]; then ulimit -v " + std::to_string(c.limitKiB) +
          "; fi; exec \"$0\" \"$@\""};
  command.insert(command.end(), c.command.begin(), c.command.end());
  const ProgramRun run = runOnRanks(2, command, dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, c.message)) << run.out << run.err;
  EXPECT_EQ(filesIn(dir.path()), inputs);
}

const char kSurfcoefFailure[] = "\nFailed to allocate the 3846 x 7686 coefficient matrix share\n";
const char kForwardModelFailure[] =
    "\nFailed to allocate the 3846 x 7686 share of the coefficient matrix\n";
// surflead needs about 230000 KiB to start and still cannot hold its share
// within 500000.
constexpr int kSurfleadLimitKiB = 350000;

INSTANTIATE_TEST_SUITE_P(
    Runs, FailingSetup,
    testing::Values(
        SetupCase{"surfcoef_plain",
                  {SURFCOEF_BUILD_DIR "/surfcoef", "-f", "out", "shells", "1=1.0", "2=0.0125",
                   "3=1.0"},
                  kSurfcoefFailure},
        SetupCase{"surfcoef_isolated",
                  {SURFCOEF_BUILD_DIR "/surfcoef", "-o", "3", "-f", "out", "shells", "1=1.0",
                   "2=0.0125", "3=1.0"},
                  kSurfcoefFailure},
        SetupCase{"surfsolve_plain",
                  {SURFCOEF_BUILD_DIR "/surfsolve", "-p", "out", "shells", "d.dip", "1=1.0",
                   "2=0.0125", "3=1.0"},
                  kForwardModelFailure},
        SetupCase{"surfsolve_isolated",
                  {SURFCOEF_BUILD_DIR "/surfsolve", "-o", "3", "-p", "out", "shells", "d.dip",
                   "1=1.0", "2=0.0125", "3=1.0"},
                  kForwardModelFailure},
        SetupCase{"surflead_plain",
                  {SURFCOEF_BUILD_DIR "/surflead", "-e", "e.txt", "-p", "out", "shells", "d.dip",
                   "1=1.0", "2=0.0125", "3=1.0"},
                  kForwardModelFailure, kSurfleadLimitKiB},
        SetupCase{"surflead_isolated",
                  {SURFCOEF_BUILD_DIR "/surflead", "-o", "3", "-e", "e.txt", "-p", "out", "shells",
                   "d.dip", "1=1.0", "2=0.0125", "3=1.0"},
                  kForwardModelFailure, kSurfleadLimitKiB}),
    [](const testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

}  // namespace
