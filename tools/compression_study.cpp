// compression_study: the compressed coefficient matrix of a three-shell
// sphere model against the dense one, for the table of docs/compression.md.
//
//   compression_study [-t TOL] [-e ETA] [-l LEAF] [-d] MESH
//
// Compresses the corrected, set-up coefficient matrix of MESH (conductivities
// 1, 0.0125, 1, outer first) at tolerance TOL (default 1e-6), factorizes the
// preconditioner and solves three right-hand sides with A and three with
// A^T (GMRES to TOL / 10). With -d also the dense path on the same run:
// fill, LU, the same solves, and the compressed products and solutions
// against the dense ones. Prints one "key value" line each; times in
// seconds (wall clock), memory in bytes (peak: the process's high-water
// mark after each path).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compression/compressed_system.h"
#include "engine/bem_engine.h"
#include "engine/coefficient_entries.h"
#include "solver/dense_system.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long long peakBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

std::vector<double> randomColumns(int n, int count) {
  std::mt19937 generator(11);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> x(static_cast<size_t>(n) * count);
  for (double& value : x) value = uniform(generator);
  return x;
}

double relativeDifference(const double* a, const double* b, size_t n) {
  double difference = 0.0, norm = 0.0;
  for (size_t k = 0; k < n; ++k) {
    difference += (a[k] - b[k]) * (a[k] - b[k]);
    norm += b[k] * b[k];
  }
  return std::sqrt(difference / norm);
}

void print(const char* key, double value) { std::printf("%s %.6g\n", key, value); }

// Assembles, factorizes and solves the compressed system; the products
// and solutions of the columns of x. 0, or 1 after saying why.
int compressedPath(BEMesh& mesh, const CompressionSettings& settings, const std::vector<double>& x,
                   int count, std::vector<double>& products, std::vector<double>& transposedProducts,
                   std::vector<double>& solutions, std::vector<double>& transposedSolutions) {
  const int n = mesh.numNodes();
  auto start = std::chrono::steady_clock::now();
  std::string error;
  std::unique_ptr<HierarchicalMatrix> matrix = compressCoefficientMatrix(mesh, settings, true, error);
  if (!matrix) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  print("compressed_assembly_s", secondsSince(start));
  print("compressed_bytes", matrix->account().bytes);
  print("near_field_bytes", matrix->account().denseBytes);
  print("low_rank_blocks", matrix->account().lowRankBlocks);
  print("dense_blocks", matrix->account().denseBlocks);
  print("max_rank", matrix->account().maxRank);
  for (int c = 0; c < count; ++c) {
    matrix->multiply(&x[c * n], &products[c * n]);
    matrix->multiplyTransposed(&x[c * n], &transposedProducts[c * n]);
  }
  IterationSettings iteration;
  iteration.tolerance = settings.tolerance / 10;
  CompressedSystem system(std::move(matrix), iteration);
  start = std::chrono::steady_clock::now();
  if (system.factorize(error) != 0) {
    std::fprintf(stderr, "preconditioner: %s\n", error.c_str());
    return 1;
  }
  print("preconditioner_s", secondsSince(start));
  print("preconditioner_bytes", system.preconditionerBytes());
  start = std::chrono::steady_clock::now();
  print("iterations", system.solve(solutions, count));
  print("transposed_iterations", system.solveTransposed(transposedSolutions, count));
  print("compressed_solve_s_per_rhs", secondsSince(start) / (2 * count));
  print("compressed_peak_bytes", peakBytes());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CompressionSettings settings;
  bool dense = false;
  int option;
  while ((option = getopt(argc, argv, "t:e:l:d")) != -1) {
    if (option == 't') settings.tolerance = std::atof(optarg);
    else if (option == 'e') settings.eta = std::atof(optarg);
    else if (option == 'l') settings.leafSize = std::atoi(optarg);
    else if (option == 'd') dense = true;
    else return 1;
  }
  if (optind + 1 != argc) {
    std::fprintf(stderr, "usage: compression_study [-t TOL] [-e ETA] [-l LEAF] [-d] MESH\n");
    return 1;
  }
  BEMesh mesh(0.2);
  if (mesh.load(argv[optind]) != 0) return 1;
  const double sigmas[] = {1.0, 0.0125, 1.0};
  for (int k = 0; k < 3 && k < mesh.numBoundaries(); ++k) mesh.m_sigma[k + 1] = sigmas[k];
  std::unique_ptr<GPStore> store(createGPStore(mesh, 13));
  const int n = mesh.numNodes();
  const int count = 3;
  print("nodes", n);
  print("dense_bytes", 8.0 * n * n);

  const std::vector<double> x = randomColumns(n, count);
  std::vector<double> products(x.size()), transposedProducts(x.size());
  std::vector<double> solutions = x, transposedSolutions = x;
  // The compressed path first, its memory freed before the dense one.
  if (compressedPath(mesh, settings, x, count, products, transposedProducts, solutions,
                     transposedSolutions) != 0) {
    return 1;
  }
  if (!dense) return 0;

  auto start = std::chrono::steady_clock::now();
  auto filled = std::make_unique<matFullRowStatic>(n, n);
  fillMatrix(*filled, mesh, true);
  setupMatrix(*filled);
  print("dense_fill_s", secondsSince(start));
  std::vector<double> denseProducts(x.size(), 0.0), denseTransposed(x.size(), 0.0);
  for (int c = 0; c < count; ++c) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const double a = filled->get(i, j);
        denseProducts[c * n + i] += a * x[c * n + j];
        denseTransposed[c * n + j] += a * x[c * n + i];
      }
    }
  }
  print("product_difference", relativeDifference(products.data(), denseProducts.data(), x.size()));
  print("transposed_product_difference",
        relativeDifference(transposedProducts.data(), denseTransposed.data(), x.size()));
  DenseSystem lu(*filled);
  std::string error;
  start = std::chrono::steady_clock::now();
  if (lu.factorize(error) != 0) return 1;
  print("dense_lu_s", secondsSince(start));
  std::vector<double> denseSolutions = x, denseTransposedSolutions = x;
  start = std::chrono::steady_clock::now();
  lu.solve(denseSolutions.data(), count);
  lu.solveTransposed(denseTransposedSolutions.data(), count);
  print("dense_solve_s_per_rhs", secondsSince(start) / (2 * count));
  print("solve_difference", relativeDifference(solutions.data(), denseSolutions.data(), x.size()));
  print("transposed_solve_difference",
        relativeDifference(transposedSolutions.data(), denseTransposedSolutions.data(), x.size()));
  print("dense_peak_bytes", peakBytes());
  return 0;
}
