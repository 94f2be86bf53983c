#include "geometry/spatial_grid.h"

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

void SpatialGrid::chooseCells() {
  origin_ = boxes_[0].lo;
  Vec3 top = boxes_[0].hi;
  double extentSum = 0.0;
  for (const Box& b : boxes_) {
    origin_ = {std::min(origin_.x, b.lo.x), std::min(origin_.y, b.lo.y),
               std::min(origin_.z, b.lo.z)};
    top = {std::max(top.x, b.hi.x), std::max(top.y, b.hi.y), std::max(top.z, b.hi.z)};
    extentSum += std::max({b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z});
  }
  const Vec3 size = top - origin_;
  cell_ = extentSum / static_cast<double>(boxes_.size());
  const double maxCells = kMaxCellsPerBox * static_cast<double>(boxes_.size()) + 1.0;
  for (;;) {
    double cells = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
      dims_[axis] = std::max(1.0, std::ceil(component(size, axis) / cell_));
      cells *= dims_[axis];
    }
    if (cells <= maxCells) break;
    cell_ *= std::cbrt(cells / maxCells) * 1.01;
  }
}

size_t SpatialGrid::cellCoordinate(double value, int axis) const {
  const double c = std::floor((value - component(origin_, axis)) / cell_);
  return static_cast<size_t>(std::min(std::max(c, 0.0), dims_[axis] - 1.0));
}

size_t SpatialGrid::cellIndex(const Vec3& p) const {
  const size_t nx = static_cast<size_t>(dims_[0]), ny = static_cast<size_t>(dims_[1]);
  return cellCoordinate(p.x, 0) + nx * (cellCoordinate(p.y, 1) + ny * cellCoordinate(p.z, 2));
}

template <typename Visit>
void SpatialGrid::forEachCellOf(const Box& box, Visit visit) const {
  const size_t nx = static_cast<size_t>(dims_[0]), ny = static_cast<size_t>(dims_[1]);
  for (size_t z = cellCoordinate(box.lo.z, 2); z <= cellCoordinate(box.hi.z, 2); ++z)
    for (size_t y = cellCoordinate(box.lo.y, 1); y <= cellCoordinate(box.hi.y, 1); ++y)
      for (size_t x = cellCoordinate(box.lo.x, 0); x <= cellCoordinate(box.hi.x, 0); ++x)
        visit(x + nx * (y + ny * z));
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
