// Contacts inside the head (depth electrodes, cortical grids, stimulation
// leads): the potential at a point of a region, as one more row over the
// node potentials, taken through the transfer rows like an electrode's.
//
// For piecewise-constant conductivities Green's representation at a point
// x of a region of conductivity sigma_x reads
//   sigma_x phi(x) = q . (x - r0) / (4 pi |x - r0|^3)
//                  + sum_b (sigma_b^- - sigma_b^+) / (4 pi) D_b[phi](x),
//   D_b[f](x) = integral over boundary b of f(y) n . (y - x) / |y - x|^3 dS,
// sigma_b^- and sigma_b^+ the conductivities inside and outside boundary b,
// n its outward normal: the source's unbounded potential in a medium of
// conductivity 1, plus the double layers of every surface weighted by its
// conductivity jump. D_b of the node potentials interpolated by the
// elements' shape functions is a row over the node potentials.
//
// Close to a surface the kernel peaks. D_b is written as
// D_b[f - f(x*)] + 4 pi [x inside b] f(x*), x* the nearest point of b,
// whose first part vanishes at x* (the shape functions are continuous) and
// whose second is exact, so that the row tends to the surface's own
// potential as x nears it; the first part is integrated adaptively. The
// other surfaces take the elements' integral of f, as the nodes' equations
// do, and the mean that the equations leave the potentials is taken off
// as they leave it, so that a contact next to a node has the node's
// potential on either side of the surface.
//
// With the isolated problem approach at interface I, a point outside I is
// written through the inner problem's potentials w (zero conductivity
// outside I), whose own representation vanishes there:
//   0 = source + sum_{b >= I} (sigma_b^-,iso - sigma_b^+,iso) / (4 pi) D_b[w].
// Subtracting it drops the source term and leaves sigma_I^- D_I[phi - w],
// where phi - w is the smooth correction: in the skull the plain formula
// divides the cancellation of the brain's large terms by the skull's small
// conductivity, the written-through one does not.
//
// Borrows the mesh and the inner mesh.
#ifndef SURFCOEF_LEADFIELD_CONTACT_ROWS_H
#define SURFCOEF_LEADFIELD_CONTACT_ROWS_H

#include <vector>

#include "forward/scaled_singular_part.h"
#include "geometry/vec3.h"
#include "mesh/bemmesh.h"

// A contact closer than this (m) to a source is refused: the potential is
// singular at the source and falls off as the inverse square of the
// distance, so that a millimetre's error in either position changes it by
// its own size.
constexpr double kContactSourceDistance = 0.001;

// The 0-based innermost boundary that holds the point, -1 outside the outer
// surface. The point lies in that boundary's inner region.
int boundaryHolding(BEMesh& mesh, const Vec3& point);

struct ContactRows {
  // numNodes() weights over the node potentials per contact, row after row.
  std::vector<double> whole;
  // With the inner problem: its mesh's numNodes() weights over its
  // potentials per contact, row after row; empty without.
  std::vector<double> inner;
  // The factor of the source's unbounded potential (conductivity 1) at each
  // contact: 1 / sigma_x, or 0 where the inner potentials stand for it.
  std::vector<double> sourceFactors;
  // Where each contact's potential is taken: its position, but within a
  // thousandth of an element of a surface a point nearer to it (see
  // contact_rows.cpp), where the source's potential is taken as well.
  std::vector<Vec3> fieldPoints;
  // Each contact as the singular part of close sources reads it.
  std::vector<ScaledSingularPart::Contact> singular;
};

// The rows of contacts inside the outer surface (boundaryHolding >= 0),
// with the inner mesh of the isolated problem approach or without (null).
ContactRows contactRows(BEMesh& mesh, BESubMesh* inner, const std::vector<Vec3>& positions);

#endif
