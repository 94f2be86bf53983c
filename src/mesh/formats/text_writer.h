// Pieces of the text the surface and mesh writers of this folder build in
// memory, and the output file that writes such a text.
#ifndef SURFCOEF_MESH_FORMATS_TEXT_WRITER_H
#define SURFCOEF_MESH_FORMATS_TEXT_WRITER_H

#include <array>
#include <string>

#include "fileio/output_files.h"

// Appends printf-formatted text; the largest piece is three "%.17g" numbers.
void appendFormatted(std::string& out, const char* pattern, ...)
    __attribute__((format(printf, 2, 3)));

// prefix, then "x y z" with 17 significant digits (they read back as the
// same doubles), then the line end.
void appendPoint(std::string& out, const char* prefix, const std::array<double, 3>& p);

// A title on one line, as the formats with a name field need it ("surface"
// for an empty one).
std::string oneLine(const std::string& title);

// The output file at path whose bytes are contents; contents is borrowed
// until the file is written.
OutputFile outputOfText(const std::string& path, const std::string& contents);

#endif
