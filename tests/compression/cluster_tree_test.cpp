// The cluster tree: runs that split their parent, leaves that fit, boxes
// that hold their points and supports.
#include "compression/cluster_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Builds a tree over 1000 random points in a flat slab and checks every cluster: children split
// the parent's run of the order between them without gap or overlap, and boxes cover what the run
// holds. A second test asks the admissibility rule about hand-made clusters on a line.
TEST(ClusterTree, SplitsRunsIntoLeavesWhoseBoxesHoldTheirPointsAndSupports) {
  std::mt19937 generator(3);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const int n = 1000, leafSize = 16;
  std::vector<Vec3> points(n);
  std::vector<Box> supports(n);
  for (int k = 0; k < n; ++k) {
    points[k] = {uniform(generator), uniform(generator), 0.1 * uniform(generator)};
    supports[k].add(points[k]);
    supports[k].add(points[k] + Vec3{0.05, 0.05, 0.05});
  }
  const ClusterTree tree(points, supports, leafSize);
  std::vector<int> sorted = tree.order();
  std::sort(sorted.begin(), sorted.end());
  // The sorted order must be 0 to n-1, so no point is lost or doubled; later checks index supports
  // through it.
  for (int k = 0; k < n; ++k) ASSERT_EQ(sorted[k], k);
  EXPECT_EQ(tree.cluster(tree.root()).size(), n);
  for (int c = 0; c < tree.clusterCount(); ++c) {
    const Cluster& cluster = tree.cluster(c);
    if (cluster.isLeaf()) {
      EXPECT_LE(cluster.size(), leafSize);
    } else {
      const Cluster& first = tree.cluster(cluster.children[0]);
      const Cluster& second = tree.cluster(cluster.children[1]);
      EXPECT_EQ(first.begin, cluster.begin);
      EXPECT_EQ(first.end, second.begin);
      EXPECT_EQ(second.end, cluster.end);
      // Halving by count: a run of 125 gives 62 and 63.
      EXPECT_LE(std::abs(first.size() - second.size()), 1);
    }
    for (int p = cluster.begin; p < cluster.end; ++p) {
      const int k = tree.order()[p];
      EXPECT_EQ(cluster.points.distanceTo(supports[k]) , 0.0);
      Box both = cluster.supports;
      both.add(supports[k]);
      // Adding a box already held changes nothing, so an equal diameter shows that the support
      // lies inside.
      EXPECT_EQ(both.diameter(), cluster.supports.diameter()) << c << " " << k;
    }
  }
}

TEST(Admissibility, TakesBlocksWhoseClustersAreFarApartForTheirSize) {
  auto clusterAt = [](double x, double size) {
    Cluster c{0, 1, Box(), Box()};
    c.points.add(Vec3{x, 0.0, 0.0});
    c.points.add(Vec3{x + size, 0.0, 0.0});
    c.supports = c.points;
    return c;
  };
  // The runs span x from 0 to 1 and from 4 to 5, which leaves the gap of 3.
  const Cluster near = clusterAt(0.0, 1.0), far = clusterAt(4.0, 1.0);
  EXPECT_TRUE(isAdmissible(near, far, 1.0));   // distance 3 >= diameter 1
  EXPECT_FALSE(isAdmissible(near, far, 0.2));  // 1 > 0.2 * 3
  EXPECT_FALSE(isAdmissible(near, near, 100.0));  // touching: never
}

}  // namespace
