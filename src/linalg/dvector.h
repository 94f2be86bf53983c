// Vectors of doubles: dense (DFVector), sparse (DSVector) and range
// (DRVector), with the inner product (DSIProd) and scaled addition (DSAdd)
// families over the supported pairings.
//
// All three are plain records with public fields; each owns its array.
// Preconditions are checked with ALWAYS_ASSERT.
#ifndef SURFCOEF_DVECTOR_H
#define SURFCOEF_DVECTOR_H

#include <cstdint>

#include "assert/always_assert.h"

// Dense vector. Owns _data (none when _size is 0). A caller may let an empty
// vector view a foreign array for one operation by setting _size and _data,
// and must set _data back to null before the vector is destroyed.
class DFVector {
 public:
  int _size;
  double* _data;

  explicit DFVector(int sz = 0);
  DFVector(const DFVector& other);
  DFVector& operator=(const DFVector& other);
  ~DFVector();

  double& operator[](int i) {
    ALWAYS_ASSERT(i>=0 && i<_size);
    return _data[i];
  }
  double operator[](int i) const {
    ALWAYS_ASSERT(i>=0 && i<_size);
    return _data[i];
  }

  // New contents are not set when the size changes.
  void resize(int n);
  void clear();
  double norm();
  // Adds to the caller's counters: entries by _size, nonzeros by the
  // elements unequal to 0.0 (NaN counts, -0.0 does not), bytes by
  // 8 * _size + 8. The 64-bit form does not overflow on large matrices.
  void memstat(int& entries, int& nonzeros, int& bytes);
  void memstat(int64_t& entries, int64_t& nonzeros, int64_t& bytes);
};

double DSIProd(const DFVector* v1, const DFVector* v2);
void DSAdd(DFVector* v1, DFVector* v2, double s);

// Adds a 64-bit figure to a caller's int counter: the sum is formed in 64
// bits and narrowed explicitly, so a figure beyond 2^31 wraps in a defined
// way instead of overflowing an int.
void addNarrowed(int& counter, int64_t amount);

// The int form of a storage account kept in 64 bits: object's 64-bit
// memstat, narrowed into the caller's int counters.
template <class Accounted>
void addNarrowedAccount(Accounted& object, int& entries, int& nonzeros, int& bytes) {
  int64_t wideEntries = 0, wideNonzeros = 0, wideBytes = 0;
  object.memstat(wideEntries, wideNonzeros, wideBytes);
  addNarrowed(entries, wideEntries);
  addNarrowed(nonzeros, wideNonzeros);
  addNarrowed(bytes, wideBytes);
}

// One item of a sparse vector.
struct DSItem {
  double value;
  int index;
};

// Sparse vector: a fixed capacity of _size items, the first _count in use,
// in strictly ascending index order. The capacity never grows.
class DSVector {
 public:
  DSItem* _items;
  int _size;
  int _count;

  explicit DSVector(int sz);
  // Copies the whole capacity, like the assignment.
  DSVector(const DSVector& other);
  DSVector& operator=(const DSVector& other);
  ~DSVector();

  void clear();
  double get(int index);
  int iseek(int index, int flag);
  void delitem(int s);
  void expand(DFVector* vec);
  void memstat(int& entries, int& nonzeros, int& bytes);
};

// Range vector: dense values for the global indices _start .. end().
// Not copyable (no operation of the library copies one).
class DRVector {
 public:
  double* _data;
  int _start;
  int _size;

  DRVector(int start, int end);
  DRVector(const DRVector&) = delete;
  DRVector& operator=(const DRVector&) = delete;
  ~DRVector();

  int end() { return _start + _size - 1; }
  void memstat(int& entries, int& nonzeros, int& bytes);
};

double DSIProd(DFVector* v1, DSVector* v2);
double DSIProd(DFVector* v1, DRVector* v2);
double DSIProd(DSVector* v1, DSVector* v2);
double DSIProd(DRVector* v1, DSVector* v2);
double DSIProd(DRVector* v1, DRVector* v2);
void DSAdd(DFVector* v1, DSVector* v2, double s);
void DSAdd(DFVector* v1, DRVector* v2, double s);
void DSAdd(DSVector* v1, DSVector* v2, double s);
void DSAdd(DRVector* v1, DRVector* v2, double sc);

#endif
