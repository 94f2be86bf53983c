// Adaptive integration of the double-layer kernel over one element, seen
// from one field node, on sub-triangles of the reference triangle: the entry
// points that take the element and the field node from the process-wide
// CollocationContext. The integration itself is integration/double_layer.h's.
#include "engine/bem_engine.h"
#include "integration/double_layer.h"

CollocationContext collocation = {nullptr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0};

namespace {

template <int Nodes>
ElementShape<Nodes> contextElement() {
  ElementShape<Nodes> shape;
  for (int k = 0; k < Nodes; ++k) {
    shape.x[k] = collocation.elemX[k];
    shape.y[k] = collocation.elemY[k];
    shape.z[k] = collocation.elemZ[k];
  }
  return shape;
}

Vec3 contextField() { return {collocation.fieldX, collocation.fieldY, collocation.fieldZ}; }

}  // namespace

void integrateElement(matRow& target, BEMesh& mesh, int nd, int e, double xi0, double eta0,
                      double dxi, double deta, int depth) {
  forElementType(mesh.nodesPerElem(), [&](auto nodes) {
    constexpr int Nodes = decltype(nodes)::value;
    const ElementShape<Nodes> shape = contextElement<Nodes>();
    int columns[Nodes];
    for (int j = 0; j < Nodes; ++j) columns[j] = mesh.elemNode(e, j);
    const double factor = kInvTwoPi * collocation.sigDiff / collocation.sigSum;
    MatrixRowSink sink{target, nd};
    PairIntegration<Nodes, MatrixRowSink> pair(shape, columns, contextField(), factor, activeRule,
                                               sink);
    pair.subTriangle({xi0, eta0, dxi, deta}, depth);
  });
}

void sizeAndDistance(int nodes, double xi0, double eta0, double dxi, double deta, double& size,
                     double& dist) {
  forElementType(nodes, [&](auto type) {
    constexpr int Nodes = decltype(type)::value;
    const Extent extent = extentOf(contextElement<Nodes>(), {xi0, eta0, dxi, deta});
    size = extent.size;
    dist = nearestDistance(extent, contextField());
  });
}
