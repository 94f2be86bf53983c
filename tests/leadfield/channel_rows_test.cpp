// The channels' rows of flat triangles over the smooth surface through
// their nodes (mesh/curved_edges.h): the MEG gains against the exact field.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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

}  // namespace
