// The strict readers of sources, electrodes and MEG coils, over the reader
// of counted records.
#include "leadfield/input_files.h"

#include <climits>
#include <cmath>

#include "fileio/text_fields.h"

namespace {

// A normal read from the file, scaled to length 1.
bool unitNormal(RecordReader& reader, Vec3& normal, const std::string& of) {
  // A length of 0.9995 passes and the normal is then multiplied by about 1.0005; a length of 1.002
  // is refused.
  const double size = length(normal);
  // Written as a negated "within" test so that a length that is not a number is refused too: every
  // comparison with it is false. A zero normal also fails here, before the division below.
  if (!(std::fabs(size - 1.0) <= kUnitTolerance)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", size);
    return reader.fail(reader.line(), "the normal of " + of + " has length " + text + ", not 1");
  }
  normal = (1.0 / size) * normal;
  return true;
}

// The next line, for the what of the record after held ones.
bool nextLine(RecordReader& reader, const std::string& what, int held) {
  // The second call runs only when there is no further line. held counts whole records already
  // read, so a file that ends among the points of channel 3 is reported with 2 held.
  return reader.nextLine() || reader.failEndsBefore(what, static_cast<size_t>(held));
}

const char* const kPositionNames[3] = {"x", "y", "z"};
const char* const kNormalNames[3] = {"nx", "ny", "nz"};
const char* const kWeightName[1] = {"w"};

std::string fieldCount(const std::string& name, size_t fields) {
  return name + " has " + std::to_string(fields) + (fields == 1 ? " field" : " fields");
}

// Expects the reader to stand on the record's line. The field count is checked before any field is
// used, because it also decides whether a normal is read.
bool readSource(RecordReader& reader, int k, SourcePoint& source) {
  const std::string name = "source " + std::to_string(k);
  const size_t fields = reader.fields().size();
  if (fields != 4 && fields != 7)
    return reader.fail(reader.line(), fieldCount(name, fields) +
                                          ", not the 4 of \"k x y z\" or the 7 of "
                                          "\"k x y z nx ny nz\"");
  // A line of 4 fields fills only the first three values; the others stay unset and must not be
  // read before the normal's own call below.
  double values[6];
  // Field 0 holds the number k, so the coordinates start at field 1.
  if (!reader.numbered(k, name) || !reader.numbers(1, 3, kPositionNames, name, values))
    return false;
  source.position = {values[0], values[1], values[2]};
  source.line = reader.line();
  source.hasNormal = fields == 7;
  // Without a normal the record keeps its default zero vector, so users must test hasNormal first.
  if (!source.hasNormal) return true;
  if (!reader.numbers(4, 3, kNormalNames, name, values + 3)) return false;
  source.normal = {values[3], values[4], values[5]};
  return unitNormal(reader, source.normal, name);
}

// An electrode's record, or in a contact file a contact's: what names it.
bool readElectrode(RecordReader& reader, int k, const char* what, Electrode& electrode) {
  // The parentheses make the inner sum a std::string first; what + " " alone would add two
  // pointers and not compile.
  const std::string name = what + (" " + std::to_string(k));
  const size_t fields = reader.fields().size();
  if (fields != 4 && fields != 5)
    return reader.fail(reader.line(), fieldCount(name, fields) +
                                          ", not the 4 of \"k x y z\" or the 5 of "
                                          "\"k x y z label\"");
  double values[3];
  if (!reader.numbered(k, name) || !reader.numbers(1, 3, kPositionNames, name, values))
    return false;
  electrode.position = {values[0], values[1], values[2]};
  // A label is exactly one field, since lines of more than five were refused above.
  electrode.label = fields == 5 ? reader.fields()[4] : std::string();
  electrode.line = reader.line();
  return true;
}

// Point lines carry no number of their own, so the values start at field 0 and the caller's name
// tells which point is meant.
bool readCoilPoint(RecordReader& reader, const std::string& name, CoilPoint& point) {
  const size_t fields = reader.fields().size();
  if (fields != 7)
    return reader.fail(reader.line(),
                       fieldCount(name, fields) + ", not the 7 of \"x y z nx ny nz w\"");
  double values[7];
  if (!reader.numbers(0, 3, kPositionNames, name, values) ||
      !reader.numbers(3, 3, kNormalNames, name, values + 3) ||
      !reader.numbers(6, 1, kWeightName, name, values + 6))
    return false;
  point.position = {values[0], values[1], values[2]};
  point.normal = {values[3], values[4], values[5]};
  point.weight = values[6];
  point.line = reader.line();
  return unitNormal(reader, point.normal, name);
}

// The channel line "k name npoints" and its points; total counts the
// points of every channel so far, which must stay within a third of INT_MAX
// (three field components per point are indexed by int).
bool readChannel(RecordReader& reader, int k, CoilChannel& channel, long long& total) {
  // Entered on the channel's own line and left on the line of its last point, so that the next
  // advance in readRecords reaches the next channel.
  const std::string name = "channel " + std::to_string(k);
  const size_t fields = reader.fields().size();
  if (fields != 3)
    return reader.fail(reader.line(),
                       fieldCount(name, fields) + ", not the 3 of \"k name npoints\"");
  if (!reader.numbered(k, name)) return false;
  channel.name = reader.fields()[1];
  long long points = 0;
  if (integerToken(reader.fields()[2], points) != IntegerToken::kValid || points < 1)
    return reader.fail(reader.line(), "the point count of " + name + " is " +
                                          quotedToken(reader.fields()[2]) +
                                          ", not a positive number");
  total += points;
  // INT_MAX / 3 is 715827882, and three components for that many points give 2147483646, one below
  // INT_MAX. The limit holds for the sum over channels, not for each one alone.
  if (total > INT_MAX / 3)
    return reader.fail(reader.line(), "the channels so far hold more than " +
                                          std::to_string(INT_MAX / 3) + " points");
  // Points are stored as they are read, never all at once from the count: a
  // damaged count must not allocate for millions of points that are not there.
  channel.points.clear();
  // An int suffices for p: points is part of total, which has just been held to INT_MAX / 3.
  for (int p = 1; p <= points; ++p) {
    const std::string pointName = "point " + std::to_string(p) + " of " + name;
    if (!nextLine(reader, pointName, k - 1)) return false;
    CoilPoint point;
    if (!readCoilPoint(reader, pointName, point)) return false;
    channel.points.push_back(point);
  }
  return true;
}

// The records of any of the files: read(reader, k, record) reads record k
// from the reader's current line.
template <typename Record, typename ReadOne>
int readRecords(std::FILE* file, const std::string& fileName, const char* singular,
                const char* plural, bool countRecords, ReadOne readOne,
                std::vector<Record>& records, std::string& error) {
  RecordReader reader(file, fileName, singular, plural, RecordReader::CountLine::kCountOnly);
  // Records gather in a local vector, so a refusal at any record leaves the caller's vector as it
  // was.
  std::vector<Record> read;
  bool ok = reader.readCount();
  for (int k = 1; ok && k <= reader.count(); ++k) {
    // Growing by one record per line read keeps a wrong count from allocating ahead of the data.
    // The new record starts from its default members, which the readers rely on for fields a line
    // leaves out.
    read.emplace_back();
    ok = nextLine(reader, std::string(singular) + " " + std::to_string(k), k - 1) &&
         readOne(reader, k, read.back());
  }
  // nothingAfter runs only if every record was read, so an earlier refusal remains the one
  // reported.
  if (!(ok && reader.nothingAfter(countRecords))) {
    error = reader.error();
    return 1;
  }
  // The swap replaces whatever the caller's vector held; nothing is appended to it.
  records.swap(read);
  return 0;
}

}  // namespace

int readSourceFile(std::FILE* file, const std::string& fileName,
                   std::vector<SourcePoint>& sources, std::string& error) {
  return readRecords(file, fileName, "source", "sources", true, readSource, sources, error);
}

int readElectrodeFile(std::FILE* file, const std::string& fileName,
                      std::vector<Electrode>& electrodes, std::string& error) {
  // Binds the word used in messages, because readRecords calls its reader with three arguments
  // only.
  auto readOne = [](RecordReader& reader, int k, Electrode& electrode) {
    return readElectrode(reader, k, "electrode", electrode);
  };
  return readRecords(file, fileName, "electrode", "electrodes", true, readOne, electrodes, error);
}

int readContactFile(std::FILE* file, const std::string& fileName,
                    std::vector<Electrode>& contacts, std::string& error) {
  auto readOne = [](RecordReader& reader, int k, Electrode& contact) {
    return readElectrode(reader, k, "contact", contact);
  };
  return readRecords(file, fileName, "contact", "contacts", true, readOne, contacts, error);
}

int readCoilFile(std::FILE* file, const std::string& fileName, std::vector<CoilChannel>& channels,
                 std::string& error) {
  // One running total per file, captured by reference so that it carries over from channel to
  // channel and starts at zero for the next file.
  long long total = 0;
  auto readOne = [&total](RecordReader& reader, int k, CoilChannel& channel) {
    return readChannel(reader, k, channel, total);
  };
  // countRecords is false only here, where a record spans several lines instead of one.
  return readRecords(file, fileName, "channel", "channels", false, readOne, channels, error);
}
