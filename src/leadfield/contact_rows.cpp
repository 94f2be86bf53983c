// The contacts' rows: per boundary its double layer at the contact, with the
// potential at the nearest point taken out and put back exactly.
#include "leadfield/contact_rows.h"

#include <cmath>
#include <numeric>

#include "forward/forward_checks.h"
#include "geometry/constants.h"
#include "geometry/triangle_rules.h"
#include "integration/double_layer.h"
#include "leadfield/electrode_projection.h"

namespace {

// The rule of every element, refined towards the contact (refinement.h).
const QuadratureRule kContactRule = {kRule13, 13};

// Adds D_b[N_j](x) for every node j of boundary b into row (numNodes()
// values).
template <int Nodes>
void addDoubleLayer(BEMesh& mesh, int b, const Vec3& x, double* row) {
  const BEBoundary& surface = mesh.m_bndlist[b];
  PlainRowSink sink{row};
  for (int e = surface.first_elem; e < surface.first_elem + surface.num_elem; ++e) {
    ElementShape<Nodes> shape;
    mesh.getElemCoord(e, shape.x, shape.y, shape.z);
    int columns[Nodes];
    for (int j = 0; j < Nodes; ++j) columns[j] = mesh.elemNode(e, j);
    PairIntegration<Nodes, PlainRowSink> pair(shape, columns, x, 1.0, kContactRule, sink);
    pair.subTriangle(kWholeTriangle, 0);
  }
}

// Within this many element sizes of a surface the representation is taken
// nearer to x* (layerDepth): closer still, the kink of the interpolated
// potential at the nodes makes it differ from the nodes' own equation by
// some d log d, which the skull's small conductivity would amplify into a
// step across the surface.
constexpr double kSurfaceLayer = 1e-3;

// The longest edge of an element's corners.
double elementSize(BEMesh& mesh, int e) {
  const int step = mesh.nodesPerElem() == 6 ? 2 : 1;
  Vec3 corner[3];
  for (int k = 0; k < 3; ++k) {
    mesh.getNodeCoord(mesh.elemNode(e, k * step), corner[k].x, corner[k].y, corner[k].z);
  }
  return std::fmax(length(corner[0] - corner[1]),
                   std::fmax(length(corner[1] - corner[2]), length(corner[2] - corner[0])));
}

// How far x, at distance d from x* (the nearest point of the nearest
// surface), stands out of the surface layer: t = d^2 / (d^2 + (kSurfaceLayer
// h)^2), 1 to within (kSurfaceLayer h / d)^2 but for a layer of a
// thousandth of an element h at the surface, and 0 on the surface.
double layerDepth(BEMesh& mesh, const SurfacePoint& nearest) {
  const double d = nearest.distance;
  const double layer = kSurfaceLayer * elementSize(mesh, nearest.element);
  if (!(d > 0.0)) return 0.0;
  return d * d / (d * d + layer * layer);
}

// D_b at field as a row over the node potentials (numNodes() values into
// row, which it overwrites): the elements' integral of f - f(x*) (point:
// x*, the nearest point of b), plus 4 pi f(x*) inside b, where the
// integral of the constant f(x*) is the sum of the row's entries times it,
// since the shape functions sum to 1. exactShare of that exact solid angle
// replaces the elements' one: all of it on the nearest surface, as the
// equations' own surface at their nodes; on the others all of it but in
// the surface layer, where it goes to none, as the equations take the
// elements' solid angles of the surfaces beside their nodes' own.
void boundaryRow(BEMesh& mesh, int b, const Vec3& x, const Vec3& field, const SurfacePoint& point,
                 double exactShare, std::vector<double>& row) {
  row.assign(static_cast<size_t>(mesh.numNodes()), 0.0);
  forElementType(mesh.nodesPerElem(), [&](auto nodes) {
    addDoubleLayer<decltype(nodes)::value>(mesh, b, field, row.data());
  });
  const double integrated = std::accumulate(row.begin(), row.end(), 0.0);
  const double exact = insideBoundary(mesh, b, x) ? kFourPi : 0.0;
  const std::vector<double> weights = interpolationRows(mesh, {point}, FlatInterpolation::kLinear);
  const double correction = exactShare * (exact - integrated);
  for (size_t j = 0; j < row.size(); ++j) row[j] += weights[j] * correction;
}

// The node potentials solve (I - B + 1/N) phi = g, rows divided by the mean
// conductivity sigma_avg at their nodes: the plain equation (I - B) phi =
// g less the mean of phi over the N nodes, which takes up what the
// discretisation leaves of g out of the range of I - B. At a node the
// representation above then gives phi plus sigma_avg / sigma_x times that
// mean, on either side of the surface: the rows take it off with
// sigma_avg of the nearest surface, so that the potential is continuous
// across every surface and meets the nodes'. Through the inner problem
// the mean is that of phi less the inner potentials.
// Inside the interface the inner potentials' own equations, (I - B + 1/N)
// w = u over the inner mesh's N nodes, leave the mean of w beside their
// plain equation: the rows take it off with the inner mesh's mean
// conductivity of the nearest surface (boundary of the inner mesh).
void removeInnerMean(BESubMesh& inner, int boundary, double sigma, double* innerRow) {
  const double mean = 0.5 * (inner.innerSigBnd(boundary) + inner.outerSigBnd(boundary));
  const double perNode = mean / sigma / inner.numNodes();
  for (int r = 0; r < inner.numNodes(); ++r) innerRow[r] -= perNode;
}

void removeMean(BEMesh& mesh, BESubMesh* inner, double factor, double* whole, double* innerRow) {
  const double perNode = factor / mesh.numNodes();
  for (int j = 0; j < mesh.numNodes(); ++j) whole[j] -= perNode;
  if (!inner) return;
  for (int r = 0; r < inner->numNodes(); ++r) innerRow[r] += perNode;
}

double jump(BEMesh& mesh, int b) { return mesh.innerSigBnd(b) - mesh.outerSigBnd(b); }

// The rows of one contact into its slices of rows (whole: numNodes()
// values; inner: the inner mesh's, or null).
void addContactRows(BEMesh& mesh, BESubMesh* inner, const Vec3& x, double* whole,
                    double* innerRow, double& sourceFactor, Vec3& field,
                    ScaledSingularPart::Contact& singular) {
  const int holding = boundaryHolding(mesh, x);
  ALWAYS_ASSERT(holding >= 0);
  const double sigma = mesh.innerSigBnd(holding);
  const int interface = inner ? mesh.numBoundaries() - inner->numBoundaries() : -1;
  // Outside the interface the inner potentials stand for the source.
  const bool throughInner = inner && !insideBoundary(mesh, interface, x);
  sourceFactor = throughInner ? 0.0 : 1.0 / sigma;
  std::vector<SurfacePoint> points;
  int nearest = 0;
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    points.push_back(nearestOnBoundary(mesh, b, x));
    if (points[b].distance < points[nearest].distance) nearest = b;
  }
  // In the surface layer the representation is taken at x* + t (x - x*).
  const double t = layerDepth(mesh, points[nearest]);
  field = points[nearest].position + t * (x - points[nearest].position);
  singular = {field, 1.0 / (kFourPi * sigma), throughInner};
  std::vector<double> row;
  std::vector<double> isolated(throughInner ? mesh.numNodes() : 0, 0.0);
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    boundaryRow(mesh, b, x, field, points[b], b == nearest ? 1.0 : t, row);
    const double scale = jump(mesh, b) / (kFourPi * sigma);
    for (int j = 0; j < mesh.numNodes(); ++j) whole[j] += scale * row[j];
    if (!throughInner || b < interface) continue;
    const double innerScale = jump(*inner, b - interface) / (kFourPi * sigma);
    for (int j = 0; j < mesh.numNodes(); ++j) isolated[j] += innerScale * row[j];
  }
  if (throughInner) {
    for (int r = 0; r < inner->numNodes(); ++r) {
      innerRow[r] = -isolated[inner->getForwardMapping(r)];
    }
  }
  const double nearestSigma = 0.5 * (mesh.innerSigBnd(nearest) + mesh.outerSigBnd(nearest));
  removeMean(mesh, inner, nearestSigma / sigma, whole, innerRow);
  if (inner && !throughInner) removeInnerMean(*inner, nearest - interface, sigma, innerRow);
}

}  // namespace

int boundaryHolding(BEMesh& mesh, const Vec3& point) {
  for (int b = mesh.numBoundaries() - 1; b >= 0; --b) {
    if (insideBoundary(mesh, b, point)) return b;
  }
  return -1;
}

ContactRows contactRows(BEMesh& mesh, BESubMesh* inner, const std::vector<Vec3>& positions) {
  const size_t n = static_cast<size_t>(mesh.numNodes());
  const size_t innerNodes = inner ? static_cast<size_t>(inner->numNodes()) : 0;
  ContactRows rows;
  rows.whole.assign(n * positions.size(), 0.0);
  rows.inner.assign(innerNodes * positions.size(), 0.0);
  rows.sourceFactors.assign(positions.size(), 0.0);
  rows.singular.resize(positions.size());
  rows.fieldPoints.resize(positions.size());
#pragma omp parallel for schedule(dynamic)
  for (size_t k = 0; k < positions.size(); ++k) {
    addContactRows(mesh, inner, positions[k], rows.whole.data() + k * n,
                   inner ? rows.inner.data() + k * innerNodes : nullptr, rows.sourceFactors[k],
                   rows.fieldPoints[k], rows.singular[k]);
  }
  return rows;
}
