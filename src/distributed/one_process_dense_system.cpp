// The distributed dense system of a group of one process, which holds all
// rows of every matrix: LinearSystem solves those by DenseSystem in place,
// and no share of rows ever reaches the grid.
#include "assert/always_assert.h"
#include "distributed/distributed_dense_system.h"

struct DistributedDenseSystem::Factors {};

DistributedDenseSystem::DistributedDenseSystem(int n, int granule, const std::string& name)
    : n_(n), granule_(granule), name_(name) {
  ALWAYS_ASSERT(!"a group of one process shares no rows");
}

DistributedDenseSystem::~DistributedDenseSystem() = default;

int DistributedDenseSystem::factorize(const std::vector<double*>&, std::string&) { return -1; }

void DistributedDenseSystem::solve(std::vector<double>&, int) {}

void DistributedDenseSystem::solveTransposed(std::vector<double>&, int) {}
