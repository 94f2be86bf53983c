// Row matrices: the operations matRow builds on its element operations,
// and the dense row storage of matFullRow and its two ownership variants.
#include "linalg/matrow.h"

#include <algorithm>
#include <cstring>

#include "linalg/dense_rows.h"
#include "linalg/matrix_block.h"
#include "linalg/matrix_text.h"

namespace {

// Holds what follows the last value of a row read by read_text, up to 255
// characters and the terminating null. Shared by every matrix of the
// process; one thread only.
char rowRestBuffer[256];

// Reads the rest of the current line into the row-rest buffer. It is clean
// when it holds the line end within the buffer and nothing but white space.
bool lineRestIsClean(FILE* file) {
  if (!std::fgets(rowRestBuffer, sizeof rowRestBuffer, file)) return false;
  size_t length = std::strlen(rowRestBuffer);
  if (length == 0 || rowRestBuffer[length - 1] != '\n') return false;
  return onlyWhiteSpace(rowRestBuffer, rowRestBuffer + length);
}

}  // namespace

// ------------------------------------------------------------------ matRow

void matRow::multiadd(int np, int* i, int* j, double* val, double s) {
  ALWAYS_ASSERT(i && j && val);
  ALWAYS_ASSERT(np>=0);
  for (int k = 0; k < np; ++k) add(i[k], j[k], s * val[k]);
}

int matRow::serialize(int np, int* i, int* j, double* val, int& si, int& sj) {
  ALWAYS_ASSERT(i && j && val);
  ALWAYS_ASSERT(np>=0);
  ALWAYS_ASSERT(si>=0 && si<_nrows && sj>=0 && sj<_ncols);
  // (si, sj) is the caller's cursor: it is left on the first non-zero not
  // yet stored, or at (_nrows, 0) when every non-zero has been listed.
  int count = 0;
  for (;;) {
    for (; sj < _ncols; ++sj) {
      double x = get(si, sj);
      if (x == 0) continue;  // NaN is listed
      if (count == np) return np;
      i[count] = si;
      j[count] = sj;
      val[count] = x;
      ++count;
    }
    sj = 0;
    ++si;
    if (si == _nrows) return count;
  }
}

int matRow::write_text(FILE* file) {
  if (!file) return 1;
  // Every matRow writes through this operation; a storage other than
  // matFullRow hands its rows over through expand_row.
  DFVector** rows = denseRowsIfAny(*this);
  return writeMatrixText(file, _nrows, _ncols, [this, rows](int i, double* scratch) {
    if (rows) return static_cast<const double*>(rows[i]->_data);
    // Through the matrix's own operation, one thread at a time: another
    // kind of storage need not allow concurrent calls.
#pragma omp critical(write_text_expand_row)
    expand_row(i, scratch);
    return static_cast<const double*>(scratch);
  });
}

int matRow::read_text(FILE* file) {
  if (!file) return 1;
  for (int i = 0; i < _nrows; ++i) {
    for (int j = 0; j < _ncols; ++j) {
      double value = 0.0;
      if (std::fscanf(file, "%lg", &value) != 1) return 1;
      set(i, j, value);
    }
    if (!lineRestIsClean(file)) return 1;
  }
  return 0;
}

// -------------------------------------------------------------- matFullRow

void matFullRow::clear() {
  ALWAYS_ASSERT(_rows);
  // Each row over its full length, beyond _ncols in a borrowed longer row;
  // rows in parallel, as a matrix may hold gigabytes.
#pragma omp parallel for schedule(static)
  for (int n = 0; n < _nrows; ++n) _rows[n]->clear();
}

void matFullRow::memstat(int& entries, int& nonzeros, int& bytes) {
  addNarrowedAccount(*this, entries, nonzeros, bytes);
}

void matFullRow::memstat(int64_t& entries, int64_t& nonzeros, int64_t& bytes) {
  // A fixed rule, not a measurement: 16 for the matrix record, 4 per entry
  // of the row table, and each row's own account.
  bytes += 16;
  if (!_rows) return;
  bytes += 4 * static_cast<int64_t>(_nrows);
  // Rows in parallel: the non-zeros of a matrix of gigabytes take seconds to
  // count on one thread. The sums are of integers, the same in any order.
  int64_t rowEntries = 0, rowNonzeros = 0, rowBytes = 0;
#pragma omp parallel for schedule(static) reduction(+ : rowEntries, rowNonzeros, rowBytes)
  for (int n = 0; n < _nrows; ++n) {
    if (_rows[n]) _rows[n]->memstat(rowEntries, rowNonzeros, rowBytes);
  }
  entries += rowEntries;
  nonzeros += rowNonzeros;
  bytes += rowBytes;
}

void matFullRow::add(int i, int j, double v) {
  ALWAYS_ASSERT(j>=0 && j<_ncols);
  ALWAYS_ASSERT(i>=0 && i<_nrows);
  DFVector& row = *_rows[i];
  row[j] = v + row[j];
}

void matFullRow::set(int i, int j, double v) {
  ALWAYS_ASSERT(j>=0 && j<_ncols);
  ALWAYS_ASSERT(i>=0 && i<_nrows);
  (*_rows[i])[j] = v;
}

double matFullRow::get(int i, int j) const {
  ALWAYS_ASSERT(j>=0 && j<_ncols);
  ALWAYS_ASSERT(i>=0 && i<_nrows);
  return (*_rows[i])[j];
}

double matFullRow::iprod_row(int row, double* x) const {
  ALWAYS_ASSERT(row>=0 && row<_nrows);
  // View the caller's array in place as a vector of _ncols values; the view
  // gives the array back before it is destroyed, so nothing is freed.
  DFVector view;
  view._size = _ncols;
  view._data = x;
  double product = DSIProd(&view, _rows[row]);
  view._data = nullptr;
  view._size = 0;
  return product;
}

double matFullRow::iprod_row(int row, const DFVector& v) const {
  ALWAYS_ASSERT(row>=0 && row<_nrows);
  ALWAYS_ASSERT(v._size == _ncols);
  return DSIProd(&v, _rows[row]);
}

void matFullRow::expand_row(int row, double* out) {
  ALWAYS_ASSERT(row>=0 && row<_nrows);
  const double* values = _rows[row]->_data;
  std::copy(values, values + _ncols, out);
}

void matFullRow::add_row(DFVector* v, int row, double s) const {
  ALWAYS_ASSERT(row>=0 && row<_nrows);
  // DSAdd refuses a zero factor; a zero multiple adds nothing anyway.
  if (s == 0) return;
  DSAdd(v, _rows[row], s);
}

// -------------------------------------------------------- matFullRowStatic

matFullRowStatic::matFullRowStatic(int rows, int cols) {
  ALWAYS_ASSERT(rows>0 && cols>0);
  // Obtained unset, which touches none of its pages.
  block_.reset(new MatrixBlock(rows, cols));
  _nrows = rows;
  _ncols = cols;
  _rows = block_->rows();
  // Zeroed by all threads, so that the pages of a matrix of gigabytes are
  // first touched in parallel, not by one thread.
  clear();
}

// The row table belongs to the block, released with it.
matFullRowStatic::~matFullRowStatic() { _rows = nullptr; }

std::unique_ptr<MatrixBlock> matFullRowStatic::releaseBlock() {
  _rows = nullptr;
  _nrows = 0;
  _ncols = 0;
  return std::move(block_);
}

// ------------------------------------------------------- matFullRowDynamic

matFullRowDynamic::matFullRowDynamic(int nr, int nc, DFVector** rows) {
  ALWAYS_ASSERT(nr>0 && nc>0 && rows);
  _nrows = nr;
  _ncols = nc;
  _rows = rows;
  for (int n = 0; n < nr; ++n) {
    ALWAYS_ASSERT(_rows[n]);
    ALWAYS_ASSERT(_rows[n]->_size>=nc);
  }
}

// The table and rows stay with the caller.
matFullRowDynamic::~matFullRowDynamic() { _rows = nullptr; }
