#include "forward/singular_part.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "assert/always_assert.h"
#include "engine/bem_engine.h"
#include "engine/far_field_block.h"
#include "geometry/constants.h"
#include "geometry/spatial_grid.h"
#include "integration/double_layer_expansion.h"
#include "integration/element_points.h"
#include "integration/exact_products.h"
#include "integration/refinement.h"
#include "magnetic/secondary_field.h"
#include "spheres/exact_spheres.h"

// The whole mesh's nodes, the field nodes of the double layer, in columns,
// and a grid of small boxes about them that finds those close to an element.
struct SingularPart::FieldNodes {
  std::vector<double> x, y, z;
  std::unique_ptr<SpatialGrid> grid;

  Vec3 position(int node) const { return {x[node], y[node], z[node]}; }

  // The nodes not far from a piece of that extent, ascending: within the
  // refinement's ratio of its size of its centroid or a corner.
  std::vector<int> closeTo(const Extent& extent) const {
    const double reach = kRefinementRatio * extent.size;
    Box box = {extent.centroid, extent.centroid};
    for (const Vec3& corner : extent.corners) {
      box.lo = {std::min(box.lo.x, corner.x), std::min(box.lo.y, corner.y),
                std::min(box.lo.z, corner.z)};
      box.hi = {std::max(box.hi.x, corner.x), std::max(box.hi.y, corner.y),
                std::max(box.hi.z, corner.z)};
    }
    box.lo = box.lo - Vec3{reach, reach, reach};
    box.hi = box.hi + Vec3{reach, reach, reach};
    std::vector<int> close;
    grid->forEachBoxOverlapping(box, [&](int node) {
      if (!isFarFromField(extent, position(node))) close.push_back(node);
    });
    std::sort(close.begin(), close.end());
    return close;
  }
};

namespace {

// Points of element pieces, in columns: their positions, their normals
// scaled by the area element and the weight, and what the interpolation
// misses there of the singular field (the s of the unit moments along x, y
// and z).
struct MissedPoints {
  // Positions, weighted normals, the missed leading part, the missed
  // curvature part.
  std::vector<double> x, y, z, nx, ny, nz, ax, ay, az, cx, cy, cz;

  size_t size() const { return x.size(); }
  void add(const Vec3& position, const Vec3& normal, const SingularPart::Parts& missed) {
    x.push_back(position.x);
    y.push_back(position.y);
    z.push_back(position.z);
    nx.push_back(normal.x);
    ny.push_back(normal.y);
    nz.push_back(normal.z);
    ax.push_back(missed.lead.x);
    ay.push_back(missed.lead.y);
    az.push_back(missed.lead.z);
    cx.push_back(missed.curvature.x);
    cy.push_back(missed.curvature.y);
    cz.push_back(missed.curvature.z);
  }
};

using Parts = SingularPart::Parts;

Parts operator+(const Parts& a, const Parts& b) {
  return {a.lead + b.lead, a.curvature + b.curvature};
}
Parts operator-(const Parts& a, const Parts& b) {
  return {a.lead - b.lead, a.curvature - b.curvature};
}
Parts operator*(double f, const Parts& a) { return {f * a.lead, f * a.curvature}; }

// The interface near the source taken as a sphere (centre, radius): there
// the inner potential of an insulated region is known in closed form. A
// radius of 0 stands for a plane.
struct LocalSphere {
  Vec3 centre;
  double radius = 0.0;
};

// The singular field at p, whose product with a moment q is that moment's
// singular potential s: the leading part scale R / |R|^3, R from the
// source, and on a local sphere of radius a (centre c, r = p - c, r0 the
// source less c, d = |R|) the curvature's part of the insulated sphere's
// potential,
//   scale / (2 a) (r + a R / d) / (a^2 - r . r0 + a d).
//
// On a surface outside the interface the field is instead scale times the
// potentials of the local shells' series (centred at sphere.centre), the
// leading part alone.
struct SingularField {
  Vec3 source;
  double scale;
  LocalSphere sphere;
  const SphereSeries* series = nullptr;

  Parts operator()(const Vec3& p) const {
    if (series) {
      const Vec3 r = p - sphere.centre;
      return {scale * series->unitPotentials((1.0 / length(r)) * r), {0.0, 0.0, 0.0}};
    }
    const Vec3 R = p - source;
    const double d2 = squaredLength(R);
    Parts value = {(scale / cubedDistance(d2)) * R, {0.0, 0.0, 0.0}};
    const double a = sphere.radius;
    if (a > 0.0) {
      const double d = std::sqrt(d2);
      const Vec3 r = p - sphere.centre;
      const double denominator = a * a - dot(r, source - sphere.centre) + a * d;
      if (denominator > 0.0) {
        value.curvature = (scale / (2.0 * a * denominator)) * (r + (a / d) * R);
      }
    }
    return value;
  }

  // The field at count points, at most a rule's, into out: the shells'
  // series of all the points at once.
  void valuesAt(const Vec3* points, int count, Parts* out) const {
    ALWAYS_ASSERT(count <= kGPStoreCapacity);
    if (!series) {
      for (int k = 0; k < count; ++k) out[k] = (*this)(points[k]);
      return;
    }
    Vec3 directions[kGPStoreCapacity] = {}, potentials[kGPStoreCapacity] = {};
    for (int k = 0; k < count; ++k) {
      const Vec3 r = points[k] - sphere.centre;
      directions[k] = (1.0 / length(r)) * r;
    }
    series->unitPotentials(directions, count, potentials);
    for (int k = 0; k < count; ++k) out[k] = {scale * potentials[k], {0.0, 0.0, 0.0}};
  }
};

// A piece of an element with its points, [first .. first + count) of the
// element's leaf points or (below a leaf) of its split points, and its four
// children (childLists[children ..] of the element), or none (children -1)
// where it needs no further split for a field node.
struct Piece {
  Extent extent;
  int first;
  int count;
  int children;
  bool belowLeaf;
};

template <int Nodes>
struct NearElement {
  ElementShape<Nodes> shape;
  Extent extent;
  Parts nodalField[Nodes];
  // The element split towards the source, the pieces that split left whole
  // (the leaves) and their splits for field nodes down to the rule's field
  // depth: a field node far from a piece takes its points, the others its
  // children's.
  MissedPoints points;       // of the leaves, one after another
  MissedPoints splitPoints;  // of the pieces below the leaves
  std::vector<Piece> pieces;
  std::vector<int> childLists;  // four piece indices per split piece
  std::vector<int> leaves;
  // The field nodes that are not far from the whole element, ascending,
  // and as many of the side's other field points: only they read the
  // pieces' trees, and only pieces close to one of them are split.
  std::vector<int> closeNodes;
  std::vector<Vec3> closePoints;
};

// Everything the integration for one source position reads.
struct SourceSide {
  Vec3 source;
  SingularField singular;
  const SingularPartRule& rule;
  const SingularPart::FieldNodes& nodes;
  // Field points beside the nodes (intracranial contacts), or null.
  const std::vector<Vec3>* points;
};

bool nearSource(const Extent& extent, const Vec3& source, double ratio) {
  return nearestDistance(extent, source) <= ratio * extent.size;
}

// The rule's points on piece t of the element, with s - I s at each.
template <int Nodes>
void addRulePoints(const NearElement<Nodes>& element, const SubTriangle& t, const SourceSide& side,
                   MissedPoints& out) {
  MappedPoint<Nodes> points[kGPStoreCapacity];
  const int count = mapRule(element.shape, t, activeRule, points);
  Vec3 positions[kGPStoreCapacity] = {};
  Parts values[kGPStoreCapacity];
  for (int k = 0; k < count; ++k) positions[k] = points[k].position;
  side.singular.valuesAt(positions, count, values);
  for (int k = 0; k < count; ++k) {
    const MappedPoint<Nodes>& point = points[k];
    Parts interpolated = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (int j = 0; j < Nodes; ++j) interpolated = interpolated + point.N[j] * element.nodalField[j];
    out.add(point.position, point.weight * point.normal, values[k] - interpolated);
  }
}

// Piece t with its points and, down to the field depth, its children's;
// returns its index in the element's pieces.
// Whether a field node close to the element is close to the piece: only
// then does the node's integral split it.
template <int Nodes>
bool readsChildren(const NearElement<Nodes>& element, const Extent& piece, const SourceSide& side) {
  for (int node : element.closeNodes) {
    if (!isFarFromField(piece, side.nodes.position(node))) return true;
  }
  for (const Vec3& point : element.closePoints) {
    if (!isFarFromField(piece, point)) return true;
  }
  return false;
}

template <int Nodes>
int addPieceTree(NearElement<Nodes>& element, const SubTriangle& t, int depth, int leafDepth,
                 const SourceSide& side) {
  const int index = static_cast<int>(element.pieces.size());
  const bool belowLeaf = depth > leafDepth;
  MissedPoints& points = belowLeaf ? element.splitPoints : element.points;
  const int first = static_cast<int>(points.size());
  addRulePoints(element, t, side, points);
  const Extent extent = extentOf(element.shape, t);
  element.pieces.push_back({extent, first, static_cast<int>(points.size()) - first, -1, belowLeaf});
  if (depth >= side.rule.fieldDepth || !readsChildren(element, extent, side)) return index;
  const double hxi = t.dxi / 2, heta = t.deta / 2;
  const SubTriangle children[4] = {{t.xi0, t.eta0, hxi, heta},
                                   {t.xi0 + hxi, t.eta0, hxi, heta},
                                   {t.xi0, t.eta0 + heta, hxi, heta},
                                   {t.xi0 + hxi, t.eta0 + heta, -hxi, -heta}};
  std::vector<int> childIndex;
  for (const SubTriangle& child : children) {
    childIndex.push_back(addPieceTree(element, child, depth + 1, leafDepth, side));
  }
  element.pieces[index].children = static_cast<int>(element.childLists.size());
  element.childLists.insert(element.childLists.end(), childIndex.begin(), childIndex.end());
  return index;
}

// The element split while the source is close; every piece it leaves whole
// becomes a leaf with its tree for field nodes.
template <int Nodes>
void splitTowardsSource(NearElement<Nodes>& element, const SubTriangle& t, int depth,
                        const SourceSide& side) {
  const Extent extent = extentOf(element.shape, t);
  if (depth >= side.rule.sourceDepth || !nearSource(extent, side.source, side.rule.sourceRatio)) {
    element.leaves.push_back(addPieceTree(element, t, depth, depth, side));
    return;
  }
  const double hxi = t.dxi / 2, heta = t.deta / 2;
  splitTowardsSource(element, {t.xi0, t.eta0, hxi, heta}, depth + 1, side);
  splitTowardsSource(element, {t.xi0 + hxi, t.eta0, hxi, heta}, depth + 1, side);
  splitTowardsSource(element, {t.xi0, t.eta0 + heta, hxi, heta}, depth + 1, side);
  splitTowardsSource(element, {t.xi0 + hxi, t.eta0 + heta, -hxi, -heta}, depth + 1, side);
}

// The sums over points first .. first + count of the missed part times
// kernel(k, R, n) at point first + k, R from the point to field, n its
// weighted normal, for the unit moments along x, y and z. One thread's reduction, in the same lanes on
// every run.
template <typename Kernel>
Parts kernelSum(const MissedPoints& points, size_t first, size_t count, const Vec3& field,
                Kernel kernel) {
  const double* x = points.x.data() + first;
  const double* y = points.y.data() + first;
  const double* z = points.z.data() + first;
  const double* nx = points.nx.data() + first;
  const double* ny = points.ny.data() + first;
  const double* nz = points.nz.data() + first;
  const double* ax = points.ax.data() + first;
  const double* ay = points.ay.data() + first;
  const double* az = points.az.data() + first;
  const double* cx = points.cx.data() + first;
  const double* cy = points.cy.data() + first;
  const double* cz = points.cz.data() + first;
  double sx = 0.0, sy = 0.0, sz = 0.0, tx = 0.0, ty = 0.0, tz = 0.0;
#pragma omp simd reduction(+ : sx, sy, sz, tx, ty, tz)
  for (size_t k = 0; k < count; ++k) {
    const double rx = field.x - x[k], ry = field.y - y[k], rz = field.z - z[k];
    const double value = kernel(k, rx, ry, rz, nx[k], ny[k], nz[k]);
    sx += ax[k] * value;
    sy += ay[k] * value;
    sz += az[k] * value;
    tx += cx[k] * value;
    ty += cy[k] * value;
    tz += cz[k] * value;
  }
  return {{sx, sy, sz}, {tx, ty, tz}};
}

// The double-layer integral of the missed part of points first .. first +
// count at the field point: the kernel (x - field) . n / |x - field|^3.
Parts doubleLayer(const MissedPoints& points, size_t first, size_t count, const Vec3& field) {
  return kernelSum(points, first, count, field,
                   [](size_t, double rx, double ry, double rz, double nx, double ny,
                      double nz) __attribute__((always_inline)) {
                     const double r2 = rx * rx + ry * ry + rz * rz;
                     return -(rx * nx + ry * ny + rz * nz) / (r2 * __builtin_sqrt(r2));
                   });
}

// Solves the 4 x 4 system m x = b by elimination with partial pivoting;
// false when it is singular.
bool solve4(double m[4][4], double b[4], double x[4]) {
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int row = col + 1; row < 4; ++row) {
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
    }
    if (!(std::fabs(m[pivot][col]) > 0.0)) return false;
    std::swap(m[col], m[pivot]);
    std::swap(b[col], b[pivot]);
    for (int row = col + 1; row < 4; ++row) {
      const double f = m[row][col] / m[col][col];
      for (int k = col; k < 4; ++k) m[row][k] -= f * m[col][k];
      b[row] -= f * b[col];
    }
  }
  for (int row = 3; row >= 0; --row) {
    double sum = b[row];
    for (int k = row + 1; k < 4; ++k) sum -= m[row][k] * x[k];
    x[row] = sum / m[row][row];
  }
  return true;
}

// The sphere through the points in the least-squares sense of
// |x|^2 = 2 c . x + k, about their mean; radius 0 when the points do not
// fix one, or fix one too flat to matter, or one the source is not inside.
LocalSphere fitSphere(const std::vector<Vec3>& points, const Vec3& source) {
  constexpr size_t kFewestPoints = 10;
  constexpr double kFlatRatio = 100.0;  // radius past this many patch sizes: a plane
  if (points.size() < kFewestPoints) return {};
  Vec3 mean = {0.0, 0.0, 0.0};
  for (const Vec3& p : points) mean = mean + p;
  mean = (1.0 / points.size()) * mean;
  double m[4][4] = {}, b[4] = {}, x[4];
  double extent = 0.0;
  for (const Vec3& p : points) {
    const Vec3 q = p - mean;
    extent = std::max(extent, length(q));
    const double row[4] = {2 * q.x, 2 * q.y, 2 * q.z, 1.0};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) m[i][j] += row[i] * row[j];
      b[i] += row[i] * squaredLength(q);
    }
  }
  if (!solve4(m, b, x)) return {};
  const Vec3 centre = {x[0], x[1], x[2]};
  const double radius2 = x[3] + squaredLength(centre);
  if (!(radius2 > 0.0)) return {};
  const double radius = std::sqrt(radius2);
  if (radius > kFlatRatio * extent || length(source - mean - centre) >= radius) return {};
  return {mean + centre, radius};
}

template <int Nodes>
NearElement<Nodes> elementAt(BEMesh& mesh, int e) {
  NearElement<Nodes> element;
  mesh.getElemCoord(e, element.shape.x, element.shape.y, element.shape.z);
  element.extent = extentOf(element.shape, kWholeTriangle);
  return element;
}

// The interface as a sphere near the source, from the nodes of the
// elements within fitElements sizes of it.
template <int Nodes>
LocalSphere localSphere(const std::vector<NearElement<Nodes>>& near, const Vec3& source,
                        double fitElements) {
  std::vector<Vec3> points;
  for (const NearElement<Nodes>& element : near) {
    if (!nearSource(element.extent, source, fitElements)) continue;
    for (int j = 0; j < Nodes; ++j) {
      const Vec3 node = {element.shape.x[j], element.shape.y[j], element.shape.z[j]};
      bool seen = false;
      for (const Vec3& p : points) seen = seen || squaredLength(p - node) == 0.0;
      if (!seen) points.push_back(node);
    }
  }
  return fitSphere(points, source);
}

// The elements first + k of a surface (extents[k]) within near sizes of the
// source.
template <int Nodes>
std::vector<NearElement<Nodes>> elementsNear(BEMesh& mesh, int first,
                                             const std::vector<Extent>& extents,
                                             const Vec3& source, double near) {
  std::vector<NearElement<Nodes>> elements;
  for (size_t k = 0; k < extents.size(); ++k) {
    if (nearSource(extents[k], source, near)) {
      elements.push_back(elementAt<Nodes>(mesh, first + static_cast<int>(k)));
    }
  }
  return elements;
}

// The field of the side at the elements' nodes, and their points refined
// towards the source.
template <int Nodes>
void addPoints(std::vector<NearElement<Nodes>>& elements, const SourceSide& side) {
  for (NearElement<Nodes>& element : elements) {
    if (side.rule.fieldDepth > 0) {
      element.closeNodes = side.nodes.closeTo(element.extent);
      for (size_t k = 0; side.points && k < side.points->size(); ++k) {
        const Vec3& point = (*side.points)[k];
        if (!isFarFromField(element.extent, point)) element.closePoints.push_back(point);
      }
    }
    for (int j = 0; j < Nodes; ++j) {
      const Vec3 node = {element.shape.x[j], element.shape.y[j], element.shape.z[j]};
      element.nodalField[j] = side.singular(node);
    }
    splitTowardsSource(element, kWholeTriangle, 0, side);
  }
}

template <int Nodes>
Parts pieceIntegral(const NearElement<Nodes>& element, int index, const Vec3& field) {
  const Piece& piece = element.pieces[index];
  return doubleLayer(piece.belowLeaf ? element.splitPoints : element.points, piece.first,
                     piece.count, field);
}

// A piece's integral at the field node, split where the node is close, as
// the elements' integration splits.
template <int Nodes>
Parts pieceTreeIntegral(const NearElement<Nodes>& element, int index, const Vec3& field) {
  const Piece& piece = element.pieces[index];
  if (piece.children < 0 || isFarFromField(piece.extent, field)) {
    return pieceIntegral(element, index, field);
  }
  Parts sum = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  for (int k = 0; k < 4; ++k) {
    sum = sum + pieceTreeIntegral(element, element.childLists[piece.children + k], field);
  }
  return sum;
}

// The double layer of the elements at one field point, their trees read
// where it is close.
template <int Nodes>
Parts doubleLayerIntegral(const std::vector<NearElement<Nodes>>& elements, const Vec3& field) {
  Parts sum = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  for (const NearElement<Nodes>& element : elements) {
    if (isFarFromField(element.extent, field)) {
      sum = sum + doubleLayer(element.points, 0, element.points.size(), field);
      continue;
    }
    for (int leaf : element.leaves) sum = sum + pieceTreeIntegral(element, leaf, field);
  }
  return sum;
}

// Targets of the kernel sums, a block of them at a time, one vector lane
// per target: each target's sum runs over the points in their order, so that
// it is the same on every vector path. Probes carry their direction.
constexpr int kTargetBlock = 256;

struct TargetBlock {
  const double *x, *y, *z;
  const double *dx, *dy, *dz;  // probes only
  int count;
};

// The six parts' sums of a block's targets, lane by lane.
struct BlockSums {
  double part[6][kTargetBlock];
};

// Adds kernel(R, n) times the missed parts of every point into the lanes
// whose take[l] is not 0 (all lanes when take is null), R from the point to
// the target.
template <typename Kernel>
[[gnu::always_inline]] inline void addLanes(const MissedPoints& points, const TargetBlock& block,
                                            const double* take, BlockSums& sums, Kernel kernel) {
  double* s0 = sums.part[0];
  double* s1 = sums.part[1];
  double* s2 = sums.part[2];
  double* s3 = sums.part[3];
  double* s4 = sums.part[4];
  double* s5 = sums.part[5];
  for (size_t k = 0; k < points.size(); ++k) {
    const double px = points.x[k], py = points.y[k], pz = points.z[k];
    const double nx = points.nx[k], ny = points.ny[k], nz = points.nz[k];
    const double a0 = points.ax[k], a1 = points.ay[k], a2 = points.az[k];
    const double a3 = points.cx[k], a4 = points.cy[k], a5 = points.cz[k];
#pragma omp simd
    for (int l = 0; l < block.count; ++l) {
      const double value = kernel(block, l, block.x[l] - px, block.y[l] - py, block.z[l] - pz,
                                  nx, ny, nz);
      const bool taken = !take || take[l] != 0.0;
      s0[l] = taken ? s0[l] + a0 * value : s0[l];
      s1[l] = taken ? s1[l] + a1 * value : s1[l];
      s2[l] = taken ? s2[l] + a2 * value : s2[l];
      s3[l] = taken ? s3[l] + a3 * value : s3[l];
      s4[l] = taken ? s4[l] + a4 * value : s4[l];
      s5[l] = taken ? s5[l] + a5 * value : s5[l];
    }
  }
}

// The double-layer kernel (x - field) . n / |x - field|^3 at the far lanes.
[[gnu::always_inline]] inline void addDoubleLayerLanes(const MissedPoints& points,
                                                       const TargetBlock& block,
                                                       const double* far, BlockSums& sums) {
  addLanes(points, block, far, sums,
           [](const TargetBlock&, int, double rx, double ry, double rz, double nx, double ny,
              double nz) __attribute__((always_inline)) {
             const double r2 = rx * rx + ry * ry + rz * rz;
             return -(rx * nx + ry * ny + rz * nz) / (r2 * __builtin_sqrt(r2));
           });
}

// The probes' components of the secondary field's kernel. The cube is the
// rounded r2 sqrt(r2), as the double layer's: within a unit in its last
// place of the correctly rounded one at half its cost, and no file holds
// the bits of pow's here.
[[gnu::always_inline]] inline void addFieldLanes(const MissedPoints& points,
                                                 const TargetBlock& block, const double*,
                                                 BlockSums& sums) {
  addLanes(points, block, nullptr, sums,
           [](const TargetBlock& b, int l, double rx, double ry, double rz, double nx, double ny,
              double nz) __attribute__((always_inline)) {
             const double r2 = rx * rx + ry * ry + rz * rz;
             const double r3 = r2 * __builtin_sqrt(r2);
             const Vec3 field = secondaryField({rx, ry, rz}, {nx, ny, nz}, 1.0, r3);
             return dot({b.dx[l], b.dy[l], b.dz[l]}, field);
           });
}

using LaneSum = void (*)(const MissedPoints&, const TargetBlock&, const double*, BlockSums&);

// One function per vector path; the target attribute makes the inlined lane
// loops use that instruction set ("avx2" without fused multiply-add).
void doubleLayerBaseline(const MissedPoints& p, const TargetBlock& b, const double* far,
                         BlockSums& s) {
  addDoubleLayerLanes(p, b, far, s);
}
void fieldBaseline(const MissedPoints& p, const TargetBlock& b, const double* far, BlockSums& s) {
  addFieldLanes(p, b, far, s);
}
#if defined(__x86_64__)
#define SURFCOEF_SINGULAR_WIDE_PATHS 1
__attribute__((target("avx2"))) void doubleLayerAvx2(const MissedPoints& p, const TargetBlock& b,
                                                     const double* far, BlockSums& s) {
  addDoubleLayerLanes(p, b, far, s);
}
__attribute__((target("avx2"))) void fieldAvx2(const MissedPoints& p, const TargetBlock& b,
                                               const double* far, BlockSums& s) {
  addFieldLanes(p, b, far, s);
}
__attribute__((target("avx512f,prefer-vector-width=512"))) void doubleLayerAvx512(
    const MissedPoints& p, const TargetBlock& b, const double* far, BlockSums& s) {
  addDoubleLayerLanes(p, b, far, s);
}
__attribute__((target("avx512f,prefer-vector-width=512"))) void fieldAvx512(
    const MissedPoints& p, const TargetBlock& b, const double* far, BlockSums& s) {
  addFieldLanes(p, b, far, s);
}
#endif

enum class LaneKernel { kDoubleLayer, kField };

LaneSum laneSum(LaneKernel kernel, VectorPath path) {
  const bool field = kernel == LaneKernel::kField;
  switch (path) {
#ifdef SURFCOEF_SINGULAR_WIDE_PATHS
    case VectorPath::kAvx2: return field ? fieldAvx2 : doubleLayerAvx2;
    case VectorPath::kAvx512: return field ? fieldAvx512 : doubleLayerAvx512;
#endif
    default: return field ? fieldBaseline : doubleLayerBaseline;
  }
}

Parts laneParts(const BlockSums& sums, int l) {
  return {{sums.part[0][l], sums.part[1][l], sums.part[2][l]},
          {sums.part[3][l], sums.part[4][l], sums.part[5][l]}};
}

void addToLane(BlockSums& sums, int l, const Parts& parts) {
  const double values[6] = {parts.lead.x,      parts.lead.y,      parts.lead.z,
                            parts.curvature.x, parts.curvature.y, parts.curvature.z};
  for (int k = 0; k < 6; ++k) sums.part[k][l] += values[k];
}

using Expansion = DoubleLayerExpansion<6>;

// The expansion of the elements' leaf points about their mean.
template <int Nodes>
Expansion expansionOf(const std::vector<NearElement<Nodes>>& elements) {
  Vec3 mean = {0.0, 0.0, 0.0};
  size_t count = 0;
  for (const NearElement<Nodes>& element : elements) {
    const MissedPoints& p = element.points;
    for (size_t k = 0; k < p.size(); ++k) mean = mean + Vec3{p.x[k], p.y[k], p.z[k]};
    count += p.size();
  }
  Expansion expansion((1.0 / count) * mean);
  for (const NearElement<Nodes>& element : elements) {
    const MissedPoints& p = element.points;
    for (size_t k = 0; k < p.size(); ++k) {
      const double values[6] = {p.ax[k], p.ay[k], p.az[k], p.cx[k], p.cy[k], p.cz[k]};
      expansion.add({p.x[k], p.y[k], p.z[k]}, {p.nx[k], p.ny[k], p.nz[k]}, values);
    }
  }
  return expansion;
}

// Adds the expansion's sums at the block's lanes whose expanded[l] is not 0.
[[gnu::always_inline]] inline void addExpandedLanes(const Expansion& expansion,
                                                    const TargetBlock& block,
                                                    const double* expanded, BlockSums& sums) {
  constexpr int kLanes = 64;
  double scratch[Expansion::scratchSize(kLanes)];
  for (int first = 0; first < block.count; first += kLanes) {
    double* const out[6] = {sums.part[0] + first, sums.part[1] + first, sums.part[2] + first,
                            sums.part[3] + first, sums.part[4] + first, sums.part[5] + first};
    expansion.addLanes(block.x + first, block.y + first, block.z + first,
                       std::min(kLanes, block.count - first), expanded + first, scratch, out);
  }
}

using ExpandedSum = void (*)(const Expansion&, const TargetBlock&, const double*, BlockSums&);

void expandedBaseline(const Expansion& e, const TargetBlock& b, const double* expanded,
                      BlockSums& s) {
  addExpandedLanes(e, b, expanded, s);
}
#ifdef SURFCOEF_SINGULAR_WIDE_PATHS
__attribute__((target("avx2"))) void expandedAvx2(const Expansion& e, const TargetBlock& b,
                                                  const double* expanded, BlockSums& s) {
  addExpandedLanes(e, b, expanded, s);
}
__attribute__((target("avx512f,prefer-vector-width=512"))) void expandedAvx512(
    const Expansion& e, const TargetBlock& b, const double* expanded, BlockSums& s) {
  addExpandedLanes(e, b, expanded, s);
}
#endif

ExpandedSum expandedSum(VectorPath path) {
  switch (path) {
#ifdef SURFCOEF_SINGULAR_WIDE_PATHS
    case VectorPath::kAvx2: return expandedAvx2;
    case VectorPath::kAvx512: return expandedAvx512;
#endif
    default: return expandedBaseline;
  }
}

// The far sums of every element's points at the block's lanes that the
// expansion leaves (expanded[l] 0), gathered into lanes of their own: the
// close nodes of an element take none of its points there.
template <int Nodes>
void addDirectLanes(const std::vector<NearElement<Nodes>>& elements, const TargetBlock& block,
                    int first, const double* expanded, LaneSum lanes, BlockSums& sums) {
  double x[kTargetBlock], y[kTargetBlock], z[kTargetBlock];
  int lane[kTargetBlock], gathered[kTargetBlock];
  int count = 0;
  for (int l = 0; l < block.count; ++l) {
    gathered[l] = -1;
    if (expanded[l] != 0.0) continue;
    x[count] = block.x[l];
    y[count] = block.y[l];
    z[count] = block.z[l];
    lane[count] = l;
    gathered[l] = count++;
  }
  if (count == 0) return;
  const TargetBlock direct = {x, y, z, nullptr, nullptr, nullptr, count};
  BlockSums directSums = {};
  double far[kTargetBlock];
  for (const NearElement<Nodes>& element : elements) {
    std::fill_n(far, count, 1.0);
    for (int node : element.closeNodes) {
      const int l = node - first;
      if (l >= 0 && l < block.count && gathered[l] >= 0) far[gathered[l]] = 0.0;
    }
    lanes(element.points, direct, far, directSums);
  }
  for (int k = 0; k < 6; ++k) {
    for (int j = 0; j < count; ++j) sums.part[k][lane[j]] += directSums.part[k][j];
  }
}

// The raw integral over the elements of the missed part against the
// double-layer kernel at every field node: a node far from the elements'
// mean (beyond the expansion's reach) takes the expansion; a node far from
// an element all its points in the lanes; a node close to it (one of its
// close nodes) the pieces' trees after the far sums.
template <int Nodes>
std::vector<Parts> doubleLayerIntegrals(const std::vector<NearElement<Nodes>>& elements,
                                        const SingularPart::FieldNodes& nodes, double reach,
                                        VectorPath path) {
  const int n = static_cast<int>(nodes.x.size());
  std::vector<Parts> integrals(n);
  const LaneSum lanes = laneSum(LaneKernel::kDoubleLayer, path);
  const ExpandedSum expandedLanes = expandedSum(path);
  const Expansion expansion = expansionOf(elements);
  const int blocks = (n + kTargetBlock - 1) / kTargetBlock;
#pragma omp parallel for schedule(dynamic, 1)
  for (int b = 0; b < blocks; ++b) {
    const int first = b * kTargetBlock;
    const TargetBlock block = {nodes.x.data() + first, nodes.y.data() + first,
                               nodes.z.data() + first, nullptr, nullptr, nullptr,
                               std::min(kTargetBlock, n - first)};
    const auto inBlock = [&](int node) { return node >= first && node < first + block.count; };
    // A node close to any element takes every element's points.
    double expanded[kTargetBlock];
    for (int l = 0; l < block.count; ++l) {
      expanded[l] =
          expansion.reaches(length(nodes.position(first + l) - expansion.centre()), reach);
    }
    for (const NearElement<Nodes>& element : elements) {
      for (int node : element.closeNodes) {
        if (inBlock(node)) expanded[node - first] = 0.0;
      }
    }
    BlockSums sums = {};
    addDirectLanes(elements, block, first, expanded, lanes, sums);
    expandedLanes(expansion, block, expanded, sums);
    for (const NearElement<Nodes>& element : elements) {
      for (int node : element.closeNodes) {
        if (!inBlock(node)) continue;
        for (int leaf : element.leaves) {
          addToLane(sums, node - first, pieceTreeIntegral(element, leaf, nodes.position(node)));
        }
      }
    }
    for (int l = 0; l < block.count; ++l) integrals[first + l] = laneParts(sums, l);
  }
  return integrals;
}

// The probes in columns.
struct ProbeColumns {
  std::vector<double> x, y, z, dx, dy, dz;
  explicit ProbeColumns(const std::vector<SingularPart::Probe>& probes) {
    for (const SingularPart::Probe& p : probes) {
      x.push_back(p.position.x);
      y.push_back(p.position.y);
      z.push_back(p.position.z);
      dx.push_back(p.direction.x);
      dy.push_back(p.direction.y);
      dz.push_back(p.direction.z);
    }
  }
};

// The raw integral over the elements of the missed part against the field
// kernel at every probe.
template <int Nodes>
std::vector<Parts> fieldIntegrals(const std::vector<NearElement<Nodes>>& elements,
                                  const ProbeColumns& probes, VectorPath path) {
  const int n = static_cast<int>(probes.x.size());
  std::vector<Parts> integrals(n);
  const LaneSum lanes = laneSum(LaneKernel::kField, path);
  const int blocks = (n + kTargetBlock - 1) / kTargetBlock;
#pragma omp parallel for schedule(dynamic, 1)
  for (int b = 0; b < blocks; ++b) {
    const int first = b * kTargetBlock;
    const TargetBlock block = {probes.x.data() + first,  probes.y.data() + first,
                               probes.z.data() + first,  probes.dx.data() + first,
                               probes.dy.data() + first, probes.dz.data() + first,
                               std::min(kTargetBlock, n - first)};
    BlockSums sums = {};
    for (const NearElement<Nodes>& element : elements) lanes(element.points, block, nullptr, sums);
    for (int l = 0; l < block.count; ++l) integrals[first + l] = laneParts(sums, l);
  }
  return integrals;
}

// The singular field of a source, its local sphere still to be fitted:
// scaled by the mean conductivity on the interface's two sides in the inner
// mesh.
SingularField singularFieldOf(BESubMesh& inner, const Vec3& source) {
  const double meanSigma = 0.5 * (inner.innerSigBnd(0) + inner.outerSigBnd(0));
  ALWAYS_ASSERT(meanSigma > 0.0);
  return {source, 1.0 / (kFourPi * meanSigma), LocalSphere()};
}

}  // namespace

// A surface outside the interface, with what the local shells and the
// missed part read of it.
struct SingularPart::OuterSurface {
  int boundary;
  std::vector<Extent> extents;  // of its elements, in order
  std::vector<Vec3> nodes;
  double insideSigma;
  double jump;  // inside less outside
};

namespace {

using OuterSurfaces = std::vector<SingularPart::OuterSurface>;

// The distance from the centre to the surface along the direction: that of
// the surface's node nearest to the direction in angle.
double radiusAlong(const std::vector<Vec3>& nodes, const Vec3& centre, const Vec3& direction) {
  double nearest = -2.0, radius = 0.0;
  for (const Vec3& node : nodes) {
    const Vec3 r = node - centre;
    const double distance = length(r);
    const double cosine = dot(r, direction) / distance;
    if (cosine > nearest) {
      nearest = cosine;
      radius = distance;
    }
  }
  return radius;
}

// Concentric shells about the interface's local sphere, one per surface
// outside it at its distance along the ray through the source, outer
// first, with the conductivities inside each; false when there is no local
// sphere or the shells do not nest around the source.
bool localShells(const OuterSurfaces& outer, const LocalSphere& sphere, const Vec3& source,
                 double innerSigma, SphereShells& shells) {
  if (outer.empty() || !(sphere.radius > 0.0)) return false;
  const Vec3 r0 = source - sphere.centre;
  const double rho = length(r0);
  if (!(rho > 0.0 && rho < sphere.radius)) return false;
  const Vec3 direction = (1.0 / rho) * r0;
  shells = {};
  for (auto surface = outer.rbegin(); surface != outer.rend(); ++surface) {
    shells.radii.push_back(radiusAlong(surface->nodes, sphere.centre, direction));
    shells.sigmas.push_back(surface->insideSigma);
  }
  shells.radii.push_back(sphere.radius);
  shells.sigmas.push_back(innerSigma);
  for (size_t k = 0; k + 1 < shells.radii.size(); ++k) {
    if (!(shells.radii[k] > shells.radii[k + 1])) return false;
  }
  return true;
}

// The near elements of one source: the interface's, with s, and those of
// the surfaces outside it, with the local shells' potentials scaled by
// each surface's conductivity jump.
template <int Nodes>
struct NearSets {
  std::vector<NearElement<Nodes>> interface;
  std::vector<NearElement<Nodes>> outer;
};

template <int Nodes>
NearSets<Nodes> nearSets(BEMesh& mesh, BESubMesh& inner, const std::vector<Extent>& extents,
                         const OuterSurfaces& outer, SourceSide& side) {
  NearSets<Nodes> sets;
  const Vec3& source = side.source;
  sets.interface = elementsNear<Nodes>(inner, inner.m_bndlist[0].first_elem, extents, source,
                                       side.rule.nearElements);
  if (sets.interface.empty()) return sets;
  const LocalSphere sphere = localSphere(sets.interface, source, side.rule.fitElements);
  if (inner.outerSigBnd(0) == 0.0) side.singular.sphere = sphere;
  addPoints(sets.interface, side);
  SphereShells shells;
  if (!localShells(outer, sphere, source, inner.innerSigBnd(0), shells)) return sets;
  SingularPartRule outerRule = side.rule;
  outerRule.fieldDepth = side.rule.outerFieldDepth;
  for (size_t k = 0; k < outer.size(); ++k) {
    const SingularPart::OuterSurface& surface = outer[k];
    std::vector<NearElement<Nodes>> elements =
        elementsNear<Nodes>(mesh, mesh.m_bndlist[surface.boundary].first_elem, surface.extents,
                            source, side.rule.outerElements);
    if (elements.empty()) continue;
    const SphereSeries series(shells, source - sphere.centre,
                              static_cast<int>(outer.size() - 1 - k), side.rule.seriesTolerance);
    const SourceSide outerSide = {source, {source, surface.jump, sphere, &series}, outerRule,
                                  side.nodes, side.points};
    addPoints(elements, outerSide);
    sets.outer.insert(sets.outer.end(), elements.begin(), elements.end());
  }
  return sets;
}

// The surfaces outside the interface, outward from it: each the boundary
// whose inside is the previous one's outside, up to the one with air
// outside; none when the chain does not end in air.
OuterSurfaces outerSurfaces(BEMesh& mesh, int interface) {
  OuterSurfaces outer;
  int current = interface;
  while (mesh.outerSigBnd(current) != 0.0) {
    int next = -1;
    for (int b = 0; b < mesh.numBoundaries(); ++b) {
      if (mesh.m_bndlist[b].inner_region == mesh.m_bndlist[current].outer_region) next = b;
    }
    if (next < 0 || static_cast<int>(outer.size()) >= mesh.numBoundaries()) return {};
    SingularPart::OuterSurface surface;
    surface.boundary = next;
    surface.insideSigma = mesh.innerSigBnd(next);
    surface.jump = mesh.innerSigBnd(next) - mesh.outerSigBnd(next);
    const BEBoundary& boundary = mesh.m_bndlist[next];
    forElementType(mesh.nodesPerElem(), [&](auto nodes) {
      constexpr int kNodes = decltype(nodes)::value;
      for (int e = boundary.first_elem; e < boundary.first_elem + boundary.num_elem; ++e) {
        const NearElement<kNodes> element = elementAt<kNodes>(mesh, e);
        surface.extents.push_back(element.extent);
        for (int j = 0; j < kNodes; ++j) {
          surface.nodes.push_back({element.shape.x[j], element.shape.y[j], element.shape.z[j]});
        }
      }
    });
    outer.push_back(surface);
    current = next;
  }
  return outer;
}

}  // namespace

namespace {

// The grid's boxes about the nodes: small against the elements, so that an
// element's query meets few cells beyond its reach.
constexpr double kNodeBoxElements = 0.25;

std::unique_ptr<SingularPart::FieldNodes> fieldNodesOf(BEMesh& mesh,
                                                       const std::vector<Extent>& extents) {
  std::unique_ptr<SingularPart::FieldNodes> nodes(new SingularPart::FieldNodes);
  double meanSize = 0.0;
  for (const Extent& extent : extents) meanSize += extent.size / extents.size();
  const double half = 0.5 * kNodeBoxElements * meanSize;
  std::vector<Box> boxes;
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    Vec3 p;
    mesh.getNodeCoord(nd, p.x, p.y, p.z);
    nodes->x.push_back(p.x);
    nodes->y.push_back(p.y);
    nodes->z.push_back(p.z);
    boxes.push_back({p - Vec3{half, half, half}, p + Vec3{half, half, half}});
  }
  nodes->grid.reset(new SpatialGrid(std::move(boxes)));
  return nodes;
}

}  // namespace

SingularPart::SingularPart(BEMesh& mesh, int interface, BESubMesh& inner,
                           const SingularPartRule& rule)
    : mesh_(mesh),
      interface_(interface),
      inner_(inner),
      rule_(rule),
      outer_(new OuterSurfaces(outerSurfaces(mesh, interface))),
      path_(widestVectorPath()) {
  ALWAYS_ASSERT(interface >= 0 && interface < mesh.numBoundaries());
  const BEBoundary& boundary = inner.m_bndlist[0];
  forElementType(mesh.nodesPerElem(), [&](auto nodes) {
    constexpr int kNodes = decltype(nodes)::value;
    for (int e = boundary.first_elem; e < boundary.first_elem + boundary.num_elem; ++e) {
      extents_.push_back(elementAt<kNodes>(inner, e).extent);
    }
  });
  nodes_ = fieldNodesOf(mesh, extents_);
}

SingularPart::~SingularPart() = default;

void SingularPart::setVectorPath(VectorPath path) {
  ALWAYS_ASSERT(vectorPathRuns(path));
  path_ = path;
}

bool SingularPart::missedDoubleLayer(const Vec3& source, Missed& missed,
                                     const std::vector<Vec3>* points,
                                     MissedAtPoints* atPoints) const {
  missed.whole.clear();
  missed.inner.clear();
  missed.outer.clear();
  if (atPoints) {
    atPoints->interface.clear();
    atPoints->outer.clear();
  }
  const int n = mesh_.numNodes();
  std::vector<Parts> integrals, outerIntegrals;
  forElementType(mesh_.nodesPerElem(), [&](auto nodes) {
    constexpr int kNodes = decltype(nodes)::value;
    SourceSide side = {source, singularFieldOf(inner_, source), rule_, *nodes_, points};
    const NearSets<kNodes> sets = nearSets<kNodes>(mesh_, inner_, extents_, *outer_, side);
    if (sets.interface.empty()) return;
    const double reach = rule_.expansionReach;
    integrals = doubleLayerIntegrals(sets.interface, *nodes_, reach, path_);
    if (!sets.outer.empty()) {
      outerIntegrals = doubleLayerIntegrals(sets.outer, *nodes_, reach, path_);
    }
    for (size_t k = 0; points && k < points->size(); ++k) {
      atPoints->interface.push_back(doubleLayerIntegral(sets.interface, (*points)[k]));
      if (!sets.outer.empty()) {
        atPoints->outer.push_back(doubleLayerIntegral(sets.outer, (*points)[k]).lead);
      }
    }
  });
  if (integrals.empty()) return false;
  // The conductivity jump across the interface: the whole mesh's, and the
  // inner mesh's with its own outside conductivity.
  const double wholeJump = mesh_.innerSigBnd(interface_) - mesh_.outerSigBnd(interface_);
  const double innerJump = inner_.innerSigBnd(0) - inner_.outerSigBnd(0);
  missed.whole.resize(n);
  missed.inner.resize(inner_.numNodes());
  missed.outer.resize(outerIntegrals.size());
  for (int nd = 0; nd < n; ++nd) {
    const double sum = mesh_.innerSigNode(nd) + mesh_.outerSigNode(nd);
    missed.whole[nd] = (kInvTwoPi * wholeJump / sum) * integrals[nd];
    if (!outerIntegrals.empty()) missed.outer[nd] = (kInvTwoPi / sum) * outerIntegrals[nd].lead;
  }
  for (int r = 0; r < inner_.numNodes(); ++r) {
    const double sum = inner_.innerSigNode(r) + inner_.outerSigNode(r);
    const Parts& parts = integrals[inner_.getForwardMapping(r)];
    missed.inner[r] = (kInvTwoPi * innerJump / sum) * (parts.lead + parts.curvature);
  }
  return true;
}

bool SingularPart::missedField(const Vec3& source, const std::vector<Probe>& probes,
                               MissedField& missed) const {
  missed.interface.clear();
  missed.outer.clear();
  const double fieldScale = kMu0 / kFourPi;
  const double jump = mesh_.innerSigBnd(interface_) - mesh_.outerSigBnd(interface_);
  // The probes are far from the elements: they read the leaves alone.
  SingularPartRule leavesAlone = rule_;
  leavesAlone.fieldDepth = 0;
  leavesAlone.outerFieldDepth = 0;
  forElementType(mesh_.nodesPerElem(), [&](auto nodes) {
    constexpr int kNodes = decltype(nodes)::value;
    SourceSide side = {source, singularFieldOf(inner_, source), leavesAlone, *nodes_, nullptr};
    const NearSets<kNodes> sets = nearSets<kNodes>(mesh_, inner_, extents_, *outer_, side);
    if (sets.interface.empty()) return;
    const ProbeColumns columns(probes);
    const std::vector<Parts> interface = fieldIntegrals(sets.interface, columns, path_);
    std::vector<Parts> outer;
    if (!sets.outer.empty()) outer = fieldIntegrals(sets.outer, columns, path_);
    for (size_t p = 0; p < probes.size(); ++p) {
      missed.interface.push_back((fieldScale * jump) * interface[p]);
      if (!outer.empty()) missed.outer.push_back(fieldScale * outer[p].lead);
    }
  });
  return !missed.interface.empty();
}
