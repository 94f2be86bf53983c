// The progress of a long loop, told on one line of standard output that
// this object alone writes and closes. The loop gives the text of an update
// in its own format; a text that ends in a carriage return is rewritten in
// place by the next one, and finish() closes the line with one line end, or
// leaves it to the next message where that is to rewrite it. A log's text
// ends in a line end instead, printed once per quarter of the work, so that
// a log holds a few lines, not one per update.
//
// Not synchronised: the threads of a loop update it from one thread, or
// under a critical section.
#ifndef SURFCOEF_TIMING_PROGRESS_LINE_H
#define SURFCOEF_TIMING_PROGRESS_LINE_H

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

  ProgressLine(Text text, long total, const Style& style);
  // The loop has come to number: the items before it are done.
  void reach(long number);
  // The loop is done.
  void finish();

 private:
  void show(long number);

  Text text_;
  long total_;
  Style style_;
  double start_;
  long next_ = 0;          // the next item of kEveryInterval
  int quartersShown_ = 0;  // of kQuarterly
};

#endif
