#include "integration/double_layer_expansion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A curved patch of weighted points about the origin, radius about 1, with
// a peaked value in one channel and a smooth one of changing sign in the
// other, as the missed density of a close source looks.
struct Patch {
  std::vector<Vec3> positions, normals;
  std::vector<double> values[2];
};

Patch curvedPatch() {
  Patch patch;
  for (int i = -6; i <= 6; ++i) {
    for (int j = -6; j <= 6; ++j) {
      const double u = i / 8.5, v = j / 8.5;
      if (u * u + v * v > 0.5) continue;
      const Vec3 p = {u, v, -0.3 * (u * u + v * v)};
      patch.positions.push_back(p);
      patch.normals.push_back(0.01 * Vec3{0.6 * u, 0.6 * v, 1.0});
      patch.values[0].push_back(1.0 / (0.01 + u * u + v * v));
      patch.values[1].push_back(std::cos(3.0 * u) - v);
    }
  }
  return patch;
}

// The direct double layer sum_k a_k (x_k - t) . n_k / |x_k - t|^3 of one
// channel, and the sum of |a_k| |n_k| / |t|^2 that bounds it.
double directSum(const Patch& patch, int channel, const Vec3& t, double& bound) {
  double sum = 0.0;
  bound = 0.0;
  for (size_t k = 0; k < patch.positions.size(); ++k) {
    const Vec3 r = patch.positions[k] - t;
    const double a = patch.values[channel][k];
    sum += a * dot(r, patch.normals[k]) / std::pow(length(r), 3);
    bound += std::fabs(a) * length(patch.normals[k]) / squaredLength(t);
  }
  return sum;
}

DoubleLayerExpansion<2> expansionOf(const Patch& patch) {
  DoubleLayerExpansion<2> expansion({0.0, 0.0, 0.0});
  for (size_t k = 0; k < patch.positions.size(); ++k) {
    const double values[2] = {patch.values[0][k], patch.values[1][k]};
    expansion.add(patch.positions[k], patch.normals[k], values);
  }
  return expansion;
}

// The expansion at targets in lanes, all taken.
std::vector<double> expandedSums(const DoubleLayerExpansion<2>& expansion,
                                 const std::vector<Vec3>& targets, int channel) {
  const int count = static_cast<int>(targets.size());
  std::vector<double> x, y, z, take(count, 1.0), sums[2];
  for (const Vec3& t : targets) {
    x.push_back(t.x);
    y.push_back(t.y);
    z.push_back(t.z);
  }
  sums[0].assign(count, 0.0);
  sums[1].assign(count, 0.0);
  std::vector<double> scratch(DoubleLayerExpansion<2>::scratchSize(count));
  double* const out[2] = {sums[0].data(), sums[1].data()};
  expansion.addLanes(x.data(), y.data(), z.data(), count, take.data(), scratch.data(), out);
  return sums[channel];
}

// Targets in many directions at distance from the origin.
std::vector<Vec3> targetsAt(double distance) {
  std::vector<Vec3> targets;
  for (int k = 0; k < 40; ++k) {
    const double z = 1.0 - (2.0 * k + 1.0) / 40.0, r = std::sqrt(1.0 - z * z), g = 2.39996 * k;
    targets.push_back(distance * Vec3{r * std::cos(g), r * std::sin(g), z});
  }
  return targets;
}

TEST(DoubleLayerExpansion, ReachesTargetsBeyondItsRadiusOverTheReach) {
  const DoubleLayerExpansion<2> expansion = expansionOf(curvedPatch());
  const double radius = expansion.radius();
  EXPECT_GT(radius, 0.7);
  EXPECT_LT(radius, 0.8);
  const double reach = DoubleLayerExpansion<2>::kReach;
  EXPECT_TRUE(expansion.reaches(radius / reach));
  EXPECT_FALSE(expansion.reaches(0.99 * radius / reach));
}

// The remainder of order kOrder + 1 against the bound of the header: from
// the expansion's reach outwards, the error relative to the absolute sum
// stays below (radius / distance)^5, and falls as that power.
TEST(DoubleLayerExpansion, AgreesWithTheDirectSumWithinItsRemainder) {
  const Patch patch = curvedPatch();
  const DoubleLayerExpansion<2> expansion = expansionOf(patch);
  const double nearest = expansion.radius() / DoubleLayerExpansion<2>::kReach;
  for (double factor : {1.0, 2.0, 4.0}) {
    const double distance = factor * nearest;
    const double remainder = std::pow(expansion.radius() / distance, 5);
    const std::vector<Vec3> targets = targetsAt(distance);
    for (int channel = 0; channel < 2; ++channel) {
      const std::vector<double> expanded = expandedSums(expansion, targets, channel);
      for (size_t t = 0; t < targets.size(); ++t) {
        double bound;
        const double direct = directSum(patch, channel, targets[t], bound);
        EXPECT_LE(std::fabs(expanded[t] - direct), remainder * bound)
            << "distance " << distance << " channel " << channel << " target " << t;
      }
    }
  }
}

TEST(DoubleLayerExpansion, LeavesTheLanesItDoesNotTake) {
  const DoubleLayerExpansion<2> expansion = expansionOf(curvedPatch());
  const double x[2] = {5.0, 6.0}, y[2] = {0.0, 0.0}, z[2] = {0.0, 0.0}, take[2] = {0.0, 1.0};
  double first[2] = {7.0, 7.0}, second[2] = {7.0, 7.0};
  std::vector<double> scratch(DoubleLayerExpansion<2>::scratchSize(2));
  double* const out[2] = {first, second};
  expansion.addLanes(x, y, z, 2, take, scratch.data(), out);
  EXPECT_EQ(first[0], 7.0);
  EXPECT_EQ(second[0], 7.0);
  EXPECT_NE(first[1], 7.0);
  EXPECT_NE(second[1], 7.0);
}

}  // namespace
