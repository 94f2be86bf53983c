// Mesh files made from triangle surfaces, and the surfaces of a loaded
// mesh's boundaries: the two ways between the mesh and the surface formats.
#ifndef SURFCOEF_MESH_FORMATS_MESH_WRITER_H
#define SURFCOEF_MESH_FORMATS_MESH_WRITER_H

#include <string>
#include <vector>

#include "mesh/bemmesh.h"
#include "mesh/curved_edges.h"
#include "mesh/formats/tri_surface.h"

// One boundary of a mesh to be written: its surface and its two regions,
// and for 6-node elements the mid-edge nodes of its triangles' edges.
struct BoundarySurface {
  TriSurface surface;
  int innerRegion;
  int outerRegion;
  MidEdgeNodes mids = {};  // empty for 3-node elements
};

// Writes NAME.bei, NAME.bee, NAME.bec as the mesh loader reads them: 1-based
// numbers, coordinates "%.17g", nodes numbered boundary by boundary in the
// order given (outer boundary first). The elements have 3 nodes, or 6 when
// the boundaries have mid-edge nodes (all of them, then): corner, mid-edge,
// corner, mid-edge, corner, mid-edge, each boundary's corners numbered
// before its mid-edge nodes. Every vertex must be used by a triangle (the
// loader refuses unused nodes). The three files are written together
// (fileio/output_files.h). Returns 0, or 1 with a one-line message in error.
int writeMeshFiles(const std::string& name, const std::vector<BoundarySurface>& boundaries,
                   std::string& error);

// The surface of boundary b of a loaded mesh, its nodes in ascending order
// of their mesh numbers. A 6-node element becomes four triangles through its
// mid-edge nodes, so the viewer sees every node. Returns 0, or 1 with a
// message when the elements have another number of nodes.
int meshBoundarySurface(BEMesh& mesh, int b, TriSurface& surface, std::string& error);

#endif
