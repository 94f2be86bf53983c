// Micro-benchmarks of the inner loops: the kernel limit of the fill, the
// element integration of one (node, element) pair far from and near to the
// field node, the matrix text writer, the magnetic element loop, and the dense LU in double
// and in mixed precision. Single-threaded unless an argument (or, for the LU, OpenBLAS's
// threads) says otherwise, so that the figures compare code, not cores.
//
//   build/micro_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "engine/bem_engine.h"
#include "engine/far_field_block.h"
#include "integration/double_layer.h"
#include "integration/exact_products.h"
#include "magnetic/magnetic.h"
#include "magnetic/secondary_field.h"
#include "linalg/dense_rows.h"
#include "solver/mixed_dense_system.h"

namespace {

// The sample model (three shells of 320 triangles), loaded once.
BEMesh& sampleModel() {
  static BEMesh* mesh = [] {
    BEMesh* m = new BEMesh(0.2);
    if (m->load(SURFCOEF_SAMPLE_DATA "/sample") != 0) {
      std::fprintf(stderr, "cannot load %s/sample\n", SURFCOEF_SAMPLE_DATA);
      std::exit(1);
    }
    m->m_sigma[1] = 1.0;
    m->m_sigma[2] = 0.0125;
    m->m_sigma[3] = 1.0;
    return m;
  }();
  activeRule = QuadratureRule{kRule13, 13};
  return *mesh;
}

// Element 0 of the sample model, seen from the node at the given index.
struct SamplePair {
  explicit SamplePair(int fieldNode) {
    BEMesh& mesh = sampleModel();
    mesh.getElemCoord(0, shape.x, shape.y, shape.z);
    for (int j = 0; j < 3; ++j) columns[j] = mesh.elemNode(0, j);
    mesh.getNodeCoord(fieldNode, field.x, field.y, field.z);
  }
  ElementShape<3> shape;
  int columns[3];
  Vec3 field;
};

// The node farthest from element 0, and a corner of element 0.
int farNode() {
  BEMesh& mesh = sampleModel();
  double cx, cy, cz;
  mesh.getNodeCoord(mesh.elemNode(0, 0), cx, cy, cz);
  int farthest = 0;
  double longest = 0.0;
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    double x, y, z;
    mesh.getNodeCoord(nd, x, y, z);
    const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
    if (d > longest) {
      longest = d;
      farthest = nd;
    }
  }
  return farthest;
}
int cornerNode() { return sampleModel().elemNode(0, 1); }

// The whole-triangle pass that a far pair gets: 13 points, 39 values.
void BM_FarPair(benchmark::State& state) {
  SamplePair pair(farNode());
  MappedPoint<3> points[kGPStoreCapacity];
  const int count = mapRule(pair.shape, kWholeTriangle, activeRule, points);
  const Extent extent = extentOf(pair.shape, kWholeTriangle);
  std::vector<double> row(sampleModel().numNodes(), 0.0);
  PlainRowSink sink{row.data()};
  for (auto _ : state) {
    PairIntegration<3, PlainRowSink> integration(pair.shape, pair.columns, pair.field, 0.7,
                                                 activeRule, sink);
    if (isFarFromField(extent, pair.field)) integration.pass(points, count);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FarPair);

// The kernel limit of the fill: the arithmetic of one far Gauss point
// (difference, squared distance, the distance cubed from one root, the
// normal component, and per element node the value with its division and
// its sum), eight lanes at a time as the block loop computes it, on 1024
// points (48 KiB) that stay in the core's caches. Nothing else: no test, no
// matrix entries, so the fill's time per point over this one is what its
// memory traffic and bookkeeping cost.
constexpr int kLimitPoints = 1024;

struct LimitPoints {
  double px[kLimitPoints], py[kLimitPoints], pz[kLimitPoints];
  double nx[kLimitPoints], ny[kLimitPoints], nz[kLimitPoints];
};

[[gnu::always_inline]] inline void limitLoop(const LimitPoints& p, const RowBlock& block,
                                             double (*sums)[kBlockRows]) {
  double factor[kBlockRows];
#pragma omp simd
  for (int l = 0; l < kBlockRows; ++l) factor[l] = 0.7 / block.sigSum[l];
  for (int k = 0; k < kLimitPoints; ++k) {
    double rn[kBlockRows], r3[kBlockRows];
#pragma omp simd
    for (int l = 0; l < kBlockRows; ++l) {
      const double rx = p.px[k] - block.x[l];
      const double ry = p.py[k] - block.y[l];
      const double rz = p.pz[k] - block.z[l];
      r3[l] = cubedDistance(rx * rx + ry * ry + rz * rz);
      rn[l] = rx * p.nx[k] + ry * p.ny[k] + rz * p.nz[k];
    }
    for (int j = 0; j < 3; ++j) {
#pragma omp simd
      for (int l = 0; l < kBlockRows; ++l) {
        sums[j][l] = factor[l] * 0.25 * 0.05 * rn[l] / r3[l] + sums[j][l];
      }
    }
  }
}

void limitLoopBaseline(const LimitPoints& p, const RowBlock& b, double (*s)[kBlockRows]) {
  limitLoop(p, b, s);
}
__attribute__((target("avx2"))) void limitLoopAvx2(const LimitPoints& p, const RowBlock& b,
                                                   double (*s)[kBlockRows]) {
  limitLoop(p, b, s);
}
__attribute__((target("avx512f,prefer-vector-width=512"))) void limitLoopAvx512(
    const LimitPoints& p, const RowBlock& b, double (*s)[kBlockRows]) {
  limitLoop(p, b, s);
}

// Argument: the path (0 baseline, 1 AVX2, 2 AVX-512F; the widest that runs
// when the one asked for does not). Counter per_point: the time of one
// point in one lane.
void BM_KernelLimit(benchmark::State& state) {
  VectorPath path = kVectorPaths[state.range(0)];
  if (!vectorPathRuns(path)) path = widestVectorPath();
  state.SetLabel(vectorPathName(path));
  static LimitPoints points;
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  for (int k = 0; k < kLimitPoints; ++k) {
    points.px[k] = 3 + coordinate(random);
    points.py[k] = coordinate(random);
    points.pz[k] = coordinate(random);
    points.nx[k] = coordinate(random);
    points.ny[k] = coordinate(random);
    points.nz[k] = coordinate(random);
  }
  RowBlock block = {0, kBlockRows, {}, {}, {}, {}};
  for (int l = 0; l < kBlockRows; ++l) {
    block.x[l] = coordinate(random);
    block.y[l] = coordinate(random);
    block.z[l] = coordinate(random);
    block.sigSum[l] = 1.0 + l;
  }
  double sums[3][kBlockRows] = {};
  for (auto _ : state) {
    switch (path) {
      case VectorPath::kAvx2: limitLoopAvx2(points, block, sums); break;
      case VectorPath::kAvx512: limitLoopAvx512(points, block, sums); break;
      default: limitLoopBaseline(points, block, sums);
    }
    benchmark::DoNotOptimize(sums);
  }
  const double lanePoints = static_cast<double>(kLimitPoints) * kBlockRows;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lanePoints));
  state.counters["per_point"] = benchmark::Counter(
      lanePoints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KernelLimit)->Arg(0)->Arg(1)->Arg(2);

// A field node on a corner of its element: refinement to the depth limit.
void BM_NearPair(benchmark::State& state) {
  SamplePair pair(cornerNode());
  std::vector<double> row(sampleModel().numNodes(), 0.0);
  PlainRowSink sink{row.data()};
  for (auto _ : state) {
    PairIntegration<3, PlainRowSink> integration(pair.shape, pair.columns, pair.field, 0.7,
                                                 activeRule, sink);
    integration.children(kWholeTriangle, 0);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearPair);

// The library entry point on the far pair, through the context and the
// matrix's add.
void BM_IntegrateElementFar(benchmark::State& state) {
  SamplePair pair(farNode());
  BEMesh& mesh = sampleModel();
  collocation = CollocationContext{pair.shape.x, pair.shape.y, pair.shape.z, 1.0, 1.0,
                                   pair.field.x, pair.field.y, pair.field.z};
  matFullRowStatic target(mesh.numNodes(), mesh.numNodes());
  const int row = farNode();
  for (auto _ : state) integrateElement(target, mesh, row, 0, 0, 0, 1, 1, 0);
  collocation.elemX = collocation.elemY = collocation.elemZ = nullptr;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntegrateElementFar);

// Standard output sent to /dev/null for the object's lifetime.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// The whole fill of the sample model (486 rows); argument: threads.
void BM_FillSample(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  BEMesh& mesh = sampleModel();
  matFullRowStatic matrix(mesh.numNodes(), mesh.numNodes());
  QuietStdout quiet;
  for (auto _ : state) fillMatrix(matrix, mesh);
  state.SetItemsProcessed(state.iterations() * mesh.numNodes() * mesh.numElements());
}
BENCHMARK(BM_FillSample)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Values like those of a coefficient matrix: small, of both signs, with
// exponents over several decades.
std::unique_ptr<matFullRowStatic> coefficientLikeMatrix(int n) {
  std::unique_ptr<matFullRowStatic> m(new matFullRowStatic(n, n));
  std::mt19937_64 random(7);
  std::normal_distribution<double> value(0.0, 1e-3);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m->set(i, j, i == j ? 1.0 + value(random) : value(random));
  return m;
}

// write_text of an n x n matrix; arguments: n, threads.
void BM_WriteText(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  auto matrix = coefficientLikeMatrix(n);
  FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    matrix->write_text(sink);
    std::fflush(sink);
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_WriteText)->Args({1000, 1})->Args({1000, 4})->Args({2000, 1});

// The writer this one replaced, for comparison: "%g " through the stream
// and a virtual get per entry.
void BM_WriteTextPrintfReference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto matrix = coefficientLikeMatrix(n);
  const matRow& m = *matrix;
  FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) std::fprintf(sink, "%g ", m.get(i, j));
      std::fputc('\n', sink);
    }
    std::fflush(sink);
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_WriteTextPrintfReference)->Arg(1000);

// mag_secondary on the sample model's 960 elements; arguments: sensors,
// threads.
void BM_MagneticSecondary(benchmark::State& state) {
  BEMesh& mesh = sampleModel();
  const int sensors = static_cast<int>(state.range(0));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  std::unique_ptr<GPStore> store(createGPStore(mesh, 13));
  matFullRowStatic sens(sensors, 3);
  for (int l = 0; l < sensors; ++l) {
    sens.set(l, 0, 1.1 * std::cos(l * 0.7));
    sens.set(l, 1, 1.1 * std::sin(l * 0.7));
    sens.set(l, 2, 0.3);
  }
  matFullRowStatic H(mesh.numNodes(), 3 * sensors);
  QuietStdout quiet;  // a progress line per element
  for (auto _ : state) mag_secondary(mesh, *store, &sens, H);
  state.SetItemsProcessed(state.iterations() * mesh.numElements() * sensors);
}
BENCHMARK(BM_MagneticSecondary)->Args({60, 1})->Args({150, 1})->Args({150, 4});

// The channels' kernel at 40 coil points (four channels' worth) for one
// rule point, on AVX2: the squared distances, the cubes, the field along
// each coil point's normal. Arg 0: the cubes as pow gives them
// (cubesAsPow, what the channels compute); 1: the correctly rounded cubes
// alone. Time per evaluation: the time per iteration / 40.
constexpr int kCoilPoints = 40;

struct CoilBlock {
  double x[kCoilPoints], y[kCoilPoints], z[kCoilPoints];
  double nx[kCoilPoints], ny[kCoilPoints], nz[kCoilPoints], w[kCoilPoints];
};

__attribute__((target("avx2"))) double coilTermsAvx2(const CoilBlock& c, const Vec3& y,
                                                     const Vec3& N, bool asPow) {
  double r2[kCoilPoints], v[kCoilPoints];
#pragma omp simd
  for (int p = 0; p < kCoilPoints; ++p) {
    const double Rx = c.x[p] - y.x, Ry = c.y[p] - y.y, Rz = c.z[p] - y.z;
    r2[p] = Rx * Rx + Ry * Ry + Rz * Rz;
  }
  if (asPow) {
    cubesAsPow(r2, v, kCoilPoints);
  } else {
#pragma omp simd
    for (int p = 0; p < kCoilPoints; ++p) v[p] = cubedDistance(r2[p]);
  }
#pragma omp simd
  for (int p = 0; p < kCoilPoints; ++p) {
    const Vec3 R = {c.x[p] - y.x, c.y[p] - y.y, c.z[p] - y.z};
    v[p] = dot({c.nx[p], c.ny[p], c.nz[p]}, secondaryField(R, N, c.w[p], v[p]));
  }
  double sum = 0.0;
  for (int p = 0; p < kCoilPoints; ++p) sum += v[p];
  return sum;
}

void BM_CoilKernel(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> within(-0.12, 0.12);
  CoilBlock coils;
  for (int p = 0; p < kCoilPoints; ++p) {
    coils.x[p] = within(random), coils.y[p] = within(random), coils.z[p] = 0.12;
    coils.nx[p] = 0.3, coils.ny[p] = 0.5, coils.nz[p] = 0.8, coils.w[p] = 1.0;
  }
  std::vector<Vec3> rulePoints(4096);
  for (Vec3& point : rulePoints) {
    point = {0.5 * within(random), 0.5 * within(random), 0.5 * within(random)};
  }
  size_t next = 0;
  for (auto _ : state) {
    const Vec3& y = rulePoints[next++ % rulePoints.size()];
    benchmark::DoNotOptimize(coilTermsAvx2(coils, y, {0.1, 0.2, 0.3}, state.range(0) == 0));
  }
}
BENCHMARK(BM_CoilKernel)->Arg(0)->Arg(1);

// The dense LU and a solve of count right-hand sides, on all of OpenBLAS's
// threads; arguments: unknowns, 1 for mixed precision, count. The matrix,
// of condition number about 100 as the coefficient matrices' are, is
// copied into the system outside the timing.
void BM_DenseLu(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool mixed = state.range(1) == 1;
  const int count = static_cast<int>(state.range(2));
  std::mt19937 random(3);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::vector<double> values(static_cast<size_t>(n) * n);
  for (size_t k = 0; k < values.size(); ++k) values[k] = entry(random) / std::sqrt(n);
  for (int i = 0; i < n; ++i) values[static_cast<size_t>(i) * n + i] += 1.0 + i % 7;
  std::vector<double> sides(static_cast<size_t>(n) * count);
  for (double& v : sides) v = entry(random);
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<DenseSystem> exact;
    std::unique_ptr<MixedDenseSystem> refined;
    double* block;
    if (mixed) {
      refined.reset(new MixedDenseSystem(n, "matrix"));
      block = denseRows(refined->matrix())[0]->_data;
    } else {
      exact.reset(new DenseSystem(n));
      block = exact->values();
    }
    std::copy(values.begin(), values.end(), block);
    std::vector<double> columns = sides;
    state.ResumeTiming();
    if (mixed) {
      refined->factorize(error);
      refined->solve(columns.data(), count);
    } else {
      exact->factorize(error);
      exact->solve(columns, count);
    }
  }
}
BENCHMARK(BM_DenseLu)
    ->ArgsProduct({{2000, 4000, 8000, 12000, 16000}, {0, 1}, {10, 434}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
