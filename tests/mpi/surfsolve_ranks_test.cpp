// surfsolve started by mpirun with several ranks, which share the rows of
// the coefficient matrix (with -o 3 also of the interface columns and the
// inner matrix), factorize it together and hand the potentials to the
// first rank: the potentials are those of a run of one process and
// standard output is its text up to the measured times; when the first
// rank cannot write the potentials the whole run fails and renames nothing
// into place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "mpi/mpi_support.h"
#include "support/temp_dir.h"

namespace {

// A few dipoles well inside the innermost surface of either model.
const char kDipoles[] =
    "3\n"
    "1 0 0 0.05 0 0 1e-8\n"
    "2 0.02 0.01 0.03 1e-8 0 0\n"
    "3 -0.01 0.02 -0.04 0 1e-8 1e-8\n";

void writeModel(const Model& model, const std::string& dir) {
  model.make(dir);
  writeTextFile(dir + "/dipoles.dip", kDipoles);
}

// options: surfsolve's options before the mesh name.
std::vector<std::string> surfsolveCommand(const std::string& model,
                                          const std::vector<std::string>& options = {}) {
  std::vector<std::string> command = {SURFCOEF_BUILD_DIR "/surfsolve", "-p", "out"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {model, "dipoles.dip", "1=1.0", "2=0.0125", "3=1.0"});
  return command;
}

double largestMagnitude(const Matrix& m) {
  double largest = 0.0;
  for (const auto& row : m) {
    for (double value : row) largest = std::max(largest, std::fabs(value));
  }
  return largest;
}

// Spheres of 1926 nodes: each rank's rows of the coefficient matrix move
// onto the grid in more than one batch, and their memory, many huge pages,
// goes back to the system as they move.
void makeFineShells(const std::string& dir) { generateSpheres(dir, {"-g", "3", "fineshells"}); }
const Model kFineShells = {"fineshells", makeFineShells};

struct RanksCase {
  const Model* model;
  bool isolated;  // -o 3: the modified equations at the innermost interface
  int ranks;
};

std::vector<RanksCase> allRanksCases() {
  std::vector<RanksCase> cases;
  for (const Model& model : kModels) {
    for (bool isolated : {false, true}) {
      for (int ranks : {2, 3}) cases.push_back({&model, isolated, ranks});
    }
  }
  for (int ranks : {2, 3}) cases.push_back({&kFineShells, false, ranks});
  cases.push_back({&kFineShells, true, 2});
  return cases;
}

class SurfsolveRanks : public testing::TestWithParam<RanksCase> {};

TEST_P(SurfsolveRanks, GiveThePotentialsAndTextOfOneProcess) {
  const RanksCase c = GetParam();
  const std::vector<std::string> command =
      surfsolveCommand(c.model->name, c.isolated ? std::vector<std::string>{"-o", "3"}
                                                 : std::vector<std::string>{});
  TempDir alone, shared;
  writeModel(*c.model, alone.path());
  writeModel(*c.model, shared.path());
  const ProgramRun one = runProgram(command[0], "surfsolve",
                                    std::vector<std::string>(command.begin() + 1, command.end()),
                                    alone.path());
  ASSERT_EQ(one.status, 0) << one.out << one.err;

  const ProgramRun many = runOnRanks(c.ranks, command, shared.path());
  ASSERT_EQ(many.status, 0) << many.out << many.err;
  EXPECT_EQ(beforeTimingReport(many.out), beforeTimingReport(one.out));
  ASSERT_EQ(filesIn(shared.path()), filesIn(alone.path()));
  const Matrix expected = readMatrixFile(alone.file("out.pot"));
  const Matrix potentials = readMatrixFile(shared.file("out.pot"));
  ASSERT_EQ(potentials.size(), expected.size());
  const double tolerance = 1e-10 * largestMagnitude(expected);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(potentials[i].size(), expected[i].size());
    for (size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_NEAR(potentials[i][j], expected[i][j], tolerance) << "node " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfsolveRanks, testing::ValuesIn(allRanksCases()),
                         [](const testing::TestParamInfo<RanksCase>& info) {
                           return std::string(info.param.model->name) +
                                  (info.param.isolated ? "_isolated_" : "_plain_") +
                                  std::to_string(info.param.ranks) + "ranks";
                         });

// The first rank may not write past 4 blocks of 512 bytes, far below the
// potentials; the signal that would end it is ignored, so its write fails
// as on a full disk, and every rank ends with its status.
TEST(SurfsolveFailingRank, FailsTheRunWithStatusOneAndRenamesNothing) {
  TempDir dir;
  writeModel(kModels[0], dir.path());
  const std::set<std::string> inputs = filesIn(dir.path());
  std::vector<std::string> command = {
      "/bin/sh", "-c",
      "if [ \"$OMPI_COMM_WORLD_RANK\" = 0 ]; then trap '' XFSZ; ulimit -f 4; fi; "
      "exec \"$0\" \"$@\""};
  const std::vector<std::string> surfsolve = surfsolveCommand(kModels[0].name);
  command.insert(command.end(), surfsolve.begin(), surfsolve.end());
  const ProgramRun run = runOnRanks(3, command, dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Writing out.pot\nFailed to write out.pot: File too large\n"))
      << run.out;
  EXPECT_EQ(filesIn(dir.path()), inputs);
}

}  // namespace
