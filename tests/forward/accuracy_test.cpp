// Accuracy of the forward solutions against the exact solution of three
// nested spheres at grade 2 (radii 1/0.92/0.87, conductivities 1/0.0125/1),
// with the modified equations on the innermost interface: quadratic and
// linear elements, as surfcoef writes the matrices and with the vertex
// solid-angle correction.
//
// Each model is computed at most once per process, on first use, and serves
// all its dipoles; a test that runs alone computes only the models it needs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "forward/sphere_models.h"
#include "geometry/constants.h"
#include "support/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr double kUnchecked = std::numeric_limits<double>::infinity();
constexpr int kInnermostInterface = 2;
constexpr int kSensors = 60;

enum class Model {
  kQuadraticAsWritten,
  kQuadraticCorrected,
  kLinearCorrected,
  kLinearAsWritten,
  kLinearFromSurfcoefFiles,
  kQuadraticNearSurface,
  kQuadraticNearSurfaceSingularPart,
};

struct ModelSetup {
  const char* mesh;  // spheregen mesh in the shared directory
  MatrixSource source;
  bool sensors;
  std::vector<double> eccentricities;
  bool singularPart = false;
};

const std::vector<double> kUpTo09 = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.85, 0.9};
const std::vector<double> kNearSurface = {0.3, 0.9, 0.95, 0.98};

ModelSetup setupOf(Model model) {
  switch (model) {
    case Model::kQuadraticAsWritten: return {"q2", MatrixSource::kAsWritten, true, kUpTo09};
    case Model::kQuadraticCorrected: return {"q2", MatrixSource::kCorrected, false, {0.5}};
    case Model::kLinearCorrected: return {"l2", MatrixSource::kCorrected, false, kUpTo09};
    case Model::kLinearAsWritten: return {"l2", MatrixSource::kAsWritten, false, kUpTo09};
    case Model::kLinearFromSurfcoefFiles: return {"l2", MatrixSource::kFiles, false, kUpTo09};
    case Model::kQuadraticNearSurface:
      return {"q2", MatrixSource::kCorrected, true, kNearSurface};
    case Model::kQuadraticNearSurfaceSingularPart:
      return {"q2", MatrixSource::kCorrected, true, kNearSurface, true};
  }
  return {};
}

// The meshes, sensors and surfcoef's files, written once per process.
const std::string& modelDirectory() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    written = true;
    const std::string sensors = std::to_string(kSensors);
    writeSpheres(dir.path(), {"-g", "2", "-q", "-s", sensors, "-R", "1.1"}, "q2");
    writeSpheres(dir.path(), {"-g", "2"}, "l2");
    ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/surfcoef", "surfcoef",
                                {"-o", "3", "-f", "l2files", "l2", "1=1.0", "2=0.0125", "3=1.0"},
                                dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  return dir.path();
}

struct ModelResults {
  std::vector<TestDipole> tests;
  std::vector<Accuracy> accuracy;
  std::vector<double> fieldNorms;    // ||B|| of each dipole at the sensors
  std::vector<double> primaryNorms;  // ||B|| of its primary field alone
};

// The field of the dipole in an unbounded medium, over all sensor components.
double primaryFieldNorm(const Dipole& dip, matRow& sensors) {
  double sum = 0.0;
  for (int l = 0; l < sensors.numRows(); ++l) {
    const Point3 sensor = {sensors.get(l, 0), sensors.get(l, 1), sensors.get(l, 2)};
    const Point3 R = sensor - position(dip);
    const double r = length(R);
    const Point3 b = cross(moment(dip), R);
    const double scale = kMu0 / (4 * M_PI) / (r * r * r);
    for (int m = 0; m < 3; ++m) sum += scale * component(b, m) * scale * component(b, m);
  }
  return std::sqrt(sum);
}

ModelResults compute(Model model) {
  const ModelSetup setup = setupOf(model);
  const std::string dir = modelDirectory();
  const SphereShells shells = threeShells();
  std::unique_ptr<BEMesh> mesh = loadShells(dir + "/" + setup.mesh, shells);
  std::unique_ptr<matRow> sensors;
  if (setup.sensors) sensors = loadSensorFile(dir + "/" + setup.mesh + ".sens");

  ModelResults results;
  results.tests = testDipoles(setup.eccentricities, shells.radii.back());
  std::vector<Dipole> dipoles = plainDipoles(results.tests);
  DipoleColumns potentials, field;
  ForwardSettings settings;
  settings.source = setup.source;
  settings.matrixName = dir + "/l2files";
  settings.interface = kInnermostInterface;
  settings.sensors = sensors.get();
  settings.singularPart = setup.singularPart;
  CaptureStdout();  // the fills' progress
  {
    ForwardModel forward(*mesh);
    ForwardFailure failure;
    EXPECT_EQ(forward.prepare(settings, failure), 0) << failure.text;
    forward.solvePotentials(dipoles, true, potentials);
    if (sensors) forward.totalField(dipoles, potentials, field);
  }
  GetCapturedStdout();
  results.accuracy = measureAccuracy(*mesh, shells, results.tests, potentials,
                                     sensors ? &field : nullptr, sensors.get());
  for (int d = 0; sensors && d < field.dipoles; ++d) {
    double sum = 0.0;
    for (int k = 0; k < field.rows; ++k) sum += field.at(k, d) * field.at(k, d);
    results.fieldNorms.push_back(std::sqrt(sum));
    results.primaryNorms.push_back(primaryFieldNorm(dipoles[d], *sensors));
  }
  return results;
}

const ModelResults& results(Model model) {
  static std::map<Model, ModelResults> computed;
  auto found = computed.find(model);
  if (found == computed.end()) found = computed.emplace(model, compute(model)).first;
  return found->second;
}

std::string label(const TestDipole& t) {
  std::ostringstream text;
  text << (t.radial ? "radial" : "tangential") << " dipole at eccentricity " << t.eccentricity;
  return text.str();
}

// Upper bounds on the error measures of the dipoles from..to eccentricity.
struct Bound {
  double from;
  double to;
  double rdm;
  double magError;  // |1 - MAG|
  double field;     // tangential dipoles only
};

void expectWithin(const ModelResults& r, const std::vector<Bound>& bounds) {
  for (const Bound& b : bounds) {
    int checked = 0;
    for (size_t d = 0; d < r.tests.size(); ++d) {
      const TestDipole& t = r.tests[d];
      if (t.eccentricity < b.from - 1e-12 || t.eccentricity > b.to + 1e-12) continue;
      ++checked;
      EXPECT_LE(r.accuracy[d].rdm, b.rdm) << label(t);
      EXPECT_LE(std::fabs(1 - r.accuracy[d].mag), b.magError) << label(t);
      if (!t.radial && b.field != kUnchecked) {
        EXPECT_LE(r.accuracy[d].field, b.field) << label(t);
      }
    }
    EXPECT_GT(checked, 0) << "no dipole from " << b.from << " to " << b.to;
  }
}

TEST(ForwardAccuracy, QuadraticElementsAsWritten) {
  expectWithin(results(Model::kQuadraticAsWritten), {
                                                          {0.1, 0.9, 0.07, 0.15, 0.10},
                                                          {0.5, 0.5, 0.01, kUnchecked, 0.02},
                                                      });
}

TEST(ForwardAccuracy, QuadraticElementsCorrected) {
  expectWithin(results(Model::kQuadraticCorrected), {{0.5, 0.5, 0.003, kUnchecked, kUnchecked}});
}

// Up to 0.85 only: at 0.9 the dipole lies a third of an element edge below
// the inner surface, and the error of grade-2 linear elements there swings
// with the dipole's place and orientation relative to the nodes (0.07 to
// 0.46 over random directions, 0.17 for the direction of these tests); it
// falls to about 0.05 at grade 3.
TEST(ForwardAccuracy, LinearElementsCorrected) {
  expectWithin(results(Model::kLinearCorrected), {{0.1, 0.85, 0.12, 0.55, kUnchecked}});
}

// Near the inner surface the elements cannot follow the peak of the
// potential under the source: integrated on its own, the singular part
// takes the error down where the source is close and leaves a source deep
// inside, with no element near it, exactly as it was.
TEST(ForwardAccuracy, TheSingularPartKeepsSourcesNearTheSurfaceAccurate) {
  // Measured RDM without / with it, radial and tangential: 0.039 / 0.0037
  // and 0.055 / 0.0020 at 0.9, 0.096 / 0.0071 and 0.15 / 0.0072 at 0.95,
  // 0.64 / 0.010 and 0.22 / 0.015 at 0.98 (MAG of the radial one there 0.84
  // without, 0.97 with). Without the missed part of the skull's and scalp's
  // own peaks (the local shells) the RDM with it was 0.016 / 0.011, 0.031 /
  // 0.038 and 0.045 / 0.072. The magnetic field, which integrates the same
  // peaks, also misses them without the singular part: the tangential
  // dipoles' field errors were 0.064, 0.15 and 0.23, and with it 0.0025,
  // 0.0021 and 0.0019.
  expectWithin(results(Model::kQuadraticNearSurfaceSingularPart),
               {{0.9, 0.9, 0.006, 0.01, 0.005},
                {0.95, 0.95, 0.012, 0.03, 0.005},
                {0.98, 0.98, 0.025, 0.05, 0.005}});
  const ModelResults& plain = results(Model::kQuadraticNearSurface);
  const ModelResults& singular = results(Model::kQuadraticNearSurfaceSingularPart);
  ASSERT_EQ(plain.accuracy.size(), singular.accuracy.size());
  for (size_t d = 0; d < plain.accuracy.size(); ++d) {
    if (plain.tests[d].eccentricity < 0.5) {
      EXPECT_EQ(singular.accuracy[d].rdm, plain.accuracy[d].rdm) << label(plain.tests[d]);
    } else {
      EXPECT_LT(singular.accuracy[d].rdm, plain.accuracy[d].rdm / 2) << label(plain.tests[d]);
    }
  }
}

TEST(ForwardAccuracy, LinearElementsAsWrittenEqualTheSolveFromSurfcoefFiles) {
  const ModelResults& memory = results(Model::kLinearAsWritten);
  const ModelResults& files = results(Model::kLinearFromSurfcoefFiles);
  ASSERT_EQ(memory.accuracy.size(), files.accuracy.size());
  for (size_t d = 0; d < memory.accuracy.size(); ++d) {
    // The files hold six significant digits, which the solve of this
    // matrix turns into differences of up to about 1e-4 (measured: 6e-5 in RDM,
    // 1.3e-4 relative in MAG).
    EXPECT_NEAR(files.accuracy[d].rdm, memory.accuracy[d].rdm, 5e-4) << label(memory.tests[d]);
    EXPECT_NEAR(files.accuracy[d].mag, memory.accuracy[d].mag, 5e-4 * memory.accuracy[d].mag)
        << label(memory.tests[d]);
  }
}

// Outside a spherically symmetric conductor the field of a radial dipole
// vanishes whatever the conductivities (Sarvas): the secondary field must
// cancel the primary one (a wrong sign or scale of either leaves it whole).
// The tangential dipoles' agreement with Sarvas' closed form is bounded with
// the quadratic elements above.
TEST(ForwardAccuracy, RadialDipolesHaveNoFieldOutsideTheSpheres) {
  struct Cancellation {
    double upTo;  // eccentricity
    double residual;  // largest ||B|| / ||B_primary||
  };
  const Cancellation table[] = {{0.7, 0.01}, {0.9, 0.15}};
  const ModelResults& r = results(Model::kQuadraticAsWritten);
  for (size_t d = 0; d < r.tests.size(); ++d) {
    if (!r.tests[d].radial) continue;
    const Cancellation* bound = table;
    while (r.tests[d].eccentricity > bound->upTo + 1e-12) ++bound;
    EXPECT_LE(r.fieldNorms[d], bound->residual * r.primaryNorms[d]) << label(r.tests[d]);
  }
}

}  // namespace
