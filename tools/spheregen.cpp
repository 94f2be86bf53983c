// spheregen: writes a mesh of nested icosahedral spheres in the three mesh
// files NAME.bei, NAME.bee, NAME.bec (and optionally a sensor file NAME.sens),
// the volume conductor whose potentials and fields are known in closed form.
//
//   spheregen [-g grade] [-r r1,r2,...] [-q] [-s count] [-R radius] NAME
//
// Boundary b (0-based) is the sphere of the (b+1)-th radius, outer first, with
// inner region b+1 and outer region b. Nodes are numbered boundary by
// boundary, the outer boundary first. Triangles run counter-clockwise seen
// from outside, so (P1-P0)x(P2-P0) points outwards. Every file is written as
// NAME.ext.tmp and renamed only when all of them are complete, so a failed run
// leaves no partial mesh behind.
//
// The output depends only on the arguments: it uses +, -, *, / and sqrt,
// which IEEE arithmetic rounds exactly, and no function of the maths library
// whose last bit may differ between library builds or processors.

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
  int grade = 2;
  std::vector<double> radii{1.0, 0.92, 0.87};
  bool quadratic = false;
  int sensors = 0;  // 0: no sensor file
  double sensorRadius = 1.1;
  std::string name;
};

// A bad command line; the message is printed before the usage text.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Command line

// Whether a conversion that stopped at end used all of text: strtol and
// strtod would also accept leading blanks and stop before trailing rubbish.
bool convertedWhole(const std::string& text, const char* end) {
  return !text.empty() && !std::isspace(static_cast<unsigned char>(text[0])) && *end == '\0';
}

int parseInt(const std::string& text, const char* what, int low, int high) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (!convertedWhole(text, end) || errno == ERANGE || value < low || value > high)
    throw UsageError(std::string(what) + " must be an integer from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not \"" + text + "\"");
  return static_cast<int>(value);
}

double parsePositiveReal(const std::string& text, const char* what) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (!convertedWhole(text, end) || !std::isfinite(value) || value <= 0.0)
    throw UsageError(std::string(what) + " must be a positive finite number, not \"" + text +
                     "\"");
  return value;
}

std::vector<double> parseRadii(const std::string& list) {
  std::vector<double> radii;
  std::string::size_type begin = 0;
  for (;;) {
    std::string::size_type comma = list.find(',', begin);
    radii.push_back(parsePositiveReal(list.substr(begin, comma - begin), "a radius"));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  if (radii.size() > static_cast<std::size_t>(kMaxSpheres))
    throw UsageError("at most " + std::to_string(kMaxSpheres) + " radii are allowed");
  for (std::size_t i = 1; i < radii.size(); ++i)
    if (!(radii[i] < radii[i - 1]))
      throw UsageError("radii must be strictly decreasing, outer first: \"" + list + "\"");
  return radii;
}

// Stores the value of option -letter (one of g, r, s, R).
void applyOption(Options& options, char letter, const std::string& value) {
  switch (letter) {
    case 'g': options.grade = parseInt(value, "the grade", 0, kMaxGrade); break;
    case 'r': options.radii = parseRadii(value); break;
    case 's': options.sensors = parseInt(value, "the sensor count", 1, kMaxSensors); break;
    case 'R': options.sensorRadius = parsePositiveReal(value, "the sensor radius"); break;
  }
}

void checkCombination(const Options& options, const std::string& given) {
  if (given.find('R') != std::string::npos && options.sensors == 0)
    throw UsageError("-R needs -s");
  // Magnetic sensors sit outside the conductor.
  if (options.sensors > 0 && !(options.sensorRadius > options.radii.front()))
    throw UsageError("the sensor radius must be larger than the outer radius");
}

// Options take their value as the next argument or attached ("-g3"); each
// may be given once; exactly one NAME; "--" ends the options.
Options parseArguments(int argc, char** argv) {
  Options options;
  std::string given;  // option letters seen so far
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
    if (given.find(letter) != std::string::npos)
      throw UsageError(std::string("option -") + letter + " given twice");
    given += letter;
    if (letter == 'q') {
      if (arg.size() > 2) throw UsageError("option -q takes no value: \"" + arg + "\"");
      options.quadratic = true;
    } else if (arg.size() > 2) {
      applyOption(options, letter, arg.substr(2));
    } else if (i + 1 < argc) {
      applyOption(options, letter, argv[++i]);
    } else {
      throw UsageError(std::string("option -") + letter + " needs a value");
    }
  }
  if (names.size() != 1 || names[0].empty())
    throw UsageError(names.empty() ? "NAME is missing" : "exactly one non-empty NAME is needed");
  options.name = names[0];
  checkCombination(options, given);
  return options;
}

// ---------------------------------------------------------------------------
// Geometry

struct Vec3 {
  double x, y, z;
};

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }

Vec3 normalized(const Vec3& a) {
  double length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return {a.x / length, a.y / length, a.z / length};
}

// A triangulated unit sphere. Elements hold 0-based node indices: 3 corners
// P0, P1, P2, or for quadratic elements 6 nodes in the order corner P0,
// mid(P0,P1), corner P1, mid(P1,P2), corner P2, mid(P2,P0).
struct UnitSphere {
  std::vector<Vec3> nodes;
  std::vector<std::vector<int>> elements;
};

using Edge = std::pair<int, int>;  // node indices, smaller first

Edge edgeOf(int a, int b) { return a < b ? Edge(a, b) : Edge(b, a); }

// The node on the unit sphere above the middle of edge (a, b), created once
// per edge: later requests for the same edge, in either direction, get the
// same index.
int midEdgeNode(UnitSphere& sphere, std::map<Edge, int>& midNodes, int a, int b) {
  auto found = midNodes.find(edgeOf(a, b));
  if (found != midNodes.end()) return found->second;
  int index = static_cast<int>(sphere.nodes.size());
  sphere.nodes.push_back(normalized(sphere.nodes[a] + sphere.nodes[b]));
  midNodes.emplace(edgeOf(a, b), index);
  return index;
}

UnitSphere icosahedron() {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;  // golden ratio
  UnitSphere sphere;
  const Vec3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                            {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                            {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (const Vec3& corner : corners) sphere.nodes.push_back(normalized(corner));
  // Counter-clockwise seen from outside.
  sphere.elements = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                     {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                     {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                     {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  return sphere;
}

// Splits every triangle into four at its projected edge midpoints; the
// children keep their parent's orientation.
void subdivide(UnitSphere& sphere) {
  std::map<Edge, int> midNodes;
  std::vector<std::vector<int>> children;
  children.reserve(4 * sphere.elements.size());
  for (const std::vector<int>& tri : sphere.elements) {
    int a = tri[0], b = tri[1], c = tri[2];
    int ab = midEdgeNode(sphere, midNodes, a, b);
    int bc = midEdgeNode(sphere, midNodes, b, c);
    int ca = midEdgeNode(sphere, midNodes, c, a);
    children.push_back({a, ab, ca});
    children.push_back({b, bc, ab});
    children.push_back({c, ca, bc});
    children.push_back({ab, bc, ca});
  }
  sphere.elements = std::move(children);
}

// Turns the linear triangles into 6-node triangles; the mid-edge nodes are
// numbered after all corner nodes.
void makeQuadratic(UnitSphere& sphere) {
  std::map<Edge, int> midNodes;
  for (std::vector<int>& tri : sphere.elements) {
    int p0 = tri[0], p1 = tri[1], p2 = tri[2];
    tri = {p0, midEdgeNode(sphere, midNodes, p0, p1), p1, midEdgeNode(sphere, midNodes, p1, p2),
           p2, midEdgeNode(sphere, midNodes, p2, p0)};
  }
}

UnitSphere unitSphere(int grade, bool quadratic) {
  UnitSphere sphere = icosahedron();
  for (int g = 0; g < grade; ++g) subdivide(sphere);
  if (quadratic) makeQuadratic(sphere);
  return sphere;
}

// Sensor directions on a Fibonacci spiral: equal steps in z, each point
// turned by the golden angle pi*(3-sqrt(5)) from the one before. The turn is
// a rotation by constants rather than cos/sin of a growing angle, so the file
// is the same on every machine.
std::vector<Vec3> spiralDirections(int count) {
  const double cosStep = -0.7373688780783199;  // cos(2.399963229728653)
  const double sinStep = 0.6754902942615236;   // sin(2.399963229728653)
  std::vector<Vec3> directions;
  double c = 1.0, s = 0.0;
  for (int i = 0; i < count; ++i) {
    double z = 1.0 - (2.0 * i + 1.0) / count;
    double ring = std::sqrt(1.0 - z * z);
    directions.push_back({ring * c, ring * s, z});
    double nextC = c * cosStep - s * sinStep;
    double nextS = s * cosStep + c * sinStep;
    double length = std::sqrt(nextC * nextC + nextS * nextS);  // keeps rounding from piling up
    c = nextC / length;
    s = nextS / length;
  }
  return directions;
}

// ---------------------------------------------------------------------------
// Files

// Shortest decimal text that reads back as the same double, for the
// comment lines ("0.92" rather than "0.92000000000000004").
std::string shortestReal(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// The options that shaped the mesh, as a command without NAME, so that the
// comment does not depend on where the files were written.
std::string meshCommand(const Options& options) {
  std::string command = "spheregen -g " + std::to_string(options.grade) + " -r ";
  for (std::size_t i = 0; i < options.radii.size(); ++i)
    command += (i ? "," : "") + shortestReal(options.radii[i]);
  if (options.quadratic) command += " -q";
  return command;
}

// Adding +0.0 turns a negative zero into +0, so no "-0" appears in a file.
double withoutNegativeZero(double value) { return value + 0.0; }

void printPoint(std::FILE* file, long number, const Vec3& p) {
  std::fprintf(file, "%ld %.17g %.17g %.17g\n", number, withoutNegativeZero(p.x),
               withoutNegativeZero(p.y), withoutNegativeZero(p.z));
}

void writeInfo(std::FILE* file, const Options& options, const UnitSphere& sphere) {
  std::size_t spheres = options.radii.size();
  std::size_t elements = sphere.elements.size();
  std::fprintf(file, "# %s\n", meshCommand(options).c_str());
  std::fprintf(file, "%zu %zu %zu %d\n", spheres, spheres * elements,
               spheres * sphere.nodes.size(), options.quadratic ? 6 : 3);
  for (std::size_t b = 0; b < spheres; ++b)
    std::fprintf(file, "%zu %zu %zu %zu\n", b + 1, elements, b + 1, b);
}

void writeElements(std::FILE* file, const Options& options, const UnitSphere& sphere) {
  std::fprintf(file, "# %s\n", meshCommand(options).c_str());
  long number = 0;
  for (std::size_t b = 0; b < options.radii.size(); ++b) {
    long firstNode = static_cast<long>(b * sphere.nodes.size()) + 1;
    for (const std::vector<int>& element : sphere.elements) {
      std::fprintf(file, "%ld", ++number);
      for (int node : element) std::fprintf(file, " %ld", firstNode + node);
      std::fprintf(file, "\n");
    }
  }
}

void writeCoords(std::FILE* file, const Options& options, const UnitSphere& sphere) {
  std::fprintf(file, "# %s\n", meshCommand(options).c_str());
  long number = 0;
  for (double radius : options.radii)
    for (const Vec3& node : sphere.nodes) printPoint(file, ++number, radius * node);
}

void writeSensors(std::FILE* file, const Options& options, const UnitSphere&) {
  std::fprintf(file, "# spheregen -s %d -R %s\n", options.sensors,
               shortestReal(options.sensorRadius).c_str());
  long number = 0;
  for (const Vec3& direction : spiralDirections(options.sensors))
    printPoint(file, ++number, options.sensorRadius * direction);
}

// One file to write; all writers take the same arguments (the sensor file
// does not use the sphere).
struct OutputFile {
  std::string extension;
  void (*write)(std::FILE*, const Options&, const UnitSphere&);
};

// Writes path completely, or reports why not (perror), removes what it
// wrote and returns false. A path it could not open is left alone: it may be
// something else's.
bool writeFile(const std::string& path, const OutputFile& output, const Options& options,
               const UnitSphere& sphere) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    std::perror(path.c_str());
    return false;
  }
  output.write(file, options, sphere);
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0) failed = true;
  if (failed) {
    std::perror(path.c_str());
    std::remove(path.c_str());
  }
  return !failed;
}

void removeFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) std::remove(path.c_str());
}

// All files go to NAME.ext.tmp first; only when every one is complete are
// they renamed to NAME.ext, so an existing mesh is never half replaced by a
// failed run.
bool writeAll(const Options& options, const UnitSphere& sphere) {
  std::vector<OutputFile> outputs = {
      {"bei", writeInfo}, {"bee", writeElements}, {"bec", writeCoords}};
  if (options.sensors > 0) outputs.push_back({"sens", writeSensors});
  std::vector<std::string> written;
  for (const OutputFile& output : outputs) {
    std::string temporary = options.name + "." + output.extension + ".tmp";
    if (!writeFile(temporary, output, options, sphere)) {
      removeFiles(written);
      return false;
    }
    written.push_back(temporary);
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    std::string target = options.name + "." + outputs[i].extension;
    if (std::rename(written[i].c_str(), target.c_str()) != 0) {
      std::perror(target.c_str());
      removeFiles(std::vector<std::string>(written.begin() + i, written.end()));
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseArguments(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "spheregen: %s\n%s", error.what(), kUsage);
    return 1;
  }
  UnitSphere sphere = unitSphere(options.grade, options.quadratic);
  if (!writeAll(options, sphere)) return 1;
  std::printf("spheregen: wrote %s: %zu spheres, %zu nodes, %zu elements of %d nodes\n",
              options.name.c_str(), options.radii.size(),
              options.radii.size() * sphere.nodes.size(),
              options.radii.size() * sphere.elements.size(), options.quadratic ? 6 : 3);
  return 0;
}
