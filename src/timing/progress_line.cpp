// The progress line, its choice of updates and its clock (the wall clock),
// and the observer of a thread's loops.
#include "timing/progress_line.h"

#include <chrono>
#include <cstdio>

#include "assert/always_assert.h"

namespace {

// The steady clock counts from an unspecified start, so only the difference of two readings has a
// meaning, and a change of the system time does not disturb it.
double seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The observer of the loops this thread starts; null: none.
thread_local ProgressObserver* threadObserver = nullptr;

}  // namespace

const char kStopFailureText[] = "The computation was stopped before its end, as asked";

void ProgressObserver::tell(const char* stage, long done, long total) {
  // The flag is set once and not cleared. Relaxed order is enough because it guards no other data.
  if (!stopRequested() && !update(stage, done, total)) stop_.store(true, std::memory_order_relaxed);
}

ObservedProgress::ObservedProgress(ProgressObserver& observer) : before_(threadObserver) {
  threadObserver = &observer;
}

// Restores the previous observer, so nested scopes must end in reverse order on the same thread.
ObservedProgress::~ObservedProgress() { threadObserver = before_; }

bool progressGoesOn(const char* stage, long done, long total) {
  if (!threadObserver) return true;
  threadObserver->tell(stage, done, total);
  return !threadObserver->stopRequested();
}

bool progressStopRequested() { return threadObserver && threadObserver->stopRequested(); }

ProgressLine::ProgressLine(const char* stage, Text text, long total, const Style& style)
    : stage_(stage),
      text_(text),
      total_(total),
      style_(style),
      start_(seconds()),
      observer_(threadObserver) {
  // A step of 0 would keep the catch-up loop in reach() from advancing.
  ALWAYS_ASSERT(style.shown != Shown::kEveryInterval || style.interval > 0);
}

void ProgressLine::show(long number) {
  if (!prints()) return;
  text_(number, total_, seconds() - start_);
  if (style_.flush == Flush::kEach) std::fflush(stdout);
}

void ProgressLine::reach(long number) {
  if (observer_) observer_->tell(stage_, number, total_);
  switch (style_.shown) {
    case Shown::kEveryInterval:
      // Catches up on items the loop jumped over: with interval 10 and 0 already shown, reaching
      // 25 prints 10 and 20 and leaves next_ at 30.
      for (; next_ < total_ && next_ <= number; next_ += style_.interval) show(next_);
      return;
    case Shown::kEveryUpdate:
      show(number);
      return;
    case Shown::kQuarterly: {
      // Integer division: of a total of 10, number 3 gives 12 / 10 = 1 and number 5 gives 2. A
      // total of 0 counts as complete.
      const int quarters = total_ > 0 ? static_cast<int>(4 * number / total_) : 4;
      if (quarters <= quartersShown_) return;
      quartersShown_ = quarters;
      show(number);
      return;
    }
  }
}

void ProgressLine::finish() {
  if (observer_) observer_->tell(stage_, total_, total_);
  if (style_.close == Close::kLineEnd && prints()) std::printf("\n");
}
