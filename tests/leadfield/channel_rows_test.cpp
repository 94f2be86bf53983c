// The channels' rows of flat triangles over the smooth surface through
// their nodes (mesh/curved_edges.h): the MEG gains against the exact field;
// the same bits for any number of threads and on every vector path.
#include "leadfield/channel_rows.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/surface_fixtures.h"
#include "forward/sphere_models.h"
#include "leadfield/gain_matrices.h"
#include "support/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The radial MEG gains of linear shells against Sarvas' field: on spheres
// the volume currents add nothing to the radial field, so all that the
// secondary field adds is the integration's error: over the smooth surface
// a ninetieth of that over the flat triangles on this coarse mesh (with
// vertex normals weighted by area instead, half).
TEST(ChannelRows, SmoothSurfaceBringsTheLinearShellsGainsCloserToTheExactField) {
  TempDir dir;
  writeSpheres(dir.path(), {"-g", "3"}, "shells");
  std::unique_ptr<BEMesh> mesh = loadShells(dir.file("shells"), threeShells());
  std::vector<SourcePoint> sources;
  for (int i = 0; i < 6; ++i) {
    const double t = 0.4 + 0.45 * i, p = 2.39996 * i, r = 0.3 + 0.1 * i;
    sources.push_back(
        {{r * std::sin(t) * std::cos(p), r * std::sin(t) * std::sin(p), r * std::cos(t)},
         false,
         {0, 0, 0}});
  }
  std::vector<CoilChannel> channels;
  for (int i = 0; i < 24; ++i) {
    const double t = std::acos(1.0 - 2.0 * (i + 0.5) / 24), p = 2.39996 * i;
    const Vec3 at = {1.3 * std::sin(t) * std::cos(p), 1.3 * std::sin(t) * std::sin(p),
                     1.3 * std::cos(t)};
    channels.push_back({"MAG", {{at, (1.0 / 1.3) * at, 1.0}}});
  }
  CaptureStdout();
  ForwardModel model(*mesh);
  ForwardSettings settings;
  settings.interface = 2;
  settings.solvesDipoles = false;
  ForwardFailure failure;
  ASSERT_EQ(model.prepare(settings, failure), 0) << failure.text;
  double errors[2];
  for (bool flat : {true, false}) {
    GainSetup setup;
    setup.modified = true;
    setup.channels = &channels;
    setup.flatTriangles = flat;
    ProgressLine progress = sourcesProgress(static_cast<long>(sources.size()), false);
    GainMatrix eeg, meg, ieeg;
    std::string error;
    ASSERT_EQ(computeGains(model, *mesh, sources, setup, progress, eeg, meg, ieeg, error), 0) << error;
    std::vector<double> numeric, exact;
    for (int c = 0; c < meg.rows; ++c) {
      for (int j = 0; j < meg.cols; ++j) {
        const Vec3& s = sources[j / 3].position;
        const int axis = j % 3;
        const Dipole dip = {s.x, s.y, s.z, axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0,
                            axis == 2 ? 1.0 : 0.0};
        const CoilPoint& point = channels[c].points[0];
        numeric.push_back(meg.values[c * meg.cols + j]);
        exact.push_back(dot(sphereMagneticField(dip, point.position), point.normal));
      }
    }
    errors[flat ? 0 : 1] = relativeError(numeric, exact);
  }
  GetCapturedStdout();
  EXPECT_LT(errors[1], 0.03 * errors[0]);
}

// Channels of 1 to 9 points each, so that the chunks of channels run
// vectors of every length, whole and with a remainder.
std::vector<CoilChannel> unevenChannels() {
  std::vector<CoilChannel> channels;
  for (int c = 0; c < 9; ++c) {
    CoilChannel channel = {"C", {}};
    for (int p = 0; p <= c; ++p) {
      const double t = 0.3 + 0.31 * c + 0.05 * p, f = 2.39996 * c + 0.1 * p;
      const Vec3 at = {1.2 * std::sin(t) * std::cos(f), 1.2 * std::sin(t) * std::sin(f),
                       1.2 * std::cos(t)};
      channel.points.push_back({at, (1.0 / 1.2) * at, p % 2 ? -0.5 : 1.0});
    }
    channels.push_back(channel);
  }
  return channels;
}

TEST(ChannelRows, AreTheSameBitsForAnyThreadsOnEveryVectorPath) {
  BEMesh mesh(0.2);
  ASSERT_EQ(mesh.load(SURFCOEF_SAMPLE_DATA "/sample"), 0);
  setShellConductivities(mesh);
  std::unique_ptr<GPStore> rule(createGPStore(mesh, 13));
  const std::vector<CoilChannel> channels = unevenChannels();
  const size_t size = channels.size() * static_cast<size_t>(mesh.numNodes());
  const int saved = omp_get_max_threads();
  for (bool flat : {true, false}) {
    std::vector<double> reference(size, 0.0);
    omp_set_num_threads(1);
    CaptureStdout();
    addChannelRows(mesh, *rule, channels, flat, reference.data(), VectorPath::kBaseline);
    for (VectorPath path : kVectorPaths) {
      if (!vectorPathRuns(path)) continue;
      for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        std::vector<double> rows(size, 0.0);
        addChannelRows(mesh, *rule, channels, flat, rows.data(), path);
        EXPECT_EQ(std::memcmp(rows.data(), reference.data(), size * sizeof(double)), 0)
            << vectorPathName(path) << ", " << threads << " threads, flat " << flat;
      }
    }
    GetCapturedStdout();
  }
  omp_set_num_threads(saved);
}

}  // namespace
