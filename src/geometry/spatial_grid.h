// Axis-aligned boxes and a uniform grid that finds the pairs of them that
// overlap without comparing every pair: each box is entered in every cell it
// touches, so only boxes sharing a cell are compared, and for boxes of about
// one size the work stays linear in their number. It also finds the boxes
// that overlap a box of another set, looking only in the cells that box
// covers.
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
          if (boxesOverlap(a, b) && cellIndex(lowCornerOfOverlap(a, b)) == cell)
            visit(entries_[i], entries_[j]);
        }
      }
    }
  }

  // Calls visit(i) once for every box i that overlaps query, which need not
  // be one of the grid's: in the cell holding the low corner of their
  // overlap. Only the cells that query covers are looked at, so the work
  // grows with the boxes there, not with all of them.
  template <typename Visit>
  void forEachBoxOverlapping(const Box& query, Visit visit) const {
    forEachCellOf(query, [&](size_t cell) {
      for (size_t i = cellStarts_[cell]; i < cellStarts_[cell + 1]; ++i) {
        const Box& b = boxes_[entries_[i]];
        if (boxesOverlap(query, b) && cellIndex(lowCornerOfOverlap(query, b)) == cell)
          visit(entries_[i]);
      }
    });
  }

 private:
  void chooseCells();
  void fillCells();
  size_t cellCoordinate(double value, int axis) const;
  size_t cellIndex(const Vec3& p) const;
  // Calls visit(cell) for every cell that box touches.
  template <typename Visit>
  void forEachCellOf(const Box& box, Visit visit) const {
    const size_t nx = static_cast<size_t>(dims_[0]), ny = static_cast<size_t>(dims_[1]);
    for (size_t z = cellCoordinate(box.lo.z, 2); z <= cellCoordinate(box.hi.z, 2); ++z)
      for (size_t y = cellCoordinate(box.lo.y, 1); y <= cellCoordinate(box.hi.y, 1); ++y)
        for (size_t x = cellCoordinate(box.lo.x, 0); x <= cellCoordinate(box.hi.x, 0); ++x)
          visit(x + nx * (y + ny * z));
  }
  static Vec3 lowCornerOfOverlap(const Box& a, const Box& b) {
    return {std::max(a.lo.x, b.lo.x), std::max(a.lo.y, b.lo.y), std::max(a.lo.z, b.lo.z)};
  }

  std::vector<Box> boxes_;
  // In half coordinates (see chooseCells): the low corner and the cell size.
  double halfOrigin_[3] = {0.0, 0.0, 0.0};
  double halfCell_ = 1.0;
  double dims_[3] = {1.0, 1.0, 1.0};
  std::vector<size_t> cellStarts_;  // the entries of cell c: cellStarts_[c] .. cellStarts_[c + 1]
  std::vector<int> entries_;        // box indices, cell by cell
};

#endif
