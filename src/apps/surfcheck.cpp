// surfcheck: loads a mesh as surfcoef does and lists, boundary by boundary,
// what would make its matrices worthless. Status 0 when the mesh is sound,
// 1 when it has faults, cannot be loaded or checked in the memory there is,
// or the command line is wrong.
#include <cstdio>
#include <new>
#include <string>

#include "mesh/bemmesh.h"
#include "mesh/meshcheck.h"

namespace {

const char* const kUsage =
    "usage: surfcheck MESH\n"
    "Loads MESH.bei, MESH.bee, MESH.bec and reports what is wrong with them:\n"
    "open or overused edges, turned elements, separate pieces, handles, inverted\n"
    "surfaces, zero-area elements, unshared mid-edge nodes, nodes at the same\n"
    "place, crossing or wrongly nested surfaces, regions that describe no nesting,\n"
    "nodes not numbered boundary by boundary. The last line sums up.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const char* name = argv[1];
  BEMesh mesh(kDefaultConductivity);
  if (mesh.load(name) != 0) {
    std::printf("surfcheck: %s cannot be loaded\n", name);
    return 1;
  }
  MeshReport report;
  try {
    report = checkMesh(mesh);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr,
                 "surfcheck: not enough memory to check %s: %d boundaries, %d nodes, %d elements "
                 "of %d nodes\n",
                 name, mesh.numBoundaries(), mesh.numNodes(), mesh.numElements(),
                 mesh.nodesPerElem());
    return 1;
  }
  for (const std::string& line : report.lines()) std::printf("%s\n", line.c_str());
  if (report.groups.empty()) {
    std::printf("surfcheck: %s is sound: %d boundaries, %d nodes, %d elements of %d nodes\n",
                name, mesh.numBoundaries(), mesh.numNodes(), mesh.numElements(),
                mesh.nodesPerElem());
    return 0;
  }
  std::printf("surfcheck: %s has %s\n", name, report.summary().c_str());
  return 1;
}
