// A square matrix held as a hierarchical matrix: the blocks of a cluster
// tree's row and column clusters that are admissible (well separated) as
// low-rank products U V^T from adaptive cross approximation with partial
// pivoting, the others (the near field) as dense blocks. Products with the
// matrix and its transpose, and the memory it holds.
//
// The entries come from a MatrixEntries, which computes any block of rows
// and columns of the matrix; the compressed blocks ask it for single rows
// and columns only.
//
// Owns its blocks and its cluster tree.
#ifndef SURFCOEF_COMPRESSION_HIERARCHICAL_MATRIX_H
#define SURFCOEF_COMPRESSION_HIERARCHICAL_MATRIX_H

#include <cstdint>
#include <vector>

#include "compression/cluster_tree.h"

// The entries of an n x n matrix, computed on request.
class MatrixEntries {
 public:
  virtual ~MatrixEntries() = default;
  virtual int size() const = 0;
  // out[r * cols.size() + c] = A(rows[r], cols[c]). Called from several
  // threads at once.
  virtual void block(const std::vector<int>& rows, const std::vector<int>& cols,
                     double* out) const = 0;
};

struct CompressionSettings {
  // Each low-rank block stops when its last cross is this small against the
  // block's approximation so far (Frobenius norms).
  double tolerance = 1e-6;
  double eta = 2.0;   // admissibility: min(diam) <= eta * dist
  int leafSize = 32;  // the clusters that are not split
  // The assembly's progress line on standard output ("compressing block K
  // of M, S s").
  bool showProgress = false;
  // The assembly stops once the matrix's estimated size (estimatedBytes,
  // updated as the blocks are made) passes this many bytes; 0: no limit.
  int64_t byteLimit = 0;
  // The rank a low-rank block is estimated at before any is made.
  int assumedRank = 20;  // about the mean rank of the spheres at 1e-6
};

// What a hierarchical matrix holds.
struct CompressionAccount {
  int64_t bytes = 0;       // the values of all blocks
  int64_t denseBytes = 0;  // of those the dense blocks' (the near field)
  int64_t denseBlocks = 0;
  int64_t lowRankBlocks = 0;
  int maxRank = 0;
};

class HierarchicalMatrix {
 public:
  // Partitions the tree's blocks, to be computed by assemble().
  HierarchicalMatrix(ClusterTree tree, const CompressionSettings& settings);
  // Partitions and assembles the matrix of entries (whose size is the
  // tree's); settings without a byte limit.
  HierarchicalMatrix(ClusterTree tree, const MatrixEntries& entries,
                     const CompressionSettings& settings);

  // The bytes the matrix will take by the estimate before its assembly:
  // the dense blocks exactly, the low-rank ones at the assumed rank (or
  // dense where that costs less).
  int64_t estimatedBytes() const;
  // Computes the blocks of entries on all threads: true; false when the
  // estimate of the whole, updated as the blocks are made (the blocks made
  // as they are, the others at the ranks made so far against the assumed
  // one), passed the byte limit, with that estimate in reached. A matrix
  // whose assembly stopped serves nothing.
  bool assemble(const MatrixEntries& entries, int64_t& reached);

  int size() const { return tree_.size(); }
  // y = A x and y = A^T x, n values each, in the indices' own order. The
  // sums run in an order fixed by the blocks, the same for any number of
  // threads.
  void multiply(const double* x, double* y) const;
  void multiplyTransposed(const double* x, double* y) const;
  // A(i, i) += diagonal[i] for every index i.
  void addToDiagonal(const std::vector<double>& diagonal);
  // The dense block of the rows and columns at positions begin .. end - 1
  // of the tree's order (a cluster's run), row after row; every block of
  // the matrix lies inside or outside it.
  std::vector<double> diagonalBlock(int begin, int end) const;

  const CompressionAccount& account() const { return account_; }
  const ClusterTree& tree() const { return tree_; }

 private:
  struct Block {
    int row;     // cluster of the rows
    int column;  // cluster of the columns
    int rank;    // -1: dense, values row after row; otherwise rank columns
                 // of U (rows long) then rank columns of V (columns long)
    std::vector<double> values;
  };

  void partition(int s, int t, double eta);
  // The bytes of a block before its assembly, by the assumed rank.
  int64_t estimateOf(const Block& block) const;
  void countBlocks();
  void assemble(Block& block, const MatrixEntries& entries, double tolerance);
  // out += B in (or, transposed, out += B^T in): in holds the values at the
  // positions of the block's columns (rows), out those of its rows
  // (columns).
  void apply(const Block& block, bool transposed, const double* in, double* out) const;
  void multiplyOnPositions(bool transposed, const double* x, double* y) const;
  std::vector<int> indices(int cluster) const;

  const ClusterTree tree_;
  const CompressionSettings settings_;
  std::vector<Block> blocks_;
  CompressionAccount account_;
};

#endif
