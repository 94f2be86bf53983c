// Small surfaces built in memory for the integration and assembly tests:
// meshes from explicit nodes and elements, icospheres, matrices that watch
// their add calls.
#ifndef SURFCOEF_TESTS_ENGINE_SURFACE_FIXTURES_H
#define SURFCOEF_TESTS_ENGINE_SURFACE_FIXTURES_H

#include <cmath>
#include <memory>
#include <vector>

#include "engine/bem_engine.h"
#include "geometry/solid_angle.h"
#include "geometry/vec3.h"
#include "mesh/icosphere.h"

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

// The unit icosphere of the mesh library as the one boundary of a mesh, of
// linear or 6-node elements as the sphere was made.
inline SurfaceLayout oneBoundary(const Icosphere& sphere) {
  return SurfaceLayout{static_cast<int>(sphere.elements.front().size()), sphere.nodes,
                       sphere.elements, {static_cast<int>(sphere.elements.size())}};
}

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
