// The coefficient matrix as a hierarchical matrix (compression/): its
// entries block by block from the fill's element integration, the cluster
// tree of the mesh's nodes, and the compressed, set-up matrix with the
// vertex solid-angle correction.
//
// An entry (i, j) is the one the dense fill and set-up give: the values of
// the elements around node j at node i, summed in ascending element order,
// shifted and taken from the identity. Only the correction differs in its
// last digits: it needs the sums of whole rows, which the compressed
// matrix gives at its tolerance.
#ifndef SURFCOEF_COEFFICIENT_ENTRIES_H
#define SURFCOEF_COEFFICIENT_ENTRIES_H

#include <memory>
#include <string>
#include <vector>

#include "compression/hierarchical_matrix.h"
#include "mesh/bemmesh.h"

// The set-up entries I - (B - 1/n) of a mesh, without the correction.
// Borrows nothing after construction; the activeRule must not change
// while it lives.
class CoefficientEntries : public MatrixEntries {
 public:
  explicit CoefficientEntries(BEMesh& mesh);
  ~CoefficientEntries() override;

  int size() const override;
  void block(const std::vector<int>& rows, const std::vector<int>& cols,
             double* out) const override;

  // Node k's position, and the box of the elements around it: where its
  // row is evaluated and where its column gathers from.
  const std::vector<Vec3>& nodePoints() const { return points_; }
  const std::vector<Box>& supportBoxes() const { return supports_; }

  class Elements;  // the element records of the mesh's element type

 private:
  std::unique_ptr<Elements> elements_;
  std::vector<Vec3> points_;
  std::vector<Box> supports_;
  std::vector<std::vector<int>> support_;  // the elements around each node, ascending
};

// The compressed set-up coefficient matrix of mesh (with the activeRule),
// corrected when asked; null with the reason in error when the mesh does
// not allow the correction or the matrix passes the settings' byte limit.
// With the settings' progress, the size estimated before the assembly is a
// line of standard output ("Cmat compressed, estimated before assembly:
// X GB").
std::unique_ptr<HierarchicalMatrix> compressCoefficientMatrix(BEMesh& mesh,
                                                              const CompressionSettings& settings,
                                                              bool correctSolidAngles,
                                                              std::string& error);

#endif
