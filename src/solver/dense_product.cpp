// Row-major products through the column-major BLAS.
#include "solver/dense_product.h"

#include "assert/always_assert.h"
#include "solver/blas_threads.h"

int multiplyByTransposed(int m, int n, int k, const double* A, const double* B, double* C,
                         std::string& error) {
  ALWAYS_ASSERT(m>=0 && n>=0 && k>=0);
  const LapackRoutines* blas = lapackRoutines(error);
  if (!blas) return 1;
  if (m == 0 || n == 0) return 0;
  // Row-major blocks are their transposes to the BLAS: C^T = B A^T.
  const char transposed = 'T', plain = 'N';
  const double one = 1.0, zero = 0.0;
  const int ld = k > 0 ? k : 1;
  blas->dgemm(&transposed, &plain, &n, &m, &k, &one, B, &ld, A, &ld, &zero, C, &n, 1, 1);
  return 0;
}
