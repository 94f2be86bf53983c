// Assembly of the coefficient matrix: the fill over all (node, element)
// pairs, the set-up into I - (B - 1/n), the compute-or-load step and its
// statistics line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/far_field_block.h"
#include "engine/surface_fixtures.h"
#include "support/assert_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/threadsafe_death_tests.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using Rows = std::vector<std::vector<double>>;

void setRows(matRow& m, const Rows& rows) {
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[i].size(); ++j) m.set(i, j, rows[i][j]);
}

class AssemblyTest : public testing::Test {
 protected:
  void SetUp() override { activeRule = QuadratureRule{kRule13, 13}; }
};

int timerCount() {
  int count = 0;
  for (Timer* t = TimerRegistry::instance()->head; t; t = t->next) ++count;
  return count;
}

// ---- setupMatrix ------------------------------------------------------------

TEST(SetupMatrix, GivesTheIdentityMinusTheShiftedMatrix) {
  struct Case {
    Rows filled, expected;
  };
  const double third = 1.0 / 3;
  const Case cases[] = {
      {{{0.1, 0.2}, {0.3, 0.4}}, {{1.4, 0.3}, {0.2, 1.1}}},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {{4 * third, third, third}, {third, 4 * third, third}, {third, third, 4 * third}}},
      {{{0.75}}, {{1.25}}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.filled.size());
    matFullRowStatic m(n, n);
    setRows(m, c.filled);
    setupMatrix(m);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_NEAR(m.get(i, j), c.expected[i][j], 1e-15)
            << n << "x" << n << " (" << i << ", " << j << ")";
  }
}

TEST(SetupMatrixDeathTest, ANonSquareMatrixStops) {
  matFullRowStatic m(2, 3);
  EXPECT_DEATH(setupMatrix(m),
               assertionPattern("bem_engine", "void setupMatrix(matRow&)", "nn==mat.numCols()"));
}

// ---- fillMatrix: progress, timer, conductivities ----------------------------

// 60 nodes along a line, the first three making the only element.
std::unique_ptr<BEMesh> sixtyNodes() {
  SurfaceLayout layout{3, {}, {{0, 1, 2}}, {1}};
  for (int n = 0; n < 60; ++n) layout.nodes.push_back({n * 1.0, n % 2 * 1.0, 0.5 * n});
  return buildMesh(layout);
}

// How many bytes have reached the file behind standard output.
long bytesOnStdout() {
  struct stat info;
  fstat(STDOUT_FILENO, &info);
  return static_cast<long>(info.st_size);
}

// Standard output redirected into a file for the object's lifetime.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

std::string progressLine(int nd, int total) {
  return "processing node " + std::to_string(nd) + " of " + std::to_string(total) + " ...    \r";
}

TEST_F(AssemblyTest, FillPrintsAndFlushesProgressEveryTwentyFiveNodes) {
  TempDir dir;
  auto mesh = sixtyNodes();
  matFullRowStatic matrix(60, 60);
  const std::string progress = progressLine(0, 60) + progressLine(25, 60) + progressLine(50, 60);
  long flushed = 0;
  {
    StdoutToFile redirect(dir.file("out"));
    fillMatrix(matrix, *mesh);
    flushed = bytesOnStdout();
  }
  EXPECT_EQ(readWholeFile(dir.file("out")), progress + "\n");
  // Every progress line has reached the file when the fill returns; only
  // the closing line end may still wait in the buffer.
  EXPECT_GE(flushed, static_cast<long>(progress.size()));
}

TEST_F(AssemblyTest, EveryFillCreatesItsOwnFillMatrixTimer) {
  auto mesh = sixtyNodes();
  matFullRowStatic matrix(60, 60);
  const int before = timerCount();
  CaptureStdout();
  fillMatrix(matrix, *mesh);
  fillMatrix(matrix, *mesh);
  GetCapturedStdout();
  EXPECT_EQ(timerCount(), before + 2);
  Timer* last = TimerRegistry::instance()->tail;
  EXPECT_STREQ(last->name, "Fill Matrix");
  EXPECT_EQ(last->count, 1);
  // The context's coordinate arrays live only while a fill runs.
  EXPECT_EQ(collocation.elemX, nullptr);
}

TEST(ComputeCoefficientTimer, HeadsTheTimingReport) {
  ASSERT_NE(computeCoefficientTimer, nullptr);
  EXPECT_STREQ(computeCoefficientTimer->name, "Compute Coefficient Matrix");
  EXPECT_EQ(TimerRegistry::instance()->head, computeCoefficientTimer);
}

// Two bent pairs of triangles: boundary 0 (nodes 0-3) inside boundary 1
// (nodes 4-7).
SurfaceLayout twoBoundaries() {
  return SurfaceLayout{3,
                     {{0, 0, 0},
                      {1, 0, 0},
                      {0, 1, 0},
                      {1, 1, 0.6},
                      {0.5, 0.2, 1.5},
                      {1.5, 0.2, 1.8},
                      {0.4, 1.1, 1.6},
                      {1.4, 1.2, 2.3}},
                     {{0, 1, 2}, {1, 3, 2}, {4, 5, 6}, {5, 7, 6}},
                     {2, 2}};
}

// Node conductivity sums and element conductivity jumps weigh every value:
// sigDiff(element) / sigSum(node), against a fill where both are 1.
TEST_F(AssemblyTest, EachPairIsWeightedByTheJumpOverTheNodeSum) {
  SurfaceLayout single = twoBoundaries();
  single.elementsPerBoundary = {4};
  auto unweighted = buildMesh(single);
  unweighted->m_sigma[1] = 1.0;  // inner 1, outer 0: every factor is 1
  auto nested = buildMesh(twoBoundaries());
  nested->m_sigma[1] = 0.2;     // inside boundary 0, outside boundary 1
  nested->m_sigma[2] = 0.0125;  // inside boundary 1
  matFullRowStatic reference(8, 8), weighted(8, 8);
  CaptureStdout();
  fillMatrix(reference, *unweighted);
  fillMatrix(weighted, *nested);
  GetCapturedStdout();

  struct Case {
    int node, column;  // column: a node of one element only, not touching node
    double factor;
  };
  const Case cases[] = {
      {0, 3, 0.2 / 0.2}, {0, 7, -0.1875 / 0.2}, {4, 3, 0.2 / 0.2125}, {4, 7, -0.1875 / 0.2125}};
  for (const Case& c : cases) {
    EXPECT_NE(reference.get(c.node, c.column), 0.0);
    EXPECT_NEAR(weighted.get(c.node, c.column), c.factor * reference.get(c.node, c.column),
                1e-14 * std::fabs(reference.get(c.node, c.column)))
        << "node " << c.node << ", column " << c.column;
  }
}

// ---- The parallel fill --------------------------------------------------------

// The process's thread count for the object's lifetime.
class Threads {
 public:
  explicit Threads(int count) : saved_(omp_get_max_threads()) { omp_set_num_threads(count); }
  ~Threads() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

// Whether two matrices hold the same bits in every entry (NaN and -0.0
// included).
void expectSameBits(const matRow& a, const matRow& b, const std::string& what) {
  ASSERT_EQ(a.numRows(), b.numRows());
  ASSERT_EQ(a.numCols(), b.numCols());
  for (int i = 0; i < a.numRows(); ++i) {
    for (int j = 0; j < a.numCols(); ++j) {
      const double x = a.get(i, j), y = b.get(i, j);
      ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0)
          << what << " (" << i << ", " << j << "): " << x << " vs " << y;
    }
  }
}

std::unique_ptr<BEMesh> threeShells() {
  auto mesh = std::make_unique<BEMesh>(0.2);
  EXPECT_EQ(mesh->load(SURFCOEF_TEST_DATA "/engine/shells0"), 0);
  setShellConductivities(*mesh);
  return mesh;
}

// A quadratic sphere in which one element names a node twice: its last
// mid-edge node is its first mid-edge node, so two of its values go to one
// entry, one after the other.
std::unique_ptr<BEMesh> quadraticWithARepeatedNode() {
  SurfaceLayout layout = oneBoundary(unitIcosphere(1, true));
  layout.elements[7][5] = layout.elements[7][1];
  auto mesh = buildMesh(layout);
  mesh->m_sigma[1] = 0.33;
  return mesh;
}

// The fill as a sequence of integrateElement calls, one per (node, element)
// pair with the pair in the collocation context, each adding its values
// through add.
void fillPairByPair(matRow& matrix, BEMesh& mesh) {
  const int nodes = mesh.nodesPerElem();
  std::vector<double> x(nodes), y(nodes), z(nodes);
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    for (int e = 0; e < mesh.numElements(); ++e) {
      mesh.getElemCoord(e, x.data(), y.data(), z.data());
      double fx, fy, fz;
      mesh.getNodeCoord(nd, fx, fy, fz);
      collocation = CollocationContext{x.data(), y.data(), z.data(),
                                       mesh.innerSigElem(e) - mesh.outerSigElem(e),
                                       mesh.innerSigNode(nd) + mesh.outerSigNode(nd), fx, fy, fz};
      integrateElement(matrix, mesh, nd, e, 0.0, 0.0, 1.0, 1.0, 0);
    }
  }
  collocation.elemX = collocation.elemY = collocation.elemZ = nullptr;
}

// The meshes whose fills are compared bit for bit with the pair-by-pair fill.
struct FillCase {
  const char* name;
  std::unique_ptr<BEMesh> mesh;
};

std::vector<FillCase> fillCases() {
  std::vector<FillCase> cases;
  cases.push_back({"three shells", threeShells()});
  cases.push_back({"quadratic, a node named twice", quadraticWithARepeatedNode()});
  return cases;
}

// Rows computed by any number of threads straight into the row arrays hold
// the same bits as the pair-by-pair fill, whose every value goes through add.
TEST_F(AssemblyTest, TheThreadedFillEqualsThePairByPairFillToTheBit) {
  for (FillCase& c : fillCases()) {
    const int n = c.mesh->numNodes();
    matFullRowStatic pairByPair(n, n), oneThread(n, n), fourThreads(n, n);
    fillPairByPair(pairByPair, *c.mesh);
    CaptureStdout();
    {
      Threads threads(1);
      fillMatrix(oneThread, *c.mesh);
    }
    {
      Threads threads(4);
      fillMatrix(fourThreads, *c.mesh);
    }
    GetCapturedStdout();
    expectSameBits(oneThread, pairByPair, std::string(c.name) + ", one thread");
    expectSameBits(fourThreads, pairByPair, std::string(c.name) + ", four threads");
  }
}

// Every vector path of the block loop, run explicitly, gives the bits of
// the pair-by-pair fill; a path that this build or processor lacks is
// skipped.
class FillOnPath : public testing::TestWithParam<VectorPath> {
 protected:
  void SetUp() override { activeRule = QuadratureRule{kRule13, 13}; }
};

TEST_P(FillOnPath, EqualsThePairByPairFillToTheBit) {
  if (!vectorPathRuns(GetParam())) {
    GTEST_SKIP() << vectorPathName(GetParam()) << " does not run here";
  }
  for (FillCase& c : fillCases()) {
    const int n = c.mesh->numNodes();
    matFullRowStatic pairByPair(n, n), onPath(n, n);
    fillPairByPair(pairByPair, *c.mesh);
    CaptureStdout();
    fillMatrixOnPath(onPath, *c.mesh, GetParam());
    GetCapturedStdout();
    expectSameBits(onPath, pairByPair, c.name);
  }
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, FillOnPath, testing::ValuesIn(kVectorPaths),
                         [](const testing::TestParamInfo<VectorPath>& info) {
                           return std::string(vectorPathName(info.param));
                         });

TEST(VectorPaths, TheFillTakesTheWidestThatRuns) {
  EXPECT_TRUE(vectorPathRuns(VectorPath::kBaseline));
  EXPECT_TRUE(vectorPathRuns(widestVectorPath()));
  for (VectorPath path : kVectorPaths) {
    if (vectorPathRuns(path)) {
      EXPECT_GE(static_cast<int>(widestVectorPath()), static_cast<int>(path));
    }
  }
}

// The fill adds to what the matrix holds.
TEST_F(AssemblyTest, TheThreadedFillAddsToTheMatrix) {
  auto mesh = threeShells();
  const int n = mesh->numNodes();
  matFullRowStatic pairByPair(n, n), threaded(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      pairByPair.set(i, j, 0.125 * (i - j));
      threaded.set(i, j, 0.125 * (i - j));
    }
  }
  fillPairByPair(pairByPair, *mesh);
  Threads threads(3);
  CaptureStdout();
  fillMatrix(threaded, *mesh);
  GetCapturedStdout();
  expectSameBits(threaded, pairByPair, "filled on top of values");
}

TEST_F(AssemblyTest, TheThreadedFillPrintsTheSerialProgressText) {
  TempDir dir;
  auto mesh = sixtyNodes();
  matFullRowStatic matrix(60, 60);
  {
    Threads threads(4);
    StdoutToFile redirect(dir.file("out"));
    fillMatrix(matrix, *mesh);
  }
  EXPECT_EQ(readWholeFile(dir.file("out")),
            progressLine(0, 60) + progressLine(25, 60) + progressLine(50, 60) + "\n");
}

// A matrix smaller than the mesh is filled through add, which stops at the
// first entry outside it.
TEST_F(AssemblyTest, AMatrixTooSmallForTheMeshStopsInAdd) {
  auto mesh = threeShells();
  matFullRowStatic matrix(mesh->numNodes(), mesh->numNodes() - 1);
  EXPECT_DEATH(
      {
        CaptureStdout();
        fillMatrix(matrix, *mesh);
      },
      assertionPattern("matrow", "virtual void matFullRow::add(int, int, double)",
                       "j>=0 && j<_ncols"));
}

TEST_F(AssemblyTest, ElementsWithoutShapeFunctionsStop) {
  SurfaceLayout layout{4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2, 3}}, {1}};
  auto mesh = buildMesh(layout);
  matFullRowStatic matrix(4, 4);
  EXPECT_DEATH(fillMatrix(matrix, *mesh),
               assertionPattern("element_points", "void requireShapeFunctions(int)",
                                "nodes==3 || nodes==6 || nodes==10"));
}

// Every entry, in any number of threads, holds the bits of the two steps
// one entry at a time: add the shift -1/n, then take the entry from the
// identity.
TEST(SetupMatrix, EveryEntryIsShiftedAndTakenFromTheIdentity) {
  const int n = 37;
  matFullRowStatic expected(n, n), dense(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double value = i == 3 && j == 4 ? -0.0 : std::sin(1.0 + i * n + j) / (1 + j);
      dense.set(i, j, value);
      const double shifted = -1.0 / n + value;
      expected.set(i, j, (i == j ? 1.0 : 0.0) - shifted);
    }
  }
  Threads threads(4);
  setupMatrix(dense);
  expectSameBits(dense, expected, "set up");
}

// ---- The solid-angle property of closed surfaces ------------------------------

// Row sums of the filled matrix of a closed surface with inner conductivity
// s and outer 0: sum over the elements of the kernel integral, over 2 pi.
std::vector<double> filledRowSums(BEMesh& mesh) {
  mesh.m_sigma[1] = 0.33;
  matFullRowStatic matrix(mesh.numNodes(), mesh.numNodes());
  CaptureStdout();
  fillMatrix(matrix, mesh);
  GetCapturedStdout();
  std::vector<double> sums(mesh.numNodes(), 0.0);
  for (int i = 0; i < mesh.numNodes(); ++i)
    for (int j = 0; j < mesh.numNodes(); ++j) sums[i] += matrix.get(i, j);
  return sums;
}

// The solid angle that the triangles not touching node i subtend at it, in
// closed form; the triangles touching it lie in planes through it.
double farSolidAngle(const Icosphere& sphere, int i) {
  double angle = 0.0;
  for (const auto& tri : sphere.elements) {
    if (tri[0] == i || tri[1] == i || tri[2] == i) continue;
    angle += triangleSolidAngle(sphere.nodes[tri[0]], sphere.nodes[tri[1]], sphere.nodes[tri[2]],
                                sphere.nodes[i]);
  }
  return angle;
}

// With outward normals every row sums to +Omega / (2 pi): the interior
// solid angle at the node, short of the whole 1 by the sphere's corners.
TEST_F(AssemblyTest, LinearRowsSumToTheSolidAngleOfTheOtherTriangles) {
  const Icosphere sphere = unitIcosphere(2, false);
  ASSERT_EQ(sphere.nodes.size(), 162u);
  ASSERT_EQ(sphere.elements.size(), 320u);
  for (const auto& tri : sphere.elements) {  // counter-clockwise from outside
    const Vec3& a = sphere.nodes[tri[0]];
    ASSERT_GT(dot(cross(sphere.nodes[tri[1]] - a, sphere.nodes[tri[2]] - a), a), 0.0);
  }
  auto mesh = buildMesh(oneBoundary(sphere));
  const std::vector<double> sums = filledRowSums(*mesh);
  for (int i = 0; i < 162; ++i) {
    EXPECT_NEAR(sums[i], farSolidAngle(sphere, i) / (2 * M_PI), 1e-6) << "node " << i;
    EXPECT_GT(sums[i], 0.82) << "node " << i;
    EXPECT_LT(sums[i], 0.85) << "node " << i;
  }
}

TEST_F(AssemblyTest, QuadraticRowsComeCloserToOneThanLinearOnes) {
  auto linear = buildMesh(oneBoundary(unitIcosphere(2, false)));
  auto quadratic = buildMesh(oneBoundary(unitIcosphere(2, true)));
  ASSERT_EQ(quadratic->numNodes(), 642);
  const std::vector<double> linearSums = filledRowSums(*linear);
  const std::vector<double> quadraticSums = filledRowSums(*quadratic);
  double closestLinear = 1.0, farthestQuadratic = 0.0;
  for (double s : linearSums) closestLinear = std::min(closestLinear, std::fabs(1 - s));
  for (double s : quadraticSums) {
    EXPECT_GT(s, 0.99);
    EXPECT_LT(s, 1.0);
    farthestQuadratic = std::max(farthestQuadratic, std::fabs(1 - s));
  }
  EXPECT_LT(farthestQuadratic, closestLinear);
}

// ---- fillMatrixFixed ------------------------------------------------------------

// Two triangles far apart: every pair of a node with the other triangle is
// far, and gets the one 13-point pass that the fixed fill makes everywhere.
TEST_F(AssemblyTest, FarPairsEqualTheFixedFill) {
  SurfaceLayout layout{3,
                   {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {40, 3, 5}, {41, 3, 5.5}, {40, 4, 5.2}},
                   {{0, 1, 2}, {3, 4, 5}},
                   {2}};
  auto mesh = buildMesh(layout);
  mesh->m_sigma[1] = 0.7;
  std::unique_ptr<GPStore> store(createGPStore(*mesh, 13));
  matFullRowStatic adaptive(6, 6), fixed(6, 6);
  CaptureStdout();
  fillMatrix(adaptive, *mesh);
  GetCapturedStdout();
  CaptureStdout();
  fillMatrixFixed(fixed, *mesh, *store);
  std::string progress;
  for (int nd = 0; nd < 6; ++nd) progress += progressLine(nd, 6);
  EXPECT_EQ(GetCapturedStdout(), progress);  // every node, and no line end
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      if (i / 3 == j / 3) continue;  // a node with its own triangle: refined
      EXPECT_NE(fixed.get(i, j), 0.0);
      EXPECT_EQ(adaptive.get(i, j), fixed.get(i, j)) << "(" << i << ", " << j << ")";
    }
  }
}

TEST_F(AssemblyTest, TheFixedFillUsesTheStoresPoints) {
  auto mesh = buildMesh(twoBoundaries());
  std::unique_ptr<GPStore> store(createGPStore(*mesh, 3));
  activeRule = QuadratureRule{kRule13, 13};
  CountingMatrix matrix(8, 8);
  CaptureStdout();
  fillMatrixFixed(matrix, *mesh, *store);
  GetCapturedStdout();
  EXPECT_EQ(matrix.adds, 8 * 4 * 3 * 3);  // nodes x elements x points x element nodes
}

// ---- computeCoefficientMatrix and the statistics line ---------------------------

class ComputeCoefficientMatrix : public AssemblyTest {
 protected:
  void SetUp() override {
    AssemblyTest::SetUp();
    mesh = buildMesh(oneBoundary(unitIcosphere(0, false)));  // 12 nodes
    mesh->m_sigma[1] = 1.0;
    store.reset(createGPStore(*mesh, 13));
  }
  // The matrix that a fill and a set-up give.
  void expectSetUpMatrix(const matRow& m) {
    matFullRowStatic expected(12, 12);
    CaptureStdout();
    fillMatrix(expected, *mesh);
    GetCapturedStdout();
    setupMatrix(expected);
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j) ASSERT_EQ(m.get(i, j), expected.get(i, j));
  }
  std::unique_ptr<BEMesh> mesh;
  std::unique_ptr<GPStore> store;
  // 12 x 12 entries: 16 for the matrix, 4 per row pointer, 8 per entry and 8
  // per row vector.
  const std::string stats = "Cmat: 144/144 entries in 1312 bytes\n";
};

TEST_F(ComputeCoefficientMatrix, ComputesSavesAndReports) {
  TempDir dir;
  const std::string base = dir.file("model");
  matFullRowStatic matrix(12, 12);
  matrix.set(0, 0, 99.0);  // cleared before the fill
  const int32_t timed = computeCoefficientTimer->count;
  CaptureStdout();
  EXPECT_EQ(computeCoefficientMatrix(*mesh, matrix, *store, nullptr, base.c_str()), 0);
  EXPECT_EQ(GetCapturedStdout(),
            progressLine(0, 12) + "\nSaving matrix to " + base + ".cmt\nMatrix saved\n" + stats);
  EXPECT_EQ(computeCoefficientTimer->count, timed + 1);
  expectSetUpMatrix(matrix);
  matFullRowStatic saved(12, 12);
  CaptureStdout();
  loadMatrix(saved, base.c_str(), "cmt");
  GetCapturedStdout();
  EXPECT_NEAR(saved.get(0, 0), matrix.get(0, 0), 1e-5);
}

TEST_F(ComputeCoefficientMatrix, WithoutASaveNameNothingIsWritten) {
  matFullRowStatic matrix(12, 12);
  CaptureStdout();
  EXPECT_EQ(computeCoefficientMatrix(*mesh, matrix, *store, nullptr, nullptr), 0);
  EXPECT_EQ(GetCapturedStdout(), progressLine(0, 12) + "\n" + stats);
  expectSetUpMatrix(matrix);
}

TEST_F(ComputeCoefficientMatrix, AFailedSaveIsReportedAndTheMatrixStillComputed) {
  TempDir dir;
  const std::string base = dir.file("missing/model");
  matFullRowStatic matrix(12, 12);
  CaptureStdout();
  EXPECT_EQ(computeCoefficientMatrix(*mesh, matrix, *store, nullptr, base.c_str()), 1);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Saving matrix to " + base + ".cmt\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - stats.size()), stats);
  expectSetUpMatrix(matrix);
}

TEST_F(ComputeCoefficientMatrix, ALoadedMatrixIsTakenAsItIs) {
  TempDir dir;
  const std::string base = dir.file("stored");
  std::string text;
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) text += (i == j ? "2 " : "0 ");
    text += "\n";
  }
  writeTextFile(base + ".cmt", text);
  matFullRowStatic matrix(12, 12);
  const int timers = timerCount();
  CaptureStdout();
  EXPECT_EQ(computeCoefficientMatrix(*mesh, matrix, *store, base.c_str(), dir.file("x").c_str()),
            0);
  EXPECT_EQ(GetCapturedStdout(), "Loading matrix from " + base +
                                     ".cmt\nMatrix loaded\nCmat: 12/144 entries in 1312 bytes\n");
  EXPECT_EQ(timerCount(), timers);  // no fill
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) ASSERT_EQ(matrix.get(i, j), i == j ? 2.0 : 0.0);
  EXPECT_FALSE(std::ifstream(dir.file("x.cmt")).good());  // not saved again
}

TEST_F(ComputeCoefficientMatrix, AMissingLoadFileEndsTheProcess) {
  // No temporary directory: the child process ends before it could remove one.
  const char* base = "/nonexistent-surfcoef-directory/absent";
  matFullRowStatic matrix(12, 12);
  EXPECT_EXIT(computeCoefficientMatrix(*mesh, matrix, *store, base, nullptr),
              testing::ExitedWithCode(1), "");
}

// A matrix whose storage account passes the int range.
class HugeAccount : public matFullRowStatic {
 public:
  HugeAccount() : matFullRowStatic(1, 1) {}
  void memstat(int64_t& entries, int64_t& nonzeros, int64_t& bytes) override {
    entries += 5000000000LL;
    nonzeros += 3000000000LL;
    bytes += 40000000016LL;
  }
};

TEST(PrintMatrixStats, PrintsTheTrue64BitFigures) {
  HugeAccount matrix;
  CaptureStdout();
  printMatrixStats("Imat", matrix);
  EXPECT_EQ(GetCapturedStdout(), "Imat: 3000000000/5000000000 entries in 40000000016 bytes\n");
}

}  // namespace
