// The gain matrices against the forward solve they stand for: a source's
// EEG column is the node potentials of surfsolve's solve interpolated at the
// electrodes, its MEG column the total field along the coil normals (over
// the flat triangles themselves, as the forward model integrates it), with
// and without the modified equations and the singular part, on linear and
// quadratic shells, with the model prepared for both or (as surflead
// prepares it) for the gains alone; the electrodes' projection; and the
// .npy file.
#include "leadfield/gain_matrices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "forward/sphere_models.h"
#include "leadfield/electrode_projection.h"
#include "support/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::vector<Vec3> spread(int count, double radius) {
  std::vector<Vec3> points;
  for (int i = 0; i < count; ++i) {
    const double t = std::acos(1.0 - 2.0 * (i + 0.5) / count), p = 2.39996 * i;
    points.push_back({radius * std::sin(t) * std::cos(p), radius * std::sin(t) * std::sin(p),
                      radius * std::cos(t)});
  }
  return points;
}

// The dipoles of the gains' columns: each source's unit moments along x, y, z.
std::vector<Dipole> unitDipoles(const std::vector<SourcePoint>& sources) {
  std::vector<Dipole> dipoles;
  for (const SourcePoint& s : sources) {
    const Vec3& p = s.position;
    for (const Vec3& q : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
      dipoles.push_back({p.x, p.y, p.z, q.x, q.y, q.z});
    }
  }
  return dipoles;
}

double largestMagnitude(const std::vector<double>& values) {
  double largest = 0.0;
  for (double v : values) largest = std::fmax(largest, std::fabs(v));
  return largest;
}

struct Model {
  const char* name;
  bool quadratic;
  int interface;  // 0-based, -1: none
  bool modified;  // the modified equations of the interface
  bool singularPart;
  // The gains' model serves no solves: it holds no interface columns and
  // releases its factorizations; the potentials come from a model of their own.
  bool gainsAlone;
};

class GainMatrices : public ::testing::TestWithParam<Model> {};

TEST_P(GainMatrices, ColumnsAreTheForwardSolveAtTheElectrodesAndCoils) {
  const Model& m = GetParam();
  TempDir dir;
  std::vector<std::string> args = {"-g", "1"};
  if (m.quadratic) args.push_back("-q");
  writeSpheres(dir.path(), args, "shells");
  std::unique_ptr<BEMesh> mesh = loadShells(dir.file("shells"), threeShells());
  // The last one close to the inner surface, where the singular part acts.
  const std::vector<SourcePoint> sources = {{{0.1, 0.2, 0.3}, true, {0.6, 0.0, 0.8}},
                                            {{-0.4, 0.1, 0.5}, false, {0, 0, 0}},
                                            {{0.05, 0.3, 0.76}, false, {0, 0, 0}}};
  // Normals off the radius: on spheres the radial component hides most of
  // the secondary field, which the modified equations' transfer rows carry.
  std::vector<CoilChannel> channels;
  for (const Vec3& p : spread(6, 1.15)) {
    const Vec3 tilted = p + Vec3{p.y, p.z, p.x};
    channels.push_back({"MAG", {{p, (1.0 / length(tilted)) * tilted, 1.0}}});
  }
  CaptureStdout();
  const std::vector<SurfacePoint> electrodes = projectOntoOuterSurface(*mesh, spread(8, 1.0));
  const std::vector<double> rows = interpolationRows(*mesh, electrodes);
  ForwardModel model(*mesh);
  ForwardSettings settings;
  settings.interface = m.interface;
  settings.singularPart = m.singularPart;
  matFullRowStatic sensors(static_cast<int>(channels.size()), 3);
  for (size_t c = 0; c < channels.size(); ++c) {
    for (int k = 0; k < 3; ++k) sensors.set(c, k, component(channels[c].points[0].position, k));
  }
  settings.sensors = &sensors;
  ForwardFailure failure;
  ASSERT_EQ(model.prepare(settings, failure), 0) << failure.text;
  ForwardModel gainsModel(*mesh);
  if (m.gainsAlone) {
    ForwardSettings gainsSettings = settings;
    gainsSettings.sensors = nullptr;
    gainsSettings.solvesDipoles = false;
    ASSERT_EQ(gainsModel.prepare(gainsSettings, failure), 0) << failure.text;
  }
  const std::vector<Dipole> dipoles = unitDipoles(sources);
  DipoleColumns potentials, field;
  model.solvePotentials(dipoles, m.modified, potentials);
  model.totalField(dipoles, potentials, field);
  GainSetup setup;
  setup.modified = m.modified;
  setup.electrodeRows = &rows;
  setup.channels = &channels;
  setup.flatTriangles = true;
  setup.releaseModel = m.gainsAlone;
  ProgressLine progress = sourcesProgress(static_cast<long>(sources.size()), false);
  GainMatrix eeg, meg, ieeg;
  std::string error;
  ASSERT_EQ(computeGains(m.gainsAlone ? gainsModel : model, *mesh, sources, setup, progress, eeg,
                         meg, ieeg, error),
            0)
      << error;
  GetCapturedStdout();
  ASSERT_EQ(eeg.rows, 8);
  ASSERT_EQ(eeg.cols, 9);
  ASSERT_EQ(meg.rows, 6);
  const int n = mesh->numNodes();
  const double eegScale = largestMagnitude(eeg.values), megScale = largestMagnitude(meg.values);
  for (int j = 0; j < eeg.cols; ++j) {
    for (int e = 0; e < eeg.rows; ++e) {
      double interpolated = 0.0;
      for (int nd = 0; nd < n; ++nd) interpolated += rows[e * n + nd] * potentials.at(nd, j);
      EXPECT_NEAR(eeg.values[e * eeg.cols + j], interpolated, 1e-10 * eegScale) << e << " " << j;
    }
    for (int c = 0; c < meg.rows; ++c) {
      const Vec3& normal = channels[c].points[0].normal;
      double along = 0.0;
      for (int k = 0; k < 3; ++k) along += component(normal, k) * field.at(3 * c + k, j);
      EXPECT_NEAR(meg.values[c * meg.cols + j], along, 1e-10 * megScale) << c << " " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, GainMatrices,
                         ::testing::Values(
                             Model{"linear", false, -1, false, false, false},
                             Model{"linear_modified", false, 2, true, false, false},
                             Model{"linear_modified_gains_alone", false, 2, true, false, true},
                             Model{"quadratic", true, -1, false, false, true},
                             Model{"quadratic_modified", true, 2, true, false, false},
                             Model{"quadratic_modified_gains_alone", true, 2, true, false, true},
                             Model{"linear_singular_modified", false, 2, true, true, false},
                             Model{"quadratic_singular_modified_gains_alone", true, 2, true, true,
                                   true},
                             Model{"quadratic_singular_plain", true, 2, false, true, false}),
                         [](const ::testing::TestParamInfo<Model>& info) {
                           return std::string(info.param.name);
                         });

// Matrices read from surfcoef's files keep six digits, so their transfer
// rows take the interface columns' product; a source's column still equals
// the forward solve of the same files, and every chunk of sources holds.
TEST(GainMatricesOfFiles, ColumnsAreTheForwardSolveOfTheSameFiles) {
  TempDir dir;
  writeSpheres(dir.path(), {"-g", "1"}, "shells");
  ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/surfcoef", "surfcoef",
                              {"-o", "3", "shells", "1=1.0", "2=0.0125", "3=1.0"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::unique_ptr<BEMesh> mesh = loadShells(dir.file("shells"), threeShells());
  std::vector<SourcePoint> sources;
  for (const Vec3& p : spread(70, 0.5)) sources.push_back({p, false, {0, 0, 0}});
  CaptureStdout();
  const std::vector<double> rows =
      interpolationRows(*mesh, projectOntoOuterSurface(*mesh, spread(5, 1.0)));
  ForwardModel model(*mesh);
  ForwardSettings settings;
  settings.source = MatrixSource::kFiles;
  settings.matrixName = dir.file("shells");
  settings.interface = 2;
  ForwardFailure failure;
  ASSERT_EQ(model.prepare(settings, failure), 0) << failure.text;
  const std::vector<Dipole> dipoles = unitDipoles(sources);
  DipoleColumns potentials;
  model.solvePotentials(dipoles, true, potentials);
  GainSetup setup;
  setup.modified = true;
  setup.electrodeRows = &rows;
  ProgressLine progress = sourcesProgress(static_cast<long>(sources.size()), false);
  GainMatrix eeg, meg, ieeg;
  std::string error;
  ASSERT_EQ(computeGains(model, *mesh, sources, setup, progress, eeg, meg, ieeg, error), 0) << error;
  GetCapturedStdout();
  ASSERT_EQ(eeg.cols, 3 * static_cast<int>(sources.size()));
  const int n = mesh->numNodes();
  const double scale = largestMagnitude(eeg.values);
  for (int j = 0; j < eeg.cols; ++j) {
    for (int e = 0; e < eeg.rows; ++e) {
      double interpolated = 0.0;
      for (int nd = 0; nd < n; ++nd) interpolated += rows[e * n + nd] * potentials.at(nd, j);
      EXPECT_NEAR(eeg.values[e * eeg.cols + j], interpolated, 1e-10 * scale) << e << " " << j;
    }
  }
}

// Nodes stay where they are with weight 1; on quadratic elements a point
// just outside the sphere lands on the curved element, at the sphere's
// distance, not on the flat triangle below it.
TEST(ElectrodeProjection, NodesStayAndCurvedElementsAreFollowed) {
  TempDir dir;
  writeSpheres(dir.path(), {"-g", "1", "-q", "-r", "1"}, "sphere");
  std::unique_ptr<BEMesh> mesh = loadShells(dir.file("sphere"), {{1.0}, {0.33}});
  double x, y, z;
  mesh->getNodeCoord(5, x, y, z);
  const std::vector<Vec3> positions = {{x, y, z}, {0.3 * 1.01, 0.5 * 1.01, 0.8124038 * 1.01}};
  const std::vector<SurfacePoint> points = projectOntoOuterSurface(*mesh, positions);
  EXPECT_LT(points[0].distance, 1e-12);
  const std::vector<double> rows = interpolationRows(*mesh, points);
  EXPECT_NEAR(rows[5], 1.0, 1e-12);
  // The element's quadratic surface lies within 1e-3 of the sphere here.
  EXPECT_NEAR(points[1].distance, 0.01, 1e-3);
  EXPECT_NEAR(length(points[1].position), 1.0, 1e-3);
}

// On flat triangles the quadratic patches pass through the node potentials
// as the linear shape functions do, and between the nodes they follow the
// exact potential of the spheres (given at the nodes) more closely: three
// times near the inner surface, fifteen near the centre (grade 3).
TEST(ElectrodeProjection, QuadraticPatchesKeepTheNodesAndFollowTheCurvature) {
  TempDir dir;
  writeSpheres(dir.path(), {"-g", "3"}, "shells");
  const SphereShells shells = threeShells();
  std::unique_ptr<BEMesh> mesh = loadShells(dir.file("shells"), shells);
  const int n = mesh->numNodes();
  double x, y, z;
  mesh->getNodeCoord(7, x, y, z);
  const std::vector<SurfacePoint> atNode = projectOntoOuterSurface(*mesh, {{x, y, z}});
  const std::vector<double> nodeRow =
      interpolationRows(*mesh, atNode, FlatInterpolation::kQuadraticPatch);
  for (int nd = 0; nd < n; ++nd) EXPECT_NEAR(nodeRow[nd], nd == 7 ? 1.0 : 0.0, 1e-12) << nd;

  const std::vector<Vec3> positions = spread(64, 1.0);
  const std::vector<SurfacePoint> electrodes = projectOntoOuterSurface(*mesh, positions);
  const std::vector<double> linear =
      interpolationRows(*mesh, electrodes, FlatInterpolation::kLinear);
  const std::vector<double> patches =
      interpolationRows(*mesh, electrodes, FlatInterpolation::kQuadraticPatch);
  for (const TestDipole& t : testDipoles({0.2, 0.9}, shells.radii.back())) {
    std::vector<double> atNodes(n), exact;
    for (int nd = 0; nd < n; ++nd) {
      Point3 p;
      mesh->getNodeCoord(nd, p.x, p.y, p.z);
      atNodes[nd] = sphereDipolePotential(shells, t.dipole, p);
    }
    for (const Vec3& e : positions) exact.push_back(sphereDipolePotential(shells, t.dipole, e));
    const auto interpolated = [&](const std::vector<double>& rows) {
      std::vector<double> values(electrodes.size(), 0.0);
      for (size_t k = 0; k < electrodes.size(); ++k) {
        for (int nd = 0; nd < n; ++nd) values[k] += rows[k * n + nd] * atNodes[nd];
      }
      return values;
    };
    EXPECT_LT(errorRDM(interpolated(patches), exact), errorRDM(interpolated(linear), exact) / 2.5)
        << t.eccentricity << (t.radial ? " radial" : " tangential");
  }
}


// The interpolation each set of equations gets is the one that takes its
// node potentials closer to the exact series at the electrodes: the
// quadratic patches for the modified equations, the linear shape functions
// for the plain ones, whose larger skull error they partly offset (linear
// three-shell spheres of grade 3, the mean RDM of dipoles at 0.2 to 0.8).
TEST(ElectrodeProjection, EachEquationsGetTheInterpolationThatServesThemBetter) {
  TempDir dir;
  writeSpheres(dir.path(), {"-g", "3"}, "shells");
  const SphereShells shells = threeShells();
  std::unique_ptr<BEMesh> mesh = loadShells(dir.file("shells"), shells);
  const std::vector<Vec3> positions = spread(64, 1.0);
  CaptureStdout();
  const std::vector<SurfacePoint> electrodes = projectOntoOuterSurface(*mesh, positions);
  ForwardModel model(*mesh);
  ForwardSettings settings;
  settings.interface = 2;
  ForwardFailure failure;
  ASSERT_EQ(model.prepare(settings, failure), 0) << failure.text;
  const std::vector<TestDipole> tests = testDipoles({0.2, 0.4, 0.6, 0.8}, shells.radii.back());
  const std::vector<Dipole> dipoles = plainDipoles(tests);
  const int n = mesh->numNodes();
  for (bool modified : {true, false}) {
    DipoleColumns potentials;
    model.solvePotentials(dipoles, modified, potentials);
    const auto meanRDM = [&](FlatInterpolation flat) {
      const std::vector<double> rows = interpolationRows(*mesh, electrodes, flat);
      double sum = 0.0;
      for (size_t d = 0; d < dipoles.size(); ++d) {
        std::vector<double> numeric(electrodes.size(), 0.0), exact;
        for (size_t k = 0; k < electrodes.size(); ++k) {
          for (int nd = 0; nd < n; ++nd) numeric[k] += rows[k * n + nd] * potentials.at(nd, d);
          exact.push_back(sphereDipolePotential(shells, dipoles[d], positions[k]));
        }
        sum += errorRDM(numeric, exact);
      }
      return sum / dipoles.size();
    };
    const FlatInterpolation chosen = flatInterpolationFor(modified);
    const FlatInterpolation other = chosen == FlatInterpolation::kLinear
                                        ? FlatInterpolation::kQuadraticPatch
                                        : FlatInterpolation::kLinear;
    EXPECT_LT(meanRDM(chosen), meanRDM(other)) << (modified ? "modified" : "plain");
  }
  GetCapturedStdout();
}

}  // namespace
