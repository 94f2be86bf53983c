// Products of dense row-major blocks by the BLAS of the loaded LAPACK
// library (solver/blas_threads.h), for the large products a factorized
// system's users make.
#ifndef SURFCOEF_DENSE_PRODUCT_H
#define SURFCOEF_DENSE_PRODUCT_H

#include <string>

// C = A B^T for row-major A (m x k), B (n x k) and C (m x n), each block
// contiguous: row i of C holds the products of row i of A with every row
// of B. Returns 0, or 1 with the reason in error when the library cannot
// serve.
int multiplyByTransposed(int m, int n, int k, const double* A, const double* B, double* C,
                         std::string& error);

#endif
