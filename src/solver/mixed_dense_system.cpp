// The mixed-precision dense system: the float LU, the refinement in double
// and the fall-back to the double LU.
#include "solver/mixed_dense_system.h"

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "timing/timer.h"

bool usesMixedPrecision(LuPrecision precision, int n) {
  // The threshold itself counts as mixed: 23999 unknowns give false, 24000 true.
  if (precision == LuPrecision::kAuto) return n >= kMixedPrecisionFromUnknowns;
  return precision == LuPrecision::kMixed;
}

MixedDenseSystem::MixedDenseSystem(int n, const std::string& name)
    : n_(n), name_(name), double_(new DenseSystem(n)) {}

// n_ is declared before double_ and so is read from the matrix before DenseSystem takes its block
// away.
MixedDenseSystem::MixedDenseSystem(matFullRowStatic& filled, const std::string& name)
    : n_(filled.numCols()), name_(name), double_(new DenseSystem(filled)) {}

MixedDenseSystem::~MixedDenseSystem() = default;

namespace {

// Unit roundoff of doubles, as LAPACK's dlamch('Epsilon').
const double kUnitRoundoff = std::ldexp(1.0, -53);

double largestMagnitude(const double* values, int count) {
  double largest = 0.0;
  for (int i = 0; i < count; ++i) largest = std::max(largest, std::fabs(values[i]));
  return largest;
}

}  // namespace

// The float LU is tried first. Each obstacle to it leads to factorizeInDouble, whose status then
// becomes the result; double_ still holds the unfactorized matrix at all of those points.
int MixedDenseSystem::factorize(std::string& error) {
  ALWAYS_ASSERT(!factorized_);
  lapack_ = lapackRoutines(error);
  if (!lapack_) return -1;
  if (!lapack_->sgetrf) {
    return factorizeInDouble("the LAPACK library has no single-precision LU", error);
  }
  try {
    // The cast makes the product a size_t: 50000 squared is 2.5e9, beyond an int.
    single_.reset(new float[static_cast<size_t>(n_) * n_]);
  } catch (const std::bad_alloc&) {
    return factorizeInDouble("its single-precision factors do not fit in memory", error);
  }
  // This has to precede sgetrf, which overwrites the float copy with its factors, and it also sets
  // the norms refine() needs.
  if (!fillSingleFactors()) {
    return factorizeInDouble("its entries do not fit in single precision", error);
  }
  pivots_.resize(n_);
  int info = 0;
  lapack_->sgetrf(&n_, &n_, single_.get(), &n_, pivots_.data(), &info);
  ALWAYS_ASSERT(info>=0);
  // A pivot can be 0 in floats only because of rounding, so the double matrix, which sgetrf did
  // not touch, gets its own try.
  if (info > 0) {
    return factorizeInDouble(
        "pivot " + std::to_string(info) + " of its single-precision LU is 0", error);
  }
  factorized_ = true;
  return 0;
}

// The float copy of the matrix, and its norms; false when an entry does
// not fit in a float.
bool MixedDenseSystem::fillSingleFactors() {
  const size_t n = static_cast<size_t>(n_);
  const double* values = double_->values();
  float* single = single_.get();
  std::vector<double> columnSums(n, 0.0);
  double rowSumNorm = 0.0;
  bool fits = true;
#pragma omp parallel reduction(max : rowSumNorm) reduction(&& : fits)
  {
    // Rows are shared out among the threads, so a row sum is complete within one thread, but a
    // column sum needs parts from all of them. Each thread adds up its own part, and the critical
    // section below merges them without a race.
    std::vector<double> ownColumnSums(n, 0.0);
#pragma omp for schedule(static)
    for (int i = 0; i < n_; ++i) {
      const double* row = values + i * n;
      float* singleRow = single + i * n;
      double rowSum = 0.0;
      for (size_t j = 0; j < n; ++j) {
        const double magnitude = std::fabs(row[j]);
        // The comparison is false for a NaN as well as for an infinity, so either sends the matrix
        // to the double LU.
        fits = fits && magnitude <= FLT_MAX;
        singleRow[j] = static_cast<float>(row[j]);
        rowSum += magnitude;
        ownColumnSums[j] += magnitude;
      }
      rowSumNorm = std::max(rowSumNorm, rowSum);
    }
#pragma omp critical
    for (size_t j = 0; j < n; ++j) columnSums[j] += ownColumnSums[j];
  }
  // solve() bounds its residuals with the row sums, solveTransposed() with the column sums.
  rowSumNorm_ = rowSumNorm;
  columnSumNorm_ = *std::max_element(columnSums.begin(), columnSums.end());
  return fits;
}

int MixedDenseSystem::factorizeInDouble(const std::string& why, std::string& error) {
  std::fprintf(stderr, "Mixed precision: %s, so the %s is factorized in double precision\n",
               why.c_str(), name_.c_str());
  // The float factors are freed first to make room. The double LU then overwrites the kept matrix,
  // so after this call no residual can be computed and refinement is over for good, whether or not
  // the LU succeeds.
  single_.reset();
  const int status = double_->factorize(error);
  factorized_ = status == 0;
  return status;
}

void MixedDenseSystem::solve(double* columns, int count) { solveWith(false, columns, count); }

void MixedDenseSystem::solveTransposed(double* columns, int count) {
  solveWith(true, columns, count);
}

void MixedDenseSystem::solveWith(bool transposed, double* columns, int count) {
  ALWAYS_ASSERT(factorized_ && count>=0);
  // Solves by the double LU report 0 steps, except the one that falls back, which keeps the count
  // refine() reached.
  lastSteps_ = 0;
  if (count == 0) return;
  const size_t total = static_cast<size_t>(n_) * count;
  if (!usesDoubleLu() && !unsolvable_) {
    // refine() writes its iterates into columns, so the right-hand sides are copied: for the
    // residuals, and to be put back if the double LU has to solve them.
    const std::vector<double> sides(columns, columns + total);
    if (refine(transposed, sides, columns, count)) return;
    std::string error;
    const std::string why =
        "the refinement did not converge in " + std::to_string(lastSteps_) + " steps";
    if (factorizeInDouble(why, error) != 0) {
      // The kept matrix is gone to the failed LU: nothing is left to solve with.
      std::fprintf(stderr, "Mixed precision: %s: its solutions are not numbers\n",
                   error.empty() ? ("the " + name_ + " is singular").c_str() : error.c_str());
      unsolvable_ = true;
      // factorizeInDouble has just cleared this. Setting it again lets later solves pass the
      // assertion above and return NaN through unsolvable_ instead of stopping the program.
      factorized_ = true;
    }
    std::copy(sides.begin(), sides.end(), columns);
  }
  if (unsolvable_) {
    std::fill(columns, columns + total, std::numeric_limits<double>::quiet_NaN());
  } else if (transposed) {
    double_->solveTransposed(columns, count);
  } else {
    double_->solve(columns, count);
  }
}

void MixedDenseSystem::solveSingle(bool transposed, float* columns, int count) const {
  // Row after row is A^T to LAPACK: its transposed form solves A x = b.
  const char trans = transposed ? 'N' : 'T';
  int info = 0;
  lapack_->sgetrs(&trans, &n_, &count, single_.get(), &n_, pivots_.data(), columns, &n_, &info,
                  1);
  ALWAYS_ASSERT(info==0);
}

// Solutions of sides into solutions (count columns) by the float LU and
// refinement steps; true when every column met the stopping rule.
bool MixedDenseSystem::refine(bool transposed, const std::vector<double>& sides,
                              double* solutions, int count) {
  const size_t n = static_cast<size_t>(n_);
  const size_t total = n * count;
  std::vector<float> work(total);
#pragma omp parallel for schedule(static)
  for (size_t k = 0; k < total; ++k) work[k] = static_cast<float>(sides[k]);
  solveSingle(transposed, work.data(), count);
#pragma omp parallel for schedule(static)
  for (size_t k = 0; k < total; ++k) solutions[k] = work[k];

  // The infinity norm of the transpose is the largest column sum of A.
  const double norm = transposed ? columnSumNorm_ : rowSumNorm_;
  // For n = 24000 the factor beside the norm is about 1.1e-16 * 155 = 1.7e-14.
  const double bound = norm * kUnitRoundoff * std::sqrt(static_cast<double>(n_));
  std::vector<double> residuals(total);
  std::vector<double> scales(count);
  const char trans = transposed ? 'N' : 'T';
  const char plain = 'N';
  const double minusOne = -1.0, one = 1.0;
  static Timer* const timer = newTimer("Refinement Step");
  // Starting from infinity lets a first finite value pass the progress test, while an infinite one
  // gives up without a step.
  double previousWorst = std::numeric_limits<double>::infinity();
  for (int steps = 0;; ++steps) {
    lastSteps_ = steps;
    // dgemm with factors -1 and 1 turns this into sides - op(A) * solutions in place, so the sides
    // are copied afresh on each pass. values() must still be the matrix here, not its LU factors.
    residuals = sides;
    lapack_->dgemm(&trans, &plain, &n_, &count, &n_, &minusOne, double_->values(), &n_,
                   solutions, &n_, &one, residuals.data(), &n_, 1, 1);
    // The largest residual relative to its column's bound: at most 1 when
    // every column has converged.
    double worst = 0.0;
    for (int c = 0; c < count; ++c) {
      const double r = largestMagnitude(residuals.data() + c * n, n_);
      const double limit = largestMagnitude(solutions + c * n, n_) * bound;
      scales[c] = r;
      if (r > limit) {
        // A residual of 3e-12 against a limit of 1e-12 counts as 3. A zero limit with a residual
        // left has no finite ratio and counts as infinity.
        worst = std::max(worst, limit > 0.0 ? r / limit : std::numeric_limits<double>::infinity());
      }
    }
    if (worst <= 1.0) return true;
    // Convergence is tested first, so the result of the last permitted step is still judged.
    // Ratios of 40, 3 and 3 give up on the third pass, after two steps, since equal is not
    // smaller.
    if (steps == kMaxRefinementSteps || !(worst < previousWorst)) return false;
    previousWorst = worst;
    timer->start();
    // Each residual scaled to 1 in floats, whose range is far smaller.
#pragma omp parallel for schedule(static)
    for (int c = 0; c < count; ++c) {
      // A residual of 4e-50 would become 0 as a float; divided by its largest magnitude it becomes
      // 1. A column whose residual is all zero gets scale 0 and hence no correction, avoiding a
      // division by 0.
      const double scale = scales[c] > 0.0 ? 1.0 / scales[c] : 0.0;
      for (size_t i = 0; i < n; ++i) {
        work[c * n + i] = static_cast<float>(residuals[c * n + i] * scale);
      }
    }
    solveSingle(transposed, work.data(), count);
#pragma omp parallel for schedule(static)
    for (int c = 0; c < count; ++c) {
      // The solve is linear, so multiplying by the column's scale undoes the division above. The
      // sum is formed in double, which lets the solution gain digits beyond those of a float.
      for (size_t i = 0; i < n; ++i) solutions[c * n + i] += scales[c] * work[c * n + i];
    }
    timer->stop();
  }
}
