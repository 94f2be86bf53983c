// The matrix block: its mapping with transparent huge pages or its array, and
// the row views laid over it.
#include "linalg/matrix_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

MatrixBlock::MatrixBlock(int rows, int cols) : views_(rows), table_(rows) {
  ALWAYS_ASSERT(rows>=0 && cols>=0);
  const size_t count = static_cast<size_t>(rows) * cols;
  const size_t bytes = count * sizeof(double);
  if (bytes >= kHugePageBytes) {
    // One huge page more than the values need, so that they can start on a
    // huge page boundary.
    mappedBytes_ = roundUp(bytes, kHugePageBytes) + kHugePageBytes;
    mapping_ =
        mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
      mapping_ = nullptr;
      throw std::bad_alloc();
    }
    const uintptr_t start = roundUp(reinterpret_cast<uintptr_t>(mapping_), kHugePageBytes);
    values_ = reinterpret_cast<double*>(start);
    // Advice only: without transparent huge pages the block keeps small pages.
    madvise(values_, roundUp(bytes, kHugePageBytes), MADV_HUGEPAGE);
  } else if (count > 0) {
    values_ = new double[count];
  }
  for (int i = 0; i < rows; ++i) {
    views_[i]._size = cols;
    views_[i]._data = values_ + static_cast<size_t>(i) * cols;
    table_[i] = &views_[i];
  }
}

MatrixBlock::~MatrixBlock() {
  for (DFVector& row : views_) {
    row._data = nullptr;
    row._size = 0;
  }
  if (mapping_) {
    munmap(mapping_, mappedBytes_);
  } else {
    delete[] values_;
  }
}
