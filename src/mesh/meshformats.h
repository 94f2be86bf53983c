// Triangle surfaces in the file formats other tools write, and the mesh files
// made from them.
//
// Readers are strict: they refuse anything they do not fully understand with
// one message that names the file and the line (or, in binary files, the
// byte offset), and they check every count against the size of the file
// before storing anything, so a damaged file costs neither a crash nor a
// huge allocation. Writers build the whole file in memory, write it as
// NAME.tmp and rename it to NAME only when it is complete.
//
// Formats:
//   OFF         "OFF", vertex, face and edge counts, "x y z" per vertex, "3 i j k"
//               per face (0-based); "#" starts a comment; no colours.
//   STL         ASCII only; vertices with exactly equal coordinates are merged,
//               numbered in order of first appearance; facet normals are ignored.
//   VTK         legacy ASCII POLYDATA: POINTS (float or double) then POLYGONS of
//               triangles in the classic "3 i j k" layout; POINT_DATA or CELL_DATA
//               after them are ignored; other cell kinds are refused.
//   TRI         a line with the vertex count, one line per vertex, a line with the
//               triangle count, one line per triangle, indices 1-based. A vertex
//               line holds "x y z" or "n x y z"; a triangle line "i j k" or
//               "n i j k". The first line of each section fixes its layout for the
//               whole section, and n must then equal the line's place (from 1), so
//               the two layouts cannot be mistaken for each other.
//   FreeSurfer  binary triangle surface, big-endian: bytes FF FF FE, a comment
//               ended by "\n\n", int32 vertex and face counts, float32 x y z per
//               vertex, int32 triples per face; anything after them is ignored.
//
// Triangles run counter-clockwise seen from outside in every format this
// system writes; files of other tools may be turned the other way, which the
// caller can undo with flipSurface.
#ifndef SURFCOEF_MESHFORMATS_H
#define SURFCOEF_MESHFORMATS_H

#include <array>
#include <string>
#include <vector>

#include "mesh/bemmesh.h"

struct TriSurface {
  std::vector<std::array<double, 3>> vertices;
  std::vector<std::array<int, 3>> triangles;  // 0-based vertex indices
};

enum class SurfaceFormat { kOff, kStl, kVtk, kTri, kFreeSurfer };

// The format a surface file is in: FreeSurfer's by its magic number
// (firstBytes: the file's first bytes), the others by the extension .off,
// .stl, .vtk, .tri (any case); names like lh.pial or x.surf are FreeSurfer
// surfaces too. Returns 0, or 1 when neither content nor name tells.
int surfaceFormatOf(const std::string& path, const std::string& firstBytes,
                    SurfaceFormat& format);

// The extension this system writes for format, without the full stop
// ("surf" for FreeSurfer surfaces).
const char* surfaceExtension(SurfaceFormat format);

// Reads contents, the bytes of a file named fileName (used in messages).
// Returns 0, or 1 with a one-line message in error.
int parseSurface(SurfaceFormat format, const std::string& contents,
                 const std::string& fileName, TriSurface& surface, std::string& error);

// Reads the file at path in the format it is in. Returns 0; 1 when the file
// cannot be read (error in the form of perror: "path: reason"); 2 when it is
// not a surface this reader accepts (error names the place).
int readSurfaceFile(const std::string& path, TriSurface& surface, std::string& error);

// The complete text (or bytes) of surface in format; title goes where the
// format has room for a name.
std::string formatSurface(SurfaceFormat format, const TriSurface& surface,
                          const std::string& title);

// Writes contents to path through path.tmp. Returns 0, or 1 with a message
// in the form of perror in error; nothing is left behind on failure.
int writeFileAtomically(const std::string& path, const std::string& contents,
                        std::string& error);

void scaleSurface(TriSurface& surface, double factor);
// Turns every triangle the other way.
void flipSurface(TriSurface& surface);
// Removes the vertices no triangle uses, keeping the order of the others;
// returns how many were removed.
int dropUnusedVertices(TriSurface& surface);

// One boundary of a mesh to be written: its surface and its two regions.
struct BoundarySurface {
  TriSurface surface;
  int innerRegion;
  int outerRegion;
};

// Writes NAME.bei, NAME.bee, NAME.bec as the mesh loader reads them: 3-node
// elements, 1-based numbers, coordinates "%.17g", nodes numbered boundary by
// boundary in the order given (outer boundary first). Every vertex must be
// used by a triangle (the loader refuses unused nodes). The three files are
// renamed from NAME.ext.tmp only when all are complete. Returns 0, or 1 with
// a one-line message in error.
int writeMeshFiles(const std::string& name, const std::vector<BoundarySurface>& boundaries,
                   std::string& error);

// The surface of boundary b of a loaded mesh, its nodes in ascending order
// of their mesh numbers. A 6-node element becomes four triangles through its
// mid-edge nodes, so the viewer sees every node. Returns 0, or 1 with a
// message when the elements have another number of nodes.
int meshBoundarySurface(BEMesh& mesh, int b, TriSurface& surface, std::string& error);

#endif
