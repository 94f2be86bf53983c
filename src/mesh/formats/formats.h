// The readers and writers of the single surface formats, one source file
// each; programs reach them through surface_formats.h, which picks one by
// the file. A parser reads the bytes of a whole file named fileName (for its
// messages) into an empty surface and returns 0, or 1 with one message that
// names the place; a formatter returns the complete file.
//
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
#ifndef SURFCOEF_MESH_FORMATS_FORMATS_H
#define SURFCOEF_MESH_FORMATS_FORMATS_H

#include <string>

#include "mesh/formats/tri_surface.h"

int parseOff(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error);
std::string formatOff(const TriSurface& s);

int parseStl(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error);
std::string formatStl(const TriSurface& s, const std::string& title);

int parseVtk(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error);
std::string formatVtk(const TriSurface& s, const std::string& title);

int parseTri(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error);
std::string formatTri(const TriSurface& s);

// Whether bytes begin with the magic number of a FreeSurfer triangle surface.
bool hasFreeSurferMagic(const std::string& bytes);
int parseFreeSurfer(const std::string& bytes, const std::string& fileName, TriSurface& s,
                    std::string& error);
// FreeSurfer keeps single precision: the coordinates are rounded to float.
std::string formatFreeSurfer(const TriSurface& s, const std::string& title);

#endif
