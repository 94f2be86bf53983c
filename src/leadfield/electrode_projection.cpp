// Nearest points on the outer surface: the nearest point of each element's
// flat corner triangle, refined on the curved element by Gauss-Newton steps
// in its local coordinates for the few nearest elements.
#include "leadfield/electrode_projection.h"

#include <algorithm>
#include <cmath>

#include "integration/shape_functions.h"

namespace {

// Curved elements refined per electrode: the nearest by their flat triangles.
constexpr int kRefinedElements = 8;
constexpr int kNewtonSteps = 30;
constexpr int kMaxElementNodes = 10;

struct ElementCoords {
  int nodes;
  double x[kMaxElementNodes], y[kMaxElementNodes], z[kMaxElementNodes];
};

ElementCoords elementCoords(BEMesh& mesh, int e) {
  ElementCoords c;
  c.nodes = mesh.nodesPerElem();
  mesh.getElemCoord(e, c.x, c.y, c.z);
  return c;
}

// The element's point at (xi, eta) and its derivatives along xi and eta.
Vec3 elementPoint(const ElementCoords& c, double xi, double eta, Vec3* dXi, Vec3* dEta) {
  double N[kMaxElementNodes], Nxi[kMaxElementNodes], Neta[kMaxElementNodes];
  evaluateShape(c.nodes, xi, eta, N, Nxi, Neta);
  if (dXi) *dXi = {interpolateShape(c.nodes, Nxi, c.x), interpolateShape(c.nodes, Nxi, c.y),
                   interpolateShape(c.nodes, Nxi, c.z)};
  if (dEta) *dEta = {interpolateShape(c.nodes, Neta, c.x), interpolateShape(c.nodes, Neta, c.y),
                     interpolateShape(c.nodes, Neta, c.z)};
  return {interpolateShape(c.nodes, N, c.x), interpolateShape(c.nodes, N, c.y),
          interpolateShape(c.nodes, N, c.z)};
}

// Local coordinates inside the reference triangle xi, eta >= 0, xi + eta <= 1.
void clampToTriangle(double& xi, double& eta) {
  xi = std::max(xi, 0.0);
  eta = std::max(eta, 0.0);
  const double sum = xi + eta;
  if (sum > 1.0) {
    xi /= sum;
    eta /= sum;
  }
}

// The nearest point of the flat triangle of the element's corners, as local
// coordinates: corner 0 at eta = 1, corner 1 at xi = eta = 0, corner 2 at
// xi = 1 (gausspoint.h). Found as the minimum over the interior and the
// three edges.
void nearestOnCorners(const Vec3 corner[3], const Vec3& p, double& xi, double& eta) {
  const Vec3 origin = corner[1];
  const Vec3 a = corner[2] - origin, b = corner[0] - origin, d = p - origin;
  const double aa = dot(a, a), ab = dot(a, b), bb = dot(b, b), ad = dot(a, d), bd = dot(b, d);
  const double det = aa * bb - ab * ab;
  double s = (ad * bb - bd * ab) / det, t = (bd * aa - ad * ab) / det;
  if (s >= 0.0 && t >= 0.0 && s + t <= 1.0) {
    xi = s;
    eta = t;
    return;
  }
  // On the boundary: the best of the three edges, each a clamped projection.
  double best = INFINITY;
  auto tryPoint = [&](double cs, double ct) {
    const Vec3 q = origin + cs * a + ct * b;
    const double dist = squaredLength(q - p);
    if (dist < best) {
      best = dist;
      xi = cs;
      eta = ct;
    }
  };
  tryPoint(std::clamp(ad / aa, 0.0, 1.0), 0.0);
  tryPoint(0.0, std::clamp(bd / bb, 0.0, 1.0));
  const Vec3 e = b - a;
  const double u = std::clamp(dot(d - a, e) / dot(e, e), 0.0, 1.0);
  tryPoint(1.0 - u, u);
}

SurfacePoint flatNearest(BEMesh& mesh, int e, const Vec3& p) {
  const ElementCoords c = elementCoords(mesh, e);
  const int step = c.nodes == 6 ? 2 : 1;
  Vec3 corner[3];
  for (int k = 0; k < 3; ++k) corner[k] = {c.x[k * step], c.y[k * step], c.z[k * step]};
  SurfacePoint s{e, 0.0, 0.0, {0, 0, 0}, 0.0};
  nearestOnCorners(corner, p, s.xi, s.eta);
  s.position = elementPoint(c, s.xi, s.eta, nullptr, nullptr);
  s.distance = length(s.position - p);
  return s;
}

// Gauss-Newton steps on |x(xi, eta) - p|^2 from the flat point, kept on the
// element.
SurfacePoint curvedNearest(BEMesh& mesh, SurfacePoint s, const Vec3& p) {
  const ElementCoords c = elementCoords(mesh, s.element);
  for (int step = 0; step < kNewtonSteps; ++step) {
    Vec3 dXi, dEta;
    const Vec3 r = elementPoint(c, s.xi, s.eta, &dXi, &dEta) - p;
    const double a = dot(dXi, dXi), b = dot(dXi, dEta), d = dot(dEta, dEta);
    const double gx = dot(dXi, r), ge = dot(dEta, r);
    const double det = a * d - b * b;
    if (!(det > 0.0)) break;
    double xi = s.xi - (d * gx - b * ge) / det, eta = s.eta - (a * ge - b * gx) / det;
    clampToTriangle(xi, eta);
    const bool settled = std::fabs(xi - s.xi) + std::fabs(eta - s.eta) < 1e-15;
    s.xi = xi;
    s.eta = eta;
    if (settled) break;
  }
  s.position = elementPoint(c, s.xi, s.eta, nullptr, nullptr);
  s.distance = length(s.position - p);
  return s;
}

SurfacePoint nearestOnSurface(BEMesh& mesh, const Vec3& p) {
  const BEBoundary& outer = mesh.m_bndlist[0];
  std::vector<SurfacePoint> flat;
  flat.reserve(outer.num_elem);
  for (int e = outer.first_elem; e < outer.first_elem + outer.num_elem; ++e) {
    flat.push_back(flatNearest(mesh, e, p));
  }
  auto nearer = [](const SurfacePoint& a, const SurfacePoint& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.element < b.element);
  };
  if (mesh.nodesPerElem() != 6) return *std::min_element(flat.begin(), flat.end(), nearer);
  const size_t refined = std::min<size_t>(kRefinedElements, flat.size());
  std::partial_sort(flat.begin(), flat.begin() + refined, flat.end(), nearer);
  SurfacePoint best = curvedNearest(mesh, flat[0], p);
  for (size_t k = 1; k < refined; ++k) {
    const SurfacePoint s = curvedNearest(mesh, flat[k], p);
    if (nearer(s, best)) best = s;
  }
  return best;
}

}  // namespace

std::vector<SurfacePoint> projectOntoOuterSurface(BEMesh& mesh,
                                                  const std::vector<Vec3>& positions) {
  std::vector<SurfacePoint> points(positions.size());
#pragma omp parallel for schedule(dynamic)
  for (size_t k = 0; k < positions.size(); ++k) points[k] = nearestOnSurface(mesh, positions[k]);
  return points;
}

std::vector<double> interpolationRows(BEMesh& mesh, const std::vector<SurfacePoint>& points) {
  const size_t n = static_cast<size_t>(mesh.numNodes());
  std::vector<double> rows(n * points.size(), 0.0);
  const int nodes = mesh.nodesPerElem();
  for (size_t k = 0; k < points.size(); ++k) {
    double N[kMaxElementNodes], Nxi[kMaxElementNodes], Neta[kMaxElementNodes];
    evaluateShape(nodes, points[k].xi, points[k].eta, N, Nxi, Neta);
    for (int j = 0; j < nodes; ++j) rows[k * n + mesh.elemNode(points[k].element, j)] += N[j];
  }
  return rows;
}
