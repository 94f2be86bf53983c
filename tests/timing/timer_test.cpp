// Named timers, the registry's list and the timing report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "timing/timer.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The registry's 1000000 Hz reads as 1000 KHz because formatFrequency moves to the next unit only
// above its threshold, not at it.
const char* const kReportHeader = "Timing results (timer frequency= 1000 KHz):\n";
const char* const kReportFooter = "Done - timing results\n";

// Every test starts and ends without a registry, so the timers of one test
// never show up in the report of another.
class TimerTest : public testing::Test {
 protected:
  // Deleting a null pointer does nothing, so this also works when no registry is left. It relies
  // on the registry's destruction setting timerRegistry back to null.
  void SetUp() override { delete timerRegistry; }
  void TearDown() override { delete timerRegistry; }
};

// Folds intervals of the given tick counts into t, each as one start/stop.
void runIntervals(Timer* t, const std::vector<int64_t>& intervals) {
  // Start times are written directly and stopAt() is given the end, so the results are exact and
  // do not depend on the real clock.
  int64_t tick = 1000;
  for (int64_t interval : intervals) {
    t->startTime = tick;
    t->stopAt(tick + interval);
    // The starts lie further apart than the longest interval used here, 2500000 ticks, so the
    // intervals follow each other without overlap. The gaps are not measured.
    tick += 10000000;
  }
}

// The statistics of a timer that has measured nothing.
void expectInitialStatistics(const Timer* t) {
  EXPECT_EQ(t->startTime, 0);
  EXPECT_EQ(t->stopTime, 0);
  EXPECT_EQ(t->lastElapsed, 0);
  // Every interval that counts is below INT64_MAX and above -1, so the first one replaces both
  // extremes, even when it is 0 ticks long.
  EXPECT_EQ(t->minElapsed, INT64_MAX);
  EXPECT_EQ(t->maxElapsed, -1);
  EXPECT_EQ(t->totalElapsed, 0);
  EXPECT_EQ(t->count, 0);
}

// Captures the report on the whole registry, which printTimers() creates if there is none.
std::string printedReport() {
  CaptureStdout();
  printTimers();
  return GetCapturedStdout();
}

std::string printedBlock(Timer* t) {
  CaptureStdout();
  t->print();
  return GetCapturedStdout();
}

// Follows the links from the head, so the order is that of the list. The registry must exist.
std::vector<std::string> listedNames() {
  std::vector<std::string> names;
  for (Timer* t = timerRegistry->head; t; t = t->next) names.push_back(t->name);
  return names;
}

// ------------------------------------------------------------ statistics

TEST_F(TimerTest, NewTimerStartsWithInitialStatistics) {
  Timer* t = newTimer("Fill Matrix");
  EXPECT_EQ(t->registry, timerRegistry);
  EXPECT_EQ(t->next, nullptr);
  expectInitialStatistics(t);
}

TEST_F(TimerTest, StopFoldsAcceptedIntervalsAndDropsNegativeOnes) {
  Timer* t = newTimer("t");
  runIntervals(t, {1500, 700, 1500});
  EXPECT_EQ(t->count, 3);
  EXPECT_EQ(t->minElapsed, 700);
  EXPECT_EQ(t->maxElapsed, 1500);
  // 1500 + 700 + 1500 ticks.
  EXPECT_EQ(t->totalElapsed, 3700);

  // The clock went back: the interval is recorded but not counted.
  t->startTime = 5000;
  t->stopAt(4000);
  EXPECT_EQ(t->stopTime, 4000);
  // 4000 - 5000: the last interval keeps its sign, while the count, extremes and total stay as
  // they were.
  EXPECT_EQ(t->lastElapsed, -1000);
  EXPECT_EQ(t->count, 3);
  EXPECT_EQ(t->minElapsed, 700);
  EXPECT_EQ(t->maxElapsed, 1500);
  EXPECT_EQ(t->totalElapsed, 3700);
}

// With nothing counted before, a negative interval must not become the minimum either: the
// starting extremes stay in place.
TEST_F(TimerTest, NegativeFirstIntervalLeavesInitialStatistics) {
  Timer* t = newTimer("t");
  t->startTime = 10;
  t->stopAt(9);
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(t->minElapsed, INT64_MAX);
  EXPECT_EQ(t->maxElapsed, -1);
  EXPECT_EQ(t->totalElapsed, 0);
}

TEST_F(TimerTest, ZeroTickIntervalIsCounted) {
  Timer* t = newTimer("t");
  runIntervals(t, {0});
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->minElapsed, 0);
  EXPECT_EQ(t->maxElapsed, 0);
}

TEST_F(TimerTest, ResetRestoresInitialStatistics) {
  Timer* t = newTimer("t");
  runIntervals(t, {1500, 700});
  t->reset();
  expectInitialStatistics(t);
  EXPECT_STREQ(t->name, "t");
}

TEST_F(TimerTest, StartAndStopReadTheSharedClock) {
  Timer* t = newTimer("t");
  t->start();
  // The clock's last reading stays in timerTimeOfDay, and stop() overwrites it, so the start has
  // to be checked before stopping. A tick is a microsecond; the seconds are widened to 64 bits
  // before they are multiplied.
  EXPECT_EQ(t->startTime,
            static_cast<int64_t>(timerTimeOfDay.tv_sec) * 1000000 + timerTimeOfDay.tv_usec);
  t->stop();
  EXPECT_EQ(t->stopTime,
            static_cast<int64_t>(timerTimeOfDay.tv_sec) * 1000000 + timerTimeOfDay.tv_usec);
  EXPECT_EQ(t->lastElapsed, t->stopTime - t->startTime);
}

TEST_F(TimerTest, NameIsCutToSixtyThreeCharacters) {
  const std::string exact(63, 'a');
  // The digits follow the 63rd character, so a cut made too late would show them in the name.
  const std::string longName = std::string(63, 'b') + "1234567";  // 70 characters
  EXPECT_EQ(std::string(newTimer(exact.c_str())->name), exact);
  EXPECT_EQ(std::string(newTimer(longName.c_str())->name), longName.substr(0, 63));
}

// ---------------------------------------------------------------- report

struct BlockCase {
  const char* label;
  // In ticks of a microsecond; each is run as one start and stop.
  std::vector<int64_t> intervals;
  const char* block;
};

TEST_F(TimerTest, PrintWritesTheTimersBlock) {
  // At 1000000 ticks a second, 1500 ticks are 0.0015 s, printed as 1.5 ms; the average of 1500 and
  // 700 is 1100 ticks, or 1.1 ms. A timer without a counted interval prints its heading alone, as
  // there is no average over zero calls.
  const BlockCase cases[] = {
      {"never stopped", {}, "  Timer: t - called 0 times:\n"},
      {"one 2500000-tick interval",
       {2500000},
       "  Timer: t - called 1 times:\n"
       "    Minimum: 2.5 s\n"
       "    Maximum: 2.5 s\n"
       "    Average: 2.5 s\n"
       "    Total  : 2.5 s\n"},
      {"1500 and 700 ticks",
       {1500, 700},
       "  Timer: t - called 2 times:\n"
       "    Minimum: 700 us\n"
       "    Maximum: 1.5 ms\n"
       "    Average: 1.1 ms\n"
       "    Total  : 2.2 ms\n"},
      {"one 0-tick interval",
       {0},
       "  Timer: t - called 1 times:\n"
       "    Minimum: 0 ns\n"
       "    Maximum: 0 ns\n"
       "    Average: 0 ns\n"
       "    Total  : 0 ns\n"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The timers of earlier cases are still listed under the same name, but print() writes only
    // its own block.
    Timer* t = newTimer("t");
    runIntervals(t, c.intervals);
    EXPECT_EQ(printedBlock(t), c.block);
  }
}

TEST_F(TimerTest, ReportListsEveryTimerInCreationOrderEvenWithOneName) {
  Timer* first = newTimer("Fill Matrix");
  Timer* never = newTimer("Compute Inner Matrix");
  Timer* second = newTimer("Fill Matrix");
  runIntervals(first, {2500000});
  runIntervals(second, {1500, 700});
  // Asking twice for one name gives two timers: names are not looked up, and the statistics are
  // not merged.
  ASSERT_NE(first, second);
  ASSERT_NE(never, nullptr);

  EXPECT_EQ(printedReport(), std::string(kReportHeader) +
                                 "  Timer: Fill Matrix - called 1 times:\n"
                                 "    Minimum: 2.5 s\n"
                                 "    Maximum: 2.5 s\n"
                                 "    Average: 2.5 s\n"
                                 "    Total  : 2.5 s\n"
                                 "  Timer: Compute Inner Matrix - called 0 times:\n"
                                 "  Timer: Fill Matrix - called 2 times:\n"
                                 "    Minimum: 700 us\n"
                                 "    Maximum: 1.5 ms\n"
                                 "    Average: 1.1 ms\n"
                                 "    Total  : 2.2 ms\n" +
                                 kReportFooter);
}

TEST_F(TimerTest, ReportWithoutRegistryCreatesAnEmptyOne) {
  ASSERT_EQ(timerRegistry, nullptr);
  // Printing creates the missing registry, so the header can state a frequency even though no
  // timer was ever made.
  EXPECT_EQ(printedReport(), std::string(kReportHeader) + kReportFooter);
  ASSERT_NE(timerRegistry, nullptr);
  EXPECT_EQ(timerRegistry->frequency, 1000000);
}

// ------------------------------------------------------- compact summary

TEST_F(TimerTest, ToStringOfNeverStoppedTimer) {
  Timer* t = newTimer("Compute Coefficient Matrix");
  // The fields are name, count, minimum, maximum and total, the times in seconds. The untouched
  // extremes show through: INT64_MAX ticks are 9.22337e+12 s and -1 tick is -1e-06 s.
  const std::string expected = "Compute Coefficient Matrix:0:9.22337e+12:-1e-06:0:";
  char buf[128];
  EXPECT_EQ(t->toString(buf, sizeof(buf)), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(buf), expected);
}

TEST_F(TimerTest, ToStringIsBoundedButReturnsTheFullLength) {
  Timer* t = newTimer("t");
  runIntervals(t, {1500, 700});
  char buf[6] = "#####";
  // A size of 4 leaves room for three characters and the terminator, yet the result is the full
  // length of 25, from which a caller can tell that the text was cut.
  EXPECT_EQ(t->toString(buf, 4), static_cast<int>(std::string("t:2:0.0007:0.0015:0.0022:").size()));
  EXPECT_STREQ(buf, "t:2");
  EXPECT_EQ(buf[4], '#');
  // With size 0 not even a terminator is written, so the earlier text remains.
  EXPECT_EQ(t->toString(buf, 0), 25);
  EXPECT_STREQ(buf, "t:2");
}

TEST_F(TimerTest, TimersToStringJoinsFrequencyAndEveryTimer) {
  runIntervals(newTimer("A"), {1500});
  newTimer("B");
  char buf[128];
  timersToString(buf, sizeof(buf));
  // Each timer's text ends in a colon, so the next one follows without a further separator.
  EXPECT_STREQ(buf, "Timer:1e+06:A:1:0.0015:0.0015:0.0015:B:0:9.22337e+12:-1e-06:0:");
}

// Whatever the size, the text is the first size-1 characters of the whole
// summary and nothing past the bound is touched (size 5 gives "Time").
TEST_F(TimerTest, TimersToStringStopsAtTheBound) {
  runIntervals(newTimer("A"), {1500});
  newTimer("B");
  const std::string full = "Timer:1e+06:A:1:0.0015:0.0015:0.0015:B:0:9.22337e+12:-1e-06:0:";
  const std::string aEnd = "Timer:1e+06:A:1:0.0015:0.0015:0.0015:";
  // "Timer:1e+06:" has 12 characters: size 12 loses its colon, 13 just holds it and 14 adds the
  // "A". The last four sizes do the same at the end of A's text and at the end of the whole.
  const int sizes[] = {1, 5, 12, 13, 14, 20, static_cast<int>(aEnd.size()),
                       static_cast<int>(aEnd.size()) + 1, static_cast<int>(full.size()),
                       static_cast<int>(full.size()) + 1};
  for (int size : sizes) {
    SCOPED_TRACE(size);
    // Eight characters more than the full text, so that a write past the bound lands in the string
    // and shows up as a missing '#'.
    std::string buf(full.size() + 8, '#');
    timersToString(&buf[0], size);
    const std::string expected = full.substr(0, size - 1);
    // One character more than the text is compared, so the terminator must follow it directly.
    EXPECT_EQ(buf.substr(0, expected.size() + 1), expected + '\0');
    EXPECT_EQ(buf.find_first_not_of('#', size), std::string::npos);
  }
}

TEST_F(TimerTest, TimersToStringWithoutRoomWritesNothing) {
  newTimer("A");
  // A negative size counts as no room; it must not turn into a huge unsigned bound.
  for (int size : {0, -3}) {
    SCOPED_TRACE(size);
    char buf[4] = "###";
    timersToString(buf, size);
    EXPECT_STREQ(buf, "###");
  }
}

// ------------------------------------------------------------ formatting

TEST(FormatTime, PicksTheLargestUnitBelowTheValue) {
  // A value equal to a unit already uses it: 0.001 is "1 ms". Zero and negative values end up in
  // nanoseconds, so -0.5 gives -5e+08 ns. NaN compares false with everything and comes out in
  // seconds. Six significant digits are kept, hence 12345.7.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0 ns"},        {5e-10, "0.5 ns"},    {0.000001, "1 us"},  {0.0007, "700 us"},
      {0.001, "1 ms"},    {0.0011, "1.1 ms"},   {1, "1 s"},          {2.5, "2.5 s"},
      {12345.678, "12345.7 s"}, {-0.5, "-5e+08 ns"}, {std::nan(""), "nan s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_STREQ(formatTime(c.seconds), c.text);
  }
}

TEST(FormatFrequency, UsesStrictComparisons) {
  // Unlike times, a frequency equal to a unit stays in the smaller one: 1000000 is "1000 KHz",
  // while 1000001 is in MHz and rounds to "1" at six digits.
  const struct {
    double hz;
    const char* text;
  } cases[] = {
      {1000000, "1000 KHz"}, {1000, "1000 Hz"},    {2500000000.0, "2.5 GHz"},
      {1e9, "1000 MHz"},     {1000001, "1 MHz"},   {1500, "1.5 KHz"},
      {0, "0 Hz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    EXPECT_STREQ(formatFrequency(c.hz), c.text);
  }
}

TEST(FormatTime, ReturnsItsOwnBufferSeparateFromFrequency) {
  const char* time = formatTime(1);
  const char* freq = formatFrequency(1);
  // The second call reuses the buffer, so the text that time points to changes from "1 s" to "2
  // s". A caller must use or copy a result before the next call of the same function.
  EXPECT_EQ(formatTime(2), time);
  EXPECT_NE(time, freq);
  EXPECT_STREQ(time, "2 s");
  EXPECT_STREQ(freq, "1 Hz");
}

// -------------------------------------------------------------- registry

TEST_F(TimerTest, InstanceCreatesOneRegistry) {
  ASSERT_EQ(timerRegistry, nullptr);
  TimerRegistry* reg = TimerRegistry::instance();
  EXPECT_EQ(reg, timerRegistry);
  EXPECT_EQ(reg->frequency, 1000000);
  EXPECT_EQ(reg->head, nullptr);
  EXPECT_EQ(reg->tail, nullptr);
  // A second call returns the existing registry, so timers made at different places share one
  // list.
  EXPECT_EQ(TimerRegistry::instance(), reg);
}

TEST_F(TimerTest, NewTimerAppendsAtTheTail) {
  Timer* a = newTimer("a");
  EXPECT_EQ(timerRegistry->head, a);
  EXPECT_EQ(timerRegistry->tail, a);
  Timer* b = newTimer("b");
  EXPECT_EQ(timerRegistry->head, a);
  EXPECT_EQ(timerRegistry->tail, b);
  // The old tail must be linked to the new timer as well as the tail pointer moved, or the walk
  // from the head would miss it.
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
}

TEST_F(TimerTest, TimerConstructionDoesNotLinkIt) {
  Timer* listed = newTimer("listed");
  // The constructor only stores the registry; joining the list is newTimer's work. A loose timer
  // therefore appears in no report.
  Timer loose(TimerRegistry::instance(), "loose");
  EXPECT_EQ(loose.registry, timerRegistry);
  EXPECT_EQ(listedNames(), std::vector<std::string>{"listed"});
  EXPECT_EQ(timerRegistry->tail, listed);
}

struct RemoveCase {
  // 0 removes the head, 1 the middle and 2 the tail; only the last has to move the tail back, to
  // "b".
  int index;  // of the timer removed among a, b, c
  std::vector<std::string> left;
  const char* tail;
};

TEST_F(TimerTest, RemoveUnlinksHeadMiddleOrTail) {
  const RemoveCase cases[] = {
      {0, {"b", "c"}, "c"},
      {1, {"a", "c"}, "c"},
      {2, {"a", "b"}, "b"},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.index);
    // Starts each case with an empty list, without the timers left by the case before.
    delete timerRegistry;
    Timer* timers[] = {newTimer("a"), newTimer("b"), newTimer("c")};
    // Removing unlinks the timer but does not destroy it, so it can still be read below and has to
    // be deleted here.
    timerRegistry->remove(timers[c.index]);
    EXPECT_EQ(listedNames(), c.left);
    EXPECT_STREQ(timerRegistry->tail->name, c.tail);
    EXPECT_EQ(timerRegistry->tail->next, nullptr);
    EXPECT_EQ(timers[c.index]->next, nullptr);
    // Appending after a removal must follow the new tail.
    newTimer("d");
    EXPECT_EQ(listedNames().back(), "d");
    delete timers[c.index];  // unlinked already: its destruction is harmless
  }
}

TEST_F(TimerTest, RemoveOfTheOnlyTimerEmptiesTheList) {
  Timer* only = newTimer("only");
  timerRegistry->remove(only);
  EXPECT_EQ(timerRegistry->head, nullptr);
  EXPECT_EQ(timerRegistry->tail, nullptr);
  delete only;
  // Head and tail must both have been cleared: a stale tail would take the new timer and leave the
  // head null.
  Timer* again = newTimer("again");
  EXPECT_EQ(timerRegistry->head, again);
  EXPECT_EQ(timerRegistry->tail, again);
}

TEST_F(TimerTest, RemoveOfAnAbsentTimerChangesNothing) {
  Timer* a = newTimer("a");
  Timer* b = newTimer("b");
  // Knows the registry but was never linked, so the search runs through the whole list without a
  // match.
  Timer absent(timerRegistry, "absent");
  timerRegistry->remove(&absent);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(timerRegistry->head, a);
  EXPECT_EQ(timerRegistry->tail, b);

  TimerRegistry empty{1000000, nullptr, nullptr};
  // Here the timer is on another list; its link to b must survive the call.
  empty.remove(a);
  EXPECT_EQ(empty.head, nullptr);
  EXPECT_EQ(a->next, b);
}

TEST_F(TimerTest, DestroyingATimerUnlinksIt) {
  newTimer("a");
  // Destruction takes the timer off the list by itself, so a and c are joined and no link to freed
  // memory remains.
  delete newTimer("b");
  newTimer("c");
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(TimerTest, DestroyingTheRegistryLetsTheNextUseStartAfresh) {
  newTimer("old");
  delete timerRegistry;
  // The global pointer is cleared on destruction; newTimer below then makes a new registry instead
  // of using the deleted one.
  EXPECT_EQ(timerRegistry, nullptr);
  newTimer("new");
  EXPECT_EQ(listedNames(), std::vector<std::string>{"new"});
}

// ------------------------------------------------- no tick source (0 Hz)

TEST_F(TimerTest, ZeroFrequencyRefusesTimersAndReports) {
  Timer* existing = newTimer("existing");
  // Set after the first timer was made, to show that a frequency of 0 refuses new timers but
  // leaves listed ones alone.
  timerRegistry->frequency = 0;

  // Callers can get null from newTimer and must check for it when there may be no tick source.
  EXPECT_EQ(newTimer("refused"), nullptr);
  EXPECT_EQ(listedNames(), std::vector<std::string>{"existing"});
  EXPECT_EQ(printedReport(), "High Performance Timer not supported in this configuration!\n");

  char buf[32];
  timersToString(buf, sizeof(buf));
  EXPECT_STREQ(buf, "Timer not supported!");
  // The message obeys the bound like the summary does: size 5 gives four characters and the
  // terminator.
  timersToString(buf, 5);
  EXPECT_STREQ(buf, "Time");

  // The frequency is looked at on each call, so the report works again at once, with the timer
  // that was kept.
  timerRegistry->frequency = 1000000;
  EXPECT_EQ(printedReport(), std::string(kReportHeader) + "  Timer: existing - called 0 times:\n" +
                                 kReportFooter);
  EXPECT_EQ(existing->registry, timerRegistry);
}

}  // namespace
