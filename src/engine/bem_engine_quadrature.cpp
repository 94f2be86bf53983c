// The creation of the Gauss point store, which also selects the rule of the
// element integration (the rules themselves: geometry/triangle_rules.h).
#include <memory>

#include "engine/bem_engine.h"

QuadratureRule activeRule = {nullptr, 0};

namespace {

QuadratureRule ruleFor(int npoints) {
  if (npoints == 3) return {kRule3, 3};
  return {kRule13, 13};
}

}  // namespace

GPStore* createGPStore(BEMesh& mesh, int npoints) {
  const QuadratureRule rule = ruleFor(npoints);
  GPStore* store = new GPStore(mesh.nodesPerElem());
  for (int k = 0; k < rule.count; ++k) {
    const QuadratureRow& row = rule.rows[k];
    std::unique_ptr<GaussPoint> point(new GaussPoint(store->nodes, row.xi, row.eta, row.weight));
    // A full store does not take the point, which is then released here.
    if (store->append(point.get()) == 0) point.release();
  }
  activeRule = rule;
  return store;
}
