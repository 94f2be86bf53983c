// Mid-edge nodes of curved elements: the point-normal midpoint of an edge,
// vertex normals that are exact on a sphere, one node per edge shared by
// the triangles of that edge, and the curved elements of a loaded mesh.
#include "mesh/curved_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "mesh/icosphere.h"
#include "mesh/mesh_test_support.h"
#include "mesh/meshcheck.h"

namespace {

// One boundary of triangles (0-based corners) in the mesh files' layout.
MeshText surfaceText(const TriSurface& surface) {
  const std::string elements = std::to_string(surface.triangles.size());
  MeshText text;
  text.bei = "1 " + elements + " " + std::to_string(surface.vertices.size()) + " 3\n1 " +
             elements + " 1 0\n";
  for (size_t t = 0; t < surface.triangles.size(); ++t) {
    text.bee += std::to_string(t + 1);
    for (int corner : surface.triangles[t]) text.bee += " " + std::to_string(corner + 1);
    text.bee += "\n";
  }
  char line[96];
  for (size_t v = 0; v < surface.vertices.size(); ++v) {
    const auto& p = surface.vertices[v];
    std::snprintf(line, sizeof line, "%zu %.17g %.17g %.17g\n", v + 1, p[0], p[1], p[2]);
    text.bec += line;
  }
  return text;
}

// Each mid-edge point of the curved elements, by its edge: the same from
// both elements of the edge, or a failure.
std::map<std::pair<int, int>, Vec3> sharedEdgePoints(BEMesh& mesh,
                                                     const std::vector<std::array<Vec3, 6>>& elements) {
  std::map<std::pair<int, int>, Vec3> points;
  for (int e = 0; e < mesh.numElements(); ++e)
    for (int k = 0; k < 3; ++k) {
      const int a = mesh.elemNode(e, k), b = mesh.elemNode(e, (k + 1) % 3);
      const auto edge = std::make_pair(std::min(a, b), std::max(a, b));
      const Vec3& mid = elements[e][2 * k + 1];
      const auto found = points.emplace(edge, mid);
      EXPECT_EQ(found.first->second, mid) << "edge " << a << "-" << b;
    }
  return points;
}

// Two ends on the unit circle at +-half, normals radial or none: the
// midpoint of the curve, worked by hand.
TEST(CurvedEdges, PointNormalMidpointOfACircularArc) {
  struct Case {
    const char* what;
    double half;  // half the angle of the arc, radians
    bool normals;
    double expectedY;  // the midpoint lies at (0, expectedY, 0)
  };
  const Case cases[] = {
      // cos(h) + (1 - cos(2h)) cos(h) / 4 = cos(h) (1 + sin(h)^2 / 2).
      {"a quarter circle", M_PI / 4, true, std::cos(M_PI / 4) * 1.25},
      {"a short arc", 0.1, true, std::cos(0.1) * (1 + std::sin(0.1) * std::sin(0.1) / 2)},
      {"no normals: the straight edge", 0.3, false, std::cos(0.3)},
  };
  for (const Case& c : cases) {
    const Vec3 p0 = {-std::sin(c.half), std::cos(c.half), 0}, p1 = {std::sin(c.half),
                                                                      std::cos(c.half), 0};
    const Vec3 none = {0, 0, 0};
    const Vec3 mid = pointNormalMidpoint(p0, c.normals ? p0 : none, p1, c.normals ? p1 : none);
    EXPECT_NEAR(mid.x, 0.0, 1e-15) << c.what;
    EXPECT_NEAR(mid.y, c.expectedY, 1e-15) << c.what;
    EXPECT_EQ(mid.z, 0.0) << c.what;
  }
}

TEST(CurvedEdges, VertexNormalsOfASphereAreRadial) {
  const TriSurface surface = surfaceOf(unitIcosphere(2, false));
  const std::vector<Vec3> normals = vertexNormals(surface);
  ASSERT_EQ(normals.size(), surface.vertices.size());
  for (size_t v = 0; v < normals.size(); ++v) {
    const Vec3 radial = {surface.vertices[v][0], surface.vertices[v][1], surface.vertices[v][2]};
    EXPECT_NEAR(length(normals[v] - radial), 0.0, 1e-12) << "vertex " << v;
  }
}

TEST(CurvedEdges, NormalsOfFlatOrDegenerateTrianglesStayDefined) {
  TriSurface surface;
  surface.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  surface.triangles = {{0, 1, 2}, {1, 3, 2}};  // the second has an edge of length 0
  const std::vector<Vec3> normals = vertexNormals(surface);
  for (const Vec3& n : normals) EXPECT_TRUE(isFinite(n));
  EXPECT_EQ(normals[0], (Vec3{0, 0, 1}));
  EXPECT_EQ(normals[3], (Vec3{0, 0, 0}));
}

TEST(CurvedEdges, OneMidEdgeNodePerEdgeSharedByItsTriangles) {
  const TriSurface surface = surfaceOf(unitIcosphere(1, false));
  const MidEdgeNodes mids = curvedMidEdgeNodes(surface);
  ASSERT_EQ(mids.midOfEdge.size(), surface.triangles.size());
  EXPECT_EQ(mids.positions.size(), surface.triangles.size() * 3 / 2);
  std::map<std::pair<int, int>, std::set<int>> nodesOfEdge;
  for (size_t t = 0; t < surface.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = surface.triangles[t][k], b = surface.triangles[t][(k + 1) % 3];
      nodesOfEdge[{std::min(a, b), std::max(a, b)}].insert(mids.midOfEdge[t][k]);
    }
  for (const auto& edge : nodesOfEdge) EXPECT_EQ(edge.second.size(), 1u);
  // The nodes lie within (3/8) (theta/2)^4 of the unit sphere, theta about
  // 0.6 at grade 1: a tenth of the straight edges' distance below it.
  for (const Vec3& p : mids.positions) EXPECT_NEAR(length(p), 1.0, 4e-3);
}

// On a finer surface of the same sphere each node moves to the nearest
// point of it: no nearer than any of its vertices, and on its flat pieces,
// between the sphere and their chords (3.4e-3 below it at grade 3).
TEST(CurvedEdges, ReferenceSurfaceTakesTheNodesToItsNearestPoints) {
  const TriSurface coarse = surfaceOf(unitIcosphere(1, false));
  const TriSurface fine = surfaceOf(unitIcosphere(3, false));
  const MidEdgeNodes estimates = curvedMidEdgeNodes(coarse);
  MidEdgeNodes mids = estimates;
  moveOntoReference(mids, coarse, fine);
  ASSERT_EQ(mids.positions.size(), estimates.positions.size());
  EXPECT_EQ(mids.midOfEdge, estimates.midOfEdge);
  for (size_t m = 0; m < mids.positions.size(); ++m) {
    const Vec3 &moved = mids.positions[m], &estimate = estimates.positions[m];
    for (const auto& v : fine.vertices)
      ASSERT_LE(length(moved - estimate), length(Vec3{v[0], v[1], v[2]} - estimate)) << m;
    EXPECT_LE(length(moved), 1.0 + 1e-15) << m;
    EXPECT_GE(length(moved), 1.0 - 3.4e-3) << m;
  }
}

// A reference with a spike above one edge's midpoint: the spike's tip is the
// nearest point of it, farther from the edge than the mesh check allows, so
// that node keeps its place on the point-normal curve; the others move.
TEST(CurvedEdges, AReferencePointTooFarFromItsEdgeLeavesTheNodeWhereItWas) {
  // Two triangles of a flat square, the diagonal 0-2 shared.
  TriSurface coarse;
  coarse.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  coarse.triangles = {{0, 1, 2}, {0, 2, 3}};
  const MidEdgeNodes estimates = curvedMidEdgeNodes(coarse);
  // The reference: the square at height 0.01, with a spike of height 1 right
  // above the diagonal's midpoint (0.5, 0.5), whose faces lie 0.45 from it
  // (the limit: a quarter of the diagonal, 0.35).
  TriSurface fine;
  fine.vertices = {{0, 0, 0.01}, {1, 0, 0.01}, {1, 1, 0.01}, {0, 1, 0.01}, {0.5, 0.5, 1.0}};
  fine.triangles = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
  MidEdgeNodes mids = estimates;
  moveOntoReference(mids, coarse, fine);
  const int diagonal = mids.midOfEdge[0][2];
  EXPECT_EQ(mids.positions[diagonal], estimates.positions[diagonal]);
  for (size_t m = 0; m < mids.positions.size(); ++m) {
    if (static_cast<int>(m) == diagonal) continue;
    EXPECT_FALSE(mids.positions[m] == estimates.positions[m]) << m;
  }
}

// A loaded unit icosphere: corners at the mesh's nodes, one point per edge,
// within 2.7e-4 of the sphere (about (3/8) (theta/2)^4, theta the arc of an
// edge), where the chords' midpoints lie 1.3e-2 below it.
TEST(CurvedEdges, CurvedElementsOfAMeshFollowItsSphere) {
  LoadedMesh sphere(surfaceText(surfaceOf(unitIcosphere(2, false))));
  BEMesh& mesh = sphere.mesh;
  const std::vector<std::array<Vec3, 6>> elements = curvedElementNodes(mesh);
  ASSERT_EQ(elements.size(), static_cast<size_t>(mesh.numElements()));
  for (int e = 0; e < mesh.numElements(); ++e)
    for (int k = 0; k < 3; ++k) {
      Vec3 corner;
      mesh.getNodeCoord(mesh.elemNode(e, k), corner.x, corner.y, corner.z);
      EXPECT_EQ(elements[e][2 * k], corner) << e;
    }
  const auto points = sharedEdgePoints(mesh, elements);
  EXPECT_EQ(points.size(), static_cast<size_t>(mesh.numElements()) * 3 / 2);
  for (const auto& edge : points) EXPECT_NEAR(length(edge.second), 1.0, 2.7e-4);
}

// A regular tetrahedron: its edges leave the corners' tangent planes at 55
// degrees, a crease everywhere, and its curved elements round them within
// the mesh check's limit of the chords.
TEST(CurvedEdges, CurvedElementsOfCreasesStayWithinTheMeshCheck) {
  TriSurface tetrahedron;
  tetrahedron.vertices = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  tetrahedron.triangles = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
  LoadedMesh loaded(surfaceText(tetrahedron));
  const std::vector<std::array<Vec3, 6>> elements = curvedElementNodes(loaded.mesh);
  for (const auto& element : elements)
    for (int k = 0; k < 3; ++k) {
      const Vec3 &a = element[2 * k], &b = element[(2 * k + 2) % 6];
      const double offset = length(element[2 * k + 1] - 0.5 * (a + b));
      EXPECT_GT(offset, 0.0);
      EXPECT_LE(offset, kMidNodeOffset * length(b - a));
    }
}

}  // namespace
