// Forward solutions for current dipoles on a boundary element mesh: the
// coefficient matrices built in memory or read from surfcoef's files, one LU
// factorization of the coefficient matrix shared by all dipoles, the node
// potentials, and with magnetic sensors the total magnetic field.
//
// Units: lengths in m, dipole moments in A m, conductivities in S/m,
// potentials in V, magnetic fields in T.
//
// Messages go to standard output as whole lines; operations that can fail
// print why and return 1 (0 on success).
//
// A model with the isolated problem approach holds the engine's process-wide
// ipaState while it lives and empties it when it is destroyed, so at most one
// such model exists at a time. The mesh must outlive its model.
#ifndef SURFCOEF_FORWARD_SOLVE_H
#define SURFCOEF_FORWARD_SOLVE_H

#include <memory>
#include <string>
#include <vector>

#include "integration/gausspoint.h"
#include "linalg/matrow.h"
#include "mesh/bemmesh.h"
#include "readers/dipole.h"

// ---- Command line -----------------------------------------------------------

// Runs surfsolve; the exit status: 0 when every output file was written.
int surfsolveMain(int argc, char** argv);

// ---- Matrix files -----------------------------------------------------------

// Reads name.ext into matrix: the file must hold exactly numRows() lines of
// exactly numCols() finite numbers each, and nothing after them.
int readMatrixExact(matRow& matrix, const std::string& name, const char* ext);

// ---- Checks before a computation --------------------------------------------

// Shape functions exist for 3- and 6-node triangles only.
int checkElementType(BEMesh& mesh);
// Every node needs a non-zero conductivity on at least one side.
int checkConductivities(BEMesh& mesh);
// The modified equations at interface (0-based boundary) need the nodes
// numbered boundary by boundary and every node of the inner mesh, whose
// outside is set to 0, a non-zero conductivity.
int checkInterface(BEMesh& mesh, int interface);
// Dipoles must be finite, off every node and, with an interface, inside it.
int checkDipoles(BEMesh& mesh, const std::vector<Dipole>& dipoles, int interface);
// The solid angle that the corner triangles of a boundary subtend at the
// dipole's position: 4 pi inside the closed surface, 0 outside.
double boundarySolidAngle(BEMesh& mesh, int boundary, const Dipole& dip);

// ---- Dense coefficient system -------------------------------------------------

// A square matrix in one block of memory, row after row, which the engine
// fills through a matRow view, then factorized in place by LAPACK (dgetrf)
// and used for any number of right-hand sides (dgetrs). The row-major block
// is the transpose in LAPACK's column-major layout, so the solve runs the
// transposed form and no second copy of a large matrix is needed.
class DenseSystem {
 public:
  explicit DenseSystem(int n);
  ~DenseSystem();
  DenseSystem(const DenseSystem&) = delete;
  DenseSystem& operator=(const DenseSystem&) = delete;

  int size() const { return n_; }
  // The matrix before factorize(); afterwards its entries are the factors.
  matRow& matrix() { return *view_; }
  // 0, or 1 with a message when the matrix is singular.
  int factorize();
  bool factorized() const { return factorized_; }
  // Overwrites count right-hand sides, each n values one after the other,
  // with the solutions of A x = b.
  void solve(std::vector<double>& columns, int count) const;

 private:
  int n_;
  bool factorized_ = false;
  std::vector<double> values_;
  std::vector<int> pivots_;
  std::vector<DFVector> rowViews_;
  std::vector<DFVector*> rowTable_;
  std::unique_ptr<matRow> view_;
};

// ---- Forward model --------------------------------------------------------------

enum class MatrixSource {
  kCorrected,  // computed in memory with the vertex solid-angle correction
  kAsWritten,  // computed in memory as surfcoef writes them
  kFiles,      // read from surfcoef's files, which carry no correction
};

struct ForwardSettings {
  MatrixSource source = MatrixSource::kCorrected;
  // Base name of surfcoef's files (kFiles): .cmt; with an interface also
  // .dmt and .imt; with sensors .Hmt.
  std::string matrixName;
  // 0-based interface boundary of the isolated problem approach, -1: none.
  // Needs a mesh of at least two boundaries.
  int interface = -1;
  // Sensor positions, one row (x, y, z) per sensor, owned by the caller;
  // null: no magnetic field.
  matRow* sensors = nullptr;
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

class ForwardModel {
 public:
  explicit ForwardModel(BEMesh& mesh);
  ~ForwardModel();
  ForwardModel(const ForwardModel&) = delete;
  ForwardModel& operator=(const ForwardModel&) = delete;

  // Builds or reads the matrices the settings ask for and factorizes the
  // coefficient matrix; called once.
  int prepare(const ForwardSettings& settings);
  bool hasInterface() const { return interface_ >= 0; }
  bool hasSensors() const { return sensors_ != nullptr; }
  int numSensors() const;

  // Node potentials (rows: nodes) of every dipole, with the modified
  // equations of the interface or with the plain ones. The coefficient
  // matrix is the same for both, so one prepared model serves either.
  void solvePotentials(std::vector<Dipole>& dipoles, bool modified, DipoleColumns& potentials);
  // Total field at the sensors (row 3 l + m: component m of sensor l): the
  // primary field of each dipole plus the secondary field of its potentials.
  void totalField(const std::vector<Dipole>& dipoles, const DipoleColumns& potentials,
                  DipoleColumns& field);

 private:
  int computeMatrices(bool correct);
  int readMatrices(const std::string& name);
  int isolateInterface();
  void rightHandSides(std::vector<Dipole>& dipoles, bool modified, std::vector<double>& columns,
                      DipoleColumns& innerPotentials);

  BEMesh& mesh_;
  int interface_ = -1;
  matRow* sensors_ = nullptr;
  std::unique_ptr<GPStore> store_;
  std::unique_ptr<DenseSystem> system_;
  std::unique_ptr<matRow> fieldMatrix_;  // H: nodes x 3 sensors
};

// ---- Output files -------------------------------------------------------------

// Writes outName.pot (one row per node, one column per dipole) and, with a
// field, outName.bfd (one row per sensor, Bx By Bz for each dipole), in the
// matrix file layout. Each file is written as NAME.tmp and renamed only when
// every file is complete; on failure no file is created or replaced.
int writeSolutionFiles(const std::string& outName, const DipoleColumns& potentials,
                       const DipoleColumns* field);

#endif
