// The matrix engine: the command-line driver, the quadrature rules and the
// element integration, assembly of the coefficient matrix, the isolated
// problem approach, dipole right-hand sides, and matrix and vector files.
//
// Process-wide state (one thread, no lock): activeRule, collocation,
// ipaState, computeCoefficientTimer, and the engine's matrix path buffer.
#ifndef SURFCOEF_BEM_ENGINE_H
#define SURFCOEF_BEM_ENGINE_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "distributed/process_group.h"
#include "engine/inner_problem.h"
#include "geometry/constants.h"
#include "geometry/triangle_rules.h"
#include "integration/element_points.h"
#include "integration/gausspoint.h"
#include "linalg/dvector.h"
#include "linalg/matrow.h"
#include "mesh/bemmesh.h"
#include "readers/dipole.h"
#include "timing/timer.h"

// ---- Command-line driver --------------------------------------------------

// Runs surfcoef: set-up, one computation, exit status.
int surfcoefMain(int argc, char** argv);

// ---- Matrix files (name.ext, text, one line per row) -----------------------

// saveMatrixRows of all rows of the matrix.
int saveMatrix(matRow& matrix, const char* name, const char* ext);
// 0 when the whole matrix reached the file, 1 otherwise (reported): a
// matrix with an entry that is not a finite number is not saved. The file is
// written to a temporary of its own and renamed into place when complete.
// Collective for a shared share (rows held as rows 0 .. of share): all
// processes write the one temporary together, the first one renames it (or
// holds it) and prints the lines, the failure of the lowest-ranked process
// that failed. The same status on every holder.
int saveMatrixRows(matRow& share, const RowShare& rows, const char* name, const char* ext);
// Process-wide: from holdMatrixFiles on, saveMatrix leaves each complete
// matrix in its temporary until commitHeldMatrices renames them all into
// place (0, or 1 after reporting the rename that failed; the files after it
// are not replaced) or discardHeldMatrices removes them. A run that fails
// part-way so replaces none of its files.
void holdMatrixFiles();
int commitHeldMatrices();
void discardHeldMatrices();
// Returns only on success; ends the process with status 1 otherwise.
void loadMatrix(matRow& matrix, const char* name, const char* ext);
// A new matrix of shape's size read from the file (the caller owns it), or
// null on any failure.
matFullRowStatic* loadNewMatrix(const matRow& shape, const char* name, const char* ext);
// Whether name.ext fits the engine's matrix path buffer.
bool matrixPathFits(const char* name, const char* ext);
// Whether everything written to the stream reached its file: no write
// error, and the final flush and the close succeeded. Closes the stream.
bool closeWritten(FILE* file);
// A zeroed rows x cols matrix (the caller owns it), or null when it cannot
// be allocated.
matFullRowStatic* newMatrixOrNull(int rows, int cols);
// "Failed to allocate the R x C <what>": the report of a failed allocation.
std::string allocationFailure(int rows, int cols, const char* what);

// ---- Quadrature rules -------------------------------------------------------

// The rules' rows (kRule13, kRule3) are geometry's (geometry/triangle_rules.h),
// which the mesh checks share.

// The rule the element integration uses; no rule until createGPStore.
extern QuadratureRule activeRule;

// Creates the store of the 3-point rule (npoints 3) or the 13-point rule
// (any other value) for the mesh's element type and makes it the activeRule.
GPStore* createGPStore(BEMesh& mesh, int npoints);

// ---- Element integration ----------------------------------------------------

// Inputs of integrateElement, set by the fill before each call.
struct CollocationContext {
  double* elemX;
  double* elemY;
  double* elemZ;
  double sigDiff;
  double sigSum;
  double fieldX;
  double fieldY;
  double fieldZ;
};
extern CollocationContext collocation;

// The refinement of the sub-triangles is integration's (integration/refinement.h).
void integrateElement(matRow& target, BEMesh& mesh, int nd, int e, double xi0, double eta0,
                      double dxi, double deta, int depth);
void sizeAndDistance(int nodes, double xi0, double eta0, double dxi, double deta, double& size,
                     double& dist);

// ---- Coefficient matrix -----------------------------------------------------

// "Compute Coefficient Matrix", created during static initialisation.
extern Timer* computeCoefficientTimer;

// Adds B into matrix: fillMatrixRows of all rows.
int fillMatrix(matRow& matrix, BEMesh& mesh, bool correctSolidAngles = false);
void setupMatrix(matRow& mat);
// Collective for a shared share: adds B's rows of the share into share,
// held as its rows 0 ..; the first process prints the progress lines of all
// rows. correctSolidAngles applies correctVertexSolidAnglesRows after the
// fill; 1 when it was asked for and refused, 0 otherwise. Shares begin at
// multiples of kFillRowGranule. A matrix of all rows that the mesh does not
// fit gets every add in turn, which stops at the first entry outside it.
constexpr int kFillRowGranule = 8;
int fillMatrixRows(matRow& share, BEMesh& mesh, const RowShare& rows,
                   bool correctSolidAngles = false);
// setupMatrix for the rows firstRow .. of a square matrix, held as rows
// 0 .. of share.
void setupMatrixRows(matRow& share, int firstRow);
// Adds to each diagonal entry of a filled matrix (before setupMatrix) what
// the node's row over its own boundary lacks of the exact sum sigDiff /
// sigSum. Each node must lie on one boundary only: otherwise it prints why
// and returns 1 without changing the matrix.
int correctVertexSolidAngles(matRow& filled, BEMesh& mesh);
// correctVertexSolidAngles for the rows firstRow .. of a filled square
// matrix, held as rows 0 .. of share.
int correctVertexSolidAnglesRows(matRow& share, BEMesh& mesh, int firstRow);
// The boundary of each node, or -1 for a node on several boundaries.
std::vector<int> soleBoundaries(BEMesh& mesh);
// 0 on success, 1 when the save (or an asked-for solid-angle correction)
// failed; the computation still completes. With loadName:
// loadCoefficientMatrix; otherwise computeCoefficientMatrixRows of all rows.
int computeCoefficientMatrix(BEMesh& mesh, matRow& matrix, GPStore& store, const char* loadName,
                             const char* saveName, bool correctSolidAngles = false);
// Reads the set-up matrix from loadName.cmt, timed as the computation, and
// prints its statistics line; 0 (a failed read ends the process).
int loadCoefficientMatrix(matRow& matrix, const char* loadName);
// Collective for a shared share: the fill, set-up and save (none for a null
// saveName) of the rows of the share, held as rows 0 .. of share, and the
// statistics line of the whole matrix.
int computeCoefficientMatrixRows(BEMesh& mesh, matRow& share, const RowShare& rows,
                                 const char* saveName, bool correctSolidAngles = false);
void fillMatrixFixed(matRow& matrix, BEMesh& mesh, GPStore& store);
// Prints "<label>: %d/%d entries in %d bytes" with 64-bit counts.
void printMatrixStats(const char* label, matRow& matrix);
// Collective for a shared share: printMatrixStats of the whole matrix whose
// rows the holders' shares hold, by the one that speaks for them.
void printMatrixStatsOfShares(const char* label, matRow& share, const RowShare& rows);

// ---- Isolated problem approach ----------------------------------------------

// The functions below that take a state fill or read the caller's inner
// problem (engine/inner_problem.h); the others use surfcoef's process-wide
// one, ipaState, whose objects live until the process ends.
using IpaState = InnerProblem;
// surfcoef's process-wide inner problem.
extern IpaState ipaState;

// Sets the empty state's imesh to boundaries iface to the last of mesh and
// prints its "Inner boundary" line; savedOuterSig keeps the conductivity
// outside the interface, which the inner mesh sets to 0. Returns 0; 1 when
// no region is free for conductivity 0 (the inner mesh keeps the true one).
int makeInsulatedInnerMesh(IpaState& state, BEMesh& mesh, int iface);
// Allocates the state's zeroed imat and Bsub in the shapes of its imesh.
// Returns 0, or 1 with allocationFailure's text in error.
int allocateIpaMatrices(IpaState& state, BEMesh& mesh, std::string& error);

// The inner mesh's rows that a process holds beside rows of the whole
// mesh's: its own share of them when the processes share the rows, all of
// them otherwise.
RowShare innerRowsBeside(const RowShare& rows, const BESubMesh& imesh);

// computeInnerMatrix's result when a matrix of the state could not be
// allocated.
constexpr int kIpaOutOfMemory = 2;

// 0 on success, 1 when a save failed (the computation still completes). A
// mesh that cannot be isolated only warns: its matrices are computed with
// the true conductivity outside the interface and saved. correctSolidAngles applies
// correctVertexSolidAngles to both fills (before the interface columns are
// taken); it fails like a save when a mesh does not allow it. A state that
// is not empty is left as it is ("Already initialized!"). kIpaOutOfMemory,
// with the report in error, when a matrix could not be allocated; the
// objects created so far are in the state.
int computeInnerMatrix(IpaState& state, BEMesh& mesh, matRow& matrix, int iface,
                       const char* loadName, const char* saveName, int loadInverse,
                       bool correctSolidAngles, std::string& error);
// The above on ipaState; ends the process with status 1 when a matrix
// cannot be allocated. store is not used.
int computeInnerMatrix(BEMesh& mesh, matRow& matrix, GPStore& store, int iface,
                       const char* loadName, const char* saveName, int loadInverse,
                       bool correctSolidAngles = false);

// Collective for a shared share: the fills, corrections, set-ups and saves
// of computeInnerMatrix (without loads) for the rows of the process's
// shares: of the whole mesh's matrix and Bsub the rows of rows, held as rows
// 0 .. of share and of the state's Bsub, and of the inner matrix its own
// share of the inner mesh's nodes (ownRowShare; all of them for a share
// that is not shared), held in the state's imat. The empty state's matrices
// are allocated in the shapes of the shares; when one cannot be on some
// process, kIpaOutOfMemory on every process with the lowest-ranked report
// in error. Each share must have rows. computeInnerMatrix is this for all
// rows, with its loads.
int computeInnerMatrixRows(IpaState& state, BEMesh& mesh, matRow& share, const RowShare& rows,
                           int iface, const char* saveName, std::string& error,
                           bool correctSolidAngles = false);

// ---- Dipole potentials and right-hand sides ---------------------------------

void addPotunbound(DFVector& pot, BEMesh& mesh, Dipole& dip, double scale);
void setPotunbound(BEMesh& mesh, DFVector& pot, Dipole& dip);
void addMultiLayerRHS(DFVector& rhs, DFVector& phi3, BEMesh& mesh, BESubMesh& imesh,
                      matRow& imat, matRow& Bsub, Dipole& dip, double sigma, int inverse);
// The two parts that addMultiLayerRHS adds to a right-hand side from the
// inner solution w of a dipole, for callers that solve the inner problems
// themselves and whose processes may hold rows of Bsub each: to rows firstRow .. of rhs, g times the rows of Bsub held as
// rows 0 .. of BsubRows applied to w; then, once, the inner solution at
// the inner mesh's nodes, -a times it at the interface nodes of rhs and
// itself in phi3 (g and a: the columns and nodes of interfaceWeights).
void addInterfaceColumnsPart(DFVector& rhs, matRow& BsubRows, int firstRow, const DFVector& w,
                             double g);
void addInnerSolutionPart(DFVector& rhs, DFVector& phi3, BESubMesh& imesh, const DFVector& w,
                          double a);
// The modified equations' weights at an interface with conductivity sigma
// outside and innerSigBnd(0) of imesh inside: beta, their ratio; columns,
// beta / (beta - 1), of the interface columns; nodes, beta / (beta + 1), of
// the inner solution at the interface nodes. beta == 1 leaves nothing to
// isolate.
struct InterfaceWeights {
  double beta;
  double columns;
  double nodes;
};
InterfaceWeights interfaceWeights(BESubMesh& imesh, double sigma);
// The right-hand side of the modified equations from the given state.
void computeDipoleRHS(const IpaState& state, BEMesh& mesh, DFVector& rhs, DFVector& phi3,
                      Dipole& dip);
// The above from ipaState.
void computeDipoleRHS(BEMesh& mesh, DFVector& rhs, DFVector& phi3, Dipole& dip);
int readVector(const char* path, DFVector* v);
int writeVector(const char* path, DFVector* v);

#endif
