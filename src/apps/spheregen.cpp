// spheregen: writes a mesh of nested icosahedral spheres in the three mesh
// files NAME.bei, NAME.bee, NAME.bec (and optionally a sensor file NAME.sens),
// the volume conductor whose potentials and fields are known in closed form.
//
//   spheregen [-g grade] [-r r1,r2,...] [-q] [-s count] [-R radius] NAME
//
// The mesh is the one mesh/sphere_mesh.h describes. Every file is written to
// a temporary of its own and renamed only when all of them are complete, so
// a failed run, also one that runs out of memory, leaves no partial mesh
// behind.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "fileio/output_files.h"
#include "mesh/sphere_mesh.h"

namespace {

const char* const kUsage =
    "usage: spheregen [-g grade] [-r r1,r2,...] [-q] [-s count] [-R radius] NAME\n"
    "Writes NAME.bei, NAME.bee, NAME.bec: one icosahedral sphere per radius.\n"
    "  -g grade   subdivision grade 0..7 (default 2): 10*4^g+2 nodes and\n"
    "             20*4^g triangles per sphere\n"
    "  -r radii   radii, outer first, strictly decreasing, 1 to 19 of them\n"
    "             (default 1.0,0.92,0.87)\n"
    "  -q         6-node quadratic triangles, mid-edge nodes on the sphere\n"
    "  -s count   also write NAME.sens: count sensors (1..100000) spread evenly\n"
    "             on a sphere\n"
    "  -R radius  radius of the sensor sphere, larger than the outer radius\n"
    "             (default 1.1; only with -s)\n";

const int kMaxGrade = 7;  // 163842 nodes per sphere: far beyond a dense BEM matrix
// Boundary b has inner region b+1, and the mesh files know regions 0..19.
const int kMaxSpheres = 19;
const int kMaxSensors = 100000;

struct Options {
  SphereLayout layout;
  std::string name;
};

int parseInt(const std::string& text, const char* what, int low, int high) {
  return static_cast<int>(integerArgument(text, what, low, high, LeadingBlanks::kRefused));
}

double parsePositiveReal(const std::string& text, const char* what) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0' ||
      !std::isfinite(value) || value <= 0.0)
    throw UsageError(std::string(what) + " must be a positive finite number, not \"" + text +
                     "\"");
  return value;
}

std::vector<double> parseRadii(const std::string& list) {
  std::vector<double> radii;
  for (const std::string& item : splitList(list, ','))
    radii.push_back(parsePositiveReal(item, "a radius"));
  if (radii.size() > static_cast<std::size_t>(kMaxSpheres))
    throw UsageError("at most " + std::to_string(kMaxSpheres) + " radii are allowed");
  for (std::size_t i = 1; i < radii.size(); ++i)
    if (!(radii[i] < radii[i - 1]))
      throw UsageError("radii must be strictly decreasing, outer first: \"" + list + "\"");
  return radii;
}

// Stores the value of option -letter (one of g, r, s, R).
void applyOption(SphereLayout& layout, char letter, const std::string& value) {
  switch (letter) {
    case 'g': layout.grade = parseInt(value, "the grade", 0, kMaxGrade); break;
    case 'r': layout.radii = parseRadii(value); break;
    case 's': layout.sensors = parseInt(value, "the sensor count", 1, kMaxSensors); break;
    case 'R': layout.sensorRadius = parsePositiveReal(value, "the sensor radius"); break;
  }
}

void checkCombination(const SphereLayout& layout, const OptionLetters& given) {
  if (given.seen('R') && layout.sensors == 0) throw UsageError("-R needs -s");
  // Magnetic sensors sit outside the conductor.
  if (layout.sensors > 0 && !(layout.sensorRadius > layout.radii.front()))
    throw UsageError("the sensor radius must be larger than the outer radius");
}

// Options take their value as the next argument or attached ("-g3"); each
// may be given once; exactly one NAME; "--" ends the options.
Options parseArguments(int argc, char** argv) {
  Options options;
  OptionLetters given;
  bool optionsEnded = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      names.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    char letter = arg[1];
    if (std::string("grqsR").find(letter) == std::string::npos)
      throw UsageError("unknown option \"" + arg + "\"");
    given.see(letter);
    if (letter == 'q') {
      if (arg.size() > 2) throw UsageError("option -q takes no value: \"" + arg + "\"");
      options.layout.quadratic = true;
    } else if (arg.size() > 2) {
      applyOption(options.layout, letter, arg.substr(2));
    } else if (i + 1 < argc) {
      applyOption(options.layout, letter, argv[++i]);
    } else {
      throw UsageError(std::string("option -") + letter + " needs a value");
    }
  }
  if (names.size() != 1 || names[0].empty())
    throw UsageError(names.empty() ? "NAME is missing" : "exactly one non-empty NAME is needed");
  if (const char* fault = baseNameFault(names[0])) throw UsageError(std::string("NAME ") + fault);
  options.name = names[0];
  checkCombination(options.layout, given);
  return options;
}

void reportOutOfMemory(const Options& options) {
  const SphereLayout& layout = options.layout;
  const std::string sensors =
      layout.sensors > 0 ? " and " + std::to_string(layout.sensors) + " sensors" : "";
  std::fprintf(stderr, "spheregen: not enough memory to make %s: %zu sphere%s of grade %d%s%s\n",
               options.name.c_str(), layout.radii.size(), layout.radii.size() > 1 ? "s" : "",
               layout.grade, layout.quadratic ? " with 6-node elements" : "", sensors.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseArguments(argc, argv);
  } catch (const UsageError& error) {
    return reportUsageError("spheregen", error, kUsage);
  }
  SphereMeshSize size;
  OutputFailure failure;
  bool written;
  try {
    written = writeSphereMesh(options.name, options.layout, size, failure);
  } catch (const std::bad_alloc&) {
    reportOutOfMemory(options);
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "%s\n", failure.text().c_str());
    return 1;
  }
  std::printf("spheregen: wrote %s: %zu spheres, %zu nodes, %zu elements of %d nodes\n",
              options.name.c_str(), size.spheres, size.nodes, size.elements,
              size.nodesPerElement);
  return 0;
}
