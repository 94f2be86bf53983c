// The inner problem of the isolated problem approach at one interface, as
// the engine builds it and the modified right-hand sides read it.
#ifndef SURFCOEF_INNER_PROBLEM_H
#define SURFCOEF_INNER_PROBLEM_H

#include <memory>

#include "linalg/matrow.h"
#include "mesh/bemmesh.h"

// Owns the objects of one inner problem: moved, never copied, so that one
// owner at a time releases them. Empty while imesh is null; the engine
// creates imesh first and the matrices after it (Bsub, imat and iinv may
// stay null: iinv is only ever read from a file, and a caller that does
// without the interface columns never fills Bsub).
class InnerProblem {
 public:
  InnerProblem() = default;
  InnerProblem(InnerProblem&&) = default;
  InnerProblem& operator=(InnerProblem&&) = default;
  InnerProblem(const InnerProblem&) = delete;
  InnerProblem& operator=(const InnerProblem&) = delete;

  bool empty() const { return !imesh; }

  // The interface and the boundaries inside it, with conductivity 0
  // outside the interface.
  std::unique_ptr<BESubMesh> imesh;
  // The conductivity just outside the interface in the whole mesh.
  double savedOuterSig = 0.0;
  // The inner matrix (its rows of a process's share of them).
  std::unique_ptr<matFullRowStatic> imat;
  // The interface columns of the whole mesh's matrix before its set-up.
  std::unique_ptr<matFullRowStatic> Bsub;
  // The inverse of the inner matrix, read from a file.
  std::unique_ptr<matFullRowStatic> iinv;
};

#endif
