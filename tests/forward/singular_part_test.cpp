/*
 * Checks the values that SingularPart misses for sources just below the innermost interface by
 * computing them in two ways and comparing. The first test sets the default rule against one with
 * an expansion reach of 0, within a tolerance; the second sets each runnable vector path against
 * the baseline path, without one. Both take their meshes from one shared model, and flatten()
 * turns a result into a plain list so that two results can be compared entry by entry.
 */
#include "forward/singular_part.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/bem_engine.h"
#include "support/temp_dir.h"
#include "forward/sphere_models.h"

namespace {

// The three-shell linear spheres of grade 3 with the inner problem of
// the innermost interface (air outside it), as the modified equations
// isolate it.
struct Shells {
  TempDir dir;
  // The store and the inner mesh are built from *mesh. Members are destroyed in reverse order of
  // declaration, so mesh must stay declared before them to outlive them.
  std::unique_ptr<BEMesh> mesh;
  std::unique_ptr<BESubMesh> inner;
  std::unique_ptr<GPStore> store;  // selects the element rule
  static constexpr int kInterface = 2;

  Shells() {
    writeSpheres(dir.path(), {"-g", "3"}, "l3");
    mesh = loadShells(dir.path() + "/l3", threeShells());
    store.reset(createGPStore(*mesh, 13));
    inner.reset(new BESubMesh(*mesh, kInterface, mesh->numBoundaries()));
    EXPECT_EQ(inner->setOuterSigBnd(0, 0.0), 0);
  }
};

Shells& shells() {
  // Built on the first call and kept until the program ends, so the spheres are written and loaded
  // once for both tests.
  static Shells model;
  return model;
}

// Sources close to the inner surface (radius 0.87).
std::vector<Vec3> closeSources() {
  std::vector<Vec3> sources;
  // At 0.98 the radius is 0.8526, which leaves 0.0174 to the sphere of radius 0.87.
  for (double e : {0.9, 0.95, 0.98}) sources.push_back((0.87 * e) * dipoleDirection());
  return sources;
}

// Every missed value of a source in one list: the whole mesh's parts, the
// inner mesh's, the outer surfaces'.
std::vector<double> flatten(const SingularPart::Missed& missed) {
  std::vector<double> values;
  auto push = [&](const Vec3& v) { values.insert(values.end(), {v.x, v.y, v.z}); };
  for (const SingularPart::Parts& p : missed.whole) {
    push(p.lead);
    push(p.curvature);
  }
  for (const Vec3& v : missed.inner) push(v);
  for (const Vec3& v : missed.outer) push(v);
  return values;
}

double largest(const std::vector<double>& values) {
  double m = 0.0;
  for (double v : values) m = std::max(m, std::fabs(v));
  return m;
}

TEST(SingularPart, TheFarNodesExpansionAgreesWithEveryPointsKernel) {
  Shells& model = shells();
  SingularPartRule direct;
  // This instance is the reference: its values also set the scale of the tolerance below.
  direct.expansionReach = 0.0;
  const SingularPart expanded(*model.mesh, Shells::kInterface, *model.inner);
  const SingularPart summed(*model.mesh, Shells::kInterface, *model.inner, direct);
  for (const Vec3& source : closeSources()) {
    SingularPart::Missed a, b;
    ASSERT_TRUE(expanded.missedDoubleLayer(source, a));
    ASSERT_TRUE(summed.missedDoubleLayer(source, b));
    const std::vector<double> x = flatten(a), y = flatten(b);
    ASSERT_EQ(x.size(), y.size());
    // Without outer values the comparison would pass while leaving that part untested.
    EXPECT_FALSE(a.outer.empty());
    double difference = 0.0;
    for (size_t k = 0; k < x.size(); ++k) difference = std::max(difference, std::fabs(x[k] - y[k]));
    // Measured: 1.1e-6, 3.9e-7 and 2.4e-7 of the largest value.
    EXPECT_LE(difference, 1e-5 * largest(y)) << "source at " << length(source);
    // Two identical results would meet the bound above trivially, so some difference is required.
    EXPECT_GT(difference, 0.0) << "no node took the expansion";
  }
}

TEST(SingularPart, EveryVectorPathGivesTheSameValuesBitForBit) {
  Shells& model = shells();
  SingularPart part(*model.mesh, Shells::kInterface, *model.inner);
  std::vector<SingularPart::Probe> probes;
  for (int k = 0; k < 37; ++k) {
    // Heights run evenly from 36/37 down to -36/37, so r never reaches 0; the turn of 2.4 radians
    // per step spreads the probes around the axis.
    const double z = 1.0 - (2.0 * k + 1.0) / 37.0, r = std::sqrt(1.0 - z * z);
    const Vec3 u = {r * std::cos(2.4 * k), r * std::sin(2.4 * k), z};
    // Radius 1.1 puts the probes outside the outermost sphere, whose radius is 1.
    probes.push_back({1.1 * u, Vec3{0.3, -0.2, 0.9}});
  }
  const Vec3 source = closeSources().back();
  part.setVectorPath(VectorPath::kBaseline);
  SingularPart::Missed baseline;
  SingularPart::MissedField baselineField;
  ASSERT_TRUE(part.missedDoubleLayer(source, baseline));
  ASSERT_TRUE(part.missedField(source, probes, baselineField));
  for (VectorPath path : kVectorPaths) {
    if (!vectorPathRuns(path)) continue;
    part.setVectorPath(path);
    SingularPart::Missed missed;
    SingularPart::MissedField field;
    ASSERT_TRUE(part.missedDoubleLayer(source, missed));
    ASSERT_TRUE(part.missedField(source, probes, field));
    // Compared with == and no tolerance, so a NaN on either side fails too.
    EXPECT_EQ(flatten(missed), flatten(baseline)) << vectorPathName(path);
    ASSERT_EQ(field.interface.size(), probes.size());
    for (size_t p = 0; p < probes.size(); ++p) {
      EXPECT_EQ(field.interface[p].lead, baselineField.interface[p].lead) << vectorPathName(path);
      EXPECT_EQ(field.interface[p].curvature, baselineField.interface[p].curvature);
      EXPECT_EQ(field.outer[p], baselineField.outer[p]) << vectorPathName(path);
    }
  }
}

}  // namespace
