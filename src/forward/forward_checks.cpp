// Checks that refuse a forward computation whose result could only be
// infinite, undefined or wrong, before any matrix is built. Messages name
// nodes, boundaries and dipoles by their 1-based numbers in the files.
#include <cmath>
#include <cstdio>

#include "engine/bem_engine.h"
#include "forward/forward_solve.h"
#include "geometry/constants.h"
#include "geometry/solid_angle.h"
#include "geometry/vec3.h"

namespace {

Vec3 nodePosition(BEMesh& mesh, int nd) {
  Vec3 p;
  mesh.getNodeCoord(nd, p.x, p.y, p.z);
  return p;
}

// The fill divides by the node's conductivity sum and the dipole potential
// by its average conductivity: either being 0 leaves the node undefined.
bool hasNoConductivity(BEMesh& mesh, int nd) {
  return mesh.averageSigNode(nd) == 0.0 || mesh.innerSigNode(nd) + mesh.outerSigNode(nd) == 0.0;
}

bool isFinite(const Dipole& dip) {
  const double values[] = {dip.x, dip.y, dip.z, dip.qx, dip.qy, dip.qz};
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The first node at the dipole's position, or -1.
int nodeAtDipole(BEMesh& mesh, const Dipole& dip) {
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    double x, y, z;
    mesh.getNodeCoord(nd, x, y, z);
    if (x == dip.x && y == dip.y && z == dip.z) return nd;
  }
  return -1;
}

// The modified right-hand side reads the interface columns and the inner
// solution in the inner mesh's numbering, which puts the interface nodes
// first only when the mesh numbers its nodes boundary by boundary.
int checkInterfaceNumbering(BESubMesh& inner, int interface) {
  if (inner.numBoundaries() == 1) return 0;
  for (int k = 0; k < inner.numBndNodes(0); ++k) {
    if (inner.m_bndinfo[k] & 1) continue;
    std::printf("Node %d comes before the last node of boundary %d but does not lie on it: the "
                "modified equations need the nodes numbered boundary by boundary\n",
                inner.getForwardMapping(k) + 1, interface + 1);
    return 1;
  }
  return 0;
}

}  // namespace

int checkElementType(BEMesh& mesh) {
  if (mesh.nodesPerElem() == 3 || mesh.nodesPerElem() == 6) return 0;
  std::printf("Elements of %d nodes are not supported (only 3- and 6-node triangles)\n",
              mesh.nodesPerElem());
  return 1;
}

int checkConductivities(BEMesh& mesh) {
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    if (!hasNoConductivity(mesh, nd)) continue;
    std::printf("Node %d has conductivity 0 on both sides: its potential is not defined\n",
                nd + 1);
    return 1;
  }
  return 0;
}

int checkInterface(BEMesh& mesh, int interface) {
  ALWAYS_ASSERT(interface>=0 && interface<mesh.numBoundaries());
  BESubMesh inner(mesh, interface, mesh.numBoundaries());
  if (checkInterfaceNumbering(inner, interface) != 0) return 1;
  inner.setOuterSigBnd(0, 0.0);
  for (int k = 0; k < inner.numNodes(); ++k) {
    if (!hasNoConductivity(inner, k)) continue;
    std::printf("Node %d has conductivity 0 on both sides once the outside of boundary %d is set "
                "to 0: the modified equations are not defined\n",
                inner.getForwardMapping(k) + 1, interface + 1);
    return 1;
  }
  return 0;
}

double boundarySolidAngle(BEMesh& mesh, int boundary, const Dipole& dip) {
  ALWAYS_ASSERT(boundary>=0 && boundary<mesh.numBoundaries());
  // The corners of a 6-node element are its nodes 0, 2 and 4.
  const int step = mesh.nodesPerElem() == 6 ? 2 : 1;
  const Vec3 o = position(dip);
  const BEBoundary& bnd = mesh.m_bndlist[boundary];
  double total = 0.0;
  for (int e = bnd.first_elem; e < bnd.first_elem + bnd.num_elem; ++e) {
    total += triangleSolidAngle(nodePosition(mesh, mesh.elemNode(e, 0)),
                                nodePosition(mesh, mesh.elemNode(e, step)),
                                nodePosition(mesh, mesh.elemNode(e, 2 * step)), o);
  }
  return total;
}

int checkDipoles(BEMesh& mesh, const std::vector<Dipole>& dipoles, int interface) {
  for (size_t d = 0; d < dipoles.size(); ++d) {
    const Dipole& dip = dipoles[d];
    const int number = static_cast<int>(d) + 1;
    if (!isFinite(dip)) {
      std::printf("Dipole %d has a position or moment that is not a finite number\n", number);
      return 1;
    }
    int nd = nodeAtDipole(mesh, dip);
    if (nd >= 0) {
      std::printf("Dipole %d lies on node %d: its potential there is infinite\n", number, nd + 1);
      return 1;
    }
    // The solid angle is 4 pi inside and 0 outside; half-way tells them
    // apart with a wide margin for the discretisation.
    if (interface >= 0 && !(boundarySolidAngle(mesh, interface, dip) > kTwoPi)) {
      std::printf("Dipole %d does not lie inside boundary %d, the interface of the modified "
                  "equations\n",
                  number, interface + 1);
      return 1;
    }
  }
  return 0;
}
