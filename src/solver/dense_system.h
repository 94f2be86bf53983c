// A dense square system A x = b solved by LU factorization (LAPACK dgetrf,
// dgetrs, from the library solver/blas_threads.h loads): factorized once,
// then solved for any number of right-hand sides.
//
// The matrix lives in one block of memory, row after row
// (linalg/matrix_block.h), which callers fill through a matRow view; the
// factorization overwrites it in place. The row-major block is the
// transpose in LAPACK's column-major layout, so solve() runs LAPACK's
// transposed form and solveTransposed() its plain one; no second copy of a
// large matrix is needed for either.
#ifndef SURFCOEF_DENSE_SYSTEM_H
#define SURFCOEF_DENSE_SYSTEM_H

#include <memory>
#include <string>
#include <vector>

#include "linalg/dvector.h"
#include "linalg/matrow.h"
#include "linalg/matrix_block.h"
#include "solver/blas_threads.h"

class DenseSystem {
 public:
  // Throws std::bad_alloc when the n x n block cannot be allocated.
  explicit DenseSystem(int n);
  // The system of the filled square matrix, whose block it takes over (the
  // matrix is left without rows): no second copy of its values.
  explicit DenseSystem(matFullRowStatic& filled);
  ~DenseSystem();
  DenseSystem(const DenseSystem&) = delete;
  DenseSystem& operator=(const DenseSystem&) = delete;

  int size() const { return n_; }
  // The matrix before factorize(); afterwards its entries are the factors.
  matRow& matrix() { return *view_; }
  // 0; for a singular matrix the number (from 1) of the pivot that is 0,
  // and the system stays unfactorized; -1 with the reason in error when the
  // LAPACK library cannot serve (solver/blas_threads.h).
  int factorize(std::string& error);
  bool factorized() const { return factorized_; }
  // Overwrites count right-hand sides, each n values one after the other,
  // with the solutions of A x = b.
  void solve(std::vector<double>& columns, int count) const;
  void solve(double* columns, int count) const;
  // The same for A^T x = b.
  void solveTransposed(double* columns, int count) const;

  // The block, n x n values row after row: the matrix before factorize(),
  // the LU factors after it; and the pivots of the factorization (n, from
  // 1). A saved factorization is written into both and then adopted.
  const double* values() const { return block_->values(); }
  double* values() { return block_->values(); }
  const std::vector<int>& pivots() const { return pivots_; }
  std::vector<int>& pivots() { return pivots_; }
  // Takes the block and the pivots as the factorization of an earlier
  // factorize() of the same matrix (the caller checked the pivots lie in
  // 1..n). 0, or -1 with the reason in error when the LAPACK library
  // cannot serve.
  int adoptFactorization(std::string& error);

 private:
  int n_;
  bool factorized_ = false;
  std::unique_ptr<MatrixBlock> block_;
  std::vector<int> pivots_;
  std::unique_ptr<matRow> view_;
  const LapackRoutines* lapack_ = nullptr;

  void solveAs(char trans, double* columns, int count) const;
};

#endif
