// The forward model: its matrices computed by the engine or read from
// surfcoef's files, the right-hand sides of the dipoles (plain or of the
// modified equations), the potentials from the factorized coefficient
// matrix, the total magnetic field at the sensors, and the transfer rows.
#include "forward/forward_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>

#include "distributed/process_group.h"
#include "forward/forward_files.h"
#include "geometry/constants.h"
#include "geometry/vec3.h"
#include "linalg/dense_rows.h"
#include "magnetic/magnetic.h"
#include "timing/timer.h"

namespace {

constexpr int kQuadraturePoints = 13;

}  // namespace

void addPrimaryField(const Dipole& dip, const double* point, double* field) {
  const Vec3 R = Vec3{point[0], point[1], point[2]} - position(dip);
  const double r = length(R);
  const double scale = kMu0 / kFourPi / (r * r * r);
  const Vec3 primary = scale * cross(moment(dip), R);
  field[0] += primary.x;
  field[1] += primary.y;
  field[2] += primary.z;
}

ForwardModel::ForwardModel(BEMesh& mesh) : mesh_(mesh) {}

ForwardModel::~ForwardModel() = default;

int ForwardModel::numSensors() const { return sensors_ ? sensors_->numRows() : 0; }

int ForwardModel::prepare(const ForwardSettings& settings, ForwardFailure& failure) {
  ALWAYS_ASSERT(!system_ && !sharedSystem_);
  ALWAYS_ASSERT(settings.interface<mesh_.numBoundaries());
  ALWAYS_ASSERT(settings.interface<0 || mesh_.numBoundaries()>1);
  ALWAYS_ASSERT(!settings.sensors || settings.sensors->numCols()==3);
  interface_ = settings.interface;
  sensors_ = settings.sensors;
  store_.reset(createGPStore(mesh_, kQuadraturePoints));
  if (sharesRows(settings)) {
    return prepareShared(settings.source == MatrixSource::kCorrected, failure);
  }
  if (allocateMatrices(failure) != 0) return 1;
  const int status = settings.source == MatrixSource::kFiles
                         ? readMatrices(settings.matrixName, failure)
                         : computeMatrices(settings.source == MatrixSource::kCorrected, failure);
  if (status != 0) return 1;
  return factorize(failure);
}

// The plain problem computed in memory, when every process gets rows of
// its own.
bool ForwardModel::sharesRows(const ForwardSettings& settings) const {
  return processCount() > 1 && settings.source != MatrixSource::kFiles && interface_ < 0 &&
         !sensors_ && mesh_.numNodes() >= processCount() * kFillRowGranule;
}

int ForwardModel::allocateMatrices(ForwardFailure& failure) {
  const int n = mesh_.numNodes();
  try {
    system_.reset(new DenseSystem(n));
  } catch (const std::bad_alloc&) {
    failure = {allocationFailure(n, n, "coefficient matrix")};
    return 1;
  }
  if (!sensors_) return 0;
  fieldMatrix_.reset(newMatrixOrNull(n, 3 * numSensors()));
  if (fieldMatrix_) return 0;
  failure = {allocationFailure(n, 3 * numSensors(), "field matrix")};
  return 1;
}

// A factorization (factorize returns what DenseSystem::factorize does)
// timed as timerName; 0, or 1 with the reason, naming the matrix as what.
static int factorizeTimed(const std::function<int(std::string&)>& factorize,
                          const char* timerName, const std::string& what,
                          ForwardFailure& failure) {
  Timer* timer = newTimer(timerName);
  timer->start();
  std::string lapackFailure;
  const int zeroPivot = factorize(lapackFailure);
  timer->stop();
  if (zeroPivot == 0) return 0;
  if (zeroPivot < 0) {
    failure = {lapackFailure};
    return 1;
  }
  failure = {"The " + what + " is singular: pivot " + std::to_string(zeroPivot) +
             " of its LU factorization is 0"};
  return 1;
}

int ForwardModel::factorize(ForwardFailure& failure) {
  std::puts("Factorizing the coefficient matrix");
  std::fflush(stdout);
  const auto factorizeSystem = [this](std::string& error) { return system_->factorize(error); };
  if (factorizeTimed(factorizeSystem, "Factorize Coefficient Matrix", "coefficient matrix",
                     failure) != 0) {
    return 1;
  }
  return interface_ >= 0 ? factorizeInnerMatrix(failure) : 0;
}

// The inner matrix moves into a system of its own and is factorized there;
// every dipole's inner problem is then one pair of triangular solves.
int ForwardModel::factorizeInnerMatrix(ForwardFailure& failure) {
  const int n = innerMatrix_->numRows();
  try {
    innerSystem_.reset(new DenseSystem(n));
  } catch (const std::bad_alloc&) {
    failure = {allocationFailure(n, n, "inner matrix factorization")};
    return 1;
  }
  DFVector** from = denseRows(*innerMatrix_);
  DFVector** to = denseRows(innerSystem_->matrix());
  // Rows in parallel, as the system's zeroing first touched them.
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) std::copy(from[i]->_data, from[i]->_data + n, to[i]->_data);
  innerMatrix_.reset();
  std::puts("Factorizing the inner matrix");
  std::fflush(stdout);
  const auto factorizeInner = [this](std::string& error) {
    return innerSystem_->factorize(error);
  };
  return factorizeTimed(factorizeInner, "Factorize Inner Matrix", "inner matrix", failure);
}

// Each process fills its share of the rows and hands it to the shared
// factorization, which holds the factors from then on.
int ForwardModel::prepareShared(bool correct, ForwardFailure& failure) {
  const int n = mesh_.numNodes();
  const RowShare rows = ownRowShare(n, kFillRowGranule);
  std::unique_ptr<matFullRowStatic> share(newMatrixOrNull(rows.count(), n));
  const std::string ownFailure =
      share ? "" : allocationFailure(rows.count(), n, "share of the coefficient matrix");
  failure = {firstFailure(ownFailure)};
  if (!failure.text.empty()) return 1;
  if (computeCoefficientMatrixRows(mesh_, *share, rows, nullptr, correct) != 0) {
    failure = {"The coefficient matrices could not be computed as asked"};
    return 1;
  }
  std::vector<const double*> ownRows(rows.count());
  DFVector** shareRows = denseRows(*share);
  for (int i = 0; i < rows.count(); ++i) ownRows[i] = shareRows[i]->_data;
  sharedSystem_.reset(new DistributedDenseSystem(n, kFillRowGranule));
  std::puts("Factorizing the coefficient matrix");
  std::fflush(stdout);
  const auto factorizeShared = [this, &ownRows](std::string& error) {
    return sharedSystem_->factorize(ownRows, error);
  };
  return factorizeTimed(factorizeShared, "Factorize Coefficient Matrix", "coefficient matrix",
                        failure);
}

void ForwardModel::adoptInnerProblem(const IpaState& state) {
  innerMesh_.reset(state.imesh);
  savedOuterSig_ = state.savedOuterSig;
  innerMatrix_.reset(state.imat);
  interfaceColumns_.reset(state.Bsub);
  ALWAYS_ASSERT(!state.iinv);  // the engine loads an inverse only from files it names
}

int ForwardModel::computeMatrices(bool correct, ForwardFailure& failure) {
  matRow& matrix = system_->matrix();
  int status;
  if (interface_ >= 0) {
    IpaState state = {nullptr, 0.0, nullptr, nullptr, nullptr};
    std::string error;
    status = computeInnerMatrix(state, mesh_, matrix, interface_, nullptr, nullptr, 0, correct,
                                error);
    adoptInnerProblem(state);
    if (status == kIpaOutOfMemory) {
      failure = {error};
      return 1;
    }
  } else {
    status = computeCoefficientMatrix(mesh_, matrix, *store_, nullptr, nullptr, correct);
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

int ForwardModel::readMatrices(const std::string& name, ForwardFailure& failure) {
  if (readMatrixFile(system_->matrix(), name, "cmt", failure) != 0) return 1;
  if (interface_ >= 0) {
    if (isolateInterface(failure) != 0) return 1;
    if (readMatrixFile(*interfaceColumns_, name, "dmt", failure) != 0) return 1;
    if (readMatrixFile(*innerMatrix_, name, "imt", failure) != 0) return 1;
  }
  if (fieldMatrix_ && readMatrixFile(*fieldMatrix_, name, "Hmt", failure) != 0) return 1;
  return 0;
}

// The inner mesh and the empty matrices of the isolated problem approach, as
// the engine sets them up before it fills them.
int ForwardModel::isolateInterface(ForwardFailure& failure) {
  IpaState state = {nullptr, 0.0, nullptr, nullptr, nullptr};
  const int refused = isolateInnerMesh(state, mesh_, interface_);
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

void ForwardModel::rightHandSides(const std::vector<Dipole>& dipoles, bool modified,
                                  std::vector<double>& columns, DipoleColumns& innerPotentials) {
  const int n = mesh_.numNodes();
  DFVector rhs(n), phi3(n);
  innerPotentials.resize(n, static_cast<int>(dipoles.size()));
  const InnerSolve solveInner = [this](DFVector& u, DFVector& w) {
    w = u;
    innerSystem_->solve(w._data, 1);
  };
  for (size_t d = 0; d < dipoles.size(); ++d) {
    Dipole dip = dipoles[d];  // the engine's operations take a mutable dipole
    if (modified) {
      rhs.clear();
      phi3.clear();
      addMultiLayerRHS(rhs, phi3, mesh_, *innerMesh_, *interfaceColumns_, dip, savedOuterSig_,
                       solveInner);
    } else {
      setPotunbound(mesh_, rhs, dip);
    }
    for (int i = 0; i < n; ++i) {
      columns[d * n + i] = rhs[i];
      if (modified) innerPotentials.at(i, static_cast<int>(d)) = phi3[i];
    }
  }
}

void DipoleColumns::resize(int numRows, int numDipoles) {
  rows = numRows;
  dipoles = numDipoles;
  values.assign(static_cast<size_t>(numRows) * numDipoles, 0.0);
}

void ForwardModel::solvePotentials(const std::vector<Dipole>& dipoles, bool modified,
                                   DipoleColumns& potentials) {
  if (sharedSystem_) {
    ALWAYS_ASSERT(sharedSystem_->factorized());
  } else {
    ALWAYS_ASSERT(system_ && system_->factorized());
  }
  ALWAYS_ASSERT(!modified || hasInterface());
  const int n = mesh_.numNodes();
  const int count = static_cast<int>(dipoles.size());
  potentials.resize(n, count);
  DipoleColumns innerPotentials;
  Timer* timer = newTimer("Solve Dipoles");
  timer->start();
  rightHandSides(dipoles, modified, potentials.values, innerPotentials);
  if (sharedSystem_) {
    sharedSystem_->solve(potentials.values, count);
  } else {
    system_->solve(potentials.values, count);
  }
  timer->stop();
  // The modified equations solve for the potential less the inner
  // problem's, which is added back.
  if (modified) {
    for (size_t k = 0; k < potentials.values.size(); ++k) {
      potentials.values[k] += innerPotentials.values[k];
    }
  }
}

void ForwardModel::totalField(const std::vector<Dipole>& dipoles, const DipoleColumns& potentials,
                              DipoleColumns& field) {
  ALWAYS_ASSERT(fieldMatrix_);
  ALWAYS_ASSERT(potentials.rows==mesh_.numNodes());
  ALWAYS_ASSERT(potentials.dipoles==static_cast<int>(dipoles.size()));
  const int components = 3 * numSensors();
  field.resize(components, potentials.dipoles);
  DFVector secondary(components);
  for (int d = 0; d < potentials.dipoles; ++d) {
    secondary.clear();
    for (int nd = 0; nd < mesh_.numNodes(); ++nd) {
      fieldMatrix_->add_row(&secondary, nd, potentials.at(nd, d));
    }
    for (int l = 0; l < numSensors(); ++l) {
      const double sensor[3] = {sensors_->get(l, 0), sensors_->get(l, 1), sensors_->get(l, 2)};
      double total[3] = {0.0, 0.0, 0.0};
      addPrimaryField(dipoles[d], sensor, total);
      for (int m = 0; m < 3; ++m) field.at(3 * l + m, d) = total[m] + kMu0 * secondary[3 * l + m];
    }
  }
}

bool ForwardModel::isolatesInterface(bool modified) {
  ALWAYS_ASSERT(!modified || hasInterface());
  return modified && interfaceWeights(*innerMesh_, savedOuterSig_).beta != 1.0;
}

int ForwardModel::numSourceNodes(bool modified) {
  return isolatesInterface(modified) ? innerMesh_->numNodes() : mesh_.numNodes();
}

void ForwardModel::sourcePotentials(const Dipole& dip, bool modified, DFVector& u) {
  Dipole source = dip;  // the engine's operations take a mutable dipole
  if (isolatesInterface(modified)) {
    setPotunbound(*innerMesh_, u, source);
  } else {
    setPotunbound(mesh_, u, source);
  }
}

// The potentials are A^-1 (g Bsub - a P_I) w + P w for the inner solution
// w = I^-1 u, with P the inner mesh's nodes in the whole mesh and P_I its
// interface nodes (addMultiLayerRHS); without the modified equations they
// are A^-1 u. A weight row r so meets the transfer row
// I^-T ((g Bsub - a P_I)^T A^-T r + P^T r).
void ForwardModel::transferRows(std::vector<double>& rows, int count, bool modified) {
  ALWAYS_ASSERT(system_ && system_->factorized());
  const size_t n = static_cast<size_t>(mesh_.numNodes());
  ALWAYS_ASSERT(count>=0 && rows.size()==n*count);
  if (!isolatesInterface(modified)) {
    system_->solveTransposed(rows.data(), count);
    return;
  }
  const std::vector<double> weights = rows;
  system_->solveTransposed(rows.data(), count);
  BESubMesh& inner = *innerMesh_;
  const int innerNodes = inner.numNodes();
  const int interfaceNodes = inner.numBndNodes(0);
  const InterfaceWeights w = interfaceWeights(inner, savedOuterSig_);
  DFVector** columns = denseRows(*interfaceColumns_);
  std::vector<double> innerRows(static_cast<size_t>(innerNodes) * count, 0.0);
#pragma omp parallel for schedule(dynamic)
  for (int c = 0; c < count; ++c) {
    const double* solved = rows.data() + c * n;
    const double* weight = weights.data() + c * n;
    double* out = innerRows.data() + static_cast<size_t>(c) * innerNodes;
    for (size_t i = 0; i < n; ++i) {
      const double* column = columns[i]->_data;
      for (int r = 0; r < interfaceNodes; ++r) out[r] += column[r] * solved[i];
    }
    for (int r = 0; r < innerNodes; ++r) {
      const int p = inner.getForwardMapping(r);
      if (r < interfaceNodes) out[r] = w.columns * out[r] - w.nodes * solved[p];
      out[r] += weight[p];
    }
  }
  innerSystem_->solveTransposed(innerRows.data(), count);
  rows.swap(innerRows);
}

void ForwardModel::secondaryFieldMatrix(matRow& points, matRow& H) {
  mag_secondary(mesh_, *store_, &points, H);
}
