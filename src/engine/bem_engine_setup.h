// The set-up that every run on a model shares (surfcoef, surfsolve,
// surflead): the mesh loaded with its summary line, its element type, and
// the "region=conductivity" arguments applied to its region table. The mesh
// starts with kDefaultConductivity (mesh/bemmesh.h).
//
// Owns no state. Each program words its own failures; the texts here are
// those the programs word alike, returned for the caller to print.
#ifndef SURFCOEF_BEM_ENGINE_SETUP_H
#define SURFCOEF_BEM_ENGINE_SETUP_H

#include <string>
#include <vector>

#include "mesh/bemmesh.h"

// The mesh and the conductivity arguments of a run; the strings are
// borrowed from the command line.
struct ModelArguments {
  const char* meshName = nullptr;
  // "region=conductivity" arguments, applied in order.
  char* const* conductivities = nullptr;
  int numConductivities = 0;
};

// How loading a model ended.
enum class ModelStatus {
  kLoaded,
  // The mesh files could not be loaded; the loader has printed why.
  kMeshNotLoaded,
  // The element type or a conductivity argument is refused: the reason is
  // in error.
  kRefused,
};

// Applies one "region=conductivity" argument, printing "Setting Sigma R to
// S": 0 applied, 1 refused.
int setSigma(BEMesh& mesh, char* data);

// Applies the "region=conductivity" arguments in order with setSigma.
// Returns 0; 1 at the first refusal, with "Failed to set sigma for
// argument: ARG" in error (the arguments before it stay applied).
int applyConductivityArguments(BEMesh& mesh, char* const* args, int count, std::string& error);

// The conducting regions (1..19) that a boundary of the mesh names and
// none of the count "region=conductivity" arguments sets, in increasing
// order. Region 0 is the outside, which conducts nothing whatever the
// arguments say.
std::vector<int> regionsWithoutArgument(const BEMesh& mesh, char* const* args, int count);

// 0 for the element types that have shape functions (3- and 6-node
// triangles); 1 with the refusal in error for any other.
int checkElementType(const BEMesh& mesh, std::string& error);

// Loads the mesh NAME (NAME.bei, .bee, .bec), prints its summary line
// "Mesh loaded: ..." and refuses an element type without shape functions.
ModelStatus loadMesh(BEMesh& mesh, const char* name, std::string& error);

// loadMesh, then the conductivity arguments (applyConductivityArguments).
ModelStatus loadModel(BEMesh& mesh, const ModelArguments& model, std::string& error);

#endif
