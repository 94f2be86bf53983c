// Count lines, numbered blocks, counted lists and the two file loaders.
#include "readers/datareaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

const std::string kFixtures = std::string(SURFCOEF_TEST_DATA) + "/readers/";

// Lays each dipole out as six consecutive numbers, position first and then moment, so dipole
// results can be compared with plain lists of doubles. A count of 0 gives an empty vector.
std::vector<double> flatten(const Dipole* dips, int count) {
  std::vector<double> values;
  for (int k = 0; k < count; ++k) {
    const Dipole& d = dips[k];
    values.insert(values.end(), {d.x, d.y, d.z, d.qx, d.qy, d.qz});
  }
  return values;
}

// Every int is exact as a double, so integer results can be compared with == against the same kind
// of expected vector as the others.
template <typename T>
std::vector<double> asDoubles(const T* values, int count) {
  return std::vector<double>(values, values + count);
}

// "1 17" padded with blanks to a line of the given length (newline not
// counted).
std::string paddedLine(size_t length) {
  // The length must be at least 4, or resize would cut the numbers themselves. For 1022 it adds
  // 1018 blanks; with the newline that is 1023 characters, the most that fgets takes with a buffer
  // of 1024.
  std::string line = "1 17";
  line.resize(length, ' ');
  return line + "\n";
}

// Every test gets its own temporary directory for the files it writes.
class TextFiles : public testing::Test {
 protected:
  // Closes what openText opened. It runs before the fixture is destroyed, so no stream is still
  // open when dir_ goes away.
  void TearDown() override {
    for (FILE* f : open_) std::fclose(f);
  }

  // The counter gives each call a new name, file0.txt, file1.txt and so on, so files written
  // earlier in a test stay intact. Binary mode keeps the bytes as given.
  std::string writeFile(const std::string& text) {
    const std::string path = dir_.file("file" + std::to_string(written_++) + ".txt");
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
  }

  // The fixture keeps ownership of the stream: a test must not close it, or TearDown would close
  // it a second time.
  FILE* openText(const std::string& text) {
    FILE* f = std::fopen(writeFile(text).c_str(), "rb");
    EXPECT_NE(f, nullptr);
    open_.push_back(f);
    return f;
  }

 private:
  TempDir dir_;
  int written_ = 0;
  std::vector<FILE*> open_;
};

TEST_F(TextFiles, ReadCountStoresTheNumberEvenWhenItFails) {
  struct Case {
    const char* text;
    int result;
    int n;
  };
  // 4294967297 is 2^32 + 1, which cut to 32 bits would pass for a count of 1. A number that is
  // read but not positive is stored although the result is 1; text without a usable number leaves
  // the 99.
  const Case cases[] = {
      {"7\n", 0, 7},   {"  12 extra\n", 0, 12}, {"0\n", 1, 0},
      {"-3\n", 1, -3}, {"# 4\n", 1, 99},        {"", 1, 99},
      // A count beyond the int range is refused, never read as another number.
      {"4294967297\n", 1, 99}, {"-4294967297\n", 1, 99}, {"99999999999999999999\n", 1, 99},
  };
  for (const Case& c : cases) {
    // Preset anew for each case to a value that no text contains, so an untouched count differs
    // from a stored one.
    int n = 99;
    EXPECT_EQ(readCount(openText(c.text), &n), c.result) << '"' << c.text << '"';
    EXPECT_EQ(n, c.n) << '"' << c.text << '"';
  }
}

enum class BlockKind { Values, Ints, Dipoles };

// Reads a numbered block into an array of three entries preset to -7 and
// returns the result with the whole array, flattened.
int readBlock(BlockKind kind, FILE* f, int first, int count, std::vector<double>& array) {
  // Room for the largest count in the table below; a case with a larger one would let the readers
  // write past the arrays.
  const int capacity = 3;
  int result = 0;
  if (kind == BlockKind::Values) {
    double values[capacity] = {-7, -7, -7};
    result = readIndexedValues(f, values, first, count);
    array = asDoubles(values, capacity);
  } else if (kind == BlockKind::Ints) {
    int values[capacity] = {-7, -7, -7};
    result = readIndexedInts(f, values, first, count);
    array = asDoubles(values, capacity);
  } else {
    Dipole dips[capacity];
    for (Dipole& d : dips) d = Dipole{-7, -7, -7, -7, -7, -7};
    result = readIndexedDipoles(f, dips, first, count);
    array = flatten(dips, capacity);
  }
  return result;
}

TEST_F(TextFiles, NumberedBlocksKeepTheEntriesReadBeforeAFailure) {
  struct Case {
    const char* name;
    BlockKind kind;
    const char* text;
    int first;
    int count;
    int result;
    std::vector<double> stored;  // the rest of the array keeps -7
  };
  // The lines must be numbered first, first + 1 and so on. With first = 3 the second line must
  // carry 4, so "5 11" ends the read with result 1 and the array 10, -7, -7.
  const Case cases[] = {
      {"doubles numbered from 5", BlockKind::Values, "5 1.5\n6 -2.5e3\n", 5, 2, 0, {1.5, -2500}},
      {"block runs out of lines", BlockKind::Values, "5 1.5\n6 2.5\n", 5, 3, 1, {1.5, 2.5}},
      {"line with a wrong number", BlockKind::Ints, "3 10\n5 11\n", 3, 2, 1, {10}},
      {"comment line", BlockKind::Ints, "3 10\n# 4 11\n4 11\n", 3, 2, 1, {10}},
      {"blank line", BlockKind::Ints, "3 10\n\n4 11\n", 3, 2, 1, {10}},
      {"value missing", BlockKind::Values, "1 2.0\n2\n", 1, 2, 1, {2.0}},
      {"dipoles with extra fields",
       BlockKind::Dipoles,
       "0 1 2 3 4 5 6 7 tail\n1 6 5 4 3 2 1\n",
       0,
       2,
       0,
       {1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1}},
      {"count 0", BlockKind::Values, "1 2.0\n", 1, 0, 0, {}},
      {"negative count", BlockKind::Dipoles, "", 1, -2, 0, {}},
  };
  for (const Case& c : cases) {
    const int perEntry = c.kind == BlockKind::Dipoles ? 6 : 1;
    std::vector<double> expected = c.stored;
    // Fills up with the preset: {10} becomes 10, -7, -7, and the twelve values of two dipoles gain
    // six of -7. The comparison thus also catches writes beyond the entries read.
    expected.resize(3 * perEntry, -7);
    std::vector<double> array;
    FILE* f = openText(c.text);
    EXPECT_EQ(readBlock(c.kind, f, c.first, c.count, array), c.result) << c.name;
    EXPECT_EQ(array, expected) << c.name;
    // With nothing to read, the stream must not have moved at all.
    if (c.count <= 0) {
      EXPECT_EQ(std::ftell(f), 0) << c.name;
    }
  }
}

enum class ListKind { Ints, Dipoles };

TEST_F(TextFiles, ListReadersReturnAnArrayOrNothing) {
  struct Case {
    const char* name;
    ListKind kind;
    std::string text;
    std::vector<double> values;  // empty: the read fails
  };
  // Numbers past the int range are chosen to look right once cut to 32 bits: 4294967313 is 2^32 +
  // 17 and would pass for the value 17, 4294967297 for line number 1. The huge counts must end in
  // a null result too, not in an exception from the allocation.
  const Case cases[] = {
      {"integer list", ListKind::Ints, "2\n1 17\n2 42\n", {17, 42}},
      {"second line numbered 0", ListKind::Ints, "2\n0 17\n2 42\n", {}},
      {"dipole list", ListKind::Dipoles, "1\n1 0.5 -1 2e-3 0 0 1\n", {0.5, -1, 2e-3, 0, 0, 1}},
      {"dipole line with six fields", ListKind::Dipoles, "2\n1 1 2 3 4 5 6\n2 1 2 3 4 5\n", {}},
      {"extra fields", ListKind::Ints, "1 lines\n1 17 18 tail\n", {17}},
      {"count 0", ListKind::Ints, "0\n1 17\n", {}},
      {"count -3", ListKind::Dipoles, "-3\n1 1 2 3 4 5 6\n", {}},
      {"comment line", ListKind::Ints, "2\n# values\n1 17\n2 42\n", {}},
      {"runs out of lines", ListKind::Ints, "3\n1 17\n2 42\n", {}},
      {"line of 1022 characters", ListKind::Ints, "2\n" + paddedLine(1022) + "2 42\n", {17, 42}},
      // The bound of 1024 splits this line; its last piece is a line of its
      // own and carries no number.
      {"line of 1023 characters", ListKind::Ints, "2\n" + paddedLine(1023) + "2 42\n", {}},
      {"huge integer count", ListKind::Ints, "2000000000\n1 17\n2 42\n", {}},
      {"huge dipole count", ListKind::Dipoles, "2000000000\n1 1 2 3 4 5 6\n", {}},
      {"count past the int range", ListKind::Dipoles, "4294967297\n1 1 2 3 4 5 6\n", {}},
      {"line number past the int range", ListKind::Ints, "1\n4294967297 17\n", {}},
      {"value past the int range", ListKind::Ints, "1\n1 4294967313\n", {}},
  };
  for (const Case& c : cases) {
    int n = 99;
    FILE* f = openText(c.text);
    std::vector<double> values;
    if (c.kind == ListKind::Ints) {
      // The list comes from new[] and belongs to the caller. It is null on failure, which includes
      // a count of 0, so a non-null list has at least one entry.
      int* list = readIntList(f, &n);
      EXPECT_EQ(list == nullptr, c.values.empty()) << c.name;
      if (list) values = asDoubles(list, n);
      delete[] list;
    } else {
      Dipole* list = readDipoleList(f, &n);
      EXPECT_EQ(list == nullptr, c.values.empty()) << c.name;
      if (list) values = flatten(list, n);
      delete[] list;
    }
    EXPECT_EQ(values, c.values) << c.name;
    // A failed read leaves the count alone, even where the count line itself was good.
    if (c.values.empty()) {
      EXPECT_EQ(n, 99) << c.name;
    }
  }
}

TEST_F(TextFiles, ListReaderStopsAfterItsLastLine) {
  FILE* f = openText("1\n1 17\n2 42\n");
  int n = 0;
  int* list = readIntList(f, &n);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(n, 1);
  delete[] list;
  // The next line must still be unread in the stream, so a caller can go on reading whatever
  // follows the list.
  char rest[16] = "";
  ASSERT_NE(std::fgets(rest, sizeof rest, f), nullptr);
  EXPECT_STREQ(rest, "2 42\n");
}

TEST(LoadLists, ReadWholeFiles) {
  int n = 0;
  int* ints = loadIntList((kFixtures + "ints.txt").c_str(), &n);
  ASSERT_NE(ints, nullptr);
  EXPECT_EQ(asDoubles(ints, n), (std::vector<double>{5, -8, 12}));
  delete[] ints;

  Dipole* dips = loadDipoleList((kFixtures + "dipoles.txt").c_str(), &n);
  ASSERT_NE(dips, nullptr);
  EXPECT_EQ(flatten(dips, n),
            (std::vector<double>{0.1, 0.2, 0.3, 1, 0, 0, -1.5, 2.5e-2, 3, 0, 0, -1}));
  delete[] dips;
}

TEST(LoadLists, MissingFileIsReportedAndKeepsTheCount) {
  const std::string missing = kFixtures + "no_such_list.txt";
  int n = 99;
  // Fetching the captured text ends the capture, so each loader needs its own. Both report the
  // same message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadIntList(missing.c_str(), &n), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to open sensor file: No such file or directory\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadDipoleList(missing.c_str(), &n), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to open sensor file: No such file or directory\n");
  EXPECT_EQ(n, 99);
}

TEST(LoadLists, MissingArgumentsGiveNothing) {
  const std::string path = kFixtures + "ints.txt";
  int n = 99;
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadIntList(nullptr, &n), nullptr);
  // The file exists here, so the null count pointer is the only reason to refuse. Missing
  // arguments give no message, unlike a file that cannot be opened.
  EXPECT_EQ(loadIntList(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(loadDipoleList(nullptr, &n), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(n, 99);
}

TEST_F(TextFiles, LoaderOfABadFileKeepsTheCount) {
  int n = 99;
  // The count line is a valid 1, but the record is numbered 2. The count may reach the caller only
  // after the whole list has been read.
  EXPECT_EQ(loadDipoleList(writeFile("1\n2 1 2 3 4 5 6\n").c_str(), &n), nullptr);
  EXPECT_EQ(n, 99);
}

}  // namespace
