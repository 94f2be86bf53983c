// The nested-sphere volume conductor, whose potentials and fields are known
// in closed form, written as the mesh files NAME.bei, NAME.bee, NAME.bec and
// optionally a magnetic sensor file NAME.sens.
//
// Boundary b (0-based) is the icosphere (icosphere.h) of the (b+1)-th radius,
// outer first, with inner region b+1 and outer region b. Nodes are numbered
// boundary by boundary, the outer boundary first. Every file starts with a
// comment line that holds the spheregen command that writes it again
// (without NAME, so that it does not depend on where the files went). The
// files depend only on the layout asked for: no function of the maths library
// whose last bit may differ between library builds or processors is used.
#ifndef SURFCOEF_MESH_SPHERE_MESH_H
#define SURFCOEF_MESH_SPHERE_MESH_H

#include <cstddef>
#include <string>
#include <vector>

#include "fileio/output_files.h"

struct SphereLayout {
  int grade = 2;                               // subdivisions of the icosahedron
  std::vector<double> radii{1.0, 0.92, 0.87};  // strictly decreasing, outer first
  bool quadratic = false;                      // 6-node elements
  int sensors = 0;                             // sensors on a sphere; 0: no sensor file
  double sensorRadius = 1.1;                   // larger than the outer radius
};

// What a sphere mesh holds, over all its spheres.
struct SphereMeshSize {
  size_t spheres = 0;
  size_t nodes = 0;
  size_t elements = 0;
  int nodesPerElement = 3;
};

// Writes the files of layout under name together (fileio/output_files.h).
// Returns true with size filled, or false with failure filled.
bool writeSphereMesh(const std::string& name, const SphereLayout& layout, SphereMeshSize& size,
                     OutputFailure& failure);

#endif
