// sphere_errors: how far the outer-surface potentials of a forward solution
// are from the exact solution of concentric spheres.
//
//   sphere_errors [-r r1,r2,...] [-c s1,s2,...] MESH DIPFILE POTFILE
//
// MESH is a sphere model numbered boundary by boundary, outer boundary
// first; DIPFILE the dipole list of the solve; POTFILE the potentials, a
// column per dipole and a row per node, either for every node of the mesh
// (as surfsolve writes them) or for the outer boundary's nodes only. The
// radii (outer first, m) and the conductivities of the regions (outer first,
// S/m) default to the spheres of the benchmarks: 1.0,0.92,0.87 and
// 1.0,0.0125,1.0.
//
// Prints "dipole K RDM MAG" for each dipole, RDM and MAG taken over the outer
// boundary's nodes. Status 1 with a message on any error, and nothing
// printed: radii that do not decrease outer to inner, a node beyond the
// outer sphere, a dipole not inside the innermost sphere or with a zero
// moment, and potentials that are the same at every outer node (zero, say),
// for which RDM and MAG are undefined.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/input_file.h"
#include "forward/forward_files.h"
#include "readers/datareaders.h"
#include "spheres/exact_spheres.h"

namespace {

const char kUsage[] = "usage: sphere_errors [-r r1,r2,...] [-c s1,s2,...] MESH DIPFILE POTFILE\n";

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "sphere_errors: %s\n", message.c_str());
  std::exit(1);
}

std::vector<double> parseList(const char* text) {
  std::vector<double> values;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    char* end = nullptr;
    double value = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0' || !(value > 0)) {
      fail("not a list of positive numbers: " + std::string(text));
    }
    values.push_back(value);
  }
  return values;
}

int countLines(const std::string& path) {
  FILE* file = openInputFile(path.c_str(), "r");
  if (!file) fail("cannot open " + path + ": " + std::strerror(errno));
  int lines = 0;
  for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
  std::fclose(file);
  return lines;
}

// The potentials of POTFILE for the outer boundary's nodes, one matrix row
// per node and one column per dipole.
std::unique_ptr<matFullRowStatic> loadPotentials(const std::string& path, BEMesh& mesh,
                                                 int dipoles) {
  const int rows = countLines(path);
  if (rows != mesh.numNodes() && rows != mesh.numBndNodes(0)) {
    fail(path + " has " + std::to_string(rows) + " rows; the mesh has " +
         std::to_string(mesh.numNodes()) + " nodes, " + std::to_string(mesh.numBndNodes(0)) +
         " on the outer boundary");
  }
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
    fail(path + " has no extension");
  }
  auto potentials = std::make_unique<matFullRowStatic>(rows, dipoles);
  ForwardFailure failure;
  if (readMatrixFile(*potentials, path.substr(0, dot), path.c_str() + dot + 1, failure) != 0) {
    printFailure(failure);
    fail("cannot read " + path);
  }
  return potentials;
}

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string listText(const std::vector<double>& values) {
  std::string text;
  for (double value : values) text += (text.empty() ? "" : ",") + numberText(value);
  return text;
}

void checkRadiiDecrease(const std::vector<double>& radii) {
  for (size_t k = 1; k < radii.size(); ++k) {
    if (!(radii[k] < radii[k - 1])) {
      fail("the radii must decrease from the outer sphere inwards, not " + listText(radii));
    }
  }
}

void checkNodesWithinOuterSphere(BEMesh& mesh, const SphereShells& shells) {
  // Mesh nodes written with six digits may lie just beyond the sphere.
  const double limit = shells.radii[0] * (1 + 1e-5);
  for (int node = 0; node < mesh.numBndNodes(0); ++node) {
    Point3 p;
    mesh.getNodeCoord(node, p.x, p.y, p.z);
    if (length(p) > limit) {
      fail("node " + std::to_string(node + 1) + " lies " + numberText(length(p)) +
           " from the centre, outside the outer sphere of radius " + numberText(shells.radii[0]));
    }
  }
}

void checkDipoles(const Dipole* dipoles, int count, const SphereShells& shells) {
  const double inner = shells.radii.back();
  for (int d = 0; d < count; ++d) {
    const std::string name = "dipole " + std::to_string(d + 1);
    const double distance = length(position(dipoles[d]));
    if (!(distance < inner)) {
      fail(name + " lies " + numberText(distance) +
           " from the centre, not inside the innermost sphere of radius " + numberText(inner));
    }
    if (length(moment(dipoles[d])) == 0) fail(name + " has a zero moment");
  }
}

bool allEqual(const std::vector<double>& values) {
  for (double value : values) {
    if (value != values[0]) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SphereShells shells = {{1.0, 0.92, 0.87}, {1.0, 0.0125, 1.0}};
  for (int option; (option = getopt(argc, argv, "r:c:")) != -1;) {
    if (option == 'r') {
      shells.radii = parseList(optarg);
    } else if (option == 'c') {
      shells.sigmas = parseList(optarg);
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  if (argc - optind != 3) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (shells.radii.size() != shells.sigmas.size()) fail("one conductivity per radius is needed");
  checkRadiiDecrease(shells.radii);

  BEMesh mesh(0.2);
  if (mesh.load(argv[optind]) != 0) fail(std::string("cannot load the mesh ") + argv[optind]);
  checkNodesWithinOuterSphere(mesh, shells);
  int numDipoles = 0;
  std::unique_ptr<Dipole[]> dipoles(loadDipoleList(argv[optind + 1], &numDipoles));
  if (!dipoles) fail(std::string("cannot read the dipoles of ") + argv[optind + 1]);
  checkDipoles(dipoles.get(), numDipoles, shells);
  const std::string potentialPath = argv[optind + 2];
  std::unique_ptr<matFullRowStatic> potentials = loadPotentials(potentialPath, mesh, numDipoles);

  // Every dipole is measured before any is printed: a refusal prints nothing else.
  std::string lines;
  for (int d = 0; d < numDipoles; ++d) {
    std::vector<double> numeric, exact;
    for (int node = 0; node < mesh.numBndNodes(0); ++node) {
      Point3 p;
      mesh.getNodeCoord(node, p.x, p.y, p.z);
      numeric.push_back(potentials->get(node, d));
      exact.push_back(sphereDipolePotential(shells, dipoles[d], p));
    }
    if (allEqual(numeric)) {
      fail("the potentials of dipole " + std::to_string(d + 1) + " in " + potentialPath +
           " are the same at every node of the outer boundary: RDM and MAG are undefined");
    }
    char line[96];
    std::snprintf(line, sizeof line, "dipole %d %.6g %.6g\n", d + 1, errorRDM(numeric, exact),
                  errorMAG(numeric, exact));
    lines += line;
  }
  std::fputs(lines.c_str(), stdout);
  return 0;
}
