#include "mesh/formats/conversion.h"

#include <utility>

#include "mesh/formats/mesh_writer.h"

namespace {

// Scale and orientation, as the edits ask, for boundary b (from 1).
void applyEdits(TriSurface& surface, const SurfaceEdits& edits, int b) {
  if (edits.scale != 1.0) scaleSurface(surface, edits.scale);
  if (edits.flipAll || edits.flip.count(b)) flipSurface(surface);
}

int fail(ConversionFailure& failure, ConversionFailure::Kind kind, const std::string& message) {
  failure.kind = kind;
  failure.message = message;
  return 1;
}

}  // namespace

int surfacesToMesh(const std::string& name, const std::vector<BoundaryFile>& files,
                   const SurfaceEdits& edits, std::vector<ConvertedBoundary>& done,
                   ConversionFailure& failure) {
  std::vector<BoundarySurface> boundaries;
  for (size_t i = 0; i < files.size(); ++i) {
    const int b = static_cast<int>(i + 1);
    BoundarySurface boundary{TriSurface(), files[i].innerRegion, files[i].outerRegion};
    std::string error;
    const int code = readSurfaceFile(files[i].path, boundary.surface, error);
    if (code != 0)
      return fail(failure, code == 1 ? ConversionFailure::kSystem : ConversionFailure::kContent,
                  error);
    const int dropped = dropUnusedVertices(boundary.surface);
    applyEdits(boundary.surface, edits, b);
    done.push_back({b, files[i].path, boundary.surface.vertices.size(),
                    boundary.surface.triangles.size(), dropped});
    boundaries.push_back(std::move(boundary));
  }
  std::string error;
  if (writeMeshFiles(name, boundaries, error) != 0)
    return fail(failure, ConversionFailure::kContent, name + ": " + error);
  return 0;
}

int meshToSurfaces(BEMesh& mesh, const std::string& meshName, const std::string& out,
                   SurfaceFormat format, const SurfaceEdits& edits,
                   std::vector<ConvertedBoundary>& done, ConversionFailure& failure) {
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    TriSurface surface;
    std::string error;
    if (meshBoundarySurface(mesh, b, surface, error) != 0)
      return fail(failure, ConversionFailure::kContent, meshName + ": " + error);
    applyEdits(surface, edits, b + 1);
    const std::string path = out + "." + std::to_string(b + 1) + "." + surfaceExtension(format);
    const std::string title = meshName + " boundary " + std::to_string(b + 1);
    if (writeFileAtomically(path, formatSurface(format, surface, title), error) != 0)
      return fail(failure, ConversionFailure::kSystem, error);
    done.push_back({b + 1, path, surface.vertices.size(), surface.triangles.size(), 0});
  }
  return 0;
}
