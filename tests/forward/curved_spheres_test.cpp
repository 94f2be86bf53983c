// Curved quadratic elements made by surfconvert -q from the generator's
// linear spheres, against the generator's quadratic spheres, whose mid-edge
// nodes lie exactly on the spheres: the mid-edge nodes close to the spheres,
// and forward solutions (corrected, modified equations on the innermost
// interface) as accurate as the exact quadratic mesh's up to eccentricity
// 0.9, at grades 2 and 3.
//
// Both meshes have the linear mesh's corner nodes, to the bit; the errors are
// taken there, on the outer sphere, where the exact potential is defined for
// both (a curved mid-edge node may lie a little outside the outer sphere).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "forward/sphere_models.h"
#include "support/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::vector<double> kUpTo09 = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.85, 0.9};

// The curved mesh may be worse than the exact one by this factor at most.
constexpr double kLargestRatio = 1.5;

int cornersPerSphere(int grade) { return 10 * (1 << (2 * grade)) + 2; }

// "l", "q" and "c" (curved) meshes of one grade in dir.
void writeMeshes(const TempDir& dir, int grade) {
  const std::string g = std::to_string(grade);
  writeSpheres(dir.path(), {"-g", g}, "l");
  writeSpheres(dir.path(), {"-g", g, "-q"}, "q");
  const std::string convert = SURFCOEF_BUILD_DIR "/surfconvert";
  ProgramRun run = runProgram(convert, "surfconvert", {"-e", "off", "l", "s"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = runProgram(convert, "surfconvert", {"-q", "c", "s.1.off", "s.2.off", "s.3.off"},
                   dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// RDM of each dipole on the outer sphere's corner nodes.
std::vector<double> cornerErrors(const std::string& path, int grade,
                                 const std::vector<TestDipole>& tests) {
  const SphereShells shells = threeShells();
  std::unique_ptr<BEMesh> mesh = loadShells(path, shells);
  ForwardSettings settings;
  settings.interface = 2;
  DipoleColumns potentials;
  CaptureStdout();  // the fill's progress
  {
    ForwardModel forward(*mesh);
    ForwardFailure failure;
    EXPECT_EQ(forward.prepare(settings, failure), 0) << failure.text;
    forward.solvePotentials(plainDipoles(tests), true, potentials);
  }
  GetCapturedStdout();
  std::vector<double> errors;
  for (size_t d = 0; d < tests.size(); ++d) {
    std::vector<double> numeric, exact;
    for (int n = 0; n < cornersPerSphere(grade); ++n) {
      Point3 p;
      mesh->getNodeCoord(n, p.x, p.y, p.z);
      numeric.push_back(potentials.at(n, static_cast<int>(d)));
      exact.push_back(sphereDipolePotential(shells, tests[d].dipole, p));
    }
    errors.push_back(errorRDM(numeric, exact));
  }
  return errors;
}

// The largest distance of a boundary's mid-edge nodes from its sphere,
// relative to the radius.
double largestMidNodeDistance(const std::string& path, int grade) {
  const SphereShells shells = threeShells();
  std::unique_ptr<BEMesh> mesh = loadShells(path, shells);
  const int corners = cornersPerSphere(grade), perSphere = mesh->numNodes() / 3;
  double largest = 0.0;
  for (int b = 0; b < 3; ++b)
    for (int n = b * perSphere + corners; n < (b + 1) * perSphere; ++n) {
      Point3 p;
      mesh->getNodeCoord(n, p.x, p.y, p.z);
      largest = std::max(largest, std::fabs(length(p) / shells.radii[b] - 1.0));
    }
  return largest;
}

struct GradeCase {
  int grade;
  double midNodeDistance;  // bound, relative to the radius
};

class CurvedSpheres : public testing::TestWithParam<GradeCase> {};

TEST_P(CurvedSpheres, SolveAsAccuratelyAsTheExactQuadraticSpheres) {
  const GradeCase& c = GetParam();
  TempDir dir;
  writeMeshes(dir, c.grade);
  // The straight edges' midpoints lie up to 1.3e-2 (grade 2) and 3.4e-3 (grade 3)
  // of the radius inside the spheres.
  EXPECT_LE(largestMidNodeDistance(dir.file("c"), c.grade), c.midNodeDistance);
  const std::vector<TestDipole> tests = testDipoles(kUpTo09, threeShells().radii.back());
  const std::vector<double> exact = cornerErrors(dir.file("q"), c.grade, tests);
  const std::vector<double> curved = cornerErrors(dir.file("c"), c.grade, tests);
  for (size_t d = 0; d < tests.size(); ++d)
    EXPECT_LE(curved[d], kLargestRatio * exact[d])
        << (tests[d].radial ? "radial" : "tangential") << " dipole at eccentricity "
        << tests[d].eccentricity << ": exact quadratic spheres " << exact[d];
}

INSTANTIATE_TEST_SUITE_P(Grades, CurvedSpheres,
                         testing::Values(GradeCase{2, 3e-4}, GradeCase{3, 2e-5}),
                         [](const testing::TestParamInfo<GradeCase>& info) {
                           return "Grade" + std::to_string(info.param.grade);
                         });

}  // namespace
