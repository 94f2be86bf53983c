// DFVector and the dense-by-dense DSIProd / DSAdd.
#include "linalg/dvector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/assert_text.h"
#include "support/threadsafe_death_tests.h"

namespace {

// NaN compares unequal even to itself, so results that hold it are checked with std::isnan and not
// with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

DFVector vectorOf(const std::vector<double>& values) {
  DFVector v(static_cast<int>(values.size()));
  for (size_t k = 0; k < values.size(); ++k) v[static_cast<int>(k)] = values[k];
  return v;
}

// For an empty vector both ends of the range are null, which gives an empty result.
std::vector<double> valuesOf(const DFVector& v) { return std::vector<double>(v._data, v._data + v._size); }

TEST(DFVector, EmptyVectorHasNoArray) {
  DFVector v(0);
  EXPECT_EQ(v._size, 0);
  EXPECT_EQ(v._data, nullptr);
  DFVector copy(v);
  EXPECT_EQ(copy._size, 0);
  EXPECT_EQ(copy._data, nullptr);
}

TEST(DFVector, NewVectorHoldsZeros) {
  DFVector v(5);
  EXPECT_EQ(valuesOf(v), std::vector<double>(5, 0.0));
}

TEST(DFVector, CopyConstructionOwnsItsArray) {
  DFVector source = vectorOf({1.0, -2.0, 3.5});
  DFVector copy(source);
  EXPECT_NE(copy._data, source._data);
  // Changing the source after the copy would show up in the copy if the two shared an array.
  source[0] = 9.0;
  EXPECT_EQ(valuesOf(copy), (std::vector<double>{1.0, -2.0, 3.5}));
}

TEST(DFVector, AssignmentTakesSizeAndValues) {
  struct Case {
    int targetSize;
    std::vector<double> source;
    // Checked only when true. False makes no claim, since an allocator may hand out the same
    // address again.
    bool reusesArray;
  };
  // In order: a shrinking target, one of equal size, one that had no array, and one that loses its
  // array.
  const Case cases[] = {
      {5, {1.0, 2.0, 3.0}, false},
      {3, {4.0, 5.0, 6.0}, true},
      {0, {7.0}, false},
      {2, {}, false},
  };
  for (const Case& c : cases) {
    DFVector target(c.targetSize);
    // Kept for comparing addresses only; the assignment may release this array, so it must not be
    // read through afterwards.
    const double* before = target._data;
    DFVector source = vectorOf(c.source);
    target = source;
    EXPECT_EQ(valuesOf(target), c.source) << "target size " << c.targetSize;
    if (c.source.empty()) {
      EXPECT_EQ(target._data, nullptr);
    } else {
      EXPECT_NE(target._data, source._data);
    }
    if (c.reusesArray) {
      EXPECT_EQ(target._data, before);
    }
  }
}

TEST(DFVector, SelfAssignmentKeepsValues) {
  DFVector v = vectorOf({1.0, 2.0});
  const double* before = v._data;
  // The reference makes this a self-assignment without naming v on both sides, which some
  // compilers warn about.
  DFVector& alias = v;
  v = alias;
  // The array must survive: releasing it before copying would destroy the very values to be
  // copied.
  EXPECT_EQ(v._data, before);
  EXPECT_EQ(valuesOf(v), (std::vector<double>{1.0, 2.0}));
}

TEST(DFVector, ResizeToTheSameSizeKeepsElements) {
  DFVector v = vectorOf({1.0, 2.0, 3.0});
  v.resize(3);
  EXPECT_EQ(valuesOf(v), (std::vector<double>{1.0, 2.0, 3.0}));
  // After a change of size only the size is checked; nothing here promises what the elements hold.
  v.resize(7);
  EXPECT_EQ(v._size, 7);
  v.resize(0);
  EXPECT_EQ(v._size, 0);
  EXPECT_EQ(v._data, nullptr);
}

TEST(DFVector, ClearAndNorm) {
  DFVector v = vectorOf({3.0, -4.0});
  EXPECT_DOUBLE_EQ(v.norm(), 5.0);
  v.clear();
  // Clearing sets the elements to zero and keeps the size of 2.
  EXPECT_EQ(valuesOf(v), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(DFVector(0).norm(), 0.0);
}

TEST(DFVector, MemstatAddsToTheCallersCounters) {
  struct Case {
    std::vector<double> values;
    // The expected increments. Bytes are 8 for each entry plus 8 for the vector itself, so 4
    // entries give 40 and none still gives 8. NaN counts as a nonzero, negative zero does not.
    int entries, nonzeros, bytes;
  };
  const Case cases[] = {
      {{0.0, 1.5, -0.0, kNaN}, 4, 2, 40},
      {{}, 0, 0, 8},
      {{-0.0, -0.0}, 2, 0, 24},
  };
  for (const Case& c : cases) {
    DFVector v = vectorOf(c.values);
    // Starting values other than zero tell adding to the counters from overwriting them.
    int entries = 10, nonzeros = 20, bytes = 30;
    v.memstat(entries, nonzeros, bytes);
    EXPECT_EQ(entries, 10 + c.entries);
    EXPECT_EQ(nonzeros, 20 + c.nonzeros);
    EXPECT_EQ(bytes, 30 + c.bytes);
    // The 64-bit overload starts from 2^40 bytes, which would be lost if the sum passed through a
    // 32-bit int.
    int64_t wideEntries = 1, wideNonzeros = 2, wideBytes = int64_t{1} << 40;
    v.memstat(wideEntries, wideNonzeros, wideBytes);
    EXPECT_EQ(wideEntries, 1 + c.entries);
    EXPECT_EQ(wideNonzeros, 2 + c.nonzeros);
    EXPECT_EQ(wideBytes, (int64_t{1} << 40) + c.bytes);
  }
}

TEST(DSIProdDense, RunsOverTheSecondOperand) {
  DFVector longer = vectorOf({1.0, 2.0, 3.0, 100.0, 1000.0});
  DFVector shorter = vectorOf({4.0, 5.0, 6.0});
  DFVector empty(0);
  // 1*4 + 2*5 + 3*6 = 32. The large tail values 100 and 1000 would show at once if the sum ran
  // past the second operand.
  EXPECT_EQ(DSIProd(&longer, &shorter), 32.0);
  EXPECT_EQ(DSIProd(&longer, &empty), 0.0);
  EXPECT_EQ(DSIProd(&empty, &empty), 0.0);
}

TEST(DSAddDense, AddsTheScaledSecondOperandOverItsLength) {
  DFVector target = vectorOf({1.0, 1.0, 1.0, 1.0, 1.0});
  DFVector addend = vectorOf({1.0, -2.0, 0.5});
  // 1 + 2*1 = 3, 1 + 2*(-2) = -3 and 1 + 2*0.5 = 2; the last two elements lie beyond the addend
  // and stay 1.
  DSAdd(&target, &addend, 2.0);
  EXPECT_EQ(valuesOf(target), (std::vector<double>{3.0, -3.0, 2.0, 1.0, 1.0}));
  // A NaN factor passes the precondition, which stops only a zero, and spreads over the addend's
  // length alone.
  DSAdd(&target, &addend, kNaN);
  EXPECT_TRUE(std::isnan(target[0]));
  EXPECT_EQ(target[3], 1.0);
}

// One call that must stop the program, with the source file, function signature and condition its
// assertion message has to name.
struct DeathCase {
  const char* name;
  std::function<void()> run;
  const char* file;
  const char* function;
  const char* condition;
};

TEST(DFVectorDeathTest, PreconditionsStopWithTheirText) {
  const char* unit = "src/linalg/dvector.cpp";
  const char* header = "src/linalg/dvector.h";
  // The signatures and conditions repeat the text of the code, so changing a parameter type or
  // rewording an assertion there means changing it here too.
  const char* dsiprod = "double DSIProd(const DFVector*, const DFVector*)";
  const char* dsadd = "void DSAdd(DFVector*, DFVector*, double)";
  const DeathCase cases[] = {
      {"negative size", [] { DFVector v(-1); }, unit, "DFVector::DFVector(int)", "sz>=0"},
      {"index -1",
       [] {
         DFVector v(3);
         v[-1] = 1.0;
       },
       header, "double& DFVector::operator[](int)", "i>=0 && i<_size"},
      {"index size",
       [] {
         DFVector v(3);
         // The first index past the end: a size of 3 allows 0 to 2.
         v[3] = 1.0;
       },
       header, "double& DFVector::operator[](int)", "i>=0 && i<_size"},
      {"const index size",
       [] {
         const DFVector v(3);
         // The const object selects the const operator, and the volatile target keeps the read
         // from being optimized away.
         volatile double x = v[3];
         (void)x;
       },
       header, "double DFVector::operator[](int) const", "i>=0 && i<_size"},
      {"const index -1",
       [] {
         const DFVector v(3);
         volatile double x = v[-1];
         (void)x;
       },
       header, "double DFVector::operator[](int) const", "i>=0 && i<_size"},
      {"iprod null",
       [] {
         DFVector v(2);
         // The cast gives the null pointer a type, so that the call resolves to the dense-by-dense
         // overload.
         DSIProd(&v, static_cast<const DFVector*>(nullptr));
       },
       unit, dsiprod, "v1 && v2"},
      {"iprod short first",
       [] {
         DFVector a(3), b(5);
         DSIProd(&a, &b);
       },
       unit, dsiprod, "v1->_size>=v2->_size"},
      {"add null",
       [] {
         DFVector v(2);
         DSAdd(nullptr, &v, 1.0);
       },
       unit, dsadd, "v1 && v2"},
      {"add short first",
       [] {
         DFVector a(3), b(5);
         // Breaks two preconditions at once, the sizes and the zero factor. The expected text is
         // that of the sizes, so their check has to come first.
         DSAdd(&a, &b, 0.0);
       },
       unit, dsadd, "v1->_size>=v2->_size"},
      {"add zero factor",
       [] {
         DFVector a(3), b(3);
         // Equal sizes leave the factor as the only broken precondition.
         DSAdd(&a, &b, 0.0);
       },
       unit, dsadd, "s"},
      {"add negative zero factor",
       [] {
         DFVector a(3), b(3);
         // Negative zero compares equal to zero and is refused in the same way.
         DSAdd(&a, &b, -0.0);
       },
       unit, dsadd, "s"},
  };
  for (const DeathCase& c : cases) {
    // EXPECT_DEATH runs the call in a child process, so the loop goes on to the next case after
    // each stop.
    EXPECT_DEATH(c.run(), assertionPattern(c.file, c.function, c.condition)) << c.name;
  }
}

}  // namespace
