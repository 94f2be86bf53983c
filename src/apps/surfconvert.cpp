// surfconvert: makes mesh files from nested surfaces written by other tools,
// and writes the boundaries of a mesh back out as surfaces for a viewer.
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mesh/bemmesh.h"
#include "mesh/formats/mesh_writer.h"
#include "mesh/formats/surface_formats.h"

namespace {

const char* const kUsage =
    "usage: surfconvert [-s FACTOR] [-f all|B,B,...] [-b B:IN:OUT]... NAME SURFACE...\n"
    "       surfconvert -e FORMAT [-s FACTOR] [-f all|B,B,...] MESH [OUT]\n"
    "The first form writes NAME.bei, NAME.bee, NAME.bec from one surface file per\n"
    "boundary, outer boundary first; the second writes each boundary B of MESH as\n"
    "OUT.B.FORMAT (OUT defaults to MESH).\n"
    "  -s FACTOR    multiply all coordinates by FACTOR (e.g. 0.001 for mm to m)\n"
    "  -f LIST      turn the triangles of the listed boundaries (1-based) the\n"
    "               other way, or of all of them\n"
    "  -b B:IN:OUT  boundary B has region IN inside and OUT outside (0..19);\n"
    "               default IN = B, OUT = B-1\n"
    "  -e FORMAT    off, vtk, stl, tri or surf (FreeSurfer)\n"
    "Surface formats by name: .off, .stl (ASCII), .vtk (legacy ASCII polydata),\n"
    ".tri (1-based text), FreeSurfer triangle surfaces (.surf, lh.*, rh.*, or any\n"
    "name with their magic number). Check the result with surfcheck NAME.\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Regions {
  int inner, outer;
};

struct Options {
  double scale = 1.0;
  bool flipAll = false;
  std::set<int> flip;                 // 1-based boundary numbers
  std::vector<std::pair<int, Regions>> regions;  // 1-based boundary, regions
  bool exportMode = false;
  SurfaceFormat exportFormat = SurfaceFormat::kOff;
  std::vector<std::string> names;     // positional arguments
};

long parseInteger(const std::string& text, const char* what, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high)
    throw UsageError(std::string(what) + " must be an integer from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not \"" + text + "\"");
  return value;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

double parseScale(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // A negative factor would mirror the model and turn every surface inside out.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0)
    throw UsageError("the scale factor must be a positive number, not \"" + text + "\"");
  return value;
}

void parseFlip(Options& options, const std::string& list) {
  if (list == "all") {
    options.flipAll = true;
    return;
  }
  for (const std::string& item : split(list, ','))
    options.flip.insert(static_cast<int>(parseInteger(item, "a boundary to flip", 1,
                                                      kMaxBoundaries)));
}

void parseRegions(Options& options, const std::string& text) {
  const std::vector<std::string> parts = split(text, ':');
  if (parts.size() != 3) throw UsageError("-b takes B:IN:OUT, not \"" + text + "\"");
  const int b = static_cast<int>(parseInteger(parts[0], "the boundary of -b", 1, kMaxBoundaries));
  const Regions r = {static_cast<int>(parseInteger(parts[1], "a region", 0, kNumRegions - 1)),
                     static_cast<int>(parseInteger(parts[2], "a region", 0, kNumRegions - 1))};
  options.regions.push_back({b, r});
}

SurfaceFormat parseFormat(const std::string& name) {
  for (SurfaceFormat f : {SurfaceFormat::kOff, SurfaceFormat::kVtk, SurfaceFormat::kStl,
                          SurfaceFormat::kTri, SurfaceFormat::kFreeSurfer})
    if (name == surfaceExtension(f)) return f;
  throw UsageError("unknown output format \"" + name + "\": use off, vtk, stl, tri or surf");
}

void checkBoundaryNumbers(const Options& options, size_t boundaries) {
  for (int b : options.flip)
    if (static_cast<size_t>(b) > boundaries)
      throw UsageError("-f names boundary " + std::to_string(b) + ", but there are only " +
                       std::to_string(boundaries));
  for (const auto& entry : options.regions)
    if (static_cast<size_t>(entry.first) > boundaries)
      throw UsageError("-b names boundary " + std::to_string(entry.first) +
                       ", but there are only " + std::to_string(boundaries));
}

void checkPositionals(const Options& options) {
  if (options.exportMode) {
    if (options.names.empty() || options.names.size() > 2)
      throw UsageError("-e needs MESH and at most one OUT");
    if (!options.regions.empty()) throw UsageError("-b does not apply to -e");
  } else if (options.names.size() < 2) {
    throw UsageError("NAME and at least one SURFACE are needed");
  } else if (options.names.size() - 1 > static_cast<size_t>(kMaxBoundaries)) {
    throw UsageError("a mesh has at most " + std::to_string(kMaxBoundaries) + " boundaries");
  }
}

Options parseArguments(int argc, char** argv) {
  Options options;
  bool scaled = false;
  opterr = 0;  // getopt's own messages would come without the usage text
  int letter;
  while ((letter = getopt(argc, argv, "s:f:b:e:")) != -1) {
    switch (letter) {
      case 's':
        if (scaled) throw UsageError("option -s given twice");
        options.scale = parseScale(optarg);
        scaled = true;
        break;
      case 'f': parseFlip(options, optarg); break;
      case 'b': parseRegions(options, optarg); break;
      case 'e':
        if (options.exportMode) throw UsageError("option -e given twice");
        options.exportMode = true;
        options.exportFormat = parseFormat(optarg);
        break;
      default:
        throw UsageError(optopt ? std::string("option -") + static_cast<char>(optopt) +
                                      (std::string("sfbe").find(static_cast<char>(optopt)) !=
                                               std::string::npos
                                           ? " needs a value"
                                           : " is unknown")
                                : "bad option");
    }
  }
  for (int i = optind; i < argc; ++i) options.names.push_back(argv[i]);
  checkPositionals(options);
  return options;
}

// Scale and orientation, as the options ask, for boundary b (1-based).
void adjust(TriSurface& surface, const Options& options, int b) {
  if (options.scale != 1.0) scaleSurface(surface, options.scale);
  if (options.flipAll || options.flip.count(b)) flipSurface(surface);
}

Regions regionsOf(const Options& options, int b) {
  Regions r = {b, b - 1};
  for (const auto& entry : options.regions)
    if (entry.first == b) r = entry.second;
  return r;
}

// Prints why path could not be taken: system failures through the error
// stream as perror does, content faults as a message line.
void reportReadFailure(int code, const std::string& error) {
  if (code == 1)
    std::fprintf(stderr, "%s\n", error.c_str());
  else
    std::printf("surfconvert: %s\n", error.c_str());
}

int convertSurfaces(const Options& options) {
  const std::string& name = options.names[0];
  const std::vector<std::string> files(options.names.begin() + 1, options.names.end());
  checkBoundaryNumbers(options, files.size());
  std::vector<BoundarySurface> boundaries;
  for (size_t i = 0; i < files.size(); ++i) {
    const int b = static_cast<int>(i + 1);
    const Regions regions = regionsOf(options, b);
    BoundarySurface boundary{TriSurface(), regions.inner, regions.outer};
    std::string error;
    const int code = readSurfaceFile(files[i], boundary.surface, error);
    if (code != 0) {
      reportReadFailure(code, error);
      return 1;
    }
    const int dropped = dropUnusedVertices(boundary.surface);
    adjust(boundary.surface, options, b);
    std::printf("surfconvert: boundary %d from %s: %zu vertices, %zu triangles", b,
                files[i].c_str(), boundary.surface.vertices.size(),
                boundary.surface.triangles.size());
    if (dropped > 0) std::printf(" (%d unused vertices left out)", dropped);
    std::printf("\n");
    boundaries.push_back(std::move(boundary));
  }
  std::string error;
  if (writeMeshFiles(name, boundaries, error) != 0) {
    std::printf("surfconvert: %s: %s\n", name.c_str(), error.c_str());
    return 1;
  }
  std::printf("surfconvert: wrote %s.bei, %s.bee, %s.bec\n", name.c_str(), name.c_str(),
              name.c_str());
  return 0;
}

int exportBoundaries(const Options& options) {
  const std::string& meshName = options.names[0];
  const std::string out = options.names.size() > 1 ? options.names[1] : meshName;
  BEMesh mesh(0.2);
  if (mesh.load(meshName.c_str()) != 0) {
    std::printf("surfconvert: %s cannot be loaded\n", meshName.c_str());
    return 1;
  }
  checkBoundaryNumbers(options, static_cast<size_t>(mesh.numBoundaries()));
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    TriSurface surface;
    std::string error;
    if (meshBoundarySurface(mesh, b, surface, error) != 0) {
      std::printf("surfconvert: %s: %s\n", meshName.c_str(), error.c_str());
      return 1;
    }
    adjust(surface, options, b + 1);
    const std::string path =
        out + "." + std::to_string(b + 1) + "." + surfaceExtension(options.exportFormat);
    const std::string title = meshName + " boundary " + std::to_string(b + 1);
    if (writeFileAtomically(path, formatSurface(options.exportFormat, surface, title), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("surfconvert: wrote %s: %zu vertices, %zu triangles\n", path.c_str(),
                surface.vertices.size(), surface.triangles.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parseArguments(argc, argv);
    return options.exportMode ? exportBoundaries(options) : convertSurfaces(options);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "surfconvert: %s\n%s", error.what(), kUsage);
    return 1;
  }
}
