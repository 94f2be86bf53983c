// The surflead command line: the gain files and their shapes, and a table of
// runs refused before any matrix is built, each with its message and
// status 1 and no file written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/cli_support.h"
#include "support/temp_dir.h"

namespace {

constexpr int kElectrodes = 3;
constexpr int kChannels = 2;

ProgramRun runSurflead(std::vector<std::string> args, const std::string& cwd) {
  args.insert(args.end(), {"1=1.0", "2=0.0125", "3=1.0"});
  return runProgram(SURFCOEF_BUILD_DIR "/surflead", "surflead", args, cwd);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class Surflead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    generateSpheres(dir_->path(), {"-g", "1", "shells"});
    writeTextFile(dir_->file("src.txt"), "2\n1 0.1 0.2 0.3 0 0 1\n2 -0.2 0.1 0.4\n");
    writeTextFile(dir_->file("el.txt"), "3\n1 0 0 1.0 Cz\n2 1 0 0\n3 0 1.01 0\n");
    writeTextFile(dir_->file("coil.txt"),
                  "2\n1 MAG 1\n0 0 1.1 0 0 1 1\n2 GRAD 2\n0.01 0 1.1 1 0 0 50\n"
                  "-0.01 0 1.1 1 0 0 -50\n");
  }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* Surflead::dir_ = nullptr;

// The shape of an .npy file as its header states it.
std::string npyShape(const std::string& bytes) {
  const size_t at = bytes.find("'shape': (");
  if (at == std::string::npos) return "";
  return bytes.substr(at + 10, bytes.find(')', at) - at - 10);
}

TEST_F(Surflead, WritesTheGainMatricesOfElectrodesAndChannels) {
  ProgramRun r = runSurflead({"-e", "el.txt", "-c", "coil.txt", "-p", "free", "shells", "src.txt"},
                             dir_->path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(npyShape(readWholeFile(dir_->file("free.eeg.npy"))), std::to_string(kElectrodes) + ", 6");
  EXPECT_EQ(npyShape(readWholeFile(dir_->file("free.meg.npy"))), std::to_string(kChannels) + ", 6");
  EXPECT_TRUE(contains(r.out, "Sources 2/2, ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Electrodes projected onto the outer surface: largest move ")) << r.out;
  writeTextFile(dir_->file("src1.txt"), "1\n1 0.1 0.2 0.3 0 0 1\n");
  ProgramRun fixed = runSurflead({"-n", "-o", "3", "-x", "txt", "-e", "el.txt", "-p", "fixed", "shells",
                       "src1.txt"},
                      dir_->path());
  ASSERT_EQ(fixed.status, 0) << fixed.out << fixed.err;
  expectShape(readMatrixFile(dir_->file("fixed.eeg.txt")), kElectrodes, 1);
  EXPECT_FALSE(exists(dir_->file("fixed.meg.txt")));
}

// The compressed coefficient matrix (-M compressed, tolerance 1e-6) gives
// the dense matrix's gains within its tolerance.
TEST_F(Surflead, CompressedMatrixGivesTheDenseGains) {
  for (const char* form : {"dense", "compressed"}) {
    ProgramRun r = runSurflead({"-M", form, "-x", "txt", "-e", "el.txt", "-c", "coil.txt", "-p",
                                std::string("form-") + form, "shells", "src.txt"},
                               dir_->path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  for (const char* ext : {".eeg.txt", ".meg.txt"}) {
    const Matrix dense = readMatrixFile(dir_->file(std::string("form-dense") + ext));
    const Matrix compressed = readMatrixFile(dir_->file(std::string("form-compressed") + ext));
    ASSERT_EQ(compressed.size(), dense.size());
    double largest = 0.0;
    for (const auto& row : dense) {
      for (double v : row) largest = std::max(largest, std::abs(v));
    }
    for (size_t i = 0; i < dense.size(); ++i) {
      for (size_t j = 0; j < dense[i].size(); ++j) {
        EXPECT_NEAR(compressed[i][j], dense[i][j], 1e-5 * largest) << ext << " " << i << " " << j;
      }
    }
  }
}

// Contacts (-i) beside electrodes and coils, with and without -o: their
// own file of contacts x columns, and the other gains byte for byte those of
// a run without contacts.
TEST_F(Surflead, ContactsLeaveTheOtherGainsAsTheyAre) {
  writeTextFile(dir_->file("ct.txt"), "4\n1 0 0 0.96 A\n2 0.5 0 0.7\n3 0 0.3 0\n4 0.2 0.2 0.2\n");
  for (const std::vector<std::string>& model : {std::vector<std::string>{},
                                                std::vector<std::string>{"-o", "3"}}) {
    std::vector<std::string> without = model, with = model;
    without.insert(without.end(), {"-e", "el.txt", "-c", "coil.txt", "-p", "plain", "shells",
                                   "src.txt"});
    with.insert(with.end(), {"-i", "ct.txt", "-e", "el.txt", "-c", "coil.txt", "-p", "ieeg",
                             "shells", "src.txt"});
    const ProgramRun a = runSurflead(without, dir_->path());
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    const ProgramRun b = runSurflead(with, dir_->path());
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    // Contact 2 lies in the skull of the coarse mesh, whose flat triangles cut
    // into the spheres.
    EXPECT_TRUE(contains(b.out, "Contacts by region: region 1: 1, region 2: 1, region 3: 2"))
        << b.out;
    EXPECT_EQ(npyShape(readWholeFile(dir_->file("ieeg.ieeg.npy"))), "4, 6");
    for (const char* kind : {".eeg.npy", ".meg.npy"}) {
      EXPECT_EQ(readWholeFile(dir_->file(std::string("ieeg") + kind)),
                readWholeFile(dir_->file(std::string("plain") + kind)))
          << kind;
    }
  }
}

// A compressed solve of the transfer rows that cannot reach its tolerance
// fails the run on standard error with the residual it reached, and writes
// no gain file.
TEST_F(Surflead, CompressedSolveThatFallsShortFailsTheRun) {
  ProgramRun r = runSurflead({"-M", "compressed=1e-300", "-e", "el.txt", "-c", "coil.txt", "-p",
                              "short", "shells", "src.txt"},
                             dir_->path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "GMRES on the compressed coefficient matrix did not reach its "
                              "tolerance 1e-301: relative residual "))
      << r.err;
  EXPECT_FALSE(exists(dir_->file("short.eeg.npy")));
  EXPECT_FALSE(exists(dir_->file("short.meg.npy")));
}

// A dense coefficient matrix that will not fit in the memory available (a
// limit of 100 kB) ends the run with the figure and the limit before it is
// allocated; no gain file is written.
TEST_F(Surflead, DenseMatrixThatWillNotFitEndsTheRun) {
  ProgramRun r = runProgram(SURFCOEF_BUILD_DIR "/surflead", "surflead",
                            {"-e", "el.txt", "-p", "unfit", "shells", "src.txt", "1=1.0",
                             "2=0.0125", "3=1.0"},
                            dir_->path(), {"SURFCOEF_MEMORY_LIMIT=100K"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Not enough memory for the dense matrices: they need 127 kB, "
                              "102 kB available\n"))
      << r.out;
  EXPECT_FALSE(exists(dir_->file("unfit.eeg.npy")));
}

// A MAT file that cannot be written (a file-size limit, as a full disk)
// ends the run with the reason and status 1, and leaves the earlier file as
// it was and no temporary; HDF5 reports nothing of its own.
TEST_F(Surflead, MatFileThatCannotBeWrittenLeavesTheEarlierOne) {
  TempDir out;
  const std::vector<std::string> args = {"-x", "mat", "-e", dir_->file("el.txt"), "-p", "out",
                                         dir_->file("shells"), dir_->file("src.txt")};
  const ProgramRun first = runSurflead(args, out.path());
  if (contains(first.err, "needs MATIO")) GTEST_SKIP() << "this build writes no MAT files";
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::string earlier = readWholeFile(out.file("out.mat"));
  // The file of about 2.7 kB past a limit of 2 kB; what the run prints stays below it.
  std::vector<std::string> limited = args;
  limited.insert(limited.end(), {"1=1.0", "2=0.0125", "3=1.0"});
  const ProgramRun r =
      runWithFileSizeLimit(SURFCOEF_BUILD_DIR "/surflead", limited, out.path(), 4);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Writing out.mat\nFailed to write out.mat: File too large\n"))
      << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readWholeFile(out.file("out.mat")), earlier);
  EXPECT_EQ(filesIn(out.path()), std::set<std::string>{"out.mat"});
}

struct Refusal {
  const char* name;
  const char* sources;  // written to bad.txt; null: src.txt
  std::vector<std::string> options;
  std::string message;
  bool onStderr;
  const char* outName = nullptr;  // of -p; null: one of the case's own
};

// Source k at (0, 0, 0.93 + 0.005 k): outside the innermost sphere (radius
// 0.87), between the spheres of radii 0.92 and 1 and so off the nodes.
std::string zOfSource(int k) {
  char z[32];
  std::snprintf(z, sizeof z, "%g", 0.93 + 0.005 * k);
  return z;
}

std::string twelveOutside() {
  std::string list = "# outside\n12\n";
  for (int k = 1; k <= 12; ++k) list += std::to_string(k) + " 0 0 " + zOfSource(k) + "\n";
  return list;
}

std::string outsideInnermost(int line, int k, const std::string& z) {
  return "bad.txt, line " + std::to_string(line) + ": source " + std::to_string(k) +
         " at (0, 0, " + z + ") does not lie inside boundary 3, the innermost surface\n";
}

// Sources 1 to 10 on lines 3 to 12.
std::string twelveRefused() {
  std::string message = "bad.txt: 12 sources refused, the first 10 listed\n";
  for (int k = 1; k <= 10; ++k) message += outsideInnermost(k + 2, k, zOfSource(k));
  return message;
}

const std::string kTwelveOutside = twelveOutside();

// Each refusal of sources or coil points gives the count and lists the first
// ten, each with its file, line and position.
const Refusal kRefusals[] = {
    {"no_sensors", nullptr, {}, "surflead: at least one of -e, -c and -i is needed\n", true},
    {"bad_format", nullptr, {"-e", "el.txt", "-x", "csv"}, "surflead: -x takes npy, mat or txt\n", true},
    {"outside_innermost", "1\n1 0 0 0.9\n", {"-e", "el.txt"},
     "bad.txt: 1 source refused\n" + outsideInnermost(2, 1, "0.9"), false},
    {"outside_interface", "1\n1 0 0 0.95\n", {"-o", "2", "-e", "el.txt"},
     "bad.txt: 1 source refused\nbad.txt, line 2: source 1 at (0, 0, 0.95) does not lie inside "
     "boundary 2, the interface of the modified equations\n",
     false},
    // Node 1, as spheregen writes it: the check for nodes comes first.
    {"on_node", "1\n1 -0.52573111211913359 0.85065080835203999 0\n", {"-e", "el.txt"},
     "bad.txt: 1 source refused\nbad.txt, line 2: source 1 at (-0.525731, 0.850651, 0) lies on "
     "node 1: its potential there is infinite\n",
     false},
    // The sources are checked side by side; every refused one is listed in file order.
    {"every_refused_in_order",
     "3\n1 0 0 0.1\n2 0 0 0.9\n# on a node\n3 -0.52573111211913359 0.85065080835203999 0\n",
     {"-e", "el.txt"},
     "bad.txt: 2 sources refused\n" + outsideInnermost(3, 2, "0.9") +
         "bad.txt, line 5: source 3 at (-0.525731, 0.850651, 0) lies on node 1: its potential "
         "there is infinite\n",
     false},
    {"twelve_outside", kTwelveOutside.c_str(), {"-e", "el.txt"},
     twelveRefused(), false},
    {"needs_normal", "1\n1 0 0 0.1\n", {"-n", "-e", "el.txt"},
     "bad.txt: 1 source refused\nbad.txt, line 2: source 1 at (0, 0, 0.1) has no normal, which "
     "-n needs\n",
     false},
    {"coil_inside", nullptr, {"-c", "inside.txt"},
     "inside.txt: 1 coil point refused\ninside.txt, line 4: point 2 of channel 1 (IN) at (0, 0, "
     "0.5) lies inside the outer surface\n",
     false},
    {"broken_electrodes", nullptr, {"-e", "broken.txt"},
     "broken.txt, line 2: electrode 1 has 3 fields, not the 4 of \"k x y z\" or the 5 of \"k x y z label\"\n",
     false},
    // Output names that name no files of their own, and a folder that cannot
    // take the files.
    {"empty_out", nullptr, {"-e", "el.txt"}, "surflead: -p outname is empty\n", true, ""},
    {"folder_out", nullptr, {"-e", "el.txt"},
     "surflead: -p outname ends in \"/\", which names a folder\n", true, "el.txt/"},
    {"missing_folder", nullptr, {"-e", "el.txt"},
     "Failed to write none/out.eeg.npy: No such file or directory\n", false, "none/out"},
    {"file_as_folder", nullptr, {"-e", "el.txt", "-x", "txt"},
     "Failed to write el.txt/out.eeg.txt: Not a directory\n", false, "el.txt/out"},
    // -o takes a whole number and nothing after it.
    {"interface_not_whole", nullptr, {"-o", "2x", "-e", "el.txt"},
     "surflead: -o needs a whole number\n", true},
    {"interface_empty", nullptr, {"-o", "", "-e", "el.txt"}, "surflead: -o needs a whole number\n", true},
    // -M: forms that do not exist; a saved model is a dense one; no
    // compressed matrix with -o.
    {"matrix_form_unknown", nullptr, {"-M", "sparse", "-e", "el.txt"},
     "surflead: -M takes dense, compressed, compressed=TOL or auto\n", true},
    {"compressed_saved", nullptr, {"-M", "compressed", "-s", "m.model", "-e", "el.txt"},
     "surflead: -s and -l save and load a dense model: leave -M out\n", true},
    {"compressed_interface", nullptr, {"-M", "compressed", "-o", "3", "-e", "el.txt"},
     "-M compressed serves a coefficient matrix computed in memory, without -o, on one process\n",
     false},
};

class SurfleadRefusals : public Surflead, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SurfleadRefusals, EndTheRunWithAMessageBeforeAnyMatrix) {
  const Refusal& c = GetParam();
  writeTextFile(dir_->file("inside.txt"), "1\n1 IN 2\n0 0 1.1 0 0 1 1\n0 0 0.5 0 0 1 1\n");
  writeTextFile(dir_->file("broken.txt"), "1\n1 0 0\n");
  std::vector<std::string> args = c.options;
  const std::string out = c.outName ? c.outName : std::string("refused-") + c.name;
  args.insert(args.end(), {"-p", out, "shells"});
  if (c.sources) writeTextFile(dir_->file("bad.txt"), c.sources);
  args.push_back(c.sources ? "bad.txt" : "src.txt");
  ProgramRun r = runSurflead(args, dir_->path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(c.onStderr ? r.err : r.out, c.message)) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "source 11 at")) << "ten listed at most: " << r.out;
  EXPECT_FALSE(contains(r.out, "Factorizing")) << r.out;
  EXPECT_FALSE(exists(dir_->file(out + ".eeg.npy")));
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfleadRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
