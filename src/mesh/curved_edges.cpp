#include "mesh/curved_edges.h"

#include <algorithm>
#include <map>
#include <utility>

#include "assert/always_assert.h"
#include "geometry/nearest_point.h"
#include "mesh/meshcheck.h"

namespace {

Vec3 point(const std::array<double, 3>& p) { return {p[0], p[1], p[2]}; }

Vec3 unitOrZero(const Vec3& v) {
  const double size = length(v);
  return size > 0.0 ? (1.0 / size) * v : Vec3{0.0, 0.0, 0.0};
}

}  // namespace

std::vector<Vec3> vertexNormals(const TriSurface& surface) {
  std::vector<Vec3> sums(surface.vertices.size(), Vec3{0.0, 0.0, 0.0});
  for (const auto& t : surface.triangles) {
    const Vec3 p[3] = {point(surface.vertices[t[0]]), point(surface.vertices[t[1]]),
                       point(surface.vertices[t[2]])};
    // (u x v) / (|u|^2 |v|^2) is sin(angle) / (|u| |v|) times the unit
    // face normal: the weight under which the sum is exact when the
    // vertex and its neighbours lie on one sphere.
    for (int k = 0; k < 3; ++k) {
      const Vec3 u = p[(k + 1) % 3] - p[k], v = p[(k + 2) % 3] - p[k];
      const double lengths = squaredLength(u) * squaredLength(v);
      if (lengths > 0.0) sums[t[k]] += (1.0 / lengths) * cross(u, v);
    }
  }
  for (Vec3& n : sums) n = unitOrZero(n);
  return sums;
}

// The Bezier control points are p0 + (p1 - p0 - w01 n0) / 3 and
// p1 + (p0 - p1 - w10 n1) / 3, w01 = (p1 - p0).n0 and w10 = (p0 - p1).n1 (the
// edge projected into each end's tangent plane); the curve's midpoint
// (b0 + 3 b1 + 3 b2 + b3) / 8 is then the edge's midpoint moved by
// -(w01 n0 + w10 n1) / 8.
Vec3 pointNormalMidpoint(const Vec3& p0, const Vec3& n0, const Vec3& p1, const Vec3& n1) {
  const double w01 = dot(p1 - p0, n0), w10 = dot(p0 - p1, n1);
  const Vec3 middle = 0.5 * (p0 + p1);
  return middle - 0.125 * (w01 * n0 + w10 * n1);
}

MidEdgeNodes curvedMidEdgeNodes(const TriSurface& surface) {
  const std::vector<Vec3> normals = vertexNormals(surface);
  MidEdgeNodes mids;
  std::map<std::pair<int, int>, int> nodeOfEdge;
  for (const auto& t : surface.triangles) {
    std::array<int, 3> row;
    for (int k = 0; k < 3; ++k) {
      const int a = t[k], b = t[(k + 1) % 3];
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto found = nodeOfEdge.find(key);
      if (found == nodeOfEdge.end()) {
        const int lo = key.first, hi = key.second;
        found = nodeOfEdge.emplace(key, static_cast<int>(mids.positions.size())).first;
        mids.positions.push_back(pointNormalMidpoint(point(surface.vertices[lo]), normals[lo],
                                                     point(surface.vertices[hi]), normals[hi]));
      }
      row[k] = found->second;
    }
    mids.midOfEdge.push_back(row);
  }
  return mids;
}

namespace {

// The nodes and elements of a mesh of 3-node elements as one surface.
TriSurface elementSurface(BEMesh& mesh) {
  TriSurface surface;
  surface.vertices.resize(mesh.numNodes());
  for (int n = 0; n < mesh.numNodes(); ++n) {
    std::array<double, 3>& p = surface.vertices[n];
    mesh.getNodeCoord(n, p[0], p[1], p[2]);
  }
  for (int e = 0; e < mesh.numElements(); ++e)
    surface.triangles.push_back({mesh.elemNode(e, 0), mesh.elemNode(e, 1), mesh.elemNode(e, 2)});
  return surface;
}

}  // namespace

std::vector<std::array<Vec3, 6>> curvedElementNodes(BEMesh& mesh) {
  ALWAYS_ASSERT(mesh.nodesPerElem() == 3);
  const TriSurface surface = elementSurface(mesh);
  const MidEdgeNodes mids = curvedMidEdgeNodes(surface);
  std::vector<std::array<Vec3, 6>> elements(surface.triangles.size());
  for (size_t e = 0; e < elements.size(); ++e)
    for (int k = 0; k < 3; ++k) {
      elements[e][2 * k] = point(surface.vertices[surface.triangles[e][k]]);
      elements[e][2 * k + 1] = mids.positions[mids.midOfEdge[e][k]];
    }
  return elements;
}

std::vector<Vec3> nearestPointsOnSurface(const std::vector<Vec3>& points,
                                         const std::vector<double>& reach,
                                         const TriSurface& reference) {
  std::vector<Triangle3> triangles;
  for (const auto& t : reference.triangles)
    triangles.push_back(
        {point(reference.vertices[t[0]]), point(reference.vertices[t[1]]),
         point(reference.vertices[t[2]])});
  return nearestPointsOnTriangles(points, reach, triangles);
}

void moveOntoReference(MidEdgeNodes& mids, const TriSurface& surface,
                       const TriSurface& reference) {
  // The reference passes through or near the corners, so the nearest point
  // of it lies within about an edge's length of the node.
  std::vector<double> reach(mids.positions.size(), 0.0);
  std::vector<Vec3> middle(mids.positions.size());
  for (size_t t = 0; t < surface.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const Vec3 a = point(surface.vertices[surface.triangles[t][k]]);
      const Vec3 b = point(surface.vertices[surface.triangles[t][(k + 1) % 3]]);
      reach[mids.midOfEdge[t][k]] = length(b - a);
      middle[mids.midOfEdge[t][k]] = 0.5 * (a + b);
    }
  const std::vector<Vec3> nearest = nearestPointsOnSurface(mids.positions, reach, reference);
  // Where the reference bends more sharply than the edge can follow (a crease
  // between the corners), its nearest point lies so far from the edge that
  // the element map would fold: the node stays on the point-normal curve,
  // which never leaves the limit of the mesh check.
  for (size_t m = 0; m < nearest.size(); ++m) {
    if (length(nearest[m] - middle[m]) <= kMidNodeOffset * reach[m]) mids.positions[m] = nearest[m];
  }
}
