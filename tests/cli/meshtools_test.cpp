// surfcheck and surfconvert through their command lines: exit status,
// summary line, usage text, mesh files that the loader takes, and failed
// writes that leave earlier files as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "support/curved_faults.h"
#include "support/case_names.h"
#include "support/earlier_outputs.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

ProgramRun surfcheck(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(SURFCOEF_BUILD_DIR "/surfcheck", "surfcheck", args, cwd);
}

ProgramRun surfconvert(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(SURFCOEF_BUILD_DIR "/surfconvert", "surfconvert", args, cwd);
}

std::string lastLine(const std::string& text) {
  const size_t end = text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0);
  const size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

std::string withoutComments(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line))
    if (line.empty() || line[0] != '#') out += line + "\n";
  return out;
}

// The three shells of the sample model as OFF files s.1.off .. s.3.off in dir.
void sampleSurfaces(const TempDir& dir) {
  generateSpheres(dir.path(), {"-g", "2", "spheres"});
  const ProgramRun run = surfconvert({"-e", "off", "spheres", "s"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "surfconvert: wrote s.1.off: 162 vertices, 320 triangles\n"
            "surfconvert: wrote s.2.off: 162 vertices, 320 triangles\n"
            "surfconvert: wrote s.3.off: 162 vertices, 320 triangles\n");
}

TEST(Surfcheck, SoundSampleModel) {
  TempDir dir;
  const ProgramRun run = surfcheck({SURFCOEF_SAMPLE_DATA "/sample"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "surfcheck: " SURFCOEF_SAMPLE_DATA
                     "/sample is sound: 3 boundaries, 486 nodes, 960 elements of 3 nodes\n");
  EXPECT_EQ(run.err, "");
}

// A sphere whose triangles were split into four at their edge midpoints:
// neighbouring elements lie so nearly in one plane that their rounded
// orientations have the wrong sign or a false zero. They do not meet.
TEST(Surfcheck, SoundRefinedSphereWithNearlyFlatNeighbourhoods) {
  TempDir dir;
  const ProgramRun run = surfcheck({SURFCOEF_TEST_DATA "/cli/refined_sphere"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "surfcheck: " SURFCOEF_TEST_DATA
                     "/cli/refined_sphere is sound: 1 boundaries, 162 nodes, 320 elements of 3 "
                     "nodes\n");
  EXPECT_EQ(run.err, "");
}

TEST(Surfcheck, FaultsAreListedAndSummedUp) {
  TempDir dir;
  sampleSurfaces(dir);
  ASSERT_EQ(surfconvert({"-f", "2", "turned", "s.1.off", "s.2.off", "s.3.off"}, dir.path()).status,
            0);
  const ProgramRun run = surfcheck({"turned"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "boundary 2 encloses the volume -3.15139, not a positive one: its elements must run "
            "counter-clockwise seen from outside\n"
            "surfcheck: turned has 1 fault (boundary 2: 1)\n");
}

TEST(Surfcheck, RepeatedFaultsAreCappedInTheListing) {
  TempDir dir;
  sampleSurfaces(dir);
  // The outer shell twice: every node of the copy lies on one of the first.
  ASSERT_EQ(surfconvert({"m", "s.1.off", "s.1.off"}, dir.path()).status, 0);
  const ProgramRun run = surfcheck({"m"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("boundary 2: node 163 lies at the same place as node 1 (", 0), 0u)
      << run.out;
  EXPECT_TRUE(contains(run.out, "\nboundary 2: ... and 152 more nodes at the same place\n"))
      << run.out;
  EXPECT_EQ(lastLine(run.out), "surfcheck: m has 162 faults (boundary 2: 162)");
}

TEST(Surfcheck, MeshThatCannotBeLoaded) {
  TempDir dir;
  const ProgramRun run = surfcheck({"nothing"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "mesh: failed to open info file\nsurfcheck: nothing cannot be loaded\n");
}

TEST(Surfcheck, BadCommandLinesGetTheUsage) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a", "b"}, {"-h"}, {""}}) {
    const ProgramRun run = surfcheck(args, dir.path());
    EXPECT_EQ(run.status, 1) << testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("usage: surfcheck MESH\n", 0), 0u) << run.err;
  }
}

TEST(Surfconvert, SurfacesBackToTheSameMeshFiles) {
  TempDir dir;
  sampleSurfaces(dir);
  const ProgramRun run = surfconvert({"model", "s.1.off", "s.2.off", "s.3.off"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(lastLine(run.out), "surfconvert: wrote model.bei, model.bee, model.bec");
  for (const char* ext : {".bei", ".bee", ".bec"})
    EXPECT_EQ(readWholeFile(dir.file(std::string("model") + ext)),
              withoutComments(readWholeFile(dir.file(std::string("spheres") + ext))))
        << ext;
  EXPECT_EQ(surfcheck({"model"}, dir.path()).status, 0);
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{"model.bec", "model.bee", "model.bei", "s.1.off", "s.2.off",
                                   "s.3.off", "spheres.bec", "spheres.bee", "spheres.bei"}));
}

// Curved elements from the linear spheres: numbered as spheregen numbers its
// quadratic spheres (each boundary's corners, then its mid-edge nodes), with
// the mid-edge nodes close to (not exactly on) the spheres.
TEST(Surfconvert, CurvedElementsAreNumberedAsTheGeneratorsQuadraticSpheres) {
  TempDir dir;
  sampleSurfaces(dir);
  generateSpheres(dir.path(), {"-g", "2", "-q", "quadratic"});
  const ProgramRun run = surfconvert({"-q", "curved", "s.1.off", "s.2.off", "s.3.off"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "surfconvert: boundary 1 from s.1.off: 162 vertices, 320 triangles, 480 mid-edge "
            "nodes\n"
            "surfconvert: boundary 2 from s.2.off: 162 vertices, 320 triangles, 480 mid-edge "
            "nodes\n"
            "surfconvert: boundary 3 from s.3.off: 162 vertices, 320 triangles, 480 mid-edge "
            "nodes\n"
            "surfconvert: wrote curved.bei, curved.bee, curved.bec\n");
  for (const char* ext : {".bei", ".bee"})
    EXPECT_EQ(readWholeFile(dir.file(std::string("curved") + ext)),
              withoutComments(readWholeFile(dir.file(std::string("quadratic") + ext))))
        << ext;
  EXPECT_NE(readWholeFile(dir.file("curved.bec")),
            withoutComments(readWholeFile(dir.file("quadratic.bec"))));
  const ProgramRun check = surfcheck({"curved"}, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
}

// The numbers of a mesh file's data lines, without their leading number.
std::vector<std::vector<double>> dataLines(const std::string& text) {
  std::vector<std::vector<double>> lines;
  std::istringstream in(withoutComments(text));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> values;
    double value;
    fields >> value;
    while (fields >> value) values.push_back(value);
    lines.push_back(values);
  }
  return lines;
}

// The nodes of NAME.bec and the 0-based node rows of NAME.bee.
NodeTable readNodes(const TempDir& dir, const std::string& name) {
  NodeTable nodes;
  for (const auto& v : dataLines(readWholeFile(dir.file(name + ".bec"))))
    nodes.push_back({v[0], v[1], v[2]});
  return nodes;
}

std::vector<std::vector<int>> readElements(const TempDir& dir, const std::string& name) {
  std::vector<std::vector<int>> elements;
  for (const auto& v : dataLines(readWholeFile(dir.file(name + ".bee")))) {
    elements.emplace_back();
    for (double n : v) elements.back().push_back(static_cast<int>(n) - 1);
  }
  return elements;
}

void writeNodes(const TempDir& dir, const std::string& name, const NodeTable& nodes) {
  std::string text;
  char line[128];
  for (size_t n = 0; n < nodes.size(); ++n) {
    std::snprintf(line, sizeof line, "%zu %.17g %.17g %.17g\n", n + 1, nodes[n][0], nodes[n][1],
                  nodes[n][2]);
    text += line;
  }
  writeTextFile(dir.file(name + ".bec"), text);
}

// With a finer surface of a boundary, its mid-edge nodes lie on that
// surface: here the grade-4 spheres, whose chords lie at most 8.6e-4 of the
// radius inside them.
TEST(Surfconvert, ReferenceSurfacesCarryTheMidEdgeNodes) {
  TempDir dir;
  sampleSurfaces(dir);
  generateSpheres(dir.path(), {"-g", "4", "fine"});
  ASSERT_EQ(surfconvert({"-e", "off", "fine", "f"}, dir.path()).status, 0);
  const ProgramRun run = surfconvert(
      {"-q", "-r", "3:f.3.off", "-r", "1:f.1.off", "c", "s.1.off", "s.2.off", "s.3.off"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "surfconvert: boundary 1 from s.1.off: 162 vertices, 320 triangles, 480 mid-edge nodes "
            "on f.1.off\n"
            "surfconvert: boundary 2 from s.2.off: 162 vertices, 320 triangles, 480 mid-edge "
            "nodes\n"
            "surfconvert: boundary 3 from s.3.off: 162 vertices, 320 triangles, 480 mid-edge nodes "
            "on f.3.off\n"
            "surfconvert: wrote c.bei, c.bee, c.bec\n");
  const NodeTable nodes = readNodes(dir, "c");
  const double radii[] = {1.0, 0.92, 0.87};
  for (int b : {0, 2})
    for (int n = 642 * b + 162; n < 642 * (b + 1); ++n) {
      const double r = std::sqrt(nodes[n][0] * nodes[n][0] + nodes[n][1] * nodes[n][1] +
                                 nodes[n][2] * nodes[n][2]);
      EXPECT_LE(r / radii[b], 1.0 + 1e-15) << "node " << n + 1;
      EXPECT_GE(r / radii[b], 1.0 - 8.6e-4) << "node " << n + 1;
    }
  EXPECT_EQ(surfcheck({"c"}, dir.path()).status, 0);
}

// A dipole 0.02 below the inner sphere (radius 0.87, edges about 0.27):
// the inner boundary is refined under it to the last level, the two
// farther out less, and the new vertices of the inner boundary lie on its
// finer surface, the grade-4 sphere whose faces lie at most 1.14e-3 of the
// radius inside it. The mesh is sound.
TEST(Surfconvert, DipolesRefineTheSurfacesUnderThem) {
  TempDir dir;
  sampleSurfaces(dir);
  generateSpheres(dir.path(), {"-g", "4", "fine"});
  ASSERT_EQ(surfconvert({"-e", "off", "fine", "f"}, dir.path()).status, 0);
  writeTextFile(dir.file("near.dip"), "1\n1 0 0 0.85 0 0 1\n");
  const ProgramRun run = surfconvert(
      {"-d", "near.dip", "-r", "3:f.3.off", "m", "s.1.off", "s.2.off", "s.3.off"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "surfconvert: boundary 1 from s.1.off: 234 vertices, 464 triangles after 2 levels of "
            "refinement\n"
            "surfconvert: boundary 2 from s.2.off: 270 vertices, 536 triangles after 3 levels of "
            "refinement\n"
            "surfconvert: boundary 3 from s.3.off: 330 vertices, 656 triangles after 4 levels of "
            "refinement on f.3.off\n"
            "surfconvert: wrote m.bei, m.bee, m.bec\n");
  const NodeTable nodes = readNodes(dir, "m");
  ASSERT_EQ(nodes.size(), 234u + 270u + 330u);
  for (size_t n = 234 + 270 + 162; n < nodes.size(); ++n) {
    const double r = std::sqrt(nodes[n][0] * nodes[n][0] + nodes[n][1] * nodes[n][1] +
                               nodes[n][2] * nodes[n][2]);
    EXPECT_LE(r / 0.87, 1.0 + 1e-15) << "node " << n + 1;
    EXPECT_GE(r / 0.87, 1.0 - 1.14e-3) << "node " << n + 1;
  }
  EXPECT_EQ(surfcheck({"m"}, dir.path()).status, 0);
}

TEST(Surfconvert, UnreadableDipolesWriteNothing) {
  TempDir dir;
  writeTextFile(dir.file("a.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  writeTextFile(dir.file("bad.dip"), "2\n1 0 0 0 0 0 1\n");
  struct Case {
    const char* dipoles;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"none.dip", "", "none.dip: No such file or directory\n"},
      {"bad.dip",
       "surfconvert: bad.dip, line 2: the count line (line 1) announces 2 dipoles, but the file "
       "holds 1\n",
       ""},
  };
  for (const Case& c : cases) {
    const ProgramRun run = surfconvert({"-d", c.dipoles, "m", "a.off"}, dir.path());
    EXPECT_EQ(run.status, 1) << c.dipoles;
    EXPECT_EQ(run.out, c.out) << c.dipoles;
    EXPECT_EQ(run.err, c.err) << c.dipoles;
  }
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"a.off", "bad.dip"}));
}

TEST(Surfcheck, CurvedMeshWithAFoldedElementAndAMisplacedMidEdgeNode) {
  TempDir dir;
  sampleSurfaces(dir);
  ASSERT_EQ(surfconvert({"-q", "c", "s.1.off", "s.2.off", "s.3.off"}, dir.path()).status, 0);
  NodeTable nodes = readNodes(dir, "c");
  const std::vector<std::vector<int>> elements = readElements(dir, "c");
  // Both on the outer boundary, far apart; lifted outwards, the node meets
  // no other surface.
  foldElement(nodes, elements[4]);
  liftMidNode(nodes, elements[200], 0.3);
  writeNodes(dir, "c", nodes);
  const ProgramRun run = surfcheck({"c"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "boundary 1: node 493, the mid-edge node of edge 7-133, lies 0.334 edge lengths from "
            "the edge's midpoint: more than 0.25\n"
            "boundary 1: element 5 (nodes 12 46 48) is folded: its surface turns over at 4 of the "
            "13 quadrature points\n"
            "surfcheck: c has 2 faults (boundary 1: 2)\n");
}

// A mesh whose files cannot all be written leaves every earlier file as it
// was: the files are renamed into place only when all three are complete and
// each can be replaced. The last line names the mesh, the file and the
// reason.
struct FailedWrite {
  const char* what;
  FolderBreakage breakage;
  int fileSizeLimit;  // blocks of 512 bytes; 0 for none
  std::string lastLine;
};

class SurfconvertFailedWrite : public testing::TestWithParam<FailedWrite> {};

TEST_P(SurfconvertFailedWrite, LeavesTheEarlierFilesAsTheyWere) {
  const FailedWrite& c = GetParam();
  if (!EarlierOutputs::refusesThisUser(c.breakage)) GTEST_SKIP() << "permissions do not stop root";
  EarlierOutputs earlier({"m.bei", "m.bee", "m.bec"});
  sampleSurfaces(earlier.around());
  const std::vector<std::string> args = {earlier.breakAs(c.breakage) + "m", "s.1.off", "s.2.off",
                                         "s.3.off"};
  const ProgramRun run = runWithinFileSize(SURFCOEF_BUILD_DIR "/surfconvert", "surfconvert", args,
                                           earlier.around().path(), c.fileSizeLimit);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lastLine(run.out), c.lastLine) << run.out;
  earlier.expectAsTheyWere();
}

// The sample's m.bei 42 bytes (less than the smallest limit, so a full disk
// stops m.bee first at the earliest), m.bee 14625, m.bec 28491.
const FailedWrite kFailedWrites[] = {
    {"a folder that does not exist", FolderBreakage::kMissingFolder, 0,
     "surfconvert: out/none/m: out/none/m.bei: No such file or directory"},
    {"a directory in place of the last file", FolderBreakage::kLastIsDirectory, 0,
     "surfconvert: out/m: out/m.bec: Is a directory"},
    {"a full disk on the second file", FolderBreakage::kNone, 1,
     "surfconvert: out/m: out/m.bee: File too large"},
    {"a full disk on the last file", FolderBreakage::kNone, 40,
     "surfconvert: out/m: out/m.bec: File too large"},
    {"a folder without write permission", FolderBreakage::kReadOnly, 0,
     "surfconvert: out/m: out/m.bei: Permission denied"},
};

INSTANTIATE_TEST_SUITE_P(Surfconvert, SurfconvertFailedWrite, testing::ValuesIn(kFailedWrites),
                         [](const testing::TestParamInfo<FailedWrite>& info) {
                           return caseName(info.param.what);
                         });

TEST(Surfconvert, ScaleRegionsAndFlip) {
  TempDir dir;
  sampleSurfaces(dir);
  // Scaled to millimetres, as a head model from another tool would come.
  ASSERT_EQ(surfconvert({"-e", "tri", "-s", "1000", "spheres", "mm"}, dir.path()).status, 0);
  const ProgramRun run = surfconvert(
      {"-s", "0.001", "-b", "3:7:2", "-f", "all", "m", "mm.1.tri", "mm.2.tri", "mm.3.tri"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(readWholeFile(dir.file("m.bei")), "3 960 486 3\n1 320 1 0\n2 320 2 1\n3 320 7 2\n");
  const ProgramRun check = surfcheck({"m"}, dir.path());
  EXPECT_EQ(lastLine(check.out), "surfcheck: m has 3 faults (boundary 1: 1, boundary 2: 1, "
                                 "boundary 3: 1)");
  // Two -f options add up: turning all three back gives a sound mesh again.
  ASSERT_EQ(surfconvert({"-e", "vtk", "m", "back"}, dir.path()).status, 0);
  ASSERT_EQ(surfconvert({"-f", "1,2", "-f", "3", "n", "back.1.vtk", "back.2.vtk", "back.3.vtk"},
                        dir.path())
                .status,
            0);
  const ProgramRun again = surfcheck({"n"}, dir.path());
  EXPECT_EQ(again.status, 0) << again.out;
}

TEST(Surfconvert, BrokenSurfaceNamesFileAndLineAndWritesNothing) {
  TempDir dir;
  writeTextFile(dir.file("bad.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 zero\n3 0 1 2\n");
  const ProgramRun run = surfconvert({"m", "bad.off"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "surfconvert: bad.off:5: expected the z coordinate of vertex 2 (a finite number), "
            "found \"zero\"\n");
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"bad.off"});
}

TEST(Surfconvert, MissingSurfaceIsASystemError) {
  TempDir dir;
  const ProgramRun run = surfconvert({"m", "none.stl"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "none.stl: No such file or directory\n");
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(Surfconvert, UnusedVerticesAreLeftOut) {
  TempDir dir;
  writeTextFile(dir.file("t.tri"),
                "5\n0 0 0\n9 9 9\n1 0 0\n0 1 0\n0 0 1\n4\n1 4 3\n1 3 5\n1 5 4\n3 4 5\n");
  const ProgramRun run = surfconvert({"m", "t.tri"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "surfconvert: boundary 1 from t.tri: 4 vertices, 4 triangles (1 unused vertices left "
            "out)\nsurfconvert: wrote m.bei, m.bee, m.bec\n");
  EXPECT_EQ(surfcheck({"m"}, dir.path()).status, 0);
}

TEST(Surfconvert, BadCommandLinesGetTheUsage) {
  TempDir dir;
  writeTextFile(dir.file("a.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"m"},
      {"-s", "0", "m", "a.off"},
      {"-s", "-1", "m", "a.off"},
      {"-s", "2", "-s", "3", "m", "a.off"},
      {"-f", "2", "m", "a.off"},
      {"-f", "x", "m", "a.off"},
      {"-b", "1:20:0", "m", "a.off"},
      {"-b", "1:1", "m", "a.off"},
      {"-b", "2:2:1", "m", "a.off"},
      {"-e", "obj", "m"},
      {"-e", "off"},
      {"-e", "off", "-b", "1:1:0", "m"},
      {"-e", "off", "-q", "m"},
      {"-e", "off", "-r", "1:a.off", "m"},
      {"-r", "1:a.off", "m", "a.off"},
      {"-q", "-r", "1", "m", "a.off"},
      {"-q", "-r", "1:", "m", "a.off"},
      {"-q", "-r", "2:a.off", "m", "a.off"},
      {"-q", "-r", "1:a.off", "-r", "1:a.off", "m", "a.off"},
      {"-q", "-q", "m", "a.off"},
      {"-t", "1", "m", "a.off"},
      {"-d", "x.dip", "-t", "0", "m", "a.off"},
      {"-d", "", "m", "a.off"},
      {"-d", "x.dip", "-d", "y.dip", "m", "a.off"},
      {"-e", "off", "-d", "x.dip", "m"},
      {"-z", "m", "a.off"},
      {"m", "a.off", "-s"},
      // Output names that would write hidden files such as .bei.
      {"", "a.off"},
      {"out/", "a.off"},
      {"-e", "off", "m", ""},
  };
  for (const auto& args : cases) {
    const ProgramRun run = surfconvert(args, dir.path());
    EXPECT_EQ(run.status, 1) << testing::PrintToString(args);
    EXPECT_EQ(run.out, "") << testing::PrintToString(args);
    EXPECT_TRUE(contains(run.err, "\nusage: surfconvert ")) << run.err;
  }
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"a.off"});
}

}  // namespace
