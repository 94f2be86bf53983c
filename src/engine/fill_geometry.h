// The mesh as the fill of the coefficient matrix reads it: the field node
// of every row and the record of every element (its whole triangle's test
// and rule points), made once per fill, so that rows filled on several
// threads make no call into the mesh. The dense fill takes whole blocks of
// rows over all elements; the compressed matrix takes single rows over a
// few elements (engine/coefficient_entries.h). Either way each entry is the
// same sum, in the same order.
//
// Owns its records; borrows nothing after construction.
#ifndef SURFCOEF_FILL_GEOMETRY_H
#define SURFCOEF_FILL_GEOMETRY_H

#include <algorithm>
#include <vector>

#include "engine/bem_engine.h"
#include "engine/far_field_block.h"
#include "geometry/vec3.h"
#include "integration/double_layer.h"

// The field node of one row.
struct FieldNode {
  Vec3 position;
  double sigSum;  // innerSigNode + outerSigNode
};

// The mesh as the fill reads it, so that the rows, which may run on
// several threads, make no call into the mesh: the field nodes, and the
// element records with their whole triangle's test and rule points, made
// once per fill.
template <int Nodes>
class FillGeometry {
 public:
  explicit FillGeometry(BEMesh& mesh)
      : nodes_(mesh.numNodes()), elements_(mesh.numElements()), rule_(wholeTriangleRule<Nodes>()) {
    for (int nd = 0; nd < mesh.numNodes(); ++nd) {
      FieldNode& node = nodes_[nd];
      node.sigSum = mesh.innerSigNode(nd) + mesh.outerSigNode(nd);
      mesh.getNodeCoord(nd, node.position.x, node.position.y, node.position.z);
    }
    for (int e = 0; e < mesh.numElements(); ++e) recordBlockElement(mesh, e, elements_[e]);
  }

  int numRows() const { return static_cast<int>(nodes_.size()); }

  // Whether every value of the fill lands inside a matrix of that shape.
  bool fits(const matRow& matrix) const {
    if (matrix.numRows() < numRows()) return false;
    for (const BlockElement<Nodes>& element : elements_) {
      for (int column : element.columns) {
        if (column < 0 || column >= matrix.numCols()) return false;
      }
    }
    return true;
  }

  // The field nodes of the rows first .. first + kBlockRows - 1 that exist.
  RowBlock rowBlock(int first) const {
    RowBlock block;
    block.first = first;
    block.rows = std::min(kBlockRows, numRows() - first);
    for (int l = 0; l < kBlockRows; ++l) {
      const FieldNode& node = nodes_[first + std::min(l, block.rows - 1)];
      block.x[l] = node.position.x;
      block.y[l] = node.position.y;
      block.z[l] = node.position.z;
      block.sigSum[l] = node.sigSum;
    }
    return block;
  }

  // The field nodes of count (at most kBlockRows) rows anywhere in the
  // mesh, as rowBlock lays out a run of them.
  RowBlock rowBlockOf(const int* rows, int count) const {
    RowBlock block;
    block.first = rows[0];
    block.rows = count;
    for (int l = 0; l < kBlockRows; ++l) {
      const FieldNode& node = nodes_[rows[std::min(l, count - 1)]];
      block.x[l] = node.position.x;
      block.y[l] = node.position.y;
      block.z[l] = node.position.z;
      block.sigSum[l] = node.sigSum;
    }
    return block;
  }

  // The values of the given element records, in their order, at the
  // block's rows into entries, indexed by the records' columns.
  void addElements(VectorPath path, const BlockElement<Nodes>* elements, int count,
                   const RowBlock& block, BlockEntries* entries) const {
    addBlockElements(path, rule_, elements, count, block, entries);
  }

  // The rows of a block, elements in ascending order, into its entries.
  void fillBlock(VectorPath path, const RowBlock& block, BlockEntries* entries) const {
    addBlockElements(path, rule_, elements_.data(), static_cast<int>(elements_.size()), block,
                     entries);
  }

  // Row nd, pair by pair, into sink.
  template <class Sink>
  void fillRow(int nd, Sink& sink) const {
    for (int e = 0; e < static_cast<int>(elements_.size()); ++e) addPair(nd, e, sink);
  }

  // The values of element e at row nd into sink.
  template <class Sink>
  void addPair(int nd, int e, Sink& sink) const {
    const FieldNode& node = nodes_[nd];
    const BlockElement<Nodes>& element = elements_[e];
    PairIntegration<Nodes, Sink> pair(element.shape, element.columns, node.position,
                                      element.jump / node.sigSum, activeRule, sink);
    pair.subTriangle(kWholeTriangle, 0);
  }

  const FieldNode& node(int nd) const { return nodes_[nd]; }
  const BlockElement<Nodes>& element(int e) const { return elements_[e]; }
  int numElements() const { return static_cast<int>(elements_.size()); }

 private:
  std::vector<FieldNode> nodes_;
  std::vector<BlockElement<Nodes>> elements_;
  WholeTriangleRule<Nodes> rule_;
};

#endif
