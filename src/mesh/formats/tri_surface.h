// A triangle surface as the surface formats hold it, and the edits a
// conversion makes on the way: scaling, turning, dropping unused vertices.
#ifndef SURFCOEF_MESH_FORMATS_TRI_SURFACE_H
#define SURFCOEF_MESH_FORMATS_TRI_SURFACE_H

#include <array>
#include <vector>

struct TriSurface {
  std::vector<std::array<double, 3>> vertices;
  std::vector<std::array<int, 3>> triangles;  // 0-based vertex indices
};

void scaleSurface(TriSurface& surface, double factor);
// Turns every triangle the other way.
void flipSurface(TriSurface& surface);
// Removes the vertices no triangle uses, keeping the order of the others;
// returns how many were removed.
int dropUnusedVertices(TriSurface& surface);

#endif
