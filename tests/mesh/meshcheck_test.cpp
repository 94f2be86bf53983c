// The mesh checks: generated spheres broken in one way each, every fault
// reported with its own message and nothing else; sound models pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "mesh/bemmesh.h"
#include "mesh/meshcheck.h"
#include "support/curved_faults.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// What the three mesh files hold, 0-based, ready to be broken.
struct MeshTables {
  // A run of consecutive rows of the element table: boundary b owns the rows after those of
  // boundaries 0 to b-1. The counts must therefore add up to the size of the table, and a break
  // that adds or drops a row has to adjust one of them.
  struct Boundary {
    int elements, inner, outer;
  };
  // Length of every row in elements: 3 for corner triangles, 6 where mid-edge nodes sit between
  // the corners (corners at 0, 2, 4; the node at 1 lies between 0 and 2).
  int nodesPerElem = 3;
  std::vector<std::array<double, 3>> nodes;
  std::vector<std::vector<int>> elements;
  std::vector<Boundary> boundaries;
};

// Node, element and boundary numbers go out one higher than the table indices, while region
// numbers are written as they are, since region 0 is the outside. Returns the path without
// extension, as BEMesh::load takes it.
std::string writeTables(const TempDir& dir, const MeshTables& t) {
  const std::string base = dir.file("mesh");
  std::string bei = std::to_string(t.boundaries.size()) + " " + std::to_string(t.elements.size()) +
                    " " + std::to_string(t.nodes.size()) + " " + std::to_string(t.nodesPerElem) +
                    "\n";
  for (size_t b = 0; b < t.boundaries.size(); ++b)
    bei += std::to_string(b + 1) + " " + std::to_string(t.boundaries[b].elements) + " " +
           std::to_string(t.boundaries[b].inner) + " " + std::to_string(t.boundaries[b].outer) +
           "\n";
  std::string bee, bec;
  for (size_t e = 0; e < t.elements.size(); ++e) {
    bee += std::to_string(e + 1);
    for (int n : t.elements[e]) bee += " " + std::to_string(n + 1);
    bee += "\n";
  }
  // Large enough for any row: 20 digits of number, three coordinates of at most 24 characters,
  // separators and the final zero make 97.
  char line[128];
  for (size_t n = 0; n < t.nodes.size(); ++n) {
    // 17 significant digits bring each double back unchanged, so nodes placed exactly, such as a
    // copy at the same place, are still exact after loading.
    std::snprintf(line, sizeof line, "%zu %.17g %.17g %.17g\n", n + 1, t.nodes[n][0],
                  t.nodes[n][1], t.nodes[n][2]);
    bec += line;
  }
  writeTextFile(base + ".bei", bei);
  writeTextFile(base + ".bee", bee);
  writeTextFile(base + ".bec", bec);
  return base;
}

// ASSERT_EQ needs a function returning void, hence no status is returned. A failed load ends this
// helper only, not the test that called it, and shows the captured output in the failure message.
void loadQuietly(BEMesh& mesh, const std::string& base) {
  testing::internal::CaptureStdout();
  const int status = mesh.load(base.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << out;
}

// The reverse of writeTables: copies all that a test may break out of the loaded mesh, so the
// result needs neither the mesh nor its files afterwards.
MeshTables tablesOf(BEMesh& mesh) {
  MeshTables t;
  t.nodesPerElem = mesh.nodesPerElem();
  for (int n = 0; n < mesh.numNodes(); ++n) {
    std::array<double, 3> p;
    mesh.getNodeCoord(n, p[0], p[1], p[2]);
    t.nodes.push_back(p);
  }
  for (int e = 0; e < mesh.numElements(); ++e) {
    std::vector<int> row;
    for (int k = 0; k < mesh.nodesPerElem(); ++k) row.push_back(mesh.elemNode(e, k));
    t.elements.push_back(row);
  }
  for (int b = 0; b < mesh.numBoundaries(); ++b)
    t.boundaries.push_back({mesh.m_bndlist[b].num_elem, mesh.m_bndlist[b].inner_region,
                            mesh.m_bndlist[b].outer_region});
  return t;
}

// spheregen's mesh for the given arguments.
MeshTables spheres(const std::vector<std::string>& args) {
  // The program runs inside this directory with "mesh" as its last argument and leaves its files
  // there for the load below. What is returned is a copy.
  TempDir dir;
  std::vector<std::string> all = args;
  all.push_back("mesh");
  const ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/spheregen", "spheregen", all, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  BEMesh mesh(0.2);
  loadQuietly(mesh, dir.file("mesh"));
  return tablesOf(mesh);
}

// Goes through files and the loader instead of filling a BEMesh directly. A break must therefore
// be one that the loader accepts, or loadQuietly fails before there is anything to check.
MeshReport check(const MeshTables& t) {
  TempDir dir;
  BEMesh mesh(0.2);
  loadQuietly(mesh, writeTables(dir, t));
  return checkMesh(mesh);
}

MeshReport checkFiles(const std::string& base) {
  BEMesh mesh(0.2);
  loadQuietly(mesh, base);
  return checkMesh(mesh);
}

// ---------------------------------------------------------------------------
// Ways to break a mesh

void turnElement(MeshTables& t, int e) { std::swap(t.elements[e][1], t.elements[e][2]); }

// Walks the running sum of the counts to find the owner of e and takes one off its count. With
// counts 80 and 80, e = 85 is not below 80 but below 160, so the second boundary drops to 79.
// Later elements move up by one number.
void removeElement(MeshTables& t, int e) {
  t.elements.erase(t.elements.begin() + e);
  int first = 0;
  for (auto& b : t.boundaries) {
    if (e < first + b.elements) {
      --b.elements;
      return;
    }
    first += b.elements;
  }
}

// Returns the 0-based index of the new node, ready for an element row. p may be a node of t
// itself: push_back copies it correctly even when the vector grows.
int appendNode(MeshTables& t, const std::array<double, 3>& p) {
  t.nodes.push_back(p);
  return static_cast<int>(t.nodes.size()) - 1;
}

// Scales about the origin first and shifts along x afterwards, so shiftX is in final units and is
// not scaled.
void moveNodes(MeshTables& t, int first, int count, double scale, double shiftX) {
  for (int n = first; n < first + count; ++n) {
    for (double& x : t.nodes[n]) x *= scale;
    t.nodes[n][0] += shiftX;
  }
}

// Gives nodes a and b each other's numbers; the geometry stays the same.
void swapNodeNumbers(MeshTables& t, int a, int b) {
  // The coordinates change places and each element entry is renamed to match. Every entry is
  // tested once against its old value, so a and b exchange without a temporary number.
  std::swap(t.nodes[a], t.nodes[b]);
  for (auto& row : t.elements)
    for (int& n : row) n = n == a ? b : n == b ? a : n;
}

// Splits edge (a, b) of element e = (a, b, c) at its exact midpoint m into
// (a, m, c) and (m, b, c), and closes the gap towards the neighbour with the
// zero-area element (a, b, m): the surface stays closed and turned alike.
void addFlatElement(MeshTables& t, int e) {
  // The corners are read before row e is overwritten. Afterwards each inner edge runs once each
  // way: a-m in the first part against m-a in the flat element, m-b against b-m, m-c against c-m.
  // The edge a-b towards the neighbour now belongs to the flat element.
  const int a = t.elements[e][0], b = t.elements[e][1], c = t.elements[e][2];
  std::array<double, 3> mid;
  for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (t.nodes[a][k] + t.nodes[b][k]);
  const int m = appendNode(t, mid);
  t.elements[e] = {a, m, c};
  t.elements.push_back({m, b, c});
  t.elements.push_back({a, b, m});
  // Both new rows stand at the end of the table and so count for the last boundary; e must belong
  // to that one. On a sphere of 80 elements they become elements 81 and 82, the flat one being 82.
  t.boundaries.back().elements += 2;
}

// A torus of radii 1 and 0.3 with 8 x 6 nodes, turned outwards.
MeshTables torus() {
  // 48 nodes and 96 triangles with 96 * 3 / 2 = 144 edges give the Euler characteristic 48 - 144 +
  // 96 = 0 that the check reports.
  const int around = 8, tube = 6;
  MeshTables t;
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      const double u = 2 * kPi * i / around, v = 2 * kPi * j / tube;
      t.nodes.push_back({(1 + 0.3 * std::cos(v)) * std::cos(u),
                         (1 + 0.3 * std::cos(v)) * std::sin(u), 0.3 * std::sin(v)});
    }
  }
  // Wraps in both directions so that the surface closes: node(8, 6) is node(0, 0). Without the
  // remainders the last row and column would refer to nodes that do not exist.
  auto node = [&](int i, int j) { return (i % around) * tube + j % tube; };
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      // Corners run first along u, then along v. At u = v = 0 these directions are +y and +z,
      // whose cross product +x points out of the tube, so only the handle is left to report.
      t.elements.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
      t.elements.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
    }
  }
  t.boundaries.push_back({static_cast<int>(t.elements.size()), 1, 0});
  return t;
}

// A Moebius strip of 8 x 2 triangles: one-sided, its rim a single open loop.
MeshTables moebiusStrip() {
  // The strip turns by u / 2, half a turn over the whole circle. Each of the 8 cross-sections adds
  // two nodes, the even index for w = 0.2 and the odd one for w = -0.2.
  const int segments = 8;
  MeshTables t;
  for (int i = 0; i < segments; ++i) {
    const double u = 2 * kPi * i / segments;
    for (double w : {0.2, -0.2})
      t.nodes.push_back({(1 + w * std::cos(u / 2)) * std::cos(u),
                         (1 + w * std::cos(u / 2)) * std::sin(u), w * std::sin(u / 2)});
  }
  for (int i = 0; i < segments; ++i) {
    const int top = 2 * i, bottom = 2 * i + 1;
    // After the half turn the top edge continues as the bottom one.
    const bool last = i + 1 == segments;
    // For i = 7, top and bottom are 14 and 15 and continue at 1 and 0. This swap makes the strip
    // one-sided and joins its two rims into one loop of 16 edges, the 16 open edges expected
    // below.
    const int nextTop = last ? 1 : top + 2, nextBottom = last ? 0 : bottom + 2;
    t.elements.push_back({top, bottom, nextBottom});
    t.elements.push_back({top, nextBottom, nextTop});
  }
  t.boundaries.push_back({2 * segments, 1, 0});
  return t;
}

// ---------------------------------------------------------------------------

struct ExpectedGroup {
  // 0-based, whereas the messages count boundaries from 1; -1 stands for a fault that belongs to
  // no boundary.
  int boundary;
  MeshFault fault;
  long count;  // 0: any number
};

// One break and the whole report it must give. The groups are compared position by position, so
// their order counts too.
struct BrokenMesh {
  const char* name;
  // A function rather than finished tables: kBroken is built before main runs, while spheregen
  // should run only inside the test that uses the mesh.
  std::function<MeshTables()> make;
  std::vector<ExpectedGroup> groups;  // exactly the faults found
  std::string firstLine;              // the report's first line
};

// Grade 1 spheres: 42 nodes and 80 elements each.
MeshTables sphere() { return spheres({"-g", "1", "-r", "1"}); }
// Boundary 1 has nodes 0-41 and elements 0-79, boundary 2 nodes 42-83 and elements 80-159. The
// breaks below rely on these ranges.
MeshTables twoSpheres() { return spheres({"-g", "1", "-r", "1,0.9"}); }

// The breaks use 0-based indices, the messages numbers from 1: breaking element 4 is reported as
// element 5.
const BrokenMesh kBroken[] = {
    {"Hole",
     [] {
       // Each of the three edges of the removed triangle keeps one element. The neighbour across
       // edge 1-13 is element 17 in the whole sphere, but 16 in the message because the rows
       // behind the gap move up.
       MeshTables t = sphere();
       removeElement(t, 0);  // nodes 1 13 15
       return t;
     },
     {{0, MeshFault::kOpenEdge, 3}},
     "boundary 1: edge 13-1 belongs to element 16 only: the surface has a hole there"},
    {"OneTurnedTriangle",
     [] {
       MeshTables t = sphere();
       turnElement(t, 4);
       return t;
     },
     {{0, MeshFault::kTurnedElement, 1}},
     "boundary 1: element 5 (nodes 1 17 15) is turned against its neighbours"},
    {"InvertedSphere",
     [] {
       // All 80 triangles of the inner sphere are turned, so they still agree with each other and
       // no single one is reported; only the sign of the volume gives them away.
       MeshTables t = twoSpheres();
       for (int e = 80; e < 160; ++e) turnElement(t, e);
       return t;
     },
     {{1, MeshFault::kInward, 1}},
     "boundary 2 encloses the volume -2.6672, not a positive one: its elements must run "
     "counter-clockwise seen from outside"},
    {"SurfaceThroughItself",
     [] {
       MeshTables t = sphere();
       for (double& x : t.nodes[0]) x *= -1.5;  // node 1 pulled through to the far side
       return t;
     },
     {{0, MeshFault::kCrossing, 0}},
     "boundary 1 crosses itself: elements 13 and 49 meet"},
    {"InnerSphereListedFirst",
     [] {
       // The radii become 0.5 and 0.9 while the regions stay, so boundary 2 now surrounds the
       // boundary that should contain it.
       MeshTables t = twoSpheres();
       moveNodes(t, 0, 42, 0.5, 0.0);  // boundary 1 becomes the small sphere
       return t;
     },
     {{1, MeshFault::kNesting, 1}},
     "boundary 2 must lie inside boundary 1, whose inner region 1 is its outer region, but lies "
     "outside it"},
    {"DuplicatedNode",
     [] {
       // Element 1 changes from (1, 13, 15) to (43, 13, 15). Edges 1-13 and 15-1 lose one of their
       // two elements and 43-13 and 15-43 have just one: four open edges, with 13-15 still shared.
       MeshTables t = sphere();
       t.elements[0][0] = appendNode(t, t.nodes[0]);  // element 1 leaves node 1 for a copy
       return t;
     },
     {{0, MeshFault::kOpenEdge, 4}, {0, MeshFault::kSamePlace, 1}},
     "boundary 1: edge 13-1 belongs to element 17 only: the surface has a hole there"},
    {"ZeroAreaTriangle",
     [] {
       MeshTables t = sphere();
       addFlatElement(t, 3);
       return t;
     },
     {{0, MeshFault::kDegenerate, 1}},
     "boundary 1: element 82 (nodes 13 14 43) has zero area"},
    {"Torus", torus, {{0, MeshFault::kHandles, 1}},
     "boundary 1 has Euler characteristic 0 (48 nodes - 144 edges + 96 elements), not 2: the "
     "surface has 1 handle instead of being a deformed sphere"},
    {"MoebiusStrip", moebiusStrip, {{0, MeshFault::kOpenEdge, 16}, {0, MeshFault::kOneSided, 1}},
     "boundary 1: edge 3-1 belongs to element 2 only: the surface has a hole there"},
    {"TriangleListedTwice",
     [] {
       // The copy becomes element 81, so each of the three edges has three elements. The
       // boundary's count must grow with the table.
       MeshTables t = sphere();
       t.elements.push_back(t.elements[0]);
       t.boundaries[0].elements += 1;
       return t;
     },
     {{0, MeshFault::kOverusedEdge, 3}},
     "boundary 1: edge 1-13 is shared by 3 elements (1, 17 and 81): an edge must belong to "
     "exactly two"},
    {"TwoPiecesInOneBoundary",
     [] {
       MeshTables t = twoSpheres();
       t.boundaries = {{160, 1, 0}};
       return t;
     },
     {{0, MeshFault::kPieces, 1}},
     "boundary 1 consists of 2 separate pieces (starting at elements 1 and 81): a boundary must "
     "be one connected surface"},
    {"UnsharedMidEdgeNode",
     [] {
       MeshTables t = spheres({"-g", "1", "-r", "1", "-q"});
       std::array<double, 3> p = t.nodes[t.elements[0][1]];
       // Pulled slightly inwards so that the copy does not coincide with node 43, which would add
       // a fault for two nodes at the same place.
       for (double& x : p) x *= 0.99;
       t.elements[0][1] = appendNode(t, p);
       return t;
     },
     {{0, MeshFault::kMidEdge, 1}},
     "boundary 1: elements 1 and 17 share edge 1-13 but not its mid-edge node (node 163 in "
     "element 1, node 43 in element 17)"},
    {"FoldedCurvedElement",
     [] {
       MeshTables t = spheres({"-g", "1", "-r", "1", "-q"});
       foldElement(t.nodes, t.elements[0]);
       return t;
     },
     {{0, MeshFault::kFolded, 1}},
     "boundary 1: element 1 (nodes 1 13 15) is folded: its surface turns over at 4 of the 13 "
     "quadrature points"},
    {"MisplacedMidEdgeNode",
     [] {
       MeshTables t = spheres({"-g", "1", "-r", "1", "-q"});
       // The lift adds to the offset the sphere already has: 0.07 + 0.3 = 0.37 edge lengths, the
       // figure in the message.
       liftMidNode(t.nodes, t.elements[0], 0.3);  // beyond the sphere's 0.07
       return t;
     },
     {{0, MeshFault::kMisplacedMidNode, 1}},
     "boundary 1: node 43, the mid-edge node of edge 1-13, lies 0.37 edge lengths from the "
     "edge's midpoint: more than 0.25"},
    {"InterleavedNumbering",
     [] {
       MeshTables t = twoSpheres();
       // Exchanges the last node of boundary 1 with the first of boundary 2. Their coordinates go
       // along, so numbering is the only fault.
       swapNodeNumbers(t, 41, 42);
       return t;
     },
     {{0, MeshFault::kNumbering, 1}},
     "boundary 1: node 43 comes after node 42 of boundary 2: nodes must be numbered boundary by "
     "boundary, in boundary order"},
    {"RegionEnclosedTwice",
     [] {
       MeshTables t = twoSpheres();
       t.boundaries[1] = {80, 1, 0};
       return t;
     },
     {{1, MeshFault::kRegions, 1}},
     "boundaries 1 and 2 both enclose region 1: a region lies inside one boundary only"},
    {"SiblingInsideSibling",
     [] {
       MeshTables t = spheres({"-g", "1", "-r", "1,0.9,0.5"});
       // As generated, the third sphere has outer region 2. With region 1 it claims to lie beside
       // the second sphere while its geometry is inside it.
       t.boundaries[2] = {80, 3, 1};  // like boundary 2, outside in region 1
       return t;
     },
     {{2, MeshFault::kNesting, 1}},
     "boundary 3 lies inside boundary 2, but its outer region 1 is not the inner region of "
     "boundary 2"},
    {"TouchingSurfaces",
     [] {
       MeshTables t = twoSpheres();
       // Element 81 leaves its own corner, which opens four edges as in DuplicatedNode, but the
       // new corner is a node of boundary 1 and so is reported as shared.
       t.elements[80][0] = 0;  // a triangle of the inner sphere reaches out to node 1
       return t;
     },
     {{0, MeshFault::kSharedNode, 1}, {1, MeshFault::kOpenEdge, 4}},
     "boundary 1: node 1 lies on boundaries 1 and 2: the surfaces touch there"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of as raw
// bytes.
void PrintTo(const BrokenMesh& c, std::ostream* os) { *os << c.name; }

class BrokenMeshTest : public testing::TestWithParam<BrokenMesh> {};

TEST_P(BrokenMeshTest, ReportsExactlyItsFaults) {
  const BrokenMesh& c = GetParam();
  const MeshReport report = check(c.make());
  // Must be fatal: the loop below indexes report.groups by the expected groups.
  ASSERT_EQ(report.groups.size(), c.groups.size()) << testing::PrintToString(report.lines());
  for (size_t i = 0; i < c.groups.size(); ++i) {
    const FaultGroup& got = report.groups[i];
    EXPECT_EQ(got.boundary, c.groups[i].boundary) << i;
    EXPECT_EQ(got.fault, c.groups[i].fault) << i;
    if (c.groups[i].count > 0) {
      EXPECT_EQ(got.count, c.groups[i].count) << i;
    }
  }
  if (!c.firstLine.empty()) {
    EXPECT_EQ(report.lines().at(0), c.firstLine);
  }
}

INSTANTIATE_TEST_SUITE_P(MeshCheck, BrokenMeshTest, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<BrokenMesh>& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and requires them to be unique, which binds the name of each entry in
                           // kBroken.
                           return std::string(info.param.name);
                         });

TEST(MeshCheck, CrossingSpheresNameBothBoundariesAndNoNesting) {
  MeshTables t = twoSpheres();
  // The inner sphere of radius 0.9 now spans x from about -0.4 to 1.4 and pierces the unit sphere.
  // Exactly one group is expected, so a crossing pair must not be reported for its nesting as
  // well.
  moveNodes(t, 42, 42, 1.0, 0.5);
  const MeshReport report = check(t);
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_GT(report.groups[0].count, 4);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // element numbers open.
  EXPECT_EQ(report.lines()[0].rfind("boundary 1 crosses boundary 2: element ", 0), 0u)
      << report.lines()[0];
}

TEST(MeshCheck, SampleModelIsSound) {
  const MeshReport report = checkFiles(SURFCOEF_SAMPLE_DATA "/sample");
  EXPECT_TRUE(report.groups.empty()) << testing::PrintToString(report.lines());
  EXPECT_EQ(report.faultCount(), 0);
}

TEST(MeshCheck, QuadraticSpheresAreSound) {
  const MeshReport report = check(spheres({"-g", "2", "-q"}));
  EXPECT_TRUE(report.groups.empty()) << testing::PrintToString(report.lines());
}

// The volume of a 6-node surface is that of its curved elements: of the
// quadratic unit sphere of grade 1 within 0.3 percent of 4/3 pi, where its
// corner triangles enclose 13 percent less. Turned inside out, the report
// shows it.
TEST(MeshCheck, VolumeOfQuadraticElementsIsThatOfTheCurvedSurface) {
  MeshTables t = spheres({"-g", "1", "-r", "1", "-q"});
  // Reverses the ring of six nodes around corner 0: 0 1 2 3 4 5 becomes 0 5 4 3 2 1. Corners 2 and
  // 4 change places and each mid-edge node still lies between its own two corners.
  for (std::vector<int>& e : t.elements) std::swap(e[1], e[5]), std::swap(e[2], e[4]);
  const MeshReport report = check(t);
  ASSERT_EQ(report.groups.size(), 1u) << testing::PrintToString(report.lines());
  EXPECT_EQ(report.groups[0].fault, MeshFault::kInward);
  double volume = 0.0;
  ASSERT_EQ(std::sscanf(report.lines()[0].c_str(), "boundary 1 encloses the volume %lf", &volume),
            1);
  // The tolerance is about 0.0126 around -4.1888. The volume of the flat corner triangles, about
  // -3.66, would fail.
  EXPECT_NEAR(volume, -4.0 / 3.0 * kPi, 0.003 * 4.0 / 3.0 * kPi);
}

// A surface of unmerged triangles (as an STL file without merging gives):
// every edge open, every node repeated; the listing stops after ten of each.
TEST(MeshCheck, ListsTenOfAKindAndCountsTheRest) {
  const MeshTables whole = sphere();
  MeshTables t;
  for (const auto& row : whole.elements) {
    std::vector<int> own;
    // Every triangle gets its own copies of its corners, 80 * 3 = 240 nodes in all, so no two
    // triangles share an edge.
    for (int n : row) own.push_back(appendNode(t, whole.nodes[n]));
    t.elements.push_back(own);
  }
  t.boundaries = {{80, 1, 0}};
  const MeshReport report = check(t);
  const FaultGroup* open = nullptr;
  for (const FaultGroup& g : report.groups)
    if (g.fault == MeshFault::kOpenEdge) open = &g;
  // Fatal because open is dereferenced next; it stays null if no such group was reported.
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->count, 240);
  EXPECT_EQ(open->listed.size(), 10u);
  const std::vector<std::string> lines = report.lines();
  int openLines = 0;
  for (const std::string& line : lines) openLines += line.find("the surface has a hole") != std::string::npos;
  EXPECT_EQ(openLines, 10);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "boundary 1: ... and 230 more open edges"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "boundary 1 consists of 80 separate pieces (starting at elements 1, 2, 3, "
                      "4, 5, ...): a boundary must be one connected surface"),
            lines.end());
  // The 240 nodes lie at 42 places. The first node at each place is not counted as a repeat, which
  // leaves 240 - 42 = 198.
  EXPECT_EQ(report.faultCount(), 240 + 198 + 1);  // open edges, repeated nodes, pieces
}

TEST(MeshCheck, UnusedNodeOfASingleBoundary) {
  MeshTables t = sphere();
  appendNode(t, {5.0, 5.0, 5.0});
  const MeshReport report = check(t);
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].boundary, -1);
  EXPECT_EQ(report.lines(), std::vector<std::string>{"node 43 is used by no element"});
}

TEST(MeshCheck, ElementRepeatingANode) {
  MeshTables t = sphere();
  // Element 1 becomes (1, 13, 1) and no longer covers edges 13-15 and 15-1, so open edges come
  // first in the report. The repeated node is looked for among the remaining groups and must be
  // the only one of its kind.
  t.elements[0][2] = t.elements[0][0];
  const MeshReport report = check(t);
  ASSERT_FALSE(report.groups.empty());
  EXPECT_EQ(report.groups[0].fault, MeshFault::kOpenEdge);
  bool found = false;
  for (const FaultGroup& g : report.groups)
    if (g.fault == MeshFault::kDegenerate)
      found = g.listed == std::vector<std::string>{
                              "boundary 1: element 1 (nodes 1 13 1) uses node 1 twice"};
  EXPECT_TRUE(found) << testing::PrintToString(report.lines());
}

// Each boundary's outer region is the other's inner region: one cycle, one
// message, and no nesting to check.
TEST(MeshCheck, RegionCycleIsReportedOnce) {
  MeshTables t = twoSpheres();
  // Going out from boundary 1 leads to region 2, inside boundary 2, and from there to region 1,
  // inside boundary 1 again.
  t.boundaries[0] = {80, 1, 2};
  const MeshReport report = check(t);
  EXPECT_EQ(report.lines(), std::vector<std::string>{"boundary 1: its regions form a cycle: "
                                                     "going out region by region leads back to "
                                                     "it"});
}

TEST(MeshCheck, RegionOnBothSides) {
  MeshTables t = twoSpheres();
  // One change causes two faults: region 1 is on both sides of boundary 2, and it is also the
  // inner region of boundary 1. Comparing all lines rules out a further message about nesting.
  t.boundaries[1] = {80, 1, 1};
  const MeshReport report = check(t);
  EXPECT_EQ(report.lines(),
            (std::vector<std::string>{
                "boundary 2 has region 1 on both sides",
                "boundaries 1 and 2 both enclose region 1: a region lies inside one boundary only"}));
}

TEST(MeshCheck, TenNodeElementsAreNotCheckedGeometrically) {
  MeshTables t;
  t.nodesPerElem = 10;
  // All ten nodes lie on the x axis, a shape without area. That the element type is the only fault
  // reported shows that no geometric check was made.
  for (int n = 0; n < 10; ++n) t.nodes.push_back({double(n), 0.0, 0.0});
  t.elements.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  t.boundaries = {{1, 1, 0}};
  const MeshReport report = check(t);
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].fault, MeshFault::kElementType);
}

}  // namespace
