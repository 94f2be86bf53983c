// Checks that refuse a forward computation whose result could only be
// infinite, undefined or wrong, before any matrix is built. Each returns 0,
// or 1 with the refusal in error that names nodes, boundaries and dipoles by
// their 1-based numbers in the files (one line, or for the dipoles the
// lines of refused_records.h).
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
// Where the dipoles of a list stand, for refusals: the file's name and the
// line of each dipole in it (from 1).
struct DipoleLines {
  std::string fileName;
  std::vector<long> lines;
};

// Dipoles must be finite, off every node and, with an interface, inside it.
int checkDipoles(BEMesh& mesh, const std::vector<Dipole>& dipoles, const DipoleLines& where,
                 int interface, std::string& error);
// With sensors (one row x, y, z per sensor): dipoles must lie off every
// sensor, where their field is infinite.
int checkDipolesOffSensors(const std::vector<Dipole>& dipoles, const matRow& sensors,
                           std::string& error);
// The first node (0-based) exactly at the position, or -1.
int nodeAtPosition(BEMesh& mesh, const Vec3& p);
// The solid angle that a boundary subtends at point: 4 pi inside the closed
// surface, 0 outside. Flat triangles are summed as they are; 6-node elements
// as the curved surfaces their shape functions make: their corner triangles
// plus the lenses between the elements and their corner triangles, 4 pi for
// each that holds the point (geometry/curved_solid_angle.h), so that a point
// there is judged by the element. Away from the lenses the sum is that of
// the corner triangles, to the bit.
double boundarySolidAngle(BEMesh& mesh, int boundary, const Vec3& point);
// Whether point lies inside the boundary, for every check that asks: the
// solid angle is 4 pi inside and 0 outside, and half-way tells them apart
// with a wide margin for rounding.
bool insideBoundary(BEMesh& mesh, int boundary, const Vec3& point);

#endif
