// matRow's shared operations (multiadd, serialize, the text body) and the
// dense row matrices matFullRowStatic and matFullRowDynamic.
#include "linalg/matrow.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <omp.h>
#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/assert_text.h"
#include "support/temp_dir.h"
#include "support/threadsafe_death_tests.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own operator new ends the process when memory
// runs out instead of throwing. These replacements go through malloc, which
// the sanitizer lets return null (allocator_may_return_null=1), so that the
// matrices see std::bad_alloc as they do in an ordinary build; the leak
// checker still tracks every block.
// Out of line, so that no call site sees free() meet a new-expression.
[[gnu::noinline]] void* operator new(std::size_t size) {
  // malloc(0) may return null, so an empty request asks for one byte; a null result then means
  // failure alone and is turned into the exception.
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// The array form goes through the single form, so it throws the same exception, and its blocks
// also come from malloc and can be freed by the deletes below.
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { std::free(block); }
// The sized forms ignore the size, since free finds the extent of a block by itself.
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#endif

namespace {

// NaN compares unequal even to itself, so expectations on it go through std::isnan or through
// Triple's operator== instead of a plain comparison.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kUnread = 7.0;  // marks entries a failed read did not reach

using Values = std::vector<std::vector<double>>;

// Writes through set, so the bounds checks of the matrix apply. The values themselves are indexed
// unchecked and must cover at least numRows() rows of numCols() entries.
void fillMatrix(matRow& m, const Values& values) {
  for (int i = 0; i < m.numRows(); ++i) {
    for (int j = 0; j < m.numCols(); ++j) m.set(i, j, values[i][j]);
  }
}

// Reads through get and takes the shape from the matrix, so values that a borrowed row holds past
// the last column do not appear in the result.
Values valuesOf(const matRow& m) {
  Values values(m.numRows(), std::vector<double>(m.numCols()));
  for (int i = 0; i < m.numRows(); ++i) {
    for (int j = 0; j < m.numCols(); ++j) values[i][j] = m.get(i, j);
  }
  return values;
}

// Copies the whole length of the vector. For a borrowed row this includes the values past the
// matrix's last column, which the overload for matrices cannot show.
std::vector<double> valuesOf(const DFVector& v) { return std::vector<double>(v._data, v._data + v._size); }

// Caller-owned rows for matFullRowDynamic: each row holds length values
// 10 * (row + 1) + column.
struct OwnedRows {
  // Owns the vectors. Each one is a separate heap object, so the pointers in table stay valid
  // while this container grows.
  std::vector<std::unique_ptr<DFVector>> vectors;
  // Non-owning pointers in row order. table.data() is what the matrix constructor takes, and the
  // matrix keeps using it, so this object has to outlive the matrix.
  std::vector<DFVector*> table;

  OwnedRows(int rows, int length) {
    for (int i = 0; i < rows; ++i) {
      vectors.push_back(std::make_unique<DFVector>(length));
      // OwnedRows(2, 4) gives {10, 11, 12, 13} and {20, 21, 22, 23}, so a value tells both its row
      // and its column.
      for (int k = 0; k < length; ++k) (*vectors.back())[k] = 10.0 * (i + 1) + k;
      table.push_back(vectors.back().get());
    }
  }
};

// The 2 x 3 matrix whose text body is kExampleText.
const Values kExample = {{1.0, 0.5, -2.0}, {1e-7, 123456789.0, 0.0}};
// Each entry is followed by a blank, the last of a row included, so every line ends in a blank and
// a line end. 123456789 is cut to six digits here.
const char kExampleText[] = "1 0.5 -2 \n1e-07 1.23457e+08 0 \n";
// What reading kExampleText gives: six significant digits survive.
const Values kExampleRead = {{1.0, 0.5, -2.0}, {1e-7, 123457000.0, 0.0}};

// ------------------------------------------------------- element access

TEST(MatFullRowStatic, NewMatrixHoldsZeros) {
  matFullRowStatic m(3, 2);
  EXPECT_EQ(m.numRows(), 3);
  EXPECT_EQ(m.numCols(), 2);
  EXPECT_EQ(valuesOf(m), Values(3, std::vector<double>(2, 0.0)));
}

TEST(MatFullRowStatic, SetAddAndClear) {
  matFullRowStatic m(2, 2);
  // The second add must see the first: 0 + 2.5 + 2.5 = 5. For entry (1, 0) an add follows a set,
  // giving -1 + 4 = 3.
  m.add(0, 0, 2.5);
  m.add(0, 0, 2.5);
  m.set(1, 0, -1.0);
  m.add(1, 0, 4.0);
  EXPECT_EQ(valuesOf(m), (Values{{5.0, 0.0}, {3.0, 0.0}}));
  m.clear();
  EXPECT_EQ(valuesOf(m), (Values{{0.0, 0.0}, {0.0, 0.0}}));
}

// ---------------------------------------------------------- row operations

TEST(MatFullRow, RowInnerProducts) {
  matFullRowStatic m(2, 3);
  fillMatrix(m, {{1.0, 2.0, 3.0}, {-1.0, 0.0, 4.0}});
  // Powers of ten keep the columns apart: row 0 gives 1 + 20 + 300 = 321, and row 1 gives -1 + 0 +
  // 400 = 399.
  double x[] = {1.0, 10.0, 100.0};
  DFVector v(3);
  v[0] = 2.0;
  v[2] = 1.0;
  EXPECT_EQ(m.iprod_row(0, x), 321.0);
  EXPECT_EQ(m.iprod_row(1, x), 399.0);
  // v is {2, 0, 1}, so row 1 gives -1 * 2 + 0 * 0 + 4 * 1 = 2. This overload needs a vector
  // exactly as long as the matrix is wide.
  EXPECT_EQ(m.iprod_row(1, v), 2.0);
  EXPECT_EQ(x[2], 100.0);  // the array is viewed, not taken over
}

TEST(MatFullRow, AddRowScalesTheRow) {
  matFullRowStatic m(2, 3);
  fillMatrix(m, {{1.0, 2.0, 3.0}, {-1.0, 0.0, 4.0}});
  // One value against three columns: with any factor other than zero the length assertion in DSAdd
  // would stop this call. The row index is still checked, as the death tests show.
  DFVector shorter(1);
  m.add_row(&shorter, 0, 0.0);  // a zero factor adds nothing and checks nothing
  EXPECT_EQ(valuesOf(shorter), (std::vector<double>{0.0}));

  // One value longer than a row. The sum covers the three columns, 2 * {1, 2, 3}, and the fourth
  // value keeps its 5.
  DFVector v(4);
  v[3] = 5.0;
  m.add_row(&v, 0, 2.0);
  EXPECT_EQ(valuesOf(v), (std::vector<double>{2.0, 4.0, 6.0, 5.0}));
  // NaN is not equal to zero, so it does not take the early way out and spreads to the entries of
  // the row.
  m.add_row(&v, 1, kNaN);
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_EQ(v[3], 5.0);
}

TEST(MatFullRowDynamic, BorrowsLongerRows) {
  // The vectors hold four values while the matrix is three columns wide, so each check below can
  // tell the matrix's width from the vector's length.
  OwnedRows rows(2, 4);
  {
    matFullRowDynamic m(2, 3, rows.table.data());
    // The matrix keeps the caller's table itself and not a copy of it, so later changes to the
    // table are seen by the matrix.
    EXPECT_EQ(m._rows, rows.table.data());
    // The -1 in the fourth place would be overwritten if expand_row copied the whole vector
    // instead of numCols() values.
    double out[4] = {-1.0, -1.0, -1.0, -1.0};
    m.expand_row(1, out);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{20.0, 21.0, 22.0, -1.0}));
    m.set(0, 2, 9.0);
    EXPECT_EQ((*rows.table[0])[2], 9.0);  // writes reach the caller's vector
    // Clearing works on the vectors and not on the columns: the values 13 and 23 in the fourth
    // place, outside the matrix, become zero too.
    m.clear();
    EXPECT_EQ(valuesOf(*rows.table[0]), std::vector<double>(4, 0.0));  // the whole length
    EXPECT_EQ(valuesOf(*rows.table[1]), std::vector<double>(4, 0.0));
  }
  // The matrix is gone by now while rows still owns the vectors. Had its destructor deleted them,
  // this would read freed memory and the owner would delete them a second time.
  EXPECT_EQ(rows.table[1]->_size, 4);  // destruction left the rows alone
}

// ---------------------------------------------------------------- multiadd

TEST(MatRow, MultiaddAddsScaledTriplesInOrder) {
  matFullRowStatic m(2, 2);
  // The position (0, 1) occurs twice, in the first and the third triple, to show that duplicates
  // add up and do not replace each other.
  int i[] = {0, 1, 0};
  int j[] = {1, 0, 1};
  double val[] = {1.0, 2.0, 3.0};
  // A count of zero leaves the matrix as it is, but the three arrays must still be non-null, which
  // the death tests check.
  m.multiadd(0, i, j, val, 5.0);
  EXPECT_EQ(valuesOf(m), (Values{{0.0, 0.0}, {0.0, 0.0}}));
  // With the factor 0.5, entry (0, 1) gets 0.5 + 1.5 = 2 and entry (1, 0) gets 1.
  m.multiadd(3, i, j, val, 0.5);
  EXPECT_EQ(valuesOf(m), (Values{{0.0, 2.0}, {1.0, 0.0}}));
}

// --------------------------------------------------------------- serialize

struct Triple {
  int i, j;
  double val;
  // Two NaNs count as equal here, so that a listed NaN can be compared with the expected triple.
  // As with plain doubles, 0.0 equals -0.0.
  bool operator==(const Triple& o) const {
    return i == o.i && j == o.j && (val == o.val || (std::isnan(val) && std::isnan(o.val)));
  }
};

// Lets a failed comparison of triples print readable values.
std::ostream& operator<<(std::ostream& os, const Triple& t) {
  return os << "(" << t.i << ", " << t.j << ", " << t.val << ")";
}

struct SerializeStep {
  // The most triples the call may store. Zero is allowed and only moves the cursor.
  int np;
  std::vector<Triple> stored;
  int si, sj;  // the cursor after the call
};

// The cursor is both input and output. After a call it stands on the next non-zero entry, not
// merely one past the last stored one: after storing (0, 1) of the sparse matrix it is (1, 2),
// skipping the zero at (0, 2). When nothing is left it is (number of rows, 0), which a further
// call does not accept as a start.
TEST(MatRow, SerializeWalksTheNonzerosWithACursor) {
  struct Walk {
    const char* name;
    Values values;
    int si, sj;  // the starting cursor
    std::vector<SerializeStep> steps;
  };
  const Values sparse = {{0.0, 4.0, 0.0}, {0.0, 0.0, -1.0}};
  // NaN counts as non-zero and -0.0 as zero. In the steps with np 0, a cursor on a zero moves
  // forward to the next non-zero, while a cursor already on one stays, so repeating such a call
  // changes nothing.
  const Walk walks[] = {
      {"one at a time", sparse, 0, 0, {{1, {{0, 1, 4.0}}, 1, 2}, {1, {{1, 2, -1.0}}, 2, 0}}},
      {"all at once", sparse, 0, 0, {{5, {{0, 1, 4.0}, {1, 2, -1.0}}, 2, 0}}},
      {"exactly all", sparse, 0, 0, {{2, {{0, 1, 4.0}, {1, 2, -1.0}}, 2, 0}}},
      {"np 0 moves onto the next", sparse, 0, 2, {{0, {}, 1, 2}, {0, {}, 1, 2}}},
      {"np 0 at a non-zero", sparse, 0, 1, {{0, {}, 0, 1}}},
      {"from mid row", sparse, 0, 2, {{3, {{1, 2, -1.0}}, 2, 0}}},
      {"all zeros", {{0.0, 0.0}, {-0.0, 0.0}}, 0, 0, {{0, {}, 2, 0}}},
      {"NaN is listed",
       {{0.0, kNaN}, {0.0, 3.0}},
       0,
       0,
       {{1, {{0, 1, kNaN}}, 1, 1}, {4, {{1, 1, 3.0}}, 2, 0}}},
  };
  for (const Walk& walk : walks) {
    // Each walk has two rows; the width is taken from its first row.
    matFullRowStatic m(2, static_cast<int>(walk.values[0].size()));
    fillMatrix(m, walk.values);
    // Declared outside the step loop, so that each call continues where the previous one stopped.
    int si = walk.si, sj = walk.sj;
    for (const SerializeStep& step : walk.steps) {
      // No step stores more than two triples, so six places leave room to read i[stored], which
      // must still be -1.
      std::vector<int> i(6, -1), j(6, -1);
      std::vector<double> val(6, 0.0);
      int stored = m.serialize(step.np, i.data(), j.data(), val.data(), si, sj);
      std::vector<Triple> triples;
      for (int k = 0; k < stored; ++k) triples.push_back({i[k], j[k], val[k]});
      EXPECT_EQ(triples, step.stored) << walk.name;
      EXPECT_EQ(i[stored], -1) << walk.name << ": nothing stored beyond the count";
      EXPECT_EQ(si, step.si) << walk.name;
      EXPECT_EQ(sj, step.sj) << walk.name;
    }
  }
}

// ----------------------------------------------------------------- memstat

TEST(MatFullRow, MemstatAddsTheMatrixAccount) {
  struct Case {
    const char* name;
    int rows, cols, rowLength;  // rowLength 0: an owning matrix
    Values values;
    // The amounts memstat is expected to add. The byte count is 16 for the matrix, 4 for each row
    // in the table, and 8 per value plus 8 for each row vector: 2 x 3 gives 16 + 2 * 4 + 2 * (3 *
    // 8 + 8) = 88.
    int entries, nonzeros, bytes;
  };
  // Borrowed rows count with their full length: two rows of four give 8 entries. fillMatrix
  // overwrites three columns and leaves 13 and 23 in the fourth, so with the 1 there are 3
  // non-zeros.
  const Case cases[] = {
      {"2 x 3 zeros", 2, 3, 0, {{0, 0, 0}, {0, 0, 0}}, 6, 0, 88},
      {"NaN counts, -0.0 does not", 2, 3, 0, {{kNaN, -0.0, 0}, {0, 0, 1.5}}, 6, 2, 88},
      {"1 x 1", 1, 1, 0, {{2.0}}, 1, 1, 16 + 4 + 16},
      {"borrowed rows of 4", 2, 3, 4, {{1, 0, 0}, {0, 0, 0}}, 8, 3, 16 + 8 + 2 * 40},
  };
  for (const Case& c : cases) {
    // Declared before the matrix, so it is destroyed after it. With a rowLength of 0 the owning
    // matrix makes its own rows and these stay unused.
    OwnedRows rows(c.rows, c.rowLength);
    std::unique_ptr<matRow> m;
    if (c.rowLength == 0) {
      m = std::make_unique<matFullRowStatic>(c.rows, c.cols);
    } else {
      m = std::make_unique<matFullRowDynamic>(c.rows, c.cols, rows.table.data());
    }
    fillMatrix(*m, c.values);
    // Different non-zero starts show that memstat adds to each counter and does not overwrite it,
    // nor mix up two of them.
    int entries = 100, nonzeros = 200, bytes = 300;
    m->memstat(entries, nonzeros, bytes);
    EXPECT_EQ(entries, 100 + c.entries) << c.name;
    EXPECT_EQ(nonzeros, 200 + c.nonzeros) << c.name;
    EXPECT_EQ(bytes, 300 + c.bytes) << c.name;
    // The 64-bit overload must report the same amounts as the int one.
    int64_t wideEntries = 0, wideNonzeros = 0, wideBytes = 0;
    m->memstat(wideEntries, wideNonzeros, wideBytes);
    EXPECT_EQ(wideEntries, c.entries) << c.name;
    EXPECT_EQ(wideNonzeros, c.nonzeros) << c.name;
    EXPECT_EQ(wideBytes, c.bytes) << c.name;
  }
}

TEST(MatFullRow, MemstatWithoutRowTableCountsTheRecordOnly) {
  OwnedRows rows(1, 2);
  matFullRowDynamic m(1, 2, rows.table.data());
  // Set after construction because the constructor refuses a null table. memstat then has no rows
  // to visit and adds just the 16 bytes of the matrix.
  m._rows = nullptr;
  int entries = 0, nonzeros = 0, bytes = 0;
  m.memstat(entries, nonzeros, bytes);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(bytes, 16);
}

// A byte figure beyond 2^31 without a huge allocation: every row of a
// borrowing matrix is the same vector of 32,768 values.
TEST(MatFullRow, MemstatBeyondTwoToThe31) {
  const int rows = 8192;
  const int cols = 32768;
  // 32,768 values take 256 KiB. This one block stands for all 8192 rows, and its single non-zero
  // is counted once per row.
  DFVector shared(cols);
  shared[0] = 1.0;
  std::vector<DFVector*> table(rows, &shared);
  matFullRowDynamic m(rows, cols, table.data());

  int64_t entries = 0, nonzeros = 0, bytes = 0;
  m.memstat(entries, nonzeros, bytes);
  // The int64_t factors keep the product out of int arithmetic. The rows give 2^31 + 65,536 bytes,
  // and the table and the matrix add 32,784, so the total is 2,147,581,968.
  const int64_t expectedBytes = 16 + 4 * int64_t{rows} + rows * (8 * int64_t{cols} + 8);
  EXPECT_EQ(entries, int64_t{rows} * cols);
  EXPECT_EQ(nonzeros, rows);
  EXPECT_EQ(bytes, expectedBytes);
  EXPECT_GT(bytes, int64_t{INT_MAX});

  // The int form narrows the same figures (the sanitizer build would stop
  // on a signed overflow).
  int narrowEntries = 0, narrowNonzeros = 0, narrowBytes = 0;
  m.memstat(narrowEntries, narrowNonzeros, narrowBytes);
  // 8192 * 32,768 is 2^28, so the entry count still fits an int; the byte count is the one that
  // does not.
  EXPECT_EQ(narrowEntries, rows * cols);
  EXPECT_EQ(narrowNonzeros, rows);
  // Narrowing keeps the low 32 bits, so the expected value is negative: 2,147,581,968 - 2^32 =
  // -2,147,385,328.
  EXPECT_EQ(narrowBytes, static_cast<int>(expectedBytes));
}

// ------------------------------------------------- allocation failure

// Lowers the soft address-space limit to what the process uses now plus
// headroom, for the lifetime of the object.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(size_t headroom) {
    getrlimit(RLIMIT_AS, &saved_);
    rlimit lowered = saved_;
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one again without privileges.
    lowered.rlim_cur = currentAddressSpace() + headroom;
    // Remembers whether the limit took effect. Without it a huge request might succeed, so a test
    // has to check active() first.
    active_ = setrlimit(RLIMIT_AS, &lowered) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
  bool active() const { return active_; }

 private:
  // Reads the VmSize line of the Linux process status, which is given in kilobytes. If the file
  // cannot be opened or has no such line the result is 0, and the limit is then the headroom
  // alone.
  static size_t currentAddressSpace() {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    size_t kilobytes = 0;
    while (status && std::fgets(line, sizeof line, status)) {
      // The number follows the seven characters of the label; strtoull skips the blanks in front
      // of it and stops at the unit.
      if (std::strncmp(line, "VmSize:", 7) == 0) kilobytes = std::strtoull(line + 7, nullptr, 10);
    }
    if (status) std::fclose(status);
    return kilobytes * 1024;
  }

  rlimit saved_;
  bool active_ = false;
};

// Memory the C library's allocator handed out as separate mappings: large
// tables live there, so a leaked one stays counted.
size_t mappedBlockBytes() { return mallinfo2().hblkhd; }

TEST(MatFullRowStatic, FailedConstructionReleasesWhatItObtained) {
  struct Case {
    const char* name;
    int rows, cols;
  };
  // Enough for the smaller blocks of the first two cases, but far below the block that each case
  // is meant to fail at.
  const size_t headroom = size_t{200} << 20;
  // The value blocks would need 2^40 * 8 bytes in the first case and about 32 GiB in the second.
  // In the third, 2^31 - 1 rows at 24 bytes each already need about 48 GiB for the views and the
  // table.
  const Case cases[] = {
      // 24 MiB of row views and their table fit, the 8 TiB of values do not.
      {"at the values, after the row views", 1 << 20, 1 << 20},
      {"at the values of few rows", 2, INT_MAX},
      {"at the row views", INT_MAX, 1},
  };
  for (const Case& c : cases) {
    // Taken before the limit is set and compared after it is lifted, so a block the failed
    // constructor kept would show as a difference.
    size_t before = mappedBlockBytes();
    bool threw = false;
    {
      // The inner scope ends the limit before the expectations run, since reporting a failure
      // needs memory itself. Leaving through the assertion below restores the limit as well.
      AddressSpaceLimit limit(headroom);
      ASSERT_TRUE(limit.active());
      try {
        matFullRowStatic m(c.rows, c.cols);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    EXPECT_TRUE(threw) << c.name;
    EXPECT_EQ(mappedBlockBytes(), before) << c.name;
  }
}

// -------------------------------------------------------------- text body

// A temporary file holding text, positioned at its start.
struct TextFile {
  // Must stay declared before file: the initializer of file asks it for the path, and it is
  // destroyed only after the destructor body has closed the file.
  TempDir dir;
  FILE* file;
  // Opened for writing and reading, and in binary mode, so that CR-LF line ends reach the reader
  // unchanged.
  explicit TextFile(const std::string& text) : file(std::fopen(dir.file("text").c_str(), "w+b")) {
    EXPECT_NE(file, nullptr) << dir.file("text");
    std::fwrite(text.data(), 1, text.size(), file);
    // C requires a repositioning between writing and reading the same stream; this also puts the
    // reader at the first byte.
    std::rewind(file);
  }
  ~TextFile() { std::fclose(file); }
  std::string contents() {
    // Also flushes what the matrix wrote through the stream, so the loop sees all of it.
    std::rewind(file);
    std::string text;
    // c is an int because EOF has to differ from each possible byte value.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
  }
};

TEST(MatRow, WriteTextGivesOneLinePerRow) {
  matFullRowStatic m(2, 3);
  fillMatrix(m, kExample);
  TextFile out("");
  EXPECT_EQ(m.write_text(out.file), 0);
  EXPECT_EQ(out.contents(), kExampleText);
}

// What the straightforward writer puts in a file: fprintf "%g " per entry
// and a line end per row.
std::string printfText(const matRow& m) {
  std::string text;
  // The longest entry, such as "-4.94066e-324 ", takes 14 characters and the terminator, so 32 are
  // enough.
  char entry[32];
  for (int i = 0; i < m.numRows(); ++i) {
    for (int j = 0; j < m.numCols(); ++j) {
      std::snprintf(entry, sizeof entry, "%g ", m.get(i, j));
      text += entry;
    }
    text += '\n';
  }
  return text;
}

// Each call writes into a new empty file, so that results of different runs cannot mix.
std::string writtenText(matRow& m) {
  TextFile out("");
  EXPECT_EQ(m.write_text(out.file), 0);
  return out.contents();
}

// Values where a shortcut of the "%g" conversion would show: signed zeros
// and NaNs, infinities, subnormals, the limits, the switches between plain
// and exponent notation, and rounding at the sixth digit, exact ties
// (rounded to even) included.
TEST(MatRow, WriteTextWritesEveryValueAsPrintfG) {
  struct Case {
    double value;
    const char* text;
  };
  // Setting the sign bit is what makes printf show "-nan" instead of "nan".
  const double negativeNaN = std::copysign(kNaN, -1.0);
  // "%g" picks the notation from the exponent after rounding: 999999.4999 stays 999999, while
  // 999999.5 rounds up to 1e+06. Likewise 0.000099999949999 gives 9.99999e-05, but 0.00009999995
  // rounds up to 0.0001.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {kNaN, "nan"},
      {negativeNaN, "-nan"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
      {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-4.94066e-324"},
      {2.2250738585072009e-308, "2.22507e-308"},  // the largest subnormal
      {std::numeric_limits<double>::min(), "2.22507e-308"},
      {std::numeric_limits<double>::max(), "1.79769e+308"},
      {-std::numeric_limits<double>::max(), "-1.79769e+308"},
      {1e-5, "1e-05"},
      {0.0001, "0.0001"},
      {0.000099999949999, "9.99999e-05"},
      {0.00009999995, "0.0001"},
      {123456.0, "123456"},
      {123456.5, "123456"},  // a tie: to the even digit
      {123457.5, "123458"},
      {999999.0, "999999"},
      {999999.4999, "999999"},
      {999999.5, "1e+06"},
      {1234565.0, "1.23456e+06"},  // a tie in exponent notation
      {1234575.0, "1.23458e+06"},
      {0.15915494309189535, "0.159155"},
      {-2.5, "-2.5"},
      {1e16, "1e+16"},
      {1e-7, "1e-07"},
      {123456789.0, "1.23457e+08"},
  };
  // One row with a column for each case, so all the conversions go through a single line of
  // output.
  matFullRowStatic m(1, sizeof cases / sizeof cases[0]);
  std::string expected;
  for (int j = 0; j < m.numCols(); ++j) {
    m.set(0, j, cases[j].value);
    expected += std::string(cases[j].text) + " ";
  }
  expected += "\n";
  // Comparing the table with snprintf first tells a wrong expectation apart from a wrong writer.
  EXPECT_EQ(printfText(m), expected);  // the table is printf's own
  EXPECT_EQ(writtenText(m), expected);
}

// A whole file, in rows of several text blocks, holds what printf writes,
// for one thread and for four.
TEST(MatRow, WriteTextOfAWholeMatrixIsPrintfsForAnyThreads) {
  struct Case {
    const char* name;
    int rows, cols;
  };
  // Blocks of 2^18 entries: the short rows fill four of them, each long row
  // is one block.
  const Case cases[] = {{"many short rows", 3000, 300}, {"rows of several blocks", 5, 200000}};
  // The thread count set below outlasts this test, so the old one is kept and put back at the end.
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    matFullRowStatic m(c.rows, c.cols);
    // The fixed start makes the same matrix on every run. It must not be zero, because the three
    // shift-and-xor steps would keep zero at zero.
    uint64_t state = 88172645463325252ULL;
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.cols; ++j) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double value;
        // A third of the columns take the raw 64 bits as a double, which can also produce NaNs,
        // infinities and subnormals.
        if (j % 3 == 0) {
          std::memcpy(&value, &state, sizeof value);  // any bit pattern
        } else {
          // Dropping 11 bits leaves 53, which a double holds exactly. The exponent runs from -70
          // to -11, so the magnitudes stay below 2^42 and need both plain and exponent notation.
          value = std::ldexp(static_cast<double>(state >> 11), -70 + static_cast<int>(state % 60));
          // The lowest bit was shifted out above, so it is free to choose the sign.
          if (state & 1) value = -value;
        }
        m.set(i, j, value);
      }
    }
    // Built once per matrix; the output of both thread counts has to equal this same text.
    const std::string expected = printfText(m);
    for (int threads : {1, 4}) {
      omp_set_num_threads(threads);
      // Compared as a bool, because EXPECT_EQ would print both texts, which run to millions of
      // characters, on a mismatch.
      EXPECT_TRUE(writtenText(m) == expected) << c.name << ", " << threads << " threads";
    }
  }
  omp_set_num_threads(saved);
}

TEST(MatRow, ReadTextFillsTheShapeItIsGiven) {
  struct Case {
    const char* name;
    std::string text;
    int rows, cols;
    // 0 when the whole shape was read, 1 when reading stopped early. Values converted before the
    // stop remain in the matrix, so both parts are checked.
    int result;
    Values values;
  };
  const std::string blanks254(254, ' ');
  const double u = kUnread;
  // After the last value of a row the rest of the line may hold white space only and must end in a
  // line end. Within a row, line ends separate values like blanks do. The two cases with long
  // blanks mark the limit: 254 blanks and the line end pass, one blank more fails.
  const Case cases[] = {
      {"2 x 3", kExampleText, 2, 3, 0, kExampleRead},
      {"2 x 2: values left on the line", kExampleText, 2, 2, 1, {{1, 0.5}, {u, u}}},
      {"3 x 2", kExampleText, 3, 2, 1, {{1, 0.5}, {u, u}, {u, u}}},
      {"3 x 3: end of file", kExampleText, 3, 3, 1, {kExampleRead[0], kExampleRead[1], {u, u, u}}},
      {"1 x 3: later lines ignored", kExampleText, 1, 3, 0, {{1, 0.5, -2}}},
      {"values split over lines", "1\n0.5\n\n-2 \n1e-07 1.23457e+08\n 0\n", 2, 3, 0, kExampleRead},
      {"CR-LF lines", "1 0.5 -2 \r\n1e-07 1.23457e+08 0 \r\n", 2, 3, 0, kExampleRead},
      {"254 trailing blanks", "5" + blanks254 + "\n6\n", 2, 1, 0, {{5}, {6}}},
      {"255 trailing blanks", "5" + blanks254 + " \n6\n", 2, 1, 1, {{5}, {u}}},
      {"other white space", "5\t\v\f\r \n6\n", 2, 1, 0, {{5}, {6}}},
      {"last row without line end", "1 2\n3 4 ", 2, 2, 1, {{1, 2}, {3, 4}}},
      {"last value at end of file", "1 2", 1, 2, 1, {{1, 2}}},
      {"text after the last value", "1 2 x\n", 1, 2, 1, {{1, 2}}},
      {"a value that does not convert", "1 two\n", 1, 2, 1, {{1, u}}},
      {"empty file", "", 1, 1, 1, {{u}}},
      {"number forms", "-1.5E+2 +0x10 inf\n", 1, 3, 0, {{-150, 16, HUGE_VAL}}},
  };
  for (const Case& c : cases) {
    matFullRowStatic m(c.rows, c.cols);
    // Reading does not change the shape, and an entry that it never reached still shows this mark
    // afterwards.
    fillMatrix(m, Values(c.rows, std::vector<double>(c.cols, kUnread)));
    TextFile in(c.text);
    EXPECT_EQ(m.read_text(in.file), c.result) << c.name;
    EXPECT_EQ(valuesOf(m), c.values) << c.name;
  }
}

TEST(MatRow, TextOperationsRefuseANullFile) {
  matFullRowStatic m(2, 3);
  fillMatrix(m, kExample);
  EXPECT_EQ(m.write_text(nullptr), 1);
  EXPECT_EQ(m.read_text(nullptr), 1);
  // The refused read must leave the earlier values in place.
  EXPECT_EQ(valuesOf(m), kExample);
}

// -------------------------------------------------------------- assertions

struct DeathCase {
  const char* name;
  // Builds its objects when it is called, inside the child process of the death test, so nothing
  // it changes reaches the other cases.
  std::function<void()> run;
  // This and the next two are compared with the assertion message, so they follow the source
  // spelling: renaming a parameter in a condition or changing a signature requires a change here
  // as well.
  const char* file;
  const char* function;
  const char* condition;
};

// Runs body on a 3 x 2 matFullRowStatic.
std::function<void()> onStatic(std::function<void(matRow&)> body) {
  // body is captured by copy, because the returned function runs long after the parameter is gone.
  return [body] {
    matFullRowStatic m(3, 2);
    body(m);
  };
}

// Runs body on a 2 x 3 matFullRowDynamic over caller rows of 4 values.
std::function<void()> onDynamic(std::function<void(matFullRowDynamic&, OwnedRows&)> body) {
  return [body] {
    // The rows come first so that they outlive the matrix. body gets them too and can shorten a
    // vector after the constructor has checked it.
    OwnedRows rows(2, 4);
    matFullRowDynamic m(2, 3, rows.table.data());
    body(m, rows);
  };
}

TEST(MatRowDeathTest, PreconditionsStopWithTheirText) {
  const char* unit = "src/linalg/matrow.cpp";
  const char* rowCheck = "row>=0 && row<_nrows";
  const char* colCheck = "j>=0 && j<_ncols";
  const char* rowIndexCheck = "i>=0 && i<_nrows";
  // The checks sit in the shared base, so the message names matFullRow even when the object is a
  // matFullRowStatic.
  const char* get = "virtual double matFullRow::get(int, int) const";
  const char* set = "virtual void matFullRow::set(int, int, double)";
  const char* add = "virtual void matFullRow::add(int, int, double)";
  const char* serialize = "virtual int matRow::serialize(int, int*, int*, double*, int&, int&)";
  const char* multiadd = "virtual void matRow::multiadd(int, int*, int*, double*, double)";
  const char* dynamic = "matFullRowDynamic::matFullRowDynamic(int, int, DFVector**)";
  // Static, so that the lambdas below can use the arrays without capturing them.
  static int ix[] = {0};
  static double vx[] = {1.0};
  // Some cases break two rules at once to fix the order of the checks: get(5, 5) and add(9, 2) are
  // out of range both ways and must report the column.
  const DeathCase cases[] = {
      {"no rows", [] { matFullRowStatic m(0, 5); }, unit, "matFullRowStatic::matFullRowStatic(int, int)",
       "rows>0 && cols>0"},
      {"negative columns", [] { matFullRowStatic m(5, -1); }, unit,
       "matFullRowStatic::matFullRowStatic(int, int)", "rows>0 && cols>0"},
      {"get row 3", onStatic([](matRow& m) { m.get(3, 0); }), unit, get, rowIndexCheck},
      {"get row -1", onStatic([](matRow& m) { m.get(-1, 0); }), unit, get, rowIndexCheck},
      {"get column 2", onStatic([](matRow& m) { m.get(0, 2); }), unit, get, colCheck},
      {"get 5, 5: column first", onStatic([](matRow& m) { m.get(5, 5); }), unit, get, colCheck},
      {"set column -1", onStatic([](matRow& m) { m.set(0, -1, 1.0); }), unit, set, colCheck},
      {"set row 3", onStatic([](matRow& m) { m.set(3, 0, 1.0); }), unit, set, rowIndexCheck},
      {"add column 2", onStatic([](matRow& m) { m.add(9, 2, 1.0); }), unit, add, colCheck},
      {"add row 3", onStatic([](matRow& m) { m.add(3, 1, 1.0); }), unit, add, rowIndexCheck},
      {"row vector shortened by its owner", onDynamic([](matFullRowDynamic& m, OwnedRows& rows) {
         // Column 2 still passes the matrix's own check, as its width stays 3. The constructor
         // compares the lengths just once, so it is the element access of the vector that stops.
         rows.table[1]->resize(2);
         m.get(1, 2);
       }),
       "src/linalg/dvector.h", "double& DFVector::operator[](int)", "i>=0 && i<_size"},
      {"iprod_row array row", onStatic([](matRow& m) {
         double x[2] = {};
         m.iprod_row(3, x);
       }),
       unit, "virtual double matFullRow::iprod_row(int, double*) const", rowCheck},
      {"iprod_row vector row", onStatic([](matRow& m) { m.iprod_row(-1, DFVector(2)); }), unit,
       "virtual double matFullRow::iprod_row(int, const DFVector&) const", rowCheck},
      {"iprod_row vector length", onStatic([](matRow& m) { m.iprod_row(0, DFVector(3)); }), unit,
       "virtual double matFullRow::iprod_row(int, const DFVector&) const", "v._size == _ncols"},
      {"iprod_row array over longer rows", onDynamic([](matFullRowDynamic& m, OwnedRows&) {
         // The array has four values, but the matrix views it with its width of 3. The row vector
         // has 4, so the length check fails: iprod_row does not accept borrowed rows longer than
         // the matrix is wide.
         double x[4] = {};
         m.iprod_row(0, x);
       }),
       "src/linalg/dvector.cpp", "double DSIProd(const DFVector*, const DFVector*)", "v1->_size>=v2->_size"},
      {"iprod_row vector over longer rows",
       onDynamic([](matFullRowDynamic& m, OwnedRows&) { m.iprod_row(0, DFVector(3)); }),
       "src/linalg/dvector.cpp", "double DSIProd(const DFVector*, const DFVector*)", "v1->_size>=v2->_size"},
      {"expand_row row", onStatic([](matRow& m) {
         double out[2];
         m.expand_row(3, out);
       }),
       unit, "virtual void matFullRow::expand_row(int, double*)", rowCheck},
      {"add_row row before zero factor", onStatic([](matRow& m) {
         DFVector v(2);
         // A zero factor would add nothing, yet row 3 must be refused first.
         m.add_row(&v, 3, 0.0);
       }),
       unit, "virtual void matFullRow::add_row(DFVector*, int, double) const", rowCheck},
      {"add_row short vector", onStatic([](matRow& m) {
         DFVector v(1);
         // The matrix leaves the length check to DSAdd, which is why the message comes from there.
         m.add_row(&v, 0, 2.0);
       }),
       "src/linalg/dvector.cpp", "void DSAdd(DFVector*, DFVector*, double)", "v1->_size>=v2->_size"},
      {"clear without table", onDynamic([](matFullRowDynamic& m, OwnedRows&) {
         m._rows = nullptr;
         m.clear();
       }),
       unit, "virtual void matFullRow::clear()", "_rows"},
      {"dynamic without table", [] { matFullRowDynamic m(2, 3, nullptr); }, unit, dynamic,
       "nr>0 && nc>0 && rows"},
      {"dynamic without columns",
       [] {
         OwnedRows rows(2, 3);
         // The rows are valid here, so the zero width alone breaks the condition.
         matFullRowDynamic m(2, 0, rows.table.data());
       },
       unit, dynamic, "nr>0 && nc>0 && rows"},
      {"dynamic row missing",
       [] {
         OwnedRows rows(2, 3);
         // Clears the table entry only; the vector is still owned by vectors. Using the second row
         // shows that the check does not end with the first.
         rows.table[1] = nullptr;
         matFullRowDynamic m(2, 3, rows.table.data());
       },
       unit, dynamic, "_rows[n]"},
      {"dynamic row too short",
       [] {
         OwnedRows rows(2, 3);
         rows.table[1]->resize(2);
         matFullRowDynamic m(2, 3, rows.table.data());
       },
       unit, dynamic, "_rows[n]->_size>=nc"},
      {"multiadd null array, np 0", onStatic([](matRow& m) { m.multiadd(0, ix, nullptr, vx, 1.0); }), unit,
       multiadd, "i && j && val"},
      {"multiadd negative count", onStatic([](matRow& m) { m.multiadd(-1, ix, ix, vx, 1.0); }), unit,
       multiadd, "np>=0"},
      {"multiadd bad triple", onStatic([](matRow& m) {
         // The first triple is valid and the second names row 3 of 3. The message comes from add,
         // since multiadd passes each triple on to it.
         int rowsOf[] = {0, 3};
         int colsOf[] = {0, 0};
         double val[] = {1.0, 1.0};
         m.multiadd(2, rowsOf, colsOf, val, 1.0);
       }),
       unit, add, rowIndexCheck},
      {"serialize null array", onStatic([](matRow& m) {
         int si = 0, sj = 0;
         m.serialize(1, nullptr, ix, vx, si, sj);
       }),
       unit, serialize, "i && j && val"},
      {"serialize negative count", onStatic([](matRow& m) {
         int si = 0, sj = 0;
         m.serialize(-1, ix, ix, vx, si, sj);
       }),
       unit, serialize, "np>=0"},
      {"serialize after the last row", onStatic([](matRow& m) {
         // (3, 0) is the cursor that a finished walk over three rows leaves, so a caller has to
         // stop there and not call again.
         int si = 3, sj = 0;
         m.serialize(1, ix, ix, vx, si, sj);
       }),
       unit, serialize, "si>=0 && si<_nrows && sj>=0 && sj<_ncols"},
      {"serialize column past the end", onStatic([](matRow& m) {
         int si = 0, sj = 2;
         m.serialize(1, ix, ix, vx, si, sj);
       }),
       unit, serialize, "si>=0 && si<_nrows && sj>=0 && sj<_ncols"},
  };
  for (const DeathCase& c : cases) {
    EXPECT_DEATH(c.run(), assertionPattern(c.file, c.function, c.condition)) << c.name;
  }
}

}  // namespace
