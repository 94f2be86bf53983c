#include "engine/coefficient_entries.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "assert/always_assert.h"
#include "compression/memory_limit.h"
#include "engine/bem_engine.h"
#include "engine/fill_geometry.h"

namespace {

// Values of a pass added into one row of a block, entry = value + entry
// as the fill adds them, for the columns the block has (place: the
// position of a node's column in the block, -1 for none).
struct BlockRowSink {
  double* row;
  const std::vector<int>& place;

  template <int Nodes>
  void addPass(const int* columns, const double (*values)[Nodes], int count) {
    for (int k = 0; k < count; ++k) {
      for (int j = 0; j < Nodes; ++j) {
        const int at = place[columns[j]];
        if (at >= 0) row[at] = values[k][j] + row[at];
      }
    }
  }
};

}  // namespace

class CoefficientEntries::Elements {
 public:
  virtual ~Elements() = default;
  // The values of elements (ascending) at row nd into sink.
  virtual void addRow(int nd, const std::vector<int>& elements, BlockRowSink& sink) const = 0;
  // The filled entries of the rows and the columns that place gives
  // positions (cols of them) from elements (ascending), row after row into
  // out: eight rows at a time on the fill's vector path.
  virtual void fillRows(const std::vector<int>& rows, const std::vector<int>& elements,
                        const std::vector<int>& place, int cols, double* out) const = 0;
};

namespace {

template <int Nodes>
class ElementsOfType : public CoefficientEntries::Elements {
 public:
  explicit ElementsOfType(BEMesh& mesh) : geometry_(mesh) {}

  void addRow(int nd, const std::vector<int>& elements, BlockRowSink& sink) const override {
    for (int e : elements) geometry_.addPair(nd, e, sink);
  }

  void fillRows(const std::vector<int>& rows, const std::vector<int>& elements,
                const std::vector<int>& place, int cols, double* out) const override {
    // The records with their columns turned into the block's positions;
    // a column outside the block goes to one more entry, never read.
    thread_local std::vector<BlockElement<Nodes>> records;
    thread_local std::vector<BlockEntries> entries;
    records.resize(elements.size());
    for (size_t k = 0; k < elements.size(); ++k) {
      records[k] = geometry_.element(elements[k]);
      for (int& column : records[k].columns) column = place[column] >= 0 ? place[column] : cols;
    }
    entries.resize(cols + 1);
    const VectorPath path = widestVectorPath();
    for (size_t first = 0; first < rows.size(); first += kBlockRows) {
      const int count = static_cast<int>(std::min<size_t>(kBlockRows, rows.size() - first));
      const RowBlock block = geometry_.rowBlockOf(&rows[first], count);
      std::fill(entries.begin(), entries.end(), BlockEntries{});
      geometry_.addElements(path, records.data(), static_cast<int>(records.size()), block,
                            entries.data());
      for (int l = 0; l < count; ++l) {
        double* row = out + (first + l) * cols;
        for (int c = 0; c < cols; ++c) row[c] = entries[c].lane[l];
      }
    }
  }

 private:
  FillGeometry<Nodes> geometry_;
};

// The set-up entry of a filled one: shifted, then taken from the identity,
// as setupMatrixRows does.
double setUpEntry(double filled, bool diagonal, double shift) {
  const double shifted = shift + filled;
  return (diagonal ? 1.0 : 0.0) - shifted;
}

}  // namespace

CoefficientEntries::CoefficientEntries(BEMesh& mesh)
    : points_(mesh.numNodes()), supports_(mesh.numNodes()), support_(mesh.numNodes()) {
  forElementType(mesh.nodesPerElem(), [&](auto nodes) {
    elements_ = std::make_unique<ElementsOfType<decltype(nodes)::value>>(mesh);
  });
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    mesh.getNodeCoord(nd, points_[nd].x, points_[nd].y, points_[nd].z);
    supports_[nd].add(points_[nd]);
  }
  std::vector<double> x(mesh.nodesPerElem()), y(mesh.nodesPerElem()), z(mesh.nodesPerElem());
  for (int e = 0; e < mesh.numElements(); ++e) {
    mesh.getElemCoord(e, x.data(), y.data(), z.data());
    Box box;
    for (int j = 0; j < mesh.nodesPerElem(); ++j) box.add(Vec3{x[j], y[j], z[j]});
    for (int j = 0; j < mesh.nodesPerElem(); ++j) {
      const int nd = mesh.elemNode(e, j);
      supports_[nd].add(box);
      if (support_[nd].empty() || support_[nd].back() != e) support_[nd].push_back(e);
    }
  }
}

CoefficientEntries::~CoefficientEntries() = default;

int CoefficientEntries::size() const { return static_cast<int>(points_.size()); }

void CoefficientEntries::block(const std::vector<int>& rows, const std::vector<int>& cols,
                               double* out) const {
  // The place of each column in the block, and the elements any of them
  // gathers from, in ascending order: the fill's order. Between calls every
  // place is -1: a call sets those of its columns and clears them again.
  thread_local std::vector<int> place;
  if (place.size() != static_cast<size_t>(size())) place.assign(size(), -1);
  std::vector<int> elements;
  for (size_t c = 0; c < cols.size(); ++c) {
    place[cols[c]] = static_cast<int>(c);
    elements.insert(elements.end(), support_[cols[c]].begin(), support_[cols[c]].end());
  }
  std::sort(elements.begin(), elements.end());
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  const int width = static_cast<int>(cols.size());
  if (rows.size() == 1) {
    std::fill(out, out + width, 0.0);
    BlockRowSink sink{out, place};
    elements_->addRow(rows[0], elements, sink);
  } else {
    elements_->fillRows(rows, elements, place, width, out);
  }
  const double shift = -1.0 / size();
  for (size_t r = 0; r < rows.size(); ++r) {
    double* row = out + r * cols.size();
    for (size_t c = 0; c < cols.size(); ++c) row[c] = setUpEntry(row[c], rows[r] == cols[c], shift);
  }
  for (int c : cols) place[c] = -1;
}

namespace {

// The diagonal that the correction adds to the set-up matrix: minus what
// it adds to the filled one, factor - (the row's sum over the node's own
// boundary). The row sums of the filled entries come from the set-up
// matrix's product with each boundary's indicator: B 1_b = 1_b(i) - shift
// |b| - (A 1_b). Empty when a node lies on several boundaries.
std::vector<double> correctionDiagonal(BEMesh& mesh, const HierarchicalMatrix& matrix,
                                       std::string& error) {
  const int n = mesh.numNodes();
  const std::vector<int> boundary = soleBoundaries(mesh);
  for (int nd = 0; nd < n; ++nd) {
    if (boundary[nd] < 0) {
      error = "Node " + std::to_string(nd + 1) +
              " lies on more than one boundary: no solid-angle correction";
      return {};
    }
  }
  const double shift = -1.0 / n;
  std::vector<double> diagonal(n, 0.0), indicator(n), product(n);
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    int members = 0;
    for (int nd = 0; nd < n; ++nd) {
      indicator[nd] = boundary[nd] == b ? 1.0 : 0.0;
      members += boundary[nd] == b;
    }
    if (members == 0) continue;
    matrix.multiply(indicator.data(), product.data());
    for (int nd = 0; nd < n; ++nd) {
      if (boundary[nd] != b) continue;
      const double ownRowSum = 1.0 - shift * members - product[nd];
      const double jump = (mesh.innerSigBnd(b) - mesh.outerSigBnd(b)) /
                          (mesh.innerSigNode(nd) + mesh.outerSigNode(nd));
      diagonal[nd] = -(jump - ownRowSum);
    }
  }
  return diagonal;
}

}  // namespace

std::unique_ptr<HierarchicalMatrix> compressCoefficientMatrix(BEMesh& mesh,
                                                              const CompressionSettings& settings,
                                                              bool correctSolidAngles,
                                                              std::string& error) {
  const CoefficientEntries entries(mesh);
  ClusterTree tree(entries.nodePoints(), entries.supportBoxes(), settings.leafSize);
  auto matrix = std::make_unique<HierarchicalMatrix>(std::move(tree), settings);
  if (settings.showProgress) {
    std::printf("Cmat compressed, estimated before assembly: %s\n",
                memoryText(matrix->estimatedBytes()).c_str());
    std::fflush(stdout);
  }
  int64_t reached = 0;
  if (!matrix->assemble(entries, reached)) {
    error = "Not enough memory for the compressed coefficient matrix: it needs about " +
            memoryText(reached) + " by the estimate during its assembly, " +
            memoryText(settings.byteLimit) + " available";
    return nullptr;
  }
  if (!correctSolidAngles) return matrix;
  const std::vector<double> diagonal = correctionDiagonal(mesh, *matrix, error);
  if (diagonal.empty()) return nullptr;
  matrix->addToDiagonal(diagonal);
  return matrix;
}
