#include "forward/singular_part.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "assert/always_assert.h"
#include "engine/bem_engine.h"
#include "geometry/constants.h"
#include "integration/element_points.h"
#include "integration/exact_products.h"
#include "integration/refinement.h"
#include "spheres/exact_spheres.h"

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
};

// Everything the integration for one source position reads.
struct SourceSide {
  Vec3 source;
  SingularField singular;
  const SingularPartRule& rule;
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
  for (int k = 0; k < count; ++k) {
    const MappedPoint<Nodes>& point = points[k];
    Parts interpolated = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (int j = 0; j < Nodes; ++j) interpolated = interpolated + point.N[j] * element.nodalField[j];
    out.add(point.position, point.weight * point.normal,
            side.singular(point.position) - interpolated);
  }
}

// Piece t with its points and, down to the field depth, its children's;
// returns its index in the element's pieces.
template <int Nodes>
int addPieceTree(NearElement<Nodes>& element, const SubTriangle& t, int depth, int leafDepth,
                 const SourceSide& side) {
  const int index = static_cast<int>(element.pieces.size());
  const bool belowLeaf = depth > leafDepth;
  MissedPoints& points = belowLeaf ? element.splitPoints : element.points;
  const int first = static_cast<int>(points.size());
  addRulePoints(element, t, side, points);
  element.pieces.push_back({extentOf(element.shape, t), first,
                            static_cast<int>(points.size()) - first, -1, belowLeaf});
  if (depth >= side.rule.fieldDepth) return index;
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
// kernel(R, n), R from the point to field, n its weighted normal, for the
// unit moments along x, y and z. One thread's reduction, in the same lanes on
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
    const double value = kernel(rx, ry, rz, nx[k], ny[k], nz[k]);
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
                   [](double rx, double ry, double rz, double nx, double ny, double nz)
                       __attribute__((always_inline)) {
                         const double r2 = rx * rx + ry * ry + rz * rz;
                         return -(rx * nx + ry * ny + rz * nz) / (r2 * __builtin_sqrt(r2));
                       });
}

// The probe's component of the field kernel R x n / |R|^3 of the missed
// part over all points, R from each point to the probe:
// (R x n) . d = R . (n x d).
Parts fieldAlong(const MissedPoints& points, const SingularPart::Probe& probe) {
  const Vec3 d = probe.direction;
  return kernelSum(points, 0, points.size(), probe.position,
                   [d](double rx, double ry, double rz, double nx, double ny, double nz)
                       __attribute__((always_inline)) {
                         const double r2 = rx * rx + ry * ry + rz * rz;
                         const double ndx = ny * d.z - nz * d.y;
                         const double ndy = nz * d.x - nx * d.z;
                         const double ndz = nx * d.y - ny * d.x;
                         return (rx * ndx + ry * ndy + rz * ndz) / (r2 * __builtin_sqrt(r2));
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

// The raw integral over the elements of the missed part against the field
// kernel at the probe.
template <int Nodes>
Parts fieldIntegral(const std::vector<NearElement<Nodes>>& elements,
                    const SingularPart::Probe& probe) {
  Parts sum = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  for (const NearElement<Nodes>& element : elements) sum = sum + fieldAlong(element.points, probe);
  return sum;
}

// The raw integral over the elements of the missed part against the
// double-layer kernel at the field node.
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
    const SourceSide outerSide = {source, {source, surface.jump, sphere, &series}, outerRule};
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

SingularPart::SingularPart(BEMesh& mesh, int interface, BESubMesh& inner,
                           const SingularPartRule& rule)
    : mesh_(mesh),
      interface_(interface),
      inner_(inner),
      rule_(rule),
      outer_(new OuterSurfaces(outerSurfaces(mesh, interface))) {
  ALWAYS_ASSERT(interface >= 0 && interface < mesh.numBoundaries());
  const BEBoundary& boundary = inner.m_bndlist[0];
  forElementType(mesh.nodesPerElem(), [&](auto nodes) {
    constexpr int kNodes = decltype(nodes)::value;
    for (int e = boundary.first_elem; e < boundary.first_elem + boundary.num_elem; ++e) {
      extents_.push_back(elementAt<kNodes>(inner, e).extent);
    }
  });
}

SingularPart::~SingularPart() = default;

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
    SourceSide side = {source, singularFieldOf(inner_, source), rule_};
    const NearSets<kNodes> sets = nearSets<kNodes>(mesh_, inner_, extents_, *outer_, side);
    if (sets.interface.empty()) return;
    integrals.resize(n);
    if (!sets.outer.empty()) outerIntegrals.resize(n);
#pragma omp parallel for schedule(dynamic, 16)
    for (int nd = 0; nd < n; ++nd) {
      Vec3 field;
      mesh_.getNodeCoord(nd, field.x, field.y, field.z);
      integrals[nd] = doubleLayerIntegral(sets.interface, field);
      if (!sets.outer.empty()) outerIntegrals[nd] = doubleLayerIntegral(sets.outer, field);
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
  forElementType(mesh_.nodesPerElem(), [&](auto nodes) {
    constexpr int kNodes = decltype(nodes)::value;
    SourceSide side = {source, singularFieldOf(inner_, source), rule_};
    const NearSets<kNodes> sets = nearSets<kNodes>(mesh_, inner_, extents_, *outer_, side);
    if (sets.interface.empty()) return;
    for (const Probe& probe : probes) {
      missed.interface.push_back((fieldScale * jump) * fieldIntegral(sets.interface, probe));
      if (!sets.outer.empty()) {
        missed.outer.push_back(fieldScale * fieldIntegral(sets.outer, probe).lead);
      }
    }
  });
  return !missed.interface.empty();
}
