// The shape-function arithmetic of GaussPoint on caller arrays, inline, so
// that hot loops can evaluate points into stack arrays instead of
// allocating a GaussPoint per evaluation. GaussPoint itself is built on
// these functions, so both give the same bits.
//
// Node order, with zeta = 1 - xi - eta (see gausspoint.h): 3 nodes at
// eta = 1, zeta = 1, xi = 1; 6 nodes with corners 0, 2, 4 and mid-edge nodes
// 1 (edge 0-2), 3 (edge 2-4), 5 (edge 4-0). The shape functions of the
// 3- and 6-node triangles themselves are geometry's (triangle_shape.h), which
// the mesh checks share.
#ifndef SURFCOEF_SHAPE_FUNCTIONS_H
#define SURFCOEF_SHAPE_FUNCTIONS_H

#include "geometry/triangle_shape.h"

// Values and derivatives at (xi, eta) for 3- and 6-node triangles; zeros
// for 10-node ones, which have no shape functions, so that everything
// computed from them stays defined. Each array holds `nodes` values.
// Writes nothing for any other element type.
inline void evaluateShape(int nodes, double xi, double eta, double* N, double* dNdxi,
                          double* dNdeta) {
  if (nodes == 3) {
    linearShape(xi, eta, N, dNdxi, dNdeta);
  } else if (nodes == 6) {
    quadraticShape(xi, eta, N, dNdxi, dNdeta);
  } else if (nodes == 10) {
    for (int k = 0; k < nodes; ++k) N[k] = dNdxi[k] = dNdeta[k] = 0.0;
  }
}

// Sum over k < nodes of values[k] * N[k].
inline double interpolateShape(int nodes, const double* N, const double* values) {
  double sum = 0.0;
  for (int k = 0; k < nodes; ++k) sum += values[k] * N[k];
  return sum;
}

// 0.5 * (r_xi x r_eta) from the derivatives and the node coordinates: the
// normal scaled by the area element.
inline void shapeNormal(int nodes, const double* dNdxi, const double* dNdeta, const double* x,
                        const double* y, const double* z, double& nx, double& ny, double& nz) {
  double xXi = 0.0, yXi = 0.0, zXi = 0.0;
  double xEta = 0.0, yEta = 0.0, zEta = 0.0;
  for (int k = 0; k < nodes; ++k) {
    xXi += dNdxi[k] * x[k];
    yXi += dNdxi[k] * y[k];
    zXi += dNdxi[k] * z[k];
    xEta += dNdeta[k] * x[k];
    yEta += dNdeta[k] * y[k];
    zEta += dNdeta[k] * z[k];
  }
  // Half the cross product: the reference triangle's area 1/2 is carried
  // here, so that weights summing to 1 integrate to the element's area.
  nx = 0.5 * (yXi * zEta - zXi * yEta);
  ny = 0.5 * (zXi * xEta - xXi * zEta);
  nz = 0.5 * (xXi * yEta - yXi * xEta);
}

#endif
