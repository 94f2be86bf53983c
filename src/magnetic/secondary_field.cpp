/*
 * Flattens a mesh and a point rule into plain arrays, so that the field loops need not call the
 * mesh. The constructor appends by element, then rule point, then local node, and the header's
 * accessors rely on that order alone. rowsWithin tells whether the stored nodes can index a
 * matrix's rows directly.
 */
#include "magnetic/secondary_field.h"

#include <cstdio>

#include "geometry/constants.h"
#include "integration/shape_functions.h"

namespace {

void printElementLine(long e, long numElements, double) {
  std::printf("processing element %d of %d ...    \r", static_cast<int>(e),
              static_cast<int>(numElements));
}

}  // namespace

ProgressLine elementProgress(int numElements, ProgressLine::Close close) {
  return ProgressLine("magnetic field", printElementLine, numElements,
                      {ProgressLine::Shown::kEveryInterval, 1, ProgressLine::Flush::kNone, close});
}

// With 3 nodes and 7 points per element, point 1 of element 2 is 2 * 7 + 1 = 15, and its weights
// start at 15 * 3 = 45.
SecondarySources::SecondarySources(BEMesh& mesh, const GPStore& rule,
                                   const CurvedElementNodes& curved)
    : nodes(mesh.nodesPerElem()), perElement(rule.count) {
  std::vector<double> X(nodes), Y(nodes), Z(nodes);
  double curvedX[6], curvedY[6], curvedZ[6];
  for (int e = 0; e < mesh.numElements(); ++e) {
    mesh.getElemCoord(e, X.data(), Y.data(), Z.data());
    if (curved) curved(e, curvedX, curvedY, curvedZ);
    // Equal conductivities on both sides give 0, and so zero weights for the whole element.
    const double s = mesh.innerSigElem(e) - mesh.outerSigElem(e);
    for (int k = 0; k < nodes; ++k) rows.push_back(mesh.elemNode(e, k));
    for (int p = 0; p < perElement; ++p) {
      const GaussPoint& gp = *rule.points[p];
      if (curved) {
        addCurvedPoint(gp, curvedX, curvedY, curvedZ);
      } else {
        positions.push_back(
            {gp.interpolate(X.data()), gp.interpolate(Y.data()), gp.interpolate(Z.data())});
        Vec3 n;
        gp.normal(X.data(), Y.data(), Z.data(), n.x, n.y, n.z);
        normals.push_back(n);
      }
      for (int k = 0; k < nodes; ++k) weights.push_back((gp.weight * gp.N[k] * s) / kFourPi);
    }
  }
}

// On false, mag_secondaryRows leaves the parallel path, which writes row arrays unchecked, for the
// serial one through add.
bool SecondarySources::rowsWithin(int numRows) const {
  for (int row : rows) {
    if (row < 0 || row >= numRows) return false;
  }
  return true;
}

void SecondarySources::addCurvedPoint(const GaussPoint& gp, const double* x, const double* y,
                                      const double* z) {
  double N[6], dNdxi[6], dNdeta[6];
  evaluateShape(6, gp.xi, gp.eta, N, dNdxi, dNdeta);
  positions.push_back(
      {interpolateShape(6, N, x), interpolateShape(6, N, y), interpolateShape(6, N, z)});
  Vec3 n;
  shapeNormal(6, dNdxi, dNdeta, x, y, z, n.x, n.y, n.z);
  normals.push_back(n);
}
