// Small surfaces built in memory for the integration and assembly tests:
// meshes from explicit nodes and elements, icospheres, matrices that watch
// their add calls.
#ifndef SURFCOEF_TESTS_ENGINE_SURFACE_FIXTURES_H
#define SURFCOEF_TESTS_ENGINE_SURFACE_FIXTURES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/bem_engine.h"
#include "geometry/solid_angle.h"
#include "geometry/vec3.h"

// A mesh of consecutive boundaries: boundary b holds the next
// elementsPerBoundary[b] elements. Every boundary has inner region b + 1 and
// outer region b (region 0 outside everything); the caller sets m_sigma.
struct SurfaceLayout {
  int nodesPerElem;
  std::vector<Vec3> nodes;
  std::vector<std::vector<int>> elements;
  std::vector<int> elementsPerBoundary;
};

inline std::unique_ptr<BEMesh> buildMesh(const SurfaceLayout& layout) {
  auto mesh = std::make_unique<BEMesh>(0.2);
  mesh->m_node_per_elem = layout.nodesPerElem;
  mesh->m_cnum = static_cast<int>(layout.nodes.size());
  mesh->m_coord = new double[3 * layout.nodes.size()];
  for (size_t n = 0; n < layout.nodes.size(); ++n) {
    mesh->m_coord[3 * n] = layout.nodes[n].x;
    mesh->m_coord[3 * n + 1] = layout.nodes[n].y;
    mesh->m_coord[3 * n + 2] = layout.nodes[n].z;
  }
  mesh->m_enum = static_cast<int>(layout.elements.size());
  mesh->m_elem = new int*[layout.elements.size()];
  for (size_t e = 0; e < layout.elements.size(); ++e) {
    mesh->m_elem[e] = new int[layout.nodesPerElem];
    for (int k = 0; k < layout.nodesPerElem; ++k) mesh->m_elem[e][k] = layout.elements[e][k];
  }
  mesh->m_bnum = static_cast<int>(layout.elementsPerBoundary.size());
  mesh->m_bndlist = new BEBoundary[layout.elementsPerBoundary.size()];
  mesh->m_bndinfo = new int32_t[layout.nodes.size()]();
  int first = 0;
  for (int b = 0; b < mesh->m_bnum; ++b) {
    const int count = layout.elementsPerBoundary[b];
    mesh->m_bndlist[b] = BEBoundary{first, count, b + 1, b};
    for (int e = first; e < first + count; ++e) {
      for (int node : layout.elements[e]) mesh->m_bndinfo[node] |= 1 << b;
    }
    first += count;
  }
  return mesh;
}

// The triangles of an icosphere of the given grade (10 * 4^grade + 2 nodes,
// 20 * 4^grade triangles), counter-clockwise seen from outside.
struct Icosphere {
  std::vector<Vec3> nodes;
  std::vector<std::array<int, 3>> triangles;
  std::map<std::pair<int, int>, int> midpoints;
  double radius;

  Icosphere(int grade, double r) : radius(r) {
    const double t = (1 + std::sqrt(5.0)) / 2;
    const Vec3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                              {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                              {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (const Vec3& c : corners) nodes.push_back(onSphere(c));
    triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                 {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                 {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                 {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int g = 0; g < grade; ++g) refine();
  }

  Vec3 onSphere(const Vec3& p) const { return (radius / length(p)) * p; }

  // The node on the sphere above the middle of edge a-b, made once per edge.
  int midpoint(int a, int b) {
    const std::pair<int, int> key(std::min(a, b), std::max(a, b));
    auto found = midpoints.find(key);
    if (found != midpoints.end()) return found->second;
    nodes.push_back(onSphere(0.5 * (nodes[a] + nodes[b])));
    midpoints[key] = static_cast<int>(nodes.size()) - 1;
    return midpoints[key];
  }

  void refine() {
    std::vector<std::array<int, 3>> finer;
    for (const auto& tri : triangles) {
      const int ab = midpoint(tri[0], tri[1]), bc = midpoint(tri[1], tri[2]),
                ca = midpoint(tri[2], tri[0]);
      finer.push_back({tri[0], ab, ca});
      finer.push_back({tri[1], bc, ab});
      finer.push_back({tri[2], ca, bc});
      finer.push_back({ab, bc, ca});
    }
    triangles = finer;
    midpoints.clear();
  }

  // One boundary of linear triangles.
  SurfaceLayout linear() const {
    SurfaceLayout layout{3, nodes, {}, {static_cast<int>(triangles.size())}};
    for (const auto& tri : triangles) layout.elements.push_back({tri[0], tri[1], tri[2]});
    return layout;
  }

  // One boundary of 6-node triangles: the linear corners with a node on the
  // sphere above the middle of every edge (added to this sphere's nodes).
  SurfaceLayout quadratic() {
    std::vector<std::vector<int>> elements;
    for (const auto& tri : triangles) {
      elements.push_back({tri[0], midpoint(tri[0], tri[1]), tri[1], midpoint(tri[1], tri[2]),
                          tri[2], midpoint(tri[2], tri[0])});
    }
    return SurfaceLayout{6, nodes, elements, {static_cast<int>(triangles.size())}};
  }
};

// The conductivities of the three-shell test models: 1.0 inside, a skull of
// 0.0125, 1.0 outside it.
inline void setShellConductivities(BEMesh& mesh) {
  mesh.m_sigma[1] = 1.0;
  mesh.m_sigma[2] = 0.0125;
  mesh.m_sigma[3] = 1.0;
}

// A dense matrix that counts its add calls.
class CountingMatrix : public matFullRowStatic {
 public:
  using matFullRowStatic::matFullRowStatic;
  void add(int i, int j, double v) override {
    ++adds;
    matFullRowStatic::add(i, j, v);
  }
  long adds = 0;
};

// A dense matrix that records every add call in order.
class RecordingMatrix : public matFullRowStatic {
 public:
  struct Add {
    int i;
    int j;
    double v;
  };
  using matFullRowStatic::matFullRowStatic;
  void add(int i, int j, double v) override {
    calls.push_back({i, j, v});
    matFullRowStatic::add(i, j, v);
  }
  std::vector<Add> calls;
};

#endif
