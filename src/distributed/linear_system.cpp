// The linear system of all rows (one process: DenseSystem, factorized in
// place) and of a share of them (the grid of the processes).
#include "distributed/linear_system.h"

#include "assert/always_assert.h"
#include "distributed/distributed_dense_system.h"
#include "linalg/dense_rows.h"
#include "solver/dense_system.h"

namespace {

// All rows, in the block that LAPACK's LU overwrites.
class OneProcessSystem : public LinearSystem {
 public:
  explicit OneProcessSystem(int n) : system_(new DenseSystem(n)) {}
  // Builds the system from rows that are already filled, whereas the constructor above leaves them
  // to be filled through rows().
  explicit OneProcessSystem(matFullRowStatic& filled) : system_(new DenseSystem(filled)) {}
  explicit OneProcessSystem(std::unique_ptr<DenseSystem> system) : system_(std::move(system)) {}

  matRow& rows() override { return system_->matrix(); }
  int factorize(std::string& error) override { return system_->factorize(error); }
  bool factorized() const override { return system_->factorized(); }
  void solve(std::vector<double>& columns, int count) override { system_->solve(columns, count); }
  void solveTransposed(std::vector<double>& columns, int count) override {
    // The call below passes a bare pointer without a length, so the size is checked here, while
    // the vector is still at hand.
    ALWAYS_ASSERT(count >= 0 && columns.size() == static_cast<size_t>(system_->size()) * count);
    system_->solveTransposed(columns.data(), count);
  }
  DenseSystem* denseSystem() override { return system_.get(); }

 private:
  std::unique_ptr<DenseSystem> system_;
};

// All rows, factorized in single precision and refined in double.
class MixedPrecisionSystem : public LinearSystem {
 public:
  // Like the system above, it comes either with rows still to be filled or from a filled matrix;
  // name is passed on to the system in both cases.
  MixedPrecisionSystem(int n, const std::string& name) : system_(n, name) {}
  MixedPrecisionSystem(matFullRowStatic& filled, const std::string& name)
      : system_(filled, name) {}

  matRow& rows() override { return system_.matrix(); }
  int factorize(std::string& error) override { return system_.factorize(error); }
  bool factorized() const override { return system_.factorized(); }
  void solve(std::vector<double>& columns, int count) override {
    // As only a pointer and a count go on from here, a vector of the wrong length has to be caught
    // now.
    ALWAYS_ASSERT(count >= 0 && columns.size() == static_cast<size_t>(system_.size()) * count);
    system_.solve(columns.data(), count);
  }
  void solveTransposed(std::vector<double>& columns, int count) override {
    ALWAYS_ASSERT(count >= 0 && columns.size() == static_cast<size_t>(system_.size()) * count);
    system_.solveTransposed(columns.data(), count);
  }
  DenseSystem* denseSystem() override { return system_.doubleSystem(); }

 private:
  MixedDenseSystem system_;
};

// This process's share of the rows, handed to the grid's factorization,
// which holds the factors from then on.
class SharedRowsSystem : public LinearSystem {
 public:
  SharedRowsSystem(std::unique_ptr<matFullRowStatic> rows, int n, int granule,
                   const std::string& name)
      : rows_(std::move(rows)), system_(n, granule, name) {}

  // Valid until factorize(), which gives up the rows; afterwards rows_ is null and must not be
  // dereferenced.
  matRow& rows() override { return *rows_; }
  int factorize(std::string& error) override {
    std::vector<double*> ownRows(rows_->numRows());
    DFVector** held = denseRows(*rows_);
    // Collects the address of each row's values in the order of the share, so the grid's system
    // can take the rows over without another copy here.
    for (int i = 0; i < rows_->numRows(); ++i) ownRows[i] = held[i]->_data;
    const int status = system_.factorize(ownRows, error);
    // Released whatever the status is: the rows were handed over, and the caller of factorize()
    // may do no more than free them. A failed factorization therefore cannot be repeated on this
    // object.
    rows_.reset();
    return status;
  }
  bool factorized() const override { return system_.factorized(); }
  void solve(std::vector<double>& columns, int count) override { system_.solve(columns, count); }
  void solveTransposed(std::vector<double>& columns, int count) override {
    system_.solveTransposed(columns, count);
  }

 private:
  std::unique_ptr<matFullRowStatic> rows_;
  DistributedDenseSystem system_;
};

}  // namespace

std::unique_ptr<LinearSystem> newLinearSystem(int n, const RowShare& rows, int granule,
                                              const std::string& name, LuPrecision precision) {
  if (!rows.shared) {
    // A share that is not split must cover every row, because the systems below are created for
    // the full n x n matrix.
    ALWAYS_ASSERT(rows.first == 0 && rows.end == n);
    if (usesMixedPrecision(precision, n)) {
      return std::unique_ptr<LinearSystem>(new MixedPrecisionSystem(n, name));
    }
    return std::unique_ptr<LinearSystem>(new OneProcessSystem(n));
  }
  std::unique_ptr<matFullRowStatic> share(new matFullRowStatic(rows.count(), n));
  // The precision is not passed on, since adoptLinearSystem() looks at it for unshared rows only.
  return adoptLinearSystem(share, rows, granule, name);
}

// Takes ownership of a system whose factors already exist, so the result can solve at once without
// a call to factorize().
std::unique_ptr<LinearSystem> factorizedLinearSystem(std::unique_ptr<DenseSystem> system) {
  ALWAYS_ASSERT(system && system->factorized());
  return std::unique_ptr<LinearSystem>(new OneProcessSystem(std::move(system)));
}

// Leaves filled empty on both paths: the shared one moves the matrix into the new system, the
// other releases it after building from it.
std::unique_ptr<LinearSystem> adoptLinearSystem(std::unique_ptr<matFullRowStatic>& filled,
                                                const RowShare& rows, int granule,
                                                const std::string& name,
                                                LuPrecision precision) {
  // Read before filled is moved from or reset. The number of columns is the size of the whole
  // system even when the matrix holds just a share of the rows.
  const int n = filled->numCols();
  ALWAYS_ASSERT(filled->numRows() == rows.count());
  if (rows.shared) {
    // A shared system ignores the precision and keeps the matrix itself until its factorization.
    return std::unique_ptr<LinearSystem>(new SharedRowsSystem(std::move(filled), n, granule, name));
  }
  std::unique_ptr<LinearSystem> system;
  if (usesMixedPrecision(precision, n)) {
    system.reset(new MixedPrecisionSystem(*filled, name));
  } else {
    system.reset(new OneProcessSystem(*filled));
  }
  // Comes after the system has been built, as both constructors above read from *filled.
  filled.reset();
  return system;
}
