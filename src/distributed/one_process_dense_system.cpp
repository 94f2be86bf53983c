// The distributed dense system of a group of one process: DenseSystem.
#include <cstring>
#include <new>

#include "assert/always_assert.h"
#include "distributed/distributed_dense_system.h"
#include "linalg/dense_rows.h"
#include "solver/dense_system.h"

struct DistributedDenseSystem::Factors {
  DenseSystem system;
  explicit Factors(int n) : system(n) {}
};

DistributedDenseSystem::DistributedDenseSystem(int n, int granule, const std::string& name)
    : n_(n), granule_(granule), name_(name) {}

DistributedDenseSystem::~DistributedDenseSystem() = default;

int DistributedDenseSystem::factorize(const std::vector<double*>& ownRows, std::string& error) {
  ALWAYS_ASSERT(!factorized_ && static_cast<int>(ownRows.size()) == n_);
  try {
    factors_.reset(new Factors(n_));
  } catch (const std::bad_alloc&) {
    error = "Out of memory for the factors of the " + name_;
    return -1;
  }
  DFVector** rows = denseRows(factors_->system.matrix());
  for (int i = 0; i < n_; ++i) std::memcpy(rows[i]->_data, ownRows[i], sizeof(double) * n_);
  const int status = factors_->system.factorize(error);
  factorized_ = status == 0;
  return status;
}

void DistributedDenseSystem::solve(std::vector<double>& columns, int count) {
  ALWAYS_ASSERT(factorized_);
  factors_->system.solve(columns, count);
}

void DistributedDenseSystem::solveTransposed(std::vector<double>& columns, int count) {
  ALWAYS_ASSERT(factorized_);
  ALWAYS_ASSERT(count>=0 && columns.size()==static_cast<size_t>(n_)*count);
  factors_->system.solveTransposed(columns.data(), count);
}
