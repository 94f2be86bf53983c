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

// The progress of the field matrix's loop over the elements of the
// sources: a line for every element, unflushed (the loop is short per
// element), closed as close says.
ProgressLine elementProgress(int numElements, ProgressLine::Close close);

// The kernel, one expression for every integral of it (the field matrix,
// the channels' rows, the singular part's missed field): the field at R
// from a rule point of scaled normal N, R pointing from the rule point to
// the field point, weighted by a, (R x N) (a / r3), r3 = |R|^3 as
// cubesAsPow gives it (integration/exact_products.h), the bits of pow,
// with which the field matrix's files were written. Inlined, so that the
// loops over field points vectorise.
[[gnu::always_inline]] inline Vec3 secondaryField(const Vec3& R, const Vec3& N, double a,
                                                  double r3) {
  const double F = a / r3;
  const Vec3 RxN = cross(R, N);
  return {RxN.x * F, RxN.y * F, RxN.z * F};
}

#endif
