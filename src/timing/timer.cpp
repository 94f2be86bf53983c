// Named timers, their registry and the timing report.
#include "timing/timer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

struct timeval timerTimeOfDay;
struct timezone timerTimeZone;

// Constant-initialised, so timers created during static initialisation of
// other units always find it in a defined state.
TimerRegistry* timerRegistry = nullptr;

namespace {

// Ticks per second of the time-of-day clock (microseconds).
const int64_t kTickFrequency = 1000000;

// Every formatted text fits this bound, terminator included.
const int kFormatBufferSize = 32;

// Size argument for snprintf: a non-positive size writes nothing.
size_t writableSize(int size) { return size > 0 ? static_cast<size_t>(size) : 0; }

double frequencyOf(const TimerRegistry* reg) { return static_cast<double>(reg->frequency); }

}  // namespace

// ---------------------------------------------------------------- Timer

Timer::Timer(TimerRegistry* reg, const char* timerName) : registry(reg), next(nullptr) {
  // Longer names are cut so that the record keeps its fixed size.
  std::strncpy(name, timerName, sizeof(name) - 1);
  name[sizeof(name) - 1] = '\0';
  reset();
}

Timer::~Timer() {
  if (registry) registry->remove(this);
}

void Timer::reset() {
  startTime = 0;
  stopTime = 0;
  lastElapsed = 0;
  minElapsed = INT64_MAX;  // any first interval is smaller
  maxElapsed = -1;         // any first interval is larger
  totalElapsed = 0;
  count = 0;
}

void Timer::stopAt(int64_t tick) {
  stopTime = tick;
  lastElapsed = stopTime - startTime;
  // A clock that went back gives no meaningful interval: keep it out of the
  // statistics but leave it visible in lastElapsed.
  if (lastElapsed < 0) return;
  totalElapsed += lastElapsed;
  ++count;
  if (lastElapsed < minElapsed) minElapsed = lastElapsed;
  if (lastElapsed > maxElapsed) maxElapsed = lastElapsed;
}

int Timer::toString(char* buf, int size) {
  const double f = frequencyOf(registry);
  return std::snprintf(buf, writableSize(size), "%s:%d:%g:%g:%g:", name, count, minElapsed / f,
                       maxElapsed / f, totalElapsed / f);
}

void Timer::print() {
  std::printf("  Timer: %s - called %d times:\n", name, count);
  if (count == 0) return;
  const double f = frequencyOf(registry);
  std::printf("    Minimum: %s\n", formatTime(minElapsed / f));
  std::printf("    Maximum: %s\n", formatTime(maxElapsed / f));
  std::printf("    Average: %s\n", formatTime((totalElapsed / f) / count));
  std::printf("    Total  : %s\n", formatTime(totalElapsed / f));
}

// -------------------------------------------------------- TimerRegistry

TimerRegistry* TimerRegistry::instance() {
  if (!timerRegistry) timerRegistry = new TimerRegistry{kTickFrequency, nullptr, nullptr};
  return timerRegistry;
}

void TimerRegistry::append(Timer* t) {
  if (!head) {
    head = t;
  } else {
    tail->next = t;
  }
  tail = t;
}

void TimerRegistry::remove(Timer* t) {
  if (!head) return;
  if (head == t) {
    head = t->next;
    if (!head) tail = nullptr;
    t->next = nullptr;
    return;
  }
  for (Timer* prev = head; prev->next; prev = prev->next) {
    if (prev->next != t) continue;
    prev->next = t->next;
    if (tail == t) tail = prev;
    t->next = nullptr;  // a detached timer must not point into the list
    return;
  }
}

TimerRegistry::~TimerRegistry() {
  // Each timer's destructor unlinks it, so the head moves on every time.
  while (head) delete head;
  // Only the process-wide registry is forgotten, so that the next use
  // creates a fresh one; any other registry leaves that pointer alone.
  if (timerRegistry == this) timerRegistry = nullptr;
}

// ------------------------------------------------------ free functions

Timer* newTimer(const char* name) {
  TimerRegistry* reg = TimerRegistry::instance();
  if (reg->frequency == 0) return nullptr;  // no tick source
  Timer* t = new Timer(reg, name);
  reg->append(t);
  return t;
}

void printTimers() {
  TimerRegistry* reg = TimerRegistry::instance();
  if (reg->frequency == 0) {
    std::puts("High Performance Timer not supported in this configuration!");
    return;
  }
  std::printf("Timing results (timer frequency= %s):\n", formatFrequency(frequencyOf(reg)));
  for (Timer* t = reg->head; t; t = t->next) t->print();
  std::puts("Done - timing results");
}

void timersToString(char* buf, int size) {
  TimerRegistry* reg = TimerRegistry::instance();
  if (size <= 0) return;
  if (reg->frequency == 0) {
    std::snprintf(buf, writableSize(size), "Timer not supported!");
    return;
  }
  int written = std::snprintf(buf, writableSize(size), "Timer:%g:", frequencyOf(reg));
  // Every entry goes right after the previous one; an entry that did not fit
  // whole was cut by snprintf and ends the text.
  for (Timer* t = reg->head; t && written < size; t = t->next) {
    buf += written;
    size -= written;
    written = t->toString(buf, size);
  }
}

const char* formatTime(double seconds) {
  static char text[kFormatBufferSize];
  if (seconds < 0.000001) {
    std::snprintf(text, sizeof(text), "%g ns", seconds * 1e9);
  } else if (seconds < 0.001) {
    std::snprintf(text, sizeof(text), "%g us", seconds * 1000000);
  } else if (seconds < 1) {
    std::snprintf(text, sizeof(text), "%g ms", seconds * 1000);
  } else {
    std::snprintf(text, sizeof(text), "%g s", seconds);  // also NaN
  }
  return text;
}

const char* formatFrequency(double hz) {
  static char text[kFormatBufferSize];
  if (hz > 1e9) {
    std::snprintf(text, sizeof(text), "%g GHz", hz / 1e9);
  } else if (hz > 1000000) {
    std::snprintf(text, sizeof(text), "%g MHz", hz / 1000000);
  } else if (hz > 1000) {
    std::snprintf(text, sizeof(text), "%g KHz", hz / 1000);
  } else {
    std::snprintf(text, sizeof(text), "%g Hz", hz);
  }
  return text;
}
