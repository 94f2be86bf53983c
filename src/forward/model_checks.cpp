// The checks of a loaded model against a user's mistakes.
#include "forward/model_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "geometry/vec3.h"

namespace {

// "region 3" or "regions 2, 3".
std::string regionList(const std::vector<int>& regions) {
  std::string text = regions.size() == 1 ? "region " : "regions ";
  for (size_t k = 0; k < regions.size(); ++k) {
    text += (k == 0 ? "" : ", ") + std::to_string(regions[k]);
  }
  return text;
}

// The largest side of the box around boundary 0's nodes.
double outerExtent(BEMesh& mesh) {
  // The boundary record gives a range of elements, not of nodes, so the nodes are reached through
  // the elements. A node shared by several elements is visited several times, which leaves the
  // extremes unchanged.
  const BEBoundary& outer = mesh.m_bndlist[0];
  // The first node replaces both corners. Without any element the extent stays minus infinity,
  // which millimetresWarning treats as no warning.
  Vec3 low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
  for (int e = outer.first_elem; e < outer.first_elem + outer.num_elem; ++e) {
    for (int k = 0; k < mesh.nodesPerElem(); ++k) {
      Vec3 p;
      mesh.getNodeCoord(mesh.elemNode(e, k), p.x, p.y, p.z);
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
  }
  return std::max({high.x - low.x, high.y - low.y, high.z - low.z});
}

}  // namespace

// Collects every missing region before refusing, so one message names them all: regions 2 and 3
// give "regions 2, 3" and the arguments "2=sig 3=sig". On success error is left untouched.
int checkEveryRegionConducts(const BEMesh& mesh, const ModelArguments& model, std::string& error) {
  const std::vector<int> missing =
      regionsWithoutArgument(mesh, model.conductivities, model.numConductivities);
  if (missing.empty()) return 0;
  char conductivity[32];
  std::snprintf(conductivity, sizeof conductivity, "%g", kDefaultConductivity);
  std::string arguments;
  for (int region : missing) arguments += (arguments.empty() ? "" : " ") + std::to_string(region) + "=sig";
  error = "No conductivity argument for " + regionList(missing) + " of the mesh " +
          model.meshName + ": every conducting region needs its own (" + arguments +
          ", in S/m); the default would give " + (missing.size() == 1 ? "it " : "them ") +
          conductivity + " S/m";
  return 1;
}

std::string meshFaultsText(const MeshReport& report) {
  std::string text = report.summary();
  for (const std::string& line : report.lines()) text += "\n" + line;
  return text;
}

int checkMeshSound(BEMesh& mesh, const char* name, std::string& error) {
  MeshReport report;
  try {
    report = checkMesh(mesh);
  } catch (const std::bad_alloc&) {
    // Running out of memory refuses the run as a fault does, because the mesh is then unchecked
    // rather than sound.
    error = std::string("Not enough memory to check the mesh ") + name;
    return 1;
  }
  // A report without fault groups is the only verdict that counts as sound.
  if (report.groups.empty()) return 0;
  error = std::string("The mesh ") + name + " is not a sound head model: " + meshFaultsText(report);
  return 1;
}

std::string millimetresWarning(BEMesh& mesh) {
  const double extent = outerExtent(mesh);
  // An extent of exactly 3 does not warn. A head given in millimetres, spanning 180, does; the
  // same head in metres, 0.18, does not.
  if (!(extent > kLargestExtentInMetres)) return "";
  char text[256];
  std::snprintf(text, sizeof text,
                "the outer surface spans %g m, more than the %g m of any head: are the "
                "coordinates in millimetres? Every position is in metres (surfconvert -s 0.001 "
                "scales millimetres)",
                extent, kLargestExtentInMetres);
  return text;
}
