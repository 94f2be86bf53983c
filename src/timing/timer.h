// Named timers and the timing report printed at exit.
//
// Every timer is listed by the one process-wide TimerRegistry, in creation
// order. Timers are created with newTimer(), belong to the registry and are
// never freed during a run; callers keep plain pointers to them.
// Ticks are microseconds of the time-of-day clock (frequency 1000000).
// Not reentrant: start/stop share one time-of-day value, and formatTime /
// formatFrequency return static buffers that the next call overwrites.
#ifndef SURFCOEF_TIMER_H
#define SURFCOEF_TIMER_H

#include <cstdint>
#include <sys/time.h>

struct TimerRegistry;

// Process-wide clock reading shared by every start() and stop().
extern struct timeval timerTimeOfDay;
extern struct timezone timerTimeZone;

inline int64_t readTicks() {
  gettimeofday(&timerTimeOfDay, &timerTimeZone);
  return static_cast<int64_t>(timerTimeOfDay.tv_sec) * 1000000 + timerTimeOfDay.tv_usec;
}

struct Timer {
  int64_t startTime;
  int64_t stopTime;
  int64_t lastElapsed;
  int64_t minElapsed;
  int64_t maxElapsed;
  int64_t totalElapsed;
  int32_t count;
  char name[64];
  TimerRegistry* registry;
  Timer* next;

  Timer(TimerRegistry* reg, const char* name);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void reset();
  void start() { startTime = readTicks(); }
  void stop() { stopAt(readTicks()); }
  // stop() with a given tick: records the interval since startTime and folds
  // it into the statistics (a negative interval is not counted).
  void stopAt(int64_t tick);
  int toString(char* buf, int size);
  void print();
};

struct TimerRegistry {
  int64_t frequency;
  Timer* head;
  Timer* tail;

  static TimerRegistry* instance();
  void append(Timer* t);
  void remove(Timer* t);
  ~TimerRegistry();
};

// The process-wide registry; null until first use.
extern TimerRegistry* timerRegistry;

Timer* newTimer(const char* name);
void printTimers();
void timersToString(char* buf, int size);
const char* formatTime(double seconds);
const char* formatFrequency(double hz);

#endif
