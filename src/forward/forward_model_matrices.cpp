// Where the forward model's matrices come from: computed by the engine (with
// or without the vertex solid-angle correction, with or without the
// interface columns) on the rows this process holds, or read from
// surfcoef's files; and the inner problem the engine hands over.
#include <cstdio>
#include <string>
#include <utility>

#include "forward/forward_files.h"
#include "forward/forward_model.h"
#include "magnetic/magnetic.h"
#include "timing/timer.h"

void ForwardModel::takeInnerProblem(InnerProblem&& problem) {
  ALWAYS_ASSERT(!problem.iinv);  // the engine loads an inverse only from files it names
  inner_ = std::move(problem);
  if (inner_.imesh) innerRows_ = innerRowsBeside(rows_, *inner_.imesh);
}

int ForwardModel::computeMatrices(bool correct, bool interfaceColumns,
                                  ForwardFailure& failure) {
  matRow& matrix = system_->rows();
  int status;
  if (interface_ >= 0 && !interfaceColumns && outsideCanBeInsulated()) {
    status = computeWithoutInterfaceColumns(correct, failure);
    if (status == kIpaOutOfMemory) return 1;
  } else if (interface_ >= 0) {
    InnerProblem problem;
    std::string error;
    status = computeInnerMatrixRows(problem, mesh_, matrix, rows_, interface_, nullptr, error,
                                    correct);
    takeInnerProblem(std::move(problem));
    if (status == kIpaOutOfMemory) {
      failure = {error};
      return 1;
    }
  } else {
    status = computeCoefficientMatrixRows(mesh_, matrix, rows_, nullptr, correct);
  }
  if (status != 0) {
    failure = {"The coefficient matrices could not be computed as asked"};
    return 1;
  }
  if (fieldMatrix_) {
    mag_secondary(mesh_, *store_, sensors_, *fieldMatrix_);
    std::printf("\n");  // closes the progress line
  }
  return 0;
}

// Whether a region is free for conductivity 0 outside the interface; the
// engine warns when none is and keeps the true one.
bool ForwardModel::outsideCanBeInsulated() {
  BESubMesh inner(mesh_, interface_, mesh_.numBoundaries());
  return inner.setOuterSigBnd(0, 0.0) == 0;
}

// computeInnerMatrix without the interface columns: the same lines, timers
// and matrices otherwise. 0, 1 when the solid-angle correction was refused,
// or kIpaOutOfMemory with the reason in failure.
int ForwardModel::computeWithoutInterfaceColumns(bool correct, ForwardFailure& failure) {
  Timer* innerTimer = newTimer("Compute Inner Matrix");
  InnerProblem problem;
  const int refused = makeInsulatedInnerMesh(problem, mesh_, interface_);
  ALWAYS_ASSERT(refused==0);  // outsideCanBeInsulated
  takeInnerProblem(std::move(problem));
  const int innerNodes = inner_.imesh->numNodes();
  inner_.imat.reset(newMatrixOrNull(innerRows_.count(), innerNodes));
  const char* what = innerRows_.shared ? "inner matrix share" : "inner matrix";
  failure = {firstFailure(
      innerRows_, inner_.imat ? "" : allocationFailure(innerRows_.count(), innerNodes, what))};
  if (!failure.text.empty()) return kIpaOutOfMemory;
  int status = computeCoefficientMatrixRows(mesh_, system_->rows(), rows_, nullptr, correct);
  innerTimer->start();
  status |= fillMatrixRows(*inner_.imat, *inner_.imesh, innerRows_, correct);
  setupMatrixRows(*inner_.imat, innerRows_.first);
  innerTimer->stop();
  printMatrixStatsOfShares("Imat", *inner_.imat, innerRows_);
  return status;
}

int ForwardModel::readMatrices(const std::string& name, ForwardFailure& failure) {
  ALWAYS_ASSERT(!rows_.shared);
  if (readMatrixFile(system_->rows(), name, "cmt", failure) != 0) return 1;
  if (interface_ >= 0) {
    if (allocateInnerProblem(failure) != 0) return 1;
    if (readMatrixFile(*inner_.Bsub, name, "dmt", failure) != 0) return 1;
    if (readMatrixFile(*inner_.imat, name, "imt", failure) != 0) return 1;
  }
  if (fieldMatrix_ && readMatrixFile(*fieldMatrix_, name, "Hmt", failure) != 0) return 1;
  return 0;
}

// The inner mesh and the empty matrices of the isolated problem approach, as
// the engine sets them up before it fills them.
int ForwardModel::allocateInnerProblem(ForwardFailure& failure) {
  InnerProblem problem;
  const int refused = makeInsulatedInnerMesh(problem, mesh_, interface_);
  std::string error;
  const int allocated = refused ? 1 : allocateIpaMatrices(problem, mesh_, error);
  takeInnerProblem(std::move(problem));
  if (refused) {
    failure = {"No region is free for conductivity 0 outside the interface"};
    return 1;
  }
  if (allocated != 0) {
    failure = {error};
    return 1;
  }
  return 0;
}
