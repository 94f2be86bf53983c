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

// v += scale * add, entry by entry.
template <class Vector>
void addScaled(Vector& v, const std::vector<double>& add, double scale) {
  for (size_t i = 0; i < add.size(); ++i) v[i] += scale * add[i];
}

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
  ALWAYS_ASSERT(!system_);
  ALWAYS_ASSERT(settings.interface<mesh_.numBoundaries());
  ALWAYS_ASSERT(settings.interface<0 || mesh_.numBoundaries()>1);
  ALWAYS_ASSERT(!settings.sensors || settings.sensors->numCols()==3);
  interface_ = settings.interface;
  sensors_ = settings.sensors;
  source_ = settings.source;
  store_.reset(createGPStore(mesh_, kQuadraturePoints));
  rows_ = sharesRows(settings) ? ownRowShare(mesh_.numNodes(), kFillRowGranule)
                               : allRows(mesh_.numNodes());
  if (allocateMatrices(failure) != 0) return 1;
  const int status = settings.source == MatrixSource::kFiles
                         ? readMatrices(settings.matrixName, failure)
                         : computeMatrices(settings.source == MatrixSource::kCorrected,
                                           settings.solvesDipoles, failure);
  if (status != 0) return 1;
  // Transfer rows of matrices computed in memory take the interface
  // columns' part through the set-up's identity (addInterfaceColumnTerms).
  if (!settings.solvesDipoles && settings.source != MatrixSource::kFiles) {
    interfaceColumns_.reset();
  }
  makeSingularPart(settings);
  return factorize(failure);
}

void ForwardModel::makeSingularPart(const ForwardSettings& settings) {
  if (settings.singularPart && innerMesh_) {
    singularPart_.reset(new SingularPart(mesh_, interface_, *innerMesh_));
  }
}

// A model computed in memory without sensors, when every process gets rows
// of its own in each matrix and the interface, if any, leaves something to
// isolate (otherwise the right-hand sides are the plain ones after all).
bool ForwardModel::sharesRows(const ForwardSettings& settings) const {
  const int fewestRows = processCount() * kFillRowGranule;
  if (processCount() == 1 || settings.source == MatrixSource::kFiles || sensors_ ||
      mesh_.numNodes() < fewestRows) {
    return false;
  }
  if (interface_ < 0) return true;
  BESubMesh inner(mesh_, interface_, mesh_.numBoundaries());
  return inner.numNodes() >= fewestRows &&
         interfaceWeights(inner, inner.outerSigBnd(0)).beta != 1.0;
}

int ForwardModel::allocateMatrices(ForwardFailure& failure) {
  const int n = mesh_.numNodes();
  std::string ownFailure;
  try {
    system_ = newLinearSystem(n, rows_, kFillRowGranule, "coefficient matrix");
  } catch (const std::bad_alloc&) {
    const char* what = rows_.shared ? "share of the coefficient matrix" : "coefficient matrix";
    ownFailure = allocationFailure(rows_.count(), n, what);
  }
  failure = {firstFailure(rows_, ownFailure)};
  if (!failure.text.empty()) {
    system_.reset();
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
  const int n = innerMatrix_->numCols();
  try {
    innerSystem_ = adoptLinearSystem(innerMatrix_, innerRows_, kFillRowGranule, "inner matrix");
  } catch (const std::bad_alloc&) {
    failure = {allocationFailure(n, n, "inner matrix factorization")};
    return 1;
  }
  std::puts("Factorizing the inner matrix");
  std::fflush(stdout);
  const auto factorizeInner = [this](std::string& error) {
    return innerSystem_->factorize(error);
  };
  return factorizeTimed(factorizeInner, "Factorize Inner Matrix", "inner matrix", failure);
}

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
  if (interface_ >= 0 && !interfaceColumns && innerMeshIsolates()) {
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
    mag_secondary(mesh_, *store_, sensors_, *fieldMatrix_);
    std::printf("\n");  // closes the progress line
  }
  return 0;
}

// Whether a region is free for conductivity 0 outside the interface; the
// engine warns when none is and keeps the true one.
bool ForwardModel::innerMeshIsolates() {
  BESubMesh inner(mesh_, interface_, mesh_.numBoundaries());
  return inner.setOuterSigBnd(0, 0.0) == 0;
}

// computeInnerMatrix without the interface columns: the same lines, timers
// and matrices otherwise. 0, 1 when the solid-angle correction was refused,
// or kIpaOutOfMemory with the reason in failure.
int ForwardModel::computeWithoutInterfaceColumns(bool correct, ForwardFailure& failure) {
  Timer* innerTimer = newTimer("Compute Inner Matrix");
  IpaState state = {nullptr, 0.0, nullptr, nullptr, nullptr};
  const int refused = isolateInnerMesh(state, mesh_, interface_);
  ALWAYS_ASSERT(refused==0);  // innerMeshIsolates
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
  innerPotentials.resize(n, static_cast<int>(dipoles.size()));
  if (modified && rows_.shared) {
    sharedModifiedRightHandSides(dipoles, columns, innerPotentials);
    return;
  }
  DFVector rhs(n), phi3(n);
  std::vector<double> wholeMissed, innerMissed, solution;
  const InnerSolve solveInner = [&](DFVector& u, DFVector& w) {
    w = u;
    for (size_t r = 0; r < innerMissed.size(); ++r) w[r] += innerMissed[r];
    solution.assign(w._data, w._data + innerMesh_->numNodes());
    innerSystem_->solve(solution, 1);
    std::copy(solution.begin(), solution.end(), w._data);
  };
  const bool addsSingularPart = singularPart_ && isolatesInterface(modified);
  for (size_t d = 0; d < dipoles.size(); ++d) {
    Dipole dip = dipoles[d];  // the engine's operations take a mutable dipole
    if (modified) {
      rhs.clear();
      phi3.clear();
      if (addsSingularPart) missedOfDipole(dip, wholeScales(true), wholeMissed, innerMissed);
      addMultiLayerRHS(rhs, phi3, mesh_, *innerMesh_, *interfaceColumns_, dip, savedOuterSig_,
                       solveInner);
      if (addsSingularPart) addScaled(rhs, wholeMissed, 1.0);
    } else {
      setPotunbound(mesh_, rhs, dip);
      if (singularPart_) {
        missedOfDipole(dip, wholeScales(false), wholeMissed, innerMissed);
        addScaled(rhs, wholeMissed, 1.0);
      }
    }
    for (int i = 0; i < n; ++i) {
      columns[d * n + i] = rhs[i];
      if (modified) innerPotentials.at(i, static_cast<int>(d)) = phi3[i];
    }
  }
}

// The modified equations' right-hand sides of a shared model, as
// addMultiLayerRHS gives them: the first process's unbounded potentials at
// the inner mesh's nodes are solved together with the inner matrix and
// handed to all; each process adds the interface columns' part of its rows
// of the right-hand sides, and the first one adds the inner solutions' part
// to their sum. columns are zero on entry.
void ForwardModel::sharedModifiedRightHandSides(const std::vector<Dipole>& dipoles,
                                                std::vector<double>& columns,
                                                DipoleColumns& innerPotentials) {
  const int n = mesh_.numNodes();
  const int innerNodes = innerMesh_->numNodes();
  const int count = static_cast<int>(dipoles.size());
  const bool first = processRank() == 0;
  std::vector<double> solutions(static_cast<size_t>(innerNodes) * count, 0.0);
  // The singular part's share beyond the inner solutions, on the first
  // process.
  DipoleColumns missed;
  missed.resize(singularPart_ && first ? n : 0, count);
  std::vector<double> wholeMissed, innerMissed;
  DFVector w(innerNodes);
  for (int d = 0; first && d < count; ++d) {
    Dipole dip = dipoles[d];  // the engine's operations take a mutable dipole
    w.clear();
    addPotunbound(w, *innerMesh_, dip, 1.0);
    if (singularPart_) {
      missedOfDipole(dip, wholeScales(true), wholeMissed, innerMissed);
      addScaled(w, innerMissed, 1.0);
      std::copy(wholeMissed.begin(), wholeMissed.end(),
                missed.values.begin() + static_cast<size_t>(d) * n);
    }
    std::copy(w._data, w._data + innerNodes,
              solutions.begin() + static_cast<size_t>(d) * innerNodes);
  }
  innerSystem_->solve(solutions, count);
  copyFromFirst(solutions.data(), solutions.size());
  const auto solutionOf = [&](int d) {
    const double* solution = solutions.data() + static_cast<size_t>(d) * innerNodes;
    std::copy(solution, solution + innerNodes, w._data);
  };
  const InterfaceWeights weights = interfaceWeights(*innerMesh_, savedOuterSig_);
  const int ownRows = interfaceColumns_->numRows();
  DFVector rhs(n), phi3(n);
  for (int d = 0; d < count; ++d) {
    solutionOf(d);
    rhs.clear();
    addInterfaceColumnsPart(rhs, *interfaceColumns_, rows_.first, w, weights.columns);
    std::copy(rhs._data + rows_.first, rhs._data + rows_.first + ownRows,
              columns.begin() + static_cast<size_t>(d) * n + rows_.first);
  }
  // Every other process holds zeros in the rows of each one's share.
  sumOverProcesses(columns.data(), columns.size());
  for (int d = 0; first && d < count; ++d) {
    solutionOf(d);
    double* column = columns.data() + static_cast<size_t>(d) * n;
    std::copy(column, column + n, rhs._data);
    phi3.clear();
    addInnerSolutionPart(rhs, phi3, *innerMesh_, w, weights.nodes);
    for (int i = 0; i < missed.rows; ++i) rhs[i] += missed.at(i, d);
    for (int i = 0; i < n; ++i) {
      column[i] = rhs[i];
      innerPotentials.at(i, d) = phi3[i];
    }
  }
}

// The scales of the singular part's two parts in the whole mesh's
// equations. A close source sees the interface as a sphere: of conductivity
// sigma_in inside and sigma_out = beta sigma_in outside, its surface
// potential's terms of degree n are (2n + 1) / (n + beta (n + 1)) times the
// source's, 2 / (1 + beta) (1 + (1 - beta) / (2 (1 + beta)) / n + ...): the
// true potential's leading part is 1 / (1 + beta) times the insulated
// inner problem's, its curvature part (the terms in 1/n) (1 - beta) / (1 +
// beta)^2 times. The plain equations take those ratios; the modified ones
// carry the inner potential through the interface columns (with their
// weight) and the rest of the potential, whose parts are those ratios less 1,
// through the matrix.
ForwardModel::PartScales ForwardModel::wholeScales(bool modified) const {
  const double innerSigma = innerMesh_->innerSigBnd(0);
  const double lead = (innerSigma + innerMesh_->outerSigBnd(0)) / (innerSigma + savedOuterSig_);
  const double beta = savedOuterSig_ / innerSigma;
  // Only an insulated inner problem has a curvature part.
  const double curvature = (1.0 - beta) / ((1.0 + beta) * (1.0 + beta));
  if (!modified) return {lead, curvature};
  const double g = interfaceWeights(*innerMesh_, savedOuterSig_).columns;
  return {g + (lead - 1.0), g + (curvature - 1.0)};
}

void DipoleColumns::resize(int numRows, int numDipoles) {
  rows = numRows;
  dipoles = numDipoles;
  values.assign(static_cast<size_t>(numRows) * numDipoles, 0.0);
}

void ForwardModel::solvePotentials(const std::vector<Dipole>& dipoles, bool modified,
                                   DipoleColumns& potentials) {
  ALWAYS_ASSERT(system_ && system_->factorized());
  ALWAYS_ASSERT(!modified || hasInterface());
  const int n = mesh_.numNodes();
  const int count = static_cast<int>(dipoles.size());
  potentials.resize(n, count);
  DipoleColumns innerPotentials;
  Timer* timer = newTimer("Solve Dipoles");
  timer->start();
  rightHandSides(dipoles, modified, potentials.values, innerPotentials);
  system_->solve(potentials.values, count);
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
  const std::vector<SingularPart::Probe> probes =
      singularPart_ ? sensorProbes() : std::vector<SingularPart::Probe>();
  std::vector<double> missed(components);
  for (int d = 0; d < potentials.dipoles; ++d) {
    secondary.clear();
    for (int nd = 0; nd < mesh_.numNodes(); ++nd) {
      fieldMatrix_->add_row(&secondary, nd, potentials.at(nd, d));
    }
    std::fill(missed.begin(), missed.end(), 0.0);
    if (singularPart_) {
      const Vec3 q = moment(dipoles[d]);
      addSingularFields(position(dipoles[d]), &q, 1, probes, missed.data());
    }
    for (int l = 0; l < numSensors(); ++l) {
      const double sensor[3] = {sensors_->get(l, 0), sensors_->get(l, 1), sensors_->get(l, 2)};
      double total[3] = {0.0, 0.0, 0.0};
      addPrimaryField(dipoles[d], sensor, total);
      for (int m = 0; m < 3; ++m) {
        field.at(3 * l + m, d) = total[m] + kMu0 * secondary[3 * l + m] + missed[3 * l + m];
      }
    }
  }
}

// The sensors' field components as probes, in the order of the field's
// rows.
std::vector<SingularPart::Probe> ForwardModel::sensorProbes() const {
  std::vector<SingularPart::Probe> probes;
  const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  for (int l = 0; l < numSensors(); ++l) {
    const Vec3 sensor = {sensors_->get(l, 0), sensors_->get(l, 1), sensors_->get(l, 2)};
    for (const Vec3& axis : axes) probes.push_back({sensor, axis});
  }
  return probes;
}

bool ForwardModel::isolatesInterface(bool modified) {
  ALWAYS_ASSERT(!modified || hasInterface());
  return modified && interfaceWeights(*innerMesh_, savedOuterSig_).beta != 1.0;
}

int ForwardModel::numSourceNodes(bool modified) { return sourceMesh(modified).numNodes(); }

BEMesh& ForwardModel::sourceMesh(bool modified) {
  if (isolatesInterface(modified)) return *innerMesh_;
  return mesh_;
}

bool ForwardModel::addSingularParts(const Vec3& source, const Vec3* moments, int count,
                                    bool modified, double* u, std::vector<double>* solvedSides) {
  ALWAYS_ASSERT(singularPart_);
  SingularPart::Missed missed;
  if (!singularPart_->missedDoubleLayer(source, missed)) return false;
  const bool isolates = isolatesInterface(modified);
  ALWAYS_ASSERT(!isolates || solvedSides);
  const PartScales scales = wholeScales(isolates);
  const size_t sourceNodes = static_cast<size_t>(numSourceNodes(modified));
  const size_t n = static_cast<size_t>(mesh_.numNodes());
  if (isolates) solvedSides->assign(n * count, 0.0);
  for (int k = 0; k < count; ++k) {
    double* column = u + k * sourceNodes;
    if (!isolates) {
      addWholeMissed(missed, moments[k], scales, column);
      continue;
    }
    for (size_t r = 0; r < sourceNodes; ++r) column[r] += dot(moments[k], missed.inner[r]);
    addWholeMissed(missed, moments[k], scales, solvedSides->data() + k * n);
  }
  return true;
}

bool ForwardModel::addSingularFields(const Vec3& source, const Vec3* moments, int count,
                                     const std::vector<SingularPart::Probe>& probes,
                                     double* signals) const {
  ALWAYS_ASSERT(singularPart_);
  SingularPart::MissedField missed;
  if (!singularPart_->missedField(source, probes, missed)) return false;
  // Either equations' potentials carry the true potential's peak, whose
  // parts the plain equations' scales give.
  const PartScales scales = wholeScales(false);
  for (int k = 0; k < count; ++k) {
    double* column = signals + static_cast<size_t>(k) * probes.size();
    for (size_t p = 0; p < probes.size(); ++p) {
      const SingularPart::Parts& parts = missed.interface[p];
      column[p] += scales.lead * dot(moments[k], parts.lead) +
                   scales.curvature * dot(moments[k], parts.curvature);
      if (!missed.outer.empty()) column[p] += dot(moments[k], missed.outer[p]);
    }
  }
  return true;
}

// Adds the whole mesh's missed part of a moment, with the scales of its
// parts, into out.
void ForwardModel::addWholeMissed(const SingularPart::Missed& missed, const Vec3& moment,
                                  const PartScales& scales, double* out) const {
  for (size_t i = 0; i < missed.whole.size(); ++i) {
    const SingularPart::Parts& parts = missed.whole[i];
    out[i] += scales.lead * dot(moment, parts.lead) + scales.curvature * dot(moment, parts.curvature);
  }
  for (size_t i = 0; i < missed.outer.size(); ++i) out[i] += dot(moment, missed.outer[i]);
}

// The singular part's missed double layers of one dipole, for the whole
// mesh's nodes with the given scales and for the inner mesh's.
void ForwardModel::missedOfDipole(const Dipole& dip, const PartScales& scales,
                                  std::vector<double>& whole, std::vector<double>& inner) const {
  SingularPart::Missed missed;
  singularPart_->missedDoubleLayer(position(dip), missed);
  whole.assign(missed.whole.size(), 0.0);
  addWholeMissed(missed, moment(dip), scales, whole.data());
  inner.resize(missed.inner.size());
  for (size_t r = 0; r < inner.size(); ++r) inner[r] = dot(moment(dip), missed.inner[r]);
}

bool ForwardModel::hasSolvedSide(bool modified) {
  return singularPart_ && isolatesInterface(modified);
}

// The potentials are A^-1 (g Bsub - a P_I) w + P w for the inner solution
// w = I^-1 u, with P the inner mesh's nodes in the whole mesh and P_I its
// interface nodes (addMultiLayerRHS); without the modified equations they
// are A^-1 u. A weight row r so meets the transfer row
// I^-T ((g Bsub - a P_I)^T A^-T r + P^T r).
// Of a shared model the other processes take part in the solves only.
void ForwardModel::transferRows(std::vector<double>& rows, int count, bool modified,
                                std::vector<double>* solved) {
  ALWAYS_ASSERT(system_ && system_->factorized());
  const bool holdsRows = rows_.speaks();
  const size_t n = static_cast<size_t>(mesh_.numNodes());
  ALWAYS_ASSERT(count>=0 && (!holdsRows || rows.size()==n*count));
  if (!isolatesInterface(modified)) {
    solveTransposedWhole(rows, count);
    if (solved) *solved = rows;
    return;
  }
  BESubMesh& inner = *innerMesh_;
  const int innerNodes = inner.numNodes();
  // P^T r, taken before the solve overwrites r.
  std::vector<double> innerRows(holdsRows ? static_cast<size_t>(innerNodes) * count : 0);
  for (int c = 0; holdsRows && c < count; ++c) {
    for (int r = 0; r < innerNodes; ++r) {
      innerRows[static_cast<size_t>(c) * innerNodes + r] = rows[c * n + inner.getForwardMapping(r)];
    }
  }
  solveTransposedWhole(rows, count);
  if (solved) *solved = rows;
  if (holdsRows) addInterfaceColumnTerms(rows, count, innerRows);
  solveTransposedInner(innerRows, count);
  rows.swap(innerRows);
}

// A^T x = r for count rows r of the whole mesh's matrix A, in place.
void ForwardModel::solveTransposedWhole(std::vector<double>& rows, int count) {
  system_->solveTransposed(rows, count);
}

// The same with the inner matrix.
void ForwardModel::solveTransposedInner(std::vector<double>& rows, int count) {
  innerSystem_->solveTransposed(rows, count);
}

// Adds (g Bsub - a P_I)^T y for the solved rows y = A^-T r to the inner
// rows, which hold P^T r. A computed in memory is I - (B + shift), every
// entry of B shifted by shift = -1/n (setupMatrix), and Bsub holds columns
// of that B, so Bsub^T y = P_I^T (y - A^T y) - shift sum(y) = P_I^T (y - r)
// - shift sum(y): no product with Bsub is needed, nor Bsub itself. Matrices
// read from files hold six digits per entry, which that identity does not
// meet closely enough: Bsub's product then.
void ForwardModel::addInterfaceColumnTerms(const std::vector<double>& solved, int count,
                                           std::vector<double>& innerRows) const {
  const size_t n = static_cast<size_t>(mesh_.numNodes());
  BESubMesh& inner = *innerMesh_;
  const int innerNodes = inner.numNodes();
  const int interfaceNodes = inner.numBndNodes(0);
  const InterfaceWeights w = interfaceWeights(inner, savedOuterSig_);
  const double shift = -1.0 / static_cast<double>(n);
  DFVector** columns = source_ == MatrixSource::kFiles ? denseRows(*interfaceColumns_) : nullptr;
#pragma omp parallel for schedule(dynamic)
  for (int c = 0; c < count; ++c) {
    const double* y = solved.data() + c * n;
    double* out = innerRows.data() + static_cast<size_t>(c) * innerNodes;
    std::vector<double> product(interfaceNodes, 0.0);
    if (columns) {
      for (size_t i = 0; i < n; ++i) {
        const double* column = columns[i]->_data;
        for (int r = 0; r < interfaceNodes; ++r) product[r] += column[r] * y[i];
      }
    } else {
      double sum = 0.0;
      for (size_t i = 0; i < n; ++i) sum += y[i];
      for (int r = 0; r < interfaceNodes; ++r) {
        product[r] = (y[inner.getForwardMapping(r)] - out[r]) - shift * sum;
      }
    }
    for (int r = 0; r < interfaceNodes; ++r) {
      out[r] += w.columns * product[r] - w.nodes * y[inner.getForwardMapping(r)];
    }
  }
}

void ForwardModel::releaseFactorizations() {
  system_.reset();
  innerSystem_.reset();
  interfaceColumns_.reset();
  fieldMatrix_.reset();
}
