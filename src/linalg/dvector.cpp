// Dense, sparse and range vectors and the DSIProd / DSAdd families.
//
// Kernels check their operands once and then run plain loops over the
// arrays. Assertion conditions that name "vec2" refer to the sparse item
// being visited, so the item pointer carries that name in each loop.
#include "linalg/dvector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// No array for an empty vector. A negative length reaches the new-expression
// and throws, so it can never become a vector's size.
double* newZeroedArray(int n) { return n == 0 ? nullptr : new double[n](); }
double* newUnsetArray(int n) { return n == 0 ? nullptr : new double[n]; }

int64_t countNonzeros(const double* values, int n) {
  // A plain comparison: NaN counts as non-zero, -0.0 as zero.
  return std::count_if(values, values + n, [](double x) { return x != 0.0; });
}

// Binary search over the items in use. Gives the position of the item with
// this index (found) or the position where it belongs: the number of items
// with a smaller index.
int searchItems(const DSItem* items, int count, int index, bool& found) {
  int lo = 0;
  int hi = count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (items[mid].index < index) {
      lo = mid + 1;
    } else if (items[mid].index == index) {
      found = true;
      return mid;
    } else {
      hi = mid - 1;
    }
  }
  found = false;
  return lo;
}

// Opens a place at pos by moving the items from pos on one place back, and
// stores item there. The caller has checked that the capacity allows it.
void insertItem(DSVector* vector, int pos, DSItem item) {
  DSItem* at = vector->_items + pos;
  std::memmove(at + 1, at, static_cast<size_t>(vector->_count - pos) * sizeof(DSItem));
  ++vector->_count;
  *at = item;
}

// The global indices that two windows share; empty when first > last.
struct Overlap {
  int first;
  int last;
};

Overlap overlapOf(DRVector* v1, DRVector* v2) {
  return Overlap{std::max(v1->_start, v2->_start), std::min(v1->end(), v2->end())};
}

// The window length end - start + 1 (0 when end is start - 1), or -1 when
// end lies further below start or the length does not fit an int, so that
// the size check rejects the window.
int windowLength(int start, int end) {
  int64_t length = static_cast<int64_t>(end) - start + 1;
  if (length < 0 || length > INT32_MAX) return -1;
  return static_cast<int>(length);
}

}  // namespace

// ---------------------------------------------------------------- DFVector

DFVector::DFVector(int sz) : _size(0), _data(nullptr) {
  ALWAYS_ASSERT(sz>=0);
  _data = newZeroedArray(sz);
  _size = sz;
}

DFVector::DFVector(const DFVector& other) : _size(other._size), _data(newUnsetArray(other._size)) {
  std::copy(other._data, other._data + _size, _data);
}

DFVector& DFVector::operator=(const DFVector& other) {
  if (this == &other) return *this;
  resize(other._size);
  std::copy(other._data, other._data + _size, _data);
  return *this;
}

DFVector::~DFVector() { delete[] _data; }

void DFVector::resize(int n) {
  if (n == _size) return;
  // Obtain before releasing, so a failed allocation leaves the vector whole.
  double* fresh = newUnsetArray(n);
  delete[] _data;
  _data = fresh;
  _size = n;
}

void DFVector::clear() { std::fill(_data, _data + _size, 0.0); }

double DFVector::norm() { return std::sqrt(DSIProd(this, this)); }

void addNarrowed(int& counter, int64_t amount) {
  counter = static_cast<int>(static_cast<int64_t>(counter) + amount);
}

void DFVector::memstat(int& entries, int& nonzeros, int& bytes) {
  addNarrowedAccount(*this, entries, nonzeros, bytes);
}

void DFVector::memstat(int64_t& entries, int64_t& nonzeros, int64_t& bytes) {
  entries += _size;
  nonzeros += countNonzeros(_data, _size);
  // 8 per element and 8 for the vector record: a fixed rule, not a
  // measurement of the allocation.
  bytes += 8 * static_cast<int64_t>(_size) + 8;
}

double DSIProd(const DFVector* v1, const DFVector* v2) {
  ALWAYS_ASSERT(v1 && v2);
  ALWAYS_ASSERT(v1->_size>=v2->_size);
  double sum = 0.0;
  for (int i = 0; i < v2->_size; ++i) sum += v1->_data[i] * v2->_data[i];
  return sum;
}

void DSAdd(DFVector* v1, DFVector* v2, double s) {
  ALWAYS_ASSERT(v1 && v2);
  ALWAYS_ASSERT(v1->_size>=v2->_size);
  // A zero factor is a caller's mistake, not a no-op; NaN passes.
  ALWAYS_ASSERT(s);
  for (int i = 0; i < v2->_size; ++i) v1->_data[i] = v1->_data[i] + s * v2->_data[i];
}

// ---------------------------------------------------------------- DSVector

DSVector::DSVector(int sz) : _items(nullptr), _size(0), _count(0) {
  ALWAYS_ASSERT(sz>0);
  _items = new DSItem[sz]();
  _size = sz;
}

DSVector::DSVector(const DSVector& other)
    : _items(new DSItem[other._size]), _size(other._size), _count(other._count) {
  std::copy(other._items, other._items + _size, _items);
}

DSVector& DSVector::operator=(const DSVector& other) {
  if (this == &other) return *this;
  // The whole capacity is copied, not only the items in use.
  DSItem* fresh = new DSItem[other._size];
  std::copy(other._items, other._items + other._size, fresh);
  delete[] _items;
  _items = fresh;
  _size = other._size;
  _count = other._count;
  return *this;
}

DSVector::~DSVector() { delete[] _items; }

void DSVector::clear() {
  std::fill(_items, _items + _size, DSItem{0.0, 0});
  _count = 0;
}

double DSVector::get(int index) {
  bool found = false;
  int pos = searchItems(_items, _count, index, found);
  return found ? _items[pos].value : 0.0;
}

int DSVector::iseek(int index, int flag) {
  bool found = false;
  int pos = searchItems(_items, _count, index, found);
  if (found || flag != 0) return pos;
  ALWAYS_ASSERT(_count<_size);
  insertItem(this, pos, DSItem{0.0, index});
  return pos;
}

void DSVector::delitem(int s) {
  ALWAYS_ASSERT(s<_count);
  ALWAYS_ASSERT(s>=0);
  --_count;
  DSItem* at = _items + s;
  std::memmove(at, at + 1, static_cast<size_t>(_count - s) * sizeof(DSItem));
}

void DSVector::expand(DFVector* vec) {
  ALWAYS_ASSERT(vec);
  // Items ascend strictly, so the gaps between them are filled in one pass.
  int fill = 0;
  for (int k = 0; k < _count; ++k) {
    const DSItem* vec2 = _items + k;
    ALWAYS_ASSERT(vec2->index>=0 && vec2->index<vec->_size);
    std::fill(vec->_data + fill, vec->_data + vec2->index, 0.0);
    vec->_data[vec2->index] = vec2->value;
    fill = vec2->index + 1;
  }
  std::fill(vec->_data + fill, vec->_data + vec->_size, 0.0);
}

void DSVector::memstat(int& entries, int& nonzeros, int& bytes) {
  addNarrowed(entries, _size);
  addNarrowed(nonzeros, _count);
  // 12 per item (value and index) and 12 for the record.
  addNarrowed(bytes, 12 * static_cast<int64_t>(_size) + 12);
}

// ---------------------------------------------------------------- DRVector

DRVector::DRVector(int start, int end) : _data(nullptr), _start(0), _size(0) {
  ALWAYS_ASSERT(start>=0);
  _start = start;
  _size = windowLength(start, end);
  ALWAYS_ASSERT(_size>=0);
  _data = newZeroedArray(_size);
}

DRVector::~DRVector() { delete[] _data; }

void DRVector::memstat(int& entries, int& nonzeros, int& bytes) {
  addNarrowed(entries, _size);
  addNarrowed(nonzeros, countNonzeros(_data, _size));
  addNarrowed(bytes, 8 * static_cast<int64_t>(_size) + 12);
}

// ------------------------------------------------ mixed inner products

double DSIProd(DFVector* v1, DSVector* v2) {
  ALWAYS_ASSERT(v1 && v2);
  double sum = 0.0;
  for (int k = 0; k < v2->_count; ++k) {
    const DSItem* vec2 = v2->_items + k;
    ALWAYS_ASSERT(vec2->index>=0 && vec2->index<v1->_size);
    sum += v1->_data[vec2->index] * vec2->value;
  }
  return sum;
}

double DSIProd(DFVector* v1, DRVector* v2) {
  ALWAYS_ASSERT(v1 && v2);
  ALWAYS_ASSERT(v1->_size>=(v2->_size+v2->_start));
  const double* window = v1->_data + v2->_start;
  double sum = 0.0;
  for (int k = 0; k < v2->_size; ++k) sum += window[k] * v2->_data[k];
  return sum;
}

double DSIProd(DSVector* v1, DSVector* v2) {
  ALWAYS_ASSERT(v1 && v2);
  // Items of v2 below v1's first index cannot match: start the merge there.
  int q = v2->iseek(v1->_items[0].index, 1);
  int p = 0;
  double sum = 0.0;
  while (p < v1->_count && q < v2->_count) {
    const DSItem& a = v1->_items[p];
    const DSItem& b = v2->_items[q];
    if (a.index == b.index) {
      sum += a.value * b.value;
      ++p;
      ++q;
    } else if (a.index < b.index) {
      ++p;
    } else {
      ++q;
    }
  }
  return sum;
}

double DSIProd(DRVector* v1, DSVector* v2) {
  ALWAYS_ASSERT(v1 && v2);
  // Every item at or above the window's start must lie inside the window.
  double sum = 0.0;
  for (int k = v2->iseek(v1->_start, 1); k < v2->_count; ++k) {
    const DSItem* vec2 = v2->_items + k;
    ALWAYS_ASSERT(vec2->index<=v1->end());
    sum += vec2->value * v1->_data[vec2->index - v1->_start];
  }
  return sum;
}

double DSIProd(DRVector* v1, DRVector* v2) {
  ALWAYS_ASSERT(v1 && v2);
  Overlap shared = overlapOf(v1, v2);
  double sum = 0.0;
  for (int g = shared.first; g <= shared.last; ++g) {
    sum += v1->_data[g - v1->_start] * v2->_data[g - v2->_start];
  }
  return sum;
}

// ------------------------------------------------ mixed scaled additions

void DSAdd(DFVector* v1, DSVector* v2, double s) {
  ALWAYS_ASSERT(v1 && v2);
  ALWAYS_ASSERT(s);
  for (int k = 0; k < v2->_count; ++k) {
    const DSItem* vec2 = v2->_items + k;
    ALWAYS_ASSERT(vec2->index>=0 && vec2->index<v1->_size);
    v1->_data[vec2->index] = vec2->value * s + v1->_data[vec2->index];
  }
}

void DSAdd(DFVector* v1, DRVector* v2, double s) {
  ALWAYS_ASSERT(v1 && v2);
  ALWAYS_ASSERT(v1->_size>=(v2->_size+v2->_start));
  ALWAYS_ASSERT(s);
  double* window = v1->_data + v2->_start;
  for (int k = 0; k < v2->_size; ++k) window[k] = v2->_data[k] * s + window[k];
}

void DSAdd(DSVector* v1, DSVector* v2, double s) {
  ALWAYS_ASSERT(v1 && v2);
  ALWAYS_ASSERT(s);
  // Merge of two ascending item lists; items of v2 missing from v1 are
  // inserted in place. Sums that become 0.0 stay as items.
  int p = 0;
  int q = 0;
  while (p < v1->_count && q < v2->_count) {
    DSItem& a = v1->_items[p];
    const DSItem& b = v2->_items[q];
    if (a.index == b.index) {
      a.value = b.value * s + a.value;
      ++p;
      ++q;
    } else if (a.index < b.index) {
      ++p;
    } else {
      ALWAYS_ASSERT(v1->_count<v1->_size);
      insertItem(v1, p, DSItem{b.value * s, b.index});
      ++p;  // the same item of v1, now one place further back
      ++q;
    }
  }
  for (; q < v2->_count; ++q) {
    ALWAYS_ASSERT(v1->_count<v1->_size);
    const DSItem& b = v2->_items[q];
    insertItem(v1, v1->_count, DSItem{b.value * s, b.index});
  }
}

void DSAdd(DRVector* v1, DRVector* v2, double sc) {
  ALWAYS_ASSERT(v1 && v2);
  ALWAYS_ASSERT(sc);
  Overlap shared = overlapOf(v1, v2);
  for (int g = shared.first; g <= shared.last; ++g) {
    double& target = v1->_data[g - v1->_start];
    target = v2->_data[g - v2->_start] * sc + target;
  }
}
