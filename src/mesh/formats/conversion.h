// Conversions between surface files and mesh files: nested surfaces, one
// file per boundary, into the three mesh files, and the boundaries of a
// loaded mesh out as one surface file each, with the same edits on the way.
// Both return a status with a report of what was done (for the program to
// print) and, on failure, why.
#ifndef SURFCOEF_MESH_FORMATS_CONVERSION_H
#define SURFCOEF_MESH_FORMATS_CONVERSION_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "geometry/vec3.h"
#include "mesh/bemmesh.h"
#include "mesh/local_refinement.h"
#include "mesh/formats/surface_formats.h"

// How each boundary's surface is changed on its way: scaled, and turned
// when its number (from 1) is listed or when all are.
struct SurfaceEdits {
  double scale = 1.0;
  bool flipAll = false;
  std::set<int> flip;
};

// The elements a conversion makes: flat 3-node triangles, or curved 6-node
// elements whose mid-edge nodes lie on the point-normal curves of the
// edges (mesh/curved_edges.h).
struct ElementKind {
  bool curved = false;
};

// Where every boundary is refined before its elements are made
// (mesh/local_refinement.h): under these sources, in the units of the
// edited surfaces; nowhere when there are none.
struct SourceRefinement {
  std::vector<Vec3> sources;
  LocalRefinement rule;
};

// One boundary's surface file and the regions inside and outside it;
// optionally a finer surface of the same boundary, in the same units, on
// which its mid-edge nodes and the vertices its refinement adds are placed.
struct BoundaryFile {
  std::string path;
  int innerRegion;
  int outerRegion;
  std::string reference = {};  // empty: none
};

// One boundary done: the file it came from or went to and its size.
struct ConvertedBoundary {
  int boundary;  // from 1
  std::string path;
  size_t vertices;
  size_t triangles;
  int droppedVertices;  // vertices no triangle used, left out on reading
  size_t midEdgeNodes;  // added for curved elements, else 0
  int refinementLevels;  // that split a triangle, 0 without refinement
  std::string reference;  // the surface they were placed on, if any
};

// Why a conversion stopped: a file could not be read or written (kSystem,
// the message as perror words it), or a surface or the mesh was refused
// (kContent, the message names the file).
struct ConversionFailure {
  enum Kind { kSystem, kContent } kind = kContent;
  std::string message;
};

// Reads the surface files, outer boundary first, leaves out their unused
// vertices, edits them (a reference surface is scaled like its boundary,
// never turned), refines them, makes the elements of kind and writes NAME.bei,
// NAME.bee, NAME.bec together. A scale factor that takes a vertex beyond the
// double range is refused. Returns 0, or 1 with failure filled; done lists
// the boundaries read.
int surfacesToMesh(const std::string& name, const std::vector<BoundaryFile>& files,
                   const SurfaceEdits& edits, const SourceRefinement& refinement,
                   const ElementKind& kind, std::vector<ConvertedBoundary>& done,
                   ConversionFailure& failure);

// Writes boundary B of mesh (loaded from meshName) as OUT.B.EXT in format,
// each file on its own through a temporary, after the edits. Every surface
// is checked before the first file is written: a scale factor that takes a
// vertex beyond the double range, or for FreeSurfer surfaces beyond single
// precision, is refused and nothing is written. Returns 0, or
// 1 with failure filled; done lists the files written.
int meshToSurfaces(BEMesh& mesh, const std::string& meshName, const std::string& out,
                   SurfaceFormat format, const SurfaceEdits& edits,
                   std::vector<ConvertedBoundary>& done, ConversionFailure& failure);

#endif
