// Checks that refuse a forward computation whose result could only be
// infinite, undefined or wrong, before any matrix is built. Messages name
// nodes, boundaries and dipoles by their 1-based numbers in the files.
#include "forward/forward_checks.h"

#include "engine/run_inputs.h"
#include "forward/refused_records.h"
#include "geometry/constants.h"
#include "geometry/curved_solid_angle.h"
#include "geometry/solid_angle.h"
#include "geometry/vec3.h"

namespace {

Vec3 nodePosition(BEMesh& mesh, int nd) {
  Vec3 p;
  mesh.getNodeCoord(nd, p.x, p.y, p.z);
  return p;
}

bool isFinite(const Dipole& dip) {
  const double values[] = {dip.x, dip.y, dip.z, dip.qx, dip.qy, dip.qz};
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

int nodeAtDipole(BEMesh& mesh, const Dipole& dip) { return nodeAtPosition(mesh, position(dip)); }

// The first sensor at the dipole's position, or -1.
int sensorAtDipole(const matRow& sensors, const Dipole& dip) {
  for (int l = 0; l < sensors.numRows(); ++l) {
    if (sensors.get(l, 0) == dip.x && sensors.get(l, 1) == dip.y && sensors.get(l, 2) == dip.z) {
      return l;
    }
  }
  return -1;
}

}  // namespace

int nodeAtPosition(BEMesh& mesh, const Vec3& p) {
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    double x, y, z;
    mesh.getNodeCoord(nd, x, y, z);
    // Exact comparison without a tolerance: a point a rounding error away from a node does not
    // match, and a NaN coordinate matches nothing.
    if (x == p.x && y == p.y && z == p.z) return nd;
  }
  return -1;
}

int checkConductivities(BEMesh& mesh, std::string& error) {
  const int nd = firstNodeWithoutConductivity(mesh);
  if (nd < 0) return 0;
  error = "Node " + std::to_string(nd + 1) +
          " has conductivity 0 on both sides: its potential is not defined";
  return 1;
}

// Builds the inner mesh from the interface and the boundaries after it, then tests its numbering
// before its conductivities. Only the first offending node is reported.
int checkInterface(BEMesh& mesh, int interface, std::string& error) {
  ALWAYS_ASSERT(interface>=0 && interface<mesh.numBoundaries());
  BESubMesh inner(mesh, interface, mesh.numBoundaries());
  // The modified right-hand side reads the interface columns and the inner
  // solution in the inner mesh's numbering.
  const int misnumbered = firstMisnumberedInterfaceNode(inner);
  if (misnumbered >= 0) {
    error = misnumberedInterfaceMessage(inner, misnumbered, interface);
    return 1;
  }
  // The inner mesh starts at the interface, so its boundary 0 is the interface itself. The outside
  // must be set to 0 before the search below, which looks for nodes that this leaves without
  // conductivity on either side.
  inner.setOuterSigBnd(0, 0.0);
  const int k = firstNodeWithoutConductivity(inner);
  if (k < 0) return 0;
  // k counts within the inner mesh; the mapping turns it into the whole mesh's node, and adding 1
  // gives the number in the file.
  error = "Node " + std::to_string(inner.getForwardMapping(k) + 1) +
          " has conductivity 0 on both sides once the outside of boundary " +
          std::to_string(interface + 1) + " is set to 0: the modified equations are not defined";
  return 1;
}

double boundarySolidAngle(BEMesh& mesh, int boundary, const Vec3& point) {
  ALWAYS_ASSERT(boundary>=0 && boundary<mesh.numBoundaries());
  const BEBoundary& bnd = mesh.m_bndlist[boundary];
  // The corners of a 6-node element are its nodes 0, 2 and 4.
  const bool curved = mesh.nodesPerElem() == 6;
  // Corners are nodes 0, step and 2 * step: 0, 1, 2 for a flat triangle and 0, 2, 4 for a curved
  // one.
  const int step = curved ? 2 : 1;
  double total = 0.0;
  for (int e = bnd.first_elem; e < bnd.first_elem + bnd.num_elem; ++e) {
    total += triangleSolidAngle(nodePosition(mesh, mesh.elemNode(e, 0)),
                                nodePosition(mesh, mesh.elemNode(e, step)),
                                nodePosition(mesh, mesh.elemNode(e, 2 * step)), point);
    if (!curved) continue;
    Vec3 nodes[6];
    for (int k = 0; k < 6; ++k) nodes[k] = nodePosition(mesh, mesh.elemNode(e, k));
    total += curvedLensSolidAngle(nodes, point);
  }
  return total;
}

bool insideBoundary(BEMesh& mesh, int boundary, const Vec3& point) {
  // The comparison is signed, so it relies on elements oriented to make the sum positive inside. A
  // sum of exactly 2 pi counts as outside.
  return boundarySolidAngle(mesh, boundary, point) > kTwoPi;
}

// Goes through the whole list instead of stopping at the first bad dipole, and gives each refused
// one a single reason. A negative interface skips the inside test, and error is left alone when no
// dipole is refused.
int checkDipoles(BEMesh& mesh, const std::vector<Dipole>& dipoles, const DipoleLines& where,
                 int interface, std::string& error) {
  ALWAYS_ASSERT(where.lines.size()==dipoles.size());
  RefusedRecords refused(where.fileName, "dipole", "dipoles");
  for (size_t d = 0; d < dipoles.size(); ++d) {
    const Dipole& dip = dipoles[d];
    const auto refuse = [&](const std::string& reason) {
      refused.add(where.lines[d], "dipole " + std::to_string(d + 1), position(dip), reason);
    };
    // Has to come first: a NaN position equals no node, so without an interface it would pass, and
    // with one it would be blamed on the boundary. The later tests never look at the moment.
    if (!isFinite(dip)) {
      refuse("has a position or moment that is not a finite number");
      continue;
    }
    const int nd = nodeAtDipole(mesh, dip);
    // The node test precedes the solid angle, so a dipole on a node of the interface is reported
    // as lying on that node and not as outside the boundary.
    if (nd >= 0) {
      refuse("lies on node " + std::to_string(nd + 1) + ": its potential there is infinite");
    } else if (interface >= 0 && !insideBoundary(mesh, interface, position(dip))) {
      refuse("does not lie inside boundary " + std::to_string(interface + 1) +
             ", the interface of the modified equations");
    }
  }
  if (refused.count() == 0) return 0;
  error = refused.message();
  return 1;
}

int checkDipolesOffSensors(const std::vector<Dipole>& dipoles, const matRow& sensors,
                           std::string& error) {
  // sensorAtDipole reads columns 0 to 2 of each row as x, y, z.
  ALWAYS_ASSERT(sensors.numCols()==3);
  for (size_t d = 0; d < dipoles.size(); ++d) {
    const int l = sensorAtDipole(sensors, dipoles[d]);
    // Unlike checkDipoles, this stops at the first dipole that coincides with a sensor.
    // Coordinates must match exactly, so a dipole merely close to a sensor passes.
    if (l < 0) continue;
    error = "Dipole " + std::to_string(d + 1) + " lies on sensor " + std::to_string(l + 1) +
            ": its field there is infinite";
    return 1;
  }
  return 0;
}
