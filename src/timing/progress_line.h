// The progress of a long loop, told on one line of standard output that
// this object alone writes and closes. The loop gives the text of an update
// in its own format; a text that ends in a carriage return is rewritten in
// place by the next one, and finish() closes the line with one line end, or
// leaves it to the next message where that is to rewrite it. A log's text
// ends in a line end instead, printed once per quarter of the work, so that
// a log holds a few lines, not one per update.
//
// A caller that runs the library in its own program (the Python package)
// observes the loops of a thread instead (ObservedProgress): its observer
// hears of every update by the loop's stage name, may keep the line from
// printing, and may ask the loop to stop, which the loop then does at its
// next update and reports as a failure (stopFailureText). Without an
// observer the line prints as above and no loop stops.
//
// Not synchronised: the threads of a loop update it from one thread, or
// under a critical section.
#ifndef SURFCOEF_TIMING_PROGRESS_LINE_H
#define SURFCOEF_TIMING_PROGRESS_LINE_H

#include <atomic>

// Hears of the progress of the loops of the threads it observes.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // Whether the loops' progress lines are printed as well.
  virtual bool printsLines() const = 0;
  // The loop of stage has come to done of total, told from any thread of
  // the loop, one update at a time. Once asked to stop it is told nothing
  // more.
  void tell(const char* stage, long done, long total);
  // Whether an update asked the loops to stop.
  bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

 protected:
  // One update; false asks the loops to stop.
  virtual bool update(const char* stage, long done, long total) = 0;

 private:
  std::atomic<bool> stop_{false};
};

// While it lives, the loops this thread starts are observed by observer
// (one at a time for a thread; the loops' own threads follow the line).
class ObservedProgress {
 public:
  explicit ObservedProgress(ProgressObserver& observer);
  ~ObservedProgress();
  ObservedProgress(const ObservedProgress&) = delete;
  ObservedProgress& operator=(const ObservedProgress&) = delete;

 private:
  ProgressObserver* before_;
};

// Tells the observer of this thread of a stage that has no line of its own
// (a step whose progress cannot be seen while it runs), and whether the
// work is to go on: false once the observer asked it to stop; true
// without an observer.
bool progressGoesOn(const char* stage, long done, long total);

// Whether the observer of this thread asked its loops to stop; false
// without one.
bool progressStopRequested();

// The failure of a computation that its observer stopped.
extern const char kStopFailureText[];

class ProgressLine {
 public:
  // Prints one update: number (an item's, or a count of done items) of
  // total, seconds after the line began.
  using Text = void (*)(long number, long total, double seconds);

  // Which numbers the loop reaches are shown.
  enum class Shown {
    kEveryInterval,  // the items 0, interval, 2 interval, ... below the total, each once
    kEveryUpdate,    // each number reached
    kQuarterly,      // the first number reached in each new quarter of the total
  };
  // Whether each update shown is flushed.
  enum class Flush { kEach, kNone };
  // What finish() prints after the last update.
  enum class Close { kLineEnd, kNothing };

  struct Style {
    Shown shown;
    long interval;  // of kEveryInterval
    Flush flush;
    Close close;
  };

  // stage: the loop's name for an observer ("matrix fill", "sources").
  ProgressLine(const char* stage, Text text, long total, const Style& style);
  // The loop has come to number: the items before it are done.
  void reach(long number);
  // The loop is done (or stopped).
  void finish();
  // Whether the observer of the thread that made the line asked the loop to
  // stop: the loop then passes over the work left and its caller fails.
  bool stopped() const { return observer_ && observer_->stopRequested(); }

 private:
  void show(long number);
  bool prints() const { return !observer_ || observer_->printsLines(); }

  const char* stage_;
  Text text_;
  long total_;
  Style style_;
  double start_;
  ProgressObserver* observer_;
  long next_ = 0;          // the next item of kEveryInterval
  int quartersShown_ = 0;  // of kQuarterly
};

#endif
