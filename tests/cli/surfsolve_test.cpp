// The surfsolve command line: usage, bad inputs refused before any matrix is
// built, the output files and their shapes, the solve from surfcoef's files,
// nothing written by a failed run, and no mix left by two runs on one name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "cli/cli_support.h"
#include "support/case_names.h"
#include "support/earlier_outputs.h"
#include "support/temp_dir.h"

namespace {

constexpr int kShellNodes = 42;  // grade 1: 10 * 4 + 2 nodes per sphere
constexpr int kNodes = 3 * kShellNodes;
constexpr int kSensors = 12;

// Two dipoles inside the innermost sphere (radius 0.87), off every node.
const char kDipoles[] =
    "2\n"
    "1 0.13 0.2 0.36 0.31 0.47 0.83\n"
    "2 0.24 0.37 0.65 0.83 -0.55 0\n";

// 40 dipoles inside the innermost sphere: the output files are then far
// larger than what the run prints.
std::string manyDipoles() {
  std::string list = "40\n";
  for (int k = 1; k <= 40; ++k) {
    char line[96];
    std::snprintf(line, sizeof line, "%d %.3f %.3f %.3f 0.3 0.4 0.5\n", k, 0.3 * std::cos(k),
                  0.3 * std::sin(k), 0.015 * k - 0.3);
    list += line;
  }
  return list;
}

ProgramRun runSurfsolve(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(SURFCOEF_BUILD_DIR "/surfsolve", "surfsolve", args, cwd);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Three shells of grade 1 with sensors on the sphere of radius 1.1, the
// dipole list, and surfcoef's matrices of the model with -o 3 (m.cmt,
// m.dmt, m.imt, m.Hmt), written once for the suite.
class Surfsolve : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    generateSpheres(dir_->path(), {"-g", "1", "-s", std::to_string(kSensors), "shells"});
    writeTextFile(file("dip.txt"), kDipoles);
    writeTextFile(file("many.txt"), manyDipoles());
    generateSpheres(dir_->path(), {"-g", "0", "-s", "100", "many"});
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-o", "3", "-f", "m"}, {"-m", "shells.sens", "-f", "m"}}) {
      args.insert(args.end(), {"shells", "1=1.0", "2=0.0125", "3=1.0"});
      ProgramRun r = runSurfcoef(args, dir_->path());
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
  }
  static void TearDownTestSuite() { delete dir_; }
  static ProgramRun run(std::vector<std::string> args,
                        const std::vector<std::string>& environment = {}) {
    args.insert(args.end(), {"1=1.0", "2=0.0125", "3=1.0"});
    return runProgram(SURFCOEF_BUILD_DIR "/surfsolve", "surfsolve", args, dir_->path(),
                      environment);
  }
  static std::string file(const std::string& name) { return dir_->file(name); }
  // A fresh output name for each run, so that no run sees another's files.
  static std::string outName(const std::string& tag) { return "out-" + tag; }
  static TempDir* dir_;
};
TempDir* Surfsolve::dir_ = nullptr;

TEST_F(Surfsolve, BadArgumentsPrintTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"shells"}, {"-x", "shells", "dip.txt"}, {"-o", "3x", "shells", "dip.txt"},
      {"-o", "", "shells", "dip.txt"}, {"shells", "dip.txt", "-p"},
      // Output names that would write hidden files such as .pot.
      {"-p", "", "shells", "dip.txt"}, {"-p", "out/", "shells", "dip.txt"},
      // Matrix forms that do not exist, tolerances out of range.
      {"-M", "sparse", "shells", "dip.txt"}, {"-M", "compressed=0", "shells", "dip.txt"},
      {"-M", "compressed=1e-3x", "shells", "dip.txt"}};
  for (const auto& args : cases) {
    ProgramRun r = runSurfsolve(args, dir_->path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Usage: surfsolve [-f matname] [-m magsens] [-o mod] [-p outname] [-a] [-u]\n"))
        << r.err;
  }
  EXPECT_EQ(filesIn(dir_->path()).count(".pot"), 0u);
  EXPECT_TRUE(contains(runSurfsolve({"-p", "", "shells", "dip.txt"}, dir_->path()).err,
                       "surfsolve: -p outname is empty\n"));
  // A bad -o value has nothing to add to the usage text.
  const std::string badInterface = runSurfsolve({"-o", "3x", "shells", "dip.txt"}, dir_->path()).err;
  EXPECT_EQ(badInterface.rfind("\nSolve the BEM forward problem", 0), 0u) << badInterface;
}

TEST_F(Surfsolve, WritesPotentialsAndFieldsOfTheShapesOfTheModel) {
  ProgramRun r = run({"-m", "shells.sens", "-o", "3", "-p", outName("shapes"), "shells", "dip.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expectShape(readMatrixFile(file(outName("shapes") + ".pot")), kNodes, 2);
  expectShape(readMatrixFile(file(outName("shapes") + ".bfd")), kSensors, 6);
  // The phases are reported at exit, the factorization and the solve last.
  EXPECT_TRUE(contains(r.out, "  Timer: Factorize Coefficient Matrix - called 1 times:\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Timer: Solve Dipoles - called 1 times:\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Done - timing results\n")) << r.out;
  // The inner problem of -o is solved with its factorized matrix, not
  // iteratively per dipole.
  EXPECT_TRUE(contains(r.out, "Factorizing the inner matrix\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Timer: Factorize Inner Matrix - called 1 times:\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Solution in ")) << r.out;
}

TEST_F(Surfsolve, OutputIsNamedAfterTheMeshWithoutP) {
  TempDir dir;
  for (const char* ext : {"bei", "bee", "bec"}) {
    writeTextFile(dir.file(std::string("shells.") + ext), readWholeFile(file(std::string("shells.") + ext)));
  }
  writeTextFile(dir.file("dip.txt"), kDipoles);
  ProgramRun r = runSurfsolve({"shells", "dip.txt", "1=1.0", "2=0.0125", "3=1.0"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expectShape(readMatrixFile(dir.file("shells.pot")), kNodes, 2);
  EXPECT_FALSE(exists(dir.file("shells.bfd")));
}

// -a computes in memory the matrices that surfcoef writes to six digits; the
// solve carries that rounding into the results (measured: 6e-6 of the
// largest potential, 1.2e-5 of the largest field component).
TEST_F(Surfsolve, SurfcoefFilesGiveThePotentialsOfTheUncorrectedMatrices) {
  ASSERT_EQ(run({"-m", "shells.sens", "-o", "3", "-a", "-p", outName("memory"), "shells", "dip.txt"}).status, 0);
  ProgramRun r = run({"-m", "shells.sens", "-o", "3", "-f", "m", "-p", outName("files"), "shells", "dip.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "processing node")) << "nothing is filled";
  for (const char* ext : {".pot", ".bfd"}) {
    Matrix memory = readMatrixFile(file(outName("memory") + ext));
    Matrix files = readMatrixFile(file(outName("files") + ext));
    ASSERT_EQ(files.size(), memory.size());
    double largest = 0.0;
    for (const auto& row : memory) {
      for (double v : row) largest = std::fmax(largest, std::fabs(v));
    }
    for (size_t i = 0; i < memory.size(); ++i) {
      ASSERT_EQ(files[i].size(), memory[i].size());
      for (size_t j = 0; j < memory[i].size(); ++j) {
        EXPECT_NEAR(files[i][j], memory[i][j], 3e-5 * largest) << ext << " " << i << " " << j;
      }
    }
  }
}

// The compressed coefficient matrix (-M compressed, tolerance 1e-6) gives
// the dense matrix's potentials and fields within its tolerance; it serves
// computed matrices without -o only.
TEST_F(Surfsolve, CompressedMatrixGivesTheDenseResults) {
  ASSERT_EQ(run({"-m", "shells.sens", "-p", outName("dense"), "shells", "dip.txt"}).status, 0);
  ProgramRun r = run({"-m", "shells.sens", "-M", "compressed", "-p", outName("compressed"),
                      "shells", "dip.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Cmat compressed: ")) << r.out;
  for (const char* ext : {".pot", ".bfd"}) {
    const Matrix dense = readMatrixFile(file(outName("dense") + ext));
    const Matrix compressed = readMatrixFile(file(outName("compressed") + ext));
    ASSERT_EQ(compressed.size(), dense.size());
    double largest = 0.0;
    for (const auto& row : dense) {
      for (double v : row) largest = std::fmax(largest, std::fabs(v));
    }
    for (size_t i = 0; i < dense.size(); ++i) {
      for (size_t j = 0; j < dense[i].size(); ++j) {
        EXPECT_NEAR(compressed[i][j], dense[i][j], 1e-5 * largest) << ext << " " << i << " " << j;
      }
    }
  }
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-o", "3"}, std::vector<std::string>{"-f", "m"}}) {
    args.insert(args.end(), {"-M", "compressed", "-p", outName("refused"), "shells", "dip.txt"});
    ProgramRun refused = run(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.out, "-M compressed serves a coefficient matrix computed in "
                                      "memory, without -o, on one process\n"))
        << refused.out;
  }
  EXPECT_FALSE(exists(file(outName("refused") + ".pot")));
  // -M auto keeps a matrix that fits in memory dense: the dense files to the bit.
  ProgramRun automatic = run({"-m", "shells.sens", "-M", "auto", "-p", outName("auto"), "shells",
                              "dip.txt"});
  ASSERT_EQ(automatic.status, 0) << automatic.out << automatic.err;
  EXPECT_FALSE(contains(automatic.out, "Cmat compressed")) << automatic.out;
  for (const char* ext : {".pot", ".bfd"}) {
    EXPECT_EQ(readWholeFile(file(outName("auto") + ext)), readWholeFile(file(outName("dense") + ext)))
        << ext;
  }
}

// A compressed solve that cannot reach its tolerance (1e-301 is beyond any
// double's rounding) fails the run on standard error with the residual it
// reached, and writes nothing.
TEST_F(Surfsolve, CompressedSolveThatFallsShortFailsTheRun) {
  ProgramRun r = run({"-m", "shells.sens", "-M", "compressed=1e-300", "-p", outName("short"),
                      "shells", "dip.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "GMRES on the compressed coefficient matrix did not reach its "
                              "tolerance 1e-301: relative residual "))
      << r.err;
  EXPECT_TRUE(contains(r.err, " after 600 iterations; no output file is written\n")) << r.err;
  EXPECT_FALSE(exists(file(outName("short") + ".pot")));
  EXPECT_FALSE(exists(file(outName("short") + ".bfd")));
}

// Matrices that will not fit in the memory available (here a limit of
// 100 kB, below the 127 kB of the dense coefficient matrix) end the run
// with the figure and the limit before they are allocated (dense) or once
// the assembly's estimate passes the limit (compressed); -M auto states
// both figures and takes the compressed form; nothing is written.
TEST_F(Surfsolve, MatricesThatWillNotFitEndTheRunWithTheFigures) {
  const std::vector<std::string> limit = {"SURFCOEF_MEMORY_LIMIT=100000"};
  struct Case {
    const char* form;
    std::vector<const char*> expected;
  };
  const std::vector<Case> cases = {
      {"dense", {"Not enough memory for the dense matrices: they need 127 kB, 100 kB available\n"}},
      {"compressed",
       {"Memory: the dense matrices need 127 kB, 100 kB available\n",
        "Cmat compressed, estimated before assembly: 127 kB\n",
        "Not enough memory for the compressed coefficient matrix: it needs about 127 kB by the "
        "estimate during its assembly, 100 kB available\n"}},
      {"auto",
       {"Memory: the dense matrices need 127 kB, 100 kB available\n",
        "Not enough memory for the compressed coefficient matrix: it needs about 127 kB"}},
  };
  for (const Case& c : cases) {
    ProgramRun r = run({"-M", c.form, "-p", outName("unfit"), "shells", "dip.txt"}, limit);
    EXPECT_EQ(r.status, 1) << c.form;
    for (const char* text : c.expected) EXPECT_TRUE(contains(r.out, text)) << c.form << r.out;
    EXPECT_FALSE(exists(file(outName("unfit") + ".pot"))) << c.form;
  }
  // The dense default states nothing of its memory where it fits.
  ProgramRun fits = run({"-p", outName("fits"), "shells", "dip.txt"});
  ASSERT_EQ(fits.status, 0) << fits.out << fits.err;
  EXPECT_FALSE(contains(fits.out, "Memory")) << fits.out;
}

TEST_F(Surfsolve, CorrectionIsAppliedUnlessAskedNotTo) {
  ASSERT_EQ(run({"-o", "3", "-a", "-p", outName("plain"), "shells", "dip.txt"}).status, 0);
  ASSERT_EQ(run({"-o", "3", "-p", outName("corrected"), "shells", "dip.txt"}).status, 0);
  EXPECT_NE(readMatrixFile(file(outName("plain") + ".pot")),
            readMatrixFile(file(outName("corrected") + ".pot")));
}

// Unless -u asks not to, a dipole close to the inner surface has its
// singular part integrated on its own: other potentials than the elements
// alone give, and the same for any number of threads.
TEST_F(Surfsolve, SingularPartActsUnlessAskedNotTo) {
  writeTextFile(file("close.txt"), "1\n1 0.0 0.35 0.75 0.83 -0.55 0\n");
  ASSERT_EQ(run({"-o", "3", "-u", "-p", outName("elements"), "shells", "close.txt"}).status, 0);
  for (const char* threads : {"1", "4"}) {
    std::vector<std::string> args = {"-o", "3", "-p", outName(std::string("singular") + threads),
                                     "shells", "close.txt", "1=1.0", "2=0.0125", "3=1.0"};
    ProgramRun r = runProgram(SURFCOEF_BUILD_DIR "/surfsolve", "surfsolve", args, dir_->path(),
                              {std::string("OMP_NUM_THREADS=") + threads});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  const std::string singular = readWholeFile(file(outName("singular1") + ".pot"));
  EXPECT_EQ(singular, readWholeFile(file(outName("singular4") + ".pot")));
  EXPECT_NE(singular, readWholeFile(file(outName("elements") + ".pot")));
}

struct BadInput {
  std::vector<std::string> args;  // before the conductivities
  std::string message;
  bool onStderr;
};

TEST_F(Surfsolve, BadInputsAreRefusedAndNothingIsWritten) {
  writeTextFile(file("six-fields.txt"), "1\n1 0.1 0.2 0.3 0 0\n");
  writeTextFile(file("skull.txt"), "1\n1 0 0 0.9 1 0 0\n");
  writeTextFile(file("bad.sens"), "1 0 0\n");
  const std::string bec = readWholeFile(file("shells.bec"));
  const std::string firstInner = bec.substr(bec.find("\n85 ") + 4);
  writeTextFile(file("on-node.txt"), "1\n1 " + firstInner.substr(0, firstInner.find('\n')) + " 1 0 0\n");
  double x, y, z;
  ASSERT_EQ(std::sscanf(firstInner.c_str(), "%lf %lf %lf", &x, &y, &z), 3);
  char node85[96];
  std::snprintf(node85, sizeof node85, "(%g, %g, %g)", x, y, z);
  const std::string cmt = readWholeFile(file("m.cmt"));
  writeTextFile(file("long.cmt"), cmt + cmt.substr(0, cmt.find('\n') + 1));
  writeTextFile(file("short.cmt"), cmt.substr(0, cmt.rfind('\n', cmt.size() - 2) + 1));
  writeTextFile(file("no-field.cmt"), cmt);

  const BadInput cases[] = {
      {{"none", "dip.txt"}, "Failed to load the mesh none\n", false},
      {{"shells", "none.txt"}, "Failed to open dipole file none.txt: No such file or directory\n", true},
      {{"shells", "six-fields.txt"}, "Failed to read the dipole list six-fields.txt", false},
      {{"-m", "none.sens", "shells", "dip.txt"}, "Failed to open sensor file none.sens: No such file or directory\n", true},
      {{"-m", "bad.sens", "shells", "dip.txt"}, "Failed to load magnetic sensors from bad.sens\n", false},
      {{"shells", "on-node.txt"},
       std::string("on-node.txt: 1 dipole refused\non-node.txt, line 2: dipole 1 at ") + node85 +
           " lies on node 85: its potential there is infinite\n",
       false},
      {{"-o", "3", "shells", "skull.txt"},
       "skull.txt: 1 dipole refused\nskull.txt, line 2: dipole 1 at (0, 0, 0.9) does not lie "
       "inside boundary 3, the interface of the modified equations\n",
       false},
      {{"-f", "long", "shells", "dip.txt"}, "long.cmt: more than 126 rows\n", false},
      {{"-f", "short", "shells", "dip.txt"}, "short.cmt: 125 rows, expected 126\n", false},
      {{"-f", "none", "shells", "dip.txt"}, "Failed to open none.cmt: No such file or directory\n", true},
      {{"-o", "2", "-f", "m", "shells", "dip.txt"}, "m.imt: row 1 has 42 values, expected 84\n", false},
      {{"-m", "shells.sens", "-f", "no-field", "shells", "dip.txt"}, "Failed to open no-field.Hmt", true},
  };
  int k = 0;
  for (BadInput c : cases) {
    const std::string out = outName("bad" + std::to_string(k++));
    c.args.insert(c.args.begin(), {"-p", out});
    ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(contains(c.onStderr ? r.err : r.out, c.message)) << r.out << r.err;
    for (const std::string& name : filesIn(dir_->path())) {
      EXPECT_NE(name.rfind(out + ".", 0), 0u) << c.message << ": " << name;
    }
  }
}

// 6-node elements are curved: between its nodes the inner sphere of
// quadratic grade 2 lies outside its corner triangles (by up to 1.8 % of the
// radius), and a dipole there is inside the interface. The 12 directions:
// six of the icosahedron's vertices, which are nodes, and six centres of its
// faces, which are the middles of elements.
std::string dipolesAtRadius(double radius) {
  const double phi = (1 + std::sqrt(5.0)) / 2;
  const double directions[12][3] = {{0, 1, phi},  {0, -1, -phi}, {1, phi, 0},     {-phi, 0, 1},
                                    {phi, 0, -1}, {-1, -phi, 0}, {1, 1, 1},       {-1, 1, -1},
                                    {1, -1, -1},  {-1, -1, 1},   {0, 1 / phi, phi}, {phi, 0, 1 / phi}};
  std::string list = "# twelve dipoles\n12\n";
  for (int k = 0; k < 12; ++k) {
    const double* d = directions[k];
    const double scale = radius / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    char line[128];
    std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g 1 0 0\n", k + 1, scale * d[0],
                  scale * d[1], scale * d[2]);
    list += line;
  }
  return list;
}

TEST_F(Surfsolve, TheInterfaceOfCurvedElementsIsTheirCurvedSurface) {
  generateSpheres(dir_->path(), {"-g", "2", "-q", "curved"});
  const double inner = 0.87;
  writeTextFile(file("near.txt"), dipolesAtRadius(0.99 * inner));
  writeTextFile(file("beyond.txt"), dipolesAtRadius(1.01 * inner));
  ProgramRun near = run({"-o", "3", "-p", outName("curved-near"), "curved", "near.txt"});
  EXPECT_EQ(near.status, 0) << near.out << near.err;
  ProgramRun beyond = run({"-o", "3", "-p", outName("curved-beyond"), "curved", "beyond.txt"});
  EXPECT_EQ(beyond.status, 1);
  // All twelve are refused, ten of them listed, each on its line of the file.
  EXPECT_TRUE(contains(beyond.out, "beyond.txt: 12 dipoles refused, the first 10 listed\n"
                                   "beyond.txt, line 3: dipole 1 at (0, 0.46196, 0.747467) does "
                                   "not lie inside boundary 3, the interface of the modified "
                                   "equations\n"))
      << beyond.out;
  EXPECT_TRUE(contains(beyond.out, "beyond.txt, line 12: dipole 10 at ")) << beyond.out;
  EXPECT_FALSE(contains(beyond.out, "dipole 11")) << beyond.out;
  EXPECT_FALSE(contains(beyond.out, "Factorizing")) << beyond.out;
}

TEST_F(Surfsolve, TenNodeElementsAreRefused) {
  ProgramRun r = runSurfsolve({SURFCOEF_TEST_DATA "/forward/ten", "dip.txt"}, dir_->path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Elements of 10 nodes are not supported (only 3- and 6-node triangles)\n"))
      << r.out;
}

// A run whose files cannot both be written leaves every earlier file as it
// was: the files are renamed into place only when both are complete and each
// can be replaced. The message names the file and the reason; only a failed
// write goes to standard output.
struct FailedWrite {
  const char* what;
  const char* sensors;
  FolderBreakage breakage;
  int fileSizeLimit;  // blocks of 512 bytes; 0 for none
  bool onStderr;
  std::string message;
};

class SurfsolveFailedWrite : public Surfsolve, public testing::WithParamInterface<FailedWrite> {};

TEST_P(SurfsolveFailedWrite, LeavesTheEarlierFilesAsTheyWere) {
  const FailedWrite& c = GetParam();
  if (!EarlierOutputs::refusesThisUser(c.breakage)) GTEST_SKIP() << "permissions do not stop root";
  EarlierOutputs earlier({"m.pot", "m.bfd"});
  const std::vector<std::string> args = {"-m", file(c.sensors), "-p", earlier.breakAs(c.breakage) + "m",
                                         file("shells"), file("many.txt"), "1=1.0", "2=0.0125", "3=1.0"};
  const ProgramRun r = runWithinFileSize(SURFCOEF_BUILD_DIR "/surfsolve", "surfsolve", args,
                                         earlier.around().path(), c.fileSizeLimit);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(c.onStderr ? r.err : r.out, c.message)) << r.out << r.err;
  // A folder that cannot take the files is found before the solve.
  if (c.breakage == FolderBreakage::kMissingFolder || c.breakage == FolderBreakage::kReadOnly) {
    EXPECT_FALSE(contains(r.out, "Factorizing")) << r.out;
  }
  earlier.expectAsTheyWere();
}

// 40 dipoles: m.pot about 65 kB; m.bfd about 19 kB with 12 sensors, 156 kB
// with 100; what the run prints about 10 kB.
const FailedWrite kFailedWrites[] = {
    {"a folder that does not exist", "shells.sens", FolderBreakage::kMissingFolder, 0, true,
     "Failed to open out/none/m.pot: No such file or directory\n"},
    {"a directory in place of the last file", "shells.sens", FolderBreakage::kLastIsDirectory, 0,
     true, "Failed to replace out/m.bfd: Is a directory\n"},
    {"a full disk on the first file", "shells.sens", FolderBreakage::kNone, 64, false,
     "Failed to write out/m.pot: File too large\n"},
    {"a full disk on the last file", "many.sens", FolderBreakage::kNone, 200, false,
     "Failed to write out/m.bfd: File too large\n"},
    {"a folder without write permission", "shells.sens", FolderBreakage::kReadOnly, 0, true,
     "Failed to open out/m.pot: Permission denied\n"},
};

INSTANTIATE_TEST_SUITE_P(Surfsolve, SurfsolveFailedWrite, testing::ValuesIn(kFailedWrites),
                         [](const testing::TestParamInfo<FailedWrite>& info) {
                           return caseName(info.param.what);
                         });

// Two runs writing one name at the same time: each file is entirely one
// run's, never a mix, and no temporary is left.
TEST_F(Surfsolve, ConcurrentRunsOnOneNameLeaveWholeFiles) {
  TempDir out;
  auto argsWith = [&out](const char* sigma2) {
    return std::vector<std::string>{"-m", file("shells.sens"), "-p", out.file("m"), file("shells"),
                                    file("many.txt"), "1=1.0", sigma2, "3=1.0"};
  };
  const std::vector<std::string> args[2] = {argsWith("2=0.0125"), argsWith("2=0.025")};
  expectConcurrentRunsLeaveWholeFiles(SURFCOEF_BUILD_DIR "/surfsolve", "surfsolve", args, out.path(),
                                      {"m.pot", "m.bfd"});
}

}  // namespace
