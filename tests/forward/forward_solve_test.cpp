// The forward solve on small models: the dense LU system, potentials and
// fields against the exact solution of a sphere and of three shells, the
// strict shapes of surfcoef's matrix files, the checks before a computation,
// and the output files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>

#include "engine/bem_engine.h"
#include "forward/sphere_models.h"
#include "geometry/constants.h"
#include "support/assert_text.h"
#include "support/temp_dir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- Dense system -------------------------------------------------------------

void setRows(DenseSystem& system, const std::vector<std::vector<double>>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) system.matrix().set(i, j, rows[i][j]);
  }
}

TEST(DenseSystem, SolvesSeveralRightHandSidesOfANonSymmetricSystemAtOnce) {
  // A zero leading entry needs a row exchange; A is far from its transpose.
  const std::vector<std::vector<double>> A = {{0, 2, 1}, {1, 1, 0}, {3, 0, 1}};
  const std::vector<std::vector<double>> x = {{1, 2, 3}, {-1, 0, 2}};
  DenseSystem system(3);
  setRows(system, A);
  ASSERT_EQ(system.factorize(), 0);
  std::vector<double> columns;
  for (const auto& xk : x) {
    for (int i = 0; i < 3; ++i) columns.push_back(A[i][0] * xk[0] + A[i][1] * xk[1] + A[i][2] * xk[2]);
  }
  system.solve(columns, 2);
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(columns[3 * k + i], x[k][i], 1e-14) << k << " " << i;
  }
}

TEST(DenseSystem, RefusesASingularMatrix) {
  DenseSystem system(3);
  setRows(system, {{1, 2, 3}, {2, 4, 6}, {0, 1, 1}});
  CaptureStdout();
  EXPECT_EQ(system.factorize(), 1);
  EXPECT_TRUE(contains(GetCapturedStdout(), "The coefficient matrix is singular"));
  EXPECT_FALSE(system.factorized());
}

// ---- Matrix files ---------------------------------------------------------------

TEST(ReadMatrixExact, ReadsExactlyTheShapeAndRefusesAnyOther) {
  struct Case {
    const char* text;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {"1 2 3 \n4 5 6 \n", nullptr},
      {"1 2 3\n4\t5 6", nullptr},  // blanks and the final line end do not matter
      {"1 2 3 \n4 5 6 \n7 8 9 \n", "m.cmt: more than 2 rows\n"},
      {"1 2 3 \n4 5 6 \n\n", "m.cmt: more than 2 rows\n"},
      {"1 2 3 \n", "m.cmt: 1 rows, expected 2\n"},
      {"", "m.cmt: 0 rows, expected 2\n"},
      {"1 2 3 4 \n4 5 6 \n", "m.cmt: row 1 has more than 3 values\n"},
      {"1 2 3 \n4 5 \n6 \n", "m.cmt: row 2 has 2 values, expected 3\n"},
      {"1 2 x \n4 5 6 \n", "m.cmt: row 1, entry 3 is not a number\n"},
      {"1 2 3 \n4 5 6x \n", "m.cmt: row 2, entry 3 is not a number\n"},
      {"1 2 3 \n4 nan 6 \n", "m.cmt: row 2, entry 2 is not a finite number\n"},
  };
  TempDir dir;
  const std::string name = dir.file("m");
  for (const Case& c : cases) {
    writeTextFile(name + ".cmt", c.text);
    matFullRowStatic matrix(2, 3);
    CaptureStdout();
    int status = readMatrixExact(matrix, name, "cmt");
    std::string out = GetCapturedStdout();
    if (!c.message) {
      EXPECT_EQ(status, 0) << c.text << out;
      EXPECT_EQ(matrix.get(0, 2), 3.0);
      EXPECT_EQ(matrix.get(1, 0), 4.0);
      continue;
    }
    EXPECT_EQ(status, 1) << c.text;
    EXPECT_TRUE(contains(out, dir.path() + "/" + c.message)) << c.text << "\n" << out;
  }
}

TEST(ReadMatrixExact, ReportsAMissingFile) {
  TempDir dir;
  matFullRowStatic matrix(2, 2);
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(readMatrixExact(matrix, dir.file("none"), "imt"), 1);
  GetCapturedStdout();
  EXPECT_EQ(GetCapturedStderr(),
            "Failed to open " + dir.file("none") + ".imt: No such file or directory\n");
}

// ---- Checks ---------------------------------------------------------------------

std::unique_ptr<BEMesh> loadFixture(const std::string& path) {
  std::unique_ptr<BEMesh> mesh(new BEMesh(0.2));
  CaptureStdout();
  EXPECT_EQ(mesh->load(path.c_str()), 0) << path;
  GetCapturedStdout();
  return mesh;
}

// Runs a check with its message captured.
template <typename Check>
int runCheck(Check check, std::string& out) {
  CaptureStdout();
  int status = check();
  out = GetCapturedStdout();
  return status;
}

TEST(ForwardChecks, RefusesElementsWithoutShapeFunctions) {
  std::unique_ptr<BEMesh> ten = loadFixture(SURFCOEF_TEST_DATA "/forward/ten");
  std::unique_ptr<BEMesh> tetra = loadFixture(SURFCOEF_TEST_DATA "/cli/tetra");
  std::string out;
  EXPECT_EQ(runCheck([&] { return checkElementType(*ten); }, out), 1);
  EXPECT_EQ(out, "Elements of 10 nodes are not supported (only 3- and 6-node triangles)\n");
  EXPECT_EQ(runCheck([&] { return checkElementType(*tetra); }, out), 0);
  EXPECT_EQ(out, "");
}

TEST(ForwardChecks, RefusesANodeWithoutConductivity) {
  std::unique_ptr<BEMesh> tetra = loadFixture(SURFCOEF_TEST_DATA "/cli/tetra");
  std::string out;
  EXPECT_EQ(runCheck([&] { return checkConductivities(*tetra); }, out), 0);
  tetra->m_sigma[1] = 0.0;  // the tetrahedron's inside; its outside is region 0
  EXPECT_EQ(runCheck([&] { return checkConductivities(*tetra); }, out), 1);
  EXPECT_EQ(out, "Node 1 has conductivity 0 on both sides: its potential is not defined\n");
}

// Three spheres of grade 0, radii 1, 0.92, 0.87, written once for the checks.
class ShellChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    writeSpheres(dir_->path(), {"-g", "0"}, "linear");
    writeSpheres(dir_->path(), {"-g", "0", "-q"}, "quadratic");
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::unique_ptr<BEMesh> shells(const char* name) {
    return loadShells(dir_->path() + "/" + name, threeShells());
  }
  static TempDir* dir_;
};
TempDir* ShellChecks::dir_ = nullptr;

TEST_F(ShellChecks, InterfaceNeedsNodesNumberedBoundaryByBoundary) {
  std::unique_ptr<BEMesh> interleaved = loadFixture(SURFCOEF_TEST_DATA "/forward/interleaved");
  std::string out;
  EXPECT_EQ(runCheck([&] { return checkInterface(*interleaved, 0); }, out), 1);
  EXPECT_EQ(out, "Node 2 comes before the last node of boundary 1 but does not lie on it: the "
                 "modified equations need the nodes numbered boundary by boundary\n");
  std::unique_ptr<BEMesh> mesh = shells("linear");
  for (int interface : {0, 1, 2}) {
    EXPECT_EQ(runCheck([&] { return checkInterface(*mesh, interface); }, out), 0) << out;
  }
}

TEST_F(ShellChecks, InterfaceNeedsConductivityInsideIt) {
  std::unique_ptr<BEMesh> mesh = shells("linear");
  mesh->m_sigma[3] = 0.0;  // inside the innermost sphere
  std::string out;
  // The skull side keeps the interface's nodes defined in the whole mesh.
  EXPECT_EQ(runCheck([&] { return checkConductivities(*mesh); }, out), 0) << out;
  EXPECT_EQ(runCheck([&] { return checkInterface(*mesh, 2); }, out), 1);
  EXPECT_EQ(out, "Node 25 has conductivity 0 on both sides once the outside of boundary 3 is "
                 "set to 0: the modified equations are not defined\n");
}

TEST_F(ShellChecks, SolidAngleOfABoundaryIsFourPiInsideAndZeroOutside) {
  struct Case {
    double radius;  // along a direction that meets no node
    double expected;
  };
  const Case cases[] = {{0.0, kFourPi}, {0.6, kFourPi}, {0.9, 0.0}, {3.0, 0.0}};
  const Point3 u = dipoleDirection();
  for (const char* name : {"linear", "quadratic"}) {
    std::unique_ptr<BEMesh> mesh = shells(name);
    for (const Case& c : cases) {
      Dipole dip = {c.radius * u.x, c.radius * u.y, c.radius * u.z, 0, 0, 1};
      EXPECT_NEAR(boundarySolidAngle(*mesh, 2, dip), c.expected, 1e-9) << name << " " << c.radius;
    }
  }
}

TEST_F(ShellChecks, RefusesDipolesOnANodeNotFiniteOrOutsideTheInterface) {
  std::unique_ptr<BEMesh> mesh = shells("quadratic");
  double x, y, z;
  mesh->getNodeCoord(40, x, y, z);  // a node of the outer sphere
  const Point3 u = dipoleDirection();
  const Dipole inside = {0.5 * u.x, 0.5 * u.y, 0.5 * u.z, 0, 0, 1};
  const Dipole skull = {0.9 * u.x, 0.9 * u.y, 0.9 * u.z, 0, 0, 1};
  struct Case {
    Dipole second;
    int interface;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {inside, 2, nullptr},
      {skull, -1, nullptr},  // without the modified equations any place off the nodes
      {skull, 2, "Dipole 2 does not lie inside boundary 3, the interface of the modified "
                 "equations\n"},
      {{3 * u.x, 3 * u.y, 3 * u.z, 0, 0, 1}, 0,
       "Dipole 2 does not lie inside boundary 1, the interface of the modified equations\n"},
      {{x, y, z, 1, 0, 0}, -1, "Dipole 2 lies on node 41: its potential there is infinite\n"},
      {{0, 0, 0, NAN, 0, 0}, -1,
       "Dipole 2 has a position or moment that is not a finite number\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    int status = runCheck([&] { return checkDipoles(*mesh, {inside, c.second}, c.interface); }, out);
    EXPECT_EQ(status, c.message ? 1 : 0) << out;
    EXPECT_EQ(out, c.message ? c.message : "");
  }
}

// ---- Solutions against the exact ones -------------------------------------------

struct SolvedModel {
  std::vector<TestDipole> tests;
  std::vector<Accuracy> accuracy;
  DipoleColumns potentials;
  DipoleColumns field;
};

// Solves the dipoles of the given eccentricities on a spheregen mesh.
SolvedModel solve(const std::string& meshPath, const SphereShells& shells,
                  const std::vector<double>& eccentricities, ForwardSettings settings,
                  bool modified, bool withSensors) {
  std::unique_ptr<BEMesh> mesh = loadShells(meshPath, shells);
  std::unique_ptr<matRow> sensors;
  if (withSensors) sensors = loadSensorFile(meshPath + ".sens");
  settings.sensors = sensors.get();
  SolvedModel solved;
  solved.tests = testDipoles(eccentricities, shells.radii.back());
  std::vector<Dipole> dipoles = plainDipoles(solved.tests);
  CaptureStdout();
  {
    ForwardModel model(*mesh);
    EXPECT_EQ(model.prepare(settings), 0);
    model.solvePotentials(dipoles, modified, solved.potentials);
    if (sensors) model.totalField(dipoles, solved.potentials, solved.field);
  }
  GetCapturedStdout();
  solved.accuracy = measureAccuracy(*mesh, shells, solved.tests, solved.potentials,
                                    sensors ? &solved.field : nullptr, sensors.get());
  return solved;
}

class SphereSolutions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Sensors well away from the surface, where the field matrix's fixed
    // rule is accurate on elements this large.
    writeSpheres(dir_->path(), {"-g", "1", "-q", "-r", "1", "-s", "30", "-R", "2"}, "sphere");
    writeSpheres(dir_->path(), {"-g", "1", "-q"}, "shells");
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string path(const char* name) { return dir_->path() + "/" + name; }
  // The three shells and surfcoef's matrices of them with -o interface, in files.
  static void writeSurfcoefMatrices(TempDir& files, const char* interface) {
    for (const char* ext : {"bei", "bee", "bec"}) {
      writeTextFile(files.file(std::string("shells.") + ext),
                    readWholeFile(path("shells") + "." + ext));
    }
    ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/surfcoef", "surfcoef",
                                {"-o", interface, "shells", "1=1.0", "2=0.0125", "3=1.0"},
                                files.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  static TempDir* dir_;
};
TempDir* SphereSolutions::dir_ = nullptr;

TEST_F(SphereSolutions, HomogeneousSpherePotentialAndFieldAreExact) {
  const SphereShells sphere = {{1.0}, {0.33}};
  ForwardSettings settings;
  SolvedModel solved = solve(path("sphere"), sphere, {0.1, 0.5}, settings, false, true);
  for (size_t d = 0; d < solved.tests.size(); ++d) {
    // Measured: RDM 0.0002 to 0.0008, MAG 1.0008 to 1.0012, field 0.026 and 0.015.
    EXPECT_LE(solved.accuracy[d].rdm, 0.002) << d;
    EXPECT_NEAR(solved.accuracy[d].mag, 1.0, 0.003) << d;
    if (!solved.tests[d].radial) {
      EXPECT_LE(solved.accuracy[d].field, 0.04) << d;
    }
  }
}

TEST_F(SphereSolutions, ThreeShellsWithAndWithoutTheModifiedEquations) {
  struct Case {
    bool modified;
    double rdm;
    double magError;
  };
  // Measured at eccentricity 0.5: modified RDM 0.012, MAG 0.981; plain RDM
  // 0.044 (radial) and 0.053 (tangential), MAG 1.018 and 1.032.
  const Case cases[] = {{true, 0.02, 0.03}, {false, 0.08, 0.05}};
  for (const Case& c : cases) {
    ForwardSettings settings;
    settings.interface = 2;
    SolvedModel solved = solve(path("shells"), threeShells(), {0.5}, settings, c.modified, false);
    for (const Accuracy& a : solved.accuracy) {
      EXPECT_LE(a.rdm, c.rdm) << c.modified;
      EXPECT_NEAR(a.mag, 1.0, c.magError) << c.modified;
    }
  }
}

// The modified equations solve for the potential less that of the inner
// problem, which the solve adds back on the interface and inside it.
TEST_F(SphereSolutions, ModifiedEquationsGiveThePotentialOnTheInnerSurface) {
  ForwardSettings settings;
  settings.interface = 2;
  const SphereShells shells = threeShells();
  std::unique_ptr<BEMesh> mesh = loadShells(path("shells"), shells);
  SolvedModel solved = solve(path("shells"), shells, {0.5}, settings, true, false);
  for (int d = 0; d < 2; ++d) {
    std::vector<double> numeric, exact;
    surfacePotentials(*mesh, shells, solved.tests[d].dipole, solved.potentials, d, 2, numeric,
                      exact);
    // Measured: RDM 0.0010 and 0.0009, MAG 1.003 (without the inner
    // problem's potential: RDM 1.99, MAG 0.09).
    EXPECT_LE(errorRDM(numeric, exact), 0.003) << d;
    EXPECT_NEAR(errorMAG(numeric, exact), 1.0, 0.01) << d;
  }
}

TEST_F(SphereSolutions, FilesOfSurfcoefGiveTheInMemorySolution) {
  TempDir files;
  ASSERT_NO_FATAL_FAILURE(writeSurfcoefMatrices(files, "3"));
  ForwardSettings settings;
  settings.interface = 2;
  settings.source = MatrixSource::kAsWritten;
  SolvedModel memory = solve(path("shells"), threeShells(), {0.5}, settings, true, false);
  settings.source = MatrixSource::kFiles;
  settings.matrixName = files.file("shells");
  SolvedModel loaded = solve(path("shells"), threeShells(), {0.5}, settings, true, false);
  double largest = 0.0;
  for (double v : memory.potentials.values) largest = std::fmax(largest, std::fabs(v));
  ASSERT_EQ(loaded.potentials.values.size(), memory.potentials.values.size());
  for (size_t k = 0; k < memory.potentials.values.size(); ++k) {
    EXPECT_NEAR(loaded.potentials.values[k], memory.potentials.values[k], 1e-4 * largest) << k;
  }
}

// Matrices written for another interface do not fit: the inner matrix of
// -o 2 has the nodes of two spheres.
TEST_F(SphereSolutions, FilesOfAnotherInterfaceAreRefusedByName) {
  TempDir files;
  ASSERT_NO_FATAL_FAILURE(writeSurfcoefMatrices(files, "2"));
  std::unique_ptr<BEMesh> mesh = loadShells(path("shells"), threeShells());
  ForwardModel model(*mesh);
  ForwardSettings settings;
  settings.source = MatrixSource::kFiles;
  settings.matrixName = files.file("shells");
  settings.interface = 2;
  CaptureStdout();
  EXPECT_EQ(model.prepare(settings), 1);
  EXPECT_TRUE(contains(GetCapturedStdout(), files.file("shells") + ".imt: row 1 has more than 162 values\n"));
}

// The model holds the engine's state of the modified equations only while
// it lives, so models can follow one another in one process.
TEST_F(SphereSolutions, ModelReleasesTheStateOfTheModifiedEquations) {
  std::unique_ptr<BEMesh> mesh = loadShells(path("shells"), threeShells());
  for (int round = 0; round < 2; ++round) {
    ForwardModel model(*mesh);
    ForwardSettings settings;
    settings.source = MatrixSource::kFiles;  // a missing file fails before any fill
    settings.matrixName = dir_->file("none");
    settings.interface = 2;
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(model.prepare(settings), 1);
    GetCapturedStdout();
    GetCapturedStderr();
  }
  EXPECT_EQ(ipaState.imesh, nullptr);
}

// ---- Preconditions --------------------------------------------------------------

TEST(ForwardModelDeathTest, SolvingNeedsAPreparedModel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::unique_ptr<BEMesh> tetra = loadFixture(SURFCOEF_TEST_DATA "/cli/tetra");
  ForwardModel model(*tetra);
  std::vector<Dipole> dipoles = {{0, 0, 0, 0, 0, 1}};
  DipoleColumns potentials;
  EXPECT_DEATH(model.solvePotentials(dipoles, false, potentials),
               assertionPattern("forward_model",
                                "void ForwardModel::solvePotentials(std::vector<Dipole>&, bool, "
                                "DipoleColumns&)",
                                "system_ && system_->factorized()"));
}

// The engine's state of the modified equations has room for one inner mesh.
TEST(ForwardModelDeathTest, OneModelWithTheModifiedEquationsAtATime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::unique_ptr<BEMesh> nested = loadFixture(SURFCOEF_TEST_DATA "/forward/interleaved");
  ForwardSettings settings;
  settings.interface = 1;
  EXPECT_DEATH(
      {
        ipaState.imesh = new BESubMesh(*nested, 1, 2);  // as another living model leaves it
        ForwardModel model(*nested);
        model.prepare(settings);
      },
      assertionPattern("forward_model", "int ForwardModel::prepare(const ForwardSettings&)",
                       "!ipaState.imesh"));
}

// ---- Output files ----------------------------------------------------------------

DipoleColumns columns(int rows, int dipoles) {
  DipoleColumns c;
  c.resize(rows, dipoles);
  for (int d = 0; d < dipoles; ++d) {
    for (int r = 0; r < rows; ++r) c.at(r, d) = 10 * d + r + 1;
  }
  return c;
}

TEST(SolutionFiles, PotentialsByNodeAndFieldsBySensor) {
  TempDir dir;
  DipoleColumns potentials = columns(3, 2);  // 3 nodes, 2 dipoles
  DipoleColumns field = columns(6, 2);       // 2 sensors
  CaptureStdout();
  ASSERT_EQ(writeSolutionFiles(dir.file("out"), potentials, &field), 0);
  GetCapturedStdout();
  EXPECT_EQ(readWholeFile(dir.file("out.pot")), "1 11 \n2 12 \n3 13 \n");
  EXPECT_EQ(readWholeFile(dir.file("out.bfd")), "1 2 3 11 12 13 \n4 5 6 14 15 16 \n");
  EXPECT_NE(access(dir.file("out.pot.tmp").c_str(), F_OK), 0);
}

TEST(SolutionFiles, FailedFileLeavesNoFileWrittenOrReplaced) {
  TempDir dir;
  writeTextFile(dir.file("out.pot"), "old\n");
  ASSERT_EQ(symlink("/dev/full", dir.file("out.bfd.tmp").c_str()), 0);
  DipoleColumns potentials = columns(3, 1);
  DipoleColumns field = columns(3, 1);
  CaptureStdout();
  EXPECT_EQ(writeSolutionFiles(dir.file("out"), potentials, &field), 1);
  EXPECT_TRUE(contains(GetCapturedStdout(), "Failed to write " + dir.file("out.bfd.tmp")));
  EXPECT_EQ(readWholeFile(dir.file("out.pot")), "old\n");
  for (const char* name : {"out.bfd", "out.pot.tmp", "out.bfd.tmp"}) {
    EXPECT_NE(access(dir.file(name).c_str(), F_OK), 0) << name;
  }
}

}  // namespace
