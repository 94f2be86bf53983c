// surfconvert: makes mesh files from nested surfaces written by other tools,
// and writes the boundaries of a mesh back out as surfaces for a viewer.
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "command_line/command_line.h"
#include "fileio/input_file.h"
#include "fileio/output_files.h"
#include "mesh/bemmesh.h"
#include "mesh/formats/conversion.h"
#include "readers/dipole_list.h"

namespace {

// The limits and defaults in this text (0..19, 4 levels, 0.8) are typed out by hand, while the
// parsers below test against constants such as kNumRegions and kMaxBoundaries. A change to a
// constant or default has to be carried over here too.
const char* const kUsage =
    "usage: surfconvert [-q] [-d DIPOLES [-t RATIO]] [-r B:FILE]... [-s FACTOR]\n"
    "                   [-f all|B,B,...] [-b B:IN:OUT]... NAME SURFACE...\n"
    "       surfconvert -e FORMAT [-s FACTOR] [-f all|B,B,...] MESH [OUT]\n"
    "The first form writes NAME.bei, NAME.bee, NAME.bec from one surface file per\n"
    "boundary, outer boundary first; the second writes each boundary B of MESH as\n"
    "OUT.B.FORMAT (OUT defaults to MESH).\n"
    "  -q           curved 6-node elements: a mid-edge node on every edge, on a\n"
    "               smooth surface through the vertices\n"
    "  -d DIPOLES   split the triangles that are large against their distance to\n"
    "               the nearest dipole of DIPOLES (a dipole list, in the units of\n"
    "               NAME), closing their neighbours, up to 4 levels; the new\n"
    "               vertices lie on the smooth surface through the old ones\n"
    "  -t RATIO     with -d: a triangle is large when its longest edge exceeds\n"
    "               RATIO times that distance (default 0.8)\n"
    "  -r B:FILE    with -q or -d: place the mid-edge nodes and the new vertices\n"
    "               of boundary B on the nearest points of FILE, a finer surface\n"
    "               of that boundary\n"
    "  -s FACTOR    multiply all coordinates by FACTOR (e.g. 0.001 for mm to m)\n"
    "  -f LIST      turn the triangles of the listed boundaries (1-based) the\n"
    "               other way, or of all of them\n"
    "  -b B:IN:OUT  boundary B has region IN inside and OUT outside (0..19);\n"
    "               default IN = B, OUT = B-1\n"
    "  -e FORMAT    off, vtk, stl, tri or surf (FreeSurfer)\n"
    "Surface formats by name: .off, .stl (ASCII), .vtk (legacy ASCII polydata),\n"
    ".tri (1-based text), FreeSurfer triangle surfaces (.surf, lh.*, rh.*, or any\n"
    "name with their magic number). Check the result with surfcheck NAME.\n";

// Region numbers on the two sides of one boundary. parseRegions fills it in the order inner,
// outer, the same order as IN:OUT on the command line.
struct Regions {
  int inner, outer;
};

// Everything the command line says, for both forms of the program. parseArguments fills it and the
// rest of the run only reads it; checkPositionals refuses the mixtures of fields that make no
// sense together.
struct Options {
  SurfaceEdits edits;
  ElementKind elements;
  // Entries stay in command-line order and may repeat a boundary; boundaryFiles lets the last one
  // win.
  std::vector<std::pair<int, Regions>> regions;  // 1-based boundary, regions
  std::map<int, std::string> references;          // 1-based boundary, surface file
  std::string dipoles;                            // of -d, empty without
  LocalRefinement refinement;
  // Kept apart from the ratio itself, which has a default, so that checkPositionals can tell that
  // -t was typed without -d.
  bool ratioGiven = false;
  bool exportMode = false;
  SurfaceFormat exportFormat = SurfaceFormat::kOff;
  std::vector<std::string> names;  // positional arguments
};

// Leading blanks are let through, so a quoted list such as "1, 3" may have a blank after its
// comma. The callers cast the result to int, which loses nothing because the upper limits they
// pass are small.
long parseInteger(const std::string& text, const char* what, long low, long high) {
  return integerArgument(text, what, low, high, LeadingBlanks::kSkipped);
}

// Text left over after the number is refused, so "0.5x" fails at the x. The finite test is needed
// because strtod reads "inf" and "nan" without leftovers and turns a value too large for a double,
// such as 1e999, into infinity.
double parsePositive(const std::string& text, const char* what) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0)
    throw UsageError(std::string(what) + " must be a positive number, not \"" + text + "\"");
  return value;
}

// Repeated -f options add up: each one inserts into the same set, and flipAll stays on once set.
// The word "all" counts only as the whole value; within a list it is handed to the integer parser
// like any other item.
void parseFlip(SurfaceEdits& edits, const std::string& list) {
  if (list == "all") {
    edits.flipAll = true;
    return;
  }
  for (const std::string& item : splitList(list, ','))
    edits.flip.insert(static_cast<int>(parseInteger(item, "a boundary to flip", 1,
                                                    kMaxBoundaries)));
}

// Only the form and the ranges are tested here. Whether boundary B exists is left to
// checkBoundaryNumbers, since the number of boundaries is not known while options are being read.
void parseRegions(Options& options, const std::string& text) {
  const std::vector<std::string> parts = splitList(text, ':');
  if (parts.size() != 3) throw UsageError("-b takes B:IN:OUT, not \"" + text + "\"");
  const int b = static_cast<int>(parseInteger(parts[0], "the boundary of -b", 1, kMaxBoundaries));
  const Regions r = {static_cast<int>(parseInteger(parts[1], "a region", 0, kNumRegions - 1)),
                     static_cast<int>(parseInteger(parts[2], "a region", 0, kNumRegions - 1))};
  options.regions.push_back({b, r});
}

void parseReference(Options& options, const std::string& text) {
  // The split is at the first colon, so the file name may contain further colons: "2:a:b" means
  // boundary 2 and file "a:b". A value ending in its first colon has no file name and is refused.
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon + 1 == text.size())
    throw UsageError("-r takes B:FILE, not \"" + text + "\"");
  const int b = static_cast<int>(
      parseInteger(text.substr(0, colon), "the boundary of -r", 1, kMaxBoundaries));
  // emplace leaves an existing entry alone and reports false, which is how a second -r for the
  // same boundary is noticed.
  if (!options.references.emplace(b, text.substr(colon + 1)).second)
    throw UsageError("-r names boundary " + std::to_string(b) + " twice");
}

// The option value is compared with the file extension of each format, so the two are the same
// word and case matters. A new format has to be added to the loop and to the error text, which
// lists the names separately.
SurfaceFormat parseFormat(const std::string& name) {
  for (SurfaceFormat f : {SurfaceFormat::kOff, SurfaceFormat::kVtk, SurfaceFormat::kStl,
                          SurfaceFormat::kTri, SurfaceFormat::kFreeSurfer})
    if (name == surfaceExtension(f)) return f;
  throw UsageError("unknown output format \"" + name + "\": use off, vtk, stl, tri or surf");
}

// Runs once the number of boundaries is known: from the count of surface files in the first form,
// after loading the mesh in the second. The parsers have already refused numbers below 1, so the
// casts to size_t cannot wrap around.
void checkBoundaryNumbers(const Options& options, size_t boundaries) {
  for (int b : options.edits.flip)
    if (static_cast<size_t>(b) > boundaries)
      throw UsageError("-f names boundary " + std::to_string(b) + ", but there are only " +
                       std::to_string(boundaries));
  for (const auto& entry : options.regions)
    if (static_cast<size_t>(entry.first) > boundaries)
      throw UsageError("-b names boundary " + std::to_string(entry.first) +
                       ", but there are only " + std::to_string(boundaries));
  for (const auto& entry : options.references)
    if (static_cast<size_t>(entry.first) > boundaries)
      throw UsageError("-r names boundary " + std::to_string(entry.first) +
                       ", but there are only " + std::to_string(boundaries));
}

// NAME of the first form and OUT of the second name output files.
void checkOutputName(const Options& options) {
  // OUT is the second positional argument and NAME the first. With -e and MESH alone there is no
  // OUT to test, and the next line returns.
  const size_t at = options.exportMode ? 1 : 0;
  if (options.names.size() <= at) return;
  if (const char* fault = baseNameFault(options.names[at]))
    throw UsageError(std::string(options.exportMode ? "OUT " : "NAME ") + fault);
}

// The branches form one chain, so the first mismatch found is the one reported. Later code relies
// on the counts tested here: both forms read names[0] without looking, and the first form takes
// names.size() - 1 as its number of boundaries.
void checkPositionals(const Options& options) {
  if (options.exportMode) {
    if (options.names.empty() || options.names.size() > 2)
      throw UsageError("-e needs MESH and at most one OUT");
    if (!options.regions.empty()) throw UsageError("-b does not apply to -e");
    if (options.elements.curved) throw UsageError("-q does not apply to -e");
    if (!options.references.empty()) throw UsageError("-r does not apply to -e");
    if (!options.dipoles.empty()) throw UsageError("-d does not apply to -e");
  } else if (options.ratioGiven && options.dipoles.empty()) {
    throw UsageError("-t needs -d");
  } else if (!options.references.empty() && !options.elements.curved &&
             options.dipoles.empty()) {
    throw UsageError("-r needs -q or -d");
  } else if (options.names.size() < 2) {
    // Tested before the next branch, whose size() - 1 would wrap to a huge number if there were no
    // names.
    throw UsageError("NAME and at least one SURFACE are needed");
  } else if (options.names.size() - 1 > static_cast<size_t>(kMaxBoundaries)) {
    throw UsageError("a mesh has at most " + std::to_string(kMaxBoundaries) + " boundaries");
  }
}

// Reads the options with getopt, then takes what remains as names, then tests the combination. -r,
// -f and -b are not passed to given.see because they may be repeated.
Options parseArguments(int argc, char** argv) {
  Options options;
  OptionLetters given;  // of the options that may be given once
  opterr = 0;  // getopt's own messages would come without the usage text
  int letter;
  while ((letter = getopt(argc, argv, "qd:t:r:s:f:b:e:")) != -1) {
    switch (letter) {
      case 'q':
        given.see('q');
        options.elements.curved = true;
        break;
      case 's':
        given.see('s');
        // A negative factor would mirror the model and turn every surface inside out.
        options.edits.scale = parsePositive(optarg, "the scale factor");
        break;
      case 'd':
        given.see('d');
        // An empty dipoles string stands for "no -d" everywhere else, so an empty value would
        // otherwise switch refinement off without a word.
        if (*optarg == '\0') throw UsageError("-d needs a dipole file");
        options.dipoles = optarg;
        break;
      case 't':
        given.see('t');
        options.ratioGiven = true;
        options.refinement.ratio = parsePositive(optarg, "the ratio of -t");
        break;
      case 'r': parseReference(options, optarg); break;
      case 'f': parseFlip(options.edits, optarg); break;
      case 'b': parseRegions(options, optarg); break;
      case 'e':
        given.see('e');
        options.exportMode = true;
        options.exportFormat = parseFormat(optarg);
        break;
      default:
        // getopt returns '?' both for an unknown letter and for a missing value and leaves the
        // letter in optopt; the string "dtrsfbe" tells the cases apart. A trailing "-s" gives
        // "option -s needs a value", "-x" gives "option -x is unknown". A new option with a value
        // must go into this string as well as into the getopt one.
        throw UsageError(optopt ? std::string("option -") + static_cast<char>(optopt) +
                                      (std::string("dtrsfbe").find(static_cast<char>(optopt)) !=
                                               std::string::npos
                                           ? " needs a value"
                                           : " is unknown")
                                : "bad option");
    }
  }
  for (int i = optind; i < argc; ++i) options.names.push_back(argv[i]);
  checkPositionals(options);
  checkOutputName(options);
  return options;
}

// The surface files of the first form with their regions: by default
// boundary B lies between regions B inside and B-1 outside.
std::vector<BoundaryFile> boundaryFiles(const Options& options) {
  std::vector<BoundaryFile> files;
  // Starts at 1 because names[0] is NAME, which makes the index equal to the 1-based boundary
  // number. For "head a b", file b is boundary 2, with region 2 inside and 1 outside unless -b
  // says otherwise.
  for (size_t i = 1; i < options.names.size(); ++i) {
    const int b = static_cast<int>(i);
    Regions r = {b, b - 1};
    // No break: a later -b for the same boundary replaces an earlier one.
    for (const auto& entry : options.regions)
      if (entry.first == b) r = entry.second;
    const auto reference = options.references.find(b);
    files.push_back({options.names[i], r.inner, r.outer,
                     reference == options.references.end() ? std::string() : reference->second});
  }
  return files;
}

// System failures go to the error stream as perror words them (or as the
// memory that ran out says), refusals of content to standard output as a
// message line.
int reportFailure(const ConversionFailure& failure) {
  if (failure.kind == ConversionFailure::kSystem)
    std::fprintf(stderr, "%s\n", failure.message.c_str());
  else
    std::printf("surfconvert: %s\n", failure.message.c_str());
  return 1;
}

// The positions of the dipoles of -d, or 1 with failure filled.
int readSourcePositions(const std::string& path, std::vector<Vec3>& sources,
                        ConversionFailure& failure) {
  std::FILE* file = openInputFile(path.c_str(), "r");
  if (!file) {
    failure = {ConversionFailure::kSystem, path + ": " + std::strerror(errno)};
    return 1;
  }
  std::vector<Dipole> dipoles;
  std::string error;
  const int status = readDipoleFile(file, path, dipoles, error);
  // Closed before the status is looked at, so that both outcomes release the file.
  std::fclose(file);
  if (status != 0) {
    failure = {ConversionFailure::kContent, error};
    return 1;
  }
  for (const Dipole& d : dipoles) sources.push_back(position(d));
  return 0;
}

// Memory that ran out during work: a system failure, on the error stream
// with the work it stopped.
int outOfMemory(const std::string& work, ConversionFailure& failure) {
  failure = {ConversionFailure::kSystem, "surfconvert: not enough memory to " + work};
  return 1;
}

// The boundaries are converted one after the other, then the mesh files
// written: the first boundary not done is the one memory ran out on.
std::string conversionWork(const Options& options, size_t boundariesDone) {
  const std::string& name = options.names[0];
  // For "head a b" there are three names: with 0 boundaries done the text names boundary 1 and
  // file a, with 1 done boundary 2 and file b. With 2 done, 2 + 1 < 3 fails and the work was
  // writing the mesh files.
  if (boundariesDone + 1 < options.names.size())
    return "convert boundary " + std::to_string(boundariesDone + 1) + " from " +
           options.names[boundariesDone + 1] + " into " + name;
  return "write " + name + ".bei, " + name + ".bee, " + name + ".bec";
}

int convertSurfaces(const Options& options) {
  const std::string& name = options.names[0];
  checkBoundaryNumbers(options, options.names.size() - 1);
  // Declared outside the try block so that its entries outlive an exception: conversionWork takes
  // their number to say where memory ran out, and the loop below still lists them.
  std::vector<ConvertedBoundary> done;
  ConversionFailure failure;
  // Without -d the list of sources stays empty; the ratio is passed on either way.
  SourceRefinement refinement = {{}, options.refinement};
  if (!options.dipoles.empty() &&
      readSourcePositions(options.dipoles, refinement.sources, failure) != 0)
    return reportFailure(failure);
  int status;
  try {
    status = surfacesToMesh(name, boundaryFiles(options), options.edits, refinement,
                            options.elements, done, failure);
  } catch (const std::bad_alloc&) {
    status = outOfMemory(conversionWork(options, done.size()), failure);
  }
  // Runs before the status is tested, so a failed run first lists the boundaries it finished and
  // then the failure.
  for (const ConvertedBoundary& b : done) {
    std::printf("surfconvert: boundary %d from %s: %zu vertices, %zu triangles", b.boundary,
                b.path.c_str(), b.vertices, b.triangles);
    if (b.refinementLevels > 0)
      std::printf(" after %d level%s of refinement", b.refinementLevels,
                  b.refinementLevels > 1 ? "s" : "");
    if (b.midEdgeNodes > 0) std::printf(", %zu mid-edge nodes", b.midEdgeNodes);
    // The reference surface is named only if nodes were placed on it. With -d and -r but no
    // triangle large enough to split, and no -q, there are none.
    if (!b.reference.empty() && (b.midEdgeNodes > 0 || b.refinementLevels > 0))
      std::printf(" on %s", b.reference.c_str());
    if (b.droppedVertices > 0) std::printf(" (%d unused vertices left out)", b.droppedVertices);
    std::printf("\n");
  }
  if (status != 0) return reportFailure(failure);
  std::printf("surfconvert: wrote %s.bei, %s.bee, %s.bec\n", name.c_str(), name.c_str(),
              name.c_str());
  return 0;
}

int exportBoundaries(const Options& options) {
  const std::string& meshName = options.names[0];
  BEMesh mesh(kDefaultConductivity);
  if (mesh.load(meshName.c_str()) != 0) {
    std::printf("surfconvert: %s cannot be loaded\n", meshName.c_str());
    return 1;
  }
  // Of the three options tested, only -f can fail here, because checkPositionals refuses -b and -r
  // together with -e.
  checkBoundaryNumbers(options, static_cast<size_t>(mesh.numBoundaries()));
  const std::string out = options.names.size() > 1 ? options.names[1] : meshName;
  std::vector<ConvertedBoundary> done;
  ConversionFailure failure;
  int status;
  try {
    status = meshToSurfaces(mesh, meshName, out, options.exportFormat, options.edits, done, failure);
  } catch (const std::bad_alloc&) {
    status = outOfMemory("write the boundaries of " + meshName + " as " +
                             surfaceExtension(options.exportFormat) + " files",
                         failure);
  }
  for (const ConvertedBoundary& b : done)
    std::printf("surfconvert: wrote %s: %zu vertices, %zu triangles\n", b.path.c_str(),
                b.vertices, b.triangles);
  // As in the first form, the finished files are listed before a failure is reported.
  return status != 0 ? reportFailure(failure) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The try block spans the whole run and not just the parsing, because checkBoundaryNumbers
  // throws UsageError from inside both forms.
  try {
    const Options options = parseArguments(argc, argv);
    return options.exportMode ? exportBoundaries(options) : convertSurfaces(options);
  } catch (const UsageError& error) {
    return reportUsageError("surfconvert", error, kUsage);
  }
}
