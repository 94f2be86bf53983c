// The quadrature rules on the reference triangle and the creation of the
// Gauss point store, which also selects the rule of the element integration.
#include <memory>

#include "engine/bem_engine.h"

// Symmetric rule of degree 7: rows 0-2, 3-8 and 9-11 are the permutations of
// three point orbits, row 12 the centroid with its negative weight. The
// weights sum to 0.9999999994 with these digits.
const QuadratureRow kRule13[13] = {
    {0.0651301029, 0.0651301029, 0.0533472356},
    {0.8697397942, 0.0651301029, 0.0533472356},
    {0.0651301029, 0.8697397942, 0.0533472356},
    {0.312865496, 0.0486903154, 0.0771137608},
    {0.6384441885, 0.312865496, 0.0771137608},
    {0.0486903154, 0.6384441885, 0.0771137608},
    {0.6384441885, 0.0486903154, 0.0771137608},
    {0.312865496, 0.6384441885, 0.0771137608},
    {0.0486903154, 0.312865496, 0.0771137608},
    {0.260345966, 0.260345966, 0.1756152574},
    {0.4793080678, 0.260345966, 0.1756152574},
    {0.260345966, 0.4793080678, 0.1756152574},
    {0.3333333333, 0.3333333333, -0.1495700444},
};

// The three edge midpoints.
const QuadratureRow kRule3[3] = {
    {0.0, 0.5, 0.3333333333},
    {0.5, 0.0, 0.3333333333},
    {0.5, 0.5, 0.3333333333},
};

ActiveRule activeRule = {nullptr, 0};

namespace {

ActiveRule ruleFor(int npoints) {
  if (npoints == 3) return {kRule3, 3};
  return {kRule13, 13};
}

}  // namespace

GPStore* createGPStore(BEMesh& mesh, int npoints) {
  const ActiveRule rule = ruleFor(npoints);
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
