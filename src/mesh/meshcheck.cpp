#include "mesh/meshcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "geometry/constants.h"
#include "geometry/solid_angle.h"
#include "geometry/spatial_grid.h"
#include "geometry/triangle_intersection.h"
#include "geometry/triangle_rules.h"
#include "geometry/triangle_shape.h"
#include "geometry/vec3.h"

namespace {

// ---------------------------------------------------------------------------
// Messages

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), pattern, again);
  va_end(again);
  text.pop_back();
  return text;
}

// "1", "1 and 2", "1, 2 and 3": 1-based numbers for a message.
std::string numberList(const std::vector<int>& zeroBased) {
  std::string text;
  for (size_t i = 0; i < zeroBased.size(); ++i) {
    if (i > 0) text += i + 1 == zeroBased.size() ? " and " : ", ";
    text += std::to_string(zeroBased[i] + 1);
  }
  return text;
}

// The first few of a list that may be long: "1, 2, 3, 4, 5, ...".
const size_t kNumbersShown = 5;

std::string shortNumberList(const std::vector<int>& zeroBased) {
  if (zeroBased.size() <= kNumbersShown) return numberList(zeroBased);
  std::string text;
  for (size_t i = 0; i < kNumbersShown; ++i) text += std::to_string(zeroBased[i] + 1) + ", ";
  return text + "...";
}

const char* pluralName(MeshFault fault) {
  switch (fault) {
    case MeshFault::kElementType: return "element type faults";
    case MeshFault::kRegions: return "region faults";
    case MeshFault::kRange: return "coordinate range faults";
    case MeshFault::kOpenEdge: return "open edges";
    case MeshFault::kOverusedEdge: return "edges shared by more than two elements";
    case MeshFault::kTurnedElement: return "turned elements";
    case MeshFault::kOneSided: return "one-sided surfaces";
    case MeshFault::kPieces: return "separate pieces";
    case MeshFault::kHandles: return "surfaces with handles";
    case MeshFault::kInward: return "inverted surfaces";
    case MeshFault::kDegenerate: return "degenerate elements";
    case MeshFault::kMidEdge: return "unshared mid-edge nodes";
    case MeshFault::kMisplacedMidNode: return "misplaced mid-edge nodes";
    case MeshFault::kFolded: return "folded elements";
    case MeshFault::kSamePlace: return "nodes at the same place";
    case MeshFault::kSharedNode: return "nodes on two boundaries";
    case MeshFault::kCrossing: return "meeting element pairs";
    case MeshFault::kNesting: return "nesting faults";
    case MeshFault::kUnusedNode: return "unused nodes";
    case MeshFault::kNumbering: return "nodes out of boundary order";
  }
  return "faults";
}

// Keeps the first few messages of every kind of fault per boundary and
// counts the rest, so that a badly broken model costs little memory.
class FaultCollector {
 public:
  void add(int boundary, MeshFault fault, const std::string& text) {
    FaultGroup& group = groups_[{boundary, fault}];
    if (group.count == 0) {
      group.boundary = boundary;
      group.fault = fault;
    }
    ++group.count;
    if (group.listed.size() < static_cast<size_t>(MeshReport::kListedPerGroup))
      group.listed.push_back(text);
  }

  // The map's order is the report's: mesh-wide faults (-1) first, then
  // boundary by boundary, kinds in the order of MeshFault.
  MeshReport report() const {
    MeshReport result;
    for (const auto& entry : groups_) result.groups.push_back(entry.second);
    return result;
  }

 private:
  std::map<std::pair<int, MeshFault>, FaultGroup> groups_;
};

// "boundary 2: " before a message about boundary 1 (0-based); nothing for
// the mesh as a whole.
std::string boundaryPrefix(int boundary) {
  return boundary < 0 ? std::string() : format("boundary %d: ", boundary + 1);
}

// ---------------------------------------------------------------------------
// Geometry

// An element is degenerate when its height is below this fraction of its
// longest edge: zero up to the rounding of the coordinates.
const double kFlatness = 1e-12;

// The mesh seen through its corner nodes.
class CornerView {
 public:
  explicit CornerView(BEMesh& mesh) : mesh_(mesh), quadratic_(mesh.nodesPerElem() == 6) {}

  BEMesh& mesh() const { return mesh_; }
  bool quadratic() const { return quadratic_; }

  // Node index of corner k (0..2) of element e.
  int corner(int e, int k) const { return mesh_.elemNode(e, quadratic_ ? 2 * k : k); }
  // Mid-edge node between corners k and k+1 of a 6-node element.
  int midNode(int e, int k) const { return mesh_.elemNode(e, 2 * k + 1); }

  Vec3 node(int n) const {
    Vec3 p;
    mesh_.getNodeCoord(n, p.x, p.y, p.z);
    return p;
  }
  Vec3 cornerPoint(int e, int k) const { return node(corner(e, k)); }
  // The six nodes of a 6-node element, in element order.
  void elementPoints(int e, Vec3 p[6]) const {
    for (int k = 0; k < 6; ++k) p[k] = node(mesh_.elemNode(e, k));
  }

  int firstElement(int b) const { return mesh_.m_bndlist[b].first_elem; }
  int elementCount(int b) const { return mesh_.m_bndlist[b].num_elem; }

  // The lowest boundary that node n lies on, or -1.
  int boundaryOfNode(int n) const {
    const uint32_t bits = static_cast<uint32_t>(mesh_.m_bndinfo[n]);
    for (int b = 0; b < mesh_.numBoundaries(); ++b)
      if ((bits >> b) & 1u) return b;
    return -1;
  }
  bool nodeOnBoundary(int n, int b) const {
    return (static_cast<uint32_t>(mesh_.m_bndinfo[n]) >> b) & 1u;
  }

  bool repeatsCorner(int e) const {
    const int a = corner(e, 0), b = corner(e, 1), c = corner(e, 2);
    return a == b || b == c || c == a;
  }

  std::string cornerList(int e) const {
    return format("%d %d %d", corner(e, 0) + 1, corner(e, 1) + 1, corner(e, 2) + 1);
  }

 private:
  BEMesh& mesh_;
  bool quadratic_;
};

// The coordinates whose areas and volumes the checks can compute: products
// of three coordinate differences stay well inside the double range (for
// millions of elements summed up, too).
const double kLargestCoordinate = 1e100;
const double kSmallestExtent = 1e-100;

bool isFlat(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  const double twiceArea = length(cross(p1 - p0, p2 - p0));
  const double longest =
      std::max({length(p1 - p0), length(p2 - p1), length(p0 - p2)});
  return twiceArea <= kFlatness * longest * longest;
}

// ---------------------------------------------------------------------------
// Edges and orientation of one boundary

// One element's use of an edge between two corner nodes.
struct HalfEdge {
  int lo, hi;    // corner nodes, lo < hi
  int element;   // global element index
  bool forward;  // the element runs from lo to hi
  int mid;       // mid-edge node of a 6-node element, else -1
};

bool byEdge(const HalfEdge& a, const HalfEdge& b) {
  if (a.lo != b.lo) return a.lo < b.lo;
  if (a.hi != b.hi) return a.hi < b.hi;
  return a.element < b.element;
}

// Two elements that share an edge; relation says how their orientations
// must relate for the surface to be turned consistently.
enum class Relation { kSame, kOpposite, kUnknown };

struct Neighbour {
  int element;  // local index within the boundary
  Relation relation;
};

// The edge structure of one boundary and what the later checks need of it.
struct BoundaryEdges {
  int boundary = 0;
  int first = 0, count = 0;           // element range
  std::vector<char> analysed;         // per local element: has three distinct corners
  std::vector<HalfEdge> halfEdges;    // sorted by edge
  std::vector<size_t> edgeStarts;     // first half-edge of each edge, plus the end
  std::vector<std::vector<Neighbour>> neighbours;  // per local element
  bool closed = true;                 // every edge in exactly two analysed elements
};

void collectHalfEdges(const CornerView& view, BoundaryEdges& surface) {
  surface.analysed.assign(surface.count, 0);
  for (int local = 0; local < surface.count; ++local) {
    const int e = surface.first + local;
    if (view.repeatsCorner(e)) {
      surface.closed = false;
      continue;
    }
    surface.analysed[local] = 1;
    for (int k = 0; k < 3; ++k) {
      const int from = view.corner(e, k), to = view.corner(e, (k + 1) % 3);
      const int mid = view.quadratic() ? view.midNode(e, k) : -1;
      surface.halfEdges.push_back({std::min(from, to), std::max(from, to), e, from < to, mid});
    }
  }
  std::sort(surface.halfEdges.begin(), surface.halfEdges.end(), byEdge);
  for (size_t i = 0; i < surface.halfEdges.size(); ++i) {
    const HalfEdge& h = surface.halfEdges[i];
    if (i == 0 || h.lo != surface.halfEdges[i - 1].lo || h.hi != surface.halfEdges[i - 1].hi)
      surface.edgeStarts.push_back(i);
  }
  surface.edgeStarts.push_back(surface.halfEdges.size());
}

size_t edgeCount(const BoundaryEdges& surface) { return surface.edgeStarts.size() - 1; }

void reportOpenEdge(const HalfEdge& h, int boundary, FaultCollector& faults) {
  const int from = h.forward ? h.lo : h.hi, to = h.forward ? h.hi : h.lo;
  faults.add(boundary, MeshFault::kOpenEdge,
             format("boundary %d: edge %d-%d belongs to element %d only: the surface has a hole "
                    "there",
                    boundary + 1, from + 1, to + 1, h.element + 1));
}

void reportOverusedEdge(const BoundaryEdges& s, size_t begin, size_t end,
                        FaultCollector& faults) {
  std::vector<int> elements;
  for (size_t i = begin; i < end; ++i) elements.push_back(s.halfEdges[i].element);
  faults.add(s.boundary, MeshFault::kOverusedEdge,
             format("boundary %d: edge %d-%d is shared by %zu elements (%s): an edge must "
                    "belong to exactly two",
                    s.boundary + 1, s.halfEdges[begin].lo + 1, s.halfEdges[begin].hi + 1,
                    end - begin, shortNumberList(elements).c_str()));
}

void reportUnsharedMidNode(const BoundaryEdges& s, const HalfEdge& a, const HalfEdge& b,
                           FaultCollector& faults) {
  faults.add(s.boundary, MeshFault::kMidEdge,
             format("boundary %d: elements %d and %d share edge %d-%d but not its mid-edge node "
                    "(node %d in element %d, node %d in element %d)",
                    s.boundary + 1, a.element + 1, b.element + 1, a.lo + 1, a.hi + 1, a.mid + 1,
                    a.element + 1, b.mid + 1, b.element + 1));
}

void link(BoundaryEdges& s, const HalfEdge& a, const HalfEdge& b, Relation relation) {
  s.neighbours[a.element - s.first].push_back({b.element - s.first, relation});
  s.neighbours[b.element - s.first].push_back({a.element - s.first, relation});
}

// Reports open and overused edges and unshared mid-edge nodes, and links the
// elements that share an edge. Two elements turned alike run their common
// edge in opposite directions.
void examineEdges(const CornerView& view, BoundaryEdges& s, FaultCollector& faults) {
  s.neighbours.assign(s.count, {});
  for (size_t g = 0; g + 1 < s.edgeStarts.size(); ++g) {
    const size_t begin = s.edgeStarts[g], end = s.edgeStarts[g + 1];
    if (end - begin == 1) {
      s.closed = false;
      reportOpenEdge(s.halfEdges[begin], s.boundary, faults);
      continue;
    }
    if (end - begin > 2) {
      s.closed = false;
      reportOverusedEdge(s, begin, end, faults);
      for (size_t i = begin + 1; i < end; ++i)
        link(s, s.halfEdges[i - 1], s.halfEdges[i], Relation::kUnknown);
      continue;
    }
    const HalfEdge& a = s.halfEdges[begin];
    const HalfEdge& b = s.halfEdges[begin + 1];
    link(s, a, b, a.forward != b.forward ? Relation::kSame : Relation::kOpposite);
    if (view.quadratic() && a.mid != b.mid) reportUnsharedMidNode(s, a, b, faults);
  }
}

// The connected pieces of a boundary and each element's orientation
// relative to the first element of its piece.
struct Pieces {
  std::vector<int> piece;     // per local element, -1 for elements not analysed
  std::vector<char> flipped;  // turned against the first element of its piece
  std::vector<int> firstElement;  // local index of the first element of each piece
  bool orientable = true;
};

void spreadPiece(const BoundaryEdges& s, int start, Pieces& p) {
  const int id = static_cast<int>(p.firstElement.size());
  p.firstElement.push_back(start);
  p.piece[start] = id;
  std::vector<int> stack{start};
  while (!stack.empty()) {
    const int e = stack.back();
    stack.pop_back();
    for (const Neighbour& n : s.neighbours[e]) {
      const char expected = n.relation == Relation::kOpposite ? !p.flipped[e] : p.flipped[e];
      if (p.piece[n.element] >= 0) {
        if (n.relation != Relation::kUnknown && p.flipped[n.element] != expected)
          p.orientable = false;
        continue;
      }
      p.piece[n.element] = id;
      p.flipped[n.element] = expected;
      stack.push_back(n.element);
    }
  }
}

Pieces findPieces(const BoundaryEdges& s) {
  Pieces p;
  p.piece.assign(s.count, -1);
  p.flipped.assign(s.count, 0);
  for (int e = 0; e < s.count; ++e)
    if (s.analysed[e] && p.piece[e] < 0) spreadPiece(s, e, p);
  return p;
}

// In every piece the smaller of the two orientation classes is the one
// turned the wrong way (on a tie, the class without the piece's first
// element). Returns whether any element was reported.
bool reportTurnedElements(const CornerView& view, const BoundaryEdges& s, const Pieces& p,
                          FaultCollector& faults) {
  std::vector<long> flippedCount(p.firstElement.size(), 0), total(p.firstElement.size(), 0);
  for (int e = 0; e < s.count; ++e) {
    if (p.piece[e] < 0) continue;
    ++total[p.piece[e]];
    flippedCount[p.piece[e]] += p.flipped[e];
  }
  bool any = false;
  for (int e = 0; e < s.count; ++e) {
    if (p.piece[e] < 0) continue;
    const bool flippedAreFewer = 2 * flippedCount[p.piece[e]] <= total[p.piece[e]];
    if (static_cast<bool>(p.flipped[e]) != flippedAreFewer) continue;
    any = true;
    const int global = s.first + e;
    faults.add(s.boundary, MeshFault::kTurnedElement,
               format("boundary %d: element %d (nodes %s) is turned against its neighbours",
                      s.boundary + 1, global + 1, view.cornerList(global).c_str()));
  }
  return any;
}

void reportPieces(const BoundaryEdges& s, const Pieces& p, FaultCollector& faults) {
  std::vector<int> firsts;
  for (int local : p.firstElement) firsts.push_back(s.first + local);
  faults.add(s.boundary, MeshFault::kPieces,
             format("boundary %d consists of %zu separate pieces (starting at elements %s): a "
                    "boundary must be one connected surface",
                    s.boundary + 1, firsts.size(), shortNumberList(firsts).c_str()));
}

long distinctCorners(const CornerView& view, const BoundaryEdges& s) {
  std::vector<int> nodes;
  for (int e = 0; e < s.count; ++e)
    if (s.analysed[e])
      for (int k = 0; k < 3; ++k) nodes.push_back(view.corner(s.first + e, k));
  std::sort(nodes.begin(), nodes.end());
  return std::unique(nodes.begin(), nodes.end()) - nodes.begin();
}

// A closed connected orientable surface has V - E + F = 2 - 2 * handles.
void checkEulerCharacteristic(const CornerView& view, const BoundaryEdges& s,
                              FaultCollector& faults) {
  const long v = distinctCorners(view, s);
  const long edges = static_cast<long>(edgeCount(s));
  const long f = s.count;
  const long chi = v - edges + f;
  if (chi == 2) return;
  // A pinched node (two cones of elements meeting at one node) also changes
  // the characteristic, so only an even deficit is told as handles.
  const long handles = (2 - chi) / 2;
  const std::string meaning =
      chi < 2 && (2 - chi) % 2 == 0
          ? format("the surface has %ld handle%s instead of being a deformed sphere", handles,
                   handles == 1 ? "" : "s")
          : std::string("the surface is not a deformed sphere");
  faults.add(s.boundary, MeshFault::kHandles,
             format("boundary %d has Euler characteristic %ld (%ld nodes - %ld edges + %ld "
                    "elements), not 2: %s",
                    s.boundary + 1, chi, v, edges, f, meaning.c_str()));
}

// Three times the volume under a 6-node element seen from origin: the
// integral of (x - origin).n over its curved surface, which the 13-point rule
// of degree 7 takes exactly (the integrand has degree 4).
double threeTimesCurvedVolume(const CornerView& view, int e, const Vec3& origin) {
  Vec3 p[6];
  view.elementPoints(e, p);
  double sum = 0.0;
  for (const QuadratureRow& q : kRule13)
    sum += q.weight * dot(quadraticPoint(p, q.xi, q.eta) - origin,
                          quadraticAreaNormal(p, q.xi, q.eta));
  return sum;
}

// The enclosed volume by the divergence theorem, taken about a point of the
// surface so that far-away models lose no digits: of the corner triangles,
// or of the curved 6-node elements.
double enclosedVolume(const CornerView& view, const BoundaryEdges& s) {
  const Vec3 origin = view.cornerPoint(s.first, 0);
  if (view.quadratic()) {
    double threeTimes = 0.0;
    for (int e = s.first; e < s.first + s.count; ++e)
      threeTimes += threeTimesCurvedVolume(view, e, origin);
    return threeTimes / 3.0;
  }
  double sixTimes = 0.0;
  for (int e = s.first; e < s.first + s.count; ++e)
    sixTimes += orientation(origin, view.cornerPoint(e, 0), view.cornerPoint(e, 1),
                            view.cornerPoint(e, 2));
  return sixTimes / 6.0;
}

void checkOutwardOrientation(const CornerView& view, const BoundaryEdges& s,
                             FaultCollector& faults) {
  const double volume = enclosedVolume(view, s);
  if (volume > 0.0) return;
  faults.add(s.boundary, MeshFault::kInward,
             format("boundary %d encloses the volume %g, not a positive one: its elements must "
                    "run counter-clockwise seen from outside",
                    s.boundary + 1, volume));
}

// Elements that repeat a node; with geometry, also elements of zero area.
void checkDegenerateElements(const CornerView& view, int b, bool geometry,
                             FaultCollector& faults) {
  for (int e = view.firstElement(b); e < view.firstElement(b) + view.elementCount(b); ++e) {
    if (view.repeatsCorner(e)) {
      const int a = view.corner(e, 0), c = view.corner(e, 2);
      const int repeated = a == view.corner(e, 1) || a == c ? a : c;
      faults.add(b, MeshFault::kDegenerate,
                 format("boundary %d: element %d (nodes %s) uses node %d twice", b + 1, e + 1,
                        view.cornerList(e).c_str(), repeated + 1));
    } else if (geometry &&
               isFlat(view.cornerPoint(e, 0), view.cornerPoint(e, 1), view.cornerPoint(e, 2))) {
      faults.add(b, MeshFault::kDegenerate,
                 format("boundary %d: element %d (nodes %s) has zero area", b + 1, e + 1,
                        view.cornerList(e).c_str()));
    }
  }
}

// How many points of the 13-point rule see the area normal of 6-node
// element e point away from the side of its corner triangle.
int turnedRulePoints(const CornerView& view, int e) {
  Vec3 p[6];
  view.elementPoints(e, p);
  const Vec3 flat = cross(p[2] - p[0], p[4] - p[0]);
  int turned = 0;
  for (const QuadratureRow& q : kRule13)
    if (!(dot(quadraticAreaNormal(p, q.xi, q.eta), flat) > 0.0)) ++turned;
  return turned;
}

// Elements that repeat a node or have zero area are reported on their own.
void checkFoldedElements(const CornerView& view, int b, FaultCollector& faults) {
  for (int e = view.firstElement(b); e < view.firstElement(b) + view.elementCount(b); ++e) {
    if (view.repeatsCorner(e) ||
        isFlat(view.cornerPoint(e, 0), view.cornerPoint(e, 1), view.cornerPoint(e, 2)))
      continue;
    const int turned = turnedRulePoints(view, e);
    if (turned == 0) continue;
    faults.add(b, MeshFault::kFolded,
               format("boundary %d: element %d (nodes %s) is folded: its surface turns over at "
                      "%d of the 13 quadrature points",
                      b + 1, e + 1, view.cornerList(e).c_str(), turned));
  }
}

// Each mid-edge node of an edge once, however many elements use it.
void checkMidNodePlaces(const CornerView& view, const BoundaryEdges& s, FaultCollector& faults) {
  for (size_t g = 0; g + 1 < s.edgeStarts.size(); ++g) {
    std::set<int> mids;
    for (size_t i = s.edgeStarts[g]; i < s.edgeStarts[g + 1]; ++i) mids.insert(s.halfEdges[i].mid);
    const HalfEdge& h = s.halfEdges[s.edgeStarts[g]];
    const Vec3 lo = view.node(h.lo), hi = view.node(h.hi);
    const double edge = length(hi - lo);
    if (!(edge > 0.0)) continue;  // nodes at the same place: reported on their own
    for (int mid : mids) {
      const double offset = length(view.node(mid) - 0.5 * (lo + hi));
      if (!(offset > kMidNodeOffset * edge)) continue;
      faults.add(s.boundary, MeshFault::kMisplacedMidNode,
                 format("boundary %d: node %d, the mid-edge node of edge %d-%d, lies %.3g edge "
                        "lengths from the edge's midpoint: more than %g",
                        s.boundary + 1, mid + 1, h.lo + 1, h.hi + 1, offset / edge,
                        kMidNodeOffset));
    }
  }
}

// Without geometry (a boundary out of range) only the edges, pieces and
// handles are checked.
void checkBoundarySurface(const CornerView& view, int b, bool geometry, FaultCollector& faults) {
  BoundaryEdges s;
  s.boundary = b;
  s.first = view.firstElement(b);
  s.count = view.elementCount(b);
  checkDegenerateElements(view, b, geometry, faults);
  collectHalfEdges(view, s);
  examineEdges(view, s, faults);
  if (geometry && view.quadratic()) {
    checkMidNodePlaces(view, s, faults);
    checkFoldedElements(view, b, faults);
  }
  const Pieces pieces = findPieces(s);
  bool consistent = pieces.orientable;
  if (!pieces.orientable) {
    faults.add(b, MeshFault::kOneSided,
               format("boundary %d is one-sided: its elements cannot all be turned the same way",
                      b + 1));
  } else if (reportTurnedElements(view, s, pieces, faults)) {
    consistent = false;
  }
  if (pieces.firstElement.size() > 1) reportPieces(s, pieces, faults);
  // Handles and volume mean something only for a closed surface.
  if (!s.closed) return;
  if (pieces.firstElement.size() == 1 && pieces.orientable) checkEulerCharacteristic(view, s, faults);
  if (consistent && geometry) checkOutwardOrientation(view, s, faults);
}

// ---------------------------------------------------------------------------
// Nodes

// For each node that lies where an earlier-numbered node lies, that node.
std::vector<std::pair<int, int>> nodesAtTakenPlaces(const CornerView& view) {
  const int n = view.mesh().numNodes();
  std::vector<Vec3> points(n);
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) {
    points[i] = view.node(i);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const Vec3 &p = points[a], &q = points[b];
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    if (p.z != q.z) return p.z < q.z;
    return a < b;
  });
  std::vector<std::pair<int, int>> repeats;  // (node, first node at its place)
  int runStart = 0;
  for (int i = 1; i < n; ++i) {
    if (points[order[i]] == points[order[runStart]])
      repeats.push_back({order[i], order[runStart]});
    else
      runStart = i;
  }
  std::sort(repeats.begin(), repeats.end());
  return repeats;
}

// Reports nodes at the same place and returns, per node, whether another
// node shares its place: such a node lies on another surface or touches it,
// so it cannot tell inside from outside.
std::vector<char> checkSamePlace(const CornerView& view, FaultCollector& faults) {
  std::vector<char> shared(view.mesh().numNodes(), 0);
  for (const auto& repeat : nodesAtTakenPlaces(view)) {
    const int node = repeat.first, first = repeat.second;
    shared[node] = shared[first] = 1;
    const int b = view.boundaryOfNode(node);
    const Vec3 p = view.node(node);
    faults.add(b, MeshFault::kSamePlace,
               boundaryPrefix(b) + format("node %d lies at the same place as node %d (%g, %g, %g)",
                                          node + 1, first + 1, p.x, p.y, p.z));
  }
  return shared;
}

std::vector<int> boundariesOfNode(const CornerView& view, int n) {
  std::vector<int> list;
  for (int b = 0; b < view.mesh().numBoundaries(); ++b)
    if (view.nodeOnBoundary(n, b)) list.push_back(b);
  return list;
}

// The isolated problem approach takes the nodes of a boundary as one run of
// consecutive numbers, the runs in boundary order; a node shared by two
// boundaries means the surfaces touch.
void checkNodeNumbering(const CornerView& view, FaultCollector& faults) {
  int highest = -1, highestNode = -1;  // highest boundary seen so far, and its latest node
  for (int n = 0; n < view.mesh().numNodes(); ++n) {
    const std::vector<int> on = boundariesOfNode(view, n);
    if (on.empty()) {
      faults.add(-1, MeshFault::kUnusedNode, format("node %d is used by no element", n + 1));
      continue;
    }
    if (on.size() > 1)
      faults.add(on[0], MeshFault::kSharedNode,
                 format("boundary %d: node %d lies on boundaries %s: the surfaces touch there",
                        on[0] + 1, n + 1, numberList(on).c_str()));
    if (on[0] < highest) {
      faults.add(on[0], MeshFault::kNumbering,
                 format("boundary %d: node %d comes after node %d of boundary %d: nodes must be "
                        "numbered boundary by boundary, in boundary order",
                        on[0] + 1, n + 1, highestNode + 1, highest + 1));
    } else {
      highest = on[0];
      highestNode = n;
    }
  }
}

// ---------------------------------------------------------------------------
// Coordinate range

double largestMagnitude(const Vec3& p) {
  return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

// The largest extent along an axis of the corner nodes of boundary b, whose
// coordinates are within kLargestCoordinate.
double boundaryExtent(const CornerView& view, int b) {
  Vec3 lo = view.cornerPoint(view.firstElement(b), 0), hi = lo;
  for (int e = view.firstElement(b); e < view.firstElement(b) + view.elementCount(b); ++e) {
    for (int k = 0; k < 3; ++k) {
      const Vec3 p = view.cornerPoint(e, k);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  return largestMagnitude(hi - lo);
}

// Reports nodes too far out and boundaries too small to compute with, and
// returns per boundary whether its geometry can be checked.
std::vector<char> checkCoordinateRange(const CornerView& view, FaultCollector& faults) {
  const BEMesh& mesh = view.mesh();
  std::vector<char> inRange(mesh.numBoundaries(), 1);
  for (int n = 0; n < mesh.numNodes(); ++n) {
    const Vec3 p = view.node(n);
    if (!(largestMagnitude(p) > kLargestCoordinate)) continue;
    const int b = view.boundaryOfNode(n);
    faults.add(b, MeshFault::kRange,
               boundaryPrefix(b) + format("node %d lies at (%g, %g, %g): coordinates beyond %g "
                                          "are out of the range the areas and volumes can be "
                                          "computed in",
                                          n + 1, p.x, p.y, p.z, kLargestCoordinate));
    for (int on : boundariesOfNode(view, n)) inRange[on] = 0;
  }
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    if (!inRange[b] || view.elementCount(b) == 0) continue;
    const double extent = boundaryExtent(view, b);
    if (extent >= kSmallestExtent) continue;
    inRange[b] = 0;
    faults.add(b, MeshFault::kRange,
               format("boundary %d spans only %g: below %g across, its areas and volume cannot "
                      "be computed",
                      b + 1, extent, kSmallestExtent));
  }
  return inRange;
}

// ---------------------------------------------------------------------------
// Regions

// Whether going out from boundary b, parent by parent, leads back to b, and
// b is the lowest-numbered boundary on that cycle (each cycle is reported
// once).
bool lowestOnCycle(const std::vector<int>& parent, int b) {
  const int count = static_cast<int>(parent.size());
  int above = parent[b], lowest = b;
  for (int steps = 0; above >= 0 && above != b && steps < count; ++steps) {
    lowest = std::min(lowest, above);
    above = parent[above];
  }
  return above == b && lowest == b;
}

// parent[b]: the boundary whose inner region is b's outer region, or -1 for
// a boundary with nothing around it. Returns false, having reported why,
// when the regions describe no nesting of surfaces.
bool findParents(const BEMesh& mesh, std::vector<int>& parent, FaultCollector& faults) {
  const int count = mesh.m_bnum;
  std::vector<int> owner(kNumRegions, -1);  // the boundary enclosing each region
  bool sound = true;
  for (int b = 0; b < count; ++b) {
    const BEBoundary& r = mesh.m_bndlist[b];
    if (r.inner_region == r.outer_region) {
      faults.add(b, MeshFault::kRegions,
                 format("boundary %d has region %d on both sides", b + 1, r.inner_region));
      sound = false;
    }
    if (owner[r.inner_region] >= 0) {
      faults.add(b, MeshFault::kRegions,
                 format("boundaries %d and %d both enclose region %d: a region lies inside one "
                        "boundary only",
                        owner[r.inner_region] + 1, b + 1, r.inner_region));
      sound = false;
    } else {
      owner[r.inner_region] = b;
    }
  }
  parent.assign(count, -1);
  for (int b = 0; b < count; ++b) parent[b] = owner[mesh.m_bndlist[b].outer_region];
  for (int b = 0; b < count; ++b) {
    if (parent[b] == b || !lowestOnCycle(parent, b)) continue;  // both sides: reported above
    faults.add(b, MeshFault::kRegions,
               format("boundary %d: its regions form a cycle: going out region by region leads "
                      "back to it",
                      b + 1));
    sound = false;
  }
  return sound;
}

// ---------------------------------------------------------------------------
// Crossings

// A flat triangle of an element: the element's corner triangle, or one of
// the pieces that sample a curved element.
struct Triangle {
  int element, boundary;
  int node[3];     // the element's corner nodes
  Vec3 corner[3];  // and their places
  Vec3 p[3];
};

// Pieces per edge of a curved element: 4 x 4 flat triangles follow its
// surface to about a sixteenth of its bulge.
const int kSamplesPerEdge = 4;

// The flat pieces of 6-node element e, through the points of its surface at
// xi = i / n, eta = j / n (n = kSamplesPerEdge); those without area are left
// out.
void appendCurvedPieces(const CornerView& view, int e, const Triangle& element,
                        std::vector<Triangle>& pieces) {
  Vec3 nodes[6];
  view.elementPoints(e, nodes);
  const int n = kSamplesPerEdge;
  auto at = [&](int i, int j) { return quadraticPoint(nodes, double(i) / n, double(j) / n); };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i + j < n; ++i) {
      Triangle piece = element;
      const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i, j + 1);
      piece.p[0] = a, piece.p[1] = b, piece.p[2] = c;
      if (!isFlat(a, b, c)) pieces.push_back(piece);
      if (i + j + 1 == n) continue;
      piece.p[0] = b, piece.p[1] = at(i + 1, j + 1), piece.p[2] = c;
      if (!isFlat(piece.p[0], piece.p[1], piece.p[2])) pieces.push_back(piece);
    }
  }
}

std::vector<Triangle> crossingCandidates(const CornerView& view) {
  std::vector<Triangle> triangles;
  for (int b = 0; b < view.mesh().numBoundaries(); ++b) {
    for (int e = view.firstElement(b); e < view.firstElement(b) + view.elementCount(b); ++e) {
      Triangle t;
      t.element = e;
      t.boundary = b;
      for (int k = 0; k < 3; ++k) {
        t.node[k] = view.corner(e, k);
        t.p[k] = t.corner[k] = view.node(t.node[k]);
      }
      // Degenerate elements are reported on their own and have no plane.
      if (view.repeatsCorner(e) || isFlat(t.p[0], t.p[1], t.p[2])) continue;
      if (view.quadratic())
        appendCurvedPieces(view, e, t, triangles);
      else
        triangles.push_back(t);
    }
  }
  return triangles;
}

// Elements with a common corner touch there by construction (and the pieces
// of one element along their common edges); a corner position repeated
// under another node number is reported on its own.
bool shareCorner(const Triangle& a, const Triangle& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (a.node[i] == b.node[j] || a.corner[i] == b.corner[j]) return true;
  return false;
}

void reportMeeting(const Triangle& a, const Triangle& b, FaultCollector& faults) {
  const Triangle& first = a.boundary <= b.boundary ? a : b;
  const Triangle& second = a.boundary <= b.boundary ? b : a;
  const int ea = std::min(a.element, b.element) + 1, eb = std::max(a.element, b.element) + 1;
  if (first.boundary == second.boundary) {
    faults.add(first.boundary, MeshFault::kCrossing,
               format("boundary %d crosses itself: elements %d and %d meet", first.boundary + 1,
                      ea, eb));
  } else {
    faults.add(first.boundary, MeshFault::kCrossing,
               format("boundary %d crosses boundary %d: element %d meets element %d",
                      first.boundary + 1, second.boundary + 1, first.element + 1,
                      second.element + 1));
  }
}

// Elements of any two surfaces, or of one surface away from their common
// corners, must not meet. Returns the pairs of boundaries that do.
std::set<std::pair<int, int>> checkCrossings(const CornerView& view, FaultCollector& faults) {
  std::set<std::pair<int, int>> crossing;
  const std::vector<Triangle> triangles = crossingCandidates(view);
  if (triangles.empty()) return crossing;
  std::vector<Box> boxes;
  boxes.reserve(triangles.size());
  for (const Triangle& t : triangles) boxes.push_back(boundingBox(t.p[0], t.p[1], t.p[2]));
  // A grid of cells about the size of a triangle keeps the check linear in
  // the size of the model.
  const SpatialGrid grid(std::move(boxes));
  // Pieces of curved elements meet in several places where their elements
  // meet: each pair of elements is reported once.
  std::set<std::pair<int, int>> meetingElements;
  grid.forEachOverlappingPair([&](int i, int j) {
    const Triangle &a = triangles[i], &b = triangles[j];
    if (shareCorner(a, b) || !trianglesMeet(a.p, b.p)) return;
    if (!meetingElements.insert({std::min(a.element, b.element), std::max(a.element, b.element)})
             .second)
      return;
    reportMeeting(a, b, faults);
    crossing.insert({std::min(a.boundary, b.boundary), std::max(a.boundary, b.boundary)});
  });
  return crossing;
}

// ---------------------------------------------------------------------------
// Nesting

// Whether point lies inside boundary b: its winding number is about +1
// inside and 0 outside (-1 inside a surface turned inwards, which is
// reported on its own).
bool insideBoundary(const CornerView& view, int b, const Vec3& point) {
  double total = 0.0;
  for (int e = view.firstElement(b); e < view.firstElement(b) + view.elementCount(b); ++e)
    total += triangleSolidAngle(view.cornerPoint(e, 0), view.cornerPoint(e, 1),
                                view.cornerPoint(e, 2), point);
  return std::fabs(total / kFourPi) > 0.5;
}

// A corner node of boundary b that lies neither on boundary other nor where
// another node lies, or -1.
int nodeAwayFrom(const CornerView& view, const std::vector<char>& sharedPlace, int b, int other) {
  for (int e = view.firstElement(b); e < view.firstElement(b) + view.elementCount(b); ++e) {
    for (int k = 0; k < 3; ++k) {
      const int n = view.corner(e, k);
      if (!view.nodeOnBoundary(n, other) && !sharedPlace[n]) return n;
    }
  }
  return -1;
}

// Surfaces that cross are reported as crossing; the others are wholly inside
// or outside one another, which one node of each tells. Surfaces that touch
// only at shared nodes or places are left undecided.
void checkNesting(const CornerView& view, const std::vector<int>& parent,
                  const std::set<std::pair<int, int>>& crossing,
                  const std::vector<char>& sharedPlace, FaultCollector& faults) {
  const BEMesh& mesh = view.mesh();
  auto meet = [&](int a, int b) { return crossing.count({std::min(a, b), std::max(a, b)}) != 0; };
  // Whether b lies inside other; -1 when no node of b can tell.
  auto inside = [&](int b, int other) {
    const int n = nodeAwayFrom(view, sharedPlace, b, other);
    return n < 0 ? -1 : insideBoundary(view, other, view.node(n)) ? 1 : 0;
  };
  for (int b = 0; b < mesh.m_bnum; ++b) {
    const int p = parent[b];
    if (p >= 0 && !meet(b, p) && inside(b, p) == 0)
      faults.add(b, MeshFault::kNesting,
                 format("boundary %d must lie inside boundary %d, whose inner region %d is its "
                        "outer region, but lies outside it",
                        b + 1, p + 1, mesh.m_bndlist[b].outer_region));
    for (int other = 0; other < mesh.m_bnum; ++other) {
      if (other == b || parent[other] != p || meet(b, other) || inside(b, other) != 1) continue;
      faults.add(b, MeshFault::kNesting,
                 format("boundary %d lies inside boundary %d, but its outer region %d is not the "
                        "inner region of boundary %d",
                        b + 1, other + 1, mesh.m_bndlist[b].outer_region, other + 1));
    }
  }
}

}  // namespace

long MeshReport::faultCount() const {
  long total = 0;
  for (const FaultGroup& group : groups) total += group.count;
  return total;
}

std::string MeshReport::summary() const {
  std::string perBoundary;
  int shownBoundary = -2;
  long count = 0;
  auto flush = [&]() {
    if (shownBoundary == -2) return;
    if (!perBoundary.empty()) perBoundary += ", ";
    perBoundary += (shownBoundary < 0 ? std::string("mesh")
                                      : "boundary " + std::to_string(shownBoundary + 1)) +
                   ": " + std::to_string(count);
  };
  for (const FaultGroup& group : groups) {
    if (group.boundary != shownBoundary) {
      flush();
      shownBoundary = group.boundary;
      count = 0;
    }
    count += group.count;
  }
  flush();
  const long total = faultCount();
  return std::to_string(total) + (total == 1 ? " fault (" : " faults (") + perBoundary + ")";
}

std::vector<std::string> MeshReport::lines() const {
  std::vector<std::string> out;
  for (const FaultGroup& group : groups) {
    out.insert(out.end(), group.listed.begin(), group.listed.end());
    const long more = group.count - static_cast<long>(group.listed.size());
    if (more > 0)
      out.push_back(boundaryPrefix(group.boundary) +
                    format("... and %ld more %s", more, pluralName(group.fault)));
  }
  return out;
}

MeshReport checkMesh(BEMesh& mesh) {
  FaultCollector faults;
  CornerView view(mesh);
  std::vector<int> parent;
  const bool regionsSound = findParents(mesh, parent, faults);
  const std::vector<char> sharedPlace = checkSamePlace(view, faults);
  checkNodeNumbering(view, faults);
  if (mesh.nodesPerElem() != 3 && mesh.nodesPerElem() != 6) {
    faults.add(-1, MeshFault::kElementType,
               format("elements of %d nodes have no corner layout to check: only 3- and 6-node "
                      "elements are checked",
                      mesh.nodesPerElem()));
    return faults.report();
  }
  const std::vector<char> inRange = checkCoordinateRange(view, faults);
  for (int b = 0; b < mesh.numBoundaries(); ++b) checkBoundarySurface(view, b, inRange[b], faults);
  // Crossings and nesting compare every boundary with the others.
  if (std::count(inRange.begin(), inRange.end(), 0) > 0) return faults.report();
  const std::set<std::pair<int, int>> crossing = checkCrossings(view, faults);
  if (regionsSound) checkNesting(view, parent, crossing, sharedPlace, faults);
  return faults.report();
}
