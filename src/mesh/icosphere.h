// The triangulated unit sphere of the sphere models: an icosahedron whose
// triangles are split into four, grade times, with the new nodes lifted onto
// the sphere. Nodes and elements come in one fixed order, so the same grade
// gives the same mesh to the bit on every machine: the construction uses
// only +, *, / and sqrt, which IEEE arithmetic rounds exactly.
#ifndef SURFCOEF_MESH_ICOSPHERE_H
#define SURFCOEF_MESH_ICOSPHERE_H

#include <vector>

#include "geometry/vec3.h"

// Elements hold 0-based node indices: 3 corners P0, P1, P2, counter-clockwise
// seen from outside, or for quadratic elements 6 nodes in the order corner
// P0, mid(P0,P1), corner P1, mid(P1,P2), corner P2, mid(P2,P0).
struct Icosphere {
  std::vector<Vec3> nodes;
  std::vector<std::vector<int>> elements;
};

// The unit sphere of grade subdivisions (grade >= 0): 10*4^grade+2 corner
// nodes and 20*4^grade triangles. With quadratic, the triangles become 6-node
// elements whose mid-edge nodes lie on the sphere above their edges and are
// numbered after all corner nodes.
Icosphere unitIcosphere(int grade, bool quadratic);

#endif
