// The adaptive integration of the double-layer kernel over one element
// seen from one field node, on plain data and without allocation, written
// once for its two users: integrateElement and sizeAndDistance, which read
// the process-wide CollocationContext, and the fill, which keeps its state
// per thread and maps every element's whole triangle once per fill.
//
// Each value is formed by the same expressions, in the same order, as with
// GaussPoint records, and reaches its sink in the same order: leaves
// depth-first in child order, points in rule order, nodes in element order.
#ifndef SURFCOEF_COLLOCATION_KERNEL_H
#define SURFCOEF_COLLOCATION_KERNEL_H

#include <cmath>
#include <type_traits>

#include "engine/bem_engine.h"
#include "geometry/vec3.h"
#include "integration/shape_functions.h"

// The exact error of the rounded product a b: a b = product + error
// exactly (Dekker's product; no fused operation is needed, nor allowed).
inline double productError(double a, double b, double product) {
  const double split = 134217729.0;  // 2^27 + 1
  const double ca = split * a, aHigh = ca - (ca - a), aLow = a - aHigh;
  const double cb = split * b, bHigh = cb - (cb - b), bLow = b - bHigh;
  return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// r2 raised to the power 1.5, correctly rounded, from one square root.
// r2 sqrt(r2) alone is off by one unit in the last place for about a
// quarter of all arguments; the residue of the root, r2 - s^2, and the
// error of the product, both exact, correct it. This agrees with the
// library's pow wherever pow itself rounds correctly (all but about one
// argument in a thousand), and it vectorises. An overflowing product or
// a non-finite argument leaves the correction undefined: then r2 s stands,
// as pow would give it.
inline double cubedDistance(double r2) {
  const double s = __builtin_sqrt(r2);
  const double square = s * s;
  const double residue = (r2 - square) - productError(s, s, square);
  const double product = r2 * s;
  const double correction = productError(r2, s, product) + 0.5 * residue * s;
  return correction - correction == 0.0 ? product + correction : product;
}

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
static_assert(kMaxRefinementDepth > 0, "the whole triangle is always tested for refinement");

// The node coordinates of one element, in element node order.
template <int Nodes>
struct ElementShape {
  double x[Nodes];
  double y[Nodes];
  double z[Nodes];
};

// The refinement test (mapToSpace to isFarFromField) is inlined wherever it
// is called, so that the fill can test four sub-triangles in one vector loop.
template <int Nodes>
[[gnu::always_inline]] inline Vec3 mapToSpace(const ElementShape<Nodes>& shape, double xi,
                                              double eta) {
  double N[Nodes], dNdxi[Nodes], dNdeta[Nodes];
  evaluateShape(Nodes, xi, eta, N, dNdxi, dNdeta);
  return {interpolateShape(Nodes, N, shape.x), interpolateShape(Nodes, N, shape.y),
          interpolateShape(Nodes, N, shape.z)};
}

// What the refinement test knows of a sub-triangle: its centroid and
// corners mapped onto the element, and the longest chord between the
// corners (on a curved element the edges are measured as chords).
struct Extent {
  Vec3 centroid;
  Vec3 corners[3];  // (xi0, eta0 + deta), (xi0 + dxi, eta0), (xi0, eta0)
  double size;
};

template <int Nodes>
[[gnu::always_inline]] inline Extent extentOf(const ElementShape<Nodes>& shape,
                                              const SubTriangle& t) {
  Extent extent;
  extent.centroid = mapToSpace(shape, t.xi0 + t.dxi / 3, t.eta0 + t.deta / 3);
  extent.corners[0] = mapToSpace(shape, t.xi0, t.eta0 + t.deta);
  extent.corners[1] = mapToSpace(shape, t.xi0 + t.dxi, t.eta0);
  extent.corners[2] = mapToSpace(shape, t.xi0, t.eta0);
  extent.size = length(extent.corners[0] - extent.corners[1]);
  const double edge12 = length(extent.corners[1] - extent.corners[2]);
  const double edge20 = length(extent.corners[2] - extent.corners[0]);
  if (edge12 > extent.size) extent.size = edge12;
  if (edge20 > extent.size) extent.size = edge20;
  return extent;
}

// The smallest distance from the field node to the centroid and corners.
[[gnu::always_inline]] inline double nearestDistance(const Extent& extent, const Vec3& field) {
  double dist = length(field - extent.centroid);
  for (const Vec3& corner : extent.corners) {
    const double d = length(field - corner);
    if (d < dist) dist = d;
  }
  return dist;
}

// Whether the rule may be evaluated on the sub-triangle directly. A NaN
// distance or size is not far.
[[gnu::always_inline]] inline bool isFarFromField(const Extent& extent, const Vec3& field) {
  return nearestDistance(extent, field) > kRefinementRatio * extent.size;
}

// One point of the active rule mapped onto the element: its position, the
// normal scaled by the area element, the weight scaled to the sub-triangle,
// and the shape function values.
template <int Nodes>
struct MappedPoint {
  Vec3 position;
  Vec3 normal;
  double weight;
  double N[Nodes];
};

// The points of the active rule on a sub-triangle, in rule order, into out
// (room for kGPStoreCapacity points); returns their number.
template <int Nodes>
int mapRule(const ElementShape<Nodes>& shape, const SubTriangle& t, MappedPoint<Nodes>* out) {
  // The sub-triangle's share of the reference triangle; taken unsigned, so
  // that a turned-over child counts with the same sign as the others (the
  // normal comes from the element's own derivatives).
  const double A = std::fabs(t.dxi * t.deta);
  for (int k = 0; k < activeRule.count; ++k) {
    const QuadratureRow& row = activeRule.rows[k];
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
  return activeRule.count;
}

// The values of one (node, element) pair go to a sink: a class with
//   template <int Nodes>
//   void addPass(const int* columns, const double (*values)[Nodes], int count);
// which adds values[k][j] into column columns[j] for k = 0 .. count - 1
// and, within each k, j = 0 .. Nodes - 1, in that order.
template <int Nodes, class Sink>
class PairIntegration {
 public:
  // factor is sigDiff / (2 pi sigSum); columns are the matrix columns of the
  // element's nodes.
  PairIntegration(const ElementShape<Nodes>& shape, const int* columns, const Vec3& field,
                  double factor, Sink& sink)
      : shape_(shape), columns_(columns), field_(field), factor_(factor), sink_(sink) {}

  // The sub-triangle at the given depth: one pass of the rule when it is far
  // from the field node or at the depth limit, otherwise its four children.
  void subTriangle(const SubTriangle& t, int depth) {
    if (depth < kMaxRefinementDepth && !isFarFromField(extentOf(shape_, t), field_)) {
      children(t, depth);
      return;
    }
    MappedPoint<Nodes> points[kGPStoreCapacity];
    pass(points, mapRule(shape_, t, points));
  }

  // Four children of half the extent, the middle one turned over; together
  // they cover the parent exactly once.
  void children(const SubTriangle& t, int depth) {
    const double hxi = t.dxi / 2;
    const double heta = t.deta / 2;
    subTriangle({t.xi0, t.eta0, hxi, heta}, depth + 1);
    subTriangle({t.xi0 + hxi, t.eta0, hxi, heta}, depth + 1);
    subTriangle({t.xi0, t.eta0 + heta, hxi, heta}, depth + 1);
    subTriangle({t.xi0 + hxi, t.eta0 + heta, -hxi, -heta}, depth + 1);
  }

  // One pass of the rule's mapped points: one value per point and node,
  // handed to the sink as a whole.
  void pass(const MappedPoint<Nodes>* points, int count) {
    Vec3 r[kGPStoreCapacity];
    double r3[kGPStoreCapacity];
    for (int k = 0; k < count; ++k) {
      r[k] = points[k].position - field_;
      r3[k] = cubedDistance(squaredLength(r[k]));
    }
    double values[kGPStoreCapacity][Nodes];
    for (int k = 0; k < count; ++k) {
      const MappedPoint<Nodes>& point = points[k];
      const double rn = dot(r[k], point.normal);
      for (int j = 0; j < Nodes; ++j) {
        values[k][j] = factor_ * point.N[j] * point.weight * rn / r3[k];
      }
    }
    sink_.addPass(columns_, values, count);
  }

 private:
  const ElementShape<Nodes>& shape_;
  const int* columns_;
  const Vec3 field_;
  const double factor_;
  Sink& sink_;
};

// Values added into one row of a matrix through its own add operation.
struct MatrixRowSink {
  matRow& matrix;
  int row;

  template <int Nodes>
  void addPass(const int* columns, const double (*values)[Nodes], int count) {
    for (int k = 0; k < count; ++k) {
      for (int j = 0; j < Nodes; ++j) matrix.add(row, columns[j], values[k][j]);
    }
  }
};

// Values added straight into a row array: entry = value + entry, as
// matFullRow::add does.
struct PlainRowSink {
  double* row;

  template <int Nodes>
  void addPass(const int* columns, const double (*values)[Nodes], int count) {
    if (!distinct<Nodes>(columns)) {
      for (int k = 0; k < count; ++k) {
        for (int j = 0; j < Nodes; ++j) add(columns[j], values[k][j]);
      }
      return;
    }
    // Each entry is summed in registers, in the same order as above; only
    // an element that names a node twice needs the entries in memory.
    double entries[Nodes];
    for (int j = 0; j < Nodes; ++j) entries[j] = row[columns[j]];
    for (int k = 0; k < count; ++k) {
      for (int j = 0; j < Nodes; ++j) entries[j] = values[k][j] + entries[j];
    }
    for (int j = 0; j < Nodes; ++j) row[columns[j]] = entries[j];
  }

 private:
  void add(int column, double value) {
    double& entry = row[column];
    entry = value + entry;
  }

  template <int Nodes>
  static bool distinct(const int* columns) {
    for (int a = 0; a < Nodes; ++a) {
      for (int b = a + 1; b < Nodes; ++b) {
        if (columns[a] == columns[b]) return false;
      }
    }
    return true;
  }
};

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
