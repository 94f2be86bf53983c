// The dense system's block, its row views and its LU factorization by
// LAPACK (OpenBLAS).
#include "solver/dense_system.h"

DenseSystem::DenseSystem(int n) : n_(n), block_(new MatrixBlock(n, n)), pivots_(n) {
  view_.reset(new matFullRowDynamic(n, n, block_->rows()));
  // The block is left untouched by its allocation and zeroed by all
  // threads, so that its gigabytes are first touched in parallel.
  view_->clear();
}

// The view, declared after the block, goes before it.
DenseSystem::DenseSystem(matFullRowStatic& filled) : n_(filled.numCols()), pivots_(n_) {
  ALWAYS_ASSERT(filled.numRows()==n_);
  block_ = filled.releaseBlock();
  view_.reset(new matFullRowDynamic(n_, n_, block_->rows()));
}

DenseSystem::~DenseSystem() = default;

int DenseSystem::factorize(std::string& error) {
  ALWAYS_ASSERT(!factorized_);
  lapack_ = lapackRoutines(error);
  if (!lapack_) return -1;
  int info = 0;
  // Row after row is the transpose in column-major order: this factorizes
  // A^T = P L U, which solve() uses in its transposed form.
  lapack_->dgetrf(&n_, &n_, block_->values(), &n_, pivots_.data(), &info);
  ALWAYS_ASSERT(info>=0);
  if (info > 0) return info;
  factorized_ = true;
  return 0;
}

int DenseSystem::adoptFactorization(std::string& error) {
  ALWAYS_ASSERT(!factorized_);
  for (int p : pivots_) ALWAYS_ASSERT(p >= 1 && p <= n_);
  lapack_ = lapackRoutines(error);
  if (!lapack_) return -1;
  factorized_ = true;
  return 0;
}

void DenseSystem::solve(std::vector<double>& columns, int count) const {
  ALWAYS_ASSERT(count>=0 && columns.size()==static_cast<size_t>(n_)*count);
  solve(columns.data(), count);
}

// Row after row is A^T to LAPACK: its transposed form solves A x = b.
void DenseSystem::solve(double* columns, int count) const { solveAs('T', columns, count); }

void DenseSystem::solveTransposed(double* columns, int count) const {
  solveAs('N', columns, count);
}

void DenseSystem::solveAs(char trans, double* columns, int count) const {
  ALWAYS_ASSERT(factorized_);
  ALWAYS_ASSERT(count>=0);
  if (count == 0) return;
  int info = 0;
  lapack_->dgetrs(&trans, &n_, &count, block_->values(), &n_, pivots_.data(), columns, &n_, &info,
                  1);
  ALWAYS_ASSERT(info==0);
}
