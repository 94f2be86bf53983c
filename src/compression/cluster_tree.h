// A binary cluster tree over the indices of a matrix, for its hierarchical
// compression: the indices are ordered so that every cluster is a run of
// them, split at the median of its points along the longest side of its
// box until a cluster holds at most a leaf's worth.
//
// Each index has a point (where its row is evaluated) and a support box
// (where its column gathers from: in a collocation method the elements
// around a node). A cluster keeps both boxes: the box of its points for
// its rows and the box of its supports for its columns.
//
// Owns its ordering and clusters; borrows nothing.
#ifndef SURFCOEF_COMPRESSION_CLUSTER_TREE_H
#define SURFCOEF_COMPRESSION_CLUSTER_TREE_H

#include <vector>

#include "geometry/vec3.h"

// An axis-aligned box; empty until the first point is added.
struct Box {
  Vec3 low = {1e300, 1e300, 1e300};
  Vec3 high = {-1e300, -1e300, -1e300};

  void add(const Vec3& p);
  void add(const Box& b);
  double diameter() const;
  // The distance between the nearest points of two boxes (0 when they meet).
  double distanceTo(const Box& other) const;
};

struct Cluster {
  int begin;  // the run begin .. end - 1 of the tree's order
  int end;
  Box points;    // of the indices' points: the rows' box
  Box supports;  // of the indices' support boxes: the columns' box
  int children[2] = {-1, -1};

  int size() const { return end - begin; }
  bool isLeaf() const { return children[0] < 0; }
};

class ClusterTree {
 public:
  // The tree of points.size() indices, index k at points[k] with support
  // box supports[k]; clusters of at most leafSize indices are not split.
  ClusterTree(const std::vector<Vec3>& points, const std::vector<Box>& supports, int leafSize);

  int size() const { return static_cast<int>(order_.size()); }
  // order()[p] is the index at position p; cluster runs are positions.
  const std::vector<int>& order() const { return order_; }
  const Cluster& cluster(int c) const { return clusters_[c]; }
  int root() const { return 0; }
  int clusterCount() const { return static_cast<int>(clusters_.size()); }

 private:
  int build(int begin, int end, const std::vector<Vec3>& points, const std::vector<Box>& supports,
            int leafSize);

  std::vector<int> order_;
  std::vector<Cluster> clusters_;
};

// The standard admissibility of the block of row cluster s and column
// cluster t: min(diam s, diam t) <= eta * dist(s, t), the rows' box of s
// against the columns' box of t. An admissible block is well separated: its
// entries come from a smooth kernel and have low numerical rank.
bool isAdmissible(const Cluster& s, const Cluster& t, double eta);

#endif
