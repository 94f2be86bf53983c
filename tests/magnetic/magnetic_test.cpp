// Sensor files, the secondary field matrix H and the primary dipole field.
#include <gtest/gtest.h>
#include <omp.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/bem_engine.h"
#include "engine/surface_fixtures.h"
#include "magnetic/magnetic.h"
#include "support/assert_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/threadsafe_death_tests.h"

namespace {

using Row = std::array<double, 3>;

// Checks three magnetic computations: reading a sensor table from text, filling the secondary
// field matrix H, and adding the primary dipole field into B. The H tests load a mesh, build a
// 13-point store for it, and pass both with a sensor table to the fill. H has a row per mesh node
// and three columns per sensor, so sensor l owns columns 3l to 3l+2. Values are compared with two
// independent references: a single-triangle quadrature within a tolerance, and plain nested loops
// bit for bit. Death tests pin the text and order of the size checks.
std::unique_ptr<BEMesh> loadMesh(const std::string& name) {
  auto mesh = std::make_unique<BEMesh>(0.2);
  // The check is non-fatal, so a failed load is recorded and the mesh is still returned to the
  // test.
  EXPECT_EQ(mesh->load((std::string(SURFCOEF_TEST_DATA) + "/magnetic/" + name).c_str()), 0);
  return mesh;
}

std::unique_ptr<matRow> sensorTable(const std::vector<Row>& rows) {
  // One row per sensor, with x, y and z in columns 0 to 2; this is the layout whose column count
  // the field functions assert.
  auto sens = std::make_unique<matFullRowStatic>(static_cast<int>(rows.size()), 3);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (int c = 0; c < 3; ++c) sens->set(static_cast<int>(i), c, rows[i][c]);
  }
  return sens;
}

// ---- Sensor file --------------------------------------------------------------

// Loads a sensor file holding text after consuming its first skipLines lines.
std::unique_ptr<matRow> loadSensorText(const std::string& text, int skipLines) {
  TempDir dir;
  const std::string path = dir.file("sensors.txt");
  writeTextFile(path, text);
  FILE* f = std::fopen(path.c_str(), "r");
  EXPECT_NE(f, nullptr);
  char line[256];
  // fgets takes at most 255 characters here, so a longer line would use up more than one of the
  // skipLines steps.
  for (int i = 0; i < skipLines; ++i) EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
  // The returned pointer is owned from here on, and a rejected file arrives as null, which the
  // caller can compare with nullptr.
  std::unique_ptr<matRow> sens(mag_loadSens(f));
  std::fclose(f);
  return sens;
}

// One input text with its expected outcome. rows stays empty when loads is false, because a
// rejected file yields no table at all, not even its good lines.
struct SensorFileCase {
  const char* what;
  std::string text;
  int skipLines;
  bool loads;
  std::vector<Row> rows;
};

// A data line has a leading number that is dropped and three coordinates that are kept: "7 4 5 6"
// gives the row 4, 5, 6. In longData, 7 characters and 1016 blanks fill the first read exactly, so
// "4 5 6 7" is parsed as a new line and gives 5, 6, 7.
TEST(LoadSensors, FileCases) {
  // A data line cut by the 1023-character read: its rest is a line of its own.
  const std::string longData = "1 1 2 3" + std::string(1016, ' ') + "4 5 6 7\n";
  // The first read takes # and 1022 of the x characters. The last x is then read as a line of its
  // own, which is neither comment nor data, so the load fails despite the good line after it.
  const std::string longComment = "#" + std::string(1023, 'x') + "\n1 1 2 3\n";
  const std::vector<SensorFileCase> cases = {
      {"comment, data, empty line, data", "# sensors\n1 0.1 0.2 0.3\n\n2 0 0 0.12\n", 0, true,
       {{0.1, 0.2, 0.3}, {0, 0, 0.12}}},
      {"carriage-return line ends", "1 1 2 3\r\n\r\n2 4 5 6\r\n", 0, true, {{1, 2, 3}, {4, 5, 6}}},
      {"five numbers, the fifth ignored", "1 1 2 3 4\n", 0, true, {{1, 2, 3}}},
      {"starts at the current position", "x y z\n7 4 5 6\n", 1, true, {{4, 5, 6}}},
      {"long data line read in two pieces", longData, 0, true, {{1, 2, 3}, {5, 6, 7}}},
      {"blank-only line", "1 1 2 3\n   \n2 4 5 6\n", 0, false, {}},
      {"comment after leading blanks", "1 1 2 3\n  # note\n", 0, false, {}},
      {"three numbers", "1 1 2 3\n2 4 5\n", 0, false, {}},
      {"only comments", "# one\n# two\n", 0, false, {}},
      {"empty file", "", 0, false, {}},
      {"long comment whose rest is no data", longComment, 0, false, {}},
      {"coordinate nan", "1 1 2 3\n2 nan 5 6\n", 0, false, {}},
      {"coordinate past the double range", "1 1 2 1e400\n", 0, false, {}},
      {"coordinate -inf", "1 1 -inf 3\n", 0, false, {}},
  };
  for (const SensorFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<matRow> sens = loadSensorText(c.text, c.skipLines);
    if (!c.loads) {
      EXPECT_EQ(sens, nullptr);
      continue;
    }
    // Fatal checks guard the loop below: a null table or a wrong row count would otherwise be
    // dereferenced or index past c.rows.
    ASSERT_NE(sens, nullptr);
    ASSERT_EQ(sens->numRows(), static_cast<int>(c.rows.size()));
    ASSERT_EQ(sens->numCols(), 3);
    for (int i = 0; i < sens->numRows(); ++i) {
      // Exact comparison is intended: a decimal in the text has to become the same double as the
      // literal in the case table.
      for (int m = 0; m < 3; ++m) EXPECT_EQ(sens->get(i, m), c.rows[i][m]) << i << "," << m;
    }
  }
}

TEST(LoadSensorsDeathTest, NullFile) {
  // The expected report carries the full signature and the asserted expression, so renaming the
  // parameter f changes this text too.
  EXPECT_DEATH(mag_loadSens(nullptr), assertionPattern("magnetic", "matRow* mag_loadSens(FILE*)", "f"));
}

// ---- Secondary field --------------------------------------------------------

// The 13-point triangle rule: xi, eta, weight.
constexpr double kRule13Table[13][3] = {
    {0.0651301029, 0.0651301029, 0.0533472356},  {0.8697397942, 0.0651301029, 0.0533472356},
    {0.0651301029, 0.8697397942, 0.0533472356},  {0.312865496, 0.0486903154, 0.0771137608},
    {0.6384441885, 0.312865496, 0.0771137608},   {0.0486903154, 0.6384441885, 0.0771137608},
    {0.6384441885, 0.0486903154, 0.0771137608},  {0.312865496, 0.6384441885, 0.0771137608},
    {0.0486903154, 0.312865496, 0.0771137608},   {0.260345966, 0.260345966, 0.1756152574},
    {0.4793080678, 0.260345966, 0.1756152574},   {0.260345966, 0.4793080678, 0.1756152574},
    {0.3333333333, 0.3333333333, -0.1495700444},
};

// The argument order fixes the sign: x cross y gives (0, 0, 1), while y cross x gives (0, 0, -1).
Row cross(const Row& a, const Row& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// H of one linear triangle P (local nodes 0, 1, 2 at eta = 1, zeta = 1,
// xi = 1) with conductivity jump s: s / (4 pi) times the quadrature of
// N_k (R x n) / |R|^3, n the normal times the area element.
std::vector<std::vector<double>> directTriangleField(const std::array<Row, 3>& P, double s,
                                                     const std::vector<Row>& sensors) {
  // Indexed as H[local node][3 * sensor + component], the same column layout as the matrix under
  // test.
  std::vector<std::vector<double>> H(3, std::vector<double>(3 * sensors.size(), 0.0));
  const Row e1 = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
  const Row e2 = {P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
  Row n = cross(e1, e2);
  // The cross product of two edges is twice the area in length. The rule's weights add up to 1
  // within rounding, so the area has to come from n.
  for (double& c : n) c *= 0.5;
  for (const auto& point : kRule13Table) {
    const double xi = point[0], eta = point[1], weight = point[2];
    // The three values add up to 1. For xi = 0.0651301029 and eta = 0.8697397942 they are
    // 0.8697397942, 0.0651301029 and 0.0651301029, so that point lies near local node 0.
    const double N[3] = {eta, 1 - xi - eta, xi};
    Row r{};
    for (int k = 0; k < 3; ++k) {
      // The shape functions that weight the field also interpolate the corners, which gives the
      // position of the quadrature point.
      for (int c = 0; c < 3; ++c) r[c] += N[k] * P[k][c];
    }
    for (int k = 0; k < 3; ++k) {
      for (size_t l = 0; l < sensors.size(); ++l) {
        // R runs from the quadrature point to the sensor. Reversing it would flip the sign of
        // every entry.
        const Row R = {sensors[l][0] - r[0], sensors[l][1] - r[1], sensors[l][2] - r[2]};
        const double dist = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
        const Row field = cross(R, n);
        // The cubed distance in the divisor requires sensors that do not coincide with a
        // quadrature point.
        const double scale = s / (4 * M_PI) * weight * N[k] / (dist * dist * dist);
        for (int m = 0; m < 3; ++m) H[k][3 * l + m] += scale * field[m];
      }
    }
  }
  return H;
}

// Compares the fill with the direct quadrature on one element, where each mesh node receives
// exactly one element's contribution.
TEST(SecondaryField, OneTriangleMatchesDirectQuadrature) {
  std::unique_ptr<BEMesh> mesh = loadMesh("triangle");
  mesh->m_sigma[2] = 1.0;  // inside
  mesh->m_sigma[1] = 0.25;  // outside
  std::unique_ptr<GPStore> store(createGPStore(*mesh, 13));
  const std::vector<Row> sensors = {{0.2, 0.3, 1.5}, {-0.5, 0.2, -0.8}};
  std::unique_ptr<matRow> sens = sensorTable(sensors);
  // Three nodes by three components for each of the two sensors.
  matFullRowStatic H(3, 6);
  const double before = 0.25;  // H is added to, not cleared
  for (int o = 0; o < 3; ++o) {
    for (int j = 0; j < 6; ++j) H.set(o, j, before);
  }
  mag_secondary(*mesh, *store, sens.get(), H);

  // These corners have to repeat the nodes of the triangle mesh in local order, since the
  // reference does not read the mesh.
  const std::array<Row, 3> P = {Row{0, 0, 0}, Row{1, 0.2, 0.1}, Row{0.1, 1, 0.3}};
  // The jump is inside minus outside, 1.0 - 0.25 = 0.75.
  const auto expected = directTriangleField(P, 0.75, sensors);
  for (int o = 0; o < 3; ++o) {
    for (int j = 0; j < 6; ++j) {
      // A lower bound far above the 1e-14 tolerance below, so an entry that was never filled
      // cannot pass as close enough.
      EXPECT_GT(std::fabs(expected[o][j]), 1e-5) << o << "," << j;  // every entry is checked
      // Accumulating on top of 0.25 rounds by about 3e-17 per addition, well inside the tolerance.
      EXPECT_NEAR(H.get(o, j) - before, expected[o][j], 1e-14) << o << "," << j;
    }
  }
}

TEST(SecondaryField, EqualConductivitiesContributeExactlyZero) {
  // Element 0 (nodes 0..2) lies on a boundary with a conductivity jump,
  // element 1 (nodes 3..5) on one with the same conductivity on both sides.
  std::unique_ptr<BEMesh> mesh = loadMesh("two_patches");
  std::unique_ptr<GPStore> store(createGPStore(*mesh, 13));
  std::unique_ptr<matRow> sens = sensorTable({{0.2, 0.3, 2.0}});
  matFullRowStatic H(6, 3);
  // The fill adds to what is there, so the exact zeros expected below need a cleared start.
  H.clear();
  mag_secondary(*mesh, *store, sens.get(), H);
  for (int o = 0; o < 3; ++o) {
    EXPECT_NE(H.get(o, 0), 0.0) << o;
    EXPECT_NE(H.get(o, 1), 0.0) << o;
  }
  for (int o = 3; o < 6; ++o) {
    // The conductivity jump is a factor of each contribution, so a jump of zero leaves exactly
    // zero and no tolerance is needed.
    for (int m = 0; m < 3; ++m) EXPECT_EQ(H.get(o, m), 0.0) << o << "," << m;
  }
}

// Each line ends in a carriage return and the last one gets no line feed, so whatever is printed
// next starts on the same terminal line.
TEST(SecondaryField, PrintsOneProgressLinePerElement) {
  std::unique_ptr<BEMesh> mesh = loadMesh("two_patches");
  std::unique_ptr<GPStore> store(createGPStore(*mesh, 13));
  std::unique_ptr<matRow> sens = sensorTable({{0.2, 0.3, 2.0}});
  matFullRowStatic H(6, 3);
  testing::internal::CaptureStdout();
  mag_secondary(*mesh, *store, sens.get(), H);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "processing element 0 of 2 ...    \rprocessing element 1 of 2 ...    \r");
}

// The forward model's field matrix closes its line; surfcoef's leaves it to
// the matrix file's report.
TEST(SecondaryField, RowsCloseTheirProgressLineAsAsked) {
  std::unique_ptr<BEMesh> mesh = loadMesh("two_patches");
  std::unique_ptr<GPStore> store(createGPStore(*mesh, 13));
  std::unique_ptr<matRow> sens = sensorTable({{0.2, 0.3, 2.0}});
  const std::string elements =
      "processing element 0 of 2 ...    \rprocessing element 1 of 2 ...    \r";
  for (const auto close : {ProgressLine::Close::kLineEnd, ProgressLine::Close::kNothing}) {
    matFullRowStatic H(6, 3);
    testing::internal::CaptureStdout();
    // Starting at row 0 with 6 rows covers all nodes of the mesh, so the two passes differ in
    // nothing but the closing character.
    mag_secondaryRows(*mesh, *store, sens.get(), H, 0, close);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              elements + (close == ProgressLine::Close::kLineEnd ? "\n" : ""));
  }
}

// H as the plain loops over the elements, the store points, the local nodes
// and the sensors, every value added through add.
void secondaryFieldLoops(BEMesh& mesh, GPStore& store, matRow& sens, matRow& H) {
  const int nodes = mesh.nodesPerElem();
  std::vector<double> X(nodes), Y(nodes), Z(nodes);
  for (int e = 0; e < mesh.numElements(); ++e) {
    // Inner minus outer, the same sign convention as the 0.75 in the single-triangle test.
    const double s = mesh.innerSigElem(e) - mesh.outerSigElem(e);
    mesh.getElemCoord(e, X.data(), Y.data(), Z.data());
    for (int p = 0; p < store.count; ++p) {
      const GaussPoint& point = *store.points[p];
      const Row r = {point.interpolate(X.data()), point.interpolate(Y.data()),
                     point.interpolate(Z.data())};
      Row n;
      point.normal(X.data(), Y.data(), Z.data(), n[0], n[1], n[2]);
      for (int k = 0; k < nodes; ++k) {
        // Neighbouring elements share nodes, so a row collects contributions from several
        // elements, and the order of these additions is part of the expected bits.
        const int o = mesh.elemNode(e, k);
        // The grouping matters: multiplying weight, shape function and jump before dividing rounds
        // in one particular way, and a regrouped product could differ in the last bit.
        const double a = (point.weight * point.N[k] * s) / 12.566370614359172;
        for (int l = 0; l < sens.numRows(); ++l) {
          const Row R = {sens.get(l, 0) - r[0], sens.get(l, 1) - r[1], sens.get(l, 2) - r[2]};
          // Mathematically the same as dividing by the cubed square root in directTriangleField,
          // but not necessarily the same bits.
          const double F = a / std::pow(R[0] * R[0] + R[1] * R[1] + R[2] * R[2], 1.5);
          H.add(o, 3 * l, (R[1] * n[2] - R[2] * n[1]) * F);
          H.add(o, 3 * l + 1, (R[2] * n[0] - R[0] * n[2]) * F);
          H.add(o, 3 * l + 2, (R[0] * n[1] - R[1] * n[0]) * F);
        }
      }
    }
  }
}

// Sensor ranges of any number of threads, each adding into its own columns
// of the row arrays, give the bits of the plain loops, with more threads
// than sensors too.
TEST(SecondaryField, ThreadsGiveTheBitsOfThePlainLoops) {
  BEMesh mesh(0.2);
  ASSERT_EQ(mesh.load(SURFCOEF_SAMPLE_DATA "/sample"), 0);
  setShellConductivities(mesh);
  std::unique_ptr<GPStore> store(createGPStore(mesh, 13));
  const int saved = omp_get_max_threads();
  // Two sensors leave some of four threads without work, and eleven do not divide evenly among
  // four.
  for (int sensors : {2, 11}) {
    std::vector<Row> positions;
    for (int l = 0; l < sensors; ++l) {
      // Sensors wind around a circle of radius 1.1 while z climbs by 0.2: sensor 0 is at (1.1, 0,
      // -1) and sensor 10 is at height 1.
      positions.push_back({1.1 * std::cos(l * 0.9), 1.1 * std::sin(l * 0.9), 0.2 * l - 1.0});
    }
    std::unique_ptr<matRow> sens = sensorTable(positions);
    matFullRowStatic loops(mesh.numNodes(), 3 * sensors);
    secondaryFieldLoops(mesh, *store, *sens, loops);
    for (int threads : {1, 4}) {
      matFullRowStatic threaded(mesh.numNodes(), 3 * sensors);
      omp_set_num_threads(threads);
      // Captured just to keep the progress lines out of the test output; the text is discarded.
      testing::internal::CaptureStdout();
      mag_secondary(mesh, *store, sens.get(), threaded);
      testing::internal::GetCapturedStdout();
      // The thread count is process-wide, so it is restored before the fatal comparisons below can
      // leave the test early.
      omp_set_num_threads(saved);
      for (int o = 0; o < mesh.numNodes(); ++o) {
        for (int j = 0; j < 3 * sensors; ++j) {
          const double a = loops.get(o, j), b = threaded.get(o, j);
          // Comparing bytes is stricter than ==, which would accept 0.0 against -0.0.
          ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
              << sensors << " sensors, " << threads << " threads, " << o << "," << j;
        }
      }
    }
  }
}

// Sends standard output, unbuffered, to standard error, so that a death test
// also sees any progress line printed before the assertion.
void progressToStderr() {
  // Anything still buffered has to leave through the old descriptor before it is replaced.
  std::fflush(stdout);
  // An abort need not flush stdio buffers, so without this a progress line printed before the
  // assertion could be lost unseen.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // The redirection lasts for the rest of the process, which is why this is called inside the
  // death test statement, in the child process.
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Sizes for one call and the text of the first condition they violate, even when they violate
// several.
struct SizeCase {
  const char* what;
  int sensCols;
  int hRows;
  int hCols;
  const char* condition;
};

// Cases with two wrong sizes reveal the order. A 4-column sensor table with a 2 x 4 H reports the
// sensor columns, and a 2 x 2 H reports its width before its height.
TEST(SecondaryFieldDeathTest, SizesAreCheckedInOrderBeforeAnyElement) {
  const char* function = "void mag_secondary(BEMesh&, GPStore&, matRow*, matRow&)";
  const char* sensCols = "sens->numCols() == 3";
  const char* width = "H.numCols() == 3 * sens->numRows()";
  const char* height = "H.numRows() == mesh.numNodes()";
  // One sensor, a mesh of 3 nodes: H must be 3 x 3.
  const std::vector<SizeCase> cases = {
      {"sensor table of 2 columns", 2, 3, 3, sensCols},
      {"sensor table of 4 columns, H wrong too", 4, 2, 4, sensCols},
      {"H too wide", 3, 3, 4, width},
      {"H too narrow and too low", 3, 2, 2, width},
      {"H too low", 3, 2, 3, height},
      {"H too high", 3, 4, 3, height},
  };
  std::unique_ptr<BEMesh> mesh = loadMesh("triangle");
  std::unique_ptr<GPStore> store(createGPStore(*mesh, 13));
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    matFullRowStatic sens(1, c.sensCols);
    matFullRowStatic H(c.hRows, c.hCols);
    // No carriage return, hence no progress line, may precede the report.
    EXPECT_DEATH(
        {
          progressToStderr();
          mag_secondary(*mesh, *store, &sens, H);
        },
        "^[^\r]*" + assertionPattern("magnetic", function, c.condition));
  }
}

// Consecutive shares of the rows, each filled on its own, hold the bits of
// the whole H's rows, and each prints the whole fill's progress lines.
TEST(SecondaryField, RowSharesHoldTheBitsOfTheWholeMatrix) {
  BEMesh mesh(0.2);
  ASSERT_EQ(mesh.load(SURFCOEF_SAMPLE_DATA "/sample"), 0);
  setShellConductivities(mesh);
  std::unique_ptr<GPStore> store(createGPStore(mesh, 13));
  std::unique_ptr<matRow> sens = sensorTable({{1.1, 0.0, 0.1}, {0.0, -1.2, 0.3}, {0.2, 0.1, 1.1}});
  const int n = mesh.numNodes();
  matFullRowStatic whole(n, sens->numRows() * 3);
  testing::internal::CaptureStdout();
  mag_secondary(mesh, *store, sens.get(), whole);
  const std::string progress = testing::internal::GetCapturedStdout();
  // The shares are row 0, rows 1 to 99, rows 100 to n - 8 and the last 7 rows, so together they
  // cover each row once. This needs a mesh of more than 107 nodes.
  const std::vector<int> bounds = {0, 1, 100, n - 7, n};
  for (size_t s = 0; s + 1 < bounds.size(); ++s) {
    matFullRowStatic share(bounds[s + 1] - bounds[s], whole.numCols());
    testing::internal::CaptureStdout();
    // The fifth argument is the node held by the share's row 0. Leaving the line open matches
    // mag_secondary, so the two captured texts can be equal.
    mag_secondaryRows(mesh, *store, sens.get(), share, bounds[s], ProgressLine::Close::kNothing);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), progress);
    for (int i = 0; i < share.numRows(); ++i) {
      for (int j = 0; j < share.numCols(); ++j) {
        const double a = whole.get(bounds[s] + i, j), b = share.get(i, j);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << bounds[s] + i << "," << j;
      }
    }
  }
}

// ---- Primary field ------------------------------------------------------------

struct PrimaryCase {
  const char* what;
  // The expected additions follow x cross R / (4 pi |R|^3), whose x component is zero; that is why
  // the case stores additions for y and z alone.
  Row sensor;
  Dipole dipole;
  double addedY;
  double addedZ;
};

TEST(PrimaryField, UnitDipoleAlongX) {
  // In the second case R = (1, 2, 2) - (1, 0, 0) = (0, 2, 2), and x cross R = (0, -2, 2), hence
  // -far and far. The dipole's last three numbers are 0, 3, 0 there, yet the expected field is
  // still that of a unit dipole along x.
  const double invFourPi = 1 / (4 * M_PI);
  const double far = 2 * invFourPi / std::pow(8.0, 1.5);  // |R| = sqrt(8), R = (0, 2, 2)
  const std::vector<PrimaryCase> cases = {
      {"sensor above the dipole", {0, 0, 1}, {0, 0, 0, 1, 0, 0}, -invFourPi, 0.0},
      {"moment not used", {1, 2, 2}, {1, 0, 0, 0, 3, 0}, -far, far},
  };
  for (const PrimaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<matRow> sens = sensorTable({c.sensor});
    matFullRowStatic B(1, 3);
    // Nonzero starting values show that the field is added to B and that the x column keeps its
    // value exactly.
    B.set(0, 0, 7.0);
    B.set(0, 1, 0.5);
    B.set(0, 2, 0.5);
    // mag_primary takes a non-const reference, so the const case needs a copy.
    Dipole dipole = c.dipole;
    mag_primary(dipole, sens.get(), B);
    EXPECT_EQ(B.get(0, 0), 7.0);
    // The tolerance is about one rounding step: doubles just above 0.5 are 1.1e-16 apart, those
    // just below 5.6e-17.
    EXPECT_NEAR(B.get(0, 1), 0.5 + c.addedY, 1e-16);
    EXPECT_NEAR(B.get(0, 2), 0.5 + c.addedZ, 1e-16);
  }
}

TEST(PrimaryFieldDeathTest, SizePreconditions) {
  const char* function = "void mag_primary(Dipole&, matRow*, matRow&)";
  Dipole dipole{0, 0, 0, 1, 0, 0};
  // Each call below pairs one wrong matrix with a correct one, so a single condition can fail.
  matFullRowStatic sens(1, 3), wrongSens(1, 2), B(1, 3), wrongB(1, 4);
  EXPECT_DEATH(mag_primary(dipole, &wrongSens, B),
               assertionPattern("magnetic", function, "sens->numCols()==3"));
  EXPECT_DEATH(mag_primary(dipole, &sens, wrongB),
               assertionPattern("magnetic", function, "B.numCols()==3"));
}

}  // namespace
