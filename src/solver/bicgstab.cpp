// Jacobi-preconditioned BiCGSTAB.
//
// The inverse diagonal lives in the process-wide invDiag, created on first
// use and released by an exit handler. solveBiCGStab refills it from its own
// matrix at every start, so a solve never uses the diagonal of an earlier
// matrix; jacobiPrecond on its own only fills it while it is empty.
#include "solver/bicgstab.h"

#include <cstdio>
#include <cstdlib>

DFVector* invDiag = nullptr;

namespace {

// Relative residual below which the iteration stops.
const double kTolerance = 1e-10;

// Below this many multiplications a product runs on one thread: waking the
// threads, which may find the cores still held by the threads of a LAPACK
// call just made, would cost more than it saves.
const long kParallelWork = 1L << 20;

// y[i] = row i of A times x for the rows 0 .. n-1, spread over the threads.
// Each entry is one row's product, summed in the row's order, so the result
// does not depend on the number of threads.
void rowProducts(DFVector& y, matRow& A, double* x, int n) {
  const long work = static_cast<long>(n) * A.numCols();
#pragma omp parallel for schedule(static) if (work >= kParallelWork)
  for (int i = 0; i < n; ++i) y[i] = A.iprod_row(i, x);
}

void releaseInvDiag() {
  delete invDiag;
  invDiag = nullptr;
}

// The process-wide inverse diagonal, created empty on the first request.
DFVector& inverseDiagonal() {
  if (!invDiag) {
    invDiag = new DFVector();
    std::atexit(releaseInvDiag);
  }
  return *invDiag;
}

// r = b - op(A) x over the n rows of A.
void computeResidual(DFVector& r, matRow& A, DFVector& x, DFVector& b, int transposed) {
  const int n = A.numRows();
  if (transposed == 0) {
    rowProducts(r, A, x._data, n);
    for (int i = 0; i < n; ++i) r[i] = b[i] - r[i];
    return;
  }
  for (int i = 0; i < n; ++i) r[i] = b[i];
  for (int i = 0; i < n; ++i) A.add_row(&r, i, -x[i]);
}

// The BiCGSTAB iteration itself. Returns the iteration figure of the report
// line and leaves the final relative residual in resid; the work vectors are
// released when it returns.
int iterate(matRow& A, DFVector& x, DFVector& b, int maxIter, int transposed, double& resid) {
  const int n = A.numRows();
  double normb = b.norm();
  DFVector r(n);
  computeResidual(r, A, x, b, transposed);
  const DFVector rhat(r);  // the shadow residual stays fixed
  if (normb == 0) normb = 1;

  resid = r.norm() / normb;
  if (resid <= kTolerance) return 0;
  if (maxIter <= 0) return maxIter;

  DFVector p(n), phat(n), v(n), s(n), shat(n), t(n);
  double rhoPrev = 0.0;
  double alpha = 0.0;
  double omega = 0.0;
  for (int i = 1;; ++i) {
    // On a breakdown resid already holds ||r|| / normb for the current r.
    const double rho = DSIProd(&rhat, &r);
    if (rho == 0) return maxIter;
    if (i == 1) {
      p = r;
    } else {
      const double beta = (rho / rhoPrev) * (alpha / omega);
      for (int k = 0; k < n; ++k) p[k] = r[k] + beta * (p[k] - omega * v[k]);
    }
    jacobiPrecond(phat, A, p);
    matVecProduct(v, A, phat, transposed);
    alpha = rho / DSIProd(&rhat, &v);
    for (int k = 0; k < n; ++k) s[k] = r[k] - alpha * v[k];

    resid = s.norm() / normb;
    if (resid < kTolerance) {
      for (int k = 0; k < n; ++k) x[k] = x[k] + alpha * phat[k];
      return maxIter;
    }

    jacobiPrecond(shat, A, s);
    matVecProduct(t, A, shat, transposed);
    omega = DSIProd(&t, &s) / DSIProd(&t, &t);
    for (int k = 0; k < n; ++k) {
      x[k] = x[k] + (alpha * phat[k] + omega * shat[k]);
      r[k] = s[k] - omega * t[k];
    }

    resid = r.norm() / normb;
    if (resid < kTolerance) return i;
    if (omega == 0) return maxIter;
    if (i == maxIter) return maxIter;
    rhoPrev = rho;
  }
}

}  // namespace

void solveBiCGStab(matRow& A, DFVector& x, DFVector& b, int maxIter, int transposed) {
  computeInvDiag(A);
  double resid = 0.0;
  const int iterations = iterate(A, x, b, maxIter, transposed, resid);
  std::printf("Solution in %d of %d Iterations, tol: %g (1e-10) ! ...\n", iterations, maxIter,
              resid);
}

void matVecProduct(DFVector& y, matRow& A, DFVector& x, int transposed) {
  if (y._size != x._size) y.resize(x._size);
  if (transposed == 0) {
    rowProducts(y, A, x._data, x._size);
    return;
  }
  y.clear();
  for (int i = 0; i < x._size; ++i) A.add_row(&y, i, x[i]);
}

void jacobiPrecond(DFVector& out, matRow& A, DFVector& in) {
  DFVector& inverse = inverseDiagonal();
  if (inverse._size == 0) computeInvDiag(A);
  for (int i = 0; i < inverse._size; ++i) out[i] = inverse[i] * in[i];
}

void computeInvDiag(matRow& A) {
  DFVector& inverse = inverseDiagonal();
  const int n = A.numRows();
  inverse.resize(n);
  for (int i = 0; i < n; ++i) {
    const double d = A.get(i, i);
    // A zero diagonal entry contributes 0 to its row instead of an
    // infinity; a NaN is not zero and passes through.
    inverse[i] = d != 0 ? 1 / d : 0.0;
  }
}
