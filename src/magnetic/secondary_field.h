// The secondary magnetic field: what every sensor point sees of the
// potential on the surfaces, through the rule points of every element and
// the field kernel R x N / |R|^3 (R from the rule point to the sensor
// point, N the rule point's normal scaled by the area element). The field
// matrix H and the leadfields' channel rows integrate it over the same
// sources.
//
// Borrows nothing: the sources copy what they read of the mesh and the rule.
#ifndef SURFCOEF_SECONDARY_FIELD_H
#define SURFCOEF_SECONDARY_FIELD_H

#include <functional>
#include <vector>

#include "geometry/vec3.h"
#include "integration/gausspoint.h"
#include "mesh/bemmesh.h"
#include "timing/progress_line.h"

// The six nodes of element e's curved element in 6-node order, into x, y
// and z.
using CurvedElementNodes = std::function<void(int e, double* x, double* y, double* z)>;

// Every rule point of every element, as the field integration reads it:
// position, normal scaled by the area element, and per local node the
// weight (rule weight N_k (sigma_in - sigma_out)) / (4 pi), the jump of the
// potential across the element weighted by the conductivity jump. With
// curved nodes, a flat triangle's points and normals are those of its
// curved element, at the same reference coordinates, and its weights stay
// linear.
struct SecondarySources {
  int nodes;              // per element
  int perElement;         // rule points
  std::vector<int> rows;  // the elements' nodes
  std::vector<Vec3> positions, normals;
  std::vector<double> weights;

  SecondarySources(BEMesh& mesh, const GPStore& rule,
                   const CurvedElementNodes& curved = CurvedElementNodes());

  size_t point(int e, int p) const { return static_cast<size_t>(e) * perElement + p; }
  const int* elementRows(int e) const { return rows.data() + static_cast<size_t>(e) * nodes; }
  const double* pointWeights(size_t point) const { return weights.data() + point * nodes; }
  // Whether every local node names a row of a matrix of that height.
  bool rowsWithin(int numRows) const;

 private:
  void addCurvedPoint(const GaussPoint& gp, const double* x, const double* y, const double* z);
};

// The progress of a loop over the elements of the sources, the field
// matrix's or the channels': a line for every element, unflushed (the loop
// is short per element), closed as close says.
ProgressLine elementProgress(int numElements, ProgressLine::Close close);

// The kernel in the two forms that its integrals were written with, each
// pinned by the files of its users (near-zero entries of H, the channels'
// gains in full precision, would change in their last digits under the
// other form): R = (Rx, Ry, Rz), r3 = |R|^3.
//
// The field matrix's three components of one local node's term, with the
// node's weight a: (R x N) (a / r3), r3 from pow.
inline Vec3 secondaryFieldComponents(const Vec3& R, const Vec3& N, double a, double r3) {
  const double F = a / r3;
  const Vec3 Rxn = cross(R, N);
  return {Rxn.x * F, Rxn.y * F, Rxn.z * F};
}

// A coil point's term, the component along its normal d weighted by its
// weight w: w d . (R x N) / r3, r3 from cubedDistance. Inlined, so that the
// loops over coil points vectorise.
[[gnu::always_inline]] inline double secondaryFieldAlong(double Rx, double Ry, double Rz,
                                                         const Vec3& N, double dx, double dy,
                                                         double dz, double w, double r3) {
  const double cx = Ry * N.z - Rz * N.y, cy = Rz * N.x - Rx * N.z, cz = Rx * N.y - Ry * N.x;
  return w * (dx * cx + dy * cy + dz * cz) / r3;
}

// The singular part (forward/singular_part.h) integrates the same kernel
// over what the elements miss near a close source, as R . (N x d) /
// (r2 sqrt(r2)); its terms reach the channels' gains in full precision too.

#endif
