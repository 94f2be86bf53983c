// Vertex solid-angle correction of a filled coefficient matrix.
//
// The collocation gives every node the free term 1, but the flat (or
// slightly curved) elements around a node subtend almost nothing at it, so
// the node's row, summed over the elements of its own closed boundary, falls
// short of the exact value (the solid angle 2 pi over 2 pi) by the vertex's
// solid-angle defect. Adding that defect to the diagonal makes every such
// row sum exact, in units of the boundary's factor sigDiff / sigSum.
#include <cstdio>
#include <vector>

#include "engine/bem_engine.h"

std::vector<int> soleBoundaries(BEMesh& mesh) {
  std::vector<int> boundary(mesh.numNodes(), 0);
  if (mesh.numBoundaries() == 1) return boundary;
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    unsigned bits = static_cast<unsigned>(mesh.m_bndinfo[nd]);
    int b = 0;
    while (!(bits >> b & 1u)) ++b;
    boundary[nd] = bits == (1u << b) ? b : -1;
  }
  return boundary;
}

int correctVertexSolidAngles(matRow& filled, BEMesh& mesh) {
  return correctVertexSolidAnglesRows(filled, mesh, 0);
}

int correctVertexSolidAnglesRows(matRow& share, BEMesh& mesh, int firstRow) {
  std::vector<int> boundary = soleBoundaries(mesh);
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    if (boundary[nd] < 0) {
      std::printf("Node %d lies on more than one boundary: no solid-angle correction\n", nd + 1);
      return 1;
    }
  }
  std::vector<double> ownRowSum(share.numRows());
  for (int r = 0; r < share.numRows(); ++r) {
    const int i = firstRow + r;
    double sum = 0.0;
    for (int k = 0; k < mesh.numNodes(); ++k) {
      if (boundary[k] == boundary[i]) sum += share.get(r, k);
    }
    ownRowSum[r] = sum;
  }
  for (int r = 0; r < share.numRows(); ++r) {
    const int i = firstRow + r;
    int b = boundary[i];
    double factor = (mesh.innerSigBnd(b) - mesh.outerSigBnd(b)) /
                    (mesh.innerSigNode(i) + mesh.outerSigNode(i));
    share.add(r, i, factor - ownRowSum[r]);
  }
  return 0;
}
