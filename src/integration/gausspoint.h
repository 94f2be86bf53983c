// Quadrature points on the reference triangle (xi >= 0, eta >= 0,
// xi + eta <= 1) with the shape functions of 3- and 6-node triangles, and the
// store of one rule's points for one element type.
//
// Node order of the shape functions, with zeta = 1 - xi - eta:
//   3 nodes: 0 at eta = 1, 1 at zeta = 1, 2 at xi = 1;
//   6 nodes: corners 0 (eta = 1), 2 (zeta = 1), 4 (xi = 1); mid-edge nodes
//            1 (edge 0-2), 3 (edge 2-4), 5 (edge 4-0).
// 10-node elements have no shape functions: their arrays are zero-filled.
#ifndef SURFCOEF_GAUSSPOINT_H
#define SURFCOEF_GAUSSPOINT_H

class GaussPoint {
 public:
  int nodes;
  double xi;
  double eta;
  double weight;
  // Owned; absent (null) for an element type other than 3, 6 and 10.
  double* N;
  double* dNdxi;
  double* dNdeta;

  GaussPoint(int nodes, double xi, double eta, double weight);
  ~GaussPoint();
  GaussPoint(const GaussPoint&) = delete;
  GaussPoint& operator=(const GaussPoint&) = delete;

  // Sum over the element's nodes of values[k] * N[k]; 0 when values or N is
  // absent.
  double interpolate(const double* values) const;
  // 0.5 * (r_xi x r_eta) from the element's node coordinates: the normal
  // scaled by the area element. Writes nothing when an array is absent.
  void normal(const double* x, const double* y, const double* z, double& nx, double& ny,
              double& nz) const;
};

// The points of one rule, in rule order. Owns its points.
class GPStore {
 public:
  GaussPoint** points;
  int capacity;
  int count;
  int nodes;

  explicit GPStore(int nodes);
  ~GPStore();
  GPStore(const GPStore&) = delete;
  GPStore& operator=(const GPStore&) = delete;

  // Appends while count < capacity; returns 0 when appended, 1 when full
  // (the point is then not taken).
  int append(GaussPoint* p);
};

// Capacity of every store: the size of the largest rule.
constexpr int kGPStoreCapacity = 13;

#endif
