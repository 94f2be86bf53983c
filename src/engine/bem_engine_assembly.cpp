// Assembly of the coefficient matrix of the electric potential: collocation
// at every node (fill), deflation into I - (B - 1/n) (set-up), and the timed
// compute-or-load step with its statistics line.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include <omp.h>

#include "assert/always_assert.h"
#include "distributed/process_group.h"
#include "engine/bem_engine.h"
#include "engine/far_field_block.h"
#include "engine/fill_geometry.h"
#include "geometry/vec3.h"
#include "linalg/dense_rows.h"
#include "timing/progress_line.h"

// Created during static initialisation, so that it heads the timing report.
Timer* computeCoefficientTimer = newTimer("Compute Coefficient Matrix");

namespace {

// A share of the rows is made of whole blocks of the fill.
static_assert(kFillRowGranule % kBlockRows == 0, "a share of rows is a run of whole blocks");

using Line = ProgressLine;

void printNodeLine(long nd, long total, double) {
  std::printf("processing node %d of %d ...    \r", static_cast<int>(nd),
              static_cast<int>(total));
}

// The fill's line: every 25th node, flushed, and a line end after the last.
ProgressLine fillProgressLine(int total) {
  return Line("matrix fill", printNodeLine, total,
              {Line::Shown::kEveryInterval, 25, Line::Flush::kEach, Line::Close::kLineEnd});
}

// The progress of a fill whose rows may complete out of order. The line
// comes to a row once all rows before it are complete, so the text is that
// of a serial fill, which comes to each row before filling it. Of the total
// rows, the first watched ones are reported complete one by one, the others
// all at once (rows that other processes fill), which closes the line.
class FillProgress {
 public:
  FillProgress(int total, int watched)
      : total_(total), line_(fillProgressLine(total)), done_(watched, 0) {
    line_.reach(0);
  }

  void rowComplete(int nd) {
    done_[nd] = 1;
    while (complete_ < watched() && done_[complete_]) ++complete_;
    line_.reach(complete_);
  }

  void allComplete() {
    line_.reach(total_);
    line_.finish();
  }

  bool stopped() const { return line_.stopped(); }

 private:
  int watched() const { return static_cast<int>(done_.size()); }

  int total_;
  ProgressLine line_;
  std::vector<char> done_;
  int complete_ = 0;  // rows 0 .. complete_ - 1 are done
};

// The entries of a block's rows, column by column, and back; rows holds
// the rows of the share that begins at row first.
void loadBlock(DFVector** rows, int first, const RowBlock& block, int cols,
               BlockEntries* entries) {
  for (int l = 0; l < block.rows; ++l) {
    const double* row = rows[block.first - first + l]->_data;
    for (int c = 0; c < cols; ++c) entries[c].lane[l] = row[c];
  }
}

void storeBlock(const BlockEntries* entries, const RowBlock& block, int cols, DFVector** rows,
                int first) {
  for (int l = 0; l < block.rows; ++l) {
    double* row = rows[block.first - first + l]->_data;
    for (int c = 0; c < cols; ++c) row[c] = entries[c].lane[l];
  }
}

// Blocks of the share's rows in parallel, each computed by one thread, so
// that every entry is summed in the same order for any number of threads;
// a share begins at a block, so its blocks are those of the whole fill.
// progress, when set, hears of every completed row; once it is stopped the
// blocks left are passed over.
template <int Nodes>
void fillBlocksInParallel(DFVector** rows, const RowShare& share, int cols,
                          const FillGeometry<Nodes>& geometry, VectorPath path,
                          FillProgress* progress) {
  ALWAYS_ASSERT(share.first % kBlockRows == 0);
  ALWAYS_ASSERT(share.end % kBlockRows == 0 || share.end == geometry.numRows());
  const int firstBlock = share.first / kBlockRows;
  const int blocks = (share.end + kBlockRows - 1) / kBlockRows - firstBlock;
  // Each thread's entries are allocated here, by this thread: memory taken
  // inside the team would give each thread a malloc arena of its own, whose
  // reserved address space (64 MiB each) a limit on it cannot afford.
  std::vector<std::vector<BlockEntries>> threadEntries(omp_get_max_threads(),
                                                       std::vector<BlockEntries>(cols));
#pragma omp parallel
  {
    std::vector<BlockEntries>& entries = threadEntries[omp_get_thread_num()];
#pragma omp for schedule(dynamic)
    for (int b = 0; b < blocks; ++b) {
      if (progress && progress->stopped()) continue;
      const RowBlock block = geometry.rowBlock((firstBlock + b) * kBlockRows);
      loadBlock(rows, share.first, block, cols, entries.data());
      geometry.fillBlock(path, block, entries.data());
      storeBlock(entries.data(), block, cols, rows, share.first);
      if (!progress) continue;
#pragma omp critical(fill_progress)
      for (int l = 0; l < block.rows; ++l) progress->rowComplete(block.first + l);
    }
  }
}

// Every add in the order of the serial fill, with the progress line of a
// row before the row's first add: for a matrix the mesh does not fit, whose
// add then stops at the first entry outside it.
template <int Nodes>
void fillRowsThroughMatrix(matRow& matrix, const FillGeometry<Nodes>& geometry) {
  ProgressLine progress = fillProgressLine(geometry.numRows());
  for (int nd = 0; nd < geometry.numRows(); ++nd) {
    progress.reach(nd);
    if (progress.stopped()) break;
    MatrixRowSink sink{matrix, nd};
    geometry.fillRow(nd, sink);
  }
  progress.finish();
}

// What the fixed-rule fill knows of one (node, element) pair.
struct FixedPair {
  int nd;
  int e;
  double factor;    // sigDiff / (2 pi sigSum)
  Vec3 field;       // the field node
  const double* x;  // the element's node coordinates
  const double* y;
  const double* z;
};

// One pass of the store's points over the whole element, without
// subdivision.
void addFixedPair(matRow& matrix, BEMesh& mesh, GPStore& store, const FixedPair& pair) {
  for (int k = 0; k < store.count; ++k) {
    const GaussPoint& point = *store.points[k];
    const Vec3 position = {point.interpolate(pair.x), point.interpolate(pair.y),
                           point.interpolate(pair.z)};
    const Vec3 d = position - pair.field;
    Vec3 n;
    point.normal(pair.x, pair.y, pair.z, n.x, n.y, n.z);
    const double r3 = cubedDistance(squaredLength(d));
    for (int j = 0; j < mesh.nodesPerElem(); ++j) {
      const double value = pair.factor * point.N[j] * point.weight * dot(d, n) / r3;
      matrix.add(pair.nd, mesh.elemNode(pair.e, j), value);
    }
  }
}

// Entry by entry: shift it, then take it from the identity.
void setUpRow(double* row, int i, int n, double shift) {
  for (int j = 0; j < n; ++j) {
    row[j] = shift + row[j];
    row[j] = (i == j ? 1.0 : 0.0) - row[j];
  }
}

// The rows of the share in blocks on all threads. The first process prints
// the progress of all rows: of its own as they complete, of the other
// processes' when all are done.
template <int Nodes>
void fillShareInBlocks(matRow& share, const FillGeometry<Nodes>& geometry, const RowShare& rows,
                       VectorPath path) {
  std::optional<FillProgress> progress;
  if (rows.speaks()) progress.emplace(geometry.numRows(), rows.end);
  fillBlocksInParallel(denseRows(share), rows, share.numCols(), geometry, path,
                       progress ? &*progress : nullptr);
  waitForAllProcesses(rows);
  if (progress) progress->allComplete();
}

// The fill of the share's rows (without timer or correction). A matrix of
// one process that the mesh does not fit takes every add in turn.
void fillRowsOnPath(matRow& share, BEMesh& mesh, const RowShare& rows, VectorPath path) {
  forElementType(mesh.nodesPerElem(), [&](auto nodes) {
    const FillGeometry<decltype(nodes)::value> geometry(mesh);
    if (rows.shared || geometry.fits(share)) {
      ALWAYS_ASSERT(!rows.shared ||
                    (share.numRows() == rows.count() && share.numCols() == mesh.numNodes()));
      fillShareInBlocks(share, geometry, rows, path);
    } else {
      fillRowsThroughMatrix(share, geometry);
    }
  });
}

}  // namespace

void fillMatrixOnPath(matRow& matrix, BEMesh& mesh, VectorPath path) {
  fillRowsOnPath(matrix, mesh, allRows(mesh.numNodes()), path);
}

int fillMatrix(matRow& matrix, BEMesh& mesh, bool correctSolidAngles) {
  return fillMatrixRows(matrix, mesh, allRows(mesh.numNodes()), correctSolidAngles);
}

int fillMatrixRows(matRow& share, BEMesh& mesh, const RowShare& rows, bool correctSolidAngles) {
  Timer* timer = newTimer("Fill Matrix");
  timer->start();
  fillRowsOnPath(share, mesh, rows, widestVectorPath());
  timer->stop();
  return correctSolidAngles ? correctVertexSolidAnglesRows(share, mesh, rows.first) : 0;
}

void setupMatrix(matRow& mat) {
  int nn = mat.numRows();
  ALWAYS_ASSERT(nn==mat.numCols());
  setupMatrixRows(mat, 0);
}

void setupMatrixRows(matRow& share, int firstRow) {
  const int nn = share.numCols();
  const double shift = -1.0 / nn;
  DFVector** rows = denseRows(share);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < share.numRows(); ++i) setUpRow(rows[i]->_data, firstRow + i, nn, shift);
}

int computeCoefficientMatrix(BEMesh& mesh, matRow& matrix, GPStore& store, const char* loadName,
                             const char* saveName, bool correctSolidAngles) {
  (void)store;  // the fill uses the activeRule that the store's creation selected
  if (loadName) return loadCoefficientMatrix(matrix, loadName);
  return computeCoefficientMatrixRows(mesh, matrix, allRows(mesh.numNodes()), saveName,
                                      correctSolidAngles);
}

int loadCoefficientMatrix(matRow& matrix, const char* loadName) {
  computeCoefficientTimer->start();
  // A loaded matrix is already set up.
  loadMatrix(matrix, loadName, "cmt");
  computeCoefficientTimer->stop();
  printMatrixStats("Cmat", matrix);
  return 0;
}

int computeCoefficientMatrixRows(BEMesh& mesh, matRow& share, const RowShare& rows,
                                 const char* saveName, bool correctSolidAngles) {
  computeCoefficientTimer->start();
  share.clear();
  // The correction refuses a mesh, the same one on every process.
  int status = fillMatrixRows(share, mesh, rows, correctSolidAngles);
  setupMatrixRows(share, rows.first);
  if (saveName && saveMatrixRows(share, rows, saveName, "cmt") != 0) status = 1;
  computeCoefficientTimer->stop();
  printMatrixStatsOfShares("Cmat", share, rows);
  return status;
}

void fillMatrixFixed(matRow& matrix, BEMesh& mesh, GPStore& store) {
  std::vector<double> x(mesh.nodesPerElem()), y(mesh.nodesPerElem()), z(mesh.nodesPerElem());
  FixedPair pair = {0, 0, 0.0, {0.0, 0.0, 0.0}, x.data(), y.data(), z.data()};
  // Every node's line, unflushed, and no line end after the last.
  Line progress("matrix fill", printNodeLine, mesh.numNodes(),
                {Line::Shown::kEveryInterval, 1, Line::Flush::kNone, Line::Close::kNothing});
  for (pair.nd = 0; pair.nd < mesh.numNodes(); ++pair.nd) {
    const double sigSum = mesh.innerSigNode(pair.nd) + mesh.outerSigNode(pair.nd);
    mesh.getNodeCoord(pair.nd, pair.field.x, pair.field.y, pair.field.z);
    progress.reach(pair.nd);
    if (progress.stopped()) break;
    for (pair.e = 0; pair.e < mesh.numElements(); ++pair.e) {
      const double sigDiff = mesh.innerSigElem(pair.e) - mesh.outerSigElem(pair.e);
      mesh.getElemCoord(pair.e, x.data(), y.data(), z.data());
      pair.factor = kInvTwoPi * sigDiff / sigSum;
      addFixedPair(matrix, mesh, store, pair);
    }
  }
  progress.finish();
}

namespace {

void printAccount(const char* label, const int64_t (&account)[3]) {
  std::printf("%s: %" PRId64 "/%" PRId64 " entries in %" PRId64 " bytes\n", label, account[1],
              account[0], account[2]);
}

}  // namespace

void printMatrixStats(const char* label, matRow& matrix) {
  printMatrixStatsOfShares(label, matrix, allRows(matrix.numRows()));
}

namespace {

// The bytes that the account of a dense matrix counts beyond its rows'.
int64_t recordBytes(matRow& matrix) {
  int64_t entries = 0, nonzeros = 0, bytes = 0;
  matrix.memstat(entries, nonzeros, bytes);
  DFVector** rows = denseRows(matrix);
  for (int i = 0; i < matrix.numRows(); ++i) {
    int64_t rowBytes = 0;
    rows[i]->memstat(entries, nonzeros, rowBytes);
    bytes -= rowBytes;
  }
  return bytes;
}

// The record of a matrix without rows: the record grows by the same table
// entry with every row.
int64_t emptyRecordBytes() {
  matFullRowStatic oneRow(1, 1), twoRows(2, 1);
  return 2 * recordBytes(oneRow) - recordBytes(twoRows);
}

}  // namespace

void printMatrixStatsOfShares(const char* label, matRow& share, const RowShare& rows) {
  // The 64-bit account: the int one wraps for matrices beyond about 16,384
  // rows and would print a wrong figure.
  int64_t account[3] = {0, 0, 0};  // entries, nonzeros, bytes
  share.memstat(account[0], account[1], account[2]);
  if (rows.shared) {
    sumOverProcesses(account, 3);
    // Each share counts a record of its own, the whole matrix one: the
    // table entries of all rows and the rest once.
    account[2] -= (processCount() - 1) * emptyRecordBytes();
  }
  if (rows.speaks()) printAccount(label, account);
}
