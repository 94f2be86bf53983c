#include "integration/gausspoint.h"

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

void linearShape(double xi, double eta, double* N, double* dNdxi, double* dNdeta) {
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

// Corners 0, 2, 4; mid-edge nodes 1, 3, 5 (see the header for the edges).
void quadraticShape(double xi, double eta, double* N, double* dNdxi, double* dNdeta) {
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

}  // namespace

GaussPoint::GaussPoint(int nodes, double xi, double eta, double weight)
    : nodes(nodes), xi(xi), eta(eta), weight(weight), N(nullptr), dNdxi(nullptr), dNdeta(nullptr) {
  const int length = arrayLength(nodes);
  if (length == 0) return;
  // Zero-filled, so that a 10-node point, which has no shape functions,
  // still holds defined values.
  N = new double[length]();
  dNdxi = new double[length]();
  dNdeta = new double[length]();
  if (nodes == 3) linearShape(xi, eta, N, dNdxi, dNdeta);
  if (nodes == 6) quadraticShape(xi, eta, N, dNdxi, dNdeta);
}

GaussPoint::~GaussPoint() {
  delete[] N;
  delete[] dNdxi;
  delete[] dNdeta;
}

double GaussPoint::interpolate(const double* values) const {
  if (!values || !N) return 0.0;
  double sum = 0.0;
  for (int k = 0; k < nodes; ++k) sum += values[k] * N[k];
  return sum;
}

void GaussPoint::normal(const double* x, const double* y, const double* z, double& nx, double& ny,
                        double& nz) const {
  if (!x || !y || !z || !dNdxi || !dNdeta) return;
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

GPStore::GPStore(int nodes)
    : points(new GaussPoint*[kGPStoreCapacity]()),
      capacity(kGPStoreCapacity),
      count(0),
      nodes(nodes) {}

GPStore::~GPStore() {
  for (int k = 0; k < count; ++k) delete points[k];
  delete[] points;
}

int GPStore::append(GaussPoint* p) {
  if (count >= capacity) return 1;
  points[count++] = p;
  return 0;
}
