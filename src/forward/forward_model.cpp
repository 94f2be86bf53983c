// The forward model: preparing it (the rows this process holds, the
// systems, their factorizations) and solving it: the potentials from the
// factorized coefficient matrix and the total magnetic field at the
// sensors. The dipoles' right-hand sides: dipole_right_hand_sides.cpp;
// where the matrices come from: forward/model_matrices.h; the singular
// part's scales: forward/scaled_singular_part.h; the transfer rows:
// forward/transfer_row_solver.h.
#include "forward/forward_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>

#include "distributed/process_group.h"
#include "forward/forward_files.h"
#include "forward/transfer_row_solver.h"
#include "geometry/constants.h"
#include "geometry/vec3.h"
#include "linalg/dense_rows.h"
#include "magnetic/magnetic.h"
#include "timing/progress_line.h"
#include "timing/timer.h"

namespace {

constexpr int kQuadraturePoints = 13;

// Whether the observer of the work (timing/progress_line.h) lets it go on
// at step done of total of stage; failure says why not.
bool goesOn(const char* stage, long done, long total, ForwardFailure& failure) {
  if (progressGoesOn(stage, done, total)) return true;
  failure = {kStopFailureText};
  return false;
}

// A stop asked during a loop whose work was then passed over.
bool stoppedDuring(ForwardFailure& failure) {
  if (!progressStopRequested()) return false;
  failure = {kStopFailureText};
  return true;
}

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

namespace {

// Of matrices computed in memory only a shared model's modified equations
// take the interface columns: every other model takes their part through
// the set-up's identity (TransferRowSolver, addInterfacePartByIdentity).
MatrixOrigin originOf(const ForwardSettings& settings, bool shared) {
  MatrixOrigin origin;
  origin.readFromFiles = settings.source == MatrixSource::kFiles;
  origin.fileName = settings.matrixName;
  origin.correctSolidAngles = settings.source == MatrixSource::kCorrected;
  origin.interfaceColumns = settings.solvesDipoles && shared;
  origin.precision = settings.precision;
  origin.form = settings.form;
  origin.compressionTolerance = settings.compressionTolerance;
  return origin;
}

}  // namespace

// What prepare and restore share: the settings, the rule points, the rows
// (shared only where mayShare).
void ForwardModel::setUp(const ForwardSettings& settings, bool mayShare) {
  ALWAYS_ASSERT(!matrices_);
  ALWAYS_ASSERT(settings.interface<mesh_.numBoundaries());
  ALWAYS_ASSERT(settings.interface<0 || mesh_.numBoundaries()>1);
  ALWAYS_ASSERT(!settings.sensors || settings.sensors->numCols()==3);
  interface_ = settings.interface;
  sensors_ = settings.sensors;
  store_.reset(createGPStore(mesh_, kQuadraturePoints));
  rows_ = mayShare && sharesRows(settings) ? ownRowShare(mesh_.numNodes(), kFillRowGranule)
                               : allRows(mesh_.numNodes());
  matrices_.reset(new ModelMatrices(mesh_, interface_, sensors_, rows_));
}

void ForwardModel::restore(const ForwardSettings& settings, std::unique_ptr<DenseSystem> whole,
                           std::unique_ptr<DenseSystem> inner) {
  ALWAYS_ASSERT(!settings.sensors && settings.source != MatrixSource::kFiles);
  ALWAYS_ASSERT(whole && whole->size()==mesh_.numNodes() && (settings.interface >= 0) == !!inner);
  ForwardSettings own = settings;
  own.solvesDipoles = false;
  setUp(own, false);  // a saved model is one process's
  matrices_->adoptSaved(factorizedLinearSystem(std::move(whole)));
  if (inner) innerSystem_ = factorizedLinearSystem(std::move(inner));
  makeSingularPart(own);
}

DenseSystem* ForwardModel::wholeFactorization() {
  return factorized() ? system().denseSystem() : nullptr;
}

DenseSystem* ForwardModel::innerFactorization() {
  return innerSystem_ ? innerSystem_->denseSystem() : nullptr;
}

int ForwardModel::prepare(const ForwardSettings& settings, ForwardFailure& failure) {
  setUp(settings, true);
  const MatrixOrigin origin = originOf(settings, rows_.shared);
  const int built = matrices_->build(origin, *store_, failure);
  if (stoppedDuring(failure) || built != 0) return 1;
  // Where no region is free to insulate, the engine fills the interface
  // columns all the same.
  if (!origin.interfaceColumns && !origin.readFromFiles) inner().Bsub.reset();
  makeSingularPart(settings);
  return factorize(failure);
}

void ForwardModel::makeSingularPart(const ForwardSettings& settings) {
  if (settings.singularPart && inner().imesh) {
    singularPart_.reset(new ScaledSingularPart(mesh_, interface_, inner()));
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

// An observer hears of the factorizations before each and after the last,
// and may stop the work there.
int ForwardModel::factorize(ForwardFailure& failure) {
  const long steps = interface_ >= 0 ? 2 : 1;
  if (!goesOn("factorization", 0, steps, failure)) return 1;
  std::puts("Factorizing the coefficient matrix");
  std::fflush(stdout);
  const auto factorizeSystem = [this](std::string& error) { return system().factorize(error); };
  if (factorizeTimed(factorizeSystem, "Factorize Coefficient Matrix", "coefficient matrix",
                     failure) != 0) {
    return 1;
  }
  if (interface_ >= 0 &&
      (!goesOn("factorization", 1, steps, failure) || factorizeInnerMatrix(failure) != 0)) {
    return 1;
  }
  return goesOn("factorization", steps, steps, failure) ? 0 : 1;
}

// The inner matrix moves into a system of its own and is factorized there;
// every dipole's inner problem is then one pair of triangular solves.
int ForwardModel::factorizeInnerMatrix(ForwardFailure& failure) {
  const int n = inner().imat->numCols();
  try {
    innerSystem_ =
        adoptLinearSystem(inner().imat, matrices_->innerRows, kFillRowGranule, "inner matrix");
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

void DipoleColumns::resize(int numRows, int numDipoles) {
  rows = numRows;
  dipoles = numDipoles;
  values.assign(static_cast<size_t>(numRows) * numDipoles, 0.0);
}

void ForwardModel::solvePotentials(const std::vector<Dipole>& dipoles, bool modified,
                                   DipoleColumns& potentials) {
  ALWAYS_ASSERT(factorized());
  ALWAYS_ASSERT(!modified || hasInterface());
  const int n = mesh_.numNodes();
  const int count = static_cast<int>(dipoles.size());
  potentials.resize(n, count);
  DipoleColumns innerPotentials;
  Timer* timer = newTimer("Solve Dipoles");
  timer->start();
  rightHandSides(dipoles, modified, potentials.values, innerPotentials);
  system().solve(potentials.values, count);
  noteSolveFailure();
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
  ALWAYS_ASSERT(matrices_ && matrices_->fieldMatrix);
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
      matrices_->fieldMatrix->add_row(&secondary, nd, potentials.at(nd, d));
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

bool ForwardModel::usesInnerProblem(bool modified) {
  ALWAYS_ASSERT(!modified || hasInterface());
  return modified && interfaceWeights(*inner().imesh, inner().savedOuterSig).beta != 1.0;
}

int ForwardModel::numSourceNodes(bool modified) { return sourceMesh(modified).numNodes(); }

BEMesh& ForwardModel::sourceMesh(bool modified) {
  if (usesInnerProblem(modified)) return *inner().imesh;
  return mesh_;
}

void ForwardModel::releaseFactorizations() {
  matrices_->system.reset();
  innerSystem_.reset();
  inner().Bsub.reset();
  matrices_->fieldMatrix.reset();
}

bool ForwardModel::hasSolvedSide(bool modified) {
  return singularPart_ && usesInnerProblem(modified);
}

bool ForwardModel::addSingularParts(const Vec3& source, const Vec3* moments, int count,
                                    bool modified, double* u, std::vector<double>* solvedSides,
                                    const std::vector<ScaledSingularPart::Contact>* contacts,
                                    double* contactValues) {
  ALWAYS_ASSERT(singularPart_);
  return singularPart_->addSourceSides(source, moments, count, usesInnerProblem(modified),
                                       numSourceNodes(modified), u, solvedSides, contacts,
                                       contactValues);
}

bool ForwardModel::addSingularFields(const Vec3& source, const Vec3* moments, int count,
                                     const std::vector<SingularPart::Probe>& probes,
                                     double* signals) const {
  ALWAYS_ASSERT(singularPart_);
  return singularPart_->addFields(source, moments, count, probes, signals);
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

// Of a shared model the other processes take part in the solves only.
void ForwardModel::transferRows(std::vector<double>& rows, int count, bool modified,
                                std::vector<double>* solved,
                                const std::vector<double>* innerWeights) {
  ALWAYS_ASSERT(factorized());
  const TransferRowSolver solver(mesh_, system(), innerSystem_.get(), inner(),
                                 matrices_->origin().readFromFiles, rows_.speaks());
  solver.solve(rows, count, usesInnerProblem(modified), solved, innerWeights);
  noteSolveFailure();
}

void ForwardModel::noteSolveFailure() {
  if (solveFailure_.empty()) solveFailure_ = system().solveFailure();
}
