// The progress line, its choice of updates and its clock (the wall clock).
#include "timing/progress_line.h"

#include <chrono>
#include <cstdio>

#include "assert/always_assert.h"

namespace {

double seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace

ProgressLine::ProgressLine(Text text, long total, const Style& style)
    : text_(text), total_(total), style_(style), start_(seconds()) {
  ALWAYS_ASSERT(style.shown != Shown::kEveryInterval || style.interval > 0);
}

void ProgressLine::show(long number) {
  text_(number, total_, seconds() - start_);
  if (style_.flush == Flush::kEach) std::fflush(stdout);
}

void ProgressLine::reach(long number) {
  switch (style_.shown) {
    case Shown::kEveryInterval:
      for (; next_ < total_ && next_ <= number; next_ += style_.interval) show(next_);
      return;
    case Shown::kEveryUpdate:
      show(number);
      return;
    case Shown::kQuarterly: {
      const int quarters = total_ > 0 ? static_cast<int>(4 * number / total_) : 4;
      if (quarters <= quartersShown_) return;
      quartersShown_ = quarters;
      show(number);
      return;
    }
  }
}

void ProgressLine::finish() {
  if (style_.close == Close::kLineEnd) std::printf("\n");
}
