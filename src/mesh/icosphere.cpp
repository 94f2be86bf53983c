#include "mesh/icosphere.h"

#include <cmath>
#include <map>
#include <utility>

#include "assert/always_assert.h"

namespace {

Vec3 normalized(const Vec3& a) {
  const double norm = length(a);
  return {a.x / norm, a.y / norm, a.z / norm};
}

using Edge = std::pair<int, int>;  // node indices, smaller first

Edge edgeOf(int a, int b) { return a < b ? Edge(a, b) : Edge(b, a); }

// The node on the unit sphere above the middle of edge (a, b), created once
// per edge: later requests for the same edge, in either direction, get the
// same index.
int midEdgeNode(Icosphere& sphere, std::map<Edge, int>& midNodes, int a, int b) {
  auto found = midNodes.find(edgeOf(a, b));
  if (found != midNodes.end()) return found->second;
  int index = static_cast<int>(sphere.nodes.size());
  sphere.nodes.push_back(normalized(sphere.nodes[a] + sphere.nodes[b]));
  midNodes.emplace(edgeOf(a, b), index);
  return index;
}

Icosphere icosahedron() {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;  // golden ratio
  Icosphere sphere;
  const Vec3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                            {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                            {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (const Vec3& corner : corners) sphere.nodes.push_back(normalized(corner));
  // Counter-clockwise seen from outside.
  sphere.elements = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                     {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                     {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                     {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  return sphere;
}

// Splits every triangle into four at its projected edge midpoints; the
// children keep their parent's orientation.
void subdivide(Icosphere& sphere) {
  std::map<Edge, int> midNodes;
  std::vector<std::vector<int>> children;
  children.reserve(4 * sphere.elements.size());
  for (const std::vector<int>& tri : sphere.elements) {
    int a = tri[0], b = tri[1], c = tri[2];
    int ab = midEdgeNode(sphere, midNodes, a, b);
    int bc = midEdgeNode(sphere, midNodes, b, c);
    int ca = midEdgeNode(sphere, midNodes, c, a);
    children.push_back({a, ab, ca});
    children.push_back({b, bc, ab});
    children.push_back({c, ca, bc});
    children.push_back({ab, bc, ca});
  }
  sphere.elements = std::move(children);
}

// Turns the linear triangles into 6-node triangles; the mid-edge nodes are
// numbered after all corner nodes.
void makeQuadratic(Icosphere& sphere) {
  std::map<Edge, int> midNodes;
  for (std::vector<int>& tri : sphere.elements) {
    int p0 = tri[0], p1 = tri[1], p2 = tri[2];
    tri = {p0, midEdgeNode(sphere, midNodes, p0, p1), p1, midEdgeNode(sphere, midNodes, p1, p2),
           p2, midEdgeNode(sphere, midNodes, p2, p0)};
  }
}

}  // namespace

Icosphere unitIcosphere(int grade, bool quadratic) {
  ALWAYS_ASSERT(grade >= 0);
  Icosphere sphere = icosahedron();
  for (int g = 0; g < grade; ++g) subdivide(sphere);
  if (quadratic) makeQuadratic(sphere);
  return sphere;
}
