/*
 * Turns surface files into one mesh on disk, and the boundaries of a loaded mesh back into
 * separate surface files. On the way in, each surface is read, stripped of unused vertices,
 * scaled, turned, refined and given its mid-edge nodes in that order, and the collected boundaries
 * are written in a single step. On the way out, a first pass makes, edits and checks each surface
 * and a second pass writes them. Reasons for stopping travel back through the caller's
 * ConversionFailure, while done grows as boundaries are finished.
 */
#include "mesh/formats/conversion.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "mesh/curved_edges.h"
#include "fileio/output_files.h"
#include "mesh/formats/mesh_writer.h"

namespace {

// Scale and orientation, as the edits ask, for boundary b (from 1).
void applyEdits(TriSurface& surface, const SurfaceEdits& edits, int b) {
  // b matters only for the flip set, which holds numbers from 1, so callers with a zero-based
  // index pass b + 1.
  if (edits.scale != 1.0) scaleSurface(surface, edits.scale);
  if (edits.flipAll || edits.flip.count(b)) flipSurface(surface);
}

// The constant 1 lets a caller fill the failure and leave in one return statement;
// readScaledSurface ignores it, because there 1 would mean one dropped vertex.
int fail(ConversionFailure& failure, ConversionFailure::Kind kind, const std::string& message) {
  failure.kind = kind;
  failure.message = message;
  return 1;
}

std::string pointText(const std::array<double, 3>& p) {
  char text[100];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", p[0], p[1], p[2]);
  return text;
}

// Refuses a scale factor that takes a vertex of surface (from the file or
// mesh named source) beyond the double range, before anything is written.
int refuseOverflowingScale(const TriSurface& surface, double factor, const std::string& source,
                           ConversionFailure& failure) {
  for (const auto& p : surface.vertices) {
    for (double x : p) {
      // The product is tested, not the factor: 1e200 is a legal coordinate and a legal factor, but
      // together they overflow to infinity. A coordinate or factor that is itself not finite is
      // refused here too.
      if (std::isfinite(x * factor)) continue;
      char factorText[40];
      std::snprintf(factorText, sizeof factorText, "%g", factor);
      return fail(failure, ConversionFailure::kContent,
                  source + ": the scale factor " + factorText + " takes the vertex " +
                      pointText(p) + " beyond the range of double precision numbers");
    }
  }
  return 0;
}

// FreeSurfer surfaces keep single precision; a coordinate beyond its range
// would be written as an infinity, which no reader takes back.
int refuseBeyondSinglePrecision(const TriSurface& surface, const std::string& source,
                                ConversionFailure& failure) {
  for (const auto& p : surface.vertices) {
    for (double x : p) {
      // The largest float is about 3.4e38, so a coordinate of 1e39 is refused, while a tiny one
      // that rounds to zero passes.
      if (std::isfinite(static_cast<float>(x))) continue;
      return fail(failure, ConversionFailure::kContent,
                  source + ": the vertex " + pointText(p) +
                      " lies beyond the single precision range of FreeSurfer surfaces");
    }
  }
  return 0;
}

// Reads the surface at path, without its unused vertices (returns how many
// were left out, or -1 with failure filled), and scales it.
int readScaledSurface(const std::string& path, double scale, TriSurface& surface,
                      ConversionFailure& failure) {
  std::string error;
  const int code = readSurfaceFile(path, surface, error);
  if (code != 0) {
    fail(failure, code == 1 ? ConversionFailure::kSystem : ConversionFailure::kContent, error);
    return -1;
  }
  // Unused vertices go first because writeMeshFiles refuses a vertex that no triangle uses; the
  // overflow check then also ignores them.
  const int dropped = dropUnusedVertices(surface);
  // Checked before scaling, so the message shows the vertex with the coordinates it has in the
  // file.
  if (refuseOverflowingScale(surface, scale, path, failure) != 0) return -1;
  if (scale != 1.0) scaleSurface(surface, scale);
  return dropped;
}

}  // namespace

int surfacesToMesh(const std::string& name, const std::vector<BoundaryFile>& files,
                   const SurfaceEdits& edits, const SourceRefinement& refinement,
                   const ElementKind& kind, std::vector<ConvertedBoundary>& done,
                   ConversionFailure& failure) {
  // Refinement and curved elements take a while: the folder is checked first.
  OutputFailure unwritable;
  if (!checkOutputFolders({name + ".bei", name + ".bee", name + ".bec"}, &unwritable))
    return fail(failure, ConversionFailure::kContent, name + ": " + unwritable.text());
  std::vector<BoundarySurface> boundaries;
  for (size_t i = 0; i < files.size(); ++i) {
    const int b = static_cast<int>(i + 1);
    // mids starts empty and stays so for flat elements; the writer takes an empty midOfEdge as the
    // sign of 3-node elements.
    BoundarySurface boundary{TriSurface(), files[i].innerRegion, files[i].outerRegion};
    const int dropped = readScaledSurface(files[i].path, edits.scale, boundary.surface, failure);
    if (dropped < 0) return 1;
    // Turning must come before the mid-edge nodes are made: midOfEdge[t][k] belongs to the edge
    // from corner k to k + 1, and reordering the corners afterwards would pair nodes with the
    // wrong edges.
    if (edits.flipAll || edits.flip.count(b)) flipSurface(boundary.surface);
    const bool hasReference = !files[i].reference.empty();
    TriSurface reference;
    if (hasReference && readScaledSurface(files[i].reference, edits.scale, reference, failure) < 0)
      return 1;
    const int levels = refineNearSources(boundary.surface, refinement.sources, refinement.rule,
                                         hasReference ? &reference : nullptr);
    // Made after refinement, since each triangle of the final surface needs its own row of
    // mid-edge nodes.
    if (kind.curved) boundary.mids = curvedMidEdgeNodes(boundary.surface);
    if (kind.curved && hasReference) moveOntoReference(boundary.mids, boundary.surface, reference);
    // The sizes are taken before the surface is moved away below. An entry means the boundary was
    // prepared, not written: if the third file is refused, done still holds the first two.
    done.push_back({b, files[i].path, boundary.surface.vertices.size(),
                    boundary.surface.triangles.size(), dropped, boundary.mids.positions.size(),
                    levels, files[i].reference});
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
  // Every surface is made and checked before the first file is written, so
  // a refused export writes nothing.
  std::vector<TriSurface> surfaces(mesh.numBoundaries());
  std::vector<std::string> paths;
  for (int b = 0; b < mesh.numBoundaries(); ++b)
    paths.push_back(out + "." + std::to_string(b + 1) + "." + surfaceExtension(format));
  OutputFailure unwritable;
  if (!checkOutputFolders(paths, &unwritable))
    return fail(failure, ConversionFailure::kSystem, unwritable.text());
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    TriSurface& surface = surfaces[b];
    std::string error;
    if (meshBoundarySurface(mesh, b, surface, error) != 0)
      return fail(failure, ConversionFailure::kContent, meshName + ": " + error);
    const std::string source = meshName + " boundary " + std::to_string(b + 1);
    if (refuseOverflowingScale(surface, edits.scale, source, failure) != 0) return 1;
    applyEdits(surface, edits, b + 1);
    // Tested after the edits because the scaled values are the ones stored: 1e39 scaled by 0.001
    // fits a float, though the original does not.
    if (format == SurfaceFormat::kFreeSurfer &&
        refuseBeyondSinglePrecision(surface, source, failure) != 0)
      return 1;
  }
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    const TriSurface& surface = surfaces[b];
    const std::string& path = paths[b];
    const std::string title = meshName + " boundary " + std::to_string(b + 1);
    std::string error;
    // Each file replaces its target on its own, so a failure at the third boundary leaves the
    // first two written, and done names exactly those.
    if (writeFileAtomically(path, formatSurface(format, surface, title), error) != 0)
      return fail(failure, ConversionFailure::kSystem, error);
    // The zeros stand for dropped vertices, mid-edge nodes and refinement levels, which do not
    // arise on export; the mid-edge nodes of a 6-node mesh are counted among the vertices.
    done.push_back({b + 1, path, surface.vertices.size(), surface.triangles.size(), 0, 0, 0, ""});
  }
  return 0;
}
