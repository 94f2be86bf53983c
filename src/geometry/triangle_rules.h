// The quadrature rules on the reference triangle (xi >= 0, eta >= 0,
// xi + eta <= 1): the 13-point rule of every surface integral and the
// 3-point rule of the edge midpoints. Read-only tables; the weights of each
// rule sum to 1 up to the digits given (0.9999999994 and 0.9999999999), the
// reference triangle's area 1/2 is carried by the area element
// (triangle_shape.h).
#ifndef SURFCOEF_GEOMETRY_TRIANGLE_RULES_H
#define SURFCOEF_GEOMETRY_TRIANGLE_RULES_H

struct QuadratureRow {
  double xi;
  double eta;
  double weight;
};

extern const QuadratureRow kRule13[13];
extern const QuadratureRow kRule3[3];

#endif
