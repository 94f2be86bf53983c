/*
 * Chooses the format of a surface from a file's bytes or name and passes the data to that format's
 * parser or formatter. When reading, the whole file is loaded first, since both the choice of
 * format and the parsing work on the bytes in memory. When writing, formatSurface builds the
 * complete text and writeFileAtomically puts such a text on disk. No state is kept between calls.
 */
#include "mesh/formats/surface_formats.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "fileio/input_file.h"
#include "fileio/output_files.h"
#include "mesh/formats/formats.h"
#include "mesh/formats/text_reader.h"
#include "mesh/formats/text_writer.h"

namespace {

bool readWholeFile(const std::string& path, std::string& contents, std::string& error) {
  std::FILE* file = openInputFile(path.c_str(), "rb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, got);
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
  // and it must be asked before fclose ends the stream.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) error = path + ": read error";
  return !failed;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the unsigned difference would wrap for a text shorter than
  // end, and compare would then throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int surfaceFormatOf(const std::string& path, const std::string& firstBytes,
                    SurfaceFormat& format) {
  // Content goes before the name: a file with the FreeSurfer magic number is read as such even if
  // it is called x.off.
  if (hasFreeSurferMagic(firstBytes)) {
    format = SurfaceFormat::kFreeSurfer;
    return 0;
  }
  const std::string name = lowerCase(baseName(path));
  const std::pair<const char*, SurfaceFormat> byExtension[] = {
      {".off", SurfaceFormat::kOff}, {".stl", SurfaceFormat::kStl},
      {".vtk", SurfaceFormat::kVtk}, {".tri", SurfaceFormat::kTri},
      {".surf", SurfaceFormat::kFreeSurfer}};
  // Extensions are tried before the lh. and rh. prefixes, so lh.white.stl is an STL file while
  // lh.white is a FreeSurfer surface.
  for (const auto& entry : byExtension) {
    if (endsWith(name, entry.first)) {
      format = entry.second;
      return 0;
    }
  }
  if (name.compare(0, 3, "lh.") == 0 || name.compare(0, 3, "rh.") == 0) {
    format = SurfaceFormat::kFreeSurfer;
    return 0;
  }
  return 1;
}

const char* surfaceExtension(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::kOff: return "off";
    case SurfaceFormat::kStl: return "stl";
    case SurfaceFormat::kVtk: return "vtk";
    case SurfaceFormat::kTri: return "tri";
    case SurfaceFormat::kFreeSurfer: return "surf";
  }
  return "";
}

int parseSurface(SurfaceFormat format, const std::string& contents, const std::string& fileName,
                 TriSurface& surface, std::string& error) {
  // Parsers may append to the surface, as the STL one does, so anything left from an earlier read
  // has to go first. After a failure the surface can hold a partly read file.
  surface = TriSurface();
  if (contents.empty()) {
    error = fileName + ": the file is empty";
    return 1;
  }
  switch (format) {
    case SurfaceFormat::kOff: return parseOff(contents, fileName, surface, error);
    case SurfaceFormat::kStl: return parseStl(contents, fileName, surface, error);
    case SurfaceFormat::kVtk: return parseVtk(contents, fileName, surface, error);
    case SurfaceFormat::kTri: return parseTri(contents, fileName, surface, error);
    case SurfaceFormat::kFreeSurfer: return parseFreeSurfer(contents, fileName, surface, error);
  }
  return 1;
}

int readSurfaceFile(const std::string& path, TriSurface& surface, std::string& error) {
  std::string contents;
  if (!readWholeFile(path, contents, error)) return 1;
  SurfaceFormat format;
  // substr gives fewer than three bytes for a shorter file. An empty file with a known extension
  // gets past this point and is refused by parseSurface.
  if (surfaceFormatOf(path, contents.substr(0, 3), format) != 0) {
    error = path + ": unknown surface format: name the file .off, .stl, .vtk, .tri or .surf";
    return 2;
  }
  // Any parse failure becomes 2, which keeps 1 for files that could not be read.
  return parseSurface(format, contents, path, surface, error) == 0 ? 0 : 2;
}

std::string formatSurface(SurfaceFormat format, const TriSurface& surface,
                          const std::string& title) {
  switch (format) {
    case SurfaceFormat::kOff: return formatOff(surface);
    case SurfaceFormat::kStl: return formatStl(surface, title);
    case SurfaceFormat::kVtk: return formatVtk(surface, title);
    case SurfaceFormat::kTri: return formatTri(surface);
    case SurfaceFormat::kFreeSurfer: return formatFreeSurfer(surface, title);
  }
  return std::string();
}

int writeFileAtomically(const std::string& path, const std::string& contents,
                        std::string& error) {
  OutputFailure failure;
  if (writeFilesTogether({outputOfText(path, contents)}, &failure)) return 0;
  error = failure.text();
  return 1;
}
