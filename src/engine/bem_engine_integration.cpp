// Adaptive integration of the double-layer kernel over one element, seen
// from one field node, on sub-triangles of the reference triangle.
#include <cmath>

#include "engine/bem_engine.h"

CollocationContext collocation = {nullptr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0};

namespace {

struct SpacePoint {
  double x;
  double y;
  double z;
};

// The point's position on the current element.
SpacePoint positionOf(const GaussPoint& point) {
  return {point.interpolate(collocation.elemX), point.interpolate(collocation.elemY),
          point.interpolate(collocation.elemZ)};
}

double distanceBetween(const SpacePoint& a, const SpacePoint& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  const double dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

SpacePoint fieldPoint() { return {collocation.fieldX, collocation.fieldY, collocation.fieldZ}; }

// Whether the field node is far enough from the sub-triangle for the rule to
// be evaluated on it directly. A NaN distance or size is not far.
bool isFarFromField(int nodes, double xi0, double eta0, double dxi, double deta) {
  double size, dist;
  sizeAndDistance(nodes, xi0, eta0, dxi, deta, size, dist);
  return dist > kRefinementRatio * size;
}

// Four children of half the extent, the middle one turned over; together
// they cover the parent exactly once.
void integrateChildren(matRow& target, BEMesh& mesh, int nd, int e, double xi0, double eta0,
                       double dxi, double deta, int depth) {
  const double hxi = dxi / 2;
  const double heta = deta / 2;
  integrateElement(target, mesh, nd, e, xi0, eta0, hxi, heta, depth + 1);
  integrateElement(target, mesh, nd, e, xi0 + hxi, eta0, hxi, heta, depth + 1);
  integrateElement(target, mesh, nd, e, xi0, eta0 + heta, hxi, heta, depth + 1);
  integrateElement(target, mesh, nd, e, xi0 + hxi, eta0 + heta, -hxi, -heta, depth + 1);
}

// One pass of the active rule over the sub-triangle, adding one value per
// element node into row nd.
void integrateDirectly(matRow& target, BEMesh& mesh, int nd, int e, double xi0, double eta0,
                       double dxi, double deta) {
  const int nodes = mesh.nodesPerElem();
  // The sub-triangle's share of the reference triangle; taken unsigned, so
  // that a turned-over child counts with the same sign as the others (the
  // normal comes from the element's own derivatives).
  const double A = std::fabs(dxi * deta);
  const double factor = kInvTwoPi * collocation.sigDiff / collocation.sigSum;
  for (int k = 0; k < activeRule.count; ++k) {
    const QuadratureRow& row = activeRule.rows[k];
    GaussPoint point(nodes, xi0 + dxi * row.xi, eta0 + deta * row.eta, A * row.weight);
    const SpacePoint r = positionOf(point);
    double nx, ny, nz;
    point.normal(collocation.elemX, collocation.elemY, collocation.elemZ, nx, ny, nz);
    const double rx = r.x - collocation.fieldX;
    const double ry = r.y - collocation.fieldY;
    const double rz = r.z - collocation.fieldZ;
    const double r3 = std::pow(rx * rx + ry * ry + rz * rz, 1.5);
    for (int j = 0; j < nodes; ++j) {
      const double value = factor * point.N[j] * point.weight * (rx * nx + ry * ny + rz * nz) / r3;
      target.add(nd, mesh.elemNode(e, j), value);
    }
  }
}

}  // namespace

void integrateElement(matRow& target, BEMesh& mesh, int nd, int e, double xi0, double eta0,
                      double dxi, double deta, int depth) {
  if (depth < kMaxRefinementDepth && !isFarFromField(mesh.nodesPerElem(), xi0, eta0, dxi, deta)) {
    integrateChildren(target, mesh, nd, e, xi0, eta0, dxi, deta, depth);
    return;
  }
  integrateDirectly(target, mesh, nd, e, xi0, eta0, dxi, deta);
}

void sizeAndDistance(int nodes, double xi0, double eta0, double dxi, double deta, double& size,
                     double& dist) {
  const GaussPoint centroid(nodes, xi0 + dxi / 3, eta0 + deta / 3, 0.0);
  const GaussPoint etaCorner(nodes, xi0, eta0 + deta, 0.0);
  const GaussPoint xiCorner(nodes, xi0 + dxi, eta0, 0.0);
  const GaussPoint originCorner(nodes, xi0, eta0, 0.0);
  const SpacePoint corners[3] = {positionOf(etaCorner), positionOf(xiCorner),
                                 positionOf(originCorner)};
  const SpacePoint field = fieldPoint();

  dist = distanceBetween(field, positionOf(centroid));
  for (const SpacePoint& corner : corners) {
    const double d = distanceBetween(field, corner);
    if (d < dist) dist = d;
  }

  // Edges measured as chords between the mapped corners.
  size = distanceBetween(corners[0], corners[1]);
  const double edge12 = distanceBetween(corners[1], corners[2]);
  const double edge20 = distanceBetween(corners[2], corners[0]);
  if (edge12 > size) size = edge12;
  if (edge20 > size) size = edge20;
}
