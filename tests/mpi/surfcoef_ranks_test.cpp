// surfcoef started by mpirun with several ranks: the files of the plain,
// the isolated problem's (-o 3) and the magnetic (-m) runs are byte for
// byte those of a run of one process and standard output is its text up
// to the measured times; a rank that cannot write its part of a file fails
// the whole run, which then renames nothing into place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "mpi/mpi_support.h"
#include "support/temp_dir.h"

namespace {

// What a run computes: its options before the mesh name.
enum class Approach { kPlain, kIsolated, kMagnetic };

const char* nameOf(Approach approach) {
  switch (approach) {
    case Approach::kPlain: return "plain";
    case Approach::kIsolated: return "isolated";
    case Approach::kMagnetic: return "magnetic";
  }
  return "";
}

// surfcoef's arguments for the model's mesh, which spheregen and the sample
// give a sensor file NAME.sens.
std::vector<std::string> surfcoefArgs(Approach approach, const std::string& model) {
  std::vector<std::string> args = {"-f", "out"};
  if (approach == Approach::kIsolated) args.insert(args.end(), {"-o", "3"});
  if (approach == Approach::kMagnetic) args.insert(args.end(), {"-m", model + ".sens"});
  args.insert(args.end(), {model, "1=1.0", "2=0.0125", "3=1.0"});
  return args;
}

std::vector<std::string> onBuiltSurfcoef(const std::vector<std::string>& args) {
  std::vector<std::string> command = {SURFCOEF_BUILD_DIR "/surfcoef"};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

struct RanksCase {
  const Model* model;
  Approach approach;
  int ranks;
};

std::vector<RanksCase> allRanksCases() {
  std::vector<RanksCase> cases;
  for (const Model& model : kModels) {
    for (Approach approach : {Approach::kPlain, Approach::kIsolated, Approach::kMagnetic}) {
      for (int ranks : {1, 2, 3}) cases.push_back({&model, approach, ranks});
    }
  }
  return cases;
}

class SurfcoefRanks : public testing::TestWithParam<RanksCase> {};

TEST_P(SurfcoefRanks, WriteTheFilesAndTextOfOneProcess) {
  const RanksCase c = GetParam();
  const std::vector<std::string> args = surfcoefArgs(c.approach, c.model->name);
  TempDir alone, shared;
  c.model->make(alone.path());
  c.model->make(shared.path());
  const ProgramRun one = runSurfcoef(args, alone.path());
  ASSERT_EQ(one.status, 0) << one.out << one.err;

  const ProgramRun many = runOnRanks(c.ranks, onBuiltSurfcoef(args), shared.path());
  ASSERT_EQ(many.status, 0) << many.out << many.err;
  EXPECT_EQ(beforeTimingReport(many.out), beforeTimingReport(one.out));
  ASSERT_EQ(filesIn(shared.path()), filesIn(alone.path()));
  for (const std::string& name : filesIn(alone.path())) {
    EXPECT_TRUE(readWholeFile(shared.file(name)) == readWholeFile(alone.file(name))) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfcoefRanks, testing::ValuesIn(allRanksCases()),
                         [](const testing::TestParamInfo<RanksCase>& info) {
                           return std::string(info.param.model->name) + "_" +
                                  nameOf(info.param.approach) + "_" +
                                  std::to_string(info.param.ranks) + "ranks";
                         });

struct FailingCase {
  Approach approach;
  int failingRank;
  const char* firstFailure;  // the lines of the first save that fails
};

class SurfcoefFailingRank : public testing::TestWithParam<FailingCase> {};

// The rank may not write past 64 blocks of 512 bytes, far below its part of
// the file; the signal that would end it is ignored, so its write fails as
// on a full disk.
TEST_P(SurfcoefFailingRank, FailsTheRunWithStatusOneAndRenamesNothing) {
  const FailingCase c = GetParam();
  TempDir dir;
  copySample(dir.path());
  const std::set<std::string> meshFiles = filesIn(dir.path());
  const std::string limit = "if [ \"$OMPI_COMM_WORLD_RANK\" = " +
                            std::to_string(c.failingRank) +
                            " ]; then trap '' XFSZ; ulimit -f 64; fi; exec \"$0\" \"$@\"";
  std::vector<std::string> command = {"/bin/sh", "-c", limit};
  const std::vector<std::string> surfcoef = onBuiltSurfcoef(surfcoefArgs(c.approach, "sample"));
  command.insert(command.end(), surfcoef.begin(), surfcoef.end());
  const ProgramRun run = runOnRanks(3, command, dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, c.firstFailure)) << run.out;
  EXPECT_FALSE(contains(run.out, "Matrix saved")) << run.out;
  EXPECT_EQ(filesIn(dir.path()), meshFiles);
}

// The plain run prints its matrix's account next; the isolated problem's
// run saves its interface columns next.
const char kPlainFailure[] =
    "Saving matrix to out.cmt\nFailed to save!\nout.cmt: File too large\nCmat: ";
const char kIsolatedFailure[] =
    "Saving matrix to out.cmt\nFailed to save!\nout.cmt: File too large\n"
    "Saving matrix to out.dmt\n";
const char kFieldFailure[] = "Saving matrix to out.Hmt\nFailed to save!\nout.Hmt: File too large\n";

INSTANTIATE_TEST_SUITE_P(
    Ranks, SurfcoefFailingRank,
    testing::Values(FailingCase{Approach::kPlain, 1, kPlainFailure},
                    FailingCase{Approach::kPlain, 2, kPlainFailure},
                    FailingCase{Approach::kIsolated, 1, kIsolatedFailure},
                    FailingCase{Approach::kIsolated, 2, kIsolatedFailure},
                    FailingCase{Approach::kMagnetic, 1, kFieldFailure},
                    FailingCase{Approach::kMagnetic, 2, kFieldFailure}),
    [](const testing::TestParamInfo<FailingCase>& info) {
      return std::string(nameOf(info.param.approach)) + "_rank" +
             std::to_string(info.param.failingRank);
    });

}  // namespace
