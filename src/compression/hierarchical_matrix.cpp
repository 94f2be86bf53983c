/*
 * Splits the square of the cluster tree's root with itself into blocks, fills each block by cross
 * approximation or densely, and multiplies vectors by the result. Partitioning leaves a mark in
 * each block's rank, 0 for one to be approximated and -1 for a dense one; assembly replaces the
 * mark by the final rank and fills the values, so it has to come before products. Products gather
 * the vector into the tree's order, where each cluster is one contiguous run, and scatter the
 * result back.
 */
#include "compression/hierarchical_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include <omp.h>

#include "assert/always_assert.h"
#include "compression/recompression.h"
#include "timing/progress_line.h"

namespace {

// The carriage return lets the next call overwrite this line; the trailing blanks cover the end of
// a longer one before it.
void printBlockLine(long done, long total, double seconds) {
  std::printf("compressing block %ld of %ld, %.0f s    \r", done, total, seconds);
}

// Every hundredth block, flushed; a line end after the last.
constexpr ProgressLine::Style kProgressStyle = {ProgressLine::Shown::kEveryInterval, 100,
                                                ProgressLine::Flush::kEach,
                                                ProgressLine::Close::kLineEnd};

double dotOf(const double* a, const double* b, int n) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += a[k] * b[k];
  return sum;
}

// The crosses of adaptive cross approximation with partial pivoting: u_l
// (rows long) and v_l (columns long) with A ~ sum_l u_l v_l^T.
class CrossApproximation {
 public:
  // Keeps references to both index lists and to entries, so all three must outlive the object.
  CrossApproximation(const std::vector<int>& rows, const std::vector<int>& columns,
                     const MatrixEntries& entries)
      : rows_(rows), columns_(columns), entries_(entries), rowUsed_(rows.size(), 0) {}

  // Adds crosses until the last one is below tolerance times the norm of
  // the approximation, or until a dense block would be smaller (false).
  bool run(double tolerance) {
    const int m = static_cast<int>(rows_.size()), n = static_cast<int>(columns_.size());
    // A rank k takes k (m + n) values against m n for a dense block. For m = n = 32 that gives
    // 1024 / 64 - 1 = 15, and 15 * 64 = 960 stays below 1024. For a single row the formula gives
    // -1, and the maximum still allows one cross.
    const int maxRank = std::max(1, (m * n) / (m + n) - 1);
    std::vector<double> row(n), column(m);
    int pivotRow = 0;
    double normSquared = 0.0;
    while (rank() < maxRank) {
      residualRow(pivotRow, row);
      // Marked before the test for a vanishing row, so that firstUnused() cannot return the same
      // row again and the loop ends.
      rowUsed_[pivotRow] = 1;
      const int pivotColumn = largestAt(row.data(), n, nullptr);
      if (row[pivotColumn] == 0.0) {
        // An exactly vanishing row: try the next unused one.
        pivotRow = firstUnused();
        // A block of zeros ends here with no crosses at all, which is a valid result of rank 0.
        if (pivotRow < 0) return true;
        continue;
      }
      const double pivot = row[pivotColumn];
      // With v scaled to 1 at the pivot column, u v^T matches the residual in the pivot row and
      // column. A residual row (2, 4) has pivot 4 and gives v = (0.5, 1); u holds 4 in that row,
      // and 4 v is (2, 4) again.
      for (double& value : row) value /= pivot;
      residualColumn(pivotColumn, column);
      // Has to come before the cross is stored: crossNormUpdate() runs over the stored crosses and
      // would otherwise count the new one against itself.
      normSquared += crossNormUpdate(column, row);
      u_.push_back(column);
      v_.push_back(row);
      const double crossNorm =
          std::sqrt(dotOf(column.data(), column.data(), m) * dotOf(row.data(), row.data(), n));
      // After the first cross both norms are equal, so a tolerance below 1 does not stop there.
      // The test follows every cross, so one that reaches maxRank can still succeed.
      if (crossNorm <= tolerance * std::sqrt(normSquared)) return true;
      pivotRow = largestAt(column.data(), m, &rowUsed_);
      // Every row has been a pivot, so the crosses reproduce them all up to rounding; a block of
      // one row can end here after its single cross.
      if (pivotRow < 0) return true;
    }
    return false;
  }

  int rank() const { return static_cast<int>(u_.size()); }
  const Columns& u() const { return u_; }
  const Columns& v() const { return v_; }
  // Drops the crosses the tolerance does not need (compression/recompression.h).
  void recompress(double tolerance) { ::recompress(u_, v_, tolerance); }

 private:
  // The row r of A minus the crosses so far, where r is a position in rows_ and not a matrix
  // index. The residual is never stored as a whole: one row of entries is fetched and the crosses
  // are taken off it.
  void residualRow(int r, std::vector<double>& row) const {
    entries_.block({rows_[r]}, columns_, row.data());
    for (int l = 0; l < rank(); ++l) {
      const double a = u_[l][r];
      for (size_t c = 0; c < row.size(); ++c) row[c] -= a * v_[l][c];
    }
  }

  void residualColumn(int c, std::vector<double>& column) const {
    // With one column requested, the row-by-row layout of block() is simply one value per row, so
    // it fills the column directly.
    entries_.block(rows_, {columns_[c]}, column.data());
    for (int l = 0; l < rank(); ++l) {
      const double b = v_[l][c];
      for (size_t r = 0; r < column.size(); ++r) column[r] -= b * u_[l][r];
    }
  }

  // ||S + u v^T||^2 - ||S||^2 for the approximation S so far.
  double crossNormUpdate(const std::vector<double>& u, const std::vector<double>& v) const {
    const int m = static_cast<int>(u.size()), n = static_cast<int>(v.size());
    // Expands the square: the new cross's own squared norm, then twice its inner product with each
    // earlier cross, (u_l . u)(v_l . v). The m x n approximation need not be formed for it.
    double update = dotOf(u.data(), u.data(), m) * dotOf(v.data(), v.data(), n);
    for (int l = 0; l < rank(); ++l) {
      update += 2.0 * dotOf(u_[l].data(), u.data(), m) * dotOf(v_[l].data(), v.data(), n);
    }
    return update;
  }

  // The position of the largest magnitude (among the unused, when given);
  // -1 when none is left.
  static int largestAt(const double* values, int n, const std::vector<char>* used) {
    int best = -1;
    for (int k = 0; k < n; ++k) {
      if (used && (*used)[k]) continue;
      // The strict comparison gives ties to the lowest position, so the choice of pivots is
      // reproducible.
      if (best < 0 || std::fabs(values[k]) > std::fabs(values[best])) best = k;
    }
    return best;
  }

  int firstUnused() const {
    for (size_t r = 0; r < rowUsed_.size(); ++r) {
      if (!rowUsed_[r]) return static_cast<int>(r);
    }
    return -1;
  }

  const std::vector<int>& rows_;
  const std::vector<int>& columns_;
  const MatrixEntries& entries_;
  std::vector<char> rowUsed_;
  Columns u_;
  Columns v_;
};

}  // namespace

HierarchicalMatrix::HierarchicalMatrix(ClusterTree tree, const CompressionSettings& settings)
    : tree_(std::move(tree)), settings_(settings) {
  // The root paired with itself is the whole matrix. The argument tree has been moved from by now,
  // so tree_ is used.
  partition(tree_.root(), tree_.root(), settings.eta);
}

HierarchicalMatrix::HierarchicalMatrix(ClusterTree tree, const MatrixEntries& entries,
                                       const CompressionSettings& settings)
    : HierarchicalMatrix(std::move(tree), settings) {
  // The result of assemble() is dropped below, so a limit that stopped it would go unnoticed.
  ALWAYS_ASSERT(settings.byteLimit == 0);
  int64_t reached = 0;
  assemble(entries, reached);
}

int64_t HierarchicalMatrix::estimateOf(const Block& block) const {
  const int64_t m = tree_.cluster(block.row).size(), n = tree_.cluster(block.column).size();
  // With an assumed rank of 20, a 100 x 100 block counts 20 * 200 = 4000 values instead of 10000,
  // while a 32 x 32 one would need 1280 and is counted as dense with 1024.
  const int64_t values = block.rank < 0 ? m * n : std::min(settings_.assumedRank * (m + n), m * n);
  return values * static_cast<int64_t>(sizeof(double));
}

int64_t HierarchicalMatrix::estimatedBytes() const {
  int64_t bytes = 0;
  for (const Block& block : blocks_) bytes += estimateOf(block);
  return bytes;
}

namespace {

// The estimate of the whole as the blocks are made: those made as they
// are, the dense ones to come exactly, the low-rank ones to come at the
// ratio of the made ones to their estimate.
struct RunningEstimate {
  int64_t made = 0;
  int64_t denseToCome = 0;
  int64_t lowRankToCome = 0;  // at the assumed rank
  int64_t lowRankMade = 0;
  int64_t lowRankMadeEstimate = 0;

  void toCome(int64_t estimate, bool lowRank) {
    (lowRank ? lowRankToCome : denseToCome) += estimate;
  }
  void madeOne(int64_t bytes, int64_t estimate, bool lowRank) {
    made += bytes;
    if (!lowRank) {
      denseToCome -= estimate;
      return;
    }
    lowRankToCome -= estimate;
    lowRankMade += bytes;
    lowRankMadeEstimate += estimate;
  }
  int64_t whole() const {
    // If low-rank blocks estimated at 4 MB took 3 MB, the ratio is 0.75 and another 8 MB to come
    // count as 6 MB. Before the first low-rank block is made, the estimate stands as it is.
    const double ratio = lowRankMadeEstimate > 0
                             ? static_cast<double>(lowRankMade) / lowRankMadeEstimate
                             : 1.0;
    return made + denseToCome + static_cast<int64_t>(ratio * lowRankToCome);
  }
};

}  // namespace

bool HierarchicalMatrix::assemble(const MatrixEntries& entries, int64_t& reached) {
  ALWAYS_ASSERT(entries.size() == tree_.size());
  const int count = static_cast<int>(blocks_.size());
  RunningEstimate estimate;
  // Noted before the loop because assembly changes the ranks: a block planned as low-rank may end
  // up dense, and madeOne() must take off the same amount, from the same sum, that toCome() added.
  std::vector<int64_t> estimates(count);
  std::vector<char> admissible(count);
  for (int b = 0; b < count; ++b) {
    estimates[b] = estimateOf(blocks_[b]);
    admissible[b] = blocks_[b].rank == 0;
    estimate.toCome(estimates[b], admissible[b]);
  }
  std::optional<ProgressLine> progress;
  if (settings_.showProgress) {
    progress.emplace("matrix fill", printBlockLine, count, kProgressStyle);
  }
  long done = 0;
  bool stopped = false;
#pragma omp parallel for schedule(dynamic)
  // Blocks differ widely in size and rank, so threads take the next one as they become free
  // instead of a fixed share.
  for (int b = 0; b < count; ++b) {
    bool skip;
#pragma omp atomic read
    skip = stopped;
    // An OpenMP loop cannot be left by break; after a stop the remaining iterations run through
    // empty.
    if (skip) continue;
    // Runs outside the critical section, since each iteration writes to its own block alone.
    assemble(blocks_[b], entries, settings_.tolerance);
    const auto bytes = static_cast<int64_t>(blocks_[b].values.size() * sizeof(double));
#pragma omp critical(compression_progress)
    {
      estimate.madeOne(bytes, estimates[b], admissible[b]);
      // Blocks already under way in other threads still arrive here after a stop; testing stopped
      // keeps the figure in reached that caused it. The plain read is sound because the flag is
      // written only inside this critical section.
      if (settings_.byteLimit > 0 && !stopped && estimate.whole() > settings_.byteLimit) {
        reached = estimate.whole();
#pragma omp atomic write
        stopped = true;
      }
      if (progress) progress->reach(++done);
    }
  }
  if (progress) progress->finish();
  if (stopped) {
    // Frees the values made so far and the partition with them, so another attempt needs a new
    // object.
    blocks_.clear();
    return false;
  }
  countBlocks();
  return true;
}

// Adds to the account without resetting it, and reads final ranks: blocks that fell back to dense
// storage during assembly count as dense here.
void HierarchicalMatrix::countBlocks() {
  for (const Block& block : blocks_) {
    account_.bytes += static_cast<int64_t>(block.values.size() * sizeof(double));
    if (block.rank < 0) {
      ++account_.denseBlocks;
      account_.denseBytes += static_cast<int64_t>(block.values.size() * sizeof(double));
    } else {
      ++account_.lowRankBlocks;
      account_.maxRank = std::max(account_.maxRank, block.rank);
    }
  }
}

void HierarchicalMatrix::partition(int s, int t, double eta) {
  const Cluster& rows = tree_.cluster(s);
  const Cluster& columns = tree_.cluster(t);
  // Tested before the leaf case, so even a pair of leaves becomes low-rank when it is admissible.
  if (isAdmissible(rows, columns, eta)) {
    blocks_.push_back({s, t, 0, {}});
    return;
  }
  // One leaf is enough to end the descent, even if the other cluster could still be split.
  if (rows.isLeaf() || columns.isLeaf()) {
    blocks_.push_back({s, t, -1, {}});
    return;
  }
  // The depth-first order in which blocks are appended is also the order in which
  // multiplyOnPositions() adds their parts, so changing it changes the rounding of products.
  for (int a : rows.children) {
    for (int b : columns.children) partition(a, b, eta);
  }
}

std::vector<int> HierarchicalMatrix::indices(int cluster) const {
  const Cluster& c = tree_.cluster(cluster);
  // The tree's order lists matrix indices by position, and a cluster is the run begin .. end - 1
  // of it.
  return std::vector<int>(tree_.order().begin() + c.begin, tree_.order().begin() + c.end);
}

void HierarchicalMatrix::assemble(Block& block, const MatrixEntries& entries, double tolerance) {
  const std::vector<int> rows = indices(block.row), columns = indices(block.column);
  if (block.rank == 0) {
    CrossApproximation cross(rows, columns, entries);
    // On failure the crosses are discarded and the block is computed afresh as a dense one below.
    if (cross.run(tolerance)) {
      cross.recompress(tolerance);
      block.rank = cross.rank();
      // Sized after the recompression, which may have lowered the rank. All of U goes before all
      // of V, the layout that apply() expects.
      block.values.reserve(static_cast<size_t>(block.rank) * (rows.size() + columns.size()));
      for (const std::vector<double>& u : cross.u()) block.values.insert(block.values.end(), u.begin(), u.end());
      for (const std::vector<double>& v : cross.v()) block.values.insert(block.values.end(), v.begin(), v.end());
      return;
    }
    block.rank = -1;  // no lower rank than a dense block's size
  }
  block.values.resize(rows.size() * columns.size());
  entries.block(rows, columns, block.values.data());
}

void HierarchicalMatrix::apply(const Block& block, bool transposed, const double* in,
                               double* out) const {
  const int m = tree_.cluster(block.row).size(), n = tree_.cluster(block.column).size();
  const double* values = block.values.data();
  if (block.rank < 0) {
    for (int r = 0; r < m; ++r) {
      const double* row = values + static_cast<size_t>(r) * n;
      if (transposed) {
        // Adds multiples of whole rows, so the transposed product also reads the values in storage
        // order.
        for (int c = 0; c < n; ++c) out[c] += row[c] * in[r];
      } else {
        out[r] += dotOf(row, in, n);
      }
    }
    return;
  }
  const double* u = values;
  // For m = 3, n = 2 and rank 2, U takes the values 0 to 5 and V starts at 6. A block of rank 0
  // has no values and the loop below adds nothing.
  const double* v = values + static_cast<size_t>(block.rank) * m;
  for (int l = 0; l < block.rank; ++l) {
    const double* ul = u + static_cast<size_t>(l) * m;
    const double* vl = v + static_cast<size_t>(l) * n;
    if (transposed) {
      // The transpose of u v^T is v u^T, so the two vectors merely change roles.
      const double a = dotOf(ul, in, m);
      for (int c = 0; c < n; ++c) out[c] += a * vl[c];
    } else {
      const double a = dotOf(vl, in, n);
      for (int r = 0; r < m; ++r) out[r] += a * ul[r];
    }
  }
}

void HierarchicalMatrix::multiplyOnPositions(bool transposed, const double* x, double* y) const {
  // Each block into a part of its own, then the parts added in the blocks'
  // order: the same sums whether the parts are made one after the other
  // (inside a team, as solves of several columns side by side are) or all
  // at once in parallel.
  const int count = static_cast<int>(blocks_.size());
  auto in = [&](const Block& block) -> const Cluster& {
    return tree_.cluster(transposed ? block.row : block.column);
  };
  auto out = [&](const Block& block) -> const Cluster& {
    return tree_.cluster(transposed ? block.column : block.row);
  };
  // Cleared before x is read, so x and y must not overlap here; both callers pass buffers of their
  // own.
  std::fill(y, y + size(), 0.0);
  if (omp_in_parallel() || omp_get_max_threads() == 1) {
    std::vector<double> part;
    for (const Block& block : blocks_) {
      // Adding straight into y would round differently from the parallel path, as the terms of a
      // low-rank block would then meet the sums of earlier blocks one by one.
      part.assign(out(block).size(), 0.0);
      apply(block, transposed, x + in(block).begin, part.data());
      for (int p = 0; p < out(block).size(); ++p) y[out(block).begin + p] += part[p];
    }
    return;
  }
  // Running sums of the output sizes: sizes 3, 5 and 2 give offsets 0, 3, 8 and 10. Each block
  // thus writes to its own stretch of parts and needs no lock.
  std::vector<size_t> offset(count + 1, 0);
  for (int b = 0; b < count; ++b) offset[b + 1] = offset[b] + out(blocks_[b]).size();
  std::vector<double> parts(offset[count], 0.0);
#pragma omp parallel for schedule(dynamic, 16)
  for (int b = 0; b < count; ++b) {
    apply(blocks_[b], transposed, x + in(blocks_[b]).begin, parts.data() + offset[b]);
  }
  // Done by one thread, because the runs of different blocks can overlap in y.
  for (int b = 0; b < count; ++b) {
    const Cluster& cluster = out(blocks_[b]);
    for (int p = 0; p < cluster.size(); ++p) y[cluster.begin + p] += parts[offset[b] + p];
  }
}

// x is copied in full before y is written, so both may be the same array.
void HierarchicalMatrix::multiply(const double* x, double* y) const {
  const std::vector<int>& order = tree_.order();
  std::vector<double> xp(size()), yp(size());
  for (int p = 0; p < size(); ++p) xp[p] = x[order[p]];
  multiplyOnPositions(false, xp.data(), yp.data());
  for (int p = 0; p < size(); ++p) y[order[p]] = yp[p];
}

void HierarchicalMatrix::multiplyTransposed(const double* x, double* y) const {
  const std::vector<int>& order = tree_.order();
  std::vector<double> xp(size()), yp(size());
  for (int p = 0; p < size(); ++p) xp[p] = x[order[p]];
  // Rows and columns share one tree, so the transposed product uses the same permutation on both
  // sides.
  multiplyOnPositions(true, xp.data(), yp.data());
  for (int p = 0; p < size(); ++p) y[order[p]] = yp[p];
}

// Needs an assembled matrix, since it changes stored values in place.
void HierarchicalMatrix::addToDiagonal(const std::vector<double>& diagonal) {
  ALWAYS_ASSERT(static_cast<int>(diagonal.size()) == size());
  for (Block& block : blocks_) {
    if (block.row != block.column) continue;
    // A low-rank block has no single entries to add to, so the diagonal must lie in dense blocks.
    ALWAYS_ASSERT(block.rank < 0);
    const Cluster& c = tree_.cluster(block.row);
    for (int p = 0; p < c.size(); ++p) {
      // The diagonal of a block of size 3 is at values 0, 4 and 8. The argument is in index order,
      // hence the way through the tree's order.
      block.values[static_cast<size_t>(p) * c.size() + p] += diagonal[tree_.order()[c.begin + p]];
    }
  }
}

std::vector<double> HierarchicalMatrix::diagonalBlock(int begin, int end) const {
  const int n = end - begin;
  std::vector<double> dense(static_cast<size_t>(n) * n, 0.0);
  std::vector<double> unit, column;
  for (const Block& block : blocks_) {
    const Cluster& s = tree_.cluster(block.row);
    const Cluster& t = tree_.cluster(block.column);
    // A range that cut through a block would leave that block's entries 0 in the result, so the
    // range has to be a cluster's.
    if (s.begin < begin || s.end > end || t.begin < begin || t.end > end) continue;
    unit.assign(t.size(), 0.0);
    for (int c = 0; c < t.size(); ++c) {
      // Column c of the block: the block applied to a unit vector.
      column.assign(s.size(), 0.0);
      unit[c] = 1.0;
      // Going through apply() treats dense and low-rank blocks alike, at the cost of one product
      // per column.
      apply(block, false, unit.data(), column.data());
      unit[c] = 0.0;
      for (int r = 0; r < s.size(); ++r) {
        // Positions become relative to the range: with begin = 10, row 1 of a cluster that starts
        // at 12 lands in row 3.
        dense[static_cast<size_t>(s.begin - begin + r) * n + (t.begin - begin + c)] = column[r];
      }
    }
  }
  return dense;
}
