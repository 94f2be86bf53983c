// The progress line: which updates it shows, and what closes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "timing/progress_line.h"

namespace {

using Line = ProgressLine;

// The callback each Line gets for showing one update. The carriage return without a line end keeps
// updates apart from the "\n" that closes a line, so an expected string shows which of the two was
// printed. The seconds vary from run to run and are only checked not to be negative.
void printNumber(long number, long total, double seconds) {
  EXPECT_GE(seconds, 0.0);
  std::printf("%ld/%ld\r", number, total);
}

struct Case {
  const char* name;
  Line::Style style;
  long total;
  // Passed to reach() one by one, in this order; a number may repeat, equal the total or skip over
  // others.
  std::vector<long> reached;
  std::string expected;  // after finish()
};

// In "interval" the step is 25: 3 prints nothing, 51 prints both 25 and 50, and 60 prints nothing.
// In "quarterly" the marks of 10 lie at 2.5, 5, 7.5 and 10: 3 is the first number past 2.5, 6
// passes no new mark, and 10 passes the last two at once.
const Case kCases[] = {
    // Every item due by a jump, each once, in order; none at or past the total.
    {"interval", {Line::Shown::kEveryInterval, 25, Line::Flush::kEach, Line::Close::kLineEnd}, 60,
     {0, 3, 51, 60, 60}, "0/60\r25/60\r50/60\r\n"},
    {"every_item", {Line::Shown::kEveryInterval, 1, Line::Flush::kNone, Line::Close::kNothing}, 3,
     {0, 1, 2}, "0/3\r1/3\r2/3\r"},
    {"every_update", {Line::Shown::kEveryUpdate, 1, Line::Flush::kEach, Line::Close::kLineEnd}, 10,
     {4, 8, 8, 10}, "4/10\r8/10\r8/10\r10/10\r\n"},
    // One line for a jump over two quarters.
    {"quarterly", {Line::Shown::kQuarterly, 1, Line::Flush::kEach, Line::Close::kNothing}, 10,
     {1, 2, 3, 5, 6, 10}, "3/10\r5/10\r10/10\r"},
    {"nothing_reached", {Line::Shown::kEveryUpdate, 1, Line::Flush::kEach, Line::Close::kLineEnd},
     5, {}, "\n"},
};

class ProgressLineCase : public testing::TestWithParam<Case> {};

TEST_P(ProgressLineCase, ShowsTheDueUpdatesAndClosesAsItsStyleSays) {
  const Case& c = GetParam();
  testing::internal::CaptureStdout();
  Line line("count", printNumber, c.total, c.style);
  for (long number : c.reached) line.reach(number);
  line.finish();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Styles, ProgressLineCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Names each test after its case instead of its index; gtest wants
                           // these names unique and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(ProgressLine, RefusesAnIntervalOfZero) {
  const Line::Style never = {Line::Shown::kEveryInterval, 0, Line::Flush::kNone,
                             Line::Close::kNothing};
  // The pattern is matched against what the dying child writes to its standard error, so the
  // failed condition must be named there.
  EXPECT_DEATH(Line("count", printNumber, 5, never), "style.interval > 0");
}

// Records what it hears, shows the lines or not, and asks to stop at a
// number.
class Recorder : public ProgressObserver {
 public:
  // A stopAt of -1 matches no number these tests report, so such a recorder never asks to stop.
  Recorder(bool lines, long stopAt) : lines_(lines), stopAt_(stopAt) {}
  bool printsLines() const override { return lines_; }
  std::string heard;

 protected:
  bool update(const char* stage, long done, long total) override {
    heard += std::string(stage) + " " + std::to_string(done) + "/" + std::to_string(total) + ";";
    // False asks for the stop. The update is recorded first, so the one that stops is still heard.
    return done != stopAt_;
  }

 private:
  bool lines_;
  long stopAt_;
};

const Line::Style kEveryUpdate = {Line::Shown::kEveryUpdate, 1, Line::Flush::kEach,
                                  Line::Close::kLineEnd};

TEST(ObservedProgress, HearsEveryUpdateAndTheEndInPlaceOfTheLine) {
  Recorder recorder(false, -1);
  testing::internal::CaptureStdout();
  {
    ObservedProgress observed(recorder);
    Line line("count", printNumber, 4, kEveryUpdate);
    line.reach(1);
    line.reach(3);
    // Reports 4/4 to the observer although reach() got no further than 3.
    line.finish();
    EXPECT_FALSE(line.stopped());
    // Reaches the same observer without any Line, which is why "step 0/1" ends what was heard.
    EXPECT_TRUE(progressGoesOn("step", 0, 1));
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(recorder.heard, "count 1/4;count 3/4;count 4/4;step 0/1;");
}

TEST(ObservedProgress, AStopIsKeptAndTheLineGoesOnPrinting) {
  Recorder recorder(true, 2);
  testing::internal::CaptureStdout();
  ObservedProgress observed(recorder);
  Line line("count", printNumber, 4, kEveryUpdate);
  line.reach(1);
  line.reach(2);
  EXPECT_TRUE(line.stopped());
  // After the stop this only closes the printed line; the observer is not told of 4/4.
  line.finish();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1/4\r2/4\r\n");
  EXPECT_EQ(recorder.heard, "count 1/4;count 2/4;");  // nothing after the stop
  EXPECT_TRUE(progressStopRequested());
  EXPECT_FALSE(progressGoesOn("step", 0, 1));
}

// A line takes its observer when it is constructed. This recorder would stop at 0, so reach(0)
// would show it at once if the line looked for an observer later.
TEST(ObservedProgress, ALineMadeWithoutAnObserverNeverStops) {
  Line line("count", printNumber, 4, kEveryUpdate);
  testing::internal::CaptureStdout();
  Recorder recorder(false, 0);
  ObservedProgress observed(recorder);  // after the line was made
  line.reach(0);
  line.finish();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0/4\r\n");
  EXPECT_FALSE(line.stopped());
  EXPECT_EQ(recorder.heard, "");
}

}  // namespace
