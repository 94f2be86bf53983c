// One element on plain data: the coordinates of its nodes, points of the
// reference triangle mapped onto it, and the points of a quadrature rule
// with their normals, weights and shape function values; and the element
// types that have shape functions, named as compile-time constants.
//
// Each value is formed by the same expressions, in the same order, as with
// GaussPoint records.
#ifndef SURFCOEF_ELEMENT_POINTS_H
#define SURFCOEF_ELEMENT_POINTS_H

#include <cmath>
#include <type_traits>

#include "geometry/triangle_rules.h"
#include "geometry/vec3.h"
#include "integration/gausspoint.h"
#include "integration/shape_functions.h"

// The node coordinates of one element, in element node order.
template <int Nodes>
struct ElementShape {
  double x[Nodes];
  double y[Nodes];
  double z[Nodes];
};

// The sub-triangle of the reference triangle with corners (xi0, eta0),
// (xi0 + dxi, eta0) and (xi0, eta0 + deta); dxi and deta are negative for a
// turned-over middle child.
struct SubTriangle {
  double xi0;
  double eta0;
  double dxi;
  double deta;
};

constexpr SubTriangle kWholeTriangle = {0.0, 0.0, 1.0, 1.0};

// The rows of a quadrature rule on the reference triangle, in rule order
// (at most kGPStoreCapacity of them).
struct QuadratureRule {
  const QuadratureRow* rows;
  int count;
};

// Inlined wherever it is called, so that the refinement test
// (refinement.h) can run over four sub-triangles in one vector loop.
template <int Nodes>
[[gnu::always_inline]] inline Vec3 mapToSpace(const ElementShape<Nodes>& shape, double xi,
                                              double eta) {
  double N[Nodes], dNdxi[Nodes], dNdeta[Nodes];
  evaluateShape(Nodes, xi, eta, N, dNdxi, dNdeta);
  return {interpolateShape(Nodes, N, shape.x), interpolateShape(Nodes, N, shape.y),
          interpolateShape(Nodes, N, shape.z)};
}

// One point of a rule mapped onto the element: its position, the normal
// scaled by the area element, the weight scaled to the sub-triangle, and
// the shape function values.
template <int Nodes>
struct MappedPoint {
  Vec3 position;
  Vec3 normal;
  double weight;
  double N[Nodes];
};

// The points of the rule on a sub-triangle, in rule order, into out (room
// for kGPStoreCapacity points); returns their number.
template <int Nodes>
int mapRule(const ElementShape<Nodes>& shape, const SubTriangle& t, const QuadratureRule& rule,
            MappedPoint<Nodes>* out) {
  // The sub-triangle's share of the reference triangle; taken unsigned, so
  // that a turned-over child counts with the same sign as the others (the
  // normal comes from the element's own derivatives).
  const double A = std::fabs(t.dxi * t.deta);
  for (int k = 0; k < rule.count; ++k) {
    const QuadratureRow& row = rule.rows[k];
    MappedPoint<Nodes>& point = out[k];
    double dNdxi[Nodes], dNdeta[Nodes];
    evaluateShape(Nodes, t.xi0 + t.dxi * row.xi, t.eta0 + t.deta * row.eta, point.N, dNdxi,
                  dNdeta);
    point.weight = A * row.weight;
    point.position = {interpolateShape(Nodes, point.N, shape.x),
                      interpolateShape(Nodes, point.N, shape.y),
                      interpolateShape(Nodes, point.N, shape.z)};
    shapeNormal(Nodes, dNdxi, dNdeta, shape.x, shape.y, shape.z, point.normal.x,
                point.normal.y, point.normal.z);
  }
  return rule.count;
}

// Names the element type as a compile-time constant: calls
// action(std::integral_constant<int, nodes>()) for 3, 6 and 10 nodes, the
// types with shape functions (zeros for 10); any other type stops.
void requireShapeFunctions(int nodes);

template <class Action>
void forElementType(int nodes, Action&& action) {
  switch (nodes) {
    case 3: action(std::integral_constant<int, 3>()); break;
    case 6: action(std::integral_constant<int, 6>()); break;
    case 10: action(std::integral_constant<int, 10>()); break;
    default: requireShapeFunctions(nodes);
  }
}

#endif
