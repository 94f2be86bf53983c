/*
 * Reads a dipole list: a count line, then exactly that many records of number, position and
 * moment, and nothing after them. The reader runs these three stages in order, each pulling lines
 * from one line source into the same field buffer. The first stage that fails leaves a message
 * with the file name and a line number. Records gather in a list of their own, so the caller's
 * list is replaced only when every stage has passed.
 */
#include "forward/dipole_list.h"

#include <algorithm>
#include <climits>

#include "fileio/text_fields.h"

namespace {

const char* const kValueNames[6] = {"x", "y", "z", "qx", "qy", "qz"};

class DipoleFileReader {
 public:
  DipoleFileReader(std::FILE* file, const std::string& fileName)
      : lines_(file), fileName_(fileName) {}

  int read(std::vector<Dipole>& dipoles, std::string& error) {
    std::vector<Dipole> records;
    if (!(readCount() && readRecords(records) && noRecordsAfter(records.size()))) {
      error = error_;
      return 1;
    }
    dipoles.swap(records);
    return 0;
  }

 private:
  bool fail(long line, const std::string& message) {
    error_ = fileName_ + ", line " + std::to_string(line) + ": " + message;
    return false;
  }

  bool readCount() {
    // The max keeps the message from naming a line below 1 when nothing could be read.
    if (!lines_.nextFields(fields_))
      return fail(std::max(1L, lines_.number()), "the file ends before the count line");
    long long value = 0;
    switch (integerToken(fields_[0], value)) {
      case IntegerToken::kNotInteger:
        return fail(lines_.number(), "the count line begins with " + quotedToken(fields_[0]) +
                                         ", not the number of dipoles");
      case IntegerToken::kTooLarge:
        return fail(lines_.number(), "the dipole count " + fields_[0] + " is larger than " +
                                         std::to_string(INT_MAX));
      case IntegerToken::kValid:
        break;
    }
    // Values too large have returned above and those below 1 return here, so the cast to int keeps
    // the value.
    if (value < 1)
      return fail(lines_.number(), "the dipole count is " + fields_[0] + ", not a positive number");
    count_ = static_cast<int>(value);
    countLine_ = lines_.number();
    return true;
  }

  std::string announced() const {
    return "the count line (line " + std::to_string(countLine_) + ") announces " +
           std::to_string(count_) + (count_ == 1 ? " dipole" : " dipoles");
  }

  bool readRecords(std::vector<Dipole>& dipoles) {
    for (int k = 1; k <= count_; ++k) {
      // With a count of 5 and three records, this fails at k = 4 and reports 3.
      if (!lines_.nextFields(fields_))
        return fail(lines_.number(), announced() + ", but the file holds " +
                                         std::to_string(k - 1));
      Dipole dip;
      if (!readRecord(k, dip)) return false;
      dipoles.push_back(dip);
    }
    return true;
  }

  bool readRecord(int k, Dipole& dip) {
    const std::string name = "dipole " + std::to_string(k);
    // Must come before any access to fields_[1] to fields_[6]; fields past the seventh are not
    // looked at.
    if (fields_.size() < 7)
      return fail(lines_.number(), name + " has " + std::to_string(fields_.size()) +
                                       " fields, not the 7 of \"k x y z qx qy qz\"");
    long long number = 0;
    // Records must be numbered 1, 2, 3 in file order, so a skipped or repeated number is refused
    // at the first record out of step.
    if (integerToken(fields_[0], number) != IntegerToken::kValid || number != k)
      return fail(lines_.number(), name + " is numbered " + quotedToken(fields_[0]));
    // Same order as kValueNames and the file's columns: i = 3 is qx, read from field 4.
    double* values[6] = {&dip.x, &dip.y, &dip.z, &dip.qx, &dip.qy, &dip.qz};
    for (int i = 0; i < 6; ++i) {
      if (!finiteNumber(fields_[i + 1], *values[i]))
        return fail(lines_.number(), std::string(kValueNames[i]) + " of " + name + " is " +
                                         quotedToken(fields_[i + 1]) + ", not a finite number");
    }
    return true;
  }

  // Records past the count are counted to the end, so that the message
  // can give both numbers.
  bool noRecordsAfter(size_t read) {
    if (!lines_.nextFields(fields_)) return true;
    const long firstExtra = lines_.number();
    // The line just read is already one record too many: with 3 announced and 5 present, total
    // starts at 4 and ends at 5.
    size_t total = read + 1;
    while (lines_.nextFields(fields_)) ++total;
    return fail(firstExtra, announced() + ", but the file holds " + std::to_string(total));
  }

  LineSource lines_;
  // Held by reference, so the name passed in must outlive the reader.
  const std::string& fileName_;
  std::vector<std::string> fields_;
  int count_ = 0;
  long countLine_ = 0;
  std::string error_;
};

}  // namespace

int readDipoleFile(std::FILE* file, const std::string& fileName, std::vector<Dipole>& dipoles,
                   std::string& error) {
  DipoleFileReader reader(file, fileName);
  return reader.read(dipoles, error);
}
