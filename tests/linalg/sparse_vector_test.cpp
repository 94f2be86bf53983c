// DSVector, DRVector and the sparse and range members of DSIProd / DSAdd.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "linalg/dvector.h"
#include "support/assert_text.h"
#include "support/threadsafe_death_tests.h"

namespace {

// Serves as a value that memstat counts as non-zero and as a factor that DSAdd must not mistake
// for zero.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Items = std::vector<std::pair<int, double>>;  // (index, value) in use

// Fills the items directly, so that the fixtures do not depend on iseek.
void fill(DSVector& v, const Items& items) {
  // Clearing first leaves zero items beyond the new ones. The caller must pass ascending indices
  // and no more items than the capacity; neither is checked here.
  v.clear();
  // DSItem takes the value first and the index second, the reverse of the pairs in Items.
  for (const auto& item : items) v._items[v._count++] = DSItem{item.second, item.first};
}

// Lists the items in use only; whatever is left beyond _count has to be looked at directly.
Items itemsOf(const DSVector& v) {
  Items items;
  for (int k = 0; k < v._count; ++k) items.emplace_back(v._items[k].index, v._items[k].value);
  return items;
}

std::vector<int> indicesOf(const DSVector& v) {
  std::vector<int> indices;
  for (int k = 0; k < v._count; ++k) indices.push_back(v._items[k].index);
  return indices;
}

// Range fixture: the value at global index g is base + g.
void fillRange(DRVector& v, double base) {
  // With base 100 the window 4..8 holds 104 to 108. A kernel that pairs two windows at the wrong
  // offset therefore gets a different result.
  for (int k = 0; k < v._size; ++k) v._data[k] = base + (v._start + k);
}

std::vector<double> valuesOf(const DFVector& v) { return std::vector<double>(v._data, v._data + v._size); }

// ---------------------------------------------------------------- DSVector

TEST(DSVector, NewVectorHasZeroItemsAndNoneInUse) {
  DSVector v(4);
  EXPECT_EQ(v._size, 4);
  EXPECT_EQ(v._count, 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v._items[k].value, 0.0);
    EXPECT_EQ(v._items[k].index, 0);
  }
}

TEST(DSVector, IseekFindsOrInserts) {
  struct Case {
    // With flag 0 an absent index is inserted, with flag 1 it is only looked up. Either way the
    // position is where the index stands or would have to stand: 7 among {2, 5, 9} gives 2, and 12
    // gives 3, one past the last item.
    int index, flag, position;
    std::vector<int> after;
  };
  const Case cases[] = {
      {5, 0, 1, {2, 5, 9}},    {5, 1, 1, {2, 5, 9}},    {7, 1, 2, {2, 5, 9}},
      {7, 0, 2, {2, 5, 7, 9}}, {12, 1, 3, {2, 5, 9}},   {12, 0, 3, {2, 5, 9, 12}},
      {1, 1, 0, {2, 5, 9}},    {1, 0, 0, {1, 2, 5, 9}}, {2, 0, 0, {2, 5, 9}},
  };
  for (const Case& c : cases) {
    // A new vector for each case, because an insertion changes it; the capacity of 5 leaves room
    // for one.
    DSVector v(5);
    fill(v, {{2, 20.0}, {5, 50.0}, {9, 90.0}});
    EXPECT_EQ(v.iseek(c.index, c.flag), c.position) << "index " << c.index << " flag " << c.flag;
    EXPECT_EQ(indicesOf(v), c.after) << "index " << c.index << " flag " << c.flag;
  }
}

TEST(DSVector, IseekInsertsAZeroValueAndKeepsTheOthers) {
  DSVector v(4);
  fill(v, {{2, 20.0}, {5, 50.0}, {9, 90.0}});
  // This insertion uses the last free place, so the two calls that follow meet a full vector.
  v.iseek(7, 0);
  EXPECT_EQ(itemsOf(v), (Items{{2, 20.0}, {5, 50.0}, {7, 0.0}, {9, 90.0}}));
  EXPECT_EQ(v.iseek(9, 0), 3);  // a full vector still finds a present index
  // 8 is absent, but flag 1 asks only for its place, in front of 9. With flag 0 the same call
  // would stop, as there is no room.
  EXPECT_EQ(v.iseek(8, 1), 3);
}

TEST(DSVector, GetByIndex) {
  DSVector v(3);
  fill(v, {{2, 20.0}, {5, -50.0}, {9, 90.0}});
  // The last three indices are absent: one below, one between and one above the items. Each reads
  // as 0.0.
  const std::pair<int, double> cases[] = {{2, 20.0}, {5, -50.0}, {9, 90.0}, {0, 0.0}, {7, 0.0}, {12, 0.0}};
  for (const auto& c : cases) EXPECT_EQ(v.get(c.first), c.second) << "index " << c.first;
  DSVector empty(2);
  EXPECT_EQ(empty.get(0), 0.0);  // the zero item beyond _count is not in use
}

TEST(DSVector, DelitemKeepsTheOrder) {
  DSVector v(4);
  fill(v, {{1, 1.0}, {3, 3.0}, {6, 6.0}});
  // The argument is a position and not an index: position 1 holds index 3. The later items move
  // down, so the same call then removes index 6.
  v.delitem(1);
  EXPECT_EQ(itemsOf(v), (Items{{1, 1.0}, {6, 6.0}}));
  v.delitem(1);
  EXPECT_EQ(itemsOf(v), (Items{{1, 1.0}}));
  v.delitem(0);
  EXPECT_EQ(v._count, 0);
}

TEST(DSVector, CopiesAreDeepAndCoverTheWholeCapacity) {
  DSVector source(4);
  fill(source, {{1, 1.0}, {3, 3.0}, {6, 6.0}});
  source.delitem(2);  // leaves the stale item (6, 6.0) beyond _count

  DSVector constructed(source);
  // The capacity differs from the source's, so the assignment has to take over the size of 4 and
  // cannot just copy into the old items.
  DSVector assigned(9);
  assigned = source;
  for (const DSVector* copy : {&constructed, &assigned}) {
    EXPECT_NE(copy->_items, source._items);
    EXPECT_EQ(copy->_size, 4);
    EXPECT_EQ(itemsOf(*copy), (Items{{1, 1.0}, {3, 3.0}}));
    // The third item is no longer in use, but copying covers the whole capacity and brings it
    // along.
    EXPECT_EQ(copy->_items[2].index, 6);
    EXPECT_EQ(copy->_items[2].value, 6.0);
  }
  source._items[0].value = -1.0;
  EXPECT_EQ(constructed.get(1), 1.0);
  EXPECT_EQ(assigned.get(1), 1.0);

  // Self-assignment through a reference. An assignment that released its items before copying them
  // would lose them here.
  DSVector& alias = assigned;
  assigned = alias;
  EXPECT_EQ(itemsOf(assigned), (Items{{1, 1.0}, {3, 3.0}}));
}

TEST(DSVector, ClearZeroesEveryItem) {
  DSVector v(3);
  fill(v, {{1, 1.0}, {4, 4.0}});
  v.clear();
  EXPECT_EQ(v._count, 0);
  // Runs over the capacity and not over _count, which is 0 by now.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(v._items[k].index, 0);
    EXPECT_EQ(v._items[k].value, 0.0);
  }
}

TEST(DSVector, ExpandOverwritesTheWholeDenseVector) {
  struct Case {
    Items items;
    std::vector<double> dense;
  };
  const Case cases[] = {
      {{{1, 3.0}, {4, -1.0}}, {0.0, 3.0, 0.0, 0.0, -1.0, 0.0}},
      {{{0, 2.0}, {5, 7.0}}, {2.0, 0.0, 0.0, 0.0, 0.0, 7.0}},
      {{}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    DSVector sparse(2);
    fill(sparse, c.items);
    DFVector dense(6);
    // Old values that must not survive: expand writes 0.0 wherever the sparse vector has no item,
    // even if it has no items at all.
    for (int k = 0; k < 6; ++k) dense[k] = 9.0;
    sparse.expand(&dense);
    EXPECT_EQ(valuesOf(dense), c.dense);
  }
}

// ---------------------------------------------------------------- DRVector

TEST(DRVector, WindowOfGlobalIndices) {
  struct Case {
    // Both ends are included, so the size is last - start + 1: 2..5 has 4 values. A last one below
    // start, as in 3..2, is the empty window.
    int start, last, size;
  };
  const Case cases[] = {{2, 5, 4}, {0, 0, 1}, {3, 2, 0}};
  for (const Case& c : cases) {
    DRVector v(c.start, c.last);
    EXPECT_EQ(v._start, c.start);
    EXPECT_EQ(v._size, c.size);
    EXPECT_EQ(v.end(), c.last);
    // An empty window has no storage, so its _data must not be read.
    EXPECT_EQ(v._data == nullptr, c.size == 0);
    for (int k = 0; k < v._size; ++k) EXPECT_EQ(v._data[k], 0.0);
  }
}

TEST(SparseAndRangeMemstat, AddToTheCallersCounters) {
  DSVector sparse(4);
  // Index 1 carries the value 0.0 and still counts below, because a sparse vector reports its
  // items in use without looking at their values.
  fill(sparse, {{1, 0.0}, {3, 2.0}});
  int entries = 1, nonzeros = 2, bytes = 3;
  sparse.memstat(entries, nonzeros, bytes);
  // Capacity and items in use, 12 bytes per item plus 12.
  EXPECT_EQ(entries, 1 + 4);
  EXPECT_EQ(nonzeros, 2 + 2);
  EXPECT_EQ(bytes, 3 + 60);

  DRVector range(2, 5);
  // A range is counted by value, unlike the sparse vector: 1.5 and NaN are non-zero, 0.0 and -0.0
  // are not.
  const double values[] = {0.0, 1.5, -0.0, kNaN};
  std::copy(values, values + 4, range._data);
  range.memstat(entries, nonzeros, bytes);
  EXPECT_EQ(entries, 5 + 4);
  EXPECT_EQ(nonzeros, 4 + 2);
  // The counters carry on from the sparse vector: 3 + 60 = 63, and the range adds 8 bytes per
  // value plus 12, which is 44.
  EXPECT_EQ(bytes, 63 + 44);

  DRVector empty(3, 2);
  empty.memstat(entries, nonzeros, bytes);
  // An empty window still adds its fixed 12 bytes.
  EXPECT_EQ(bytes, 107 + 12);
}

// ------------------------------------------------------- inner products

TEST(DSIProdRanges, UseOnlyTheOverlap) {
  struct Case {
    int start1, last1, start2, last2;
    // The global indices that lie in both windows, worked out by hand and not by the formula under
    // test.
    std::vector<int> shared;
  };
  const Case cases[] = {
      {2, 5, 4, 8, {4, 5}}, {4, 8, 2, 5, {4, 5}},    {2, 3, 5, 6, {}},
      {5, 6, 2, 3, {}},     {2, 4, 4, 6, {4}},       {0, 9, 3, 4, {3, 4}},
      {3, 4, 0, 9, {3, 4}}, {1, 3, 1, 3, {1, 2, 3}}, {3, 2, 0, 5, {}},
  };
  for (const Case& c : cases) {
    DRVector v1(c.start1, c.last1);
    DRVector v2(c.start2, c.last2);
    fillRange(v1, 1.0);
    fillRange(v2, 100.0);
    double expected = 0.0;
    // For 2..5 and 4..8 the shared indices 4 and 5 give 5 * 104 + 6 * 105 = 1150. Such small whole
    // numbers are exact in a double, so the sums can be compared for equality.
    for (int g : c.shared) expected += (1.0 + g) * (100.0 + g);
    EXPECT_EQ(DSIProd(&v1, &v2), expected)
        << c.start1 << ".." << c.last1 << " and " << c.start2 << ".." << c.last2;
  }
}

TEST(DSAddRanges, ChangeOnlyTheOverlap) {
  struct Case {
    int start1, last1, start2, last2;
    std::vector<int> shared;
  };
  const Case cases[] = {
      {0, 3, 2, 5, {2, 3}}, {2, 5, 0, 3, {2, 3}}, {0, 1, 4, 5, {}},
      {1, 4, 2, 3, {2, 3}}, {2, 3, 0, 9, {2, 3}},
  };
  for (const Case& c : cases) {
    DRVector v1(c.start1, c.last1);
    DRVector v2(c.start2, c.last2);
    fillRange(v1, 1.0);
    fillRange(v2, 100.0);
    DSAdd(&v1, &v2, 2.0);
    // Walks the whole first window, so that a write outside the overlap is noticed too. For 0..3
    // and 2..5, index 2 becomes 3 + 2 * 102 = 207 while index 1 keeps its 2.
    for (int g = v1._start; g <= v1.end(); ++g) {
      bool shared = std::find(c.shared.begin(), c.shared.end(), g) != c.shared.end();
      double expected = (1.0 + g) + (shared ? 2.0 * (100.0 + g) : 0.0);
      // The storage starts at the first global index of the window, so _start is subtracted to get
      // the place in _data.
      EXPECT_EQ(v1._data[g - v1._start], expected) << "global index " << g;
    }
  }
}

TEST(DSIProdSparse, MergesTheIndicesPresentInBoth) {
  struct Case {
    Items first, second;
    double product;
  };
  // The cases cover lists that end together, a match only at the end of the longer list, no match
  // at all, and an empty vector on either side.
  const Case cases[] = {
      {{{1, 1.0}, {4, 2.0}, {6, 3.0}}, {{2, 10.0}, {4, 20.0}, {6, 30.0}}, 2.0 * 20.0 + 3.0 * 30.0},
      {{{4, 2.0}}, {{0, 5.0}, {1, 5.0}, {4, 3.0}}, 6.0},
      {{{0, 1.0}, {9, 1.0}}, {{3, 1.0}}, 0.0},
      {{}, {{0, 7.0}}, 0.0},
      {{{0, 7.0}}, {}, 0.0},
  };
  for (const Case& c : cases) {
    DSVector v1(4), v2(4);
    fill(v1, c.first);
    fill(v2, c.second);
    EXPECT_EQ(DSIProd(&v1, &v2), c.product);
  }
}

TEST(DSIProdRangeSparse, UsesTheItemsInTheWindow) {
  DRVector range(3, 6);
  fillRange(range, 0.0);  // value g at global index g
  DSVector sparse(4);
  // The window is 3..6. Index 1 lies below it and is skipped, although its value of 100 would
  // dominate the sum.
  fill(sparse, {{1, 100.0}, {4, 2.0}, {5, -1.0}});
  EXPECT_EQ(DSIProd(&range, &sparse), 2.0 * 4.0 - 5.0);
  // All the items lie below the window, so the walk runs out of items without a product.
  fill(sparse, {{0, 1.0}, {2, 1.0}});
  EXPECT_EQ(DSIProd(&range, &sparse), 0.0);
  // Both ends of the window belong to it: 3 + 6 = 9.
  fill(sparse, {{3, 1.0}, {6, 1.0}});
  EXPECT_EQ(DSIProd(&range, &sparse), 9.0);
}

TEST(DenseMixedKernels, WalkTheSparseItemsAndTheRangeWindow) {
  DFVector dense(6);
  // The dense vector is {1, 2, 3, 4, 5, 6}, so the sparse items at 0 and 5 give 2 * 1 - 1 * 6.
  for (int k = 0; k < 6; ++k) dense[k] = k + 1.0;
  DSVector sparse(3);
  fill(sparse, {{0, 2.0}, {5, -1.0}});
  // The window covers the last two dense entries, so the product is 10 * 5 + 100 * 6.
  DRVector range(4, 5);
  range._data[0] = 10.0;
  range._data[1] = 100.0;

  EXPECT_EQ(DSIProd(&dense, &sparse), 2.0 - 6.0);
  EXPECT_EQ(DSIProd(&dense, &range), 50.0 + 600.0);
  // Changes two entries: 1 + 3 * 2 = 7 at index 0 and 6 - 3 * 1 = 3 at index 5. The next call
  // starts from these values.
  DSAdd(&dense, &sparse, 3.0);
  EXPECT_EQ(valuesOf(dense), (std::vector<double>{7.0, 2.0, 3.0, 4.0, 5.0, 3.0}));
  DSAdd(&dense, &range, -1.0);
  EXPECT_EQ(valuesOf(dense), (std::vector<double>{7.0, 2.0, 3.0, 4.0, -5.0, -97.0}));
  DSAdd(&dense, &sparse, kNaN);  // only an exact zero factor is refused
  EXPECT_TRUE(std::isnan(dense[0]));
}

TEST(DSAddSparse, MergesIntoTheFirstVector) {
  struct Case {
    // The capacity of the first vector. It does not grow, so it has to hold the indices of both
    // vectors together.
    int capacity;
    Items first, second;
    double s;
    Items sum;
  };
  // The first case ends with exactly four items in four places. Where 1 and -1 cancel at index 3,
  // the item stays with the value 0.0. In the two cases of capacity 2 the vector is full, which is
  // allowed because no new index arrives.
  const Case cases[] = {
      {4,
       {{1, 1.0}, {5, 1.0}},
       {{3, 2.0}, {5, 1.0}, {7, 1.0}},
       1.0,
       {{1, 1.0}, {3, 2.0}, {5, 2.0}, {7, 1.0}}},
      {3, {}, {{2, 1.0}, {4, -1.0}}, 3.0, {{2, 3.0}, {4, -3.0}}},
      {3, {{5, 1.0}}, {{1, 1.0}, {2, 1.0}}, 2.0, {{1, 2.0}, {2, 2.0}, {5, 1.0}}},
      {2, {{3, 1.0}, {8, 1.0}}, {{3, -1.0}}, 1.0, {{3, 0.0}, {8, 1.0}}},
      {2, {{3, 1.0}, {8, 1.0}}, {}, 1.0, {{3, 1.0}, {8, 1.0}}},
  };
  for (const Case& c : cases) {
    DSVector v1(c.capacity), v2(4);
    fill(v1, c.first);
    fill(v2, c.second);
    DSAdd(&v1, &v2, c.s);
    EXPECT_EQ(itemsOf(v1), c.sum);
  }
}

// ------------------------------------------------------------ assertions

struct DeathCase {
  // Unlike the rows of a test that spans several sources, these need no file: each message comes
  // from the one named in the loop at the end.
  const char* name;
  std::function<void()> run;
  const char* function;
  const char* condition;
};

DeathCase dsvectorCase(const char* name, std::function<void(DSVector&)> run, const char* function,
                       const char* condition) {
  // A full vector of capacity 3 holding {2, 5, 9}.
  return {name,
          [run] {
            // Built when the case runs, so that each case starts with the same full vector.
            DSVector v(3);
            fill(v, {{2, 1.0}, {5, 1.0}, {9, 1.0}});
            run(v);
          },
          function, condition};
}

TEST(SparseVectorDeathTest, PreconditionsStopWithTheirText) {
  // Shared by DSIProd and DSAdd of a dense and a sparse vector, which both check the index of an
  // item against the dense length.
  const char* inRange = "vec2->index>=0 && vec2->index<v1->_size";
  const DeathCase cases[] = {
      {"zero capacity", [] { DSVector v(0); }, "DSVector::DSVector(int)", "sz>0"},
      dsvectorCase(
          "insert into full", [](DSVector& v) { v.iseek(7, 0); }, "int DSVector::iseek(int, int)",
          "_count<_size"),
      dsvectorCase(
          "delete at count", [](DSVector& v) { v.delitem(3); }, "void DSVector::delitem(int)", "s<_count"),
      dsvectorCase(
          "delete at -1", [](DSVector& v) { v.delitem(-1); }, "void DSVector::delitem(int)", "s>=0"),
      dsvectorCase(
          "expand null", [](DSVector& v) { v.expand(nullptr); }, "void DSVector::expand(DFVector*)", "vec"),
      dsvectorCase(
          "expand beyond",
          [](DSVector& v) {
            // Length 9 ends at index 8, so the item with index 9 is the first one beyond it.
            DFVector dense(9);
            v.expand(&dense);
          },
          "void DSVector::expand(DFVector*)", "vec2->index>=0 && vec2->index<vec->_size"),
      {"reversed window", [] { DRVector v(3, 1); }, "DRVector::DRVector(int, int)", "_size>=0"},
      {"negative start", [] { DRVector v(-1, 4); }, "DRVector::DRVector(int, int)", "start>=0"},
      dsvectorCase(
          "dense sparse null", [](DSVector& v) { DSIProd(static_cast<DFVector*>(nullptr), &v); },
          "double DSIProd(DFVector*, DSVector*)", "v1 && v2"),
      dsvectorCase(
          "dense sparse beyond",
          [](DSVector& v) {
            DFVector dense(9);
            DSIProd(&dense, &v);
          },
          "double DSIProd(DFVector*, DSVector*)", inRange),
      {"dense range null",
       [] {
         DFVector d(3);
         // The cast picks the overload; a bare nullptr would fit several of them and not compile.
         DSIProd(&d, static_cast<DRVector*>(nullptr));
       },
       "double DSIProd(DFVector*, DRVector*)", "v1 && v2"},
      {"dense range beyond",
       [] {
         DFVector d(5);
         // The window 2..5 needs a dense vector of 2 + 4 = 6 values, one more than there are.
         DRVector r(2, 5);
         DSIProd(&d, &r);
       },
       "double DSIProd(DFVector*, DRVector*)", "v1->_size>=(v2->_size+v2->_start)"},
      dsvectorCase(
          "sparse sparse null", [](DSVector& v) { DSIProd(&v, static_cast<DSVector*>(nullptr)); },
          "double DSIProd(DSVector*, DSVector*)", "v1 && v2"),
      dsvectorCase(
          "range sparse null", [](DSVector& v) { DSIProd(static_cast<DRVector*>(nullptr), &v); },
          "double DSIProd(DRVector*, DSVector*)", "v1 && v2"),
      dsvectorCase(
          "range sparse beyond window",
          [](DSVector& v) {
            // Index 2 lies below the window 3..6 and is skipped, but 9 lies above it and stops the
            // call: only items in front of the window are tolerated.
            DRVector r(3, 6);
            DSIProd(&r, &v);
          },
          "double DSIProd(DRVector*, DSVector*)", "vec2->index<=v1->end()"),
      {"range range null",
       [] {
         DRVector r(0, 1);
         DSIProd(&r, static_cast<DRVector*>(nullptr));
       },
       "double DSIProd(DRVector*, DRVector*)", "v1 && v2"},
      dsvectorCase(
          "add dense sparse null", [](DSVector& v) { DSAdd(static_cast<DFVector*>(nullptr), &v, 1.0); },
          "void DSAdd(DFVector*, DSVector*, double)", "v1 && v2"),
      dsvectorCase(
          "add dense sparse zero factor before the items",
          [](DSVector& v) {
            // No item fits a length of 2, yet the message must be the one for the zero factor,
            // which is checked before the items are visited.
            DFVector dense(2);
            DSAdd(&dense, &v, 0.0);
          },
          "void DSAdd(DFVector*, DSVector*, double)", "s"),
      dsvectorCase(
          "add dense sparse beyond",
          [](DSVector& v) {
            DFVector dense(9);
            DSAdd(&dense, &v, 1.0);
          },
          "void DSAdd(DFVector*, DSVector*, double)", inRange),
      {"add dense range null",
       [] {
         DFVector d(3);
         DSAdd(&d, static_cast<DRVector*>(nullptr), 1.0);
       },
       "void DSAdd(DFVector*, DRVector*, double)", "v1 && v2"},
      {"add dense range window before zero factor",
       [] {
         // Both rules are broken here, and the window is reported. In this overload the length
         // check comes before the factor.
         DFVector d(5);
         DRVector r(2, 5);
         DSAdd(&d, &r, 0.0);
       },
       "void DSAdd(DFVector*, DRVector*, double)", "v1->_size>=(v2->_size+v2->_start)"},
      {"add dense range zero",
       [] {
         // Now the window just fits, so the zero factor is what remains to be refused.
         DFVector d(6);
         DRVector r(2, 5);
         DSAdd(&d, &r, 0.0);
       },
       "void DSAdd(DFVector*, DRVector*, double)", "s"},
      dsvectorCase(
          "add sparse sparse null", [](DSVector& v) { DSAdd(&v, static_cast<DSVector*>(nullptr), 1.0); },
          "void DSAdd(DSVector*, DSVector*, double)", "v1 && v2"),
      dsvectorCase(
          "add sparse sparse zero",
          [](DSVector& v) {
            DSVector other(1);
            // Negative zero equals zero and is refused as well, even though the other vector has
            // no items to add.
            DSAdd(&v, &other, -0.0);
          },
          "void DSAdd(DSVector*, DSVector*, double)", "s"),
      {"add sparse sparse insert into full",
       [] {
         DSVector v1(3), v2(3);
         fill(v1, {{1, 1.0}, {5, 1.0}});
         fill(v2, {{3, 2.0}, {5, 1.0}, {7, 1.0}});
         DSAdd(&v1, &v2, 1.0);  // {1, 3, 5} fit, 7 is the fourth item
       },
       "void DSAdd(DSVector*, DSVector*, double)", "v1->_count<v1->_size"},
      dsvectorCase(
          "add sparse sparse insert before into full",
          [](DSVector& v) {
            DSVector other(1);
            // Index 4 belongs between 2 and 5, so this reaches the check for an insertion in the
            // middle, while the case before it runs out of room behind the last item.
            fill(other, {{4, 1.0}});
            DSAdd(&v, &other, 1.0);
          },
          "void DSAdd(DSVector*, DSVector*, double)", "v1->_count<v1->_size"),
      {"add range range null",
       [] {
         DRVector r(0, 1);
         DSAdd(&r, static_cast<DRVector*>(nullptr), 1.0);
       },
       "void DSAdd(DRVector*, DRVector*, double)", "v1 && v2"},
      {"add range range zero",
       [] {
         // Equal, valid windows leave the factor as the only reason to stop.
         DRVector a(0, 1), b(0, 1);
         DSAdd(&a, &b, 0.0);
       },
       "void DSAdd(DRVector*, DRVector*, double)", "sc"},
  };
  for (const DeathCase& c : cases) {
    // The child process must end with the message of exactly this function and condition, so
    // stopping at some other check does not pass.
    EXPECT_DEATH(c.run(), assertionPattern("src/linalg/dvector.cpp", c.function, c.condition)) << c.name;
  }
}

}  // namespace
