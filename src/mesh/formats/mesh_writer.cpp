/*
 * Writes checked boundaries as the three text files of a mesh, and turns one boundary of a loaded
 * mesh back into a triangle surface. For writing, all checks run first, then the three texts are
 * built in memory and handed over together. The element and coordinate texts share one unwritten
 * numbering, boundary after boundary with corners before mid-edge nodes, so a change of order in
 * one must be made in the other. For reading back, mesh-wide node numbers are mapped to positions
 * in a sorted list of the boundary's nodes.
 */
#include "mesh/formats/mesh_writer.h"

#include <algorithm>
#include <array>

#include "fileio/output_files.h"
#include "mesh/formats/text_reader.h"
#include "mesh/formats/text_writer.h"

namespace {

// An empty midOfEdge can stand for 3-node elements because checkBoundary refuses a boundary
// without triangles, so a curved boundary always has rows.
bool quadratic(const BoundarySurface& boundary) { return !boundary.mids.midOfEdge.empty(); }

// Every index of rows (triangles) names one of count nodes (vertices or
// mid-edge nodes, as noun says), and each of them is used.
std::string checkNodeUse(const std::vector<std::array<int, 3>>& rows, size_t count,
                         const std::string& name, const char* noun) {
  std::vector<char> used(count, 0);
  for (size_t t = 0; t < rows.size(); ++t) {
    for (int v : rows[t]) {
      // Indices are zero-based here but messages count from 1: with 4 vertices, index 4 is refused
      // and reported as vertex 5.
      if (v < 0 || static_cast<size_t>(v) >= count)
        return name + ": triangle " + std::to_string(t + 1) + " refers to " + noun + " " +
               std::to_string(v + 1) + ", which does not exist";
      used[v] = 1;
    }
  }
  // An unused node would get a line in the coordinate file that no element refers to.
  for (size_t v = 0; v < used.size(); ++v)
    if (!used[v])
      return name + ": " + noun + " " + std::to_string(v + 1) + " is used by no triangle";
  return std::string();
}

std::string checkMidEdgeNodes(const BoundarySurface& boundary, const std::string& name) {
  if (!quadratic(boundary)) return std::string();
  const MidEdgeNodes& mids = boundary.mids;
  // elementFile looks up the mid-edge row by the triangle's number, so a shorter list would be
  // read past its end.
  if (mids.midOfEdge.size() != boundary.surface.triangles.size())
    return name + ": " + std::to_string(mids.midOfEdge.size()) + " rows of mid-edge nodes for " +
           std::to_string(boundary.surface.triangles.size()) + " triangles";
  return checkNodeUse(mids.midOfEdge, mids.positions.size(), name, "mid-edge node");
}

size_t nodeCount(const BoundarySurface& boundary) {
  return boundary.surface.vertices.size() + boundary.mids.positions.size();
}

// Returns the first problem found, or an empty string when there is none. For the regions only the
// range is checked, not whether the two differ or nest.
std::string checkBoundary(const BoundarySurface& boundary, int number) {
  const std::string name = "boundary " + std::to_string(number);
  const TriSurface& s = boundary.surface;
  if (s.triangles.empty()) return name + " has no triangles";
  for (int region : {boundary.innerRegion, boundary.outerRegion})
    if (region < 0 || region >= kNumRegions)
      return name + ": region " + std::to_string(region) + " is not one of 0.." +
             std::to_string(kNumRegions - 1);
  const std::string vertexProblem = checkNodeUse(s.triangles, s.vertices.size(), name, "vertex");
  if (!vertexProblem.empty()) return vertexProblem;
  return checkMidEdgeNodes(boundary, name);
}

std::string checkBoundaries(const std::vector<BoundarySurface>& boundaries) {
  if (boundaries.empty() || boundaries.size() > static_cast<size_t>(kMaxBoundaries))
    return "a mesh has 1 to " + std::to_string(kMaxBoundaries) + " boundaries, not " +
           std::to_string(boundaries.size());
  size_t nodes = 0, elements = 0;
  for (size_t b = 0; b < boundaries.size(); ++b) {
    const std::string problem = checkBoundary(boundaries[b], static_cast<int>(b + 1));
    if (!problem.empty()) return problem;
    // The info file states one node count per element for the whole mesh, taken from boundary 1,
    // so mixed kinds could not be expressed.
    if (quadratic(boundaries[b]) != quadratic(boundaries[0]))
      return "boundary " + std::to_string(b + 1) + (quadratic(boundaries[b]) ? " has" : " has no") +
             " mid-edge nodes, unlike boundary 1: the elements of a mesh are all of one kind";
    nodes += nodeCount(boundaries[b]);
    elements += boundaries[b].surface.triangles.size();
  }
  // The limit applies to the sums, not to each boundary, because nodes and elements are numbered
  // through the whole mesh.
  if (nodes > static_cast<size_t>(kMaxItems) || elements > static_cast<size_t>(kMaxItems))
    return "the mesh is too large: " + std::to_string(nodes) + " nodes, " +
           std::to_string(elements) + " elements";
  return std::string();
}

size_t totalElements(const std::vector<BoundarySurface>& boundaries) {
  size_t total = 0;
  for (const BoundarySurface& b : boundaries) total += b.surface.triangles.size();
  return total;
}

size_t totalNodes(const std::vector<BoundarySurface>& boundaries) {
  size_t total = 0;
  for (const BoundarySurface& b : boundaries) total += nodeCount(b);
  return total;
}

// Reads boundaries[0], so the list must not be empty; checkBoundaries has made sure of that. Two
// flat boundaries of 12 vertices and 20 triangles each begin the file with "2 40 24 3".
std::string infoFile(const std::vector<BoundarySurface>& boundaries) {
  std::string out;
  appendFormatted(out, "%zu %zu %zu %d\n", boundaries.size(), totalElements(boundaries),
                  totalNodes(boundaries), quadratic(boundaries[0]) ? 6 : 3);
  for (size_t b = 0; b < boundaries.size(); ++b)
    appendFormatted(out, "%zu %zu %d %d\n", b + 1, boundaries[b].surface.triangles.size(),
                    boundaries[b].innerRegion, boundaries[b].outerRegion);
  return out;
}

// Each boundary's nodes follow those of the boundaries before it; its
// mid-edge nodes follow its corners.
std::string elementFile(const std::vector<BoundarySurface>& boundaries) {
  std::string out;
  size_t element = 0, firstNode = 1;
  for (const BoundarySurface& b : boundaries) {
    // File numbers start at 1. With 12 vertices and 30 mid-edge nodes in boundary 1, its corners
    // are 1 to 12, its mid-edge nodes 13 to 42, and boundary 2 starts at 43.
    const size_t firstMid = firstNode + b.surface.vertices.size();
    for (size_t i = 0; i < b.surface.triangles.size(); ++i) {
      const auto& t = b.surface.triangles[i];
      if (quadratic(b)) {
        const auto& m = b.mids.midOfEdge[i];
        // Corners and mid-edge nodes alternate around the triangle, each mid-edge node after the
        // corner its edge starts from; kQuadraticSplit relies on this order.
        appendFormatted(out, "%zu %zu %zu %zu %zu %zu %zu\n", ++element, firstNode + t[0],
                        firstMid + m[0], firstNode + t[1], firstMid + m[1], firstNode + t[2],
                        firstMid + m[2]);
      } else {
        appendFormatted(out, "%zu %zu %zu %zu\n", ++element, firstNode + t[0], firstNode + t[1],
                        firstNode + t[2]);
      }
    }
    firstNode += nodeCount(b);
  }
  return out;
}

void appendCoordinates(std::string& out, size_t node, double x, double y, double z) {
  // Seventeen significant digits are enough for a double to be read back exactly.
  appendFormatted(out, "%zu %.17g %.17g %.17g\n", node, x, y, z);
}

std::string coordinateFile(const std::vector<BoundarySurface>& boundaries) {
  std::string out;
  size_t node = 0;
  for (const BoundarySurface& b : boundaries) {
    // The running number must give each node the one elementFile computed for it, hence all
    // corners of a boundary before its mid-edge nodes.
    for (const auto& p : b.surface.vertices) appendCoordinates(out, ++node, p[0], p[1], p[2]);
    for (const Vec3& p : b.mids.positions) appendCoordinates(out, ++node, p.x, p.y, p.z);
  }
  return out;
}

// The nodes of boundary b's elements, ascending.
std::vector<int> boundaryNodes(BEMesh& mesh, int b) {
  std::vector<int> nodes;
  int** rows = mesh.getBndElem(b);
  for (int e = 0; e < mesh.numBndElem(b); ++e)
    nodes.insert(nodes.end(), rows[e], rows[e] + mesh.nodesPerElem());
  // Neighbouring triangles share nodes, so each number occurs several times; sorting brings the
  // copies together for unique and gives localIndex the order its binary search needs.
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

// The node must be in the sorted list, otherwise the result is merely the place where it would be
// inserted. In {5, 8, 13}, node 8 gives 1.
int localIndex(const std::vector<int>& nodes, int node) {
  return static_cast<int>(std::lower_bound(nodes.begin(), nodes.end(), node) - nodes.begin());
}

// Positions of the four linear triangles of a 6-node element (corners 0, 2,
// 4; mid-edge nodes 1, 3, 5), turned like the element.
const int kQuadraticSplit[4][3] = {{0, 1, 5}, {1, 2, 3}, {5, 3, 4}, {1, 3, 5}};
// Has the same row shape as kQuadraticSplit, so one loop in meshBoundarySurface serves both kinds
// of element.
const int kLinear[1][3] = {{0, 1, 2}};

}  // namespace

int writeMeshFiles(const std::string& name, const std::vector<BoundarySurface>& boundaries,
                   std::string& error) {
  // The text builders index regions, triangles and rows without checks of their own, so nothing
  // may be built before this passes.
  error = checkBoundaries(boundaries);
  if (!error.empty()) return 1;
  const std::string info = infoFile(boundaries), elements = elementFile(boundaries),
                    coordinates = coordinateFile(boundaries);
  OutputFailure failure;
  if (writeFilesTogether({outputOfText(name + ".bei", info), outputOfText(name + ".bee", elements),
                          outputOfText(name + ".bec", coordinates)},
                         &failure))
    return 0;
  error = failure.text();
  return 1;
}

int meshBoundarySurface(BEMesh& mesh, int b, TriSurface& surface, std::string& error) {
  const int perElement = mesh.nodesPerElem();
  if (perElement != 3 && perElement != 6) {
    error = "elements of " + std::to_string(perElement) +
            " nodes cannot be written as triangles: only 3- and 6-node elements";
    return 1;
  }
  // Whatever the caller's surface held is discarded, but only once the element kind is accepted.
  surface = TriSurface();
  const std::vector<int> nodes = boundaryNodes(mesh, b);
  // Vertices are added in the order of nodes, which is what makes a localIndex result a valid
  // vertex index.
  for (int n : nodes) {
    std::array<double, 3> p;
    mesh.getNodeCoord(n, p[0], p[1], p[2]);
    surface.vertices.push_back(p);
  }
  const int (*split)[3] = perElement == 6 ? kQuadraticSplit : kLinear;
  const int pieces = perElement == 6 ? 4 : 1;
  int** rows = mesh.getBndElem(b);
  // A 6-node element becomes four flat triangles through its mid-edge nodes, so these stay on as
  // vertices: 20 curved elements give 80 triangles.
  for (int e = 0; e < mesh.numBndElem(b); ++e)
    for (int piece = 0; piece < pieces; ++piece)
      surface.triangles.push_back({localIndex(nodes, rows[e][split[piece][0]]),
                                   localIndex(nodes, rows[e][split[piece][1]]),
                                   localIndex(nodes, rows[e][split[piece][2]])});
  return 0;
}
