// The adaptive integration of the double-layer kernel over one element
// seen from one field node, on plain data and without allocation, written
// once for its users: the engine's integrateElement, which reads the
// process-wide CollocationContext, and the fill, which keeps its state per
// thread and maps every element's whole triangle once per fill.
//
// Each value is formed by the same expressions, in the same order, as with
// GaussPoint records, and reaches its sink in the same order: leaves
// depth-first in child order, points in rule order, nodes in element order.
#ifndef SURFCOEF_DOUBLE_LAYER_H
#define SURFCOEF_DOUBLE_LAYER_H

#include "geometry/vec3.h"
#include "integration/element_points.h"
#include "integration/exact_products.h"
#include "integration/gausspoint.h"
#include "integration/refinement.h"
#include "linalg/matrow.h"

// The values of one (node, element) pair go to a sink: a class with
//   template <int Nodes>
//   void addPass(const int* columns, const double (*values)[Nodes], int count);
// which adds values[k][j] into column columns[j] for k = 0 .. count - 1
// and, within each k, j = 0 .. Nodes - 1, in that order.
template <int Nodes, class Sink>
class PairIntegration {
 public:
  // factor is sigDiff / (2 pi sigSum); columns are the matrix columns of the
  // element's nodes; rule is evaluated on every sub-triangle.
  PairIntegration(const ElementShape<Nodes>& shape, const int* columns, const Vec3& field,
                  double factor, const QuadratureRule& rule, Sink& sink)
      : shape_(shape),
        columns_(columns),
        field_(field),
        factor_(factor),
        rule_(rule),
        sink_(sink) {}

  // The sub-triangle at the given depth: one pass of the rule when it is far
  // from the field node or at the depth limit, otherwise its four children.
  void subTriangle(const SubTriangle& t, int depth) {
    if (depth < kMaxRefinementDepth && !isFarFromField(extentOf(shape_, t), field_)) {
      children(t, depth);
      return;
    }
    MappedPoint<Nodes> points[kGPStoreCapacity];
    pass(points, mapRule(shape_, t, rule_, points));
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
  const QuadratureRule rule_;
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

#endif
