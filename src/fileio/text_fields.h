// The pieces of the strict text readers: a file's lines as whitespace-
// separated fields, with blank and "#" comment lines skipped and the number
// of the line last read, and whole tokens as finite numbers and integers.
#ifndef SURFCOEF_FILEIO_TEXT_FIELDS_H
#define SURFCOEF_FILEIO_TEXT_FIELDS_H

#include <cstdio>
#include <string>
#include <vector>

// The file's lines one by one, whole whatever their length, with the
// number of the line last read (from 1). Borrows the open file.
class LineSource {
 public:
  explicit LineSource(std::FILE* file) : file_(file) {}
  ~LineSource();
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // The fields of the next line that is neither blank nor a comment, or
  // false at the end of the file.
  bool nextFields(std::vector<std::string>& fields);
  long number() const { return number_; }

 private:
  std::FILE* file_;
  char* text_ = nullptr;
  size_t capacity_ = 0;
  long number_ = 0;
};

// A whole token as "%lg" reads it, and finite.
bool finiteNumber(const std::string& token, double& value);

enum class IntegerToken { kValid, kNotInteger, kTooLarge };

// A whole decimal token with an optional sign; too large when it exceeds
// the int range either way.
IntegerToken integerToken(const std::string& token, long long& value);

// The token in double quotes, as messages quote what they found.
std::string quotedToken(const std::string& token);

#endif
