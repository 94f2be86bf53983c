// The shares of rows: consecutive, whole granules, as even as they allow.
#include <gtest/gtest.h>

#include <algorithm>

#include "distributed/process_group.h"

namespace {

// Walks the ranks in order and carries each share's end into the next one's expected start, so the
// shares together must cover all rows exactly once. The cases include uneven divisions and more
// ranks than granules.
struct ShareCase {
  int total;
  int granule;
  int ranks;
};

class RowShares : public testing::TestWithParam<ShareCase> {};

TEST_P(RowShares, CoverTheRowsInWholeGranulesAsEvenAsTheyAllow) {
  const ShareCase c = GetParam();
  // Rounds up, so a partial granule counts: 486 rows in granules of 8 make 61.
  const int granules = (c.total + c.granule - 1) / c.granule;
  int expectedFirst = 0;
  for (int rank = 0; rank < c.ranks; ++rank) {
    const RowShare share = rowShareOf(rank, c.ranks, c.total, c.granule);
    EXPECT_EQ(share.first, expectedFirst) << "rank " << rank;
    // Holds for empty shares too: with 7 rows on 2 ranks the empty one must come first, since a
    // start at 7 would fail.
    EXPECT_EQ(share.first % c.granule, 0) << "rank " << rank;
    if (share.end != c.total) {
      EXPECT_EQ(share.end % c.granule, 0) << "rank " << rank;
    }
    const int shareGranules = (share.count() + c.granule - 1) / c.granule;
    EXPECT_GE(shareGranules, granules / c.ranks) << "rank " << rank;
    // Between floor and ceiling: 61 granules on 3 ranks allow 20 or 21 each.
    EXPECT_LE(shareGranules, (granules + c.ranks - 1) / c.ranks) << "rank " << rank;
    expectedFirst = share.end;
  }
  EXPECT_EQ(expectedFirst, c.total);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowShares,
                         testing::Values(ShareCase{486, 8, 1}, ShareCase{486, 8, 2},
                                         ShareCase{486, 8, 3}, ShareCase{16, 8, 2},
                                         ShareCase{10, 8, 3}, ShareCase{7, 8, 2},
                                         ShareCase{100000, 8, 7}),
                         [](const testing::TestParamInfo<ShareCase>& info) {
                           // Test names must be unique, and the granule is not part of them.
                           return "rows" + std::to_string(info.param.total) + "_ranks" +
                                  std::to_string(info.param.ranks);
                         });

TEST(RowShares, OfARunWithoutLauncherAreAllRows) {
  const RowShare share = ownRowShare(486, 8);
  EXPECT_EQ(share.first, 0);
  EXPECT_EQ(share.end, 486);
}

}  // namespace
