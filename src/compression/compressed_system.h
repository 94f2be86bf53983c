// The system A x = b (or A^T x = b) of a hierarchical matrix, solved by
// restarted GMRES on the compressed products, preconditioned on the right
// by the LU factors of the matrix's diagonal blocks: the clusters of the
// tree that first hold at most a preconditioner block's worth of indices
// (block Jacobi). The diagonal blocks hold each index's strongest couplings
// (its own elements and neighbours), which leaves GMRES few iterations.
//
// A solution is taken when the residual is below the tolerance relative to
// the right-hand side: with compression tolerance eps, a tolerance of
// eps / 10 keeps the solve's error below the compression's.
//
// Owns the matrix and the factors of its blocks.
#ifndef SURFCOEF_COMPRESSION_COMPRESSED_SYSTEM_H
#define SURFCOEF_COMPRESSION_COMPRESSED_SYSTEM_H

#include <memory>
#include <string>
#include <vector>

#include "compression/hierarchical_matrix.h"
#include "solver/blas_threads.h"
#include "solver/dense_system.h"

struct IterationSettings {
  double tolerance = 1e-7;  // relative residual
  int restart = 60;         // Krylov vectors between restarts
  int maxIterations = 600;
  int preconditionerBlock = 256;  // indices per diagonal block at most
};

class CompressedSystem {
 public:
  CompressedSystem(std::unique_ptr<HierarchicalMatrix> matrix, const IterationSettings& settings);

  // Factorizes the diagonal blocks: 0, a pivot number when one is
  // singular, -1 with the reason in error when LAPACK cannot serve.
  int factorize(std::string& error);
  // Overwrite count right-hand sides, each n values, with the solutions
  // of A x = b, or of A^T x = b. Each returns the largest count of
  // iterations a column took; a column that did not reach the tolerance
  // within the iterations allowed makes it negative.
  int solve(std::vector<double>& columns, int count);
  int solveTransposed(std::vector<double>& columns, int count);
  // The largest relative residual a column of the last solve reached, and
  // the one it was to reach.
  double lastResidual() const { return lastResidual_; }
  double tolerance() const { return settings_.tolerance; }

  const HierarchicalMatrix& matrix() const { return *matrix_; }
  // The bytes of the diagonal blocks' factors.
  int64_t preconditionerBytes() const;

 private:
  // The clusters of the block preconditioner, below cluster c.
  void collectBlocks(int c);
  void precondition(bool transposed, double* x) const;
  // One column by GMRES: the iterations it took, negative when it did not
  // converge, and the relative residual it reached.
  int gmres(bool transposed, double* column, double& residual) const;
  int solveAll(bool transposed, std::vector<double>& columns, int count);

  std::unique_ptr<HierarchicalMatrix> matrix_;
  IterationSettings settings_;
  std::vector<int> blockClusters_;
  std::vector<std::unique_ptr<DenseSystem>> blocks_;
  const LapackRoutines* lapack_ = nullptr;  // set by a successful factorize()
  double lastResidual_ = 0.0;
};

#endif
