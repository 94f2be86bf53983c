// The transfer rows: the transposed solves and the interface columns'
// terms between them.
#include "forward/transfer_row_solver.h"

#include "engine/bem_engine.h"
#include "linalg/dense_rows.h"

TransferRowSolver::TransferRowSolver(BEMesh& mesh, LinearSystem& whole,
                                     LinearSystem* innerSystem, const InnerProblem& inner,
                                     bool interfaceColumnsRead, bool holdsRows)
    : mesh_(mesh),
      whole_(whole),
      innerSystem_(innerSystem),
      inner_(inner),
      interfaceColumnsRead_(interfaceColumnsRead),
      holdsRows_(holdsRows) {}

// The potentials are A^-1 (g Bsub - a P_I) w + P w for the inner solution
// w = I^-1 u, with P the inner mesh's nodes in the whole mesh and P_I its
// interface nodes (addMultiLayerRHS); without the modified equations they
// are A^-1 u. A weight row r so meets the transfer row
// I^-T ((g Bsub - a P_I)^T A^-T r + P^T r), and a row v over w the row
// I^-T v, which is added before the inner solve.
void TransferRowSolver::solve(std::vector<double>& rows, int count, bool isolates,
                              std::vector<double>* solved,
                              const std::vector<double>* innerWeights) const {
  const size_t n = static_cast<size_t>(mesh_.numNodes());
  ALWAYS_ASSERT(count>=0 && (!holdsRows_ || rows.size()==n*count));
  if (!isolates) {
    ALWAYS_ASSERT(!innerWeights);
    whole_.solveTransposed(rows, count);
    if (solved) *solved = rows;
    return;
  }
  ALWAYS_ASSERT(innerSystem_);
  BESubMesh& inner = *inner_.imesh;
  const int innerNodes = inner.numNodes();
  // P^T r, taken before the solve overwrites r.
  std::vector<double> innerRows(holdsRows_ ? static_cast<size_t>(innerNodes) * count : 0);
  for (int c = 0; holdsRows_ && c < count; ++c) {
    for (int r = 0; r < innerNodes; ++r) {
      innerRows[static_cast<size_t>(c) * innerNodes + r] = rows[c * n + inner.getForwardMapping(r)];
    }
  }
  whole_.solveTransposed(rows, count);
  if (solved) *solved = rows;
  if (holdsRows_) addInterfaceColumnTerms(rows, count, innerRows);
  if (holdsRows_ && innerWeights) {
    ALWAYS_ASSERT(innerWeights->size() <= innerRows.size());
    const size_t first = innerRows.size() - innerWeights->size();
    for (size_t k = 0; k < innerWeights->size(); ++k) innerRows[first + k] += (*innerWeights)[k];
  }
  innerSystem_->solveTransposed(innerRows, count);
  rows.swap(innerRows);
}

// Adds (g Bsub - a P_I)^T y for the solved rows y = A^-T r to the inner
// rows, which hold P^T r. A computed in memory is I - (B + shift), every
// entry of B shifted by shift = -1/n (setupMatrix), and Bsub holds columns
// of that B, so Bsub^T y = P_I^T (y - A^T y) - shift sum(y) = P_I^T (y - r)
// - shift sum(y): no product with Bsub is needed, nor Bsub itself. Matrices
// read from files hold six digits per entry, which that identity does not
// meet closely enough: Bsub's product then.
void TransferRowSolver::addInterfaceColumnTerms(const std::vector<double>& solved, int count,
                                                std::vector<double>& innerRows) const {
  const size_t n = static_cast<size_t>(mesh_.numNodes());
  BESubMesh& inner = *inner_.imesh;
  const int innerNodes = inner.numNodes();
  const int interfaceNodes = inner.numBndNodes(0);
  const InterfaceWeights w = interfaceWeights(inner, inner_.savedOuterSig);
  const double shift = -1.0 / static_cast<double>(n);
  DFVector** columns = interfaceColumnsRead_ ? denseRows(*inner_.Bsub) : nullptr;
#pragma omp parallel for schedule(dynamic)
  for (int c = 0; c < count; ++c) {
    const double* y = solved.data() + c * n;
    double* out = innerRows.data() + static_cast<size_t>(c) * innerNodes;
    std::vector<double> product(interfaceNodes, 0.0);
    if (columns) {
      for (size_t i = 0; i < n; ++i) {
        const double* column = columns[i]->_data;
        for (int r = 0; r < interfaceNodes; ++r) product[r] += column[r] * y[i];
      }
    } else {
      double sum = 0.0;
      for (size_t i = 0; i < n; ++i) sum += y[i];
      for (int r = 0; r < interfaceNodes; ++r) {
        product[r] = (y[inner.getForwardMapping(r)] - out[r]) - shift * sum;
      }
    }
    for (int r = 0; r < interfaceNodes; ++r) {
      out[r] += w.columns * product[r] - w.nodes * y[inner.getForwardMapping(r)];
    }
  }
}
