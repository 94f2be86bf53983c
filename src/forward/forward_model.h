// The forward model of one mesh: the coefficient matrices built in memory or
// read from surfcoef's files, one LU factorization of the coefficient matrix
// (and of the inner matrix of the isolated problem approach) shared by all
// dipoles, the node potentials, with magnetic sensors the total magnetic
// field, and the transfer rows that take a dipole's unbounded potentials
// straight to weighted sums of its node potentials.
//
// Units: lengths in m, dipole moments in A m, conductivities in S/m,
// potentials in V, magnetic fields in T.
//
// A model owns its matrices, the inner mesh and matrices of the isolated
// problem approach included, so any number of models live at once. It
// borrows the mesh and the sensor table, which must outlive it. Progress
// lines go to standard output; failures are returned for the caller to
// print.
//
// In a group of several processes (distributed/process_group.h) a model
// computed in memory without sensors is shared: each process fills its rows
// of the coefficient matrix (and of the interface columns and the inner
// matrix), all factorize and solve them together, and the first process
// receives the potentials and the transfer rows. prepare, solvePotentials,
// transferRows and releaseFactorizations are then collective. Every other
// model is computed whole by every process.
#ifndef SURFCOEF_FORWARD_MODEL_H
#define SURFCOEF_FORWARD_MODEL_H

#include <memory>
#include <string>
#include <vector>

#include "distributed/linear_system.h"
#include "distributed/process_group.h"
#include "engine/bem_engine.h"
#include "forward/forward_failure.h"
#include "forward/model_matrices.h"
#include "forward/scaled_singular_part.h"
#include "forward/singular_part.h"
#include "integration/gausspoint.h"
#include "linalg/matrow.h"
#include "mesh/bemmesh.h"
#include "readers/dipole.h"

enum class MatrixSource {
  kCorrected,  // computed in memory with the vertex solid-angle correction
  kAsWritten,  // computed in memory as surfcoef writes them
  kFiles,      // read from surfcoef's files, which carry no correction
};

struct ForwardSettings {
  MatrixSource source = MatrixSource::kCorrected;
  MatrixForm form = MatrixForm::kDense;
  // The compressed matrix's tolerance; its solves stop at a tenth of it.
  double compressionTolerance = 1e-6;
  // Base name of surfcoef's files (kFiles): .cmt; with an interface also
  // .dmt and .imt; with sensors .Hmt.
  std::string matrixName;
  // 0-based interface boundary of the isolated problem approach, -1: none.
  // Needs a mesh of at least two boundaries.
  int interface = -1;
  // Sensor positions, one row (x, y, z) per sensor, owned by the caller;
  // null: no magnetic field.
  matRow* sensors = nullptr;
  // Whether solvePotentials will be asked. Of matrices computed in memory,
  // only a shared model that solves dipoles fills and holds the interface
  // columns of the modified equations; every other one takes their part
  // through the set-up's identity.
  bool solvesDipoles = true;
  // With an interface: the part of a close source's potential that the
  // elements cannot interpolate is integrated on its own
  // (forward/singular_part.h), for the modified and the plain equations.
  bool singularPart = false;
  // The precision of the coefficient matrix's LU in one process
  // (solver/mixed_dense_system.h); a shared model's is double, and so is
  // the inner matrix's, whose solves come one dipole at a time, where a
  // refined solve costs several of the double LU's.
  LuPrecision precision = LuPrecision::kDouble;
};

// Values of one quantity for several dipoles: column d holds dipole d.
struct DipoleColumns {
  int rows = 0;
  int dipoles = 0;
  std::vector<double> values;  // column after column

  void resize(int numRows, int numDipoles);
  double& at(int row, int dipole) { return values[static_cast<size_t>(dipole) * rows + row]; }
  double at(int row, int dipole) const {
    return values[static_cast<size_t>(dipole) * rows + row];
  }
};

// Adds to field[0..2] the field mu0/(4 pi) q x R / |R|^3 of the dipole's
// own moment at the point, R from the dipole to the point.
void addPrimaryField(const Dipole& dip, const double* point, double* field);

class ForwardModel {
 public:
  explicit ForwardModel(BEMesh& mesh);
  ~ForwardModel();
  ForwardModel(const ForwardModel&) = delete;
  ForwardModel& operator=(const ForwardModel&) = delete;

  // Builds or reads the matrices the settings ask for and factorizes the
  // coefficient matrix; called once. 0, or 1 with the reason in failure.
  int prepare(const ForwardSettings& settings, ForwardFailure& failure);
  // Prepares the model from the factorizations that an earlier prepare of
  // the same mesh and settings made (a saved model, forward/model_file.h):
  // inner null without an interface. Of one process, without sensors; the
  // model then makes transfer rows (no solvePotentials); called once, in
  // place of prepare.
  void restore(const ForwardSettings& settings, std::unique_ptr<DenseSystem> whole,
               std::unique_ptr<DenseSystem> inner);
  // The factorizations of a prepared model of one process, for its file:
  // the coefficient matrix's, and the inner matrix's (null without an
  // interface). Null whole when they cannot be saved (a shared model, one
  // released).
  DenseSystem* wholeFactorization();
  DenseSystem* innerFactorization();
  bool hasInterface() const { return interface_ >= 0; }
  bool hasSensors() const { return sensors_ != nullptr; }
  // Whether the processes share the model (set by prepare): its results
  // are then the first process's only.
  bool shared() const { return rows_.shared; }
  int numSensors() const;

  // Node potentials (rows: nodes) of every dipole, with the modified
  // equations of the interface or with the plain ones. The coefficient
  // matrix is the same for both, so one prepared model serves either.
  // A shared model gives them to the first process only.
  void solvePotentials(const std::vector<Dipole>& dipoles, bool modified,
                       DipoleColumns& potentials);
  // Total field at the sensors (row 3 l + m: component m of sensor l): the
  // primary field of each dipole plus the secondary field of its potentials.
  void totalField(const std::vector<Dipole>& dipoles, const DipoleColumns& potentials,
                  DipoleColumns& field);

  // The nodes at which a dipole's unbounded potentials are the source side
  // of the equations: the inner mesh's with the modified equations, the
  // whole mesh's otherwise (also when the interface has the same
  // conductivity on both sides, which leaves nothing to isolate).
  int numSourceNodes(bool modified);
  // The mesh of those nodes, whose setPotunbound gives a dipole's values.
  BEMesh& sourceMesh(bool modified);
  // With the singular part (hasSingularPart), for count dipoles of the
  // given moments at one position: adds its share of their source sides
  // into u (count columns of numSourceNodes() values that hold their
  // unbounded potentials) and, with a solved side (hasSolvedSide), puts the
  // rest into solvedSides: count columns of numNodes() values that meet the
  // rows transferRows solved; with contacts, what their rows miss into
  // contactValues (ScaledSingularPart::addSourceSides). false, with all
  // untouched, when the source is not close enough to the interface to have
  // a singular part.
  bool addSingularParts(const Vec3& source, const Vec3* moments, int count, bool modified,
                        double* u, std::vector<double>* solvedSides,
                        const std::vector<ScaledSingularPart::Contact>* contacts = nullptr,
                        double* contactValues = nullptr);
  // With the singular part, for count dipoles of the given moments at one
  // position: adds what the elements miss of its secondary magnetic field
  // at the probes into signals (count columns of probes.size() values).
  // false, with signals untouched, when the source has no singular part.
  bool addSingularFields(const Vec3& source, const Vec3* moments, int count,
                         const std::vector<SingularPart::Probe>& probes, double* signals) const;
  bool hasSingularPart() const { return singularPart_ != nullptr; }
  // Whether the equations asked for solve through the inner problem: the
  // modified ones, at an interface that leaves something to isolate.
  bool usesInnerProblem(bool modified);
  bool hasSolvedSide(bool modified);
  // Overwrites count rows of weights over the node potentials (numNodes()
  // values each, row after row) with their transfer rows (numSourceNodes()
  // values each): for every dipole, weights . potentials equals transfer .
  // its source side at the source nodes, plus solved . solvedSide with a
  // solved side. One solve with the transposed coefficient matrix, which
  // gives solved (count rows of numNodes(), when asked for) and, with the
  // modified equations, one with the transposed inner matrix. Of a shared
  // model only the first process's rows are read and written (count is the
  // same on every process). innerWeights, through the inner problem only
  // (usesInnerProblem): weights over the inner potentials (numSourceNodes()
  // values each) of the last innerWeights->size() / numSourceNodes() rows,
  // which their transfer rows take as well.
  void transferRows(std::vector<double>& rows, int count, bool modified,
                    std::vector<double>* solved = nullptr,
                    const std::vector<double>* innerWeights = nullptr);
  // Why the potentials or transfer rows solved so far are less accurate
  // than asked (a compressed matrix's solve that did not converge): empty
  // when they are as asked. Kept past releaseFactorizations.
  const std::string& solveFailure() const { return solveFailure_; }
  // Releases the factorizations and the matrices beside them once the
  // transfer rows are made; the model then serves numSourceNodes,
  // sourceMesh and the singular part only.
  void releaseFactorizations();
  // The rule points of the element integration; set by prepare.
  const GPStore& rulePoints() const { return *store_; }

 private:
  void setUp(const ForwardSettings& settings, bool mayShare);
  bool sharesRows(const ForwardSettings& settings) const;
  void modifiedRightHandSides(const std::vector<Dipole>& dipoles, std::vector<double>& columns,
                              DipoleColumns& innerPotentials);
  std::vector<double> innerSolutions(const std::vector<Dipole>& dipoles,
                                     std::vector<std::vector<double>>& wholeMissed);
  int factorize(ForwardFailure& failure);
  int factorizeInnerMatrix(ForwardFailure& failure);
  void makeSingularPart(const ForwardSettings& settings);
  void addInterfacePartByIdentity(DFVector& rhs, DFVector& phi3, const DFVector& w,
                                  const InterfaceWeights& weights);
  std::vector<SingularPart::Probe> sensorProbes() const;
  void rightHandSides(const std::vector<Dipole>& dipoles, bool modified,
                      std::vector<double>& columns, DipoleColumns& innerPotentials);
  // Whether prepare made and factorized the coefficient matrix's system.
  bool factorized() const {
    return matrices_ && matrices_->system && matrices_->system->factorized();
  }
  LinearSystem& system() { return *matrices_->system; }
  // Keeps the coefficient matrix's first solve failure.
  void noteSolveFailure();
  InnerProblem& inner() { return matrices_->inner; }

  BEMesh& mesh_;
  int interface_ = -1;
  matRow* sensors_ = nullptr;
  std::unique_ptr<GPStore> store_;
  // This process's rows of the whole mesh's matrices: shared when the
  // processes share them (sharesRows), else all of them.
  RowShare rows_ = {0, 0, false};
  // The matrices as prepare built or read them: the coefficient matrix's
  // system, the field matrix and the inner problem, whose inner matrix
  // moves into innerSystem_ to be factorized, and whose interface columns
  // are none for transfer rows alone of matrices computed in memory.
  std::unique_ptr<ModelMatrices> matrices_;
  std::unique_ptr<LinearSystem> innerSystem_;
  std::string solveFailure_;
  std::unique_ptr<ScaledSingularPart> singularPart_;  // with settings.singularPart
};

#endif
