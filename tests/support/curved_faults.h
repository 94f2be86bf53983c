// Faults of curved 6-node elements, made on a mesh's node table: an element
// folded inside by its own mid-edge nodes, and a mid-edge node lifted off
// its surface. Shared by the mesh checks' tests and surfcheck's.
#ifndef SURFCOEF_TESTS_SUPPORT_CURVED_FAULTS_H
#define SURFCOEF_TESTS_SUPPORT_CURVED_FAULTS_H

#include <array>
#include <cmath>
#include <vector>

using NodeTable = std::vector<std::array<double, 3>>;

// The point at (xi, eta) of the corner triangle of the 6-node element with
// (0-based) nodes element[0..5].
inline std::array<double, 3> onCornerTriangle(const NodeTable& nodes,
                                              const std::vector<int>& element, double xi,
                                              double eta) {
  const auto& p0 = nodes[element[0]];
  const auto& p2 = nodes[element[2]];
  const auto& p4 = nodes[element[4]];
  std::array<double, 3> p;
  for (int i = 0; i < 3; ++i) p[i] = p2[i] + xi * (p4[i] - p2[i]) + eta * (p0[i] - p2[i]);
  return p;
}

// Pulls the three mid-edge nodes of a nearly equilateral 6-node element into
// its corner triangle, each about a fifth of its edge's length from the
// edge's midpoint: the element turns over inside at 4 of the 13 points of
// the fill's rule (its neighbours stretch, but stay unfolded).
inline void foldElement(NodeTable& nodes, const std::vector<int>& element) {
  nodes[element[1]] = onCornerTriangle(nodes, element, 0.109, 0.495);  // edge 0-2, from (0, 0.5)
  nodes[element[3]] = onCornerTriangle(nodes, element, 0.624, 0.099);  // edge 2-4, from (0.5, 0)
  nodes[element[5]] = onCornerTriangle(nodes, element, 0.333, 0.446);  // edge 4-0, from (0.5, 0.5)
}

inline double nodeDistance(const NodeTable& nodes, int a, int b) {
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) sum += (nodes[a][i] - nodes[b][i]) * (nodes[a][i] - nodes[b][i]);
  return std::sqrt(sum);
}

// Moves the first mid-edge node of a 6-node element of a sphere about the
// origin outwards by fraction of its edge's length: the element bulges but
// does not fold.
inline void liftMidNode(NodeTable& nodes, const std::vector<int>& element, double fraction) {
  auto& p = nodes[element[1]];
  const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  const double distance = fraction * nodeDistance(nodes, element[0], element[2]);
  for (double& x : p) x *= 1.0 + distance / r;
}

#endif
