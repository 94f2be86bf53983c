// The checks of a loaded model that catch a user's mistakes before the long
// work: a conducting region left at the default conductivity, a mesh that
// surfcheck calls unsound, coordinates that look like millimetres. The
// programs (surfsolve, surflead) and the Python package word them alike.
#ifndef SURFCOEF_FORWARD_MODEL_CHECKS_H
#define SURFCOEF_FORWARD_MODEL_CHECKS_H

#include <string>

#include "engine/bem_engine_setup.h"
#include "mesh/bemmesh.h"
#include "mesh/meshcheck.h"

// Every conducting region that a boundary names needs its own
// "region=conductivity" argument: the default (kDefaultConductivity) is
// right for no tissue, and a forgotten one gives plausible but wrong
// numbers. 0, or 1 with the refusal naming the regions.
int checkEveryRegionConducts(const BEMesh& mesh, const ModelArguments& model, std::string& error);

// surfcheck's verdict on a report with faults: its summary, then its fault
// lines, for the caller to put after its own words ("... is not a sound
// head model: ").
std::string meshFaultsText(const MeshReport& report);

// surfcheck's checks (checkMesh): 0 for a sound mesh, 1 with "The mesh NAME
// is not a sound head model: " and meshFaultsText, or with the memory the
// checks could not get.
int checkMeshSound(BEMesh& mesh, const char* name, std::string& error);

// The outer surface's largest extent (m) beyond which the coordinates are
// taken for millimetres. A head measured in metres spans about 0.2 m and
// the test spheres of radius 1 span 2; in millimetres a head spans 150 to
// 200 "m". 3 m is far above the one and far below the other.
constexpr double kLargestExtentInMetres = 3.0;

// The words of a warning (one line, no line end, no "Warning: ") when the outer surface spans more than
// kLargestExtentInMetres along x, y or z; empty otherwise.
std::string millimetresWarning(BEMesh& mesh);

#endif
