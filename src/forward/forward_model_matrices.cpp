// Where the forward model's matrices come from: computed by the engine (with
// or without the vertex solid-angle correction, with or without the
// interface columns) on the rows this process holds, or read from
// surfcoef's files; and the inner problem the engine hands over.
#include <string>

#include "forward/forward_files.h"
#include "forward/forward_model.h"
#include "magnetic/magnetic.h"
#include "timing/timer.h"

void ForwardModel::adoptInnerProblem(const IpaState& state) {
  innerMesh_.reset(state.imesh);
  savedOuterSig_ = state.savedOuterSig;
  innerMatrix_.reset(state.imat);
  interfaceColumns_.reset(state.Bsub);
  ALWAYS_ASSERT(!state.iinv);  // the engine loads an inverse only from files it names
  if (innerMesh_) innerRows_ = innerRowsBeside(rows_, *innerMesh_);
}

int ForwardModel::computeMatrices(bool correct, bool interfaceColumns,
                                  ForwardFailure& failure) {
  matRow& matrix = system_->rows();
  int status;
  if (interface_ >= 0 && !interfaceColumns && outsideCanBeInsulated()) {
    status = computeWithoutInterfaceColumns(correct, failure);
    if (status == kIpaOutOfMemory) return 1;
  } else if (interface_ >= 0) {
    IpaState state = {nullptr, 0.0, nullptr, nullptr, nullptr};
    std::string error;
    status = computeInnerMatrixRows(state, mesh_, matrix, rows_, interface_, nullptr, error,
                                    correct);
    adoptInnerProblem(state);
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
    mag_secondaryRows(mesh_, *store_, sensors_, *fieldMatrix_, 0, ProgressLine::Close::kLineEnd);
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
  IpaState state = {nullptr, 0.0, nullptr, nullptr, nullptr};
  const int refused = makeInsulatedInnerMesh(state, mesh_, interface_);
  ALWAYS_ASSERT(refused==0);  // outsideCanBeInsulated
  adoptInnerProblem(state);
  const int innerNodes = innerMesh_->numNodes();
  innerMatrix_.reset(newMatrixOrNull(innerRows_.count(), innerNodes));
  const char* what = innerRows_.shared ? "inner matrix share" : "inner matrix";
  failure = {firstFailure(
      innerRows_, innerMatrix_ ? "" : allocationFailure(innerRows_.count(), innerNodes, what))};
  if (!failure.text.empty()) return kIpaOutOfMemory;
  int status = computeCoefficientMatrixRows(mesh_, system_->rows(), rows_, nullptr, correct);
  innerTimer->start();
  status |= fillMatrixRows(*innerMatrix_, *innerMesh_, innerRows_, correct);
  setupMatrixRows(*innerMatrix_, innerRows_.first);
  innerTimer->stop();
  printMatrixStatsOfShares("Imat", *innerMatrix_, innerRows_);
  return status;
}

int ForwardModel::readMatrices(const std::string& name, ForwardFailure& failure) {
  ALWAYS_ASSERT(!rows_.shared);
  if (readMatrixFile(system_->rows(), name, "cmt", failure) != 0) return 1;
  if (interface_ >= 0) {
    if (allocateInnerProblem(failure) != 0) return 1;
    if (readMatrixFile(*interfaceColumns_, name, "dmt", failure) != 0) return 1;
    if (readMatrixFile(*innerMatrix_, name, "imt", failure) != 0) return 1;
  }
  if (fieldMatrix_ && readMatrixFile(*fieldMatrix_, name, "Hmt", failure) != 0) return 1;
  return 0;
}

// The inner mesh and the empty matrices of the isolated problem approach, as
// the engine sets them up before it fills them.
int ForwardModel::allocateInnerProblem(ForwardFailure& failure) {
  IpaState state = {nullptr, 0.0, nullptr, nullptr, nullptr};
  const int refused = makeInsulatedInnerMesh(state, mesh_, interface_);
  std::string error;
  const int allocated = refused ? 1 : allocateIpaMatrices(state, mesh_, error);
  adoptInnerProblem(state);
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
