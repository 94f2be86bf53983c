#include "leadfield/smooth_surface.h"

#include <cmath>

#include "assert/always_assert.h"

namespace {

// An edge steeper than this sine of its angle to a corner's tangent plane
// (30 degrees) keeps its chord: on a smooth mesh the angle is half the arc
// the edge subtends, a few degrees.
constexpr double kSteepSine = 0.5;

Vec3 nodeAt(BEMesh& mesh, int node) {
  Vec3 p;
  mesh.getNodeCoord(node, p.x, p.y, p.z);
  return p;
}

// The Hermite tangent at a corner with unit normal n of the edge d: d's part
// in the tangent plane, scaled to d's length; false when d leaves the plane
// steeply.
bool tangent(const Vec3& d, const Vec3& n, Vec3& t) {
  const double chord = length(d);
  const double normalPart = dot(d, n);
  if (!(std::fabs(normalPart) < kSteepSine * chord)) return false;
  const Vec3 inPlane = d - normalPart * n;
  t = (chord / length(inPlane)) * inPlane;
  return true;
}

}  // namespace

SmoothSurface::SmoothSurface(BEMesh& mesh) : mesh_(mesh), normals_(mesh.numNodes()) {
  ALWAYS_ASSERT(mesh.nodesPerElem() == 3);
  for (Vec3& n : normals_) n = {0.0, 0.0, 0.0};
  for (int e = 0; e < mesh.numElements(); ++e) {
    const int a = mesh.elemNode(e, 0), b = mesh.elemNode(e, 1), c = mesh.elemNode(e, 2);
    const Vec3 pa = nodeAt(mesh, a);
    // Twice the area times the unit normal: the weighting by area.
    const Vec3 n = cross(nodeAt(mesh, b) - pa, nodeAt(mesh, c) - pa);
    for (int node : {a, b, c}) normals_[node] = normals_[node] + n;
  }
  for (Vec3& n : normals_) {
    const double size = length(n);
    if (size > 0.0) n = (1.0 / size) * n;
  }
}

Vec3 SmoothSurface::edgePoint(int a, int b) const {
  const Vec3 pa = nodeAt(mesh_, a), pb = nodeAt(mesh_, b);
  const Vec3 middle = 0.5 * (pa + pb);
  // From b the edge runs along -d exactly, so either direction gives the
  // same tangents negated and swapped, and the same point.
  const Vec3 d = pb - pa, back = pa - pb;
  Vec3 ta, tb;
  if (!tangent(d, normals_[a], ta) || !tangent(back, normals_[b], tb)) return middle;
  // The cubic Hermite curve from pa (tangent ta) to pb (tangent -tb) at its
  // parameter 1/2: the chord's midpoint plus (ta - (-tb)) / 8.
  return middle + 0.125 * (ta + tb);
}

void SmoothSurface::elementNodes(int e, double x[6], double y[6], double z[6]) const {
  const int corners[3] = {mesh_.elemNode(e, 0), mesh_.elemNode(e, 1), mesh_.elemNode(e, 2)};
  for (int k = 0; k < 3; ++k) {
    const Vec3 corner = nodeAt(mesh_, corners[k]);
    const Vec3 mid = edgePoint(corners[k], corners[(k + 1) % 3]);
    x[2 * k] = corner.x, y[2 * k] = corner.y, z[2 * k] = corner.z;
    x[2 * k + 1] = mid.x, y[2 * k + 1] = mid.y, z[2 * k + 1] = mid.z;
  }
}
