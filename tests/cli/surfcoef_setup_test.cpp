// The set-up of surfcoef: usage, options, mesh loading, conductivity
// arguments, and the checks that refuse a run before it computes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "cli/cli_support.h"
#include "mesh/bemmesh.h"
#include "support/temp_dir.h"

namespace {

// Tests compare this text with the whole of standard error, so every space, tab and line break in
// it counts, including the empty line at its start.
const char kUsage[] =
    "\nGenerate BEM coefficient matrices, including inner matrices for IPA\n\n"
    "Usage: surfcoef [-f matname] [-m magsens] [-o mod] \n"
    "               meshname [s=sig ...]\n"
    "       -f: save matrices to matname.[ci]mat\n"
    "\t    (default meshname)\n"
    "       -m: magnetic sensor file name\n"
    "       -o: interface to use with modified equations\n"
    "           (1: outer, 0: to disable)\n"
    "\ts=sig:\ts:region (1: outer), sig: conductivity\n"
    "           (default conductivity: 0.2 for all regions)\n";

struct UsageCase {
  std::vector<std::string> args;
  std::string parserLine;  // the option parser's own diagnostic, if any
};

TEST(SurfcoefUsage, PrintsTheUsageTextAndFails) {
  // The first three cases lack a mesh name. In the fifth, -f comes after the mesh name and is
  // still read as an option, so its absent argument is reported.
  const UsageCase cases[] = {
      {{}, ""},
      {{"-f", "out"}, ""},
      {{"-o", "2", "-m", "s"}, ""},
      {{"-x", "tetra"}, "surfcoef: invalid option -- 'x'\n"},
      {{"tetra", "-f"}, "surfcoef: option requires an argument -- 'f'\n"},
      // Base names that would write hidden files such as .cmt.
      {{"-f", "", "tetra"}, "surfcoef: -f matname is empty\n"},
      {{"-f", "out/", "tetra"}, "surfcoef: -f matname ends in \"/\", which names a folder\n"},
  };
  TempDir dir;
  copyFixture("tetra", dir.path());
  for (const UsageCase& c : cases) {
    ProgramRun run = runSurfcoef(c.args, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.parserLine + kUsage);
    EXPECT_EQ(run.out, "");
  }
  // An unchanged listing shows that no refused command line wrote a matrix, not even under a
  // hidden name.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"tetra.bec", "tetra.bee", "tetra.bei"}));
}

// surfcoef's usage text states the conductivity its mesh starts with;
// surfsolve and surflead, which refuse a conducting region left at it, ask
// for one per region.
TEST(ConductivityUsage, StatesTheDefaultTheMeshStartsWith) {
  char line[80];
  // The expected line is built from the constant the mesh code uses, so changing the default
  // without changing the usage text fails here.
  std::snprintf(line, sizeof line, "(default conductivity: %g for all regions)\n",
                kDefaultConductivity);
  TempDir dir;
  ProgramRun surfcoef = runProgram(SURFCOEF_BUILD_DIR "/surfcoef", "surfcoef", {}, dir.path());
  EXPECT_EQ(surfcoef.status, 1);
  EXPECT_TRUE(contains(surfcoef.err, line)) << surfcoef.err;
  for (const std::string program : {"surfsolve", "surflead"}) {
    ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/" + program, program, {}, dir.path());
    EXPECT_EQ(run.status, 1) << program;
    EXPECT_TRUE(contains(run.err, "one for\n           every conducting region the mesh names\n"))
        << program << ": " << run.err;
  }
}

TEST(SurfcoefMesh, FailedLoadPrintsTheMeshMessageAndNoReport) {
  TempDir dir;
  // The argument 1=abc is invalid as well, but the output names only the mesh: loading comes first
  // and its failure ends the run before conductivities are looked at.
  ProgramRun run = runSurfcoef({"missing", "1=abc"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "mesh: failed to open info file\nError loading mesh!\n");
}

// A refused mesh prints exactly the loader's line and the driver's on
// standard output; where and why it failed goes to standard error.
TEST(SurfcoefMesh, RefusedMeshesPrintOnlyTheSpecifiedLines) {
  // Each case spoils one file of an otherwise good mesh. The loader's line goes to standard
  // output, and the detail, with the file name put before it, to standard error.
  struct Case {
    const char* ext;
    std::string text;         // replaces the whole file
    std::string loaderLine;
    std::string detail;       // after "mesh: tetra.EXT, "
  };
  const Case cases[] = {
      {"bei", "1 4 4 4\n1 4 1 0\n", "mesh: failed to load info file",
       "line 1: nodes per element other than 3, 6 or 10"},
      {"bei", "1 4 4 3\n1 4 20 0\n", "mesh: failed to load info file",
       "line 2: an inner region outside 0..19"},
      {"bee", "1 1 2 3\n2 1 4 2\n3 1 3 9\n4 2 4 3\n", "mesh: failed to load element file",
       "line 3: a node number outside 1 to the number of nodes"},
      {"bee", "1 1 2 3\n2 1 4 2\n", "mesh: failed to load element file",
       "line 2: the file ends after 2 of the header's 4 elements"},
      {"bec", "1 1 1 1\n2 1 -1 -1\n3 -1 x -1\n4 -1 -1 1\n", "mesh: failed to load coord. file",
       "line 3: a line that is not four numbers"},
      {"bec", "1 1 1 1\n", "mesh: failed to load coord. file",
       "line 1: the file ends after 1 of the header's 4 nodes"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the file spoiled by one case from failing the next.
    TempDir dir;
    copyFixture("tetra", dir.path());
    writeTextFile(dir.file(std::string("tetra.") + c.ext), c.text);
    ProgramRun run = runSurfcoef({"tetra"}, dir.path());
    EXPECT_EQ(run.status, 1) << c.text;
    EXPECT_EQ(run.out, c.loaderLine + "\nError loading mesh!\n") << c.text;
    EXPECT_EQ(run.err, "mesh: tetra." + std::string(c.ext) + ", " + c.detail + "\n") << c.text;
  }
}

// A short element or coordinate file fails itself, however large the header's
// counts, and nothing is allocated for them.
TEST(SurfcoefMesh, AShortFileIsBlamedForItself) {
  struct Case {
    std::string bei;
    std::string loaderLine;
  };
  // In the first case the four elements match the header and load, so the four coordinate lines
  // are what falls short of 100,000,000. In the second the element file is already short and is
  // reported before the coordinates.
  const Case cases[] = {
      {"1 4 100000000 3\n1 4 1 0\n", "mesh: failed to load coord. file"},
      {"1 2000000000 4 3\n1 2000000000 1 0\n", "mesh: failed to load element file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    copyFixture("tetra", dir.path());
    writeTextFile(dir.file("tetra.bei"), c.bei);
    ProgramRun run = runSurfcoef({"tetra"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.loaderLine + "\nError loading mesh!\n") << run.err;
  }
}

TEST(SurfcoefMesh, AnInputThatIsADirectoryCannotBeOpened) {
  TempDir dir;
  copyFixture("tetra", dir.path());
  // The copied file has to go first, since mkdir fails on a name that exists.
  std::remove(dir.file("tetra.bee").c_str());
  ASSERT_EQ(mkdir(dir.file("tetra.bee").c_str(), 0755), 0);
  ProgramRun run = runSurfcoef({"tetra"}, dir.path());
  EXPECT_EQ(run.status, 1);
  // On Linux, fopen can open a directory for reading and only the read fails. The run must still
  // report this as a file that cannot be opened, not as one with bad contents.
  EXPECT_EQ(run.out, "mesh: failed to open element file\nError loading mesh!\n");
  EXPECT_EQ(run.err, "mesh: tetra.bee: Is a directory\n");
}

TEST(SurfcoefMesh, MeshPathTooLongForItsBufferIsRefused) {
  TempDir dir;
  ProgramRun run = runSurfcoef({std::string(4100, 'm')}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "mesh: failed to open info file\nError loading mesh!\n");
}

struct SigmaCase {
  std::string arg;
  std::string line;  // "" when the argument is refused
};

TEST(SurfcoefConductivity, ArgumentsAreAppliedOrRefused) {
  // The region is the leading whole number before "=", or 0 if there is none, so "2.5" means 2.
  // The value is the leading number after it, so "0.3V" means 0.3. Regions 0 to 19 are accepted
  // even if the mesh does not name them; values must be finite and above 0. 4294967297 is 2^32 +
  // 1, which would turn into region 1 if it were cut to 32 bits before the range check.
  const SigmaCase cases[] = {
      {"3=0.33", "Setting Sigma 3 to 0.33\n"},
      {"=0.3", "Setting Sigma 0 to 0.3\n"},
      {"x=0.3", "Setting Sigma 0 to 0.3\n"},
      {"2.5=1", "Setting Sigma 2 to 1\n"},
      {"1=0.3V", "Setting Sigma 1 to 0.3\n"},
      {"19=1e-3", "Setting Sigma 19 to 0.001\n"},
      {"20=1", ""},
      {"-1=1", ""},
      {"99999999999999999999=1", ""},
      {"4294967297=1", ""},
      {"1=0", ""},
      {"1=-0.5", ""},
      {"1=abc", ""},
      {"1=nan", ""},
      {"1=inf", ""},
      {"1", ""},
      {"1=" + std::string(1030, '1'), ""},
  };
  TempDir dir;
  copyFixture("tetra", dir.path());
  const std::string loaded = "Mesh loaded: 4 nodes, 4 elements, 3 nodes/element, 1 boundaries\n";
  for (const SigmaCase& c : cases) {
    // "--" lets an argument that starts with '-' through as a positional one.
    ProgramRun run = runSurfcoef({"--", "tetra", c.arg}, dir.path());
    if (c.line.empty()) {
      EXPECT_EQ(run.status, 1) << c.arg;
      EXPECT_EQ(run.out, loaded + "Failed to set sigma for argument: " + c.arg + "\n") << c.arg;
    } else {
      EXPECT_EQ(run.status, 0) << c.arg;
      // An accepted argument lets the run go on to compute, so only the start of the output is
      // compared; a refused one ends the run, and its output is compared whole.
      EXPECT_EQ(run.out.substr(0, loaded.size() + c.line.size()), loaded + c.line) << c.arg;
    }
  }
}

TEST(SurfcoefConductivity, RefusalAfterAcceptedArgumentsEndsWithoutReport) {
  TempDir dir;
  copyFixture("tetra", dir.path());
  // Arguments are taken in order and the first refusal ends the run: 1=2 and 3=0.5 are reported,
  // 7=0 is refused, and the valid 2=1 after it is never reached.
  ProgramRun run = runSurfcoef({"tetra", "1=2", "3=0.5", "7=0", "2=1"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Mesh loaded: 4 nodes, 4 elements, 3 nodes/element, 1 boundaries\n"
            "Setting Sigma 1 to 2\nSetting Sigma 3 to 0.5\n"
            "Failed to set sigma for argument: 7=0\n");
}

TEST(SurfcoefChecks, LongMatrixBaseNameIsRefusedBeforeComputing) {
  TempDir dir;
  copyFixture("tetra", dir.path());
  // With the extension .cmt the name would be 1024 characters long. The refusal has to come before
  // the first node is processed, so that no long computation is lost to a name that cannot be
  // used.
  std::string base(1020, 'b');
  ProgramRun run = runSurfcoef({"-f", base, "tetra"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.out, "Matrix base name too long")) << run.out;
  EXPECT_FALSE(contains(run.out, "Timing results"));
  EXPECT_FALSE(contains(run.out, "processing node"));
}

TEST(SurfcoefChecks, TenNodeElementsAreRefused) {
  TempDir dir;
  // The mesh loader accepts elements of 3, 6 or 10 nodes, so this mesh loads and the refusal comes
  // from a later check in surfcoef.
  writeTextFile(dir.file("ten.bei"), "1 1 10 10\n1 1 1 0\n");
  writeTextFile(dir.file("ten.bee"), "1 1 2 3 4 5 6 7 8 9 10\n");
  std::string coords;
  // The nodes lie on a straight line, which is enough here because the run is refused before any
  // geometry is used.
  for (int n = 1; n <= 10; ++n) coords += std::to_string(n) + " " + std::to_string(n) + " 0 0\n";
  writeTextFile(dir.file("ten.bec"), coords);
  // The second run names a sensor file that does not exist. The message about the elements must
  // appear all the same, so this check comes before the sensor file is opened.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"ten"}, std::vector<std::string>{"-m", "none", "ten"}}) {
    ProgramRun run = runSurfcoef(args, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "Elements of 10 nodes are not supported")) << run.out;
    EXPECT_FALSE(contains(run.out, "Timing results"));
  }
}

TEST(SurfcoefChecks, NodeWithZeroConductivityOnBothSidesIsRefused) {
  TempDir dir;
  copyFixture("tetra", dir.path());
  // Both sides of the only boundary are region 0, whose conductivity is 0 unless an argument sets
  // it, so every node has 0 on both sides and the first one is reported.
  writeTextFile(dir.file("tetra.bei"), "1 4 4 3\n1 4 0 0\n");
  ProgramRun run = runSurfcoef({"tetra"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.out, "Node 1 on boundary 1 has conductivity 0 on both sides")) << run.out;
  // Setting region 0 makes the same mesh computable.
  EXPECT_EQ(runSurfcoef({"tetra", "0=1"}, dir.path()).status, 0);
}

}  // namespace
