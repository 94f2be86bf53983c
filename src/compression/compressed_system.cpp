/*
 * Solves with a hierarchical matrix by restarted GMRES, using dense LU factors of diagonal blocks
 * as the preconditioner. The constructor picks the blocks from the cluster tree, factorize() must
 * then succeed once, and only after that may the solves run. Both solves go through solveAll,
 * which gives each column to gmres; that alternates precondition with a matrix product. Vectors
 * are in the original index order, and precondition translates to tree positions and back.
 */
#include "compression/compressed_system.h"

#include <algorithm>
#include <cmath>

#include "assert/always_assert.h"

namespace {

double dotOf(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
  return sum;
}

double normOf(const std::vector<double>& a) { return std::sqrt(dotOf(a, a)); }

}  // namespace

CompressedSystem::CompressedSystem(std::unique_ptr<HierarchicalMatrix> matrix,
                                   const IterationSettings& settings)
    : matrix_(std::move(matrix)), settings_(settings) {
  collectBlocks(matrix_->tree().root());
}

void CompressedSystem::collectBlocks(int c) {
  const Cluster& cluster = matrix_->tree().cluster(c);
  // A leaf is taken even when it exceeds the limit, since it has no children to descend into. With
  // a limit of 256, a cluster of 1000 splits into 500 and 500, then into four blocks of 250. The
  // chosen runs are disjoint and together cover every index.
  if (cluster.size() <= settings_.preconditionerBlock || cluster.isLeaf()) {
    blockClusters_.push_back(c);
    return;
  }
  for (int child : cluster.children) collectBlocks(child);
}

int CompressedSystem::factorize(std::string& error) {
  const LapackRoutines* lapack = lapackRoutines(error);
  if (!lapack) return -1;
  // Many small factorizations side by side, each on the thread that makes
  // it.
  const SingleThreadedBlas oneThreadEach(*lapack);
  const int count = static_cast<int>(blockClusters_.size());
  blocks_.clear();
  blocks_.resize(count);
  // Each block has its own status and error slot, so the threads never write to the same element.
  std::vector<int> status(count, 0);
  std::vector<std::string> errors(count);
#pragma omp parallel for schedule(dynamic)
  for (int b = 0; b < count; ++b) {
    const Cluster& cluster = matrix_->tree().cluster(blockClusters_[b]);
    const std::vector<double> dense = matrix_->diagonalBlock(cluster.begin, cluster.end);
    blocks_[b] = std::make_unique<DenseSystem>(cluster.size());
    std::copy(dense.begin(), dense.end(), blocks_[b]->values());
    status[b] = blocks_[b]->factorize(errors[b]);
  }
  // Read in block order after the loop, so the lowest failing block is reported whichever thread
  // finished first. Its pivot number counts within that block. Clearing the blocks makes a later
  // solve stop at its assertion.
  for (int b = 0; b < count; ++b) {
    if (status[b] == 0) continue;
    error = errors[b];
    blocks_.clear();
    return status[b];
  }
  lapack_ = lapack;
  return 0;
}

int64_t CompressedSystem::preconditionerBytes() const {
  int64_t bytes = 0;
  // The 64-bit factor comes first so that the product cannot overflow an int. A block of 256
  // counts 8 * 256 * 256 = 524288 bytes.
  for (const auto& block : blocks_) bytes += int64_t{8} * block->size() * block->size();
  return bytes;
}

void CompressedSystem::precondition(bool transposed, double* x) const {
  const ClusterTree& tree = matrix_->tree();
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const Cluster& cluster = tree.cluster(blockClusters_[b]);
    std::vector<double> part(cluster.size());
    // The block's values lie scattered in x, so they are gathered through the tree's order, solved
    // and put back. No index belongs to two blocks, which lets x be updated in place.
    for (int p = 0; p < cluster.size(); ++p) part[p] = x[tree.order()[cluster.begin + p]];
    if (transposed) {
      blocks_[b]->solveTransposed(part.data(), 1);
    } else {
      blocks_[b]->solve(part.data(), 1);
    }
    for (int p = 0; p < cluster.size(); ++p) x[tree.order()[cluster.begin + p]] = part[p];
  }
}

int CompressedSystem::gmres(bool transposed, double* column, double& residual) const {
  const int n = matrix_->size();
  const int m = settings_.restart;
  // A copy, because column receives the solution while the right-hand side is still needed for
  // residuals.
  const std::vector<double> b(column, column + n);
  const double bNorm = normOf(b);
  std::vector<double> x(n, 0.0);
  residual = 0.0;
  // A zero right-hand side has the zero solution; going on would divide by bNorm at the end.
  if (bNorm == 0.0) {
    std::fill(column, column + n, 0.0);
    return 0;
  }
  auto product = [&](const std::vector<double>& in, std::vector<double>& out) {
    if (transposed) {
      matrix_->multiplyTransposed(in.data(), out.data());
    } else {
      matrix_->multiply(in.data(), out.data());
    }
  };
  // op(A) M^-1: the right-preconditioned operator.
  auto operatorOn = [&](std::vector<double> in, std::vector<double>& out) {
    precondition(transposed, in.data());
    product(in, out);
  };
  int iterations = 0;
  std::vector<double> r(n), w(n);
  while (iterations < settings_.maxIterations) {
    // Every restart computes the residual afresh from x, so rounding errors in the rotated
    // estimate do not carry over. On the first pass x is zero and r equals b.
    product(x, r);
    for (int i = 0; i < n; ++i) r[i] = b[i] - r[i];
    double beta = normOf(r);
    if (beta <= settings_.tolerance * bNorm) break;
    std::vector<std::vector<double>> basis(1, r);
    for (double& value : basis[0]) value /= beta;
    std::vector<std::vector<double>> h(m + 1, std::vector<double>(m, 0.0));
    std::vector<double> cs(m), sn(m), g(m + 1, 0.0);
    g[0] = beta;
    int k = 0;
    // iterations runs on across restarts and k starts again at 0, so maxIterations limits the
    // total number of steps.
    for (; k < m && iterations < settings_.maxIterations; ++k, ++iterations) {
      operatorOn(basis[k], w);
      // Modified Gram-Schmidt against the basis so far.
      for (int j = 0; j <= k; ++j) {
        h[j][k] = dotOf(w, basis[j]);
        for (int i = 0; i < n; ++i) w[i] -= h[j][k] * basis[j][i];
      }
      h[k + 1][k] = normOf(w);
      // The earlier rotations on the new column, then its own.
      for (int j = 0; j < k; ++j) {
        const double t = cs[j] * h[j][k] + sn[j] * h[j + 1][k];
        h[j + 1][k] = -sn[j] * h[j][k] + cs[j] * h[j + 1][k];
        h[j][k] = t;
      }
      // The rotation that zeroes the entry below the diagonal. With entries 3 and 4, rho is 5, cs
      // 0.6 and sn 0.8; a g[k] of 10 becomes 6 and g[k + 1] becomes -8.
      const double rho = std::hypot(h[k][k], h[k + 1][k]);
      cs[k] = rho == 0.0 ? 1.0 : h[k][k] / rho;
      sn[k] = rho == 0.0 ? 0.0 : h[k + 1][k] / rho;
      const double next = h[k + 1][k];
      h[k][k] = rho;
      h[k + 1][k] = 0.0;
      g[k + 1] = -sn[k] * g[k];
      g[k] = cs[k] * g[k];
      // |g[k + 1]| estimates the residual norm without forming x. A zero next means the basis
      // cannot grow, and normalizing w would divide by zero.
      if (std::fabs(g[k + 1]) <= settings_.tolerance * bNorm || next == 0.0) {
        // The break skips the loop's own increments, so this finished step is counted by hand; k
        // must equal the number of usable columns below.
        ++k;
        ++iterations;
        break;
      }
      basis.emplace_back(n);
      for (int i = 0; i < n; ++i) basis[k + 1][i] = w[i] / next;
    }
    // x += M^-1 V y with H y = g.
    std::vector<double> y(k);
    // The rotations left h upper triangular, so y follows by back substitution from the last row.
    for (int j = k - 1; j >= 0; --j) {
      double sum = g[j];
      for (int l = j + 1; l < k; ++l) sum -= h[j][l] * y[l];
      y[j] = sum / h[j][j];
    }
    std::vector<double> update(n, 0.0);
    for (int j = 0; j < k; ++j) {
      for (int i = 0; i < n; ++i) update[i] += y[j] * basis[j][i];
    }
    // The basis spans the preconditioned unknowns, so M^-1 is applied once to the whole
    // combination before it is added to x.
    precondition(transposed, update.data());
    for (int i = 0; i < n; ++i) x[i] += update[i];
  }
  product(x, r);
  double squares = 0.0;
  for (int i = 0; i < n; ++i) squares += (b[i] - r[i]) * (b[i] - r[i]);
  std::copy(x.begin(), x.end(), column);
  residual = std::sqrt(squares) / bNorm;
  const bool converged = residual <= settings_.tolerance;
  // The verdict rests on the recomputed residual, not on the estimate. The max keeps a failure
  // negative even when no iteration was made, as -0 would read as success.
  return converged ? iterations : -std::max(iterations, 1);
}

int CompressedSystem::solveAll(bool transposed, std::vector<double>& columns, int count) {
  const int n = matrix_->size();
  ALWAYS_ASSERT(static_cast<long>(columns.size()) >= static_cast<long>(n) * count);
  // Holds only after a successful factorize(): a failed one leaves no blocks.
  ALWAYS_ASSERT(lapack_ && blocks_.size() == blockClusters_.size());
  // The diagonal blocks are small: their solves run on this thread.
  const SingleThreadedBlas oneThread(*lapack_);
  int most = 0;
  bool failed = false;
  double worst = 0.0;
  // Several columns side by side, each solved on one thread; a single one
  // on all threads, through the products.
#pragma omp parallel for schedule(dynamic) reduction(max : most, worst) reduction(|| : failed) if (count > 1)
  for (int c = 0; c < count; ++c) {
    double residual = 0.0;
    const int iterations =
        gmres(transposed, columns.data() + static_cast<size_t>(c) * n, residual);
    failed = failed || iterations < 0;
    most = std::max(most, std::abs(iterations));
    worst = std::max(worst, residual);
  }
  lastResidual_ = worst;
  // Counts of 12, -600 and 30 give -600. A failed column contributes at least 1 to most, so the
  // negative sign cannot be lost.
  return failed ? -most : most;
}

int CompressedSystem::solve(std::vector<double>& columns, int count) {
  return solveAll(false, columns, count);
}

int CompressedSystem::solveTransposed(std::vector<double>& columns, int count) {
  return solveAll(true, columns, count);
}
