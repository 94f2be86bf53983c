// The distributed dense system of a group of MPI ranks: the rows of the
// fill's shares moved onto a two-dimensional block-cyclic grid of the
// ranks, LU-factorized and solved there by ScaLAPACK.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include <dlfcn.h>
#include <sys/mman.h>

#include "assert/always_assert.h"
#include "distributed/distributed_dense_system.h"
#include "distributed/process_group.h"
#include "linalg/matrix_block.h"
#include "solver/blas_threads.h"

namespace {

// BLACS's C interface and ScaLAPACK's Fortran one; the trailing length
// belongs to the character argument, as gfortran passes it.
struct ScalapackRoutines {
  void (*get)(int context, int what, int* value);
  void (*gridinit)(int* context, const char* order, int rows, int cols);
  void (*gridmap)(int* context, int* map, int ldmap, int rows, int cols);
  void (*gridinfo)(int context, int* rows, int* cols, int* row, int* col);
  void (*gridexit)(int context);
  int (*numroc)(const int* n, const int* nb, const int* iproc, const int* isrcproc,
                const int* nprocs);
  void (*descinit)(int* desc, const int* m, const int* n, const int* mb, const int* nb,
                   const int* irsrc, const int* icsrc, const int* ictxt, const int* lld,
                   int* info);
  void (*pdgemr2d)(const int* m, const int* n, const double* a, const int* ia, const int* ja,
                   const int* desca, double* b, const int* ib, const int* jb, const int* descb,
                   const int* ictxt);
  void (*pdgetrf)(const int* m, const int* n, double* a, const int* ia, const int* ja,
                  const int* desca, int* ipiv, int* info);
  void (*pdgetrs)(const char* trans, const int* n, const int* nrhs, const double* a,
                  const int* ia, const int* ja, const int* desca, const int* ipiv, double* b,
                  const int* ib, const int* jb, const int* descb, int* info, size_t transLength);
};

// Process-wide: the routines, loaded by the first factorization.
ScalapackRoutines sl = {};

template <typename Routine>
bool bind(void* library, const char* name, Routine& routine) {
  routine = reinterpret_cast<Routine>(dlsym(library, name));
  return routine != nullptr;
}

// The library is loaded late, as the LAPACK of one process is
// (solver/blas_threads.h): ScaLAPACK brings OpenBLAS, whose threads must be
// counted first; that LAPACK's loading counts them. Empty, or the reason
// of the failure.
std::string loadScalapack() {
  std::string error;
  if (!lapackRoutines(error)) return error;
  void* library = dlopen(SURFCOEF_SCALAPACK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    return std::string("Failed to load the ScaLAPACK library: ") + (reason ? reason : "");
  }
  const bool bound = bind(library, "Cblacs_get", sl.get) &&
                     bind(library, "Cblacs_gridinit", sl.gridinit) &&
                     bind(library, "Cblacs_gridmap", sl.gridmap) &&
                     bind(library, "Cblacs_gridinfo", sl.gridinfo) &&
                     bind(library, "Cblacs_gridexit", sl.gridexit) &&
                     bind(library, "numroc_", sl.numroc) &&
                     bind(library, "descinit_", sl.descinit) &&
                     bind(library, "pdgemr2d_", sl.pdgemr2d) &&
                     bind(library, "pdgetrf_", sl.pdgetrf) && bind(library, "pdgetrs_", sl.pdgetrs);
  if (bound) return "";
  return "Failed to load the ScaLAPACK library: " SURFCOEF_SCALAPACK_LIBRARY
         " lacks the routines of the LU factorization";
}

}  // namespace

namespace {

// The blocks of the grid: large enough for the factorization's matrix
// products, small enough to spread a few thousand rows over the ranks.
constexpr int kBlock = 64;
// The rows moved onto the grid at a time, in bytes: what the move holds in
// transit (the library's buffers, a copy of rows that do not follow each
// other in memory) is a few times this, whatever the size of the matrix.
constexpr size_t kBytesPerMove = size_t{8} << 20;
// The pages that moved rows give back to the system: huge pages, as the
// large matrices have them (linalg/matrix_block.h), so that none is split.
constexpr uintptr_t kReleasedPageBytes = uintptr_t{2} << 20;

// The descriptor of a matrix that this process does not hold.
constexpr int kNotHeld = -1;

// The grid of the ranks nearest to a square: rows x cols, rows <= cols.
void gridShape(int ranks, int& rows, int& cols) {
  rows = static_cast<int>(std::sqrt(static_cast<double>(ranks)));
  while (ranks % rows != 0) --rows;
  cols = ranks / rows;
}

// A grid of one process, rank; kNotHeld on the others. Every rank takes part
// in its creation.
int gridOfRank(int rank) {
  int context = 0;
  sl.get(-1, 0, &context);
  sl.gridmap(&context, &rank, 1, 1, 1);
  return context;
}

// The descriptor of a rows x cols column-major array held whole by the one
// process of context (kNotHeld: by another one).
void wholeDescriptor(int* desc, int rows, int cols, int context) {
  const int descriptor[9] = {1, context, rows, cols, rows, std::max(cols, 1), 0, 0,
                             std::max(rows, 1)};
  std::copy(descriptor, descriptor + 9, desc);
}

}  // namespace

// The grid, this process's part of the factors and its pivots.
struct DistributedDenseSystem::Factors {
  int context = 0;
  int gridRows = 1, gridCols = 1, myRow = 0, myCol = 0;
  int localRows = 0;
  int desc[9] = {};
  // Column after column of localRows values, as the block's rows. Its pages
  // are untouched until the rows moving onto the grid fill them, while the
  // moved rows give theirs back.
  std::unique_ptr<MatrixBlock> part;
  std::vector<int> pivots;

  double* values() { return part->values(); }

  ~Factors() { sl.gridexit(context); }

  // The descriptor of an n x cols matrix on the grid.
  void describe(int* descriptor, int n, int cols) const {
    const int lld = std::max(localRows, 1);
    int info = 0;
    sl.descinit(descriptor, &n, &cols, &kBlock, &kBlock, &kZero, &kZero, &context, &lld, &info);
    ALWAYS_ASSERT(info==0);
  }
  int localColumns(int cols) const {
    return sl.numroc(&cols, &kBlock, &myCol, &kZero, &gridCols);
  }

  static constexpr int kZero = 0;
};

DistributedDenseSystem::DistributedDenseSystem(int n, int granule, const std::string& name)
    : n_(n), granule_(granule), name_(name) {}

DistributedDenseSystem::~DistributedDenseSystem() = default;

namespace {

// Gives the memory of this process's moved rows back to the system as they
// move: every whole page that holds nothing but moved rows that follow each
// other. The rows move in their order.
class MovedRowPages {
 public:
  explicit MovedRowPages(int n) : n_(n) {}
  // Rows[first .. end - 1] have moved, after those before them.
  void moved(const std::vector<double*>& rows, int first, int end) {
    for (int i = first; i < end; ++i) {
      const uintptr_t begin = reinterpret_cast<uintptr_t>(rows[i]);
      if (begin != runEnd_) {
        release();
        released_ = roundUp(begin);
      }
      runEnd_ = begin + sizeof(double) * n_;
    }
    release();
  }

 private:
  static uintptr_t roundUp(uintptr_t address) {
    return (address + kReleasedPageBytes - 1) / kReleasedPageBytes * kReleasedPageBytes;
  }
  // The whole pages from released_ up to the end of the run of moved rows.
  void release() {
    const uintptr_t end = runEnd_ / kReleasedPageBytes * kReleasedPageBytes;
    if (end <= released_) return;
    // Advice only: pages that the system keeps are released with the rows.
    madvise(reinterpret_cast<void*>(released_), end - released_, MADV_DONTNEED);
    released_ = end;
  }

  int n_;
  uintptr_t runEnd_ = 0;    // the end of the last moved row
  uintptr_t released_ = 0;  // given back from the run's first whole page up to here
};

// Rows[first .. first + count - 1] as the n x count column-major array
// that they are, or in copy when they do not follow each other in memory.
const double* batchColumns(const std::vector<double*>& rows, int first, int count, int n,
                           std::vector<double>& copy) {
  bool consecutive = true;
  for (int i = 1; i < count && consecutive; ++i) {
    consecutive = rows[first + i] == rows[first] + static_cast<size_t>(i) * n;
  }
  if (consecutive) return rows[first];
  copy.resize(static_cast<size_t>(count) * n);
  for (int i = 0; i < count; ++i) {
    std::copy(rows[first + i], rows[first + i] + n, copy.data() + static_cast<size_t>(i) * n);
  }
  return copy.data();
}

// Moves the rows of every process's share onto the grid (row-major rows are
// columns of A^T) in rounds of one batch of every owner, and gives the
// moved rows' memory back: every process's part of the grid fills as its
// rows go, so it never holds both whole.
void moveRowsToGrid(const std::vector<double*>& ownRows, int n, int granule, double* grid,
                    const int* gridDesc, int gridContext) {
  const int ranks = processCount();
  const int me = processRank();
  const int rowsPerMove = static_cast<int>(std::max<size_t>(1, kBytesPerMove / sizeof(double) / n));
  std::vector<RowShare> shares(ranks);
  std::vector<int> contexts(ranks);
  int rounds = 0;
  for (int owner = 0; owner < ranks; ++owner) {
    shares[owner] = rowShareOf(owner, ranks, n, granule);
    contexts[owner] = gridOfRank(owner);
    rounds = std::max(rounds, (shares[owner].count() + rowsPerMove - 1) / rowsPerMove);
  }
  MovedRowPages pages(n);
  std::vector<double> copy;
  for (int round = 0; round < rounds; ++round) {
    for (int owner = 0; owner < ranks; ++owner) {
      const RowShare& share = shares[owner];
      const int first = share.first + round * rowsPerMove;
      if (first >= share.end) continue;
      const int count = std::min(rowsPerMove, share.end - first);
      const bool mine = owner == me;
      const int own = first - share.first;
      const double* batch = mine ? batchColumns(ownRows, own, count, n, copy) : nullptr;
      int desc[9];
      wholeDescriptor(desc, n, count, mine ? contexts[owner] : kNotHeld);
      const int one = 1, column = first + 1;
      sl.pdgemr2d(&n, &count, batch, &one, &one, desc, grid, &one, &column, gridDesc, &gridContext);
      if (mine) pages.moved(ownRows, own, own + count);
    }
  }
  sl.gridexit(contexts[me]);
}

}  // namespace

int DistributedDenseSystem::factorize(const std::vector<double*>& ownRows, std::string& error) {
  ALWAYS_ASSERT(!factorized_);
  ALWAYS_ASSERT(static_cast<int>(ownRows.size()) == ownRowShare(n_, granule_).count());
  static const std::string loadFailure = loadScalapack();
  error = firstFailure(loadFailure);
  if (!error.empty()) return -1;
  factors_.reset(new Factors);
  Factors& f = *factors_;
  gridShape(processCount(), f.gridRows, f.gridCols);
  sl.get(-1, 0, &f.context);
  sl.gridinit(&f.context, "Row", f.gridRows, f.gridCols);
  sl.gridinfo(f.context, &f.gridRows, &f.gridCols, &f.myRow, &f.myCol);
  f.localRows = sl.numroc(&n_, &kBlock, &f.myRow, &Factors::kZero, &f.gridRows);
  std::string ownFailure;
  try {
    f.part.reset(new MatrixBlock(f.localColumns(n_), f.localRows));
    f.pivots.resize(f.localRows + kBlock);
  } catch (const std::bad_alloc&) {
    ownFailure = "Out of memory for this process's part of the " + name_ + "'s factors";
  }
  error = firstFailure(ownFailure);
  if (!error.empty()) return -1;
  f.describe(f.desc, n_, n_);
  moveRowsToGrid(ownRows, n_, granule_, f.values(), f.desc, f.context);
  const int one = 1;
  int info = 0;
  sl.pdgetrf(&n_, &n_, f.values(), &one, &one, f.desc, f.pivots.data(), &info);
  ALWAYS_ASSERT(info>=0);
  if (info > 0) return info;
  factorized_ = true;
  return 0;
}

void DistributedDenseSystem::solveAs(const char* trans, std::vector<double>& columns, int count) {
  ALWAYS_ASSERT(factorized_);
  ALWAYS_ASSERT(count>=0);
  if (count == 0) return;
  const bool first = processRank() == 0;
  ALWAYS_ASSERT(!first || columns.size() == static_cast<size_t>(n_) * count);
  Factors& f = *factors_;
  const int context = gridOfRank(0);
  int wholeDesc[9], gridDesc[9];
  wholeDescriptor(wholeDesc, n_, count, first ? context : kNotHeld);
  f.describe(gridDesc, n_, count);
  std::vector<double> grid(static_cast<size_t>(std::max(f.localRows, 1)) * f.localColumns(count));
  const int one = 1;
  sl.pdgemr2d(&n_, &count, columns.data(), &one, &one, wholeDesc, grid.data(), &one, &one,
              gridDesc, &f.context);
  int info = 0;
  sl.pdgetrs(trans, &n_, &count, f.values(), &one, &one, f.desc, f.pivots.data(), grid.data(),
             &one, &one, gridDesc, &info, 1);
  ALWAYS_ASSERT(info==0);
  sl.pdgemr2d(&n_, &count, grid.data(), &one, &one, gridDesc, columns.data(), &one, &one,
              wholeDesc, &f.context);
  if (first) sl.gridexit(context);
}

// The factors are those of A^T: its transposed form solves A x = b, its
// plain one A^T x = b.
void DistributedDenseSystem::solve(std::vector<double>& columns, int count) {
  solveAs("T", columns, count);
}

void DistributedDenseSystem::solveTransposed(std::vector<double>& columns, int count) {
  solveAs("N", columns, count);
}
