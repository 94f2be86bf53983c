// near_surface_study: where the error of a source close to the surface comes
// from, measured on the problem the isolated problem approach solves inside
// the innermost interface: one homogeneous sphere (radius 0.87 m, 1 S/m, air
// outside), whose potential is known in closed form.
//
//   near_surface_study [--spheregen PATH] [--levels 2] [--surface-level 2] MESH...
//
// MESH is "g<grade>l" or "g<grade>q" (linear or quadratic triangles). For
// every mesh and eccentricity, over six directions with a radial and a
// tangential dipole each, it prints a markdown row of the worst / the median
// of:
//   solve     RDM of the collocation solution with the engine's matrix (with
//             the vertex solid-angle correction) against the exact potential;
//   fine<L>   the same with every element first split uniformly L times,
//             each piece then refined adaptively as the engine refines a
//             whole element (L levels deeper next to the field node, 4^L
//             times the points far from it);
//   integ     RDM of the part of the solution error that the engine's
//             integration error carries: with phi the exact node values,
//             A phi - b = (A - A_fine) phi + (A_fine phi - b), and the solution
//             error is A^-1 of that residual; A_fine is the finest matrix;
//   shape     RDM of the part carried by A_fine phi - b: the equation holds
//             for the exact potential, so with exact integration this is what
//             the interpolation of phi on the elements leaves;
//   interp    the relative L2 error, over the surface, of the exact potential
//             interpolated on the elements from its node values;
//   outer     the relative error of the double layer of the interpolated
//             exact potential, integrated as the engine integrates the
//             interface columns of the modified equations, at 800 points on
//             the spheres of radii 0.92 and 1.0 m (the other surfaces of the
//             three-shell model), against the double layer of the exact
//             potential on the same elements;
//   outer shape, outer integ  its two parts: the interpolated potential on
//             the surface points against the exact one, and the engine's
//             integration against the surface points' rule.
// The surface points are the 13-point rule on every element split
// --surface-level times. The right-hand side b, the unbounded-medium
// potential at the nodes, is exact: in collocation it carries no error.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/bem_engine.h"
#include "integration/double_layer.h"
#include "linalg/dense_rows.h"
#include "solver/dense_system.h"
#include "sibling_program.h"
#include "spheres/exact_spheres.h"

namespace {

const double kRadius = 0.87;
const SphereShells kSphere = {{kRadius}, {1.0}};
const double kEccentricities[] = {0.5, 0.8, 0.9, 0.95, 0.96, 0.97, 0.98, 0.99};
// The directions of tools/accuracy_study.cpp.
const Point3 kDirections[] = {{0.31, 0.47, 0.83},   {-0.62, 0.21, 0.45},  {0.13, -0.71, 0.37},
                              {0.77, 0.19, -0.29},  {-0.23, -0.41, -0.82}, {0.52, -0.58, -0.11}};

Point3 normalized(const Point3& a) {
  const double n = length(a);
  return {a.x / n, a.y / n, a.z / n};
}

Point3 perpendicular(const Point3& u) {
  const double ax = std::fabs(u.x), ay = std::fabs(u.y), az = std::fabs(u.z);
  if (az <= ax && az <= ay) return normalized({u.y, -u.x, 0.0});
  if (ay <= ax) return normalized({-u.z, 0.0, u.x});
  return normalized({0.0, u.z, -u.y});
}

std::vector<Dipole> dipolesAt(double eccentricity) {
  std::vector<Dipole> dipoles;
  const double r = eccentricity * kRadius;
  for (const Point3& direction : kDirections) {
    const Point3 u = normalized(direction);
    for (const Point3& q : {u, perpendicular(u)}) {
      dipoles.push_back({r * u.x, r * u.y, r * u.z, q.x, q.y, q.z});
    }
  }
  return dipoles;
}

// The sub-triangles of t after level uniform splits, in the kernel's child
// order.
void splitUniformly(const SubTriangle& t, int level, std::vector<SubTriangle>& out) {
  if (level == 0) {
    out.push_back(t);
    return;
  }
  const double hxi = t.dxi / 2, heta = t.deta / 2;
  splitUniformly({t.xi0, t.eta0, hxi, heta}, level - 1, out);
  splitUniformly({t.xi0 + hxi, t.eta0, hxi, heta}, level - 1, out);
  splitUniformly({t.xi0, t.eta0 + heta, hxi, heta}, level - 1, out);
  splitUniformly({t.xi0 + hxi, t.eta0 + heta, -hxi, -heta}, level - 1, out);
}

template <int Nodes>
ElementShape<Nodes> elementShape(BEMesh& mesh, int e) {
  ElementShape<Nodes> shape;
  mesh.getElemCoord(e, shape.x, shape.y, shape.z);
  return shape;
}

// The double-layer matrix with every element split level times before the
// adaptive refinement; level 0 is the engine's own integration.
template <int Nodes>
void fillSplit(matRow& matrix, BEMesh& mesh, int level) {
  std::vector<SubTriangle> pieces;
  splitUniformly(kWholeTriangle, level, pieces);
  std::vector<ElementShape<Nodes>> shapes;
  std::vector<int> columns;
  for (int e = 0; e < mesh.numElements(); ++e) {
    shapes.push_back(elementShape<Nodes>(mesh, e));
    for (int j = 0; j < Nodes; ++j) columns.push_back(mesh.elemNode(e, j));
  }
  std::vector<Vec3> nodes(mesh.numNodes());
  std::vector<double> sigSums(mesh.numNodes());
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    mesh.getNodeCoord(nd, nodes[nd].x, nodes[nd].y, nodes[nd].z);
    sigSums[nd] = mesh.innerSigNode(nd) + mesh.outerSigNode(nd);
  }
  std::vector<double> sigDiffs(mesh.numElements());
  for (int e = 0; e < mesh.numElements(); ++e) {
    sigDiffs[e] = mesh.innerSigElem(e) - mesh.outerSigElem(e);
  }
  DFVector** rows = denseRows(matrix);
#pragma omp parallel for schedule(dynamic, 8)
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    PlainRowSink sink{rows[nd]->_data};
    for (int e = 0; e < mesh.numElements(); ++e) {
      const double factor = kInvTwoPi * sigDiffs[e] / sigSums[nd];
      PairIntegration<Nodes, PlainRowSink> pair(shapes[e], &columns[Nodes * e], nodes[nd],
                                                factor, activeRule, sink);
      for (const SubTriangle& piece : pieces) pair.subTriangle(piece, 0);
    }
  }
}

std::unique_ptr<matFullRowStatic> filledMatrix(BEMesh& mesh, int level) {
  const int n = mesh.numNodes();
  std::unique_ptr<matFullRowStatic> matrix(new matFullRowStatic(n, n));
  matrix->clear();
  forElementType(mesh.nodesPerElem(), [&](auto nodes) {
    fillSplit<decltype(nodes)::value>(*matrix, mesh, level);
  });
  return matrix;
}

double largestDifference(matRow& a, matRow& b) {
  double largest = 0.0;
  for (int i = 0; i < a.numRows(); ++i) {
    for (int j = 0; j < a.numCols(); ++j) {
      largest = std::max(largest, std::fabs(a.get(i, j) - b.get(i, j)));
    }
  }
  return largest;
}

// The set-up coefficient matrix (with the vertex solid-angle correction) of
// the given split level; level 0 is the engine's own fill, which the split
// fill must reproduce.
std::unique_ptr<matFullRowStatic> coefficientMatrix(BEMesh& mesh, int level) {
  std::unique_ptr<matFullRowStatic> matrix = filledMatrix(mesh, level);
  if (level == 0) {
    std::unique_ptr<matFullRowStatic> engine(new matFullRowStatic(mesh.numNodes(), mesh.numNodes()));
    engine->clear();
    fillMatrix(*engine, mesh);
    std::fprintf(stderr, "split fill at level 0 against the engine's fill: largest difference %g\n",
                 largestDifference(*matrix, *engine));
    matrix = std::move(engine);
  }
  if (correctVertexSolidAngles(*matrix, mesh) != 0) std::exit(1);
  setupMatrix(*matrix);
  return matrix;
}

std::unique_ptr<DenseSystem> factorized(matRow& matrix) {
  const int n = matrix.numRows();
  std::unique_ptr<DenseSystem> system(new DenseSystem(n));
  DFVector** from = denseRows(matrix);
  DFVector** to = denseRows(system->matrix());
  for (int i = 0; i < n; ++i) std::copy(from[i]->_data, from[i]->_data + n, to[i]->_data);
  std::string error;
  if (system->factorize(error) != 0) {
    std::fprintf(stderr, "near_surface_study: factorization failed %s\n", error.c_str());
    std::exit(1);
  }
  return system;
}

std::vector<double> product(matRow& matrix, std::vector<double> x) {
  std::vector<double> y(x.size());
  for (int i = 0; i < matrix.numRows(); ++i) y[i] = matrix.iprod_row(i, x.data());
  return y;
}

std::vector<double> exactAtNodes(BEMesh& mesh, const Dipole& dip) {
  std::vector<double> phi(mesh.numNodes());
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    Point3 p;
    mesh.getNodeCoord(nd, p.x, p.y, p.z);
    phi[nd] = sphereDipolePotential(kSphere, dip, p);
  }
  return phi;
}

std::vector<double> rightHandSide(BEMesh& mesh, Dipole dip) {
  DFVector b(mesh.numNodes());
  setPotunbound(mesh, b, dip);
  return std::vector<double>(b._data, b._data + b._size);
}

// phi - A^-1 r: the solution that the residual r alone leaves.
std::vector<double> perturbed(const DenseSystem& system, const std::vector<double>& phi,
                              std::vector<double> r) {
  system.solve(r, 1);
  for (size_t i = 0; i < r.size(); ++i) r[i] = phi[i] - r[i];
  return r;
}

// A point of a curved element that bulges out of the sphere, pulled back
// onto it along its ray: the exact potential is not defined in the air.
Point3 onOrInside(const Point3& p) {
  const double r = length(p);
  if (r <= kRadius) return p;
  return {p.x * kRadius / r, p.y * kRadius / r, p.z * kRadius / r};
}

// The points of the 13-point rule on every element split level times, with the
// exact potential and its interpolation from the node values there.
template <int Nodes>
struct SurfacePoints {
  std::vector<MappedPoint<Nodes>> points;
  std::vector<int> elements;
  std::vector<double> exact;
  std::vector<double> interpolated;
};

template <int Nodes>
SurfacePoints<Nodes> surfacePoints(BEMesh& mesh, int level) {
  std::vector<SubTriangle> pieces;
  splitUniformly(kWholeTriangle, level, pieces);
  SurfacePoints<Nodes> set;
  for (int e = 0; e < mesh.numElements(); ++e) {
    const ElementShape<Nodes> shape = elementShape<Nodes>(mesh, e);
    for (const SubTriangle& piece : pieces) {
      MappedPoint<Nodes> points[kGPStoreCapacity];
      const int count = mapRule(shape, piece, activeRule, points);
      for (int k = 0; k < count; ++k) {
        set.points.push_back(points[k]);
        set.elements.push_back(e);
      }
    }
  }
  return set;
}

template <int Nodes>
void evaluate(SurfacePoints<Nodes>& set, BEMesh& mesh, const Dipole& dip,
              const std::vector<double>& nodal) {
  const int count = static_cast<int>(set.points.size());
  set.exact.assign(count, 0.0);
  set.interpolated.assign(count, 0.0);
#pragma omp parallel for schedule(static)
  for (int k = 0; k < count; ++k) {
    const MappedPoint<Nodes>& point = set.points[k];
    double value = 0.0;
    for (int j = 0; j < Nodes; ++j) value += point.N[j] * nodal[mesh.elemNode(set.elements[k], j)];
    set.interpolated[k] = value;
    set.exact[k] = sphereDipolePotential(kSphere, dip, onOrInside(point.position));
  }
}

// ||I phi - phi|| / ||phi - mean|| over the surface.
template <int Nodes>
double interpolationError(const SurfacePoints<Nodes>& set) {
  double area = 0.0, mean = 0.0;
  for (size_t k = 0; k < set.points.size(); ++k) {
    const double w = set.points[k].weight * length(set.points[k].normal);
    area += w;
    mean += w * set.exact[k];
  }
  mean /= area;
  double difference = 0.0, reference = 0.0;
  for (size_t k = 0; k < set.points.size(); ++k) {
    const double w = set.points[k].weight * length(set.points[k].normal);
    const double d = set.interpolated[k] - set.exact[k];
    difference += w * d * d;
    reference += w * (set.exact[k] - mean) * (set.exact[k] - mean);
  }
  return std::sqrt(difference / reference);
}

// Sums the values of one pair against node values.
struct DotSink {
  const double* nodal;
  double sum;

  template <int Nodes>
  void addPass(const int* columns, const double (*values)[Nodes], int count) {
    for (int k = 0; k < count; ++k) {
      for (int j = 0; j < Nodes; ++j) sum += values[k][j] * nodal[columns[j]];
    }
  }
};

// The double layer of the surface potential at points off the surface, as
// the interface columns of the modified equations carry it to the other
// surfaces: the engine's integration of the interpolated potential, and
// the fine rule of the interpolated and of the exact potential.
struct Transfer {
  std::vector<double> engine;
  std::vector<double> fineInterpolated;
  std::vector<double> fineExact;
};

template <int Nodes>
Transfer transfer(BEMesh& mesh, const SurfacePoints<Nodes>& set, const std::vector<double>& nodal,
                  const std::vector<Vec3>& fields) {
  const int count = static_cast<int>(fields.size());
  Transfer t{std::vector<double>(count), std::vector<double>(count), std::vector<double>(count)};
  std::vector<ElementShape<Nodes>> shapes;
  std::vector<int> columns;
  for (int e = 0; e < mesh.numElements(); ++e) {
    shapes.push_back(elementShape<Nodes>(mesh, e));
    for (int j = 0; j < Nodes; ++j) columns.push_back(mesh.elemNode(e, j));
  }
#pragma omp parallel for schedule(dynamic, 8)
  for (int i = 0; i < count; ++i) {
    DotSink sink{nodal.data(), 0.0};
    for (int e = 0; e < mesh.numElements(); ++e) {
      PairIntegration<Nodes, DotSink> pair(shapes[e], &columns[Nodes * e], fields[i], 1.0,
                                           activeRule, sink);
      pair.subTriangle(kWholeTriangle, 0);
    }
    t.engine[i] = sink.sum;
    double interpolated = 0.0, exact = 0.0;
    for (size_t k = 0; k < set.points.size(); ++k) {
      const MappedPoint<Nodes>& point = set.points[k];
      const Vec3 r = point.position - fields[i];
      const double kernel = point.weight * dot(r, point.normal) / cubedDistance(squaredLength(r));
      interpolated += kernel * set.interpolated[k];
      exact += kernel * set.exact[k];
    }
    t.fineInterpolated[i] = interpolated;
    t.fineExact[i] = exact;
  }
  return t;
}

// ||a - b|| / ||b - mean of b||.
double relativeError(const std::vector<double>& a, const std::vector<double>& b) {
  double mean = 0.0;
  for (double v : b) mean += v;
  mean /= static_cast<double>(b.size());
  double difference = 0.0, reference = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference += (a[i] - b[i]) * (a[i] - b[i]);
    reference += (b[i] - mean) * (b[i] - mean);
  }
  return std::sqrt(difference / reference);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void printStat(const std::vector<double>& values) {
  std::printf(" | %.3g / %.3g", *std::max_element(values.begin(), values.end()), median(values));
}

struct Study {
  std::string name;
  int referenceLevel;  // the splits of the surface points
  BEMesh mesh{0.2};
  std::vector<std::unique_ptr<matFullRowStatic>> matrices;  // by split level
  std::unique_ptr<DenseSystem> engine;
  std::vector<std::unique_ptr<DenseSystem>> finer;
};

// 400 points spread evenly (a Fibonacci lattice) on each of the spheres of
// radii 0.92 and 1.0 m, the other surfaces of the three-shell model.
std::vector<Vec3> outerPoints() {
  const int count = 400;
  const double golden = 3.883222077450933;  // pi (3 - sqrt 5)
  std::vector<Vec3> points;
  for (double radius : {0.92, 1.0}) {
    for (int k = 0; k < count; ++k) {
      const double z = 1.0 - (2.0 * k + 1.0) / count;
      const double rho = std::sqrt(1.0 - z * z);
      const double phi = golden * k;
      points.push_back({radius * rho * std::cos(phi), radius * rho * std::sin(phi), radius * z});
    }
  }
  return points;
}

template <int Nodes>
void studyEccentricity(Study& s, SurfacePoints<Nodes>& set, const std::vector<Vec3>& fields,
                       double eccentricity) {
  const int finest = static_cast<int>(s.matrices.size()) - 1;
  std::vector<std::vector<double>> fine(finest);
  std::vector<double> solve, interp, integ, shape, carried, carriedShape, carriedInteg;
  for (const Dipole& dip : dipolesAt(eccentricity)) {
    const std::vector<double> phi = exactAtNodes(s.mesh, dip);
    const std::vector<double> b = rightHandSide(s.mesh, dip);
    std::vector<double> x = b;
    s.engine->solve(x, 1);
    solve.push_back(errorRDM(x, phi));
    for (int level = 1; level <= finest; ++level) {
      std::vector<double> y = b;
      s.finer[level - 1]->solve(y, 1);
      fine[level - 1].push_back(errorRDM(y, phi));
    }
    const std::vector<double> a = product(*s.matrices[0], phi);
    const std::vector<double> f = product(*s.matrices[finest], phi);
    std::vector<double> integration(phi.size()), interpolation(phi.size());
    for (size_t i = 0; i < phi.size(); ++i) {
      integration[i] = a[i] - f[i];
      interpolation[i] = f[i] - b[i];
    }
    integ.push_back(errorRDM(perturbed(*s.engine, phi, integration), phi));
    shape.push_back(errorRDM(perturbed(*s.engine, phi, interpolation), phi));
    evaluate(set, s.mesh, dip, phi);
    interp.push_back(interpolationError(set));
    const Transfer t = transfer(s.mesh, set, phi, fields);
    carried.push_back(relativeError(t.engine, t.fineExact));
    carriedShape.push_back(relativeError(t.fineInterpolated, t.fineExact));
    carriedInteg.push_back(relativeError(t.engine, t.fineInterpolated));
  }
  std::printf("| %s | %g", s.name.c_str(), eccentricity);
  printStat(solve);
  for (const std::vector<double>& level : fine) printStat(level);
  for (const std::vector<double>* column :
       {&integ, &shape, &interp, &carried, &carriedShape, &carriedInteg}) {
    printStat(*column);
  }
  std::printf(" |\n");
  std::fflush(stdout);
}

template <int Nodes>
void studyEccentricities(Study& s) {
  SurfacePoints<Nodes> set = surfacePoints<Nodes>(s.mesh, s.referenceLevel);
  const std::vector<Vec3> fields = outerPoints();
  for (double e : kEccentricities) studyEccentricity(s, set, fields, e);
}

bool studyMesh(const std::string& spheregen, const std::string& dir, const std::string& name,
               int levels, int referenceLevel) {
  if (name.size() < 3 || name[0] != 'g' || (name.back() != 'l' && name.back() != 'q')) return false;
  const std::string grade = name.substr(1, name.size() - 2);
  const std::string path = dir + "/" + name;
  const std::string command = "'" + spheregen + "' -g " + grade +
                              (name.back() == 'q' ? " -q" : "") + " -r 0.87 '" + path +
                              "' >/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  Study s;
  s.name = name;
  s.referenceLevel = referenceLevel;
  const bool loaded = s.mesh.load(path.c_str()) == 0;
  for (const char* ext : {".bei", ".bee", ".bec"}) std::remove((path + ext).c_str());
  if (!loaded) return false;
  s.mesh.m_sigma[0] = 0.0;
  s.mesh.m_sigma[1] = 1.0;
  // The 13-point rule, as the forward model's.
  std::unique_ptr<GPStore> store(createGPStore(s.mesh, 13));
  for (int level = 0; level <= levels; ++level) {
    s.matrices.push_back(coefficientMatrix(s.mesh, level));
  }
  s.engine = factorized(*s.matrices[0]);
  for (int level = 1; level <= levels; ++level) s.finer.push_back(factorized(*s.matrices[level]));
  forElementType(s.mesh.nodesPerElem(),
                 [&](auto nodes) { studyEccentricities<decltype(nodes)::value>(s); });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string spheregen = siblingProgram("spheregen");
  int levels = 2;
  int referenceLevel = 2;
  std::vector<std::string> meshes;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--spheregen" && k + 1 < argc) {
      spheregen = argv[++k];
    } else if (arg == "--levels" && k + 1 < argc) {
      levels = std::atoi(argv[++k]);
    } else if (arg == "--surface-level" && k + 1 < argc) {
      referenceLevel = std::atoi(argv[++k]);
    } else {
      meshes.push_back(arg);
    }
  }
  if (meshes.empty() || levels < 1 || referenceLevel < 0) {
    std::fputs("usage: near_surface_study [--spheregen PATH] [--levels 2] [--surface-level 2] MESH...\n",
               stderr);
    return 1;
  }
  char pattern[] = "/tmp/near-surface-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("near_surface_study: temporary directory");
    return 1;
  }
  std::printf("| mesh | e | solve");
  for (int level = 1; level <= levels; ++level) std::printf(" | fine%d", level);
  std::printf(" | integ | shape | interp | outer | outer shape | outer integ |\n");
  bool ok = true;
  for (const std::string& name : meshes) {
    if (!studyMesh(spheregen, pattern, name, levels, referenceLevel)) {
      std::fprintf(stderr, "near_surface_study: mesh %s failed\n", name.c_str());
      ok = false;
    }
  }
  rmdir(pattern);
  return ok ? 0 : 1;
}
