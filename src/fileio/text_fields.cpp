// Lines as fields, tokens as numbers, and counted records.
#include "fileio/text_fields.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

// Splits a file into numbered lines of fields and checks them as a count followed by records.
// LineSource feeds RecordReader, whose checks look only at the current line's fields and keep a
// message when they fail. readCount must succeed before a message can quote the announced count,
// and nextLine must load a line before numbered or numbers inspects it. The getline buffer is
// reused from line to line and freed here.
LineSource::~LineSource() { std::free(text_); }

bool LineSource::nextFields(std::vector<std::string>& fields) {
  while (getline(&text_, &capacity_, file_) >= 0) {
    // Counted before the skip test, so blank and comment lines keep reported numbers equal to
    // those in the file.
    ++number_;
    fields.clear();
    std::istringstream words(text_);
    std::string word;
    while (words >> word) fields.push_back(word);
    if (!fields.empty() && fields[0][0] != '#') return true;
  }
  return false;
}

bool finiteNumber(const std::string& token, double& value) {
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  // The end test refuses "1.5x"; isfinite refuses "nan", "inf" and an overflow such as 1e999.
  return end != token.c_str() && *end == '\0' && std::isfinite(value);
}

IntegerToken integerToken(const std::string& token, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(token.c_str(), &end, 10);
  if (end == token.c_str() || *end != '\0') return IntegerToken::kNotInteger;
  // Where long long is wider than int, 3000000000 parses without ERANGE and only the INT_MAX
  // comparison catches it.
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return IntegerToken::kTooLarge;
  return IntegerToken::kValid;
}

std::string quotedToken(const std::string& token) { return "\"" + token + "\""; }

bool RecordReader::fail(long line, const std::string& message) {
  error_ = fileName_ + ", line " + std::to_string(line) + ": " + message;
  return false;
}

bool RecordReader::readCount() {
  if (!nextLine()) return fail(std::max(1L, line()), "the file ends before the count line");
  long long value = 0;
  switch (integerToken(fields_[0], value)) {
    case IntegerToken::kNotInteger:
      return fail(line(), "the count line begins with " + quotedToken(fields_[0]) +
                              ", not the number of " + plural_);
    case IntegerToken::kTooLarge:
      return fail(line(), std::string("the ") + singular_ + " count " + fields_[0] +
                              " is larger than " + std::to_string(INT_MAX));
    case IntegerToken::kValid:
      break;
  }
  if (value < 1)
    return fail(line(), std::string("the ") + singular_ + " count is " + fields_[0] +
                            ", not a positive number");
  if (countLine_ == CountLine::kCountOnly && fields_.size() > 1)
    return fail(line(), "the count line holds more than the count: " + quotedToken(fields_[1]));
  count_ = static_cast<int>(value);
  countLineNumber_ = line();
  return true;
}

std::string RecordReader::announced() const {
  return "the count line (line " + std::to_string(countLineNumber_) + ") announces " +
         std::to_string(count_) + " " + (count_ == 1 ? singular_ : plural_);
}

bool RecordReader::failHolding(size_t held) {
  return fail(line(), announced() + ", but the file holds " + std::to_string(held));
}

bool RecordReader::failEndsBefore(const std::string& what, size_t held) {
  return fail(line(), announced() + ", but the file ends before " + what + " (it holds " +
                          std::to_string(held) + ")");
}

bool RecordReader::numbered(int k, const std::string& name) {
  long long number = 0;
  // Compares values, not text: "03" matches record 3.
  if (integerToken(fields_[0], number) == IntegerToken::kValid && number == k) return true;
  return fail(line(), name + " is numbered " + quotedToken(fields_[0]));
}

bool RecordReader::numbers(size_t first, int count, const char* const* names,
                           const std::string& of, double* values) {
  for (int i = 0; i < count; ++i) {
    // No bounds check here: the caller must ensure that the line has at least first + count
    // fields.
    if (!finiteNumber(fields_[first + i], values[i]))
      return fail(line(), std::string(names[i]) + " of " + of + " is " +
                              quotedToken(fields_[first + i]) + ", not a finite number");
  }
  return true;
}

bool RecordReader::nothingAfter(bool countRecords) {
  if (!nextLine()) return true;
  // Saved now because counting the rest moves line() on.
  const long firstExtra = line();
  if (!countRecords) return fail(firstExtra, announced() + ", but more lines follow them");
  // Starts one past the count for the extra line already read: 3 announced and 5 present gives 4,
  // then 5. The cast comes before the addition so that INT_MAX cannot overflow.
  size_t total = static_cast<size_t>(count_) + 1;
  while (nextLine()) ++total;
  return fail(firstExtra, announced() + ", but the file holds " + std::to_string(total));
}
