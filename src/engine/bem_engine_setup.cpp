// The set-up of a run on a model: mesh, element type, conductivities.
#include "engine/bem_engine_setup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Longer arguments are refused rather than cut.
constexpr size_t kLongestConductivityArgument = 1023;

}  // namespace

int setSigma(BEMesh& mesh, char* data) {
  ALWAYS_ASSERT(data);
  const std::string argument = data;
  if (argument.size() > kLongestConductivityArgument) return 1;
  const size_t equals = argument.find('=');
  if (equals == std::string::npos) return 1;
  const double sigma = std::strtod(argument.c_str() + equals + 1, nullptr);
  const long region = std::strtol(argument.substr(0, equals).c_str(), nullptr, 10);
  if (region < 0 || region >= kNumRegions || !(sigma > 0.0) || !std::isfinite(sigma)) return 1;
  std::printf("Setting Sigma %d to %g\n", static_cast<int>(region), sigma);
  mesh.m_sigma[region] = sigma;
  return 0;
}

int applyConductivityArguments(BEMesh& mesh, char* const* args, int count, std::string& error) {
  for (int k = 0; k < count; ++k) {
    if (setSigma(mesh, args[k]) != 0) {
      error = std::string("Failed to set sigma for argument: ") + args[k];
      return 1;
    }
  }
  return 0;
}

int checkElementType(const BEMesh& mesh, std::string& error) {
  if (mesh.nodesPerElem() == 3 || mesh.nodesPerElem() == 6) return 0;
  error = "Elements of " + std::to_string(mesh.nodesPerElem()) +
          " nodes are not supported (only 3- and 6-node triangles)";
  return 1;
}

ModelStatus loadMesh(BEMesh& mesh, const char* name, std::string& error) {
  if (mesh.load(name) != 0) return ModelStatus::kMeshNotLoaded;
  std::printf("Mesh loaded: %d nodes, %d elements, %d nodes/element, %d boundaries\n",
              mesh.numNodes(), mesh.numElements(), mesh.nodesPerElem(), mesh.numBoundaries());
  return checkElementType(mesh, error) == 0 ? ModelStatus::kLoaded : ModelStatus::kRefused;
}

ModelStatus loadModel(BEMesh& mesh, const ModelArguments& model, std::string& error) {
  const ModelStatus loaded = loadMesh(mesh, model.meshName, error);
  if (loaded != ModelStatus::kLoaded) return loaded;
  const int refused =
      applyConductivityArguments(mesh, model.conductivities, model.numConductivities, error);
  return refused == 0 ? ModelStatus::kLoaded : ModelStatus::kRefused;
}
