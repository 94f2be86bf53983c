// A dense square system A x = b whose rows the processes of the group share
// as the fill left them (rowShareOf in granules), factorized by LU and
// solved by all of them together.
//
// The factors live on a two-dimensional block-cyclic grid of the processes
// (ScaLAPACK); each process holds only its part of them. It serves
// LinearSystem (distributed/linear_system.h) for rows shared by a group of
// several: a process that holds all rows solves them by DenseSystem.
//
// The rows are handed over row-major, the transpose in the column-major
// layout of LAPACK and ScaLAPACK: as DenseSystem does, the factorization is
// that of A^T, solve() runs its transposed form and solveTransposed() its
// plain one.
//
// All functions but the constructor are collective.
#ifndef SURFCOEF_DISTRIBUTED_DISTRIBUTED_DENSE_SYSTEM_H
#define SURFCOEF_DISTRIBUTED_DISTRIBUTED_DENSE_SYSTEM_H

#include <memory>
#include <string>
#include <vector>

class DistributedDenseSystem {
 public:
  // The system of n unknowns whose rows are shared in granules of rows;
  // messages call its matrix name ("coefficient matrix").
  DistributedDenseSystem(int n, int granule, const std::string& name);
  ~DistributedDenseSystem();
  DistributedDenseSystem(const DistributedDenseSystem&) = delete;
  DistributedDenseSystem& operator=(const DistributedDenseSystem&) = delete;

  int size() const { return n_; }
  // Factorizes the matrix whose rows of this process's share (rowShareOf)
  // are ownRows[0 ..], n values each, which the caller hands over: in a
  // group of several their memory goes back to the system as they move onto
  // the grid (the whole pages of rows that follow each other), so that a
  // process does not hold its rows and its part of the factors at once.
  // Afterwards the caller may only release them. 0; for a singular matrix
  // the number (from 1) of the pivot that is 0; -1 with the reason in error
  // (the same on every process) when a process could not hold its part or
  // the library cannot serve.
  int factorize(const std::vector<double*>& ownRows, std::string& error);
  bool factorized() const { return factorized_; }
  // Overwrites count right-hand sides, each n values one after the other,
  // with the solutions of A x = b. Only the first process's columns are
  // read and written.
  void solve(std::vector<double>& columns, int count);
  // The same for A^T x = b.
  void solveTransposed(std::vector<double>& columns, int count);

 private:
  struct Factors;
  int n_;
  int granule_;
  std::string name_;
  bool factorized_ = false;
  std::unique_ptr<Factors> factors_;

  // solve ("T": the factors are those of A^T) or solveTransposed ("N") on
  // the grid of a group of several.
  void solveAs(const char* trans, std::vector<double>& columns, int count);
};

#endif
