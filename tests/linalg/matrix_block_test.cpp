// The matrix block: its rows view consecutive parts of its values, for a block
// from operator new and for one mapped from the system.
#include "linalg/matrix_block.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>

TEST(MatrixBlock, RowsViewConsecutivePartsOfTheValues) {
  struct Case {
    const char* name;
    int rows, cols;
  };
  const Case cases[] = {
      {"below a huge page", 3, 5},
      {"of several huge pages, mapped", 1000, 1001},
  };
  for (const Case& c : cases) {
    MatrixBlock block(c.rows, c.cols);
    for (int i = 0; i < c.rows; ++i) {
      ASSERT_EQ(block.rows()[i]->_size, c.cols) << c.name;
      ASSERT_EQ(block.rows()[i]->_data, block.values() + static_cast<size_t>(i) * c.cols) << c.name;
    }
    // Every value is there to be written and read back.
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.cols; ++j) block.rows()[i]->_data[j] = i * c.cols + j;
    }
    const size_t count = static_cast<size_t>(c.rows) * c.cols;
    for (size_t k = 0; k < count; k += count / 7 + 1) EXPECT_EQ(block.values()[k], k) << c.name;
    EXPECT_EQ(block.values()[count - 1], count - 1) << c.name;
  }
}

TEST(MatrixBlock, AnEmptyBlockHasRowsWithoutValues) {
  MatrixBlock block(2, 0);
  EXPECT_EQ(block.rows()[0]->_size, 0);
  EXPECT_EQ(block.rows()[1]->_size, 0);
}

TEST(MatrixBlock, ABlockBeyondTheAddressSpaceThrows) {
  EXPECT_THROW(MatrixBlock(INT_MAX, INT_MAX), std::bad_alloc);
}
