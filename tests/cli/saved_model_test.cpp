// surflead -s and -l: a saved model gives the gains of the run that saved
// it, byte for byte, and the runs that cannot use one are refused with
// status 1, their reason and no gain file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/cli_support.h"
#include "support/temp_dir.h"

namespace {

ProgramRun runSurflead(std::vector<std::string> args, const std::string& cwd) {
  return runProgram(SURFCOEF_BUILD_DIR "/surflead", "surflead", args, cwd);
}

const std::vector<std::string> kConductivities = {"1=1.0", "2=0.0125", "3=1.0"};

std::vector<std::string> withConductivities(std::vector<std::string> args) {
  args.insert(args.end(), kConductivities.begin(), kConductivities.end());
  return args;
}

class SavedModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    generateSpheres(dir_->path(), {"-g", "1", "shells"});
    generateSpheres(dir_->path(), {"-g", "0", "small"});
    writeTextFile(dir_->file("src.txt"), "2\n1 0.1 0.2 0.3 0 0 1\n2 -0.2 0.1 0.4 0 1 0\n");
    writeTextFile(dir_->file("el.txt"), "3\n1 0 0 1.0 Cz\n2 1 0 0\n3 0 1.01 0\n");
    writeTextFile(dir_->file("coil.txt"), "1\n1 MAG 1\n0 0 1.1 0 0 1 1\n");
    const ProgramRun saved = runSurflead(
        withConductivities({"-o", "3", "-e", "el.txt", "-s", "shells.model", "-p", "computed",
                            "shells", "src.txt"}),
        dir_->path());
    ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* SavedModel::dir_ = nullptr;

TEST_F(SavedModel, LoadedGivesTheGainsOfTheRunThatSavedIt) {
  // The conductivities are the file's, or must equal them.
  for (const std::vector<std::string>& conductivities :
       {std::vector<std::string>{}, kConductivities}) {
    std::vector<std::string> args = {"-e", "el.txt", "-l", "shells.model", "-p", "loaded",
                                     "shells", "src.txt"};
    args.insert(args.end(), conductivities.begin(), conductivities.end());
    const ProgramRun r = runSurflead(args, dir_->path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Model loaded from shells.model\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Factorizing")) << r.out;
    EXPECT_EQ(readWholeFile(dir_->file("loaded.eeg.npy")),
              readWholeFile(dir_->file("computed.eeg.npy")));
  }
}

TEST_F(SavedModel, QuadraticMegFixedWithoutInterfaceTheSame) {
  generateSpheres(dir_->path(), {"-g", "1", "-q", "curved"});
  const std::vector<std::string> common = {"-n", "-c", "coil.txt", "-e", "el.txt"};
  std::vector<std::string> save = common;
  save.insert(save.end(), {"-s", "curved.model", "-p", "curved-computed", "curved", "src.txt"});
  ASSERT_EQ(runSurflead(withConductivities(save), dir_->path()).status, 0);
  std::vector<std::string> load = common;
  load.insert(load.end(), {"-l", "curved.model", "-p", "curved-loaded", "curved", "src.txt"});
  const ProgramRun r = runSurflead(load, dir_->path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* kind : {".eeg.npy", ".meg.npy"}) {
    EXPECT_EQ(readWholeFile(dir_->file(std::string("curved-loaded") + kind)),
              readWholeFile(dir_->file(std::string("curved-computed") + kind)))
        << kind;
  }
}

struct ModelRefusal {
  const char* name;
  std::vector<std::string> args;  // before -p, the mesh and the sources
  const char* mesh;
  std::string message;
  bool onStderr;
};

const ModelRefusal kModelRefusals[] = {
    {"save_and_load", {"-s", "a.model", "-l", "shells.model"}, "shells",
     "surflead: -s and -l exclude each other\n", true},
    {"save_files", {"-f", "shells", "-s", "a.model"}, "shells",
     "surflead: -s saves a model computed in memory, not one read with -f\n", true},
    {"load_interface", {"-o", "3", "-l", "shells.model"}, "shells",
     "surflead: -l takes the model's -o, -a and -u from its file: leave them and -f out\n", true},
    {"missing", {"-l", "none.model"}, "shells", "none.model: No such file or directory\n", false},
    {"not_a_model", {"-l", "shells.bec"}, "shells", "shells.bec: is not a surfcoef model file\n",
     false},
    {"other_mesh", {"-l", "shells.model"}, "small",
     "shells.model: not the model of mesh small: it was saved for a mesh of 3 boundaries, 240 "
     "elements of 3 nodes, 126 nodes; this one has 3, 60 of 3, 36\n",
     false},
    {"other_conductivity", {"-l", "shells.model", "shells", "src.txt", "1=1.0", "2=0.02", "3=1.0"}, nullptr,
     "shells.model: not the model of mesh shells: it was saved with conductivity 0.0125 in "
     "region 2, not 0.02\n",
     false},
    {"unwritable_model", {"-s", "none/a.model", "shells", "src.txt", "1=1.0", "2=0.0125", "3=1.0"},
     nullptr, "Failed to write none/a.model: No such file or directory\n", false},
};

class SavedModelRefusals : public SavedModel,
                           public ::testing::WithParamInterface<ModelRefusal> {};

TEST_P(SavedModelRefusals, EndTheRunWithTheReason) {
  const ModelRefusal& c = GetParam();
  std::vector<std::string> args = {"-e", "el.txt", "-p", std::string("refused-") + c.name};
  args.insert(args.end(), c.args.begin(), c.args.end());
  if (c.mesh) args.insert(args.end(), {c.mesh, "src.txt"});
  const ProgramRun r = runSurflead(args, dir_->path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(c.onStderr ? r.err : r.out, c.message)) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "Factorizing")) << r.out;
  EXPECT_NE(access(dir_->file(std::string("refused-") + c.name + ".eeg.npy").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SavedModelRefusals, ::testing::ValuesIn(kModelRefusals),
                         [](const ::testing::TestParamInfo<ModelRefusal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
