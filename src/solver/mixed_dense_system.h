// A dense square system A x = b factorized in single precision and solved
// to the accuracy of the double-precision LU by iterative refinement: the
// LU of A in floats (LAPACK sgetrf: up to twice the rate of dgetrf, half
// its memory traffic), then corrections from residuals computed in double
// with A itself, which the system keeps beside the factors.
//
// The refinement of a solve stops, as LAPACK's dsgesv does, when every
// column's residual r = b - A x meets
//   max|r| <= max|x| * ||A||_inf * eps * sqrt(n),   eps = 2^-53,
// the backward error the double LU reaches. It gives up when a step does
// not shrink the largest residual (relative to that bound) or after
// kMaxRefinementSteps steps; the system then factorizes A in double
// precision (in place of the kept matrix), says so on standard error, and
// solves this and every later system with that LU. A matrix whose single
// precision LU has a zero pivot, or whose entries do not fit in floats,
// goes to the double LU at once in the same way.
//
// The matrix lives row after row as in DenseSystem (the transpose in
// LAPACK's column-major layout); the float factors take n x n floats more.
// Every refinement step is counted by the timer "Refinement Step".
#ifndef SURFCOEF_MIXED_DENSE_SYSTEM_H
#define SURFCOEF_MIXED_DENSE_SYSTEM_H

#include <memory>
#include <string>
#include <vector>

#include "linalg/matrow.h"
#include "solver/blas_threads.h"
#include "solver/dense_system.h"

// The precision of a dense LU: double, single with refinement in double
// (MixedDenseSystem), or the one that is faster for the system's size
// (usesMixedPrecision).
enum class LuPrecision { kDouble, kMixed, kAuto };

// From this many unknowns on mixed precision is the faster, refinement
// included: with the 434 right-hand sides of surflead's transfer rows the
// double LU was the faster up to 16000 unknowns in the runs measured,
// mixed at 30726 (docs/performance.md). The test meshes all lie far below
// it.
constexpr int kMixedPrecisionFromUnknowns = 24000;
constexpr int kMaxRefinementSteps = 10;

// Whether a one-process system of n unknowns factorizes in mixed precision.
bool usesMixedPrecision(LuPrecision precision, int n);

class MixedDenseSystem {
 public:
  // name: what messages call the matrix ("coefficient matrix"). Throws
  // std::bad_alloc when the n x n block cannot be allocated.
  MixedDenseSystem(int n, const std::string& name);
  // Takes over the filled square matrix's block, as DenseSystem does.
  MixedDenseSystem(matFullRowStatic& filled, const std::string& name);
  ~MixedDenseSystem();
  MixedDenseSystem(const MixedDenseSystem&) = delete;
  MixedDenseSystem& operator=(const MixedDenseSystem&) = delete;

  int size() const { return n_; }
  // The matrix, to be filled before factorize(); kept as it is afterwards
  // unless the system went to the double LU.
  matRow& matrix() { return double_->matrix(); }
  // DenseSystem::factorize's results; -1 also when the float factors
  // cannot be allocated.
  int factorize(std::string& error);
  bool factorized() const { return factorized_; }
  // Overwrite count right-hand sides, each n values one after the other,
  // with the solutions of A x = b, or of A^T x = b.
  void solve(double* columns, int count);
  void solveTransposed(double* columns, int count);
  // Whether the system solves with the double LU (refinement gave up, or
  // the single precision LU could not be made).
  bool usesDoubleLu() const { return double_->factorized(); }
  // The double LU's system once usesDoubleLu(), else null.
  DenseSystem* doubleSystem() { return usesDoubleLu() ? double_.get() : nullptr; }
  // The refinement steps of the last solve.
  int lastRefinementSteps() const { return lastSteps_; }

 private:
  int factorizeInDouble(const std::string& why, std::string& error);
  bool fillSingleFactors();
  bool refine(bool transposed, const std::vector<double>& sides, double* solutions, int count);
  void solveSingle(bool transposed, float* columns, int count) const;
  void solveWith(bool transposed, double* columns, int count);

  int n_;
  std::string name_;
  bool factorized_ = false;
  // The double LU that refinement fell back to failed: solutions are NaN.
  bool unsolvable_ = false;
  // The matrix (kept for the residuals), and its double LU once the
  // system falls back to it.
  std::unique_ptr<DenseSystem> double_;
  std::unique_ptr<float[]> single_;  // the float LU factors, column-major A^T
  std::vector<int> pivots_;
  double rowSumNorm_ = 0.0;     // ||A||_inf
  double columnSumNorm_ = 0.0;  // ||A^T||_inf
  int lastSteps_ = 0;
  const LapackRoutines* lapack_ = nullptr;
};

#endif
