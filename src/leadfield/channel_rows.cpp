// The channels' rows from the elements' rule points, a chunk of channels
// per task.
// Compiled without errno for sqrt and with selects that may compute both
// sides (-fno-math-errno, -fno-trapping-math), so that the loops over nodes
// and coil points vectorise; neither changes a result.
#include "leadfield/channel_rows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "assert/always_assert.h"
#include "geometry/constants.h"
#include "integration/exact_products.h"
#include "magnetic/secondary_field.h"
#include "mesh/curved_edges.h"

namespace {

// Runs of one channel's points per task: their points (about ten a
// channel) are the vector the kernel runs along.
constexpr int kChunkSegments = 4;

// The coil points of all channels, one array per quantity, each with its
// channel.
struct CoilPoints {
  std::vector<double> x, y, z, nx, ny, nz, w;
  std::vector<int> channel;

  explicit CoilPoints(const std::vector<CoilChannel>& channels) {
    for (size_t c = 0; c < channels.size(); ++c) {
      for (const CoilPoint& p : channels[c].points) {
        x.push_back(p.position.x);
        y.push_back(p.position.y);
        z.push_back(p.position.z);
        nx.push_back(p.normal.x);
        ny.push_back(p.normal.y);
        nz.push_back(p.normal.z);
        w.push_back(p.weight);
        channel.push_back(static_cast<int>(c));
      }
    }
  }
  int size() const { return static_cast<int>(x.size()); }
};

// Coil points first .. end - 1, all of one channel.
struct Segment {
  int channel;
  int first;
  int end;
};

// The channels' runs of points in points first .. end - 1.
std::vector<Segment> segments(const CoilPoints& coils, int first, int end) {
  std::vector<Segment> runs;
  for (int p = first; p < end; ++p) {
    if (runs.empty() || runs.back().channel != coils.channel[p]) {
      runs.push_back({coils.channel[p], p, p});
    }
    runs.back().end = p + 1;
  }
  return runs;
}

// What every task reads, and the rows it adds into.
struct RowTask {
  const SecondarySources& sources;
  const CoilPoints& coils;
  int numElements;
  size_t numNodes;
  double* rows;
};

// The secondary field kernel along the normal n, weighted by w, at coil
// points p0 .. p1 - 1 for the rule point at y with scaled normal N, R from
// y to the coil point, into v[p - p0]; r2 holds p1 - p0 values of scratch.
[[gnu::always_inline]] inline void pointTerms(const CoilPoints& c, int p0, int p1, const Vec3& y,
                                              const Vec3& N, double* r2, double* v) {
  const double *x = c.x.data() + p0, *py = c.y.data() + p0, *z = c.z.data() + p0;
  const double *nx = c.nx.data() + p0, *ny = c.ny.data() + p0, *nz = c.nz.data() + p0;
  const double* w = c.w.data() + p0;
  const int count = p1 - p0;
#pragma omp simd
  for (int p = 0; p < count; ++p) {
    const double Rx = x[p] - y.x, Ry = py[p] - y.y, Rz = z[p] - y.z;
    r2[p] = Rx * Rx + Ry * Ry + Rz * Rz;
  }
  cubesAsPow(r2, v, count);
#pragma omp simd
  for (int p = 0; p < count; ++p) {
    const Vec3 R = {x[p] - y.x, py[p] - y.y, z[p] - y.z};
    v[p] = dot({nx[p], ny[p], nz[p]}, secondaryField(R, N, w[p], v[p]));
  }
}

// Adds the terms of segments s0 .. s1 - 1 (of distinct channels) element
// by element.
[[gnu::always_inline]] inline void addSegments(const RowTask& task, const Segment* s0,
                                               const Segment* s1) {
  const SecondarySources& sources = task.sources;
  const int p0 = s0->first, p1 = (s1 - 1)->end;
  const int nodes = sources.nodes;
  const size_t count = static_cast<size_t>(s1 - s0);
  std::vector<double> v(p1 - p0), r2(p1 - p0);
  std::vector<double> element(count * nodes);
  for (int e = 0; e < task.numElements; ++e) {
    std::fill(element.begin(), element.end(), 0.0);
    for (int g = 0; g < sources.perElement; ++g) {
      const size_t point = sources.point(e, g);
      pointTerms(task.coils, p0, p1, sources.positions[point], sources.normals[point],
                 r2.data(), v.data());
      const double* a = sources.pointWeights(point);
      for (size_t j = 0; j < count; ++j) {
        double sum = 0.0;
        for (int p = s0[j].first; p < s0[j].end; ++p) sum += v[p - p0];
        double* out = element.data() + j * nodes;
        for (int k = 0; k < nodes; ++k) out[k] += a[k] * sum;
      }
    }
    const int* nodeRows = sources.elementRows(e);
    for (size_t j = 0; j < count; ++j) {
      double* row = task.rows + s0[j].channel * task.numNodes;
      for (int k = 0; k < nodes; ++k) row[nodeRows[k]] += kMu0 * element[j * nodes + k];
    }
  }
}

// One function per vector path (engine/far_field_block.h); the target
// attribute makes the inlined loops use that instruction set, whose lanes
// do the scalar code's operations, none fused: every path gives the same
// bits.
void addSegmentsBaseline(const RowTask& task, const Segment* s0, const Segment* s1) {
  addSegments(task, s0, s1);
}

#if defined(__x86_64__)
#define SURFCOEF_WIDE_PATHS 1
__attribute__((target("avx2"))) void addSegmentsAvx2(const RowTask& task, const Segment* s0,
                                                     const Segment* s1) {
  addSegments(task, s0, s1);
}

__attribute__((target("avx512f,prefer-vector-width=512"))) void addSegmentsAvx512(
    const RowTask& task, const Segment* s0, const Segment* s1) {
  addSegments(task, s0, s1);
}
#endif

void addSegmentsOn(VectorPath path, const RowTask& task, const Segment* s0, const Segment* s1) {
  switch (path) {
#ifdef SURFCOEF_WIDE_PATHS
    case VectorPath::kAvx2: addSegmentsAvx2(task, s0, s1); return;
    case VectorPath::kAvx512: addSegmentsAvx512(task, s0, s1); return;
#endif
    default: addSegmentsBaseline(task, s0, s1);
  }
}

void printChannelLine(long done, long total, double) {
  std::printf("processing channel %ld of %ld ...    \r", done, total);
}

// The channels done, as the tasks finish them.
ProgressLine channelProgress(long numChannels) {
  return ProgressLine("channel rows", printChannelLine, numChannels,
                      {ProgressLine::Shown::kEveryUpdate, 1, ProgressLine::Flush::kEach,
                       ProgressLine::Close::kLineEnd});
}

}  // namespace

void addChannelRows(BEMesh& mesh, const GPStore& rule, const std::vector<CoilChannel>& channels,
                    bool flatTriangles, double* rows, VectorPath path) {
  ALWAYS_ASSERT(vectorPathRuns(path));
  std::vector<std::array<Vec3, 6>> smooth;
  CurvedElementNodes curved;
  if (mesh.nodesPerElem() == 3 && !flatTriangles) {
    smooth = curvedElementNodes(mesh);
    curved = [&smooth](int e, double* x, double* y, double* z) {
      for (int k = 0; k < 6; ++k) {
        const Vec3& p = smooth[e][k];
        x[k] = p.x, y[k] = p.y, z[k] = p.z;
      }
    };
  }
  const SecondarySources sources(mesh, rule, curved);
  const CoilPoints coils(channels);
  const std::vector<Segment> runs = segments(coils, 0, coils.size());
  const int chunks = static_cast<int>((runs.size() + kChunkSegments - 1) / kChunkSegments);
  ProgressLine progress = channelProgress(static_cast<long>(runs.size()));
  const RowTask task = {sources, coils, mesh.numElements(), static_cast<size_t>(mesh.numNodes()),
                        rows};
  long done = 0;
#pragma omp parallel for schedule(dynamic)
  for (int chunk = 0; chunk < chunks; ++chunk) {
    if (progress.stopped()) continue;
    const size_t s0 = static_cast<size_t>(chunk) * kChunkSegments;
    const size_t s1 = std::min(runs.size(), s0 + kChunkSegments);
    addSegmentsOn(path, task, runs.data() + s0, runs.data() + s1);
#pragma omp critical(channelRowsProgress)
    {
      done += static_cast<long>(s1 - s0);
      progress.reach(done);
    }
  }
  progress.finish();
}
