// The block loop of the fill, compiled once per vector path and chosen at
// run time. This file is compiled without errno for sqrt and with selects
// that may compute both sides (-fno-math-errno, -fno-trapping-math), so
// that the lane loops vectorise; neither changes a result.
#include "engine/far_field_block.h"

#include "geometry/constants.h"

namespace {

// One pass of the rule on a sub-triangle of a near pair, as mapRule and
// PairIntegration::pass compute it, point by point, added into one lane's
// entries (column c at lane[c * kBlockRows]).
template <int Nodes>
[[gnu::always_inline]] inline void addNearLeaf(const WholeTriangleRule<Nodes>& rule,
                                               const ElementShape<Nodes>& shape,
                                               const int* columns, const Vec3& field,
                                               double factor, const SubTriangle& t,
                                               double* lane) {
  const double A = __builtin_fabs(t.dxi * t.deta);
  // The values point by point, one vector lane per point of the rule: each
  // point's operations are those of the scalar pass, in its order.
  double values[Nodes][kGPStoreCapacity];
  for (int k = 0; k < rule.count; ++k) {
    double N[Nodes], dNdxi[Nodes], dNdeta[Nodes];
    evaluateShape(Nodes, t.xi0 + t.dxi * rule.xi[k], t.eta0 + t.deta * rule.eta[k], N, dNdxi,
                  dNdeta);
    const double weight = A * rule.ruleWeight[k];
    const double rx = interpolateShape(Nodes, N, shape.x) - field.x;
    const double ry = interpolateShape(Nodes, N, shape.y) - field.y;
    const double rz = interpolateShape(Nodes, N, shape.z) - field.z;
    double nx, ny, nz;
    shapeNormal(Nodes, dNdxi, dNdeta, shape.x, shape.y, shape.z, nx, ny, nz);
    const double r3 = cubedDistance(rx * rx + ry * ry + rz * rz);
    const double rn = rx * nx + ry * ny + rz * nz;
    for (int j = 0; j < Nodes; ++j) values[j][k] = factor * N[j] * weight * rn / r3;
  }
  for (int k = 0; k < rule.count; ++k) {
    for (int j = 0; j < Nodes; ++j) {
      double& entry = lane[columns[j] * kBlockRows];
      entry = values[j][k] + entry;
    }
  }
}

// The four children of PairIntegration::children, in the order of a
// stack that gives them in child order: the turned-over middle one first.
struct Quartet {
  double xi0[4];
  double eta0[4];
  double dxi[4];
  double deta[4];
};

[[gnu::always_inline]] inline Quartet childrenOf(const SubTriangle& t) {
  const double hxi = t.dxi / 2;
  const double heta = t.deta / 2;
  return {{t.xi0 + hxi, t.xi0, t.xi0 + hxi, t.xi0},
          {t.eta0 + heta, t.eta0 + heta, t.eta0, t.eta0},
          {-hxi, hxi, hxi, hxi},
          {-heta, heta, heta, heta}};
}

// isFarFromField(extentOf(shape, child), field) for each of the four
// children, one vector lane each: 1.0 far, 0.0 not.
template <int Nodes>
[[gnu::always_inline]] inline void testChildren(const ElementShape<Nodes>& shape,
                                                const Quartet& children, const Vec3& field,
                                                double* far) {
  for (int c = 0; c < 4; ++c) {
    const SubTriangle t = {children.xi0[c], children.eta0[c], children.dxi[c], children.deta[c]};
    far[c] = isFarFromField(extentOf(shape, t), field) ? 1.0 : 0.0;
  }
}

// PairIntegration::children(kWholeTriangle, 0) for one lane, without
// recursion, so that the whole of it takes the path's instruction set: the
// pending sub-triangles on a stack, children pushed last first, give the
// leaves in the same depth-first order. The refinement test of the four
// children of a sub-triangle runs when they are pushed, all four at once.
template <int Nodes>
[[gnu::always_inline]] inline void integrateNearLane(const WholeTriangleRule<Nodes>& rule,
                                                     const BlockElement<Nodes>& element,
                                                     const RowBlock& block, int l,
                                                     BlockEntries* entries) {
  struct Pending {
    SubTriangle t;
    int depth;
    bool leaf;  // at the depth limit or far from the field node
  };
  // Each refinement replaces one pending sub-triangle by four. The whole
  // triangle is near: testLanes found it so.
  Pending stack[4 + 3 * kMaxRefinementDepth];
  int top = 0;
  stack[top++] = {kWholeTriangle, 0, false};
  const Vec3 field = {block.x[l], block.y[l], block.z[l]};
  const double factor = element.jump / block.sigSum[l];
  while (top > 0) {
    const Pending pending = stack[--top];
    if (!pending.leaf) {
      const Quartet children = childrenOf(pending.t);
      const int depth = pending.depth + 1;
      double far[4] = {1.0, 1.0, 1.0, 1.0};
      if (depth < kMaxRefinementDepth) testChildren(element.shape, children, field, far);
      for (int c = 0; c < 4; ++c) {
        stack[top++] = {{children.xi0[c], children.eta0[c], children.dxi[c], children.deta[c]},
                        depth, far[c] != 0.0};
      }
    } else {
      addNearLeaf(rule, element.shape, element.columns, field, factor, pending.t,
                  &entries[0].lane[l]);
    }
  }
}

// Whether each lane's pair is far from the element (isFarFromField on the
// whole triangle): the root of the smallest squared distance is the
// smallest distance, as the root is monotonic.
template <int Nodes>
[[gnu::always_inline]] inline void testLanes(const BlockElement<Nodes>& element,
                                             const RowBlock& block, double* far) {
#pragma omp simd
  for (int l = 0; l < kBlockRows; ++l) {
    double nearest = 0.0;
    for (int t = 0; t < 4; ++t) {
      const double dx = block.x[l] - element.testX[t];
      const double dy = block.y[l] - element.testY[t];
      const double dz = block.z[l] - element.testZ[t];
      const double d2 = dx * dx + dy * dy + dz * dz;
      if (t == 0 || d2 < nearest) nearest = d2;
    }
    far[l] = __builtin_sqrt(nearest) > kRefinementRatio * element.size ? 1.0 : 0.0;
  }
}

// The whole-triangle pass of PairIntegration::pass in every far lane.
template <int Nodes>
[[gnu::always_inline]] inline void addFarLanes(const WholeTriangleRule<Nodes>& rule,
                                               const BlockElement<Nodes>& element,
                                               const RowBlock& block, const double* far,
                                               BlockEntries* entries) {
  double factor[kBlockRows];
#pragma omp simd
  for (int l = 0; l < kBlockRows; ++l) factor[l] = element.jump / block.sigSum[l];
  for (int k = 0; k < rule.count; ++k) {
    double rn[kBlockRows], r3[kBlockRows];
#pragma omp simd
    for (int l = 0; l < kBlockRows; ++l) {
      const double rx = element.px[k] - block.x[l];
      const double ry = element.py[k] - block.y[l];
      const double rz = element.pz[k] - block.z[l];
      r3[l] = cubedDistance(rx * rx + ry * ry + rz * rz);
      rn[l] = rx * element.nx[k] + ry * element.ny[k] + rz * element.nz[k];
    }
    const double weight = rule.weight[k];
    for (int j = 0; j < Nodes; ++j) {
      const double N = rule.N[k][j];
      double* lanes = entries[element.columns[j]].lane;
#pragma omp simd
      for (int l = 0; l < kBlockRows; ++l) {
        const double value = factor[l] * N * weight * rn[l] / r3[l];
        const double sum = value + lanes[l];
        lanes[l] = far[l] != 0.0 ? sum : lanes[l];
      }
    }
  }
}

template <int Nodes>
[[gnu::always_inline]] inline void addElements(const WholeTriangleRule<Nodes>& rule,
                                               const BlockElement<Nodes>* elements, int count,
                                               const RowBlock& block, BlockEntries* entries) {
  for (int e = 0; e < count; ++e) {
    double far[kBlockRows];
    testLanes(elements[e], block, far);
    addFarLanes(rule, elements[e], block, far, entries);
    for (int l = 0; l < block.rows; ++l) {
      if (far[l] == 0.0) integrateNearLane(rule, elements[e], block, l, entries);
    }
  }
}

// One function per path; the target attribute makes the inlined lane loops
// use that instruction set. "avx2" does not include fused multiply-add.
template <int Nodes>
void addElementsBaseline(const WholeTriangleRule<Nodes>& rule, const BlockElement<Nodes>* elements,
                         int count, const RowBlock& block, BlockEntries* entries) {
  addElements(rule, elements, count, block, entries);
}

#if defined(__x86_64__)
#define SURFCOEF_WIDE_PATHS 1
template <int Nodes>
__attribute__((target("avx2"))) void addElementsAvx2(const WholeTriangleRule<Nodes>& rule,
                                                     const BlockElement<Nodes>* elements,
                                                     int count, const RowBlock& block,
                                                     BlockEntries* entries) {
  addElements(rule, elements, count, block, entries);
}

template <int Nodes>
__attribute__((target("avx512f,prefer-vector-width=512"))) void addElementsAvx512(
    const WholeTriangleRule<Nodes>& rule, const BlockElement<Nodes>* elements, int count,
    const RowBlock& block, BlockEntries* entries) {
  addElements(rule, elements, count, block, entries);
}
#endif

}  // namespace

template <int Nodes>
void recordBlockElement(BEMesh& mesh, int e, BlockElement<Nodes>& element) {
  mesh.getElemCoord(e, element.shape.x, element.shape.y, element.shape.z);
  for (int j = 0; j < Nodes; ++j) element.columns[j] = mesh.elemNode(e, j);
  element.jump = kInvTwoPi * (mesh.innerSigElem(e) - mesh.outerSigElem(e));
  const Extent whole = extentOf(element.shape, kWholeTriangle);
  const Vec3 tests[4] = {whole.centroid, whole.corners[0], whole.corners[1], whole.corners[2]};
  for (int t = 0; t < 4; ++t) {
    element.testX[t] = tests[t].x;
    element.testY[t] = tests[t].y;
    element.testZ[t] = tests[t].z;
  }
  element.size = whole.size;
  MappedPoint<Nodes> points[kGPStoreCapacity];
  const int count = mapRule(element.shape, kWholeTriangle, activeRule, points);
  for (int k = 0; k < count; ++k) {
    element.px[k] = points[k].position.x;
    element.py[k] = points[k].position.y;
    element.pz[k] = points[k].position.z;
    element.nx[k] = points[k].normal.x;
    element.ny[k] = points[k].normal.y;
    element.nz[k] = points[k].normal.z;
  }
}

template <int Nodes>
WholeTriangleRule<Nodes> wholeTriangleRule() {
  // The shape function values and weights do not depend on the element.
  const ElementShape<Nodes> any = {};
  MappedPoint<Nodes> points[kGPStoreCapacity];
  WholeTriangleRule<Nodes> rule;
  rule.count = mapRule(any, kWholeTriangle, activeRule, points);
  for (int k = 0; k < rule.count; ++k) {
    for (int j = 0; j < Nodes; ++j) rule.N[k][j] = points[k].N[j];
    rule.weight[k] = points[k].weight;
    rule.xi[k] = activeRule.rows[k].xi;
    rule.eta[k] = activeRule.rows[k].eta;
    rule.ruleWeight[k] = activeRule.rows[k].weight;
  }
  return rule;
}

const char* vectorPathName(VectorPath path) {
  switch (path) {
    case VectorPath::kBaseline: return "baseline";
    case VectorPath::kAvx2: return "avx2";
    case VectorPath::kAvx512: return "avx512";
  }
  return "?";
}

bool vectorPathRuns(VectorPath path) {
  switch (path) {
    case VectorPath::kBaseline: return true;
#ifdef SURFCOEF_WIDE_PATHS
    case VectorPath::kAvx2: return __builtin_cpu_supports("avx2");
    case VectorPath::kAvx512: return __builtin_cpu_supports("avx512f");
#else
    default: return false;
#endif
  }
  return false;
}

VectorPath widestVectorPath() {
  static const VectorPath widest = [] {
    VectorPath found = VectorPath::kBaseline;
    for (VectorPath path : kVectorPaths) {
      if (vectorPathRuns(path)) found = path;
    }
    return found;
  }();
  return widest;
}

template <int Nodes>
void addBlockElements(VectorPath path, const WholeTriangleRule<Nodes>& rule,
                      const BlockElement<Nodes>* elements, int count, const RowBlock& block,
                      BlockEntries* entries) {
  ALWAYS_ASSERT(vectorPathRuns(path));
  switch (path) {
#ifdef SURFCOEF_WIDE_PATHS
    case VectorPath::kAvx2: addElementsAvx2(rule, elements, count, block, entries); return;
    case VectorPath::kAvx512: addElementsAvx512(rule, elements, count, block, entries); return;
#endif
    default: addElementsBaseline(rule, elements, count, block, entries);
  }
}

#define SURFCOEF_BLOCK_INSTANCES(Nodes)                                                       \
  template void recordBlockElement<Nodes>(BEMesh&, int, BlockElement<Nodes>&);               \
  template WholeTriangleRule<Nodes> wholeTriangleRule<Nodes>();                               \
  template void addBlockElements<Nodes>(VectorPath, const WholeTriangleRule<Nodes>&,          \
                                        const BlockElement<Nodes>*, int, const RowBlock&,     \
                                        BlockEntries*);
SURFCOEF_BLOCK_INSTANCES(3)
SURFCOEF_BLOCK_INSTANCES(6)
SURFCOEF_BLOCK_INSTANCES(10)
