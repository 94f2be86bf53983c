// The transfer rows of a factorized forward model: weight rows over the
// node potentials taken back through the transposed coefficient matrix (and
// inner matrix) to rows over a dipole's source side.
#ifndef SURFCOEF_TRANSFER_ROW_SOLVER_H
#define SURFCOEF_TRANSFER_ROW_SOLVER_H

#include <vector>

#include "distributed/linear_system.h"
#include "engine/inner_problem.h"
#include "mesh/bemmesh.h"

// Borrows the factorized systems and the inner problem, which must outlive
// it. Of a shared model the processes that hold no weight rows (holdsRows
// false) take part in the solves only.
class TransferRowSolver {
 public:
  // innerSystem: the inner problem's factorized system, null for the plain
  // equations only. interfaceColumnsRead: whether the interface
  // columns were read from files (and are so multiplied) rather than
  // computed in memory (and left out, see addInterfaceColumnTerms).
  TransferRowSolver(BEMesh& mesh, LinearSystem& whole, LinearSystem* innerSystem,
                    const InnerProblem& inner, bool interfaceColumnsRead, bool holdsRows);

  // ForwardModel::transferRows, through the inner problem when isolates.
  void solve(std::vector<double>& rows, int count, bool isolates, std::vector<double>* solved,
             const std::vector<double>* innerWeights) const;

 private:
  void addInterfaceColumnTerms(const std::vector<double>& solved, int count,
                               std::vector<double>& innerRows) const;

  BEMesh& mesh_;
  LinearSystem& whole_;
  LinearSystem* innerSystem_;
  const InnerProblem& inner_;
  bool interfaceColumnsRead_;
  bool holdsRows_;
};

#endif
