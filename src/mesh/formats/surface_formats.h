// Triangle surfaces in the file formats other tools write: which format a
// file is in, reading it, and writing one.
//
// Readers are strict: they refuse anything they do not fully understand with
// one message that names the file and the line (or, in binary files, the
// byte offset), and they check every count against the size of the file
// before storing anything, so a damaged file costs neither a crash nor a
// huge allocation. The formats and what is read of them are listed in
// formats.h. Writers build the whole file in memory, write it to a
// temporary of its own and rename it to NAME only when it is complete.
//
// Triangles run counter-clockwise seen from outside in every format this
// system writes; files of other tools may be turned the other way, which the
// caller can undo with flipSurface.
#ifndef SURFCOEF_MESH_FORMATS_SURFACE_FORMATS_H
#define SURFCOEF_MESH_FORMATS_SURFACE_FORMATS_H

#include <string>

#include "mesh/formats/tri_surface.h"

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

// Writes contents to path through a temporary of its own beside it. Returns
// 0, or 1 with a message in the form of perror in error; nothing is left
// behind on failure.
int writeFileAtomically(const std::string& path, const std::string& contents,
                        std::string& error);

#endif
