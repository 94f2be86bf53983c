// The forward model: its matrices computed by the engine or read from
// surfcoef's files, the right-hand sides of the dipoles (plain or of the
// modified equations), the potentials from the factorized coefficient
// matrix, and the total magnetic field at the sensors.
#include <cmath>
#include <cstdio>
#include <new>

#include "engine/bem_engine.h"
#include "forward/forward_solve.h"
#include "geometry/constants.h"
#include "geometry/vec3.h"
#include "magnetic/magnetic.h"
#include "timing/timer.h"

namespace {

constexpr int kQuadraturePoints = 13;

// The engine's process-wide state of the isolated problem approach, emptied
// so that a later model can build its own.
void releaseIpaState() {
  delete ipaState.imesh;
  delete ipaState.imat;
  delete ipaState.Bsub;
  delete ipaState.iinv;
  ipaState = IpaState{nullptr, 0.0, nullptr, nullptr, nullptr};
}

// The field mu0/(4 pi) q x R / |R|^3 of the dipole's own moment, R from the
// dipole to the point, added to field[0..2].
void addPrimaryField(const Dipole& dip, const double* point, double* field) {
  const Vec3 R = Vec3{point[0], point[1], point[2]} - position(dip);
  const double r = length(R);
  const double scale = kMu0 / kFourPi / (r * r * r);
  const Vec3 primary = scale * cross(moment(dip), R);
  field[0] += primary.x;
  field[1] += primary.y;
  field[2] += primary.z;
}

}  // namespace

ForwardModel::ForwardModel(BEMesh& mesh) : mesh_(mesh) {}

ForwardModel::~ForwardModel() {
  if (interface_ >= 0) releaseIpaState();
}

int ForwardModel::numSensors() const { return sensors_ ? sensors_->numRows() : 0; }

int ForwardModel::prepare(const ForwardSettings& settings) {
  ALWAYS_ASSERT(!system_);
  ALWAYS_ASSERT(settings.interface<mesh_.numBoundaries());
  ALWAYS_ASSERT(settings.interface<0 || mesh_.numBoundaries()>1);
  ALWAYS_ASSERT(!settings.sensors || settings.sensors->numCols()==3);
  if (settings.interface >= 0) {
    // The state belongs to this model from here on, whatever happens next.
    ALWAYS_ASSERT(!ipaState.imesh);
    interface_ = settings.interface;
  }
  sensors_ = settings.sensors;
  store_.reset(createGPStore(mesh_, kQuadraturePoints));
  try {
    system_.reset(new DenseSystem(mesh_.numNodes()));
  } catch (const std::bad_alloc&) {
    std::printf("Failed to allocate the %d x %d coefficient matrix\n", mesh_.numNodes(),
                mesh_.numNodes());
    return 1;
  }
  if (sensors_) {
    fieldMatrix_.reset(newMatrixOrExit(mesh_.numNodes(), 3 * numSensors(), "field matrix"));
  }
  const int status = settings.source == MatrixSource::kFiles
                         ? readMatrices(settings.matrixName)
                         : computeMatrices(settings.source == MatrixSource::kCorrected);
  if (status != 0) return 1;
  std::puts("Factorizing the coefficient matrix");
  std::fflush(stdout);
  Timer* timer = newTimer("Factorize Coefficient Matrix");
  timer->start();
  const int factorized = system_->factorize();
  timer->stop();
  return factorized;
}

int ForwardModel::computeMatrices(bool correct) {
  matRow& matrix = system_->matrix();
  const int status =
      interface_ >= 0
          ? computeInnerMatrix(mesh_, matrix, *store_, interface_, nullptr, nullptr, 0, correct)
          : computeCoefficientMatrix(mesh_, matrix, *store_, nullptr, nullptr, correct);
  if (status != 0) {
    std::puts("The coefficient matrices could not be computed as asked");
    return 1;
  }
  if (fieldMatrix_) {
    mag_secondary(mesh_, *store_, sensors_, *fieldMatrix_);
    std::printf("\n");  // closes the progress line
  }
  return 0;
}

int ForwardModel::readMatrices(const std::string& name) {
  if (readMatrixExact(system_->matrix(), name, "cmt") != 0) return 1;
  if (interface_ >= 0) {
    if (isolateInterface() != 0) return 1;
    if (readMatrixExact(*ipaState.Bsub, name, "dmt") != 0) return 1;
    if (readMatrixExact(*ipaState.imat, name, "imt") != 0) return 1;
  }
  if (fieldMatrix_ && readMatrixExact(*fieldMatrix_, name, "Hmt") != 0) return 1;
  return 0;
}

// The inner mesh and the empty matrices of the isolated problem approach, as
// the engine sets them up before it fills them.
int ForwardModel::isolateInterface() {
  ipaState.imesh = new BESubMesh(mesh_, interface_, mesh_.numBoundaries());
  BESubMesh& imesh = *ipaState.imesh;
  std::printf("Inner boundary: %d nodes, %d elements, %d nodes/element, %d boundaries\n",
              imesh.numNodes(), imesh.numElements(), imesh.nodesPerElem(), imesh.numBoundaries());
  ipaState.savedOuterSig = imesh.outerSigBnd(0);
  if (imesh.setOuterSigBnd(0, 0.0) != 0) {
    std::puts("No region is free for conductivity 0 outside the interface");
    return 1;
  }
  ipaState.imat = newMatrixOrExit(imesh.numNodes(), imesh.numNodes(), "inner matrix");
  ipaState.Bsub = newMatrixOrExit(mesh_.numNodes(), imesh.numBndNodes(0), "interface columns");
  return 0;
}

void ForwardModel::rightHandSides(std::vector<Dipole>& dipoles, bool modified,
                                  std::vector<double>& columns, DipoleColumns& innerPotentials) {
  const int n = mesh_.numNodes();
  DFVector rhs(n), phi3(n);
  innerPotentials.resize(n, static_cast<int>(dipoles.size()));
  for (size_t d = 0; d < dipoles.size(); ++d) {
    if (modified) {
      computeDipoleRHS(mesh_, rhs, phi3, dipoles[d]);
    } else {
      setPotunbound(mesh_, rhs, dipoles[d]);
    }
    for (int i = 0; i < n; ++i) {
      columns[d * n + i] = rhs[i];
      if (modified) innerPotentials.at(i, static_cast<int>(d)) = phi3[i];
    }
  }
}

void ForwardModel::solvePotentials(std::vector<Dipole>& dipoles, bool modified,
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
