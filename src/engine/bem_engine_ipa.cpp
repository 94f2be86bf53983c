// The isolated problem approach: the coefficient matrix of the whole mesh,
// its interface columns before the set-up (Bsub), and the coefficient
// matrix of the inner mesh with conductivity 0 outside the interface (imat).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/bem_engine.h"
#include "linalg/dense_rows.h"

IpaState ipaState = {nullptr, 0.0, nullptr, nullptr, nullptr};

namespace {

// Whether the copy reads and writes inside the matrices' shapes only.
bool copyFits(const matRow& filled, const matRow& Bsub, const std::vector<int>& sources) {
  if (filled.numRows() > Bsub.numRows()) return false;
  if (static_cast<int>(sources.size()) > Bsub.numCols()) return false;
  return std::all_of(sources.begin(), sources.end(),
                     [&](int p) { return p >= 0 && p < filled.numCols(); });
}

// Column r of Bsub is column getForwardMapping(r) of the filled matrix B.
// Taken row by row: a column of a row-stored matrix is one cache miss per
// entry.
void copyInterfaceColumns(matRow& filled, BESubMesh& imesh, matRow& Bsub) {
  std::vector<int> sources(imesh.numBndNodes(0));
  for (int r = 0; r < imesh.numBndNodes(0); ++r) sources[r] = imesh.getForwardMapping(r);
  const int columns = static_cast<int>(sources.size());
  if (copyFits(filled, Bsub, sources)) {
    DFVector** from = denseRows(filled);
    DFVector** to = denseRows(Bsub);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < filled.numRows(); ++i) {
      for (int r = 0; r < columns; ++r) to[i]->_data[r] = from[i]->_data[sources[r]];
    }
    return;
  }
  // Matrices the copy does not fit go entry by entry, so that get or set
  // stops at the first entry outside them.
  for (int i = 0; i < filled.numRows(); ++i) {
    for (int r = 0; r < columns; ++r) Bsub.set(i, r, filled.get(i, sources[r]));
  }
}

// Fills, or loads, the whole mesh's matrix and Bsub; 1 when a save failed.
int prepareOuterMatrices(IpaState& state, BEMesh& mesh, matRow& matrix, const char* loadName,
                         const char* saveName, bool correctSolidAngles) {
  matRow& Bsub = *state.Bsub;
  if (loadName) {
    loadMatrix(matrix, loadName, "cmt");
    loadMatrix(Bsub, loadName, "dmt");
    return 0;
  }
  matrix.clear();
  Bsub.clear();
  int failed = fillMatrix(matrix, mesh, correctSolidAngles);
  copyInterfaceColumns(matrix, *state.imesh, Bsub);
  setupMatrix(matrix);
  if (!saveName) return failed;
  failed |= saveMatrix(matrix, saveName, "cmt");
  failed |= saveMatrix(Bsub, saveName, "dmt");
  return failed;
}

// Fills, or loads with its inverse, the inner matrix; 1 when a save failed.
int prepareInnerMatrix(IpaState& state, const char* loadName, const char* saveName,
                       int loadInverse, bool correctSolidAngles) {
  matFullRowStatic& imat = *state.imat;
  if (loadInverse && loadName) {
    loadMatrix(imat, loadName, "imt");
    state.iinv = loadNewMatrix(imat, loadName, "iinv");
    return 0;
  }
  imat.clear();
  int failed = fillMatrix(imat, *state.imesh, correctSolidAngles);
  setupMatrix(imat);
  if (saveName) failed |= saveMatrix(imat, saveName, "imt");
  return failed;
}

// prepareOuterMatrices for the rows of the process's share of the whole
// mesh's matrix and of Bsub, held as rows 0 .. of share and state.Bsub.
int prepareOuterRows(IpaState& state, BEMesh& mesh, matRow& share, const RowShare& rows,
                     const char* saveName, bool correctSolidAngles) {
  matRow& Bsub = *state.Bsub;
  share.clear();
  Bsub.clear();
  fillMatrixRows(share, mesh, rows);
  int failed = correctSolidAngles ? correctVertexSolidAnglesRows(share, mesh, rows.first) : 0;
  copyInterfaceColumns(share, *state.imesh, Bsub);
  setupMatrixRows(share, rows.first);
  if (!saveName) return failed;
  failed |= saveMatrixRows(share, rows, saveName, "cmt");
  failed |= saveMatrixRows(Bsub, rows, saveName, "dmt");
  return failed;
}

// prepareInnerMatrix's fill for the rows of the process's share of the
// inner matrix, held as rows 0 .. of state.imat.
int prepareInnerRows(IpaState& state, const RowShare& innerRows, const char* saveName,
                     bool correctSolidAngles) {
  matFullRowStatic& imat = *state.imat;
  imat.clear();
  fillMatrixRows(imat, *state.imesh, innerRows);
  int failed =
      correctSolidAngles ? correctVertexSolidAnglesRows(imat, *state.imesh, innerRows.first) : 0;
  setupMatrixRows(imat, innerRows.first);
  if (saveName) failed |= saveMatrixRows(imat, innerRows, saveName, "imt");
  return failed;
}

// isolateInnerMesh, with a warning when the inner mesh keeps the true
// conductivity outside the interface. The run goes on and writes its
// matrices: the warning is what tells the inner matrix apart.
void isolateWithWarning(IpaState& state, BEMesh& mesh, int iface) {
  if (isolateInnerMesh(state, mesh, iface) == 0) return;
  std::puts("Warning: no region is free for conductivity 0 outside the interface; "
            "the inner matrix is not that of the isolated problem");
}

// A new matrix for *slot, or 1 with the report in error.
int allocateInto(matFullRowStatic*& slot, int rows, int cols, const char* what,
                 std::string& error) {
  slot = newMatrixOrNull(rows, cols);
  if (slot) return 0;
  error = allocationFailure(rows, cols, what);
  return 1;
}

// allocateIpaMatrices for the rows of the process's shares of Bsub (rows)
// and imat (innerRows); collective, the lowest-ranked report on every
// process.
int allocateIpaShares(IpaState& state, const RowShare& rows, const RowShare& innerRows,
                      std::string& error) {
  ALWAYS_ASSERT(state.imesh && !state.imat && !state.Bsub);
  BESubMesh& imesh = *state.imesh;
  if (allocateInto(state.imat, innerRows.count(), imesh.numNodes(), "inner matrix share",
                   error) == 0) {
    allocateInto(state.Bsub, rows.count(), imesh.numBndNodes(0), "interface columns share",
                 error);
  }
  error = firstFailure(error);
  return error.empty() ? 0 : 1;
}

}  // namespace

int isolateInnerMesh(IpaState& state, BEMesh& mesh, int iface) {
  ALWAYS_ASSERT(!state.imesh);
  state.imesh = new BESubMesh(mesh, iface, mesh.numBoundaries());
  BESubMesh& imesh = *state.imesh;
  std::printf("Inner boundary: %d nodes, %d elements, %d nodes/element, %d boundaries\n",
              imesh.numNodes(), imesh.numElements(), imesh.nodesPerElem(), imesh.numBoundaries());
  state.savedOuterSig = imesh.outerSigBnd(0);
  return imesh.setOuterSigBnd(0, 0.0) != 0 ? 1 : 0;
}

int allocateIpaMatrices(IpaState& state, BEMesh& mesh, std::string& error) {
  ALWAYS_ASSERT(state.imesh && !state.imat && !state.Bsub);
  BESubMesh& imesh = *state.imesh;
  if (allocateInto(state.imat, imesh.numNodes(), imesh.numNodes(), "inner matrix", error) != 0) {
    return 1;
  }
  return allocateInto(state.Bsub, mesh.numNodes(), imesh.numBndNodes(0), "interface columns",
                      error);
}

int computeInnerMatrixRows(IpaState& state, BEMesh& mesh, matRow& share, const RowShare& rows,
                           int iface, const char* saveName, std::string& error,
                           bool correctSolidAngles) {
  ALWAYS_ASSERT(!state.imesh);
  Timer* innerTimer = newTimer("Compute Inner Matrix");
  isolateWithWarning(state, mesh, iface);
  int status = 0;
  const RowShare innerRows = ownRowShare(state.imesh->numNodes(), kFillRowGranule);
  if (allocateIpaShares(state, rows, innerRows, error) != 0) return kIpaOutOfMemory;

  computeCoefficientTimer->start();
  status |= prepareOuterRows(state, mesh, share, rows, saveName, correctSolidAngles);
  computeCoefficientTimer->stop();
  printMatrixStatsOfShares("Cmat", share);

  innerTimer->start();
  status |= prepareInnerRows(state, innerRows, saveName, correctSolidAngles);
  innerTimer->stop();
  printMatrixStatsOfShares("Imat", *state.imat);
  return status;
}

int computeInnerMatrix(IpaState& state, BEMesh& mesh, matRow& matrix, int iface,
                       const char* loadName, const char* saveName, int loadInverse,
                       bool correctSolidAngles, std::string& error) {
  Timer* innerTimer = newTimer("Compute Inner Matrix");
  if (state.imesh) {
    std::puts("Already initialized!");
    return 0;
  }
  isolateWithWarning(state, mesh, iface);
  int status = 0;
  if (allocateIpaMatrices(state, mesh, error) != 0) return kIpaOutOfMemory;

  computeCoefficientTimer->start();
  status |= prepareOuterMatrices(state, mesh, matrix, loadName, saveName, correctSolidAngles);
  computeCoefficientTimer->stop();
  printMatrixStats("Cmat", matrix);

  innerTimer->start();
  status |= prepareInnerMatrix(state, loadName, saveName, loadInverse, correctSolidAngles);
  innerTimer->stop();
  printMatrixStats("Imat", *state.imat);
  return status;
}

int computeInnerMatrix(BEMesh& mesh, matRow& matrix, GPStore& store, int iface,
                       const char* loadName, const char* saveName, int loadInverse,
                       bool correctSolidAngles) {
  (void)store;  // the fills use the activeRule that the store's creation selected
  std::string error;
  const int status = computeInnerMatrix(ipaState, mesh, matrix, iface, loadName, saveName,
                                        loadInverse, correctSolidAngles, error);
  if (status != kIpaOutOfMemory) return status;
  std::printf("%s\n", error.c_str());
  std::exit(1);
}
