// The contacts' rows: per boundary its double layer at the contact, with the
// potential at the nearest point taken out and put back exactly.
#include "leadfield/contact_rows.h"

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

// D_b at x as a row over the node potentials (numNodes() values into row,
// which it overwrites): the elements' integral of f - f(x*), plus 4 pi
// f(x*) inside b. The integral of the constant f(x*) is the sum of the
// row's entries times it, since the shape functions sum to 1.
void boundaryRow(BEMesh& mesh, int b, const Vec3& x, std::vector<double>& row) {
  row.assign(static_cast<size_t>(mesh.numNodes()), 0.0);
  forElementType(mesh.nodesPerElem(),
                 [&](auto nodes) { addDoubleLayer<decltype(nodes)::value>(mesh, b, x, row.data()); });
  const double integrated = std::accumulate(row.begin(), row.end(), 0.0);
  const double exact = insideBoundary(mesh, b, x) ? kFourPi : 0.0;
  const std::vector<double> nearest =
      interpolationRows(mesh, {nearestOnBoundary(mesh, b, x)}, FlatInterpolation::kLinear);
  for (size_t j = 0; j < row.size(); ++j) row[j] += nearest[j] * (exact - integrated);
}

double jump(BEMesh& mesh, int b) { return mesh.innerSigBnd(b) - mesh.outerSigBnd(b); }

// The rows of one contact into its slices of rows (whole: numNodes()
// values; inner: the inner mesh's, or null).
void addContactRows(BEMesh& mesh, BESubMesh* inner, const Vec3& x, double* whole,
                    double* innerRow, double& sourceFactor,
                    ScaledSingularPart::Contact& singular) {
  const int holding = boundaryHolding(mesh, x);
  ALWAYS_ASSERT(holding >= 0);
  const double sigma = mesh.innerSigBnd(holding);
  const int interface = inner ? mesh.numBoundaries() - inner->numBoundaries() : -1;
  // Outside the interface the inner potentials stand for the source.
  const bool throughInner = inner && !insideBoundary(mesh, interface, x);
  sourceFactor = throughInner ? 0.0 : 1.0 / sigma;
  singular = {x, 1.0 / (kFourPi * sigma), throughInner};
  std::vector<double> row;
  std::vector<double> isolated(throughInner ? mesh.numNodes() : 0, 0.0);
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    boundaryRow(mesh, b, x, row);
    const double scale = jump(mesh, b) / (kFourPi * sigma);
    for (int j = 0; j < mesh.numNodes(); ++j) whole[j] += scale * row[j];
    if (!throughInner || b < interface) continue;
    const double innerScale = jump(*inner, b - interface) / (kFourPi * sigma);
    for (int j = 0; j < mesh.numNodes(); ++j) isolated[j] += innerScale * row[j];
  }
  if (!throughInner) return;
  for (int r = 0; r < inner->numNodes(); ++r) innerRow[r] = -isolated[inner->getForwardMapping(r)];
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
#pragma omp parallel for schedule(dynamic)
  for (size_t k = 0; k < positions.size(); ++k) {
    addContactRows(mesh, inner, positions[k], rows.whole.data() + k * n,
                   inner ? rows.inner.data() + k * innerNodes : nullptr, rows.sourceFactors[k],
                   rows.singular[k]);
  }
  return rows;
}
