// Curved quadratic elements made from a triangle surface: a mid-edge node on
// every edge, placed on a smooth surface through the corners, and shared by
// the triangles of that edge. The one smooth surface a flat-triangle mesh
// stands for: surfconvert -q and local refinement put their new nodes on it,
// and surflead's MEG channels integrate the secondary field over its curved
// elements (curvedElementNodes).
//
// The smooth surface is the point-normal patch of each triangle: every edge
// becomes the cubic Bezier curve that leaves each end perpendicular to the
// vertex normal there, and the mid-edge node is that curve's midpoint. With
// exact normals the midpoint lies within about (3/8) (theta/2)^4 of the
// radius off a sphere, theta the angle the edge spans at the centre, against
// (1/2) (theta/2)^2 for the straight edge's midpoint.
//
// The vertex normal sums the face normals of the triangles around a vertex,
// each weighted by sin(angle) / (|u| |v|), u and v the triangle's two edges
// at the vertex (Max, 1999): the sum is then exact for a vertex whose
// neighbours lie on one sphere with it. Weights by the angle alone are off by
// up to 0.01 rad on a grade-2 icosphere, which puts mid-edge nodes 1e-3 of
// the radius inside the sphere and costs the forward solution up to five
// times its error at low eccentricities; with these weights only the
// curve's own error is left: mid-edge nodes within 2.7e-4 of the radius of
// the sphere at grade 2, 1.8e-5 at grade 3. For the MEG channels of linear
// three-shell spheres (modified equations) the normals weighted by area
// instead gave 1.8 (grade 2) to 5 (grade 3) times the median magnetometer
// error of these, the gradiometers alike.
//
// The point-normal curve leaves the chord by at most a quarter of the edge,
// the mesh check's limit, whatever the normals: a crease (a node whose
// triangles disagree) rounds its edges within that limit and needs no rule
// of its own.
//
// Borrows the surface type of mesh/formats/tri_surface.h, the mesh of
// mesh/bemmesh.h and the vector of geometry/vec3.h; owns nothing beyond its
// results.
#ifndef SURFCOEF_MESH_CURVED_EDGES_H
#define SURFCOEF_MESH_CURVED_EDGES_H

#include <array>
#include <vector>

#include "geometry/vec3.h"
#include "mesh/bemmesh.h"
#include "mesh/formats/tri_surface.h"

// The mid-edge nodes of a surface: midOfEdge[t][k] is the node on edge k of
// triangle t (from corner k to corner k + 1, mod 3), an index into positions.
// Nodes are numbered in the order their edges first appear, triangle by
// triangle and edge by edge.
struct MidEdgeNodes {
  std::vector<Vec3> positions;
  std::vector<std::array<int, 3>> midOfEdge;
};

// Unit normal per vertex, weighted over the triangles around it as above,
// turned to the side the triangles' (b - a) x (c - a) point to. A vertex of
// only zero-area triangles gets the zero vector.
std::vector<Vec3> vertexNormals(const TriSurface& surface);

// The midpoint of the cubic Bezier curve from p0 to p1 that leaves p0
// perpendicular to the unit normal n0 and arrives at p1 perpendicular to
// n1. With zero normals it is the midpoint of the straight edge.
Vec3 pointNormalMidpoint(const Vec3& p0, const Vec3& n0, const Vec3& p1, const Vec3& n1);

// One shared mid-edge node per edge of surface, on the point-normal curve of
// the edge.
MidEdgeNodes curvedMidEdgeNodes(const TriSurface& surface);

// Per element of mesh (of 3-node elements), its curved 6-node element on
// the point-normal surface through the mesh's nodes, in 6-node order:
// corners 0, 2, 4 (the element's nodes), mid-edge points 1 (edge 0-2), 3
// (edge 2-4) and 5 (edge 4-0), each edge's point the same for the elements
// on either side of it.
std::vector<std::array<Vec3, 6>> curvedElementNodes(BEMesh& mesh);

// The nearest point of reference (at least one triangle) to each point,
// searched first within reach[i] of point i (nearest_point.h).
std::vector<Vec3> nearestPointsOnSurface(const std::vector<Vec3>& points,
                                         const std::vector<double>& reach,
                                         const TriSurface& reference);

// Moves each mid-edge node of surface to the nearest point of reference, a
// finer surface of the same boundary (at least one triangle), unless that
// point lies farther than kMidNodeOffset edge lengths from the edge's
// midpoint: such a node keeps its place.
void moveOntoReference(MidEdgeNodes& mids, const TriSurface& surface,
                       const TriSurface& reference);

#endif
