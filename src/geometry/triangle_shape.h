// The shape functions of the 3- and 6-node triangles on the reference
// triangle (xi >= 0, eta >= 0, xi + eta <= 1), on caller arrays, and the map
// of a 6-node triangle to space that they define: a point, its two tangents
// and the normal scaled by the area element.
//
// Node order, with zeta = 1 - xi - eta: 3 nodes at eta = 1, zeta = 1, xi = 1;
// 6 nodes with corners 0 (eta = 1), 2 (zeta = 1), 4 (xi = 1) and mid-edge
// nodes 1 (edge 0-2), 3 (edge 2-4), 5 (edge 4-0). The element integration
// (integration/shape_functions.h) evaluates the same functions, so both
// give the same bits.
#ifndef SURFCOEF_GEOMETRY_TRIANGLE_SHAPE_H
#define SURFCOEF_GEOMETRY_TRIANGLE_SHAPE_H

#include "geometry/vec3.h"

inline void linearShape(double xi, double eta, double* N, double* dNdxi, double* dNdeta) {
  N[0] = eta;
  dNdxi[0] = 0.0;
  dNdeta[0] = 1.0;
  N[1] = 1.0 - xi - eta;
  dNdxi[1] = -1.0;
  dNdeta[1] = -1.0;
  N[2] = xi;
  dNdxi[2] = 1.0;
  dNdeta[2] = 0.0;
}

inline void quadraticShape(double xi, double eta, double* N, double* dNdxi, double* dNdeta) {
  N[0] = 2.0 * eta * eta - eta;
  dNdxi[0] = 0.0;
  dNdeta[0] = 4.0 * eta - 1.0;
  N[1] = -4.0 * (eta * eta + xi * eta - eta);
  dNdxi[1] = -4.0 * eta;
  dNdeta[1] = -4.0 * (2.0 * eta + xi - 1.0);
  N[2] = 2.0 * (xi * xi + eta * eta) + 4.0 * xi * eta - 3.0 * (xi + eta) + 1.0;
  dNdxi[2] = 4.0 * (xi + eta) - 3.0;
  dNdeta[2] = 4.0 * (xi + eta) - 3.0;
  N[3] = -4.0 * (xi * xi + xi * eta - xi);
  dNdxi[3] = -4.0 * (2.0 * xi + eta - 1.0);
  dNdeta[3] = -4.0 * xi;
  N[4] = 2.0 * xi * xi - xi;
  dNdxi[4] = 4.0 * xi - 1.0;
  dNdeta[4] = 0.0;
  N[5] = 4.0 * xi * eta;
  dNdxi[5] = 4.0 * eta;
  dNdeta[5] = 4.0 * xi;
}

// The point at (xi, eta) of the 6-node triangle with nodes p[0..5].
inline Vec3 quadraticPoint(const Vec3 p[6], double xi, double eta) {
  double N[6], dNdxi[6], dNdeta[6];
  quadraticShape(xi, eta, N, dNdxi, dNdeta);
  Vec3 sum = {0.0, 0.0, 0.0};
  for (int k = 0; k < 6; ++k) sum += N[k] * p[k];
  return sum;
}

// 0.5 * (r_xi x r_eta) at (xi, eta) of the 6-node triangle with nodes
// p[0..5]: the normal scaled by the area element, turned like the corner
// triangle's (p[2] - p[0]) x (p[4] - p[0]).
inline Vec3 quadraticAreaNormal(const Vec3 p[6], double xi, double eta) {
  double N[6], dNdxi[6], dNdeta[6];
  quadraticShape(xi, eta, N, dNdxi, dNdeta);
  Vec3 rXi = {0.0, 0.0, 0.0}, rEta = {0.0, 0.0, 0.0};
  for (int k = 0; k < 6; ++k) {
    rXi += dNdxi[k] * p[k];
    rEta += dNdeta[k] * p[k];
  }
  return 0.5 * cross(rXi, rEta);
}

#endif
