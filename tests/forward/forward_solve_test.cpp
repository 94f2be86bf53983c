// The forward solve on small models: potentials and fields against the
// exact solution of a sphere and of three shells, surfcoef's matrix files
// refused by name, the checks before a computation, models with the
// isolated problem approach side by side, and the output files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "engine/bem_engine.h"
#include "forward/forward_checks.h"
#include "forward/forward_files.h"
#include "forward/sphere_models.h"
#include "geometry/constants.h"
#include "geometry/triangle_shape.h"
#include "solver/dense_system.h"
#include "support/assert_text.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/threadsafe_death_tests.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;


// ---- Checks ---------------------------------------------------------------------

std::unique_ptr<BEMesh> loadFixture(const std::string& path) {
  std::unique_ptr<BEMesh> mesh(new BEMesh(0.2));
  CaptureStdout();
  EXPECT_EQ(mesh->load(path.c_str()), 0) << path;
  GetCapturedStdout();
  return mesh;
}

// Runs a check with its refusal, if any, in error.
template <typename Check>
int runCheck(Check check, std::string& error) {
  error.clear();
  return check(error);
}

TEST(ForwardChecks, RefusesANodeWithoutConductivity) {
  std::unique_ptr<BEMesh> tetra = loadFixture(SURFCOEF_TEST_DATA "/cli/tetra");
  std::string out;
  auto check = [&](std::string& error) { return checkConductivities(*tetra, error); };
  EXPECT_EQ(runCheck(check, out), 0);
  tetra->m_sigma[1] = 0.0;  // the tetrahedron's inside; its outside is region 0
  EXPECT_EQ(runCheck(check, out), 1);
  EXPECT_EQ(out, "Node 1 has conductivity 0 on both sides: its potential is not defined");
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
  EXPECT_EQ(runCheck([&](std::string& e) { return checkInterface(*interleaved, 0, e); }, out), 1);
  EXPECT_EQ(out, "Node 2 comes before the last node of boundary 1 but does not lie on it: the "
                 "modified equations need the nodes numbered boundary by boundary");
  std::unique_ptr<BEMesh> mesh = shells("linear");
  for (int interface : {0, 1, 2}) {
    EXPECT_EQ(runCheck([&](std::string& e) { return checkInterface(*mesh, interface, e); }, out),
              0)
        << out;
  }
}

TEST_F(ShellChecks, InterfaceNeedsConductivityInsideIt) {
  std::unique_ptr<BEMesh> mesh = shells("linear");
  mesh->m_sigma[3] = 0.0;  // inside the innermost sphere
  std::string out;
  // The skull side keeps the interface's nodes defined in the whole mesh.
  EXPECT_EQ(runCheck([&](std::string& e) { return checkConductivities(*mesh, e); }, out), 0) << out;
  EXPECT_EQ(runCheck([&](std::string& e) { return checkInterface(*mesh, 2, e); }, out), 1);
  EXPECT_EQ(out, "Node 25 has conductivity 0 on both sides once the outside of boundary 3 is "
                 "set to 0: the modified equations are not defined");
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
      EXPECT_NEAR(boundarySolidAngle(*mesh, 2, position(dip)), c.expected, 1e-9)
          << name << " " << c.radius;
    }
  }
}

// The inside of a curved sphere is the inside of its curved elements:
// quadratic grade 2, radius 1. Between the nodes the curved surface lies
// inside the sphere (at the middle of an element at radius 0.99988 to
// 0.99993), and far outside the corner triangles (whose planes lie 0.982 to
// 0.986 from the centre).
TEST(ForwardChecks, InsideACurvedSphereMeansInsideItsCurvedElements) {
  TempDir dir;
  writeSpheres(dir.path(), {"-g", "2", "-q", "-r", "1"}, "sphere");
  CaptureStdout();
  std::unique_ptr<BEMesh> mesh = loadShells(dir.path() + "/sphere", {{1.0}, {1.0}});
  GetCapturedStdout();
  double lowest = 1.0, highest = 0.0;
  for (int e = 0; e < mesh->numElements(); e += 10) {
    Vec3 p[6];
    for (int k = 0; k < 6; ++k) mesh->getNodeCoord(mesh->elemNode(e, k), p[k].x, p[k].y, p[k].z);
    const Vec3 middle = quadraticPoint(p, 1.0 / 3.0, 1.0 / 3.0);
    const double radius = length(middle);
    lowest = std::min(lowest, radius);
    highest = std::max(highest, radius);
    const Vec3 cornerNormal = cross(p[2] - p[0], p[4] - p[0]);
    // Just inside the curved element, outside its corner triangle.
    const Vec3 inside = (1 - 1e-5) * middle;
    EXPECT_GT(dot(inside - p[0], cornerNormal), 0.0);
    EXPECT_TRUE(insideBoundary(*mesh, 0, inside)) << "element " << e + 1;
    // Just outside it, still inside the sphere through the nodes, and at
    // 1.001 of that sphere's radius.
    for (double r : {radius * (1 + 1e-5), 0.5 * (radius + 1), 1.001}) {
      EXPECT_FALSE(insideBoundary(*mesh, 0, (r / radius) * middle)) << "element " << e + 1 << " " << r;
    }
  }
  EXPECT_GT(lowest, 0.9998);
  EXPECT_LT(highest, 0.99995);
}

TEST_F(ShellChecks, RefusesDipolesOnANodeNotFiniteOrOutsideTheInterface) {
  std::unique_ptr<BEMesh> mesh = shells("quadratic");
  double x, y, z;
  mesh->getNodeCoord(40, x, y, z);  // a node of the outer sphere
  char node[96];
  std::snprintf(node, sizeof node, "(%g, %g, %g)", x, y, z);
  const Dipole inside = {0.1, 0.2, 0.3, 0, 0, 1};
  const Dipole skull = {0, 0, 0.9, 0, 0, 1};
  const DipoleLines where = {"d.txt", {3, 5}};  // as if after comments
  struct Case {
    Dipole first, second;
    int interface;
    std::string message;  // empty: accepted
  };
  const std::string one = "d.txt: 1 dipole refused\nd.txt, line 5: dipole 2 at ";
  const Case cases[] = {
      {inside, inside, 2, ""},
      {inside, skull, -1, ""},  // without the modified equations any place off the nodes
      {inside, skull, 2,
       one + "(0, 0, 0.9) does not lie inside boundary 3, the interface of the modified equations"},
      {inside, {0, 0, 3, 0, 0, 1}, 0,
       one + "(0, 0, 3) does not lie inside boundary 1, the interface of the modified equations"},
      {inside, {x, y, z, 1, 0, 0}, -1,
       one + node + " lies on node 41: its potential there is infinite"},
      {inside, {0, 0, 0, NAN, 0, 0}, -1,
       one + "(0, 0, 0) has a position or moment that is not a finite number"},
      // Every refused dipole is listed, in file order, each with its reason.
      {{x, y, z, 1, 0, 0}, skull, 2,
       std::string("d.txt: 2 dipoles refused\nd.txt, line 3: dipole 1 at ") + node +
           " lies on node 41: its potential there is infinite\nd.txt, line 5: dipole 2 at "
           "(0, 0, 0.9) does not lie inside boundary 3, the interface of the modified equations"},
  };
  for (const Case& c : cases) {
    std::string out;
    int status = runCheck(
        [&](std::string& e) { return checkDipoles(*mesh, {c.first, c.second}, where, c.interface, e); },
        out);
    EXPECT_EQ(status, c.message.empty() ? 0 : 1) << out;
    EXPECT_EQ(out, c.message);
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
    ForwardFailure failure;
    EXPECT_EQ(model.prepare(settings, failure), 0) << failure.text;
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

// The model solves each dipole's inner problem with the factorized inner
// matrix; the engine's iterative solve (to its relative residual of 1e-10)
// gives the same potentials.
TEST_F(SphereSolutions, FactorizedInnerMatrixGivesTheIterativeInnerSolution) {
  std::unique_ptr<BEMesh> mesh = loadShells(path("shells"), threeShells());
  std::vector<Dipole> dipoles = plainDipoles(testDipoles({0.5, 0.9}, threeShells().radii.back()));
  const int n = mesh->numNodes();
  CaptureStdout();
  DipoleColumns factorized;
  {
    ForwardModel model(*mesh);
    ForwardSettings settings;
    settings.interface = 2;
    ForwardFailure failure;
    ASSERT_EQ(model.prepare(settings, failure), 0) << failure.text;
    model.solvePotentials(dipoles, true, factorized);
  }
  IpaState state;
  DenseSystem system(n);
  std::string error;
  ASSERT_EQ(computeInnerMatrix(state, *mesh, system.matrix(), 2, nullptr, nullptr, 0, true, error),
            0) << error;
  ASSERT_EQ(system.factorize(error), 0) << error;
  std::vector<double> iterative(static_cast<size_t>(n) * dipoles.size());
  std::vector<DFVector> inner;
  for (size_t d = 0; d < dipoles.size(); ++d) {
    DFVector rhs(n), phi3(n);
    computeDipoleRHS(state, *mesh, rhs, phi3, dipoles[d]);
    for (int i = 0; i < n; ++i) iterative[d * n + i] = rhs[i];
    inner.push_back(phi3);
  }
  const std::string solverLines = GetCapturedStdout();
  EXPECT_NE(solverLines.find("Solution in "), std::string::npos);
  system.solve(iterative, static_cast<int>(dipoles.size()));
  double largest = 0.0;
  for (double v : factorized.values) largest = std::fmax(largest, std::fabs(v));
  for (size_t d = 0; d < dipoles.size(); ++d) {
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(factorized.at(i, static_cast<int>(d)), iterative[d * n + i] + inner[d][i],
                  1e-8 * largest) << d << " " << i;
    }
  }
}

// The mixed-precision LU of the coefficient matrix gives the
// double LU's potentials (plain and modified equations) and transfer rows
// (transposed solves of several rows).
TEST_F(SphereSolutions, MixedPrecisionGivesTheDoubleLuSolutions) {
  std::unique_ptr<BEMesh> mesh = loadShells(path("shells"), threeShells());
  const std::vector<Dipole> dipoles =
      plainDipoles(testDipoles({0.5, 0.9}, threeShells().radii.back()));
  const int n = mesh->numNodes();
  struct Solutions {
    DipoleColumns potentials[2];  // plain, modified
    std::vector<double> transfer[2];
  };
  Solutions solutions[2];  // double, mixed
  CaptureStdout();
  for (int k = 0; k < 2; ++k) {
    ForwardModel model(*mesh);
    ForwardSettings settings;
    settings.interface = 2;
    settings.precision = k == 0 ? LuPrecision::kDouble : LuPrecision::kMixed;
    ForwardFailure failure;
    ASSERT_EQ(model.prepare(settings, failure), 0) << failure.text;
    for (int modified = 0; modified < 2; ++modified) {
      model.solvePotentials(dipoles, modified == 1, solutions[k].potentials[modified]);
      std::vector<double>& rows = solutions[k].transfer[modified];
      rows.assign(static_cast<size_t>(n) * 3, 0.0);
      for (int r = 0; r < 3; ++r) rows[static_cast<size_t>(r) * n + 7 * r] = 1.0;
      model.transferRows(rows, 3, modified == 1);
    }
  }
  GetCapturedStdout();
  const auto expectClose = [](const std::vector<double>& mixed, const std::vector<double>& exact,
                              const char* what) {
    ASSERT_EQ(mixed.size(), exact.size());
    double largest = 0.0;
    for (double v : exact) largest = std::fmax(largest, std::fabs(v));
    for (size_t i = 0; i < exact.size(); ++i) {
      EXPECT_NEAR(mixed[i], exact[i], 1e-12 * largest) << what << " " << i;
    }
  };
  for (int modified = 0; modified < 2; ++modified) {
    expectClose(solutions[1].potentials[modified].values, solutions[0].potentials[modified].values,
                "potentials");
    expectClose(solutions[1].transfer[modified], solutions[0].transfer[modified], "transfer rows");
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
  ForwardFailure failure;
  CaptureStdout();
  EXPECT_EQ(model.prepare(settings, failure), 1);
  GetCapturedStdout();
  EXPECT_EQ(failure.text, files.file("shells") + ".imt: row 1 has more than 162 values");
  EXPECT_FALSE(failure.systemError);
}

// Each model owns the matrices of its isolated problem: two of them, on
// different interfaces, live side by side and give what each gives alone,
// and the engine's process-wide state is left empty.
TEST_F(SphereSolutions, ModelsWithTheModifiedEquationsLiveSideBySide) {
  std::unique_ptr<BEMesh> mesh = loadShells(path("shells"), threeShells());
  std::vector<Dipole> dipoles = plainDipoles(testDipoles({0.5}, threeShells().radii.back()));
  const int interfaces[] = {2, 1};
  auto prepared = [&](ForwardModel& model, int interface) {
    ForwardSettings settings;
    settings.source = MatrixSource::kAsWritten;
    settings.interface = interface;
    ForwardFailure failure;
    EXPECT_EQ(model.prepare(settings, failure), 0) << failure.text;
  };
  DipoleColumns alone[2];
  CaptureStdout();
  for (int k = 0; k < 2; ++k) {
    ForwardModel model(*mesh);
    prepared(model, interfaces[k]);
    model.solvePotentials(dipoles, true, alone[k]);
  }
  ForwardModel first(*mesh), second(*mesh);
  prepared(first, interfaces[0]);
  prepared(second, interfaces[1]);
  DipoleColumns together[2];
  // Solved in turn in the other order: neither model's state leaks into the other.
  second.solvePotentials(dipoles, true, together[1]);
  first.solvePotentials(dipoles, true, together[0]);
  GetCapturedStdout();
  for (int k = 0; k < 2; ++k) EXPECT_EQ(together[k].values, alone[k].values) << k;
  EXPECT_NE(alone[0].values, alone[1].values);
  EXPECT_EQ(ipaState.imesh.get(), nullptr);
}

// ---- Preconditions --------------------------------------------------------------

TEST(ForwardModelDeathTest, SolvingNeedsAPreparedModel) {
  std::unique_ptr<BEMesh> tetra = loadFixture(SURFCOEF_TEST_DATA "/cli/tetra");
  ForwardModel model(*tetra);
  std::vector<Dipole> dipoles = {{0, 0, 0, 0, 0, 1}};
  DipoleColumns potentials;
  EXPECT_DEATH(model.solvePotentials(dipoles, false, potentials),
               assertionPattern("forward_model",
                                "void ForwardModel::solvePotentials(const std::vector<Dipole>&, "
                                "bool, DipoleColumns&)",
                                "factorized()"));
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
  ForwardFailure failure;
  CaptureStdout();
  ASSERT_EQ(writeSolutionFiles(dir.file("out"), potentials, &field, failure), 0);
  EXPECT_EQ(GetCapturedStdout(),
            "Writing " + dir.file("out.pot") + "\nWriting " + dir.file("out.bfd") + "\n");
  EXPECT_EQ(readWholeFile(dir.file("out.pot")), "1 11 \n2 12 \n3 13 \n");
  EXPECT_EQ(readWholeFile(dir.file("out.bfd")), "1 2 3 11 12 13 \n4 5 6 14 15 16 \n");
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.bfd", "out.pot"}));
}

TEST(SolutionFiles, FailedFileLeavesNoFileWrittenOrReplaced) {
  TempDir dir;
  writeTextFile(dir.file("out.pot"), "old\n");
  DipoleColumns potentials = columns(3, 1);
  DipoleColumns field = columns(600, 1);  // 200 sensors: past the limit below
  ForwardFailure failure;
  CaptureStdout();
  {
    FileSizeLimit limit(1000);  // the captured lines and the potentials fit
    EXPECT_EQ(writeSolutionFiles(dir.file("out"), potentials, &field, failure), 1);
  }
  GetCapturedStdout();
  EXPECT_EQ(failure.text, "Failed to write " + dir.file("out.bfd") + ": File too large");
  EXPECT_FALSE(failure.systemError);
  EXPECT_EQ(readWholeFile(dir.file("out.pot")), "old\n");
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"out.pot"});
}

// A temporary that cannot be opened is announced with its failure; a
// target that cannot be replaced is named. Both are system errors.
TEST(SolutionFiles, FailuresToOpenOrRenameAreWordedAsPerrorWouldWordThem) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("out.pot").c_str(), 0755), 0);  // a target no file can replace
  struct Case {
    std::string outName;
    std::string out;
    std::string failure;
  };
  const Case cases[] = {
      {dir.file("none/out"), "Writing " + dir.file("none/out.pot") + "\n",
       "Failed to open " + dir.file("none/out.pot") + ": No such file or directory"},
      {dir.file("out"), "Writing " + dir.file("out.pot") + "\n",
       "Failed to replace " + dir.file("out.pot") + ": Is a directory"},
  };
  DipoleColumns potentials = columns(3, 1);
  for (const Case& c : cases) {
    ForwardFailure failure;
    CaptureStdout();
    EXPECT_EQ(writeSolutionFiles(c.outName, potentials, nullptr, failure), 1);
    EXPECT_EQ(GetCapturedStdout(), c.out);
    EXPECT_EQ(failure.text, c.failure);
    EXPECT_TRUE(failure.systemError);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"out.pot"});
  }
}

}  // namespace
