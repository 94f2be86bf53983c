// Assembly of the coefficient matrix of the electric potential: collocation
// at every node (fill), deflation into I - (B - 1/n) (set-up), and the timed
// compute-or-load step with its statistics line.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "assert/always_assert.h"
#include "engine/bem_engine.h"

// Created during static initialisation, so that it heads the timing report.
Timer* computeCoefficientTimer = newTimer("Compute Coefficient Matrix");

namespace {

// Progress is rewritten in place every this many nodes.
constexpr int kProgressInterval = 25;

// The context's coordinate arrays, allocated for the length of one fill.
class ElementCoordinates {
 public:
  explicit ElementCoordinates(int nodes) {
    collocation.elemX = new double[nodes];
    collocation.elemY = new double[nodes];
    collocation.elemZ = new double[nodes];
  }
  ~ElementCoordinates() {
    delete[] collocation.elemX;
    delete[] collocation.elemY;
    delete[] collocation.elemZ;
    collocation.elemX = collocation.elemY = collocation.elemZ = nullptr;
  }
  ElementCoordinates(const ElementCoordinates&) = delete;
  ElementCoordinates& operator=(const ElementCoordinates&) = delete;
};

void printProgress(int nd, int total) {
  std::printf("processing node %d of %d ...    \r", nd, total);
}

void setFieldNode(BEMesh& mesh, int nd) {
  collocation.sigSum = mesh.innerSigNode(nd) + mesh.outerSigNode(nd);
  mesh.getNodeCoord(nd, collocation.fieldX, collocation.fieldY, collocation.fieldZ);
}

void setElement(BEMesh& mesh, int e) {
  collocation.sigDiff = mesh.innerSigElem(e) - mesh.outerSigElem(e);
  mesh.getElemCoord(e, collocation.elemX, collocation.elemY, collocation.elemZ);
}

// Row nd of the filled matrix: every element integrated from node nd.
void fillRow(matRow& matrix, BEMesh& mesh, int nd) {
  for (int e = 0; e < mesh.numElements(); ++e) {
    setElement(mesh, e);
    integrateElement(matrix, mesh, nd, e, 0.0, 0.0, 1.0, 1.0, 0);
  }
}

// What the fixed-rule fill knows of one (node, element) pair.
struct FixedPair {
  int nd;
  int e;
  double factor;      // sigDiff / (2 pi sigSum)
  double fx, fy, fz;  // the field node
  const double* x;    // the element's node coordinates
  const double* y;
  const double* z;
};

// One pass of the store's points over the whole element, without
// subdivision.
void addFixedPair(matRow& matrix, BEMesh& mesh, GPStore& store, const FixedPair& pair) {
  for (int k = 0; k < store.count; ++k) {
    const GaussPoint& point = *store.points[k];
    const double dx = point.interpolate(pair.x) - pair.fx;
    const double dy = point.interpolate(pair.y) - pair.fy;
    const double dz = point.interpolate(pair.z) - pair.fz;
    double nx, ny, nz;
    point.normal(pair.x, pair.y, pair.z, nx, ny, nz);
    const double r3 = std::pow(dx * dx + dy * dy + dz * dz, 1.5);
    for (int j = 0; j < mesh.nodesPerElem(); ++j) {
      const double value =
          pair.factor * point.N[j] * point.weight * (dx * nx + dy * ny + dz * nz) / r3;
      matrix.add(pair.nd, mesh.elemNode(pair.e, j), value);
    }
  }
}

}  // namespace

int fillMatrix(matRow& matrix, BEMesh& mesh, bool correctSolidAngles) {
  Timer* timer = newTimer("Fill Matrix");
  ElementCoordinates coordinates(mesh.nodesPerElem());
  timer->start();
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    setFieldNode(mesh, nd);
    if (nd % kProgressInterval == 0) {
      printProgress(nd, mesh.numNodes());
      std::fflush(stdout);
    }
    fillRow(matrix, mesh, nd);
  }
  timer->stop();
  std::printf("\n");
  return correctSolidAngles ? correctVertexSolidAngles(matrix, mesh) : 0;
}

void setupMatrix(matRow& mat) {
  int nn = mat.numRows();
  ALWAYS_ASSERT(nn==mat.numCols());
  const double shift = -1.0 / nn;
  for (int i = 0; i < nn; ++i) {
    for (int j = 0; j < nn; ++j) mat.add(i, j, shift);
  }
  for (int i = 0; i < nn; ++i) {
    for (int j = 0; j < nn; ++j) mat.set(i, j, (i == j ? 1.0 : 0.0) - mat.get(i, j));
  }
}

int computeCoefficientMatrix(BEMesh& mesh, matRow& matrix, GPStore& store, const char* loadName,
                             const char* saveName, bool correctSolidAngles) {
  (void)store;  // the fill uses the activeRule that the store's creation selected
  int status = 0;
  computeCoefficientTimer->start();
  if (loadName) {
    // A loaded matrix is already set up.
    loadMatrix(matrix, loadName, "cmt");
  } else {
    matrix.clear();
    status = fillMatrix(matrix, mesh, correctSolidAngles);
    setupMatrix(matrix);
    if (saveName && saveMatrix(matrix, saveName, "cmt") != 0) status = 1;
  }
  computeCoefficientTimer->stop();
  printMatrixStats("Cmat", matrix);
  return status;
}

void fillMatrixFixed(matRow& matrix, BEMesh& mesh, GPStore& store) {
  std::vector<double> x(mesh.nodesPerElem()), y(mesh.nodesPerElem()), z(mesh.nodesPerElem());
  FixedPair pair = {0, 0, 0.0, 0.0, 0.0, 0.0, x.data(), y.data(), z.data()};
  for (pair.nd = 0; pair.nd < mesh.numNodes(); ++pair.nd) {
    const double sigSum = mesh.innerSigNode(pair.nd) + mesh.outerSigNode(pair.nd);
    mesh.getNodeCoord(pair.nd, pair.fx, pair.fy, pair.fz);
    printProgress(pair.nd, mesh.numNodes());
    for (pair.e = 0; pair.e < mesh.numElements(); ++pair.e) {
      const double sigDiff = mesh.innerSigElem(pair.e) - mesh.outerSigElem(pair.e);
      mesh.getElemCoord(pair.e, x.data(), y.data(), z.data());
      pair.factor = kInvTwoPi * sigDiff / sigSum;
      addFixedPair(matrix, mesh, store, pair);
    }
  }
}

void printMatrixStats(const char* label, matRow& matrix) {
  // The 64-bit account: the int one wraps for matrices beyond about 16,384
  // rows and would print a wrong figure.
  int64_t entries = 0, nonzeros = 0, bytes = 0;
  matrix.memstat(entries, nonzeros, bytes);
  std::printf("%s: %" PRId64 "/%" PRId64 " entries in %" PRId64 " bytes\n", label, nonzeros,
              entries, bytes);
}
