// The LAPACK library of the dense LU (OpenBLAS, or the reference LAPACK),
// loaded when the first factorization needs it rather than with the program.
//
// OpenBLAS starts its threads, and reserves a work space for each, as it is
// loaded; under a limit on the address space (as batch schedulers set) that
// start can fail or wait forever. Loading it late lets the thread count be
// fixed first: OPENBLAS_NUM_THREADS from the threads the program runs
// itself (OMP_NUM_THREADS, else every core) and the limit, unless the user
// set it. One pool of that size then serves every factorization.
//
// Process-wide state: the library, loaded once and never unloaded.
#ifndef SURFCOEF_BLAS_THREADS_H
#define SURFCOEF_BLAS_THREADS_H

#include <sys/resource.h>

#include <cstddef>
#include <string>

// The bytes of work space OpenBLAS reserves per thread on its first call
// (128 MiB and a page, as Debian builds version 0.3.21); a call that cannot
// get them waits forever.
constexpr long long kBlasWorkspaceBytes = (128LL << 20) + 4096;

// The BLAS threads for cores threads of our own under an address-space
// limit of limitBytes (RLIM_INFINITY: none): every core, or as many work
// spaces as take at most a quarter of the limit (at least 1).
int blasThreadsFor(int cores, rlim_t limitBytes);

// LAPACK's Fortran interface; the trailing length belongs to the character
// argument, as gfortran passes it.
using DgetrfRoutine = void(const int* m, const int* n, double* a, const int* lda, int* ipiv,
                           int* info);
using DgetrsRoutine = void(const char* trans, const int* n, const int* nrhs, const double* a,
                           const int* lda, const int* ipiv, double* b, const int* ldb, int* info,
                           size_t transLength);

// Their single-precision forms (the mixed-precision LU).
using SgetrfRoutine = void(const int* m, const int* n, float* a, const int* lda, int* ipiv,
                           int* info);
using SgetrsRoutine = void(const char* trans, const int* n, const int* nrhs, const float* a,
                           const int* lda, const int* ipiv, float* b, const int* ldb, int* info,
                           size_t transLength);

// BLAS's C = alpha op(A) op(B) + beta C, column-major.
using DgemmRoutine = void(const char* transA, const char* transB, const int* m, const int* n,
                          const int* k, const double* alpha, const double* a, const int* lda,
                          const double* b, const int* ldb, const double* beta, double* c,
                          const int* ldc, size_t transALength, size_t transBLength);

// OpenBLAS's own thread count; absent from a library without threads.
using SetThreadsRoutine = void(int threads);
using GetThreadsRoutine = int();

struct LapackRoutines {
  DgetrfRoutine* dgetrf;
  DgetrsRoutine* dgetrs;
  DgemmRoutine* dgemm;
  SetThreadsRoutine* setThreads;  // null: the library has no threads
  GetThreadsRoutine* getThreads;
  SgetrfRoutine* sgetrf;  // null both when the library lacks either
  SgetrsRoutine* sgetrs;
};

// The routines, the library loaded on the first call with the thread count
// set; null with the reason in error when it cannot be loaded, or when one
// call could not get its work space now (it would wait forever).
const LapackRoutines* lapackRoutines(std::string& error);

// While one lives, every BLAS call runs on the thread that makes it, so
// that threads of our own can each make calls of their own side by side:
// OpenBLAS's threads would otherwise spin between the calls, waiting for
// work, and take the cores from ours. The library's thread count comes back
// when it ends. Changes nothing in a library without threads.
class SingleThreadedBlas {
 public:
  explicit SingleThreadedBlas(const LapackRoutines& routines);
  ~SingleThreadedBlas();
  SingleThreadedBlas(const SingleThreadedBlas&) = delete;
  SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;

 private:
  const LapackRoutines& routines_;
  int threads_ = 1;
};

#endif
