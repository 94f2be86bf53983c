// Runs of surfcoef that compute: the files they write, the run-mode lines,
// the timing report, and the exit status of a run whose file is not written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <thread>

#include "cli/cli_support.h"
#include "support/temp_dir.h"

namespace {

// The report blocks' header lines, in order.
std::vector<std::string> timerHeaders(const std::string& out) {
  std::vector<std::string> headers;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // With start position 0, rfind can match only at the beginning of the line, so this is a
    // prefix test. The colon and count stay in the collected line, which lets callers check how
    // often each timer was called.
    if (line.rfind("  Timer: ", 0) == 0) headers.push_back(line);
  }
  return headers;
}

TEST(SurfcoefRun, SingleLayerWritesTheCoefficientMatrixAndTheReport) {
  TempDir dir;
  copyFixture("tetra", dir.path());
  for (const char* interface : {"0", "2"}) {  // -o has no effect on one boundary
    ProgramRun run = runSurfcoef({"-o", interface, "-f", "out", "tetra"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The adjacent literals join into one string, so this also fixes the order of the messages and
    // that nothing is printed between them. Both interface values must give the same text, since
    // the mesh has a single boundary.
    EXPECT_TRUE(contains(run.out,
                         "Mesh loaded: 4 nodes, 4 elements, 3 nodes/element, 1 boundaries\n"
                         "Single layer\n"
                         "processing node 0 of 4 ...    \r\n"
                         "Saving matrix to out.cmt\nMatrix saved\n"
                         "Cmat: 16/16 entries in 192 bytes\n"
                         "Timing results (timer frequency= 1000 KHz):\n"))
        << run.out;
    EXPECT_EQ(timerHeaders(run.out),
              (std::vector<std::string>{"  Timer: Compute Coefficient Matrix - called 1 times:",
                                        "  Timer: Matrix Computation time - called 1 times:",
                                        "  Timer: Fill Matrix - called 1 times:"}));
    EXPECT_TRUE(contains(run.out, "Done - timing results\n"));
    Matrix cmt = readMatrixFile(dir.file("out.cmt"));
    expectShape(cmt, 4, 4);
    // access returns -1 when the file does not exist: -f replaces the mesh name as the base of the
    // output, it does not add a second file.
    EXPECT_EQ(access(dir.file("tetra.cmt").c_str(), F_OK), -1);
  }
}

TEST(SurfcoefRun, MatrixFilesAreNamedAfterTheMeshWithoutF) {
  TempDir dir;
  copyFixture("tetra", dir.path());
  ASSERT_EQ(runSurfcoef({"tetra"}, dir.path()).status, 0);
  expectShape(readMatrixFile(dir.file("tetra.cmt")), 4, 4);
}

TEST(SurfcoefRun, UnwritableMatrixFileCompletesTheRunWithStatusOne) {
  TempDir dir;
  generateSpheres(dir.path(), {"-g", "1", "shells"});
  // The earlier file is planted so that the failed save can be seen to leave its contents alone.
  writeTextFile(dir.file("full.cmt"), "earlier\n");
  // 64 blocks hold the run's messages but not its matrix of 126 x 126.
  ProgramRun full =
      runWithFileSizeLimit(SURFCOEF_BUILD_DIR "/surfcoef", {"-f", "full", "shells"}, dir.path(), 64);
  // The text goes on to "Cmat:" and the timing report after the failed save, so the exit status is
  // what tells a calling script that the matrix is absent.
  EXPECT_EQ(full.status, 1);
  EXPECT_TRUE(contains(full.out, "Saving matrix to full.cmt\nFailed to save!\n"
                                 "full.cmt: File too large\nCmat:"))
      << full.out;
  EXPECT_TRUE(contains(full.out, "Done - timing results"));
  EXPECT_EQ(readWholeFile(dir.file("full.cmt")), "earlier\n");

  // A folder that cannot take the file is found before the fill: the run
  // ends after its set-up, without a timing report.
  copyFixture("tetra", dir.path());
  // The argument 1=0.3 shows where the folder is checked: its line is printed, so conductivities
  // are applied first, and the refusal follows before any node is processed.
  ProgramRun missingDir = runSurfcoef({"-f", "nodir/out", "tetra", "1=0.3"}, dir.path());
  EXPECT_EQ(missingDir.status, 1);
  // The whole of standard output is compared, not a part of it, so a progress line or a timing
  // report would fail the test.
  EXPECT_EQ(missingDir.out,
            "Mesh loaded: 4 nodes, 4 elements, 3 nodes/element, 1 boundaries\n"
            "Setting Sigma 1 to 0.3\n");
  EXPECT_EQ(missingDir.err, "Failed to open file: nodir/out.cmt: No such file or directory\n");
  // The exact listing also shows that neither failed run leaves a temporary or partial file
  // behind, and that no nodir folder was created.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"full.cmt", "shells.bec", "shells.bee",
                                                        "shells.bei", "tetra.bec", "tetra.bee",
                                                        "tetra.bei"}));
}

// With -o the run writes three files; when the last cannot replace its
// file, the first two are not replaced either.
TEST(SurfcoefRun, AFailedRunReplacesNoneOfItsFiles) {
  TempDir dir;
  generateSpheres(dir.path(), {"-g", "1", "shells"});
  for (const char* ext : {"cmt", "dmt"}) writeTextFile(dir.file(std::string("m.") + ext), "old\n");
  // A directory under the third file's name makes that one replacement fail, while the names of
  // the first two files could be replaced without trouble.
  ASSERT_EQ(mkdir(dir.file("m.imt").c_str(), 0755), 0);
  ProgramRun run = runSurfcoef({"-o", "3", "-f", "m", "shells"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(contains(run.out, "Failed to save!\nm.imt: Is a directory\n")) << run.out;
  for (const char* ext : {"cmt", "dmt"}) {
    EXPECT_EQ(readWholeFile(dir.file(std::string("m.") + ext)), "old\n") << ext;
  }
  // m.imt here is the directory made above. Any other name beside the mesh files would be a
  // leftover of the failed run.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"m.cmt", "m.dmt", "m.imt", "shells.bec",
                                                        "shells.bee", "shells.bei"}));
}

// Two runs writing to one name at the same time: the file is entirely one
// run's matrix, never a mix.
TEST(SurfcoefRun, ConcurrentRunsOnOneNameLeaveOneRunsWholeFile) {
  // The mesh and the output have separate folders, so the output folder starts empty and holds
  // only what the two runs put there.
  TempDir mesh, out;
  generateSpheres(mesh.path(), {"-g", "1", "shells"});
  const std::string shells = mesh.file("shells"), name = out.file("out");
  // The runs differ in their conductivities so that their matrices differ. With equal matrices a
  // mixture of both files could not be told from a whole one.
  const std::vector<std::string> args[2] = {{"-f", name, shells, "1=1.0"},
                                            {"-f", name, shells, "1=2.0", "2=0.1"}};
  expectConcurrentRunsLeaveWholeFiles(SURFCOEF_BUILD_DIR "/surfcoef", "surfcoef", args, out.path(),
                                      {"out.cmt"});
}

// The tests of this suite share one folder, whose mesh of three spheres and file of five sensors
// are generated once. Files written by one test stay there for the next, so a test must write what
// it reads itself, and should take its own -f name unless it overwrites the file first, as those
// using "plain" do.
class SurfcoefShells : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    generateSpheres(dir_->path(), {"-g", "1", "-s", "5", "shells"});
  }
  static void TearDownTestSuite() { delete dir_; }
  static ProgramRun run(std::vector<std::string> args) {
    // The caller's options come first, then the mesh name and one conductivity for each of the
    // three regions inside the spheres. Further positional arguments cannot be passed through this
    // helper before the mesh name.
    args.insert(args.end(), {"shells", "1=1.0", "2=0.0125", "3=1.0"});
    return runSurfcoef(args, dir_->path());
  }
  static std::string file(const std::string& name) { return dir_->file(name); }
  static TempDir* dir_;
};
TempDir* SurfcoefShells::dir_ = nullptr;

constexpr int kShellNodes = 42;  // grade 1: 10 * 4 + 2 nodes per sphere
constexpr int kNodes = 3 * kShellNodes;

TEST_F(SurfcoefShells, WithoutModifiedEquationsOnlyTheCoefficientMatrixIsWritten) {
  // Zero, a negative number and text that is not a number all turn the modified equations off;
  // none of them is an error. The option parser takes "-1" as the value of -o although it starts
  // with a hyphen.
  for (const char* interface : {"0", "-1", "x"}) {
    ProgramRun r = run({"-o", interface, "-f", "plain"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Multi layer, not modified\n")) << interface;
    expectShape(readMatrixFile(file("plain.cmt")), kNodes, kNodes);
  }
}

// One value of -o and the number of boundaries from that interface inwards, which make up the
// inner mesh. With three spheres, interface 2 leaves two boundaries and interface 3 leaves one; 5
// is past the end and acts as 3.
struct ModifiedCase {
  std::string interface;
  int innerBoundaries;
};

TEST_F(SurfcoefShells, ModifiedEquationsWriteTheInterfaceColumnsAndTheInnerMatrix) {
  // The run without -o gives the reference that each modified run's coefficient matrix is compared
  // with.
  ASSERT_EQ(run({"-f", "plain"}).status, 0);
  Matrix plain = readMatrixFile(file("plain.cmt"));
  const ModifiedCase cases[] = {{"2", 2}, {"3", 1}, {"5", 1}};
  for (const ModifiedCase& c : cases) {
    std::string base = "ipa" + c.interface;
    ProgramRun r = run({"-o", c.interface, "-f", base});
    ASSERT_EQ(r.status, 0) << r.out;
    // For interface 2 this is 2 * 42 = 84 nodes, and the message must name 2 * 80 = 160 elements;
    // for 3 and 5 it is 42 nodes and 80 elements.
    int innerNodes = c.innerBoundaries * kShellNodes;
    EXPECT_TRUE(contains(r.out, "Multi layer, layer " + c.interface + " modified\n"
                                "Inner boundary: " + std::to_string(innerNodes) + " nodes, " +
                                std::to_string(c.innerBoundaries * 80) + " elements, 3 nodes/element, " +
                                std::to_string(c.innerBoundaries) + " boundaries\n"))
        << r.out;
    // The two Fill Matrix blocks are separate timers with one call each, not one timer called
    // twice, so the report must list the name two times.
    EXPECT_EQ(timerHeaders(r.out),
              (std::vector<std::string>{"  Timer: Compute Coefficient Matrix - called 1 times:",
                                        "  Timer: Matrix Computation time - called 1 times:",
                                        "  Timer: Compute Inner Matrix - called 1 times:",
                                        "  Timer: Fill Matrix - called 1 times:",
                                        "  Timer: Fill Matrix - called 1 times:"}));
    Matrix cmt = readMatrixFile(file(base + ".cmt"));
    Matrix dmt = readMatrixFile(file(base + ".dmt"));
    Matrix imt = readMatrixFile(file(base + ".imt"));
    // Choosing an interface must not change the coefficient matrix, so the values read back are
    // compared for equality, without a tolerance.
    EXPECT_EQ(cmt, plain);
    // The second matrix has a row for every node of the mesh but columns for the interface sphere
    // only, while the third is square over all nodes of the inner mesh.
    expectShape(dmt, kNodes, kShellNodes);
    expectShape(imt, innerNodes, innerNodes);
    // The interface columns hold the filled matrix B before the set-up:
    // B(i, p) + cmt(i, p) = 1/n + delta(i, p), to the files' six digits.
    int firstInterfaceNode = kNodes - innerNodes;
    for (int i = 0; i < kNodes; ++i) {
      for (int r = 0; r < kShellNodes; ++r) {
        int p = firstInterfaceNode + r;
        // Column r of the interface matrix belongs to column p of the full one. With 126 nodes the
        // sum is about 0.00794 off the diagonal and 1.00794 on it.
        double expected = 1.0 / kNodes + (i == p ? 1.0 : 0.0);
        EXPECT_NEAR(dmt[i][r] + cmt[i][p], expected, 1e-5) << i << " " << r;
      }
    }
  }
}

TEST_F(SurfcoefShells, InterleavedNodeNumberingIsRefusedForModifiedEquations) {
  // Swap nodes 43 and 85, the first of the middle and of the inner sphere.
  std::string bee = readWholeFile(file("shells.bee"));
  std::string bec = readWholeFile(file("shells.bec"));
  TempDir swapped;
  // The info file is copied unchanged, because swapping two node numbers alters no count and no
  // region.
  writeTextFile(swapped.file("shells.bei"), readWholeFile(file("shells.bei")));
  std::istringstream elementLines(bee), coordLines(bec);
  std::string line, outBee, outBec;
  while (std::getline(elementLines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int number, node;
    // The element's own number is read apart from its nodes. Elements 43 and 85 exist too, and
    // would be renumbered if the whole line went through the swap.
    fields >> number;
    outBee += std::to_string(number);
    while (fields >> node) outBee += " " + std::to_string(node == 43 ? 85 : node == 85 ? 43 : node);
    outBee += "\n";
  }
  std::vector<std::string> coords;
  while (std::getline(coordLines, line)) {
    // Only the part from the first space on is kept, so the coordinates lose their node number and
    // can be numbered afresh after the swap.
    if (!line.empty() && line[0] != '#') coords.push_back(line.substr(line.find(' ')));
  }
  // The list counts from 0, so nodes 43 and 85 are entries 42 and 84. Together with the changed
  // element lines this keeps the geometry as it was and changes the numbering alone.
  std::swap(coords[42], coords[84]);
  for (size_t n = 0; n < coords.size(); ++n) outBec += std::to_string(n + 1) + coords[n] + "\n";
  writeTextFile(swapped.file("shells.bee"), outBee);
  writeTextFile(swapped.file("shells.bec"), outBec);

  // Interfaces 1 and 3 still have their nodes first in their inner meshes.
  for (const char* interface : {"0", "1", "3"}) {
    ProgramRun r = runSurfcoef({"-o", interface, "shells"}, swapped.path());
    EXPECT_EQ(r.status, 0) << r.out;
  }
  // The inner mesh of interface 2 now begins with node 43, which lies on the inner sphere, while
  // node 85 of the interface comes after other nodes. The interface's columns are then no longer
  // the leading block that the modified equations rely on.
  ProgramRun modified = runSurfcoef({"-o", "2", "shells"}, swapped.path());
  EXPECT_EQ(modified.status, 1);
  EXPECT_TRUE(contains(modified.out, "numbered boundary by boundary")) << modified.out;
  EXPECT_FALSE(contains(modified.out, "processing node"));
}

TEST(SurfcoefIsolation, NoRegionFreeForTheIsolatedProblemWarnsAndWritesTheMatrices) {
  // Ten spheres whose boundaries name all 20 regions; with region 0 set to 1
  // no region holds conductivity 0 and none is free to take it.
  TempDir dir;
  generateSpheres(dir.path(), {"-g", "0", "-r", "1,0.9,0.8,0.7,0.6,0.5,0.4,0.3,0.2,0.1", "ten"});
  // The header gives 10 boundaries, 200 elements and 120 nodes: at grade 0 each sphere has 20
  // elements and 12 nodes.
  std::string bei = "10 200 120 3\n";
  for (int b = 0; b < 10; ++b) {
    // Each line holds the boundary, its element count, its inner region and its outer region. The
    // first is "1 20 1 0" and the last "10 20 19 18", so no region is named twice.
    bei += std::to_string(b + 1) + " 20 " + std::to_string(2 * b + 1) + " " + std::to_string(2 * b) +
           "\n";
  }
  writeTextFile(dir.file("ten.bei"), bei);
  ProgramRun r = runSurfcoef({"-o", "1", "ten", "0=1"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Inner boundary: 120 nodes, 200 elements, 3 nodes/element, 10 boundaries\n"
                              "Warning: no region is free for conductivity 0 outside the interface"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Saving matrix to ten.imt\nMatrix saved\n"));
  EXPECT_TRUE(contains(r.out, "Done - timing results"));
  expectShape(readMatrixFile(dir.file("ten.cmt")), 120, 120);
  // Interface 1 is the outermost sphere, so this matrix has that sphere's 12 columns, while the
  // inner mesh is the whole mesh and its matrix is 120 x 120.
  expectShape(readMatrixFile(dir.file("ten.dmt")), 120, 12);
  expectShape(readMatrixFile(dir.file("ten.imt")), 120, 120);
}

TEST_F(SurfcoefShells, MagneticRunWritesOnlyTheFieldMatrix) {
  ProgramRun r = run({"-m", "shells.sens", "-o", "2", "-f", "mag"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The field matrix has three columns per sensor, 3 * 5 = 15, and a row per node. The -o given
  // along with -m has no effect on it.
  expectShape(readMatrixFile(file("mag.Hmt")), kNodes, 15);
  EXPECT_EQ(access(file("mag.cmt").c_str(), F_OK), -1);
  EXPECT_TRUE(contains(r.out, "processing element 0 of 240 ...    \r")) << r.out;
  // A timer that was never started is still listed, with 0 calls.
  EXPECT_EQ(timerHeaders(r.out),
            (std::vector<std::string>{"  Timer: Compute Coefficient Matrix - called 0 times:",
                                      "  Timer: Magnetic matrix Computation time - called 1 times:"}));
}

TEST_F(SurfcoefShells, SensorFileFailuresComeBeforeConductivityArguments) {
  writeTextFile(file("bad.sens"), "1 0 0\n");
  const std::pair<std::string, std::string> cases[] = {
      {"missing.sens", ""},
      {"bad.sens", "Failed to load magnetic sensors\n"},
  };
  // The argument 1=0 would be refused by itself. That no message about it appears shows that the
  // sensor file is read first and that its failure ends the run.
  for (const auto& c : cases) {
    ProgramRun r = runSurfcoef({"-m", c.first, "shells", "1=0"}, dir_->path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Mesh loaded: 126 nodes, 240 elements, 3 nodes/element, 3 boundaries\n" + c.second);
    if (c.second.empty()) {
      EXPECT_EQ(r.err, "Loading sensor file: No such file or directory\n");
    }
  }
}

}  // namespace

namespace {

// Runs surfcoef with its address space limited to the given kilobytes.
[[maybe_unused]] ProgramRun runSurfcoefLimited(long kilobytes, const std::vector<std::string>& args,
                              const std::string& cwd) {
  // The first word after the -c text becomes $0, here the program's path, and the rest become
  // "$@", quoted so that arguments with spaces stay whole. exec replaces the shell, so the status
  // returned is the program's; if ulimit fails, the program is not started.
  std::vector<std::string> shellArgs = {
      "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
      SURFCOEF_BUILD_DIR "/surfcoef"};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return runProgram("/bin/sh", "sh", shellArgs, cwd);
}

TEST(SurfcoefMemory, MatricesThatCannotBeAllocatedEndTheRunWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  // In this build the calls below are not compiled, which is why runSurfcoefLimited is marked
  // maybe_unused.
  GTEST_SKIP() << "the sanitizer needs an unlimited address space";
#else
  TempDir dir;
  // One sphere of 10,242 nodes: an 839 MB coefficient matrix; and a field
  // matrix of 126 rows x 300,000 columns (302 MB) for 100,000 sensors.
  generateSpheres(dir.path(), {"-g", "5", "-r", "1", "big"});
  generateSpheres(dir.path(), {"-g", "1", "-s", "100000", "shells"});
  // The limit of 200,000 kilobytes, about 205 MB, lies below both matrices but leaves room for the
  // program and its mesh, so it is the matrix allocation that fails.
  ProgramRun square = runSurfcoefLimited(200000, {"big"}, dir.path());
  EXPECT_EQ(square.status, 1);
  EXPECT_TRUE(contains(square.out, "Failed to allocate the 10242 x 10242 coefficient matrix\n"))
      << square.out;
  ProgramRun field = runSurfcoefLimited(200000, {"-m", "shells.sens", "shells"}, dir.path());
  EXPECT_EQ(field.status, 1);
  EXPECT_TRUE(contains(field.out, "Failed to allocate H matrix\n")) << field.out;
  EXPECT_FALSE(contains(field.out, "Timing results"));
#endif
}

TEST_F(SurfcoefShells, InterfaceNumbersBeyondTheIntRangeSelectTheLastBoundary) {
  ProgramRun r = run({"-o", "99999999999", "-f", "huge"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The message repeats the number as typed, although the inner mesh is that of the third sphere:
  // 42 nodes and 80 elements.
  EXPECT_TRUE(contains(r.out, "Multi layer, layer 99999999999 modified\n"
                              "Inner boundary: 42 nodes, 80 elements, 3 nodes/element, 1 boundaries\n"))
      << r.out;
  ProgramRun negative = run({"-o", "-99999999999", "-f", "huge"});
  EXPECT_TRUE(contains(negative.out, "Multi layer, not modified\n")) << negative.out;
}

}  // namespace
