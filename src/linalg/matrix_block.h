// The values of a dense matrix in one block of memory, row after row, and
// the row vectors that view it (DFVector views, detached before the block
// is released).
//
// A block of at least one huge page (2 MiB) is mapped from the system on
// its own, aligned to a huge page, with transparent huge pages asked for:
// its page faults and its release then take one step per 2 MiB instead of
// one per 4 KiB, which for the gigabytes of a large model saves seconds of
// a run. A smaller block comes from operator new. The values are not set.
#ifndef SURFCOEF_MATRIX_BLOCK_H
#define SURFCOEF_MATRIX_BLOCK_H

#include <cstddef>
#include <vector>

#include "linalg/dvector.h"

class MatrixBlock {
 public:
  // Throws std::bad_alloc when the block cannot be obtained.
  MatrixBlock(int rows, int cols);
  ~MatrixBlock();
  MatrixBlock(const MatrixBlock&) = delete;
  MatrixBlock& operator=(const MatrixBlock&) = delete;

  // rows x cols values, row i from values() + i * cols.
  double* values() { return values_; }
  const double* values() const { return values_; }
  // The table of the rows: row i views its cols values of the block.
  DFVector** rows() { return table_.data(); }

 private:
  void* mapping_ = nullptr;  // the whole mapping of a mapped block, else null
  size_t mappedBytes_ = 0;
  double* values_ = nullptr;
  std::vector<DFVector> views_;
  std::vector<DFVector*> table_;
};

#endif
