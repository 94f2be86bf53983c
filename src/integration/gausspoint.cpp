/*
 * Evaluates the shape functions and derivatives once per quadrature point, at construction, so
 * that interpolation and normals only sum stored values against node data. A store collects such
 * points and deletes them with itself.
 */
#include "integration/gausspoint.h"

#include "integration/shape_functions.h"

namespace {

// Number of values each array holds for an element type; 0 means the type
// has no shape functions and the arrays stay absent.
int arrayLength(int nodes) {
  switch (nodes) {
    case 3:
    case 6:
    case 10:
      return nodes;
    default:
      return 0;
  }
}

}  // namespace

GaussPoint::GaussPoint(int nodes, double xi, double eta, double weight)
    : nodes(nodes), xi(xi), eta(eta), weight(weight), N(nullptr), dNdxi(nullptr), dNdeta(nullptr) {
  const int length = arrayLength(nodes);
  if (length == 0) return;
  N = new double[length];
  dNdxi = new double[length];
  dNdeta = new double[length];
  evaluateShape(nodes, xi, eta, N, dNdxi, dNdeta);
}

GaussPoint::~GaussPoint() {
  delete[] N;
  delete[] dNdxi;
  delete[] dNdeta;
}

double GaussPoint::interpolate(const double* values) const {
  if (!values || !N) return 0.0;
  return interpolateShape(nodes, N, values);
}

void GaussPoint::normal(const double* x, const double* y, const double* z, double& nx, double& ny,
                        double& nz) const {
  // A 10-node point passes this test and its zero derivatives give a zero normal; for an
  // unsupported type nx, ny and nz keep their old values.
  if (!x || !y || !z || !dNdxi || !dNdeta) return;
  shapeNormal(nodes, dNdxi, dNdeta, x, y, z, nx, ny, nz);
}

GPStore::GPStore(int nodes)
    : points(new GaussPoint*[kGPStoreCapacity]()),
      capacity(kGPStoreCapacity),
      count(0),
      nodes(nodes) {}

GPStore::~GPStore() {
  // Each appended point must come from new and be appended only once.
  for (int k = 0; k < count; ++k) delete points[k];
  delete[] points;
}

int GPStore::append(GaussPoint* p) {
  // With 13 slots, a 14th point stays the caller's to delete.
  if (count >= capacity) return 1;
  points[count++] = p;
  return 0;
}
