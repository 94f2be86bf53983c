// Direct access to the row arrays of a matFullRow, the library's one
// storage, for loops that would otherwise make one virtual call per entry.
// A class derived from matFullRow keeps its entries in the same rows, so
// such a loop reads and writes exactly what the element operations would.
#ifndef SURFCOEF_DENSE_ROWS_H
#define SURFCOEF_DENSE_ROWS_H

#include "assert/always_assert.h"
#include "linalg/matrow.h"

// The rows (each with at least numCols() values) of a matFullRow, or null
// for a matRow of another storage.
inline DFVector** denseRowsIfAny(matRow& matrix) {
  matFullRow* dense = dynamic_cast<matFullRow*>(&matrix);
  return dense ? dense->_rows : nullptr;
}

// The rows of a matrix that must be a matFullRow, as every matrix the
// engine creates or is given is.
inline DFVector** denseRows(matRow& matrix) {
  DFVector** rows = denseRowsIfAny(matrix);
  ALWAYS_ASSERT(rows);
  return rows;
}

#endif
