// The progress of a long loop over sources: "Sources D/N, R sources/s, T s
// left". On a terminal one line rewrites itself (carriage return) and is
// closed by a line end; in a log a plain line is printed for each quarter
// of the work, so that a log holds a few lines, not one per update.
//
// Writes to standard output.
#ifndef SURFCOEF_LEADFIELD_PROGRESS_LINE_H
#define SURFCOEF_LEADFIELD_PROGRESS_LINE_H

class ProgressLine {
 public:
  // terminal: whether standard output is one (isatty).
  ProgressLine(long total, bool terminal);
  // done of the total are complete.
  void update(long done);
  // Closes a rewritten line.
  void finish();

 private:
  void print(long done, const char* end);

  long total_;
  bool terminal_;
  double start_;
  int quartersPrinted_ = 0;
};

#endif
