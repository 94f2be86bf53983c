// The scans behind the checks that refuse a model before a computation.
#include "engine/run_inputs.h"

// Maps a 1-based boundary choice to an index and scans nodes in ascending order, stopping at the
// first unusable one; -1 means off or none found.
int interfaceBoundary(const BEMesh& mesh, long value) {
  if (mesh.numBoundaries() < 2 || value < 1) return -1;
  return value > mesh.numBoundaries() ? mesh.numBoundaries() - 1 : static_cast<int>(value - 1);
}

int firstNodeWithoutConductivity(BEMesh& mesh) {
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    if (mesh.innerSigNode(nd) + mesh.outerSigNode(nd) == 0.0 || mesh.averageSigNode(nd) == 0.0) {
      return nd;
    }
  }
  return -1;
}

int firstMisnumberedInterfaceNode(BESubMesh& inner) {
  if (inner.numBoundaries() == 1) return -1;
  // Bit 0 of m_bndinfo[k] marks a node on the sub-mesh's boundary 0, the interface.
  for (int k = 0; k < inner.numBndNodes(0); ++k) {
    if (!(inner.m_bndinfo[k] & 1)) return k;
  }
  return -1;
}

std::string misnumberedInterfaceMessage(BESubMesh& inner, int node, int iface) {
  // Both indices are 0-based, so 1 is added for the message.
  return "Node " + std::to_string(inner.getForwardMapping(node) + 1) +
         " comes before the last node of boundary " + std::to_string(iface + 1) +
         " but does not lie on it: the modified equations need the nodes numbered boundary by "
         "boundary";
}
