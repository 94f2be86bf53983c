// Nearest points on a surface: the nearest point of each element's
// flat corner triangle, refined on the curved element by Gauss-Newton steps
// in its local coordinates for the few nearest elements. The rows of flat
// elements come from quadratic patches over their neighbours.
#include "leadfield/electrode_projection.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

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

SurfacePoint nearestOnSurface(BEMesh& mesh, int boundary, const Vec3& p) {
  const BEBoundary& surface = mesh.m_bndlist[boundary];
  std::vector<SurfacePoint> flat;
  flat.reserve(surface.num_elem);
  for (int e = surface.first_elem; e < surface.first_elem + surface.num_elem; ++e) {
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

// The node of each neighbour of the outer surface's flat elements that lies
// across an edge: far[3 k + c] across the edge opposite corner c of element
// first_elem + k, -1 where no single element lies across.
std::vector<int> farCorners(BEMesh& mesh) {
  const BEBoundary& outer = mesh.m_bndlist[0];
  // Each edge (lower node, higher node): the corners opposite it.
  std::map<std::pair<int, int>, std::vector<int>> opposite;
  const auto edge = [&](int e, int c) {
    const int a = mesh.elemNode(e, (c + 1) % 3), b = mesh.elemNode(e, (c + 2) % 3);
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  for (int e = outer.first_elem; e < outer.first_elem + outer.num_elem; ++e) {
    for (int c = 0; c < 3; ++c) opposite[edge(e, c)].push_back(mesh.elemNode(e, c));
  }
  std::vector<int> far(3 * static_cast<size_t>(outer.num_elem), -1);
  for (int k = 0; k < outer.num_elem; ++k) {
    const int e = outer.first_elem + k;
    for (int c = 0; c < 3; ++c) {
      const std::vector<int>& corners = opposite[edge(e, c)];
      if (corners.size() != 2) continue;
      far[3 * k + c] = corners[0] == mesh.elemNode(e, c) ? corners[1] : corners[0];
    }
  }
  return far;
}

constexpr int kPatchNodes = 6;

// The weights w of six points (x, y), in units of about their spread, with
// sum_j w_j f(x_j, y_j) = f(0, 0) for every quadratic f: the solution of
// M^T w = (1, 0, ..., 0) for M's rows (1, x, y, x^2, x y, y^2), by
// elimination with partial pivoting. false when M is (nearly) singular.
bool quadraticWeightsAtOrigin(const double* x, const double* y, double* w) {
  double a[kPatchNodes][kPatchNodes + 1];
  for (int j = 0; j < kPatchNodes; ++j) {
    const double monomials[kPatchNodes] = {1.0, x[j], y[j], x[j] * x[j], x[j] * y[j], y[j] * y[j]};
    for (int k = 0; k < kPatchNodes; ++k) a[k][j] = monomials[k];
  }
  for (int k = 0; k < kPatchNodes; ++k) a[k][kPatchNodes] = k == 0 ? 1.0 : 0.0;
  for (int col = 0; col < kPatchNodes; ++col) {
    int pivot = col;
    for (int r = col + 1; r < kPatchNodes; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (!(std::fabs(a[pivot][col]) > 1e-9)) return false;
    std::swap(a[pivot], a[col]);
    for (int r = col + 1; r < kPatchNodes; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int k = col; k <= kPatchNodes; ++k) a[r][k] -= f * a[col][k];
    }
  }
  for (int r = kPatchNodes - 1; r >= 0; --r) {
    double sum = a[r][kPatchNodes];
    for (int k = r + 1; k < kPatchNodes; ++k) sum -= a[r][k] * w[k];
    w[r] = sum / a[r][r];
  }
  return true;
}

// The quadratic patch of a point on flat element e (index k on the outer
// surface): its six nodes and their weights, in the element's plane with
// the point at the origin. false when the patch is degenerate.
bool quadraticPatch(BEMesh& mesh, const std::vector<int>& far, int k, const SurfacePoint& point,
                    int* nodes, double* weights) {
  const int e = point.element;
  for (int c = 0; c < 3; ++c) {
    nodes[c] = mesh.elemNode(e, c);
    nodes[3 + c] = far[3 * static_cast<size_t>(k) + c];
    if (nodes[3 + c] < 0) return false;
  }
  Vec3 p[kPatchNodes];
  for (int j = 0; j < kPatchNodes; ++j) mesh.getNodeCoord(nodes[j], p[j].x, p[j].y, p[j].z);
  const Vec3 edge = p[1] - p[0];
  const Vec3 normal = cross(edge, p[2] - p[0]);
  const double size = length(edge);
  if (!(size > 0.0) || !(length(normal) > 0.0)) return false;
  const Vec3 e1 = (1.0 / size) * edge;
  const Vec3 e2 = (1.0 / length(normal)) * cross(normal, e1);
  double x[kPatchNodes], y[kPatchNodes];
  for (int j = 0; j < kPatchNodes; ++j) {
    x[j] = dot(p[j] - point.position, e1) / size;
    y[j] = dot(p[j] - point.position, e2) / size;
  }
  if (!quadraticWeightsAtOrigin(x, y, weights)) return false;
  double total = 0.0;
  for (int j = 0; j < kPatchNodes; ++j) total += std::fabs(weights[j]);
  return total <= kMaxPatchWeight;
}

}  // namespace

std::vector<SurfacePoint> projectOntoOuterSurface(BEMesh& mesh,
                                                  const std::vector<Vec3>& positions) {
  std::vector<SurfacePoint> points(positions.size());
#pragma omp parallel for schedule(dynamic)
  for (size_t k = 0; k < positions.size(); ++k) points[k] = nearestOnSurface(mesh, 0, positions[k]);
  return points;
}

SurfacePoint nearestOnBoundary(BEMesh& mesh, int boundary, const Vec3& position) {
  ALWAYS_ASSERT(boundary >= 0 && boundary < mesh.numBoundaries());
  return nearestOnSurface(mesh, boundary, position);
}

FlatInterpolation flatInterpolationFor(bool modifiedEquations) {
  return modifiedEquations ? FlatInterpolation::kQuadraticPatch : FlatInterpolation::kLinear;
}

std::vector<double> interpolationRows(BEMesh& mesh, const std::vector<SurfacePoint>& points,
                                      FlatInterpolation flat) {
  const size_t n = static_cast<size_t>(mesh.numNodes());
  std::vector<double> rows(n * points.size(), 0.0);
  const int nodes = mesh.nodesPerElem();
  const bool patches = nodes == 3 && flat == FlatInterpolation::kQuadraticPatch;
  const std::vector<int> far = patches ? farCorners(mesh) : std::vector<int>();
  for (size_t k = 0; k < points.size(); ++k) {
    int patchNodes[kPatchNodes];
    double weights[kPatchNodes];
    if (patches && quadraticPatch(mesh, far, points[k].element - mesh.m_bndlist[0].first_elem,
                                  points[k], patchNodes, weights)) {
      for (int j = 0; j < kPatchNodes; ++j) rows[k * n + patchNodes[j]] += weights[j];
      continue;
    }
    double N[kMaxElementNodes], Nxi[kMaxElementNodes], Neta[kMaxElementNodes];
    evaluateShape(nodes, points[k].xi, points[k].eta, N, Nxi, Neta);
    for (int j = 0; j < nodes; ++j) rows[k * n + mesh.elemNode(points[k].element, j)] += N[j];
  }
  return rows;
}
