// The isolated problem approach: the coefficient matrix of the whole mesh,
// its interface columns before the set-up (Bsub), and the coefficient
// matrix of the inner mesh with conductivity 0 outside the interface (imat).
#include <cstdio>

#include "engine/bem_engine.h"

IpaState ipaState = {nullptr, 0.0, nullptr, nullptr, nullptr};

namespace {

// Column r of Bsub is column getForwardMapping(r) of the filled matrix B.
void copyInterfaceColumns(matRow& filled, BESubMesh& imesh, matRow& Bsub) {
  for (int r = 0; r < imesh.numBndNodes(0); ++r) {
    int p = imesh.getForwardMapping(r);
    for (int i = 0; i < filled.numRows(); ++i) Bsub.set(i, r, filled.get(i, p));
  }
}

// Fills, or loads, the whole mesh's matrix and Bsub; 1 when a save failed.
int prepareOuterMatrices(BEMesh& mesh, matRow& matrix, const char* loadName,
                         const char* saveName, bool correctSolidAngles) {
  matRow& Bsub = *ipaState.Bsub;
  if (loadName) {
    loadMatrix(matrix, loadName, "cmt");
    loadMatrix(Bsub, loadName, "dmt");
    return 0;
  }
  matrix.clear();
  Bsub.clear();
  int failed = fillMatrix(matrix, mesh, correctSolidAngles);
  copyInterfaceColumns(matrix, *ipaState.imesh, Bsub);
  setupMatrix(matrix);
  if (!saveName) return failed;
  failed |= saveMatrix(matrix, saveName, "cmt");
  failed |= saveMatrix(Bsub, saveName, "dmt");
  return failed;
}

// Fills, or loads with its inverse, the inner matrix; 1 when a save failed.
int prepareInnerMatrix(const char* loadName, const char* saveName, int loadInverse,
                       bool correctSolidAngles) {
  matFullRowStatic& imat = *ipaState.imat;
  if (loadInverse && loadName) {
    loadMatrix(imat, loadName, "imt");
    ipaState.iinv = loadNewMatrix(imat, loadName, "iinv");
    return 0;
  }
  imat.clear();
  int failed = fillMatrix(imat, *ipaState.imesh, correctSolidAngles);
  setupMatrix(imat);
  if (saveName) failed |= saveMatrix(imat, saveName, "imt");
  return failed;
}

}  // namespace

int computeInnerMatrix(BEMesh& mesh, matRow& matrix, GPStore& store, int iface,
                       const char* loadName, const char* saveName, int loadInverse,
                       bool correctSolidAngles) {
  (void)store;  // the fills use the activeRule that the store's creation selected
  Timer* innerTimer = newTimer("Compute Inner Matrix");
  if (ipaState.imesh) {
    std::puts("Already initialized!");
    return 0;
  }
  ipaState.imesh = new BESubMesh(mesh, iface, mesh.numBoundaries());
  BESubMesh& imesh = *ipaState.imesh;
  std::printf("Inner boundary: %d nodes, %d elements, %d nodes/element, %d boundaries\n",
              imesh.numNodes(), imesh.numElements(), imesh.nodesPerElem(), imesh.numBoundaries());
  ipaState.savedOuterSig = imesh.outerSigBnd(0);
  int status = 0;
  if (imesh.setOuterSigBnd(0, 0.0) != 0) {
    std::puts("Warning: no region is free for conductivity 0 outside the interface; "
              "the inner matrix is not that of the isolated problem");
    status = 1;
  }
  ipaState.imat = newMatrixOrExit(imesh.numNodes(), imesh.numNodes(), "inner matrix");
  ipaState.Bsub = newMatrixOrExit(mesh.numNodes(), imesh.numBndNodes(0), "interface columns");

  computeCoefficientTimer->start();
  status |= prepareOuterMatrices(mesh, matrix, loadName, saveName, correctSolidAngles);
  computeCoefficientTimer->stop();
  printMatrixStats("Cmat", matrix);

  innerTimer->start();
  status |= prepareInnerMatrix(loadName, saveName, loadInverse, correctSolidAngles);
  innerTimer->stop();
  printMatrixStats("Imat", *ipaState.imat);
  return status;
}
