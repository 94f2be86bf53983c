// The inputs that surfcoef, surfsolve and surflead check alike: the
// interface of -o, and the scans behind the checks that refuse a model
// before a computation (a node without conductivity, an interface whose
// nodes are not numbered first). The model itself is loaded by
// engine/bem_engine_setup.h.
//
// Owns no state. Each program words its own refusals; the texts here are
// those the programs word alike, returned for the caller to print.
#ifndef SURFCOEF_RUN_INPUTS_H
#define SURFCOEF_RUN_INPUTS_H

#include <string>

#include "mesh/bemmesh.h"

// The 0-based interface boundary of an -o value (1: the outermost boundary;
// values beyond the last boundary select the last one), or -1 when the
// modified equations are off: a value below 1, or a mesh of one boundary.
int interfaceBoundary(const BEMesh& mesh, long value);

// The first node (of a mesh or a sub-mesh) whose matrix row or dipole
// potential would divide by 0, or -1: the fill divides by the node's
// conductivity sum, the potential by its average conductivity.
int firstNodeWithoutConductivity(BEMesh& mesh);

// The inner mesh of an interface must number the interface's nodes first
// (as a mesh numbered boundary by boundary does): the first node among its
// first numBndNodes(0) that does not lie on the interface, or -1.
int firstMisnumberedInterfaceNode(BESubMesh& inner);
// The refusal of that node (0-based in inner) at interface iface (0-based
// boundary of the whole mesh).
std::string misnumberedInterfaceMessage(BESubMesh& inner, int node, int iface);

#endif
