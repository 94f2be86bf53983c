#include "mesh/sphere_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "assert/always_assert.h"
#include "mesh/icosphere.h"

namespace {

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

// The options that shaped the mesh, as a command without NAME.
std::string meshCommand(const SphereLayout& layout) {
  std::string command = "spheregen -g " + std::to_string(layout.grade) + " -r ";
  for (std::size_t i = 0; i < layout.radii.size(); ++i)
    command += (i ? "," : "") + shortestReal(layout.radii[i]);
  if (layout.quadratic) command += " -q";
  return command;
}

// Adding +0.0 turns a negative zero into +0, so no "-0" appears in a file.
double withoutNegativeZero(double value) { return value + 0.0; }

void printPoint(std::FILE* file, long number, const Vec3& p) {
  std::fprintf(file, "%ld %.17g %.17g %.17g\n", number, withoutNegativeZero(p.x),
               withoutNegativeZero(p.y), withoutNegativeZero(p.z));
}

void writeInfo(std::FILE* file, const SphereLayout& layout, const Icosphere& sphere) {
  std::size_t spheres = layout.radii.size();
  std::size_t elements = sphere.elements.size();
  std::fprintf(file, "# %s\n", meshCommand(layout).c_str());
  std::fprintf(file, "%zu %zu %zu %d\n", spheres, spheres * elements,
               spheres * sphere.nodes.size(), layout.quadratic ? 6 : 3);
  for (std::size_t b = 0; b < spheres; ++b)
    std::fprintf(file, "%zu %zu %zu %zu\n", b + 1, elements, b + 1, b);
}

void writeElements(std::FILE* file, const SphereLayout& layout, const Icosphere& sphere) {
  std::fprintf(file, "# %s\n", meshCommand(layout).c_str());
  long number = 0;
  for (std::size_t b = 0; b < layout.radii.size(); ++b) {
    long firstNode = static_cast<long>(b * sphere.nodes.size()) + 1;
    for (const std::vector<int>& element : sphere.elements) {
      std::fprintf(file, "%ld", ++number);
      for (int node : element) std::fprintf(file, " %ld", firstNode + node);
      std::fprintf(file, "\n");
    }
  }
}

void writeCoords(std::FILE* file, const SphereLayout& layout, const Icosphere& sphere) {
  std::fprintf(file, "# %s\n", meshCommand(layout).c_str());
  long number = 0;
  for (double radius : layout.radii)
    for (const Vec3& node : sphere.nodes) printPoint(file, ++number, radius * node);
}

void writeSensors(std::FILE* file, const SphereLayout& layout) {
  std::fprintf(file, "# spheregen -s %d -R %s\n", layout.sensors,
               shortestReal(layout.sensorRadius).c_str());
  long number = 0;
  for (const Vec3& direction : spiralDirections(layout.sensors))
    printPoint(file, ++number, layout.sensorRadius * direction);
}

}  // namespace

bool writeSphereMesh(const std::string& name, const SphereLayout& layout, SphereMeshSize& size,
                     OutputFailure& failure) {
  ALWAYS_ASSERT(!layout.radii.empty() && layout.sensors >= 0);
  std::vector<std::string> paths = {name + ".bei", name + ".bee", name + ".bec"};
  if (layout.sensors > 0) paths.push_back(name + ".sens");
  // A large grade takes a while to build: its folder is checked first.
  if (!checkOutputFolders(paths, &failure)) return false;
  const Icosphere sphere = unitIcosphere(layout.grade, layout.quadratic);
  // The writers report no failure of their own: the stream's error state
  // tells whether a write failed.
  auto meshFile = [&](const char* extension,
                      void (*write)(std::FILE*, const SphereLayout&, const Icosphere&)) {
    return OutputFile{name + "." + extension, [&layout, &sphere, write](std::FILE* file) {
                        write(file, layout, sphere);
                        return true;
                      }};
  };
  std::vector<OutputFile> files = {meshFile("bei", writeInfo), meshFile("bee", writeElements),
                                   meshFile("bec", writeCoords)};
  if (layout.sensors > 0)
    files.push_back({name + ".sens", [&layout](std::FILE* file) {
                       writeSensors(file, layout);
                       return true;
                     }});
  if (!writeFilesTogether(files, &failure)) return false;
  size = {layout.radii.size(), layout.radii.size() * sphere.nodes.size(),
          layout.radii.size() * sphere.elements.size(), layout.quadratic ? 6 : 3};
  return true;
}
