// The command-line pieces that every program shares: the error a bad
// command line throws and how it is reported, lists of values, options that
// may be given once, whole numbers and integer values in a range.
//
// Header only; knows nothing of the processes of a run: a program of
// several processes reports a bad command line from the first one alone.
#ifndef SURFCOEF_COMMAND_LINE_H
#define SURFCOEF_COMMAND_LINE_H

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A bad command line; the message is printed before the usage text. One
// without a message has nothing to add to the usage text (or the option
// parser has said why already).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
  UsageError() : std::runtime_error("") {}
};

// Prints "PROGRAM: MESSAGE" (when there is a message) and the usage text on
// standard error and gives the exit status of a bad command line.
inline int reportUsageError(const char* program, const UsageError& error, const char* usage) {
  if (*error.what() != '\0') std::fprintf(stderr, "%s: %s\n", program, error.what());
  std::fputs(usage, stderr);
  return 1;
}

// The pieces of text between separators: "a,b" gives "a" and "b", "" one
// empty piece.
inline std::vector<std::string> splitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

// Option letters seen so far, for options that may be given once.
class OptionLetters {
 public:
  // Throws "option -L given twice" when letter was seen before.
  void see(char letter) {
    if (seen(letter)) throw UsageError(std::string("option -") + letter + " given twice");
    letters_ += letter;
  }
  bool seen(char letter) const { return letters_.find(letter) != std::string::npos; }

 private:
  std::string letters_;
};

// Whether strtol and strtod would skip blanks at the start of a value: the
// programs differ in taking them (surfconvert, surfsolve, surflead) or
// refusing them (spheregen).
enum class LeadingBlanks { kSkipped, kRefused };

// text as a decimal integer that a long holds, with nothing after it; none
// for any other text.
inline std::optional<long> wholeNumber(const std::string& text, LeadingBlanks blanks) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  const bool refusedBlank = blanks == LeadingBlanks::kRefused && !text.empty() &&
                            std::isspace(static_cast<unsigned char>(text[0]));
  if (end == text.c_str() || refusedBlank || *end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

// text as an integer from low to high, with nothing after it. Throws
// "WHAT must be an integer from LOW to HIGH, not "TEXT"".
inline long integerArgument(const std::string& text, const char* what, long low, long high,
                            LeadingBlanks blanks) {
  const std::optional<long> value = wholeNumber(text, blanks);
  if (!value || *value < low || *value > high)
    throw UsageError(std::string(what) + " must be an integer from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not \"" + text + "\"");
  return *value;
}

#endif
