// Axis-aligned boxes and a uniform grid that finds the pairs of them that
// overlap without comparing every pair: each box is entered in every cell it
// touches, so only boxes sharing a cell are compared, and for boxes of about
// one size the work stays linear in their number.
#ifndef SURFCOEF_GEOMETRY_SPATIAL_GRID_H
#define SURFCOEF_GEOMETRY_SPATIAL_GRID_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "geometry/vec3.h"

// The points lo <= p <= hi, component by component (faces included).
struct Box {
  Vec3 lo, hi;
};

Box boundingBox(const Vec3& a, const Vec3& b, const Vec3& c);
bool boxesOverlap(const Box& a, const Box& b);

// Cells about the size of an average box; owns a copy of the boxes, which
// are named by their index in the vector it was given. Any finite boxes,
// even near the limits of the double range, give a grid of at most about
// four cells per box; a box with a coordinate that is not finite costs no
// more and overlaps as boxesOverlap says.
class SpatialGrid {
 public:
  // At least one box.
  explicit SpatialGrid(std::vector<Box> boxes);

  // Calls visit(i, j), i < j, once for every pair of overlapping boxes: in
  // the cell holding the low corner of their overlap. Pairs come cell by
  // cell, x fastest, then y, then z.
  template <typename Visit>
  void forEachOverlappingPair(Visit visit) const {
    for (size_t cell = 0; cell + 1 < cellStarts_.size(); ++cell) {
      for (size_t i = cellStarts_[cell]; i < cellStarts_[cell + 1]; ++i) {
        for (size_t j = i + 1; j < cellStarts_[cell + 1]; ++j) {
          const Box& a = boxes_[entries_[i]];
          const Box& b = boxes_[entries_[j]];
          if (!boxesOverlap(a, b)) continue;
          const Vec3 corner = {std::max(a.lo.x, b.lo.x), std::max(a.lo.y, b.lo.y),
                               std::max(a.lo.z, b.lo.z)};
          if (cellIndex(corner) == cell) visit(entries_[i], entries_[j]);
        }
      }
    }
  }

 private:
  void chooseCells();
  void fillCells();
  size_t cellCoordinate(double value, int axis) const;
  size_t cellIndex(const Vec3& p) const;
  template <typename Visit>
  void forEachCellOf(const Box& box, Visit visit) const;

  std::vector<Box> boxes_;
  // In half coordinates (see chooseCells): the low corner and the cell size.
  double halfOrigin_[3] = {0.0, 0.0, 0.0};
  double halfCell_ = 1.0;
  double dims_[3] = {1.0, 1.0, 1.0};
  std::vector<size_t> cellStarts_;  // the entries of cell c: cellStarts_[c] .. cellStarts_[c + 1]
  std::vector<int> entries_;        // box indices, cell by cell
};

#endif
