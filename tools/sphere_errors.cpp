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
// boundary's nodes. Status 1 with a message on any error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) fail("cannot open " + path);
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

  BEMesh mesh(0.2);
  if (mesh.load(argv[optind]) != 0) fail(std::string("cannot load the mesh ") + argv[optind]);
  int numDipoles = 0;
  std::unique_ptr<Dipole[]> dipoles(loadDipoleList(argv[optind + 1], &numDipoles));
  if (!dipoles) fail(std::string("cannot read the dipoles of ") + argv[optind + 1]);
  std::unique_ptr<matFullRowStatic> potentials = loadPotentials(argv[optind + 2], mesh, numDipoles);

  for (int d = 0; d < numDipoles; ++d) {
    std::vector<double> numeric, exact;
    for (int node = 0; node < mesh.numBndNodes(0); ++node) {
      Point3 p;
      mesh.getNodeCoord(node, p.x, p.y, p.z);
      numeric.push_back(potentials->get(node, d));
      exact.push_back(sphereDipolePotential(shells, dipoles[d], p));
    }
    std::printf("dipole %d %.6g %.6g\n", d + 1, errorRDM(numeric, exact), errorMAG(numeric, exact));
  }
  return 0;
}
