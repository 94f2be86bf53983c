/*
 * Builds the tree by permuting one index array in place: each call of build boxes its run, then
 * splits it at the median and recurses into both halves. Clusters are stored parent first, so the
 * root is number 0. isAdmissible then compares the boxes of two clusters.
 */
#include "compression/cluster_tree.h"

#include <algorithm>
#include <cmath>

#include "assert/always_assert.h"

void Box::add(const Vec3& p) {
  low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
  high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

// b must not be empty: its corners at 1e300 and -1e300 would stretch this box over everything.
void Box::add(const Box& b) {
  add(b.low);
  add(b.high);
}

double Box::diameter() const { return length(high - low); }

double Box::distanceTo(const Box& other) const {
  double squared = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    // At most one difference is positive: for [0, 1] and [3, 4] they are 2 and -4, so the gap is
    // 2. Overlap gives 0.
    const double gap = std::max({0.0, component(other.low, axis) - component(high, axis),
                                 component(low, axis) - component(other.high, axis)});
    squared += gap * gap;
  }
  return std::sqrt(squared);
}

ClusterTree::ClusterTree(const std::vector<Vec3>& points, const std::vector<Box>& supports,
                         int leafSize)
    : order_(points.size()) {
  ALWAYS_ASSERT(points.size() == supports.size() && !points.empty() && leafSize >= 1);
  for (int k = 0; k < size(); ++k) order_[k] = k;
  build(0, size(), points, supports, leafSize);
}

int ClusterTree::build(int begin, int end, const std::vector<Vec3>& points,
                       const std::vector<Box>& supports, int leafSize) {
  // Kept as a number, because the recursion grows clusters_ and would invalidate a reference.
  const int c = static_cast<int>(clusters_.size());
  clusters_.push_back({begin, end, Box(), Box()});
  for (int p = begin; p < end; ++p) {
    clusters_[c].points.add(points[order_[p]]);
    clusters_[c].supports.add(supports[order_[p]]);
  }
  if (end - begin <= leafSize) return c;
  const Vec3 extent = clusters_[c].points.high - clusters_[c].points.low;
  const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
  // The median by position along the axis, ties by index: the same tree on
  // every run.
  const int middle = begin + (end - begin) / 2;
  // Five indices split into 2 and 3; as leafSize is at least 1, neither half is empty.
  std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                   [&](int a, int b) {
                     const double pa = component(points[a], axis), pb = component(points[b], axis);
                     return pa < pb || (pa == pb && a < b);
                   });
  const int first = build(begin, middle, points, supports, leafSize);
  const int second = build(middle, end, points, supports, leafSize);
  clusters_[c].children[0] = first;
  clusters_[c].children[1] = second;
  return c;
}

bool isAdmissible(const Cluster& s, const Cluster& t, double eta) {
  // Without dist > 0, touching boxes of zero diameter would pass as 0 <= 0.
  const double dist = s.points.distanceTo(t.supports);
  return std::min(s.points.diameter(), t.supports.diameter()) <= eta * dist && dist > 0.0;
}
