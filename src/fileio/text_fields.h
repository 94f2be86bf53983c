// The pieces of the strict text readers: a file's lines as whitespace-
// separated fields, with blank and "#" comment lines skipped and the number
// of the line last read; whole tokens as finite numbers and integers; and
// the reader of a counted file (a count line, then the records it
// announces) whose refusals read "FILE, line L: what is wrong".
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

// A count line and the records it announces, for the readers of counted
// files: the count (1 .. INT_MAX) on the first line that is neither blank
// nor a comment, then the records, each from the line the reader is on.
// Every check that fails keeps its message for error() and returns false.
// Borrows the open file and the file name; singular and plural name a
// record in messages ("dipole", "dipoles").
class RecordReader {
 public:
  // What may follow the count on its line.
  enum class CountLine { kCountOnly, kRestIgnored };

  RecordReader(std::FILE* file, const std::string& fileName, const char* singular,
               const char* plural, CountLine countLine)
      : lines_(file), fileName_(fileName), singular_(singular), plural_(plural),
        countLine_(countLine) {}

  const std::string& error() const { return error_; }
  int count() const { return count_; }
  const std::vector<std::string>& fields() const { return fields_; }
  long line() const { return lines_.number(); }

  // Keeps "FILE, line L: message".
  bool fail(long line, const std::string& message);

  bool readCount();
  // Moves to the next line that is neither blank nor a comment; false at
  // the end of the file, with no message kept.
  bool nextLine() { return lines_.nextFields(fields_); }
  // The file ended after held records: "... announces N records, but the
  // file holds HELD".
  bool failHolding(size_t held);
  // The file ended before what, which belongs to the record after the held
  // ones.
  bool failEndsBefore(const std::string& what, size_t held);

  // fields()[0] must be the record number k; name says whose it is.
  bool numbered(int k, const std::string& name);
  // fields()[first + i] as finite numbers into values[i]; names[i] and of
  // name each in messages ("x of dipole 2").
  bool numbers(size_t first, int count, const char* const* names, const std::string& of,
               double* values);

  // Only comments may follow the last record. Records past the count are
  // counted to the end when countRecords, so that the message gives both
  // numbers.
  bool nothingAfter(bool countRecords);

 private:
  std::string announced() const;

  LineSource lines_;
  const std::string& fileName_;
  const char* singular_;
  const char* plural_;
  CountLine countLine_;
  std::vector<std::string> fields_;
  int count_ = 0;
  long countLineNumber_ = 0;
  std::string error_;
};

#endif
