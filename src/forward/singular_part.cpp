#include "forward/singular_part.h"

#include <vector>

#include "assert/always_assert.h"
#include "engine/collocation_kernel.h"
#include "geometry/constants.h"

namespace {

// A point of an element piece: position, normal scaled by the area element
// and the weight, and what the interpolation misses of s there.
struct MissedPoint {
  Vec3 position;
  Vec3 weightedNormal;
  double missed;
};

// The singular potential s at p: scale q . R / |R|^3, R from the source.
double singularPotential(const Dipole& dip, double scale, const Vec3& p) {
  const Vec3 r = p - position(dip);
  return scale * dot(moment(dip), r) / cubedDistance(squaredLength(r));
}

template <int Nodes>
struct NearElement {
  ElementShape<Nodes> shape;
  Extent extent;
  double nodalS[Nodes];
  // The points of the element refined towards the source only, for the
  // field nodes far from the whole element.
  std::vector<MissedPoint> points;
};

// Everything the integration of one dipole reads.
struct SourceSide {
  const Dipole& dip;
  double scale;
  const SingularPartRule& rule;
};

bool nearSource(const Extent& extent, const Vec3& source, double ratio) {
  return nearestDistance(extent, source) <= ratio * extent.size;
}

// The rule's points on piece t of the element, with s - I s at each.
template <int Nodes>
void addRulePoints(const NearElement<Nodes>& element, const SubTriangle& t, const SourceSide& side,
                   std::vector<MissedPoint>& out) {
  MappedPoint<Nodes> points[kGPStoreCapacity];
  const int count = mapRule(element.shape, t, points);
  for (int k = 0; k < count; ++k) {
    const MappedPoint<Nodes>& point = points[k];
    double interpolated = 0.0;
    for (int j = 0; j < Nodes; ++j) interpolated += point.N[j] * element.nodalS[j];
    const double missed = singularPotential(side.dip, side.scale, point.position) - interpolated;
    out.push_back({point.position, point.weight * point.normal, missed});
  }
}

// The pieces of t, split while the source or (when given) the field node is
// close, each with its rule's points.
template <int Nodes>
void collectPoints(const NearElement<Nodes>& element, const SubTriangle& t, int depth,
                   const SourceSide& side, const Vec3* field, std::vector<MissedPoint>& out) {
  const Extent extent = extentOf(element.shape, t);
  const bool splitForSource = depth < side.rule.sourceDepth &&
                              nearSource(extent, position(side.dip), side.rule.sourceRatio);
  const bool splitForField =
      field && depth < kMaxRefinementDepth && !isFarFromField(extent, *field);
  if (!splitForSource && !splitForField) {
    addRulePoints(element, t, side, out);
    return;
  }
  const double hxi = t.dxi / 2, heta = t.deta / 2;
  collectPoints(element, {t.xi0, t.eta0, hxi, heta}, depth + 1, side, field, out);
  collectPoints(element, {t.xi0 + hxi, t.eta0, hxi, heta}, depth + 1, side, field, out);
  collectPoints(element, {t.xi0, t.eta0 + heta, hxi, heta}, depth + 1, side, field, out);
  collectPoints(element, {t.xi0 + hxi, t.eta0 + heta, -hxi, -heta}, depth + 1, side, field, out);
}

// The double-layer integral of the missed part at the field point.
double doubleLayer(const std::vector<MissedPoint>& points, const Vec3& field) {
  double sum = 0.0;
  for (const MissedPoint& point : points) {
    const Vec3 r = point.position - field;
    sum += point.missed * dot(r, point.weightedNormal) / cubedDistance(squaredLength(r));
  }
  return sum;
}

template <int Nodes>
std::vector<NearElement<Nodes>> nearElements(BESubMesh& inner, const SourceSide& side) {
  std::vector<NearElement<Nodes>> near;
  const BEBoundary& interface = inner.m_bndlist[0];
  for (int e = interface.first_elem; e < interface.first_elem + interface.num_elem; ++e) {
    NearElement<Nodes> element;
    inner.getElemCoord(e, element.shape.x, element.shape.y, element.shape.z);
    element.extent = extentOf(element.shape, kWholeTriangle);
    if (!nearSource(element.extent, position(side.dip), side.rule.nearElements)) continue;
    for (int j = 0; j < Nodes; ++j) {
      const Vec3 node = {element.shape.x[j], element.shape.y[j], element.shape.z[j]};
      element.nodalS[j] = singularPotential(side.dip, side.scale, node);
    }
    collectPoints(element, kWholeTriangle, 0, side, nullptr, element.points);
    near.push_back(std::move(element));
  }
  return near;
}

// The raw integral, over the near elements, of the missed part against the
// double-layer kernel at every node of the whole mesh.
template <int Nodes>
std::vector<double> missedAtNodes(BEMesh& mesh, BESubMesh& inner, const SourceSide& side) {
  const std::vector<NearElement<Nodes>> near = nearElements<Nodes>(inner, side);
  std::vector<double> integrals(mesh.numNodes(), 0.0);
  if (near.empty()) return integrals;
#pragma omp parallel for schedule(dynamic, 16)
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    Vec3 field;
    mesh.getNodeCoord(nd, field.x, field.y, field.z);
    double sum = 0.0;
    std::vector<MissedPoint> refined;
    for (const NearElement<Nodes>& element : near) {
      if (isFarFromField(element.extent, field)) {
        sum += doubleLayer(element.points, field);
        continue;
      }
      refined.clear();
      collectPoints(element, kWholeTriangle, 0, side, &field, refined);
      sum += doubleLayer(refined, field);
    }
    integrals[nd] = sum;
  }
  return integrals;
}

}  // namespace

SingularPart::SingularPart(BEMesh& mesh, int interface, BESubMesh& inner,
                           const SingularPartRule& rule)
    : mesh_(mesh), interface_(interface), inner_(inner), rule_(rule) {
  ALWAYS_ASSERT(interface >= 0 && interface < mesh.numBoundaries());
}

void SingularPart::missedDoubleLayer(const Dipole& dip, std::vector<double>& wholeRows,
                                     std::vector<double>& innerRows) const {
  const double meanSigma = 0.5 * (inner_.innerSigBnd(0) + inner_.outerSigBnd(0));
  ALWAYS_ASSERT(meanSigma > 0.0);
  const SourceSide side = {dip, 1.0 / (kFourPi * meanSigma), rule_};
  std::vector<double> integrals;
  forElementType(mesh_.nodesPerElem(), [&](auto nodes) {
    integrals = missedAtNodes<decltype(nodes)::value>(mesh_, inner_, side);
  });
  // The conductivity jump across the interface: the whole mesh's, and the
  // inner mesh's with its own outside conductivity.
  const double wholeJump = mesh_.innerSigBnd(interface_) - mesh_.outerSigBnd(interface_);
  const double innerJump = inner_.innerSigBnd(0) - inner_.outerSigBnd(0);
  wholeRows.assign(mesh_.numNodes(), 0.0);
  innerRows.assign(inner_.numNodes(), 0.0);
  for (int nd = 0; nd < mesh_.numNodes(); ++nd) {
    const double sum = mesh_.innerSigNode(nd) + mesh_.outerSigNode(nd);
    wholeRows[nd] = kInvTwoPi * wholeJump / sum * integrals[nd];
  }
  for (int r = 0; r < inner_.numNodes(); ++r) {
    const double sum = inner_.innerSigNode(r) + inner_.outerSigNode(r);
    innerRows[r] = kInvTwoPi * innerJump / sum * integrals[inner_.getForwardMapping(r)];
  }
}
