/*
 * Reads a count and then that many numbered records through one RecordReader, collecting dipoles
 * and their line numbers in local vectors. The first failure ends the loop, and the reader
 * supplies its message. The caller's vectors change only once the check after the last record has
 * passed.
 */
#include "readers/dipole_list.h"

#include "fileio/text_fields.h"

namespace {

const char* const kValueNames[6] = {"x", "y", "z", "qx", "qy", "qz"};

bool readDipole(RecordReader& reader, int k, Dipole& dip) {
  const std::string name = "dipole " + std::to_string(k);
  const size_t fields = reader.fields().size();
  // More than 7 fields pass, so text may follow qz.
  if (fields < 7)
    return reader.fail(reader.line(), name + " has " + std::to_string(fields) +
                                          " fields, not the 7 of \"k x y z qx qy qz\"");
  double values[6];
  // Field 0 holds k, so the six values start at field 1.
  if (!reader.numbered(k, name) || !reader.numbers(1, 6, kValueNames, name, values)) return false;
  dip = {values[0], values[1], values[2], values[3], values[4], values[5]};
  return true;
}

}  // namespace

int readDipoleFile(std::FILE* file, const std::string& fileName, std::vector<Dipole>& dipoles,
                   std::string& error) {
  std::vector<long> lines;
  return readDipoleFile(file, fileName, dipoles, lines, error);
}

int readDipoleFile(std::FILE* file, const std::string& fileName, std::vector<Dipole>& dipoles,
                   std::vector<long>& lines, std::string& error) {
  RecordReader reader(file, fileName, "dipole", "dipoles", RecordReader::CountLine::kRestIgnored);
  std::vector<Dipole> read;
  std::vector<long> readLines;
  bool ok = reader.readCount();
  for (int k = 1; ok && k <= reader.count(); ++k) {
    // Growing by one entry per record ties memory to the records present, not to the count the
    // file claims.
    read.emplace_back();
    ok = reader.nextLine() ? readDipole(reader, k, read.back()) : reader.failHolding(k - 1);
    readLines.push_back(reader.line());
  }
  if (!(ok && reader.nothingAfter(true))) {
    error = reader.error();
    return 1;
  }
  dipoles.swap(read);
  lines.swap(readLines);
  return 0;
}
