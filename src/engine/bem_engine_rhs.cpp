// Dipole sources: the unbounded-medium potential at the mesh nodes, the
// right-hand side of the modified equations of the isolated problem
// approach, and vector text files (one value per line).
#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/bem_engine.h"
#include "geometry/constants.h"
#include "solver/bicgstab.h"

namespace {

constexpr int kInnerSolveIterations = 1000;
// Below this many multiplications a product runs on one thread: waking the
// threads would cost more than it saves.
constexpr long kParallelWork = 1L << 20;

// The inner solution w: imat w = u solved iteratively, or w = imat u when
// imat holds the inverse of the inner matrix.
void solveInnerProblem(matRow& imat, DFVector& u, DFVector& w, int inverse) {
  if (inverse) {
    for (int i = 0; i < w._size; ++i) w[i] = imat.iprod_row(i, u._data);
  } else {
    w = u;
    solveBiCGStab(imat, w, u, kInnerSolveIterations, 0);
  }
}

}  // namespace

void addPotunbound(DFVector& pot, BEMesh& mesh, Dipole& dip, double scale) {
  ALWAYS_ASSERT(pot._size==mesh.numNodes());
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    double px, py, pz;
    mesh.getNodeCoord(nd, px, py, pz);
    double dx = px - dip.x, dy = py - dip.y, dz = pz - dip.z;
    double r3 = std::pow(dx * dx + dy * dy + dz * dz, 1.5);
    double sa = mesh.averageSigNode(nd);
    // A node with conductivity 0 on every side has no defined potential.
    ALWAYS_ASSERT(sa!=0.0);
    pot[nd] = (1 / sa) / kFourPi * (dip.qx * dx + dip.qy * dy + dip.qz * dz) / r3 * scale + pot[nd];
  }
}

void setPotunbound(BEMesh& mesh, DFVector& pot, Dipole& dip) {
  pot.clear();
  addPotunbound(pot, mesh, dip, 1.0);
}

InterfaceWeights interfaceWeights(BESubMesh& imesh, double sigma) {
  const double beta = sigma / imesh.innerSigBnd(0);
  return {beta, beta / (beta - 1), beta / (beta + 1)};
}

namespace {

// Sets w to the inner solution of u: imat w = u for the inner matrix imat.
using InnerSolve = std::function<void(DFVector& u, DFVector& w)>;

// addMultiLayerRHS after its checks, with the inner solution from solveInner.
void addModifiedRHS(DFVector& rhs, DFVector& phi3, BEMesh& mesh, BESubMesh& imesh, matRow& Bsub,
                    Dipole& dip, double sigma, const InnerSolve& solveInner) {
  const InterfaceWeights weights = interfaceWeights(imesh, sigma);
  if (weights.beta == 1.0) {
    std::fputs("Beta == 1, not using modified equations\n", stderr);
    addPotunbound(rhs, mesh, dip, 1.0);
    return;
  }
  int innerNodes = imesh.numNodes();
  DFVector u(innerNodes);
  addPotunbound(u, imesh, dip, 1.0);
  DFVector w(innerNodes);
  solveInner(u, w);
  addInterfaceColumnsPart(rhs, Bsub, 0, w, weights.columns);
  addInnerSolutionPart(rhs, phi3, imesh, w, weights.nodes);
}

}  // namespace

void addInterfaceColumnsPart(DFVector& rhs, matRow& BsubRows, int firstRow, const DFVector& w,
                             double g) {
  ALWAYS_ASSERT(firstRow >= 0 && firstRow + BsubRows.numRows() <= rhs._size);
  ALWAYS_ASSERT(BsubRows.numCols() <= w._size);
  // Each row on its own: the result does not depend on the number of threads.
  const int numRows = BsubRows.numRows();
  const long work = static_cast<long>(numRows) * BsubRows.numCols();
#pragma omp parallel for schedule(static) if (work >= kParallelWork)
  for (int i = 0; i < numRows; ++i) {
    rhs[firstRow + i] = BsubRows.iprod_row(i, w._data) * g + rhs[firstRow + i];
  }
}

void addInnerSolutionPart(DFVector& rhs, DFVector& phi3, BESubMesh& imesh, const DFVector& w,
                          double a) {
  const int innerNodes = imesh.numNodes();
  const int interfaceNodes = imesh.numBndNodes(0);
  for (int n = 0; n < interfaceNodes; ++n) {
    int p = imesh.getForwardMapping(n);
    rhs[p] = rhs[p] - a * w[n];
    phi3[p] = phi3[p] + w[n];
  }
  for (int n = interfaceNodes; n < innerNodes; ++n) {
    int p = imesh.getForwardMapping(n);
    phi3[p] = phi3[p] + w[n];
  }
}

void addMultiLayerRHS(DFVector& rhs, DFVector& phi3, BEMesh& mesh, BESubMesh& imesh,
                      matRow& imat, matRow& Bsub, Dipole& dip, double sigma, int inverse) {
  ALWAYS_ASSERT(rhs._size == mesh.numNodes());
  ALWAYS_ASSERT(phi3._size == mesh.numNodes());
  ALWAYS_ASSERT(imesh.numNodes() == imat.numRows());
  ALWAYS_ASSERT(imat.numCols() == imat.numRows());
  ALWAYS_ASSERT(mesh.numBoundaries() > 1 && imesh.numBoundaries() >= 1);
  ALWAYS_ASSERT(Bsub.numRows() == mesh.numNodes());
  ALWAYS_ASSERT(Bsub.numCols() == imesh.numBndNodes(0));
  addModifiedRHS(rhs, phi3, mesh, imesh, Bsub, dip, sigma,
                 [&imat, inverse](DFVector& u, DFVector& w) {
                   solveInnerProblem(imat, u, w, inverse);
                 });
}

void computeDipoleRHS(const IpaState& state, BEMesh& mesh, DFVector& rhs, DFVector& phi3,
                      Dipole& dip) {
  if (!state.imesh) {
    std::puts("Mesh not initialized!");
    return;
  }
  rhs.clear();
  phi3.clear();
  matRow* inner = state.iinv ? state.iinv.get() : state.imat.get();
  if (!inner) {
    std::puts("No inner matrix or inverse");
    return;
  }
  addMultiLayerRHS(rhs, phi3, mesh, *state.imesh, *inner, *state.Bsub, dip, state.savedOuterSig,
                   state.iinv ? 1 : 0);
}

void computeDipoleRHS(BEMesh& mesh, DFVector& rhs, DFVector& phi3, Dipole& dip) {
  computeDipoleRHS(ipaState, mesh, rhs, phi3, dip);
}

int readVector(const char* path, DFVector* v) {
  if (!path || !v || v->_size == 0) return 1;
  FILE* file = std::fopen(path, "rt");
  if (!file) {
    std::perror("fopen");
    return 1;
  }
  for (int i = 0; i < v->_size; ++i) {
    double value;
    if (std::fscanf(file, "%lg\n", &value) != 1) {
      std::fclose(file);
      return 1;
    }
    (*v)[i] = value;
  }
  std::fclose(file);
  return 0;
}

int writeVector(const char* path, DFVector* v) {
  if (!path || !v || v->_size == 0) return 1;
  FILE* file = std::fopen(path, "wt");
  if (!file) {
    std::perror("fopen");
    return 1;
  }
  for (int i = 0; i < v->_size; ++i) std::fprintf(file, "%g\n", (*v)[i]);
  return closeWritten(file) ? 0 : 1;
}
