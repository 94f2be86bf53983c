// surfcoef started by mpirun with several ranks: the files are byte for
// byte those of a run of one process and standard output is its text up
// to the measured times; a rank that cannot write its part of a file fails
// the whole run, which then renames nothing into place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "support/temp_dir.h"

namespace {

// Open MPI's launcher; the tests run as root in CI and on fewer cores than
// ranks on small machines. In a sanitizer build the leak check is off for
// these runs: Open MPI leaves allocations of its plugins, unloaded by then,
// that no suppression can name; the other checks stay on.
ProgramRun runOnRanks(int ranks, const std::vector<std::string>& command, const std::string& cwd) {
  std::vector<std::string> args = {"--allow-run-as-root", "--oversubscribe", "-n",
                                   std::to_string(ranks)};
  args.insert(args.end(), command.begin(), command.end());
  const char* asan = std::getenv("ASAN_OPTIONS");
  return runProgram(SURFCOEF_MPIEXEC, "mpirun", args, cwd,
                    {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
}

// Standard output before the timing report, whose times are measured.
std::string beforeTimingReport(const std::string& out) {
  return out.substr(0, out.find("Timing results"));
}

struct Model {
  const char* name;
  // Writes the model's mesh files into a directory, as NAME.*.
  void (*make)(const std::string& dir);
};

void copySample(const std::string& dir) {
  for (const char* ext : {"bei", "bee", "bec"}) {
    writeTextFile(dir + "/sample." + ext,
                  readWholeFile(std::string(SURFCOEF_SAMPLE_DATA "/sample.") + ext));
  }
}

void makeShells(const std::string& dir) { generateSpheres(dir, {"-g", "2", "shells"}); }

const Model kModels[] = {{"sample", copySample}, {"shells", makeShells}};

struct RanksCase {
  const Model* model;
  int ranks;
};

class SurfcoefRanks : public testing::TestWithParam<RanksCase> {};

TEST_P(SurfcoefRanks, WriteTheFilesAndTextOfOneProcess) {
  const RanksCase c = GetParam();
  const std::vector<std::string> args = {"-f", "out", c.model->name, "1=1.0", "2=0.0125",
                                         "3=1.0"};
  TempDir alone, shared;
  c.model->make(alone.path());
  c.model->make(shared.path());
  const ProgramRun one = runSurfcoef(args, alone.path());
  ASSERT_EQ(one.status, 0) << one.out << one.err;

  std::vector<std::string> command = {SURFCOEF_BUILD_DIR "/surfcoef"};
  command.insert(command.end(), args.begin(), args.end());
  const ProgramRun many = runOnRanks(c.ranks, command, shared.path());
  ASSERT_EQ(many.status, 0) << many.out << many.err;
  EXPECT_EQ(beforeTimingReport(many.out), beforeTimingReport(one.out));
  EXPECT_TRUE(readWholeFile(shared.file("out.cmt")) == readWholeFile(alone.file("out.cmt")));
  EXPECT_EQ(filesIn(shared.path()), filesIn(alone.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfcoefRanks,
                         testing::Values(RanksCase{&kModels[0], 1}, RanksCase{&kModels[0], 2},
                                         RanksCase{&kModels[0], 3}, RanksCase{&kModels[1], 1},
                                         RanksCase{&kModels[1], 2}, RanksCase{&kModels[1], 3}),
                         [](const testing::TestParamInfo<RanksCase>& info) {
                           return std::string(info.param.model->name) + "_" +
                                  std::to_string(info.param.ranks) + "ranks";
                         });

class SurfcoefFailingRank : public testing::TestWithParam<int> {};

// The rank may not write past 64 blocks of 512 bytes, far below its part of
// the file; the signal that would end it is ignored, so its write fails as
// on a full disk.
TEST_P(SurfcoefFailingRank, FailsTheRunWithStatusOneAndRenamesNothing) {
  const int failing = GetParam();
  TempDir dir;
  copySample(dir.path());
  const std::set<std::string> meshFiles = filesIn(dir.path());
  const std::string limit = "if [ \"$OMPI_COMM_WORLD_RANK\" = " + std::to_string(failing) +
                            " ]; then trap '' XFSZ; ulimit -f 64; fi; exec \"$0\" \"$@\"";
  const ProgramRun run =
      runOnRanks(3, {"/bin/sh", "-c", limit, SURFCOEF_BUILD_DIR "/surfcoef", "-f", "out", "sample",
                     "1=1.0", "2=0.0125", "3=1.0"},
                 dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Saving matrix to out.cmt\nFailed to save!\n"
                                "out.cmt: File too large\nCmat: "))
      << run.out;
  EXPECT_FALSE(contains(run.out, "Matrix saved")) << run.out;
  EXPECT_EQ(filesIn(dir.path()), meshFiles);
}

INSTANTIATE_TEST_SUITE_P(Ranks, SurfcoefFailingRank, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return "rank" + std::to_string(info.param);
                         });

}  // namespace
