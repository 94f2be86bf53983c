// Jacobi-preconditioned BiCGSTAB for square systems op(A) x = b, where
// op(A) is A or its transpose.
//
// Process-wide state: invDiag, the inverse diagonal of the preconditioner,
// created on first use and released by an exit handler.
#ifndef SURFCOEF_BICGSTAB_H
#define SURFCOEF_BICGSTAB_H

#include "linalg/dvector.h"
#include "linalg/matrow.h"

// Improves x in place (x on entry is the initial guess) and prints
// "Solution in %d of %d Iterations, tol: %g (1e-10) ! ...".
void solveBiCGStab(matRow& A, DFVector& x, DFVector& b, int maxIter, int transposed);
void matVecProduct(DFVector& y, matRow& A, DFVector& x, int transposed);
void jacobiPrecond(DFVector& out, matRow& A, DFVector& in);
// Fills invDiag from A's diagonal (1 / A(i, i), 0 for a zero entry).
void computeInvDiag(matRow& A);

extern DFVector* invDiag;

#endif
