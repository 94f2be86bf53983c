// The set-up of a run on a model: mesh, element type, conductivities.
#include "engine/bem_engine_setup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Longer arguments are refused rather than cut.
constexpr size_t kLongestConductivityArgument = 1023;

// The region and conductivity of a "region=conductivity" argument; false
// for one that setSigma refuses.
bool parseConductivityArgument(const char* data, long& region, double& sigma) {
  const std::string argument = data;
  if (argument.size() > kLongestConductivityArgument) return false;
  // The split is at the first equals sign: "2=0.33" gives region 2 and sigma 0.33. Without a sign
  // the argument is refused before either output is written.
  const size_t equals = argument.find('=');
  if (equals == std::string::npos) return false;
  sigma = std::strtod(argument.c_str() + equals + 1, nullptr);
  region = std::strtol(argument.substr(0, equals).c_str(), nullptr, 10);
  // The range check keeps region usable as an index into tables of kNumRegions entries. A value
  // without a leading number parses as 0 and fails sigma > 0.0, as does NaN; infinity passes that
  // test and needs isfinite. The outputs are already written here, so callers use them only on
  // true.
  return region >= 0 && region < kNumRegions && sigma > 0.0 && std::isfinite(sigma);
}

}  // namespace

int setSigma(BEMesh& mesh, char* data) {
  ALWAYS_ASSERT(data);
  long region;
  double sigma;
  if (!parseConductivityArgument(data, region, sigma)) return 1;
  std::printf("Setting Sigma %d to %g\n", static_cast<int>(region), sigma);
  mesh.m_sigma[region] = sigma;
  return 0;
}

int applyConductivityArguments(BEMesh& mesh, char* const* args, int count, std::string& error) {
  for (int k = 0; k < count; ++k) {
    // A region given twice ends with the later value, since each call overwrites the table entry.
    if (setSigma(mesh, args[k]) != 0) {
      error = std::string("Failed to set sigma for argument: ") + args[k];
      return 1;
    }
  }
  return 0;
}

std::vector<int> regionsWithoutArgument(const BEMesh& mesh, char* const* args, int count) {
  bool given[kNumRegions] = {};
  for (int k = 0; k < count; ++k) {
    long region;
    double sigma;
    // Parsing alone leaves the mesh unchanged and prints nothing. A refused argument does not
    // count as given.
    if (parseConductivityArgument(args[k], region, sigma)) given[region] = true;
  }
  bool named[kNumRegions] = {};
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    // Flags rather than a list, so a region shared by several boundaries is reported once. With
    // boundaries between 1 and 0 and between 2 and 1, and only "1=0.33" given, the result is {2}.
    named[mesh.m_bndlist[b].inner_region] = true;
    named[mesh.m_bndlist[b].outer_region] = true;
  }
  std::vector<int> missing;
  for (int r = 1; r < kNumRegions; ++r) {
    if (named[r] && !given[r]) missing.push_back(r);
  }
  return missing;
}

int checkElementType(const BEMesh& mesh, std::string& error) {
  if (mesh.nodesPerElem() == 3 || mesh.nodesPerElem() == 6) return 0;
  error = "Elements of " + std::to_string(mesh.nodesPerElem()) +
          " nodes are not supported (only 3- and 6-node triangles)";
  return 1;
}

ModelStatus loadMesh(BEMesh& mesh, const char* name, std::string& error) {
  if (mesh.load(name) != 0) return ModelStatus::kMeshNotLoaded;
  // Printed before the type check, so a refused mesh still shows its nodes per element.
  std::printf("Mesh loaded: %d nodes, %d elements, %d nodes/element, %d boundaries\n",
              mesh.numNodes(), mesh.numElements(), mesh.nodesPerElem(), mesh.numBoundaries());
  return checkElementType(mesh, error) == 0 ? ModelStatus::kLoaded : ModelStatus::kRefused;
}

ModelStatus loadModel(BEMesh& mesh, const ModelArguments& model, std::string& error) {
  const ModelStatus loaded = loadMesh(mesh, model.meshName, error);
  // No conductivity is applied to a mesh that failed or was refused.
  if (loaded != ModelStatus::kLoaded) return loaded;
  const int refused =
      applyConductivityArguments(mesh, model.conductivities, model.numConductivities, error);
  return refused == 0 ? ModelStatus::kLoaded : ModelStatus::kRefused;
}
