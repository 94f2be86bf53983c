// The isolated problem approach: the coefficient matrix of the whole mesh,
// its interface columns before the set-up (Bsub), and the coefficient
// matrix of the inner mesh with conductivity 0 outside the interface (imat).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/bem_engine.h"
#include "linalg/dense_rows.h"

IpaState ipaState;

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

// The files of one computation of the isolated problem's matrices: a base
// name to load them from (a process holding all rows only), one to save
// them to, and whether the inner matrix comes with its inverse.
struct InnerProblemFiles {
  const char* loadName;
  const char* saveName;
  int loadInverse;
};

// Fills, or loads, the rows of the share of the whole mesh's matrix and of
// Bsub, held as rows 0 .. of share and state.Bsub; 1 when a save failed.
int prepareOuterRows(IpaState& state, BEMesh& mesh, matRow& share, const RowShare& rows,
                     const InnerProblemFiles& files, bool correctSolidAngles) {
  matRow& Bsub = *state.Bsub;
  if (files.loadName) {
    loadMatrix(share, files.loadName, "cmt");
    loadMatrix(Bsub, files.loadName, "dmt");
    return 0;
  }
  share.clear();
  Bsub.clear();
  int failed = fillMatrixRows(share, mesh, rows, correctSolidAngles);
  copyInterfaceColumns(share, *state.imesh, Bsub);
  setupMatrixRows(share, rows.first);
  if (!files.saveName) return failed;
  failed |= saveMatrixRows(share, rows, files.saveName, "cmt");
  failed |= saveMatrixRows(Bsub, rows, files.saveName, "dmt");
  return failed;
}

// Fills, or loads with its inverse, the rows of the share of the inner
// matrix, held as rows 0 .. of state.imat; 1 when a save failed.
int prepareInnerRows(IpaState& state, const RowShare& innerRows, const InnerProblemFiles& files,
                     bool correctSolidAngles) {
  matFullRowStatic& imat = *state.imat;
  if (files.loadInverse && files.loadName) {
    loadMatrix(imat, files.loadName, "imt");
    state.iinv.reset(loadNewMatrix(imat, files.loadName, "iinv"));
    return 0;
  }
  imat.clear();
  int failed = fillMatrixRows(imat, *state.imesh, innerRows, correctSolidAngles);
  setupMatrixRows(imat, innerRows.first);
  if (files.saveName) failed |= saveMatrixRows(imat, innerRows, files.saveName, "imt");
  return failed;
}

// makeInsulatedInnerMesh, with a warning when the inner mesh keeps the true
// conductivity outside the interface. The run goes on and writes its
// matrices: the warning is what tells the inner matrix apart.
void isolateWithWarning(IpaState& state, BEMesh& mesh, int iface) {
  if (makeInsulatedInnerMesh(state, mesh, iface) == 0) return;
  std::puts("Warning: no region is free for conductivity 0 outside the interface; "
            "the inner matrix is not that of the isolated problem");
}

// A new matrix for *slot, or 1 with the report in error.
int allocateInto(std::unique_ptr<matFullRowStatic>& slot, int rows, int cols, const char* what,
                 std::string& error) {
  slot.reset(newMatrixOrNull(rows, cols));
  if (slot) return 0;
  error = allocationFailure(rows, cols, what);
  return 1;
}

// The zeroed rows of the process's shares of Bsub (rows) and imat
// (innerRows) in the state; collective for shared shares, the
// lowest-ranked report on every process. 0, or 1 with allocationFailure's
// text in error.
int allocateIpaShares(IpaState& state, const RowShare& rows, const RowShare& innerRows,
                      std::string& error) {
  ALWAYS_ASSERT(state.imesh && !state.imat && !state.Bsub);
  BESubMesh& imesh = *state.imesh;
  const char* inner = rows.shared ? "inner matrix share" : "inner matrix";
  const char* columns = rows.shared ? "interface columns share" : "interface columns";
  if (allocateInto(state.imat, innerRows.count(), imesh.numNodes(), inner, error) == 0) {
    allocateInto(state.Bsub, rows.count(), imesh.numBndNodes(0), columns, error);
  }
  error = firstFailure(rows, error);
  return error.empty() ? 0 : 1;
}

// computeInnerMatrix for the rows of the share and its files; see
// computeInnerMatrixRows.
int computeInnerProblem(IpaState& state, BEMesh& mesh, matRow& share, const RowShare& rows,
                        int iface, const InnerProblemFiles& files, bool correctSolidAngles,
                        std::string& error) {
  ALWAYS_ASSERT(!rows.shared || !files.loadName);
  Timer* innerTimer = newTimer("Compute Inner Matrix");
  if (state.imesh) {
    std::puts("Already initialized!");
    return 0;
  }
  isolateWithWarning(state, mesh, iface);
  int status = 0;
  const RowShare innerRows = innerRowsBeside(rows, *state.imesh);
  if (allocateIpaShares(state, rows, innerRows, error) != 0) return kIpaOutOfMemory;

  computeCoefficientTimer->start();
  status |= prepareOuterRows(state, mesh, share, rows, files, correctSolidAngles);
  computeCoefficientTimer->stop();
  printMatrixStatsOfShares("Cmat", share, rows);

  innerTimer->start();
  status |= prepareInnerRows(state, innerRows, files, correctSolidAngles);
  innerTimer->stop();
  printMatrixStatsOfShares("Imat", *state.imat, innerRows);
  return status;
}

}  // namespace

int makeInsulatedInnerMesh(IpaState& state, BEMesh& mesh, int iface) {
  ALWAYS_ASSERT(!state.imesh);
  state.imesh.reset(new BESubMesh(mesh, iface, mesh.numBoundaries()));
  BESubMesh& imesh = *state.imesh;
  std::printf("Inner boundary: %d nodes, %d elements, %d nodes/element, %d boundaries\n",
              imesh.numNodes(), imesh.numElements(), imesh.nodesPerElem(), imesh.numBoundaries());
  state.savedOuterSig = imesh.outerSigBnd(0);
  return imesh.setOuterSigBnd(0, 0.0) != 0 ? 1 : 0;
}

RowShare innerRowsBeside(const RowShare& rows, const BESubMesh& imesh) {
  if (!rows.shared) return allRows(imesh.numNodes());
  return ownRowShare(imesh.numNodes(), kFillRowGranule);
}

int allocateIpaMatrices(IpaState& state, BEMesh& mesh, std::string& error) {
  ALWAYS_ASSERT(state.imesh);
  return allocateIpaShares(state, allRows(mesh.numNodes()), allRows(state.imesh->numNodes()),
                           error);
}

int computeInnerMatrixRows(IpaState& state, BEMesh& mesh, matRow& share, const RowShare& rows,
                           int iface, const char* saveName, std::string& error,
                           bool correctSolidAngles) {
  return computeInnerProblem(state, mesh, share, rows, iface, {nullptr, saveName, 0},
                             correctSolidAngles, error);
}

int computeInnerMatrix(IpaState& state, BEMesh& mesh, matRow& matrix, int iface,
                       const char* loadName, const char* saveName, int loadInverse,
                       bool correctSolidAngles, std::string& error) {
  return computeInnerProblem(state, mesh, matrix, allRows(mesh.numNodes()), iface,
                             {loadName, saveName, loadInverse}, correctSolidAngles, error);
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
