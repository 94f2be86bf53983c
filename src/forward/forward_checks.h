// Checks that refuse a forward computation whose result could only be
// infinite, undefined or wrong, before any matrix is built. Each returns 0,
// or 1 with a one-line refusal in error that names nodes, boundaries and
// dipoles by their 1-based numbers in the files.
#ifndef SURFCOEF_FORWARD_CHECKS_H
#define SURFCOEF_FORWARD_CHECKS_H

#include <string>
#include <vector>

#include "geometry/vec3.h"
#include "linalg/matrow.h"
#include "mesh/bemmesh.h"
#include "readers/dipole.h"

// Every node needs a non-zero conductivity on at least one side.
int checkConductivities(BEMesh& mesh, std::string& error);
// The modified equations at interface (0-based boundary) need the nodes
// numbered boundary by boundary and every node of the inner mesh, whose
// outside is set to 0, a non-zero conductivity.
int checkInterface(BEMesh& mesh, int interface, std::string& error);
// Dipoles must be finite, off every node and, with an interface, inside it.
int checkDipoles(BEMesh& mesh, const std::vector<Dipole>& dipoles, int interface,
                 std::string& error);
// With sensors (one row x, y, z per sensor): dipoles must lie off every
// sensor, where their field is infinite.
int checkDipolesOffSensors(const std::vector<Dipole>& dipoles, const matRow& sensors,
                           std::string& error);
// The first node (0-based) exactly at the position, or -1.
int nodeAtPosition(BEMesh& mesh, const Vec3& p);
// The solid angle that the corner triangles of a boundary subtend at the
// dipole's position: 4 pi inside the closed surface, 0 outside.
double boundarySolidAngle(BEMesh& mesh, int boundary, const Dipole& dip);

#endif
