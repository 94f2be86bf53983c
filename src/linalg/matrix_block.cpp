// The matrix block: its mapping with transparent huge pages or its array, and
// the row views laid over it.
#include "linalg/matrix_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Room for bytes in a private anonymous mapping, from a huge page boundary
// on, with huge pages asked for: the mapping (for munmap) holds one huge page
// more than the values need. Throws std::bad_alloc.
double* mapHugePages(size_t bytes, void*& mapping, size_t& mappedBytes) {
  mappedBytes = roundUp(bytes, kHugePageBytes) + kHugePageBytes;
  void* mapped =
      mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  mapping = mapped;
  double* values =
      reinterpret_cast<double*>(roundUp(reinterpret_cast<uintptr_t>(mapped), kHugePageBytes));
#ifdef MADV_HUGEPAGE
  // Advice only: without transparent huge pages the block keeps small pages.
  madvise(values, roundUp(bytes, kHugePageBytes), MADV_HUGEPAGE);
#endif
  return values;
}

}  // namespace

MatrixBlock::MatrixBlock(int rows, int cols) {
  ALWAYS_ASSERT(rows>=0 && cols>=0);
  const size_t count = static_cast<size_t>(rows) * cols;
  // A size whose bytes do not fit size_t, mapping and all, cannot be had.
  if (count > (SIZE_MAX - 2 * kHugePageBytes) / sizeof(double)) throw std::bad_alloc();
  // The views before the values: the destructor, which releases the
  // values, does not run when the constructor throws.
  views_.resize(rows);
  table_.resize(rows);
  const size_t bytes = count * sizeof(double);
  if (bytes >= kHugePageBytes) {
    values_ = mapHugePages(bytes, mapping_, mappedBytes_);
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
