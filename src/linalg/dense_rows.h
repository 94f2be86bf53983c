// Direct access to the row arrays of the library's own dense matrices, for
// loops that would otherwise make one virtual call per entry.
//
// Only a matrix that is exactly a matFullRowStatic or a matFullRowDynamic
// qualifies: a class derived from them may override the element operations
// (to count or record them, say), and must then see every call.
#ifndef SURFCOEF_DENSE_ROWS_H
#define SURFCOEF_DENSE_ROWS_H

#include <typeinfo>

#include "linalg/matrow.h"

// The rows (each with at least numCols() values), or null for any other
// kind of matrix.
inline DFVector** plainDenseRows(matRow& matrix) {
  const std::type_info& kind = typeid(matrix);
  if (kind != typeid(matFullRowStatic) && kind != typeid(matFullRowDynamic)) return nullptr;
  return static_cast<matFullRow&>(matrix)._rows;
}

#endif
