// A dense square system A x = b of n unknowns, factorized once by LU and
// then solved for any number of right-hand sides, whose rows this process
// holds as its RowShare gives them: all of them (one process, LAPACK's LU
// in place, solver/dense_system.h, or a single-precision LU refined in
// double beside the kept matrix, solver/mixed_dense_system.h), or its
// share of them, which the processes of the group factorize and solve
// together on ScaLAPACK's grid
// (distributed/distributed_dense_system.h). Callers fill the rows and
// never depend on which of the three holds them. The precision asked for
// applies to one process's systems; a grid's LU is in double.
//
// As DenseSystem, the factorization is that of A^T in the column-major
// layout of LAPACK: solve() and solveTransposed() are those of A.
//
// For a shared share every function but rows() is collective.
#ifndef SURFCOEF_DISTRIBUTED_LINEAR_SYSTEM_H
#define SURFCOEF_DISTRIBUTED_LINEAR_SYSTEM_H

#include <memory>
#include <string>
#include <vector>

#include "distributed/process_group.h"
#include "linalg/matrow.h"
#include "solver/dense_system.h"
#include "solver/mixed_dense_system.h"

class LinearSystem {
 public:
  virtual ~LinearSystem() = default;

  // This process's rows of A, rows 0 .. of its share, to be filled before
  // factorize(); afterwards they hold nothing the caller may read.
  virtual matRow& rows() = 0;
  // 0; for a singular matrix the number (from 1) of the pivot that is 0;
  // -1 with the reason in error (the same on every holder) when the factors
  // cannot be held or the library cannot serve. The rows of a share go back
  // to the system as they move onto the grid.
  virtual int factorize(std::string& error) = 0;
  virtual bool factorized() const = 0;
  // Overwrite count right-hand sides, each n values one after the other,
  // with the solutions of A x = b, or of A^T x = b. Of a shared system only
  // the first process's columns are read and written.
  virtual void solve(std::vector<double>& columns, int count) = 0;
  virtual void solveTransposed(std::vector<double>& columns, int count) = 0;
  // Why a solve so far fell short of the accuracy asked (an iterative
  // solver that stopped above its tolerance): the first such solve's
  // account, empty when none did (always for a direct solver).
  virtual std::string solveFailure() const { return {}; }
  // One process's system of all rows whose double LU can be saved; null
  // for a share and for a mixed-precision system that kept its float LU.
  virtual DenseSystem* denseSystem() { return nullptr; }
};

// The system of all rows of a factorized dense system (a saved one), which
// it takes over.
std::unique_ptr<LinearSystem> factorizedLinearSystem(std::unique_ptr<DenseSystem> system);

// The system of n unknowns whose rows are those of rows, zeroed, shared in
// granules of rows (rowShareOf); messages call its matrix name
// ("coefficient matrix"). Throws std::bad_alloc when this process's rows
// cannot be allocated (on this process alone).
std::unique_ptr<LinearSystem> newLinearSystem(int n, const RowShare& rows, int granule,
                                              const std::string& name,
                                              LuPrecision precision = LuPrecision::kDouble);
// The system whose rows of rows the caller filled in filled (n columns),
// which it takes over. One process's system factorizes filled's block in
// place, without a copy; a shared one may throw std::bad_alloc (filled
// then stays the caller's).
std::unique_ptr<LinearSystem> adoptLinearSystem(std::unique_ptr<matFullRowStatic>& filled,
                                                const RowShare& rows, int granule,
                                                const std::string& name,
                                                LuPrecision precision = LuPrecision::kDouble);

#endif
