// spheregen: the nested-sphere meshes and sensor files it writes, read back
// with a reader of this test's own, the bundled sample model, the refusal of
// bad command lines without leaving files behind, failed writes that leave
// earlier files as they were, and no mix left by two runs on one name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_support.h"
#include "geometry/constants.h"
#include "geometry/vec3.h"
#include "support/case_names.h"
#include "support/earlier_outputs.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

ProgramRun runSpheregen(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(SURFCOEF_BUILD_DIR "/spheregen", "spheregen", args, cwd);
}


// ---------------------------------------------------------------------------
// A reader of the files as the mesh loader takes them: only the first line
// may be a comment, every other line is a data line of whitespace-separated
// fields; integer fields must be written as integers.

std::vector<std::vector<std::string>> dataLines(const std::string& path) {
  std::istringstream text(readWholeFile(path));
  std::vector<std::vector<std::string>> lines;
  std::string line;
  for (int number = 0; std::getline(text, line); ++number) {
    if (number == 0 && !line.empty() && line[0] == '#') continue;
    EXPECT_FALSE(line.empty() || line[0] == '#' || line[0] == ' ') << path << ": " << line;
    std::istringstream fields(line);
    std::vector<std::string> tokens;
    for (std::string token; fields >> token;) tokens.push_back(token);
    lines.push_back(tokens);
  }
  return lines;
}

int integerField(const std::string& token) {
  std::size_t used = 0;
  int value = std::stoi(token, &used);
  EXPECT_EQ(used, token.size()) << "not an integer: " << token;
  return value;
}

double realField(const std::string& token) {
  std::size_t used = 0;
  double value = std::stod(token, &used);
  EXPECT_EQ(used, token.size()) << "not a number: " << token;
  return value;
}

// Lines "i x y z", numbered from 1: the coordinate and the sensor files.
void readPoints(const std::string& path, std::vector<Vec3>* points) {
  std::vector<std::vector<std::string>> lines = dataLines(path);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 4u) << path << " line " << i + 1;
    ASSERT_EQ(integerField(lines[i][0]), static_cast<int>(i) + 1) << path;
    points->push_back({realField(lines[i][1]), realField(lines[i][2]), realField(lines[i][3])});
  }
}

struct Boundary {
  int elements, inner, outer;
};

struct Mesh {
  int boundaryCount = 0, elementCount = 0, nodeCount = 0, nodesPerElement = 0;
  std::vector<Boundary> boundaries;
  std::vector<std::vector<int>> elements;  // 0-based node indices
  std::vector<Vec3> nodes;
};

void readInfo(const std::string& path, Mesh* mesh) {
  std::vector<std::vector<std::string>> lines = dataLines(path);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines[0].size(), 4u);
  mesh->boundaryCount = integerField(lines[0][0]);
  mesh->elementCount = integerField(lines[0][1]);
  mesh->nodeCount = integerField(lines[0][2]);
  mesh->nodesPerElement = integerField(lines[0][3]);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(mesh->boundaryCount) + 1);
  for (int b = 0; b < mesh->boundaryCount; ++b) {
    const std::vector<std::string>& line = lines[b + 1];
    ASSERT_EQ(line.size(), 4u);
    EXPECT_EQ(integerField(line[0]), b + 1);
    mesh->boundaries.push_back(
        {integerField(line[1]), integerField(line[2]), integerField(line[3])});
  }
}

void readElements(const std::string& path, Mesh* mesh) {
  std::vector<std::vector<std::string>> lines = dataLines(path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(mesh->elementCount));
  for (std::size_t e = 0; e < lines.size(); ++e) {
    ASSERT_EQ(lines[e].size(), static_cast<std::size_t>(mesh->nodesPerElement) + 1);
    ASSERT_EQ(integerField(lines[e][0]), static_cast<int>(e) + 1);
    std::vector<int> element;
    for (std::size_t k = 1; k < lines[e].size(); ++k) {
      int node = integerField(lines[e][k]);
      ASSERT_TRUE(node >= 1 && node <= mesh->nodeCount) << "element " << e + 1;
      element.push_back(node - 1);
    }
    mesh->elements.push_back(element);
  }
}

void readMesh(const std::string& base, Mesh* mesh) {
  ASSERT_NO_FATAL_FAILURE(readInfo(base + ".bei", mesh));
  ASSERT_NO_FATAL_FAILURE(readElements(base + ".bee", mesh));
  ASSERT_NO_FATAL_FAILURE(readPoints(base + ".bec", &mesh->nodes));
  ASSERT_EQ(mesh->nodes.size(), static_cast<std::size_t>(mesh->nodeCount));
}

// ---------------------------------------------------------------------------
// Meshes

struct MeshCase {
  int grade;
  bool quadratic;
  std::string radiiArg;  // "" for the default radii
  std::vector<double> radii;
};

std::ostream& operator<<(std::ostream& out, const MeshCase& c) {
  return out << "-g " << c.grade << (c.quadratic ? " -q" : "") << " -r '" << c.radiiArg << "'";
}

const std::vector<double> kDefaultRadii = {1.0, 0.92, 0.87};

const MeshCase kMeshCases[] = {
    {0, false, "", kDefaultRadii},      {1, false, "", kDefaultRadii},
    {2, false, "", kDefaultRadii},      {3, false, "", kDefaultRadii},
    {0, true, "", kDefaultRadii},       {1, true, "", kDefaultRadii},
    {2, true, "", kDefaultRadii},       {3, true, "", kDefaultRadii},
    {1, false, "2,1.5,1,0.5", {2, 1.5, 1, 0.5}},
    {1, true, "3", {3}},
};

class SpheregenMesh : public testing::TestWithParam<MeshCase> {
 protected:
  void SetUp() override {
    const MeshCase& c = GetParam();
    std::vector<std::string> args = {"-g", std::to_string(c.grade)};
    if (c.quadratic) args.push_back("-q");
    if (!c.radiiArg.empty()) args.insert(args.end(), {"-r", c.radiiArg});
    args.push_back("m");
    ProgramRun run = runSpheregen(args, dir_.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_NO_FATAL_FAILURE(readMesh(dir_.file("m"), &mesh_));
  }

  int trianglesPerSphere() const { return 20 << (2 * GetParam().grade); }
  int cornersPerSphere() const { return 10 * (1 << (2 * GetParam().grade)) + 2; }
  int edgesPerSphere() const { return 30 * (1 << (2 * GetParam().grade)); }

  TempDir dir_;
  Mesh mesh_;
};

TEST_P(SpheregenMesh, CountsAndRegionsFollowTheGradeAndRadii) {
  const MeshCase& c = GetParam();
  int spheres = static_cast<int>(c.radii.size());
  int nodesPerSphere = cornersPerSphere() + (c.quadratic ? edgesPerSphere() : 0);
  EXPECT_EQ(mesh_.boundaryCount, spheres);
  EXPECT_EQ(mesh_.elementCount, spheres * trianglesPerSphere());
  EXPECT_EQ(mesh_.nodeCount, spheres * nodesPerSphere);
  EXPECT_EQ(mesh_.nodesPerElement, c.quadratic ? 6 : 3);
  for (int b = 0; b < spheres; ++b) {
    EXPECT_EQ(mesh_.boundaries[b].elements, trianglesPerSphere()) << "boundary " << b;
    EXPECT_EQ(mesh_.boundaries[b].inner, b + 1) << "boundary " << b;
    EXPECT_EQ(mesh_.boundaries[b].outer, b) << "boundary " << b;
  }
  EXPECT_EQ(filesIn(dir_.path()), (std::set<std::string>{"m.bei", "m.bee", "m.bec"}));
}

// The corner nodes of an element: P0, P1, P2 of the linear triangle.
std::vector<int> cornersOf(const std::vector<int>& element) {
  if (element.size() == 6) return {element[0], element[2], element[4]};
  return element;
}

TEST_P(SpheregenMesh, EverySphereIsAClosedOutwardSurfaceOnItsRadius) {
  const MeshCase& c = GetParam();
  int nodesPerSphere = mesh_.nodeCount / mesh_.boundaryCount;
  for (int b = 0; b < mesh_.boundaryCount; ++b) {
    SCOPED_TRACE("boundary " + std::to_string(b));
    double radius = c.radii[b];
    int firstNode = b * nodesPerSphere;
    std::set<int> used, corners;
    std::map<std::pair<int, int>, int> directedEdges;
    double volume = 0;  // divergence theorem: sum of the tetrahedra on the origin
    for (int e = b * trianglesPerSphere(); e < (b + 1) * trianglesPerSphere(); ++e) {
      used.insert(mesh_.elements[e].begin(), mesh_.elements[e].end());
      std::vector<int> p = cornersOf(mesh_.elements[e]);
      corners.insert(p.begin(), p.end());
      for (int k = 0; k < 3; ++k) ++directedEdges[{p[k], p[(k + 1) % 3]}];
      const Vec3 &p0 = mesh_.nodes[p[0]], &p1 = mesh_.nodes[p[1]], &p2 = mesh_.nodes[p[2]];
      volume += dot(p0, cross(p1, p2)) / 6;
    }
    // Numbered boundary by boundary: the sphere uses exactly its own block.
    ASSERT_EQ(used.size(), static_cast<std::size_t>(nodesPerSphere));
    EXPECT_EQ(*used.begin(), firstNode);
    EXPECT_EQ(*used.rbegin(), firstNode + nodesPerSphere - 1);
    // Closed and consistently oriented: every edge once in each direction.
    for (const auto& [edge, count] : directedEdges) {
      SCOPED_TRACE("edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second));
      EXPECT_EQ(count, 1);
      EXPECT_EQ(directedEdges.count({edge.second, edge.first}), 1u);
    }
    long vertices = corners.size(), edges = directedEdges.size() / 2;
    EXPECT_EQ(vertices - edges + trianglesPerSphere(), 2);
    // An inscribed polyhedron, oriented outwards.
    EXPECT_GT(volume, 0.5 * 4.0 / 3.0 * kPi * std::pow(radius, 3));
    EXPECT_LT(volume, 4.0 / 3.0 * kPi * std::pow(radius, 3));
    for (int n : used) EXPECT_NEAR(length(mesh_.nodes[n]), radius, 1e-14 * radius) << "node " << n;
  }
}

class SpheregenQuadraticMesh : public SpheregenMesh {};

TEST_P(SpheregenQuadraticMesh, MidNodesAreSharedAndLieAboveTheirEdges) {
  double tolerance = 1e-14 * GetParam().radii.front();
  std::map<std::pair<int, int>, int> midOfEdge;
  std::set<int> corners, mids;
  for (const std::vector<int>& element : mesh_.elements) {
    std::vector<int> p = cornersOf(element);
    corners.insert(p.begin(), p.end());
    for (int k = 0; k < 3; ++k) {
      int a = element[2 * k], mid = element[2 * k + 1], b = element[(2 * k + 2) % 6];
      mids.insert(mid);
      auto [known, fresh] = midOfEdge.emplace(std::minmax(a, b), mid);
      EXPECT_EQ(known->second, mid) << "edge " << a << "-" << b << " has two mid nodes";
      if (!fresh) continue;
      Vec3 sum = mesh_.nodes[a] + mesh_.nodes[b];
      Vec3 onSphere = (length(mesh_.nodes[a]) / length(sum)) * sum;
      EXPECT_NEAR(length(mesh_.nodes[mid] - onSphere), 0.0, tolerance) << "mid node " << mid;
    }
  }
  EXPECT_EQ(mids.size(), midOfEdge.size());
  for (int mid : mids) EXPECT_EQ(corners.count(mid), 0u) << "node " << mid;
  EXPECT_EQ(mids.size(), static_cast<std::size_t>(edgesPerSphere()) * GetParam().radii.size());
}

std::vector<MeshCase> quadraticCases() {
  std::vector<MeshCase> cases;
  for (const MeshCase& c : kMeshCases)
    if (c.quadratic) cases.push_back(c);
  return cases;
}

// "grade1_quadratic_radii_3" for -g 1 -q -r 3.
std::string meshCaseName(const testing::TestParamInfo<MeshCase>& info) {
  const MeshCase& c = info.param;
  const std::string radii = c.radiiArg.empty() ? "default" : caseName(c.radiiArg);
  return "grade" + std::to_string(c.grade) + (c.quadratic ? "_quadratic" : "_linear") +
         "_radii_" + radii;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpheregenMesh, testing::ValuesIn(kMeshCases), meshCaseName);
INSTANTIATE_TEST_SUITE_P(Cases, SpheregenQuadraticMesh, testing::ValuesIn(quadraticCases()),
                         meshCaseName);

// ---------------------------------------------------------------------------
// Sample model and sensors

TEST(SpheregenSample, RegeneratingTheSampleReproducesItByteForByte) {
  TempDir dir;
  ProgramRun run = runSpheregen({"-g", "2", "-s", "60", "sample"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* ext : {"bei", "bee", "bec", "sens"}) {
    std::string bundled = readWholeFile(SURFCOEF_SAMPLE_DATA "/sample." + std::string(ext));
    ASSERT_FALSE(bundled.empty()) << ext;
    EXPECT_TRUE(readWholeFile(dir.file("sample.") + ext) == bundled) << "sample." << ext;
  }
}

struct SensorCase {
  int count;
  std::string radiusArg;  // "" for the default
  double radius;
};

TEST(SpheregenSensors, SensorsAreSpreadOverTheirSphere) {
  const SensorCase cases[] = {{1, "", 1.1}, {7, "2.5", 2.5}, {60, "", 1.1}, {500, "1.5", 1.5}};
  for (const SensorCase& c : cases) {
    SCOPED_TRACE("-s " + std::to_string(c.count) + " -R '" + c.radiusArg + "'");
    TempDir dir;
    std::vector<std::string> args = {"-s", std::to_string(c.count)};
    if (!c.radiusArg.empty()) args.insert(args.end(), {"-R", c.radiusArg});
    args.push_back("m");
    ProgramRun run = runSpheregen(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Vec3> sensors;
    ASSERT_NO_FATAL_FAILURE(readPoints(dir.file("m.sens"), &sensors));
    ASSERT_EQ(sensors.size(), static_cast<std::size_t>(c.count));
    Vec3 centroid{0, 0, 0};
    for (const Vec3& s : sensors) {
      EXPECT_NEAR(length(s), c.radius, 1e-14 * c.radius);
      centroid = centroid + (1.0 / c.count) * s;
    }
    if (c.count < 7) continue;  // too few for a statement about spread
    // Evenly spread: no two closer than a fraction of the spacing of
    // count equal patches, and balanced about the centre.
    double spacing = c.radius * std::sqrt(4 * kPi / c.count);
    for (std::size_t i = 0; i < sensors.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        ASSERT_GT(length(sensors[i] - sensors[j]), 0.7 * spacing) << i << " " << j;
    EXPECT_LT(length(centroid), 0.1 * c.radius);
  }
}

// ---------------------------------------------------------------------------
// Bad input

TEST(SpheregenArguments, BadArgumentsFailWithUsageAndWriteNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"-q"},
      {"m", "n"},
      {"-x", "m"},
      {"-q3", "m"},
      {"-g"},
      {"m", "-g"},
      {"-g", "x", "m"},
      {"-g", "2x", "m"},
      {"-g", "", "m"},
      {"-g", " 1", "m"},
      {"-g", "-1", "m"},
      {"-g", "8", "m"},
      {"-g", "1", "-g", "2", "m"},
      {"-r", "1,1", "m"},
      {"-r", "0.9,1", "m"},
      {"-r", "1,,0.5", "m"},
      {"-r", "1,", "m"},
      {"-r", "1,0", "m"},
      {"-r", "1,-0.5", "m"},
      {"-r", "nan", "m"},
      {"-r", "inf", "m"},
      {"-r", "1x", "m"},
      {"-r", "1, 0.5", "m"},
      {"-r", "20,19,18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1", "m"},
      {"-s", "0", "m"},
      {"-s", "100001", "m"},
      {"-s", "ten", "m"},
      {"-R", "1.5", "m"},
      {"-s", "5", "-R", "0", "m"},
      {"-s", "5", "-R", "1.0", "m"},
      {"-s", "5", "-r", "2,1", "m"},
      {"out/"},  // would write the hidden files out/.bei, ...
  };
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    TempDir dir;
    ProgramRun run = runSpheregen(args, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("spheregen: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nusage: spheregen [-g grade]"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(filesIn(dir.path()).empty());
  }
}

TEST(SpheregenArguments, AcceptsAttachedValuesAndNineteenSpheres) {
  TempDir dir;
  ProgramRun run = runSpheregen(
      {"-g0", "-r19,18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1", "-s3", "-R20", "--", "-m"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  Mesh mesh;
  ASSERT_NO_FATAL_FAILURE(readMesh(dir.file("-m"), &mesh));
  EXPECT_EQ(mesh.boundaryCount, 19);
  EXPECT_EQ(mesh.boundaries.back().inner, 19);
  EXPECT_NEAR(length(mesh.nodes.back()), 1.0, 1e-14);
  EXPECT_EQ(filesIn(dir.path()).count("-m.sens"), 1u);
}

// A run whose files cannot all be written leaves every earlier file as it
// was: the files are renamed into place only when all are complete and each
// can be replaced. Its one line on standard error names the file and the
// reason.
struct FailedWrite {
  const char* what;
  std::vector<std::string> args;  // before the name, which goes to the folder of the case
  FolderBreakage breakage;
  int fileSizeLimit;  // blocks of 512 bytes; 0 for none
  std::string error;
};

class SpheregenFailedWrite : public testing::TestWithParam<FailedWrite> {};

TEST_P(SpheregenFailedWrite, LeavesTheEarlierFilesAsTheyWere) {
  const FailedWrite& c = GetParam();
  if (!EarlierOutputs::refusesThisUser(c.breakage)) GTEST_SKIP() << "permissions do not stop root";
  EarlierOutputs earlier({"m.bei", "m.bee", "m.bec", "m.sens"});
  std::vector<std::string> args = c.args;
  args.push_back(earlier.breakAs(c.breakage) + "m");
  const ProgramRun run = runWithinFileSize(SURFCOEF_BUILD_DIR "/spheregen", "spheregen", args,
                                           earlier.around().path(), c.fileSizeLimit);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, c.error);
  earlier.expectAsTheyWere();
}

// Nineteen radii of seventeen digits make the first file, whose comment
// line repeats them, larger than one block.
std::vector<std::string> longFirstFile() {
  std::string radii;
  for (int k = 0; k < 19; ++k) {
    char radius[32];
    std::snprintf(radius, sizeof radius, "%s%.17g", k ? "," : "", std::nextafter(1 - 0.05 * k, 0.0));
    radii += radius;
  }
  return {"-g", "0", "-s", "100", "-r", radii};
}

// Grade 0 with 100 sensors: m.bei 69 bytes, m.bee 698, m.bec 1679, m.sens 6336.
const std::vector<std::string> kSmallMesh = {"-g", "0", "-s", "100"};
const FailedWrite kFailedWrites[] = {
    {"a folder that does not exist", kSmallMesh, FolderBreakage::kMissingFolder, 0,
     "out/none/m.bei: No such file or directory\n"},
    {"a directory in place of the last file", kSmallMesh, FolderBreakage::kLastIsDirectory, 0,
     "out/m.sens: Is a directory\n"},
    {"a full disk on the first file", longFirstFile(), FolderBreakage::kNone, 1,
     "out/m.bei: File too large\n"},
    {"a full disk on the last file", kSmallMesh, FolderBreakage::kNone, 8,
     "out/m.sens: File too large\n"},
    {"a folder without write permission", kSmallMesh, FolderBreakage::kReadOnly, 0,
     "out/m.bei: Permission denied\n"},
};

INSTANTIATE_TEST_SUITE_P(SpheregenFiles, SpheregenFailedWrite, testing::ValuesIn(kFailedWrites),
                         [](const testing::TestParamInfo<FailedWrite>& info) {
                           return caseName(info.param.what);
                         });

// Two runs writing one name at the same time: each file is entirely one
// run's, never a mix, and no temporary is left.
TEST(SpheregenFiles, ConcurrentRunsOnOneNameLeaveWholeFiles) {
  TempDir dir;
  const std::vector<std::string> args[2] = {{"-g", "2", "-s", "50", dir.file("m")},
                                            {"-g", "3", "-q", "-s", "70", dir.file("m")}};
  expectConcurrentRunsLeaveWholeFiles(SURFCOEF_BUILD_DIR "/spheregen", "spheregen", args,
                                      dir.path(), {"m.bei", "m.bee", "m.bec", "m.sens"});
}

}  // namespace
