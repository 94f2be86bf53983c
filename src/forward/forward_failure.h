// Why a step of a forward computation failed, and how programs print it.
#ifndef SURFCOEF_FORWARD_FAILURE_H
#define SURFCOEF_FORWARD_FAILURE_H

#include <cstdio>
#include <string>

// Text without its last line end: one line, or the lines of a list of
// refused records (refused_records.h). A failed system call is worded as perror
// words it ("what: reason") and belongs on standard error; every other
// refusal belongs on standard output.
struct ForwardFailure {
  std::string text;
  bool systemError = false;
};

// Prints the line on its stream, after what standard output holds so far.
inline void printFailure(const ForwardFailure& failure) {
  if (!failure.systemError) {
    std::printf("%s\n", failure.text.c_str());
    return;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", failure.text.c_str());
}

#endif
