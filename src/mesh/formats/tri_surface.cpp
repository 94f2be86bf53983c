/*
 * Edits a surface in place: scaling touches only positions, flipping only corner order, and
 * dropping vertices compacts the positions and renumbers the triangles.
 */
#include "mesh/formats/tri_surface.h"

#include <cstddef>
#include <utility>

void scaleSurface(TriSurface& surface, double factor) {
  for (auto& p : surface.vertices)
    for (double& x : p) x *= factor;
}

void flipSurface(TriSurface& surface) {
  for (auto& t : surface.triangles) std::swap(t[1], t[2]);
}

int dropUnusedVertices(TriSurface& surface) {
  std::vector<int> newIndex(surface.vertices.size(), -1);
  for (const auto& t : surface.triangles)
    for (int v : t) newIndex[v] = 0;
  int kept = 0;
  for (size_t v = 0; v < newIndex.size(); ++v) {
    if (newIndex[v] < 0) continue;
    newIndex[v] = kept;
    // kept never exceeds v, so this overwrites only slots already read. With vertex 1 of 0..2
    // unused, vertex 2 moves to slot 1.
    surface.vertices[kept++] = surface.vertices[v];
  }
  const int dropped = static_cast<int>(surface.vertices.size()) - kept;
  surface.vertices.resize(kept);
  for (auto& t : surface.triangles)
    for (int& v : t) v = newIndex[v];
  return dropped;
}
