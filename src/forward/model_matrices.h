// Where a forward model's matrices come from: computed by the engine on the
// rows this process holds (with or without the vertex solid-angle
// correction, with or without the interface columns of the isolated problem
// approach), compressed from the engine's entries (one process, no
// interface), or read from surfcoef's files.
#ifndef SURFCOEF_MODEL_MATRICES_H
#define SURFCOEF_MODEL_MATRICES_H

#include <cstdint>
#include <memory>
#include <string>

#include "distributed/linear_system.h"
#include "distributed/process_group.h"
#include "engine/inner_problem.h"
#include "forward/forward_failure.h"
#include "integration/gausspoint.h"
#include "linalg/matrow.h"
#include "mesh/bemmesh.h"

// How the coefficient matrix is held: dense (LU), compressed (a
// hierarchical matrix solved by GMRES, engine/coefficient_entries.h), or
// compressed only where the dense matrices would not fit in the memory
// available (compression/memory_limit.h).
enum class MatrixForm { kDense, kCompressed, kAuto };

struct MatrixOrigin {
  // Read from surfcoef's files fileName.cmt (with an interface also .dmt
  // and .imt, with sensors .Hmt), which carry no correction; computed in
  // memory otherwise.
  bool readFromFiles = false;
  std::string fileName;
  // Computed matrices only: the vertex solid-angle correction.
  bool correctSolidAngles = true;
  // Computed matrices only: whether the interface columns are filled and
  // held.
  bool interfaceColumns = true;
  // The coefficient matrix's form (computed matrices of one process
  // without an interface only may be compressed) and its tolerance.
  MatrixForm form = MatrixForm::kDense;
  double compressionTolerance = 1e-6;
  // The precision of the coefficient matrix's LU in one process.
  LuPrecision precision = LuPrecision::kDouble;
};

// The matrices of one model: this process's rows of the coefficient matrix
// (in the system that factorizes them), with sensors the field matrix H
// (nodes x 3 sensors), with an interface its inner problem. Of the inner
// matrix this process holds the rows of innerRows, of the coefficient
// matrix and the interface columns those of the share it was built for.
class ModelMatrices {
 public:
  // The matrices of mesh (borrowed) at the 0-based interface (-1: none),
  // with the sensor table (null: none), on the rows of rows.
  ModelMatrices(BEMesh& mesh, int interface, matRow* sensors, const RowShare& rows);
  ModelMatrices(const ModelMatrices&) = delete;
  ModelMatrices& operator=(const ModelMatrices&) = delete;

  // Allocates, then computes (with the rule points of store) or reads the
  // matrices; called once. 0, or 1 with the reason in failure.
  int build(const MatrixOrigin& origin, GPStore& store, ForwardFailure& failure);
  const MatrixOrigin& origin() const { return origin_; }
  // Takes the factorized coefficient matrix of a saved model instead of
  // building it, with the inner mesh of the interface (no inner matrix:
  // its factorization is saved beside); no field matrix.
  void adoptSaved(std::unique_ptr<LinearSystem> factorized);

  std::unique_ptr<LinearSystem> system;  // the coefficient matrix
  std::unique_ptr<matRow> fieldMatrix;
  InnerProblem inner;
  RowShare innerRows = {0, 0, false};

 private:
  // The bytes of the dense coefficient matrix's rows of this process and
  // of the field matrix.
  int64_t denseBytes() const;
  // Prints the dense matrices' bytes and the memory available, and returns
  // the memory available.
  int64_t stateDenseMemory() const;
  int allocate(ForwardFailure& failure);
  int compute(GPStore& store, ForwardFailure& failure);
  // Whether a region is free for conductivity 0 outside the interface.
  bool outsideCanBeInsulated();
  int computeWithoutInterfaceColumns(ForwardFailure& failure);
  // Whether the coefficient matrix is to be compressed; 1 with the reason
  // in failure when it was asked for where it cannot serve.
  int resolveForm(ForwardFailure& failure);
  int computeCompressed(ForwardFailure& failure);
  int read(ForwardFailure& failure);
  // The insulated inner mesh and the empty matrices of its problem, for
  // matrices read from files.
  int allocateInnerProblem(ForwardFailure& failure);
  // Takes over the inner problem the engine built.
  void takeInnerProblem(InnerProblem&& problem);

  BEMesh& mesh_;
  int interface_;
  matRow* sensors_;
  RowShare rows_;
  MatrixOrigin origin_;
  bool compressed_ = false;
};

#endif
