#include "geometry/spatial_grid.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "assert/always_assert.h"

namespace {

// Enough cells that a box shares its cells with few others, few enough that
// the grid costs less memory than the boxes.
constexpr double kMaxCellsPerBox = 4.0;

}  // namespace

Box boundingBox(const Vec3& a, const Vec3& b, const Vec3& c) {
  return {{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
          {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}};
}

bool boxesOverlap(const Box& a, const Box& b) {
  return a.lo.x <= b.hi.x && b.lo.x <= a.hi.x && a.lo.y <= b.hi.y && b.lo.y <= a.hi.y &&
         a.lo.z <= b.hi.z && b.lo.z <= a.hi.z;
}

SpatialGrid::SpatialGrid(std::vector<Box> boxes) : boxes_(std::move(boxes)) {
  ALWAYS_ASSERT(!boxes_.empty());
  chooseCells();
  fillCells();
}

namespace {

double half(double x) { return 0.5 * x; }

// The box's half extent along its longest axis; not finite for a box with
// a coordinate that is not.
double halfExtent(const Box& b) {
  return std::max({half(b.hi.x) - half(b.lo.x), half(b.hi.y) - half(b.lo.y),
                   half(b.hi.z) - half(b.lo.z)});
}

}  // namespace

// The grid works in half coordinates, in which no difference of two finite
// coordinates overflows; halving is exact, so for coordinates that are not
// tiny the cells are those of the whole coordinates. Coordinates that are
// not finite take no part in the choice and fall in the outermost cells.
void SpatialGrid::chooseCells() {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  double extentSum = 0.0;
  for (const Box& b : boxes_) {
    for (int axis = 0; axis < 3; ++axis) {
      const double low = component(b.lo, axis), high = component(b.hi, axis);
      if (std::isfinite(low)) lo[axis] = std::min(lo[axis], half(low));
      if (std::isfinite(high)) hi[axis] = std::max(hi[axis], half(high));
    }
    const double extent = halfExtent(b);
    if (std::isfinite(extent)) extentSum += extent;
  }
  double size[3], largestSize = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    if (lo[axis] > hi[axis]) lo[axis] = hi[axis] = 0.0;  // no finite coordinate
    halfOrigin_[axis] = lo[axis];
    size[axis] = hi[axis] - lo[axis];
    largestSize = std::max(largestSize, size[axis]);
  }
  const double maxCells = kMaxCellsPerBox * static_cast<double>(boxes_.size()) + 1.0;
  halfCell_ = extentSum / static_cast<double>(boxes_.size());
  // Boxes without extent: cells from the size of the whole.
  if (!(halfCell_ > 0.0)) halfCell_ = largestSize > 0.0 ? largestSize / std::cbrt(maxCells) : 1.0;
  for (;;) {
    double cells = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
      dims_[axis] = std::max(1.0, std::ceil(size[axis] / halfCell_));
      cells *= dims_[axis];
    }
    if (cells <= maxCells) break;
    // A count beyond the double range still shrinks the grid step by step.
    halfCell_ *= std::cbrt(std::min(cells, DBL_MAX) / maxCells) * 1.01;
  }
}

size_t SpatialGrid::cellCoordinate(double value, int axis) const {
  const double c = std::floor((half(value) - halfOrigin_[axis]) / halfCell_);
  // Not-a-number (a box with such a coordinate) falls in the first cell.
  if (!(c > 0.0)) return 0;
  return static_cast<size_t>(std::min(c, dims_[axis] - 1.0));
}

size_t SpatialGrid::cellIndex(const Vec3& p) const {
  const size_t nx = static_cast<size_t>(dims_[0]), ny = static_cast<size_t>(dims_[1]);
  return cellCoordinate(p.x, 0) + nx * (cellCoordinate(p.y, 1) + ny * cellCoordinate(p.z, 2));
}

void SpatialGrid::fillCells() {
  const size_t cells = static_cast<size_t>(dims_[0] * dims_[1] * dims_[2]);
  cellStarts_.assign(cells + 1, 0);
  for (const Box& b : boxes_) forEachCellOf(b, [&](size_t c) { ++cellStarts_[c + 1]; });
  for (size_t c = 0; c < cells; ++c) cellStarts_[c + 1] += cellStarts_[c];
  entries_.resize(cellStarts_[cells]);
  std::vector<size_t> fill(cellStarts_.begin(), cellStarts_.end() - 1);
  for (size_t i = 0; i < boxes_.size(); ++i)
    forEachCellOf(boxes_[i], [&](size_t c) { entries_[fill[c]++] = static_cast<int>(i); });
}
