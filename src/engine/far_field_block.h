// The fill's inner loop, eight rows at a time: for each element in turn,
// the whole-triangle rule evaluated at the eight field nodes of a block of
// rows, one vector lane per row, and the values added into the block's
// entries. A lane whose pair is near the element takes the adaptive
// integration of integration/double_layer.h instead, at the same place in the
// element order. Each lane computes every value with the expressions of
// PairIntegration::pass and adds it in the same order, so the entries are
// those of the pair-by-pair fill to the bit, on every vector path.
//
// Owns nothing: the caller owns the element records, the block and its
// entries.
#ifndef SURFCOEF_FAR_FIELD_BLOCK_H
#define SURFCOEF_FAR_FIELD_BLOCK_H

#include "engine/bem_engine.h"
#include "integration/double_layer.h"

// Rows per block: one lane each; a whole 512-bit vector of doubles.
constexpr int kBlockRows = 8;

// The field nodes of the rows first .. first + rows - 1. Lanes from `rows`
// on repeat the last row: they are computed and then ignored.
struct RowBlock {
  int first;
  int rows;
  double x[kBlockRows];
  double y[kBlockRows];
  double z[kBlockRows];
  double sigSum[kBlockRows];  // innerSigNode + outerSigNode
};

// One entry per lane of a block's rows, for one column.
struct alignas(64) BlockEntries {
  double lane[kBlockRows];
};

// An element as the block loop reads it, each quantity an array over the
// rule's points (or the test points) so that a lane loop reads one value.
template <int Nodes>
struct BlockElement {
  // The rule's points on the whole triangle: positions and normals scaled
  // by the area element.
  double px[kGPStoreCapacity];
  double py[kGPStoreCapacity];
  double pz[kGPStoreCapacity];
  double nx[kGPStoreCapacity];
  double ny[kGPStoreCapacity];
  double nz[kGPStoreCapacity];
  // The refinement test of the whole triangle: the centroid, then the three
  // corners (the order of Extent), and the longest chord.
  double testX[4];
  double testY[4];
  double testZ[4];
  double size;
  double jump;  // kInvTwoPi * (innerSigElem - outerSigElem)
  ElementShape<Nodes> shape;
  int columns[Nodes];
};

// The activeRule's rows, and what its points on the whole triangle are for
// every element: shape function values and weights.
template <int Nodes>
struct WholeTriangleRule {
  int count;
  double xi[kGPStoreCapacity];
  double eta[kGPStoreCapacity];
  double ruleWeight[kGPStoreCapacity];
  double N[kGPStoreCapacity][Nodes];
  double weight[kGPStoreCapacity];
};

// The record of element e of a mesh, and the rule of the activeRule.
template <int Nodes>
void recordBlockElement(BEMesh& mesh, int e, BlockElement<Nodes>& element);
template <int Nodes>
WholeTriangleRule<Nodes> wholeTriangleRule();

// The instruction sets the block loop is compiled for. Every path gives the
// same bits: each lane's operations are those of the scalar code, and no
// multiply-add is fused on any of them.
enum class VectorPath { kBaseline, kAvx2, kAvx512 };  // SSE2, AVX2, AVX-512F
constexpr VectorPath kVectorPaths[] = {VectorPath::kBaseline, VectorPath::kAvx2,
                                       VectorPath::kAvx512};
const char* vectorPathName(VectorPath path);
// Whether this build has the path and this processor runs it.
bool vectorPathRuns(VectorPath path);
// The widest path that runs here: the one the fill takes.
VectorPath widestVectorPath();

// Adds the values of elements 0 .. count - 1, in that order, at the block's
// field nodes into entries (indexed by column) on the given path, which
// must run.
template <int Nodes>
void addBlockElements(VectorPath path, const WholeTriangleRule<Nodes>& rule,
                      const BlockElement<Nodes>* elements, int count, const RowBlock& block,
                      BlockEntries* entries);

// The fill of fillMatrix, without its timer and closing line end, on the
// given path, which must run: for the comparison of the paths.
void fillMatrixOnPath(matRow& matrix, BEMesh& mesh, VectorPath path);

#endif
