// The progress line and its rate from the wall clock.
#include "leadfield/progress_line.h"

#include <chrono>
#include <cstdio>

namespace {

double seconds() {
  using Clock = std::chrono::steady_clock;
  // Steady, so a change of the system time cannot bend the rate; only differences of two readings
  // mean anything.
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace

ProgressLine::ProgressLine(long total, bool terminal)
    : total_(total), terminal_(terminal), start_(seconds()) {}

void ProgressLine::print(long done, const char* end) {
  const double elapsed = seconds() - start_;
  // The mean rate since construction, not since the last update. With no time elapsed or nothing
  // done, rate and time left print as 0 instead of dividing by zero.
  const double rate = elapsed > 0.0 ? done / elapsed : 0.0;
  const double left = rate > 0.0 ? (total_ - done) / rate : 0.0;
  std::printf("Sources %ld/%ld, %.0f sources/s, %.1f s left%s", done, total_, rate, left, end);
  std::fflush(stdout);
}

void ProgressLine::update(long done) {
  if (terminal_) {
    // The spaces cover up to three characters left over from a longer previous line.
    print(done, "   \r");
    return;
  }
  // Rounded down: of 10 sources, 3 done gives 12 / 10 = 1 and prints, 4 gives 1 again and is
  // silent, 5 gives 2. An update that passes several quarters prints one line; an empty total
  // counts as complete.
  const int quarters = total_ > 0 ? static_cast<int>(4 * done / total_) : 4;
  if (quarters <= quartersPrinted_) return;
  quartersPrinted_ = quarters;
  print(done, "\n");
}

void ProgressLine::finish() {
  if (terminal_) std::printf("\n");
}
