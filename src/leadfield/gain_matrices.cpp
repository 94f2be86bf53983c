// Transfer rows, then the sources block by block.
#include "leadfield/gain_matrices.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/bem_engine.h"
#include "geometry/constants.h"
#include "linalg/dense_rows.h"
#include "solver/dense_product.h"

namespace {

// Sources per block: their unbounded potentials (block x 3 x source nodes)
// are the only per-source matrix held.
constexpr int kBlockSources = 128;
// Coil points per secondary field matrix (nodes x 3 points) held at once.
constexpr int kPointsPerFieldBlock = 256;

struct Moment {
  int source;
  Vec3 direction;
};

// The unit moment of every column.
std::vector<Moment> columnMoments(const std::vector<SourcePoint>& sources, bool fixed) {
  std::vector<Moment> moments;
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (size_t s = 0; s < sources.size(); ++s) {
    if (fixed) {
      moments.push_back({static_cast<int>(s), sources[s].normal});
      continue;
    }
    for (const Vec3& axis : axes) moments.push_back({static_cast<int>(s), axis});
  }
  return moments;
}

Dipole columnDipole(const std::vector<SourcePoint>& sources, const Moment& m) {
  const Vec3& p = sources[m.source].position;
  return {p.x, p.y, p.z, m.direction.x, m.direction.y, m.direction.z};
}

// The weights over node potentials of every channel: mu0 times the sum
// over its points of w n . H(point), H the secondary field matrix, built
// for a block of points at a time.
int channelRows(ForwardModel& model, int numNodes, const std::vector<CoilChannel>& channels,
                std::vector<double>& rows, std::string& error) {
  struct Point {
    int channel;
    const CoilPoint* point;
  };
  std::vector<Point> points;
  for (size_t c = 0; c < channels.size(); ++c) {
    for (const CoilPoint& p : channels[c].points) points.push_back({static_cast<int>(c), &p});
  }
  const size_t n = static_cast<size_t>(numNodes);
  rows.assign(n * channels.size(), 0.0);
  for (size_t first = 0; first < points.size(); first += kPointsPerFieldBlock) {
    const int count = static_cast<int>(std::min<size_t>(kPointsPerFieldBlock, points.size() - first));
    matFullRowStatic positions(count, 3);
    for (int p = 0; p < count; ++p) {
      const Vec3& x = points[first + p].point->position;
      positions.set(p, 0, x.x);
      positions.set(p, 1, x.y);
      positions.set(p, 2, x.z);
    }
    std::unique_ptr<matFullRowStatic> H(newMatrixOrNull(numNodes, 3 * count));
    if (!H) {
      error = allocationFailure(numNodes, 3 * count, "field matrix of the coil points");
      return 1;
    }
    model.secondaryFieldMatrix(positions, *H);
    std::printf("\n");  // closes the field matrix's progress line
    DFVector** h = denseRows(*H);
#pragma omp parallel for schedule(static)
    for (int nd = 0; nd < numNodes; ++nd) {
      const double* field = h[nd]->_data;
      for (int p = 0; p < count; ++p) {
        const CoilPoint& cp = *points[first + p].point;
        const double along = cp.normal.x * field[3 * p] + cp.normal.y * field[3 * p + 1] +
                             cp.normal.z * field[3 * p + 2];
        rows[points[first + p].channel * n + nd] += kMu0 * cp.weight * along;
      }
    }
  }
  return 0;
}

// The primary field of the dipole summed over each channel's points.
void addPrimarySignals(const Dipole& dip, const std::vector<CoilChannel>& channels,
                       double* signals) {
  for (size_t c = 0; c < channels.size(); ++c) {
    double sum = 0.0;
    for (const CoilPoint& p : channels[c].points) {
      const double point[3] = {p.position.x, p.position.y, p.position.z};
      double field[3] = {0.0, 0.0, 0.0};
      addPrimaryField(dip, point, field);
      sum += p.weight * (p.normal.x * field[0] + p.normal.y * field[1] + p.normal.z * field[2]);
    }
    signals[c] += sum;
  }
}

// A gain matrix of rows x the columns, zeroed; 1 with the reason when it
// cannot be allocated.
int allocateGain(int rows, int cols, const char* what, GainMatrix& gain, std::string& error) {
  try {
    gain.values.assign(static_cast<size_t>(rows) * cols, 0.0);
  } catch (const std::bad_alloc&) {
    error = allocationFailure(rows, cols, what);
    return 1;
  }
  gain.rows = rows;
  gain.cols = cols;
  return 0;
}

// One block's columns [first, first + count) of a gain: transfer rows times
// the block's potentials.
int addBlock(const std::vector<double>& transfer, int sourceNodes, const std::vector<double>& u,
             int first, int count, GainMatrix& gain, std::vector<double>& scratch,
             std::string& error) {
  scratch.resize(static_cast<size_t>(gain.rows) * count);
  if (multiplyByTransposed(gain.rows, count, sourceNodes, transfer.data(), u.data(),
                           scratch.data(), error) != 0) {
    return 1;
  }
  for (int r = 0; r < gain.rows; ++r) {
    double* row = gain.values.data() + static_cast<size_t>(r) * gain.cols + first;
    for (int j = 0; j < count; ++j) row[j] += scratch[static_cast<size_t>(r) * count + j];
  }
  return 0;
}

}  // namespace

int gainColumns(const std::vector<SourcePoint>& sources, bool fixedOrientation) {
  return static_cast<int>(sources.size()) * (fixedOrientation ? 1 : 3);
}

int computeGains(ForwardModel& model, BEMesh& mesh, const std::vector<SourcePoint>& sources,
                 const GainSetup& setup, ProgressLine& progress, GainMatrix& eeg,
                 GainMatrix& meg, std::string& error) {
  const std::vector<Moment> moments = columnMoments(sources, setup.fixedOrientation);
  const int cols = static_cast<int>(moments.size());
  const int sourceNodes = model.numSourceNodes(setup.modified);
  const int numNodes = mesh.numNodes();
  // With a solved side, the rows solved with the transposed coefficient
  // matrix meet it beside the transfer rows.
  const bool solvedSide = model.hasSolvedSide(setup.modified);
  std::vector<double> eegTransfer, megTransfer, eegSolved, megSolved;
  if (setup.electrodeRows) {
    const int electrodes = static_cast<int>(setup.electrodeRows->size() / numNodes);
    if (allocateGain(electrodes, cols, "EEG gain matrix", eeg, error) != 0) return 1;
    eegTransfer = *setup.electrodeRows;
    model.transferRows(eegTransfer, electrodes, setup.modified, solvedSide ? &eegSolved : nullptr);
  }
  if (setup.channels) {
    const int channels = static_cast<int>(setup.channels->size());
    if (allocateGain(channels, cols, "MEG gain matrix", meg, error) != 0) return 1;
    if (channelRows(model, numNodes, *setup.channels, megTransfer, error) != 0) return 1;
    model.transferRows(megTransfer, channels, setup.modified, solvedSide ? &megSolved : nullptr);
  }
  const int perSource = setup.fixedOrientation ? 1 : 3;
  const int blockCols = kBlockSources * perSource;
  std::vector<double> u, sides, scratch;
  for (int first = 0; first < cols; first += blockCols) {
    const int count = std::min(blockCols, cols - first);
    u.resize(static_cast<size_t>(count) * sourceNodes);
    if (solvedSide) sides.resize(static_cast<size_t>(count) * numNodes);
#pragma omp parallel
    {
      DFVector potentials(sourceNodes);
      std::vector<double> side;
#pragma omp for schedule(dynamic)
      for (int j = 0; j < count; ++j) {
        const Dipole dip = columnDipole(sources, moments[first + j]);
        model.sourcePotentials(dip, setup.modified, potentials, solvedSide ? &side : nullptr);
        std::copy(potentials._data, potentials._data + sourceNodes,
                  u.begin() + static_cast<size_t>(j) * sourceNodes);
        if (solvedSide) {
          std::copy(side.begin(), side.end(), sides.begin() + static_cast<size_t>(j) * numNodes);
        }
        if (!setup.channels) continue;
        std::vector<double> signals(meg.rows, 0.0);
        addPrimarySignals(dip, *setup.channels, signals.data());
        for (int c = 0; c < meg.rows; ++c) {
          meg.values[static_cast<size_t>(c) * cols + first + j] = signals[c];
        }
      }
    }
    if (setup.electrodeRows) {
      if (addBlock(eegTransfer, sourceNodes, u, first, count, eeg, scratch, error) != 0) return 1;
      if (solvedSide &&
          addBlock(eegSolved, numNodes, sides, first, count, eeg, scratch, error) != 0) {
        return 1;
      }
    }
    if (setup.channels) {
      if (addBlock(megTransfer, sourceNodes, u, first, count, meg, scratch, error) != 0) return 1;
      if (solvedSide &&
          addBlock(megSolved, numNodes, sides, first, count, meg, scratch, error) != 0) {
        return 1;
      }
    }
    progress.update((first + count) / perSource);
  }
  progress.finish();
  return 0;
}
