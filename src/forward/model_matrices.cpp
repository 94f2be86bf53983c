// The forward model's matrices: their allocation, their computation by the
// engine (dense, or the coefficient matrix compressed), their reading from
// surfcoef's files, and the inner problem the engine hands over.
#include "forward/model_matrices.h"


#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "compression/compressed_system.h"
#include "compression/memory_limit.h"
#include "engine/bem_engine.h"
#include "engine/coefficient_entries.h"
#include "forward/forward_files.h"
#include "magnetic/magnetic.h"
#include "solver/mixed_dense_system.h"
#include "timing/timer.h"

namespace {

// The coefficient matrix compressed, solved by GMRES to a tenth of its
// tolerance. Of one process, holding all rows.
class CompressedLinearSystem : public LinearSystem {
 public:
  explicit CompressedLinearSystem(std::unique_ptr<CompressedSystem> system)
      : system_(std::move(system)) {}

  // The compressed matrix is assembled from its entries, never filled.
  matRow& rows() override {
    ALWAYS_ASSERT(!"a compressed matrix has no rows to fill");
    return noRows_;
  }
  int factorize(std::string& error) override {
    const int status = system_->factorize(error);
    factorized_ = status == 0;
    return status;
  }
  bool factorized() const override { return factorized_; }
  void solve(std::vector<double>& columns, int count) override {
    noteUnconverged(system_->solve(columns, count));
  }
  void solveTransposed(std::vector<double>& columns, int count) override {
    noteUnconverged(system_->solveTransposed(columns, count));
  }
  std::string solveFailure() const override { return solveFailure_; }

 private:
  // Keeps the account of the first solve that stopped above its tolerance.
  void noteUnconverged(int iterations) {
    if (iterations >= 0 || !solveFailure_.empty()) return;
    char text[256];
    std::snprintf(text, sizeof text,
                  "GMRES on the compressed coefficient matrix did not reach its tolerance "
                  "%.3g: relative residual %.3g after %d iterations",
                  system_->tolerance(), system_->lastResidual(), -iterations);
    solveFailure_ = text;
  }

  std::unique_ptr<CompressedSystem> system_;
  bool factorized_ = false;
  std::string solveFailure_;
  matFullRowStatic noRows_{1, 1};
};

}  // namespace

ModelMatrices::ModelMatrices(BEMesh& mesh, int interface, matRow* sensors, const RowShare& rows)
    : mesh_(mesh), interface_(interface), sensors_(sensors), rows_(rows) {}

int ModelMatrices::build(const MatrixOrigin& origin, GPStore& store, ForwardFailure& failure) {
  ALWAYS_ASSERT(!system);
  origin_ = origin;
  if (resolveForm(failure) != 0 || allocate(failure) != 0) return 1;
  return origin.readFromFiles ? read(failure) : compute(store, failure);
}

int ModelMatrices::resolveForm(ForwardFailure& failure) {
  const bool servable = !origin_.readFromFiles && interface_ < 0 && !rows_.shared &&
                        processCount() == 1;
  switch (origin_.form) {
    case MatrixForm::kDense:
      compressed_ = false;
      return 0;
    case MatrixForm::kAuto:
      compressed_ = servable && denseBytes() > stateDenseMemory();
      return 0;
    case MatrixForm::kCompressed:
      compressed_ = servable;
      if (!servable) {
        failure = {"-M compressed serves a coefficient matrix computed in memory, without -o, "
                   "on one process"};
        return 1;
      }
      stateDenseMemory();
      return 0;
  }
  return 0;
}

int64_t ModelMatrices::stateDenseMemory() const {
  const int64_t available = availableMemory();
  if (processRank() == 0) {
    std::printf("Memory: the dense matrices need %s, %s available\n",
                memoryText(denseBytes()).c_str(), memoryText(available).c_str());
  }
  return available;
}

int64_t ModelMatrices::denseBytes() const {
  const int64_t n = mesh_.numNodes();
  const int64_t fieldColumns = sensors_ ? 3 * sensors_->numRows() : 0;
  // A mixed-precision LU keeps the double matrix beside its float factors.
  const int64_t floatRows = !rows_.shared && usesMixedPrecision(origin_.precision, n)
                                ? static_cast<int64_t>(rows_.count())
                                : 0;
  return static_cast<int64_t>(sizeof(double)) * n * (rows_.count() + fieldColumns) +
         static_cast<int64_t>(sizeof(float)) * n * floatRows;
}

int ModelMatrices::allocate(ForwardFailure& failure) {
  const int n = mesh_.numNodes();
  std::string ownFailure;
  const int64_t available = compressed_ ? 0 : availableMemory();
  try {
    // A compressed system is made as its matrix is assembled; a dense one
    // that will not fit is refused before any of it is touched.
    if (!compressed_ && denseBytes() > available) {
      ownFailure = "Not enough memory for the dense matrices: they need " +
                   memoryText(denseBytes()) + ", " + memoryText(available) + " available";
    } else if (!compressed_) {
      system = newLinearSystem(n, rows_, kFillRowGranule, "coefficient matrix",
                               origin_.precision);
    }
  } catch (const std::bad_alloc&) {
    const char* what = rows_.shared ? "share of the coefficient matrix" : "coefficient matrix";
    ownFailure = allocationFailure(rows_.count(), n, what);
  }
  failure = {firstFailure(rows_, ownFailure)};
  if (!failure.text.empty()) {
    system.reset();
    return 1;
  }
  if (!sensors_) return 0;
  const int components = 3 * sensors_->numRows();
  fieldMatrix.reset(newMatrixOrNull(n, components));
  if (fieldMatrix) return 0;
  failure = {allocationFailure(n, components, "field matrix")};
  return 1;
}

void ModelMatrices::takeInnerProblem(InnerProblem&& problem) {
  ALWAYS_ASSERT(!problem.iinv);  // the engine loads an inverse only from files it names
  inner = std::move(problem);
  if (inner.imesh) innerRows = innerRowsBeside(rows_, *inner.imesh);
}

int ModelMatrices::computeCompressed(ForwardFailure& failure) {
  computeCoefficientTimer->start();
  CompressionSettings settings;
  settings.tolerance = origin_.compressionTolerance;
  settings.showProgress = true;
  settings.byteLimit = availableMemory();
  std::string error;
  std::unique_ptr<HierarchicalMatrix> matrix =
      compressCoefficientMatrix(mesh_, settings, origin_.correctSolidAngles, error);
  computeCoefficientTimer->stop();
  if (!matrix) {
    std::printf("%s\n", error.c_str());
    failure = {"The coefficient matrices could not be computed as asked"};
    return 1;
  }
  const CompressionAccount& account = matrix->account();
  const int64_t n = mesh_.numNodes();
  std::printf("Cmat compressed: %" PRId64 " bytes (dense: %" PRId64 "), %" PRId64
              " low-rank blocks of rank at most %d, %" PRId64 " dense blocks, tolerance %g\n",
              account.bytes, 8 * n * n, account.lowRankBlocks, account.maxRank,
              account.denseBlocks, settings.tolerance);
  IterationSettings iteration;
  iteration.tolerance = settings.tolerance / 10;
  system = std::make_unique<CompressedLinearSystem>(
      std::make_unique<CompressedSystem>(std::move(matrix), iteration));
  return 0;
}

int ModelMatrices::compute(GPStore& store, ForwardFailure& failure) {
  const bool correct = origin_.correctSolidAngles;
  if (compressed_) {
    if (computeCompressed(failure) != 0) return 1;
    if (fieldMatrix) {
      mag_secondaryRows(mesh_, store, sensors_, *fieldMatrix, 0, ProgressLine::Close::kLineEnd);
    }
    return 0;
  }
  matRow& matrix = system->rows();
  int status;
  if (interface_ >= 0 && !origin_.interfaceColumns && outsideCanBeInsulated()) {
    status = computeWithoutInterfaceColumns(failure);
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
  if (fieldMatrix) {
    mag_secondaryRows(mesh_, store, sensors_, *fieldMatrix, 0, ProgressLine::Close::kLineEnd);
  }
  return 0;
}

// Whether a region is free for conductivity 0 outside the interface; the
// engine warns when none is and keeps the true one.
bool ModelMatrices::outsideCanBeInsulated() {
  BESubMesh innerMesh(mesh_, interface_, mesh_.numBoundaries());
  return innerMesh.setOuterSigBnd(0, 0.0) == 0;
}

// computeInnerMatrix without the interface columns: the same lines, timers
// and matrices otherwise. 0, 1 when the solid-angle correction was refused,
// or kIpaOutOfMemory with the reason in failure.
int ModelMatrices::computeWithoutInterfaceColumns(ForwardFailure& failure) {
  const bool correct = origin_.correctSolidAngles;
  Timer* innerTimer = newTimer("Compute Inner Matrix");
  InnerProblem problem;
  const int refused = makeInsulatedInnerMesh(problem, mesh_, interface_);
  ALWAYS_ASSERT(refused==0);  // outsideCanBeInsulated
  takeInnerProblem(std::move(problem));
  const int innerNodes = inner.imesh->numNodes();
  inner.imat.reset(newMatrixOrNull(innerRows.count(), innerNodes));
  const char* what = innerRows.shared ? "inner matrix share" : "inner matrix";
  failure = {firstFailure(
      innerRows, inner.imat ? "" : allocationFailure(innerRows.count(), innerNodes, what))};
  if (!failure.text.empty()) return kIpaOutOfMemory;
  int status = computeCoefficientMatrixRows(mesh_, system->rows(), rows_, nullptr, correct);
  innerTimer->start();
  status |= fillMatrixRows(*inner.imat, *inner.imesh, innerRows, correct);
  setupMatrixRows(*inner.imat, innerRows.first);
  innerTimer->stop();
  printMatrixStatsOfShares("Imat", *inner.imat, innerRows);
  return status;
}

void ModelMatrices::adoptSaved(std::unique_ptr<LinearSystem> factorized) {
  ALWAYS_ASSERT(!system && !sensors_ && !rows_.shared);
  system = std::move(factorized);
  if (interface_ < 0) return;
  // The inner mesh as the computation made it: insulated where a region is
  // free for it, else with the true conductivity outside (the warning was
  // the computing run's).
  InnerProblem problem;
  makeInsulatedInnerMesh(problem, mesh_, interface_);
  takeInnerProblem(std::move(problem));
}

int ModelMatrices::read(ForwardFailure& failure) {
  ALWAYS_ASSERT(!rows_.shared);
  const std::string& name = origin_.fileName;
  if (readMatrixFile(system->rows(), name, "cmt", failure) != 0) return 1;
  if (interface_ >= 0) {
    if (allocateInnerProblem(failure) != 0) return 1;
    if (readMatrixFile(*inner.Bsub, name, "dmt", failure) != 0) return 1;
    if (readMatrixFile(*inner.imat, name, "imt", failure) != 0) return 1;
  }
  if (fieldMatrix && readMatrixFile(*fieldMatrix, name, "Hmt", failure) != 0) return 1;
  return 0;
}

// The inner mesh and the empty matrices of the isolated problem approach, as
// the engine sets them up before it fills them.
int ModelMatrices::allocateInnerProblem(ForwardFailure& failure) {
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
