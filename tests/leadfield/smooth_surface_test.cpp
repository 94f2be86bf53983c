// The smooth surface through a flat mesh's nodes: its edge points on a
// sphere, creases, and the MEG gains it serves against the exact field.
#include "leadfield/smooth_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "forward/sphere_models.h"
#include "leadfield/gain_matrices.h"
#include "support/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

Vec3 nodeOf(BEMesh& mesh, int node) {
  Vec3 p;
  mesh.getNodeCoord(node, p.x, p.y, p.z);
  return p;
}

// On linear spheres every edge point lies on its sphere to a small part of
// the depth of the chord's midpoint below it, the same from either end.
TEST(SmoothSurface, EdgePointsLieOnTheSphereTheChordsCut) {
  TempDir dir;
  writeSpheres(dir.path(), {"-g", "2"}, "shells");
  std::unique_ptr<BEMesh> mesh = loadShells(dir.file("shells"), threeShells());
  const SmoothSurface surface(*mesh);
  double worstRatio = 0.0;
  for (int e = 0; e < mesh->numElements(); ++e) {
    for (int k = 0; k < 3; ++k) {
      const int a = mesh->elemNode(e, k), b = mesh->elemNode(e, (k + 1) % 3);
      const Vec3 pa = nodeOf(*mesh, a), pb = nodeOf(*mesh, b);
      const double radius = length(pa);
      const double chordDepth = radius - length(0.5 * (pa + pb));
      const Vec3 point = surface.edgePoint(a, b);
      const Vec3 reverse = surface.edgePoint(b, a);
      EXPECT_TRUE(point.x == reverse.x && point.y == reverse.y && point.z == reverse.z);
      worstRatio = std::fmax(worstRatio, std::fabs(length(point) - radius) / chordDepth);
    }
  }
  EXPECT_LT(worstRatio, 0.2);
}

// A regular tetrahedron: its edges leave the corners' tangent planes at 55
// degrees, and keep their chords.
TEST(SmoothSurface, CreasesKeepTheirChords) {
  TempDir dir;
  std::ofstream(dir.file("tetra.bei")) << "1 4 4 3\n1 4 1 0\n";
  std::ofstream(dir.file("tetra.bec")) << "1 1 1 1\n2 1 -1 -1\n3 -1 1 -1\n4 -1 -1 1\n";
  std::ofstream(dir.file("tetra.bee")) << "1 1 2 3\n2 1 4 2\n3 1 3 4\n4 2 4 3\n";
  BEMesh mesh(1.0);
  ASSERT_EQ(mesh.load(dir.file("tetra").c_str()), 0);
  const SmoothSurface surface(mesh);
  for (int e = 0; e < mesh.numElements(); ++e) {
    double x[6], y[6], z[6];
    surface.elementNodes(e, x, y, z);
    for (int k = 0; k < 3; ++k) {
      const int mid = 2 * k + 1, next = (2 * k + 2) % 6;
      EXPECT_EQ(x[mid], 0.5 * (x[2 * k] + x[next]));
      EXPECT_EQ(y[mid], 0.5 * (y[2 * k] + y[next]));
      EXPECT_EQ(z[mid], 0.5 * (z[2 * k] + z[next]));
    }
  }
}

// The radial MEG gains of linear shells against Sarvas' field: on spheres
// the volume currents add nothing to the radial field, so all that the
// secondary field adds is the integration's error, about half as large
// over the smooth surface as over the flat triangles on this coarse mesh.
TEST(SmoothSurface, BringsTheLinearShellsGainsCloserToTheExactField) {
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
    GainMatrix eeg, meg;
    std::string error;
    ASSERT_EQ(computeGains(model, *mesh, sources, setup, progress, eeg, meg, error), 0) << error;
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
  EXPECT_LT(errors[1], 0.6 * errors[0]);
}

}  // namespace
