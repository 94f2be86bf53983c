/*
 * Turns surface files in five formats (OFF, ASCII STL, legacy VTK, .tri text, FreeSurfer binary)
 * into vertices and triangles with 0-based indices, and writes such surfaces back in those formats
 * or as the three files of a mesh. A reader object walks the whole file in memory, and the small
 * read functions are chained with && so that the first failure stops them and leaves its message
 * in the reader. Counts are checked against the bytes left before memory is reserved, and indices
 * against the vertex count before they are stored. Output is built completely as strings, written
 * to temporaries and then renamed.
 */
#include "mesh/meshformats.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

// Counts above this would overflow the int indices of the mesh.
const long kMaxItems = INT_MAX / 4;

std::string lowerCase(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which plain char
  // gives for bytes above 127 where it is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Both sides are lowered, so keywords match in any case. The empty token that marks the end of a
// file equals no keyword.
bool sameWord(const std::string& a, const char* b) { return lowerCase(a) == lowerCase(b); }

// A token as a message may quote it: short, and printable even when the
// file is binary rubbish.
std::string quoted(const std::string& token) {
  std::string shown;
  // At most 24 characters are shown, and the dots are added only when something was cut, so a
  // token of exactly 24 appears whole.
  for (char c : token.substr(0, 24))
    shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  if (token.size() > 24) shown += "...";
  return "\"" + shown + "\"";
}

// Whole-token conversions: no blanks, no trailing rubbish, no hexadecimal,
// no infinities or not-a-numbers.
bool toReal(const std::string& token, double& value) {
  // strtod by itself would accept "0x1p3", "inf" and "nan". Refusing any x or n beforehand rules
  // out all three, since no decimal number contains those letters.
  if (token.empty() || token.find_first_of("xXnN") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  // The end pointer must have reached the terminator, so "1.5mm" is refused. A number too large
  // for a double, such as "1e999", comes back infinite and fails the second test. The output may
  // have been overwritten even when the result is false.
  return *end == '\0' && std::isfinite(value);
}

bool toInteger(const std::string& token, long& value) {
  // Reading token[0] of an empty string yields the terminator, so an empty token gives i = 0 =
  // size and is refused on the next line, as is a sign standing alone.
  size_t i = token[0] == '-' || token[0] == '+' ? 1 : 0;
  // At most 12 digits keeps the magnitude below 10^12, which a 64-bit long holds, so the loop
  // below needs no overflow test. Leading zeros count towards the 12.
  if (i == token.size() || token.size() - i > 12) return false;
  long magnitude = 0;
  for (; i < token.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) return false;
    magnitude = magnitude * 10 + (token[i] - '0');
  }
  value = token[0] == '-' ? -magnitude : magnitude;
  return true;
}

std::string numbered(const char* item, long number) {
  return std::string(item) + " " + std::to_string(number);
}

// ---------------------------------------------------------------------------
// Text files

// Walks a text file token by token (or line by line), keeping the line
// number for messages. With comments, "#" to the line end is skipped.
class TextReader {
 public:
  // Keeps references to the text and the file name, not copies: both must outlive the reader.
  TextReader(const std::string& text, const std::string& fileName, bool comments)
      : text_(text), fileName_(fileName), comments_(comments) {}

  const std::string& error() const { return error_; }

  // Fails with "FILE:LINE: message" (only the first failure is kept).
  bool fail(const std::string& message) {
    // Reading a token or a line's fields stops before the line end that follows, so line_ still
    // names the line of the item just read when the caller finds fault with it.
    if (error_.empty()) error_ = fileName_ + ":" + std::to_string(line_) + ": " + message;
    return false;
  }

  // The next token, or "" at the end of the file.
  std::string token() {
    // Skipping happens before the token, never after it: the position is left on the separator,
    // which restOfLine and fields depend on. With comments on, a "#" directly behind a token also
    // ends it.
    skipSpace();
    const size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_]) && !isCommentStart()) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // The rest of the current line (for names and titles), without its end.
  std::string restOfLine() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    std::string rest = text_.substr(start, pos_ - start);
    // Files with CR LF line ends leave a carriage return here. The position stays on the line
    // feed, so a caller that wants the next line must still call nextLine.
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    return rest;
  }

  // The whitespace-separated fields of the next line that holds any, or
  // false at the end of the file.
  bool fields(std::vector<std::string>& out) {
    out.clear();
    // Passes over blank lines. If only blanks remain at the end of the text, nextLine does nothing
    // and the next round returns false. "#" has no special meaning here, whatever the comments
    // setting.
    for (;;) {
      if (pos_ >= text_.size()) return false;
      skipBlanksOnLine();
      if (pos_ < text_.size() && text_[pos_] != '\n') break;
      nextLine();
    }
    while (pos_ < text_.size() && text_[pos_] != '\n') {
      const size_t start = pos_;
      while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
      out.push_back(text_.substr(start, pos_ - start));
      skipBlanksOnLine();
    }
    return true;
  }

  // Steps over exactly one character and counts a line for it, so the position must be on a line
  // feed. At the end of the text nothing moves and the line number stays right.
  void nextLine() {
    if (pos_ < text_.size()) {
      ++pos_;
      ++line_;
    }
  }

  // Bytes not yet read: the room that counts read from the file must fit in.
  size_t remaining() const { return text_.size() - pos_; }

  bool atEnd() {
    skipSpace();
    return pos_ >= text_.size();
  }

  bool word(const char* expected) {
    const std::string t = token();
    if (sameWord(t, expected)) return true;
    return fail(std::string("expected \"") + expected + "\", found " + found(t));
  }

  bool real(const std::string& what, double& value) {
    const std::string t = token();
    if (toReal(t, value)) return true;
    return fail("expected " + what + " (a finite number), found " + found(t));
  }

  bool integer(const std::string& what, long& value) {
    const std::string t = token();
    if (toInteger(t, value)) return true;
    return fail("expected " + what + " (an integer), found " + found(t));
  }

  // A count of items of numbersEach numbers: each takes at least two bytes
  // (a digit and a separator), so a count the rest of the file cannot hold
  // is refused before anything is stored.
  bool count(const char* what, const char* plural, int numbersEach, long& value) {
    // Zero passes this function; callers that need at least one item test for it themselves.
    if (!integer(std::string("the ") + what + " count", value)) return false;
    if (value < 0)
      return fail(std::string("the ") + what + " count " + std::to_string(value) + " is negative");
    // The 1 is added because the last number may lack a separator. With 3 numbers each, three
    // points take at least 17 bytes ("0 0 0 0 0 0 0 0 0"), and (17 + 1) / 6 = 3 lets them through.
    const size_t room = (remaining() + 1) / (2 * static_cast<size_t>(numbersEach));
    if (value > kMaxItems || static_cast<size_t>(value) > room)
      return fail(std::to_string(value) + " " + plural + " cannot fit in the " +
                  std::to_string(remaining()) + " bytes left in the file");
    return true;
  }

  // A vertex index given with the first vertex numbered base.
  bool index(const std::string& what, long vertices, int base, int& value) {
    long v = 0;
    if (!integer(what, v)) return false;
    // The range is tested on the long value, before the narrowing to int below. With 8 vertices
    // and base 0 it admits 0 to 7; with base 1 it would admit 1 to 8 and store 0 to 7.
    if (v < base || v >= vertices + base)
      return fail(what + " is " + std::to_string(v) + ", not a vertex number from " +
                  std::to_string(base) + " to " + std::to_string(vertices - 1 + base));
    value = static_cast<int>(v - base);
    return true;
  }

  bool point(const std::string& what, std::array<double, 3>& p) {
    // The && chain stops at the first bad coordinate, so after a failure p may be partly filled.
    return real("the x coordinate of " + what, p[0]) && real("the y coordinate of " + what, p[1]) &&
           real("the z coordinate of " + what, p[2]);
  }

  bool expectEnd(const char* after) {
    // atEnd has already skipped space and comments, so the token quoted in the message below is
    // not empty.
    if (atEnd()) return true;
    return fail(std::string("unexpected ") + quoted(token()) + " after " + after);
  }

 private:
  static bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
  bool isCommentStart() const { return comments_ && text_[pos_] == '#'; }

  void skipSpace() {
    while (pos_ < text_.size()) {
      // Every line feed must go through nextLine or the line numbers in messages drift. For that
      // reason the comment loop below stops on the line feed and leaves it to the next round.
      if (text_[pos_] == '\n') {
        nextLine();
      } else if (isSpace(text_[pos_])) {
        ++pos_;
      } else if (isCommentStart()) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Stays on the current line, unlike skipSpace, so that fields can tell where a line ends.
  void skipBlanksOnLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n' && isSpace(text_[pos_])) ++pos_;
  }

  static std::string found(const std::string& token) {
    return token.empty() ? "the end of the file" : quoted(token);
  }

  const std::string& text_;
  const std::string& fileName_;
  bool comments_;
  size_t pos_ = 0;
  int line_ = 1;
  std::string error_;
};

// Success is judged only by whether a message was recorded. Text parsers ignore the bool of their
// read functions for this reason, so a read function that returned false without calling fail
// would pass for success.
int finish(const TextReader& reader, std::string& error) {
  error = reader.error();
  return error.empty() ? 0 : 1;
}

// Triangles of count faces: each "3 i j k" when withSize, else "i j k".
bool readTriangles(TextReader& r, long count, long vertices, bool withSize, const char* item,
                   std::vector<std::array<int, 3>>& triangles) {
  // The count comes from the file, so it must have passed TextReader::count before this
  // allocation. Names in messages use the file's own 0-based numbering.
  triangles.resize(count);
  for (long f = 0; f < count; ++f) {
    const std::string name = numbered(item, f);
    // Starting at 3 lets the size test below pass when the layout carries no sizes.
    long size = 3;
    if (withSize && !r.integer("the vertex count of " + name, size)) return false;
    if (size != 3)
      return r.fail(name + " has " + std::to_string(size) + " vertices: only triangles are read");
    for (int k = 0; k < 3; ++k)
      if (!r.index("vertex " + std::to_string(k + 1) + " of " + name, vertices, 0,
                   triangles[f][k]))
        return false;
  }
  return true;
}

// Allocates for count points at once, so count must already have been checked against the size of
// the file.
bool readPoints(TextReader& r, long count, std::vector<std::array<double, 3>>& points) {
  points.resize(count);
  for (long v = 0; v < count; ++v)
    if (!r.point(numbered("vertex", v), points[v])) return false;
  return true;
}

bool readOffText(TextReader& r, TriSurface& s) {
  long vertices = 0, faces = 0, edges = 0;
  // A face takes four numbers, its size and three indices, hence the 4. The edge count has to be
  // an integer but is not used further.
  if (!r.word("OFF") || !r.count("vertex", "vertices", 3, vertices) || !r.count("face", "faces", 4, faces) ||
      !r.integer("the edge count", edges))
    return false;
  if (faces == 0) return r.fail("the surface has no faces");
  // Vertices come first because their number bounds the indices of the faces. A face may carry
  // nothing after its three indices: the next token is taken as the next face's vertex count.
  return readPoints(r, vertices, s.vertices) &&
         readTriangles(r, faces, vertices, true, "face", s.triangles) &&
         r.expectEnd("the last face");
}

int parseOff(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error) {
  // OFF is the only one of the text formats read with "#" comments skipped.
  TextReader r(text, fileName, true);
  readOffText(r, s);
  return finish(r, error);
}

// STL lists every triangle with its own three corners; corners with exactly
// equal coordinates become one vertex.
class VertexMerger {
 public:
  explicit VertexMerger(std::vector<std::array<double, 3>>& vertices) : vertices_(vertices) {}
  int indexOf(const std::array<double, 3>& p) {
    // The size before insertion is the index a new corner would get; emplace keeps the old entry
    // if the key exists. Two facets sharing an edge list six corners but give four vertices. Only
    // exact equality merges: corners differing in the last digit stay apart. The ordering of the
    // map needs keys without not-a-numbers, which toReal refuses.
    auto found = index_.emplace(p, static_cast<int>(vertices_.size()));
    if (found.second) vertices_.push_back(p);
    return found.first->second;
  }

 private:
  std::vector<std::array<double, 3>>& vertices_;
  std::map<std::array<double, 3>, int> index_;
};

bool readFacet(TextReader& r, long number, VertexMerger& merger, std::array<int, 3>& triangle) {
  const std::string name = numbered("facet", number);
  // The normal must be three finite numbers but is then dropped: the turn of the triangle comes
  // from the order of its corners alone.
  std::array<double, 3> normal, corner;
  if (!r.word("normal") || !r.point("the normal of " + name, normal) || !r.word("outer") ||
      !r.word("loop"))
    return false;
  for (int k = 0; k < 3; ++k) {
    if (!r.word("vertex") || !r.point("corner " + std::to_string(k + 1) + " of " + name, corner))
      return false;
    triangle[k] = merger.indexOf(corner);
  }
  return r.word("endloop") && r.word("endfacet");
}

bool readStlText(TextReader& r, TriSurface& s) {
  if (!sameWord(r.token(), "solid"))
    return r.fail("not an ASCII STL file: it does not begin with \"solid\" (binary STL is not "
                  "read)");
  r.restOfLine();  // the solid's name
  VertexMerger merger(s.vertices);
  // STL announces no count, so the list grows facet by facet until "endsolid". Facets are numbered
  // from 1 in messages.
  for (long facet = 0;; ++facet) {
    const std::string keyword = r.token();
    if (sameWord(keyword, "endsolid")) break;
    if (!sameWord(keyword, "facet"))
      return r.fail("expected \"facet\" or \"endsolid\", found " +
                    (keyword.empty() ? std::string("the end of the file") : quoted(keyword)));
    // The limit also protects the vertex indices: with 32-bit int it is 536870911 facets, and
    // three new corners for each make at most 1610612733 vertices, still below INT_MAX.
    if (static_cast<long>(s.triangles.size()) >= kMaxItems)
      return r.fail("more than " + std::to_string(kMaxItems) + " facets");
    std::array<int, 3> triangle;
    if (!readFacet(r, facet + 1, merger, triangle)) return false;
    s.triangles.push_back(triangle);
  }
  if (s.triangles.empty()) return r.fail("the solid has no facets");
  // Must come before the end test, which would otherwise take the name for unexpected text. A
  // second solid in the same file is refused by that test.
  r.restOfLine();  // the name after endsolid
  return r.expectEnd("\"endsolid\"");
}

int parseStl(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error) {
  TextReader r(text, fileName, false);
  readStlText(r, s);
  return finish(r, error);
}

bool readVtkHeader(TextReader& r) {
  const std::string magic = "# vtk DataFile Version";
  // Only the words before the version number are compared, so every version is let through. A
  // first line shorter than the magic simply compares unequal.
  if (r.restOfLine().compare(0, magic.size(), magic) != 0)
    return r.fail("not a legacy VTK file: it does not begin with \"" + magic + "\"");
  // restOfLine stops on the line feed. Without this step the title read below would be the empty
  // rest of the first line, and the real title would be taken for the encoding.
  r.nextLine();
  if (r.remaining() == 0) return r.fail("the file ends before its title line");
  r.restOfLine();  // title
  r.nextLine();
  const std::string encoding = r.token();
  if (sameWord(encoding, "BINARY")) return r.fail("only ASCII VTK files are read, not BINARY");
  if (!sameWord(encoding, "ASCII"))
    return r.fail("expected \"ASCII\", found " + quoted(encoding));
  if (!r.word("DATASET")) return false;
  const std::string dataset = r.token();
  if (!sameWord(dataset, "POLYDATA"))
    return r.fail("only POLYDATA datasets are read, not " + quoted(dataset));
  return true;
}

bool readVtkPoints(TextReader& r, TriSurface& s, long& count) {
  if (!r.word("POINTS") || !r.count("point", "points", 3, count)) return false;
  // The type decides only whether the file is accepted; both kinds are parsed as double. The count
  // goes back to the caller, as readVtkPolygons needs it to bound the indices.
  const std::string type = r.token();
  if (!sameWord(type, "float") && !sameWord(type, "double"))
    return r.fail("points of type " + quoted(type) + " are not read: only float and double");
  return readPoints(r, count, s.vertices);
}

bool readVtkPolygons(TextReader& r, long points, TriSurface& s) {
  const std::string section = r.token();
  if (sameWord(section, "VERTICES") || sameWord(section, "LINES") ||
      sameWord(section, "TRIANGLE_STRIPS"))
    return r.fail("only POLYGONS are read, not " + section);
  if (!sameWord(section, "POLYGONS"))
    return r.fail("expected \"POLYGONS\", found " +
                  (section.empty() ? std::string("the end of the file") : quoted(section)));
  long count = 0, size = 0;
  if (!r.count("polygon", "polygons", 4, count) || !r.integer("the size of the polygon list", size))
    return false;
  if (count == 0) return r.fail("the surface has no polygons");
  // Each triangle takes four numbers, so two triangles need "POLYGONS 2 8". A list of mixed
  // polygons could reach the same total, therefore readTriangles still tests the size of each one.
  // The product fits in a long because count has limited its factor.
  if (size != 4 * count)
    return r.fail("the polygon list has " + std::to_string(size) + " numbers, not 4 per polygon: "
                  "only triangles in the layout \"3 i j k\" are read");
  return readTriangles(r, count, points, true, "polygon", s.triangles);
}

// Attribute sections after the polygons (normals, scalars) do not change
// the surface; anything else would.
bool readVtkRest(TextReader& r) {
  // After a known attribute keyword the rest of the file is not looked at, so errors inside such a
  // section go unreported.
  if (r.atEnd()) return true;
  const std::string section = r.token();
  if (sameWord(section, "POINT_DATA") || sameWord(section, "CELL_DATA") ||
      sameWord(section, "FIELD") || sameWord(section, "METADATA"))
    return true;
  if (sameWord(section, "VERTICES") || sameWord(section, "LINES") ||
      sameWord(section, "TRIANGLE_STRIPS"))
    return r.fail("only POLYGONS are read, not " + section);
  return r.fail("unexpected " + quoted(section) + " after the polygons");
}

int parseVtk(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error) {
  TextReader r(text, fileName, false);
  long points = 0;
  // The order is that of the file, and points carries the vertex count from the second step to the
  // third. The result of readVtkRest can be ignored because finish looks at the reader's message.
  if (readVtkHeader(r) && readVtkPoints(r, s, points) && readVtkPolygons(r, points, s))
    readVtkRest(r);
  return finish(r, error);
}

// ---------------------------------------------------------------------------
// .tri text files: line based

bool triCount(TextReader& r, const char* what, const char* plural, int bytesEach, long& count) {
  // Works on whole lines, so a count sharing its line with anything else is refused. Unlike
  // TextReader::count it does not admit zero.
  std::vector<std::string> fields;
  if (!r.fields(fields))
    return r.fail(std::string("expected the ") + what + " count, found the end of the file");
  if (fields.size() != 1 || !toInteger(fields[0], count) || count < 1)
    return r.fail(std::string("expected the ") + what + " count (one positive integer) on its "
                  "own line");
  // One byte is added for a last line without its line feed: four lines of 6 bytes need 24 bytes,
  // or 23 when the final line end is absent.
  if (count > kMaxItems || static_cast<size_t>(count) > (r.remaining() + 1) / bytesEach)
    return r.fail(std::to_string(count) + " " + plural + " cannot fit in the " +
                  std::to_string(r.remaining()) + " bytes left in the file");
  return true;
}

// The fields of item number (0-based) of a section whose lines hold three
// values, optionally after their number; the first line fixes the layout.
bool triFields(TextReader& r, const char* item, long number, int& layout,
               std::vector<std::string>& fields) {
  const std::string name = numbered(item, number + 1);
  if (!r.fields(fields)) return r.fail("expected " + name + ", found the end of the file");
  // The caller starts layout at 0 for each section and passes the same variable for every line. If
  // the first line has neither 3 nor 4 fields, layout stays 0, the next test fails, and the
  // message asks for 3.
  if (layout == 0 && (fields.size() == 3 || fields.size() == 4))
    layout = static_cast<int>(fields.size());
  if (static_cast<int>(fields.size()) != layout)
    return r.fail(name + " has " + std::to_string(fields.size()) + " fields, not " +
                  std::to_string(layout == 0 ? 3 : layout) + " like the first " + item);
  long given = 0;
  // Numbers must run 1, 2, 3 without gaps, because the position in the list alone decides the
  // index: a fifth line beginning with "6" is refused.
  if (layout == 4 && !(toInteger(fields[0], given) && given == number + 1))
    return r.fail(name + " is numbered " + quoted(fields[0]));
  // Dropping the number leaves exactly three fields in both layouts, so callers can index 0 to 2
  // without asking which one it was.
  if (layout == 4) fields.erase(fields.begin());
  return true;
}

bool readTriVertices(TextReader& r, long count, std::vector<std::array<double, 3>>& vertices) {
  vertices.resize(count);
  // Each section has its own layout variable, so vertices may be numbered while triangles are not,
  // or the reverse.
  int layout = 0;
  std::vector<std::string> fields;
  for (long v = 0; v < count; ++v) {
    if (!triFields(r, "vertex", v, layout, fields)) return false;
    for (int k = 0; k < 3; ++k)
      if (!toReal(fields[k], vertices[v][k]))
        return r.fail("coordinate " + std::to_string(k + 1) + " of vertex " +
                      std::to_string(v + 1) + " is " + quoted(fields[k]) +
                      ", not a finite number");
  }
  return true;
}

bool readTriTriangles(TextReader& r, long count, long vertices,
                      std::vector<std::array<int, 3>>& triangles) {
  triangles.resize(count);
  int layout = 0;
  std::vector<std::string> fields;
  for (long t = 0; t < count; ++t) {
    if (!triFields(r, "triangle", t, layout, fields)) return false;
    for (int k = 0; k < 3; ++k) {
      long v = 0;
      // The file counts vertices from 1, the surface from 0: "1 2 3" is stored as 0, 1, 2. Testing
      // before the subtraction and the narrowing keeps 0 from becoming -1.
      if (!toInteger(fields[k], v) || v < 1 || v > vertices)
        return r.fail("vertex " + std::to_string(k + 1) + " of triangle " + std::to_string(t + 1) +
                      " is " + quoted(fields[k]) + ", not a vertex number from 1 to " +
                      std::to_string(vertices));
      triangles[t][k] = static_cast<int>(v - 1);
    }
  }
  return true;
}

int parseTri(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error) {
  TextReader r(text, fileName, false);
  long vertices = 0, triangles = 0;
  // A vertex line takes at least "0 0 0\n", a triangle line "1 1 1\n".
  if (triCount(r, "vertex", "vertices", 6, vertices) && readTriVertices(r, vertices, s.vertices) &&
      triCount(r, "triangle", "triangles", 6, triangles) &&
      readTriTriangles(r, triangles, vertices, s.triangles))
    r.expectEnd("the last triangle");
  return finish(r, error);
}

// ---------------------------------------------------------------------------
// FreeSurfer binary surfaces

const unsigned char kFreeSurferMagic[3] = {0xFF, 0xFF, 0xFE};

// Cursor over the bytes of a binary file. It holds references, so the bytes and the file name must
// outlive it, and its reads test no bounds: callers first make sure that enough bytes remain.
class BinaryReader {
 public:
  BinaryReader(const std::string& bytes, const std::string& fileName)
      : bytes_(bytes), fileName_(fileName) {}

  bool fail(const std::string& message) {
    // The message gives the present position, so a caller that has already read past a bad value
    // moves back before failing. A later failure replaces the message of an earlier one.
    error_ = fileName_ + ": byte " + std::to_string(pos_) + ": " + message;
    return false;
  }
  const std::string& error() const { return error_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  void moveTo(size_t pos) { pos_ = pos; }

  // The caller has checked that four bytes remain.
  uint32_t word() {
    uint32_t value = 0;
    // The most significant byte comes first: 00 00 01 02 gives 258. Without the cast a byte such
    // as FF could be sign-extended and set all the higher bits.
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[pos_ + i]);
    pos_ += 4;
    return value;
  }
  // Words with the top bit set turn negative, FF FF FF FF into -1, and so fall to the lower bound
  // tests of the callers.
  int32_t int32() { return static_cast<int32_t>(word()); }
  float float32() {
    const uint32_t bits = word();
    float value;
    // Copies the bit pattern rather than converting the number; reading the integer through a
    // float pointer would break the aliasing rules of the language.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::string& bytes_;
  const std::string& fileName_;
  size_t pos_ = 0;
  std::string error_;
};

bool readFreeSurferHeader(BinaryReader& r, const std::string& bytes) {
  if (bytes.size() < 3 || std::memcmp(bytes.data(), kFreeSurferMagic, 3) != 0) {
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xFF\xFF", 3) == 0)
      return r.fail("a quadrangle surface: only triangle surfaces (FF FF FE) are read");
    return r.fail("not a FreeSurfer triangle surface: it does not begin with the bytes FF FF FE");
  }
  // The comment has no stated length; its end is the first pair of line feeds after the three
  // magic bytes, and the counts begin right behind it. The move to byte 3 makes a failure point at
  // the start of the comment.
  const size_t commentEnd = bytes.find("\n\n", 3);
  r.moveTo(3);
  if (commentEnd == std::string::npos) return r.fail("the comment does not end with \"\\n\\n\"");
  r.moveTo(commentEnd + 2);
  return true;
}

bool readFreeSurferCounts(BinaryReader& r, long& vertices, long& faces) {
  if (r.remaining() < 8) return r.fail("the file ends before the vertex and face counts");
  // Remembered so that messages about the counts name the byte where they start, not the one after
  // them.
  const size_t countsAt = r.position();
  vertices = r.int32();
  faces = r.int32();
  auto failAtCounts = [&](const std::string& message) {
    r.moveTo(countsAt);
    return r.fail(message);
  };
  if (vertices < 1 || faces < 1)
    return failAtCounts("the counts " + std::to_string(vertices) + " vertices and " +
                  std::to_string(faces) + " faces are not both positive");
  // Three 4-byte floats per vertex and three 4-byte integers per face: 4 vertices and 4 faces need
  // 96 bytes. The sum is formed in 64 bits because two large counts would overflow 32, and both
  // counts are known to be positive here.
  const unsigned long long need = 12ull * static_cast<unsigned long long>(vertices) +
                                  12ull * static_cast<unsigned long long>(faces);
  // This test is what lets readFreeSurferData read word after word without checking for the end.
  // More bytes than needed are allowed.
  if (vertices > kMaxItems || faces > kMaxItems || need > r.remaining())
    return failAtCounts(std::to_string(vertices) + " vertices and " + std::to_string(faces) +
                  " faces need " + std::to_string(need) + " bytes, but only " +
                  std::to_string(r.remaining()) + " follow");
  return true;
}

bool readFreeSurferData(BinaryReader& r, long vertices, long faces, TriSurface& s) {
  s.vertices.resize(vertices);
  for (long v = 0; v < vertices; ++v) {
    for (int k = 0; k < 3; ++k) {
      const float value = r.float32();
      if (!std::isfinite(value)) {
        // Reading the float moved four bytes on; stepping back makes the message name the byte
        // where the bad value begins.
        r.moveTo(r.position() - 4);
        return r.fail("coordinate " + std::to_string(k + 1) + " of vertex " + std::to_string(v) +
                      " is not a finite number");
      }
      s.vertices[v][k] = value;
    }
  }
  s.triangles.resize(faces);
  for (long f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      const int32_t index = r.int32();
      // Negative indices are tested first, and only a value inside the range reaches the surface.
      // Vertices and faces are numbered from 0 in the message.
      if (index < 0 || index >= vertices) {
        r.moveTo(r.position() - 4);
        return r.fail("vertex " + std::to_string(k + 1) + " of face " + std::to_string(f) +
                      " is " + std::to_string(index) + ", not a vertex number from 0 to " +
                      std::to_string(vertices - 1));
      }
      s.triangles[f][k] = index;
    }
  }
  return true;  // FreeSurfer appends tags after the faces; they do not shape the surface
}

int parseFreeSurfer(const std::string& bytes, const std::string& fileName, TriSurface& s,
                    std::string& error) {
  BinaryReader r(bytes, fileName);
  long vertices = 0, faces = 0;
  // Each step relies on the one before: the header puts the reader on the counts, and the counts
  // bound what the data step allocates and reads.
  const bool ok = readFreeSurferHeader(r, bytes) && readFreeSurferCounts(r, vertices, faces) &&
                  readFreeSurferData(r, vertices, faces, s);
  error = ok ? std::string() : r.error();
  return ok ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Writers

// Appends printf-formatted text; the largest piece is three "%.17g" numbers.
void append(std::string& out, const char* pattern, ...) __attribute__((format(printf, 2, 3)));

void append(std::string& out, const char* pattern, ...) {
  // vsnprintf cuts off whatever does not fit. A "%.17g" number takes at most 24 characters, so
  // three of them with a short prefix stay well below 160. Titles have no such limit and are
  // therefore joined to the output with +, not through this function.
  char piece[160];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(piece, sizeof piece, pattern, args);
  va_end(args);
  out += piece;
}

void appendPoint(std::string& out, const char* prefix, const std::array<double, 3>& p) {
  // Seventeen significant digits are enough for a double to read back as the same value: 0.1 is
  // written as 0.10000000000000001.
  append(out, "%s%.17g %.17g %.17g\n", prefix, p[0], p[1], p[2]);
}

// A title on one line, as the formats with a name field need it.
std::string oneLine(const std::string& title) {
  std::string line = title.empty() ? std::string("surface") : title;
  // A line break in the title would push the following header lines out of place, and two in a row
  // would end a FreeSurfer comment early.
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

std::string formatOff(const TriSurface& s) {
  std::string out = "OFF\n";
  // The edge count is written as 0; readOffText asks only for an integer there.
  append(out, "%zu %zu 0\n", s.vertices.size(), s.triangles.size());
  for (const auto& p : s.vertices) appendPoint(out, "", p);
  for (const auto& t : s.triangles) append(out, "3 %d %d %d\n", t[0], t[1], t[2]);
  return out;
}

std::array<double, 3> unitNormal(const TriSurface& s, const std::array<int, 3>& t) {
  const auto& a = s.vertices[t[0]];
  const auto& b = s.vertices[t[1]];
  const auto& c = s.vertices[t[2]];
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  // The cross product of the edges from corner 0 to corners 1 and 2: for (0,0,0), (1,0,0), (0,1,0)
  // it is (0,0,1), so corners running anticlockwise have the normal towards the viewer.
  std::array<double, 3> n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A triangle of zero area keeps the normal 0 0 0. Dividing would write not-a-numbers, which
  // readFacet could not read back.
  if (length > 0.0)
    for (double& x : n) x /= length;
  return n;
}

std::string formatStl(const TriSurface& s, const std::string& title) {
  const std::string name = oneLine(title);
  std::string out = "solid " + name + "\n";
  for (const auto& t : s.triangles) {
    appendPoint(out, "  facet normal ", unitNormal(s, t));
    out += "    outer loop\n";
    // Shared corners are written once per triangle. Their digits are identical each time, so
    // VertexMerger joins them again on reading, though numbered by first appearance, and vertices
    // without a triangle are lost.
    for (int k = 0; k < 3; ++k) appendPoint(out, "      vertex ", s.vertices[t[k]]);
    out += "    endloop\n  endfacet\n";
  }
  return out + "endsolid " + name + "\n";
}

std::string formatVtk(const TriSurface& s, const std::string& title) {
  std::string out = "# vtk DataFile Version 3.0\n" + oneLine(title) + "\nASCII\nDATASET POLYDATA\n";
  append(out, "POINTS %zu double\n", s.vertices.size());
  for (const auto& p : s.vertices) appendPoint(out, "", p);
  // The second number is the length of the list, four entries per triangle, the same rule
  // readVtkPolygons tests.
  append(out, "POLYGONS %zu %zu\n", s.triangles.size(), 4 * s.triangles.size());
  for (const auto& t : s.triangles) append(out, "3 %d %d %d\n", t[0], t[1], t[2]);
  return out;
}

std::string formatTri(const TriSurface& s) {
  std::string out;
  append(out, "%zu\n", s.vertices.size());
  for (const auto& p : s.vertices) appendPoint(out, "", p);
  append(out, "%zu\n", s.triangles.size());
  // Indices go back to counting from 1, and lines carry no numbers of their own, the three-field
  // layout of triFields.
  for (const auto& t : s.triangles) append(out, "%d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
  return out;
}

void appendWord(std::string& out, uint32_t value) {
  // The counterpart of BinaryReader::word, highest byte first whatever the byte order of the
  // machine: 258 becomes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// FreeSurfer keeps single precision: the coordinates are rounded to float.
std::string formatFreeSurfer(const TriSurface& s, const std::string& title) {
  std::string out(reinterpret_cast<const char*>(kFreeSurferMagic), 3);
  // The two line feeds end the comment; the reader finds the counts by them.
  out += "created by " + oneLine(title) + "\n\n";
  appendWord(out, static_cast<uint32_t>(s.vertices.size()));
  appendWord(out, static_cast<uint32_t>(s.triangles.size()));
  for (const auto& p : s.vertices) {
    for (double x : p) {
      const float value = static_cast<float>(x);
      uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      appendWord(out, bits);
    }
  }
  for (const auto& t : s.triangles)
    for (int index : t) appendWord(out, static_cast<uint32_t>(index));
  return out;
}

// ---------------------------------------------------------------------------
// Files

std::string systemError(const std::string& path) { return path + ": " + std::strerror(errno); }

bool writeTemporary(const std::string& path, const std::string& contents, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = systemError(path);
    return false;
  }
  bool ok = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // errno is saved at once because fclose below may overwrite it.
  int reason = ok ? 0 : errno;
  // Buffered data may reach the disk only now, so a full disk can show up here although fwrite
  // reported success. An earlier failure keeps its own reason.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok) return true;
  // Puts the saved reason back for systemError, and the message is made before remove, which could
  // set errno anew.
  errno = reason;
  error = systemError(path);
  std::remove(path.c_str());
  return false;
}

// Writes every file as path.tmp and renames them only when all are
// complete, so a failure leaves the old files (or none) rather than a mix.
int writeFilesTogether(const std::vector<std::pair<std::string, std::string>>& files,
                       std::string& error) {
  std::vector<std::string> temporaries;
  auto removeTemporaries = [&](size_t from) {
    for (size_t i = from; i < temporaries.size(); ++i) std::remove(temporaries[i].c_str());
  };
  for (const auto& file : files) {
    // The temporary lies in the same directory as its target, so the rename does not have to cross
    // file systems.
    const std::string temporary = file.first + ".tmp";
    if (!writeTemporary(temporary, file.second, error)) {
      // Removes the temporaries completed so far. The one that failed is not in the list, as
      // writeTemporary has already deleted it.
      removeTemporaries(0);
      return 1;
    }
    temporaries.push_back(temporary);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::rename(temporaries[i].c_str(), files[i].first.c_str()) != 0) {
      // The message comes before the removals, which may change errno.
      error = systemError(files[i].first);
      removeTemporaries(i);
      return 1;
    }
  }
  return 0;
}

bool readWholeFile(const std::string& path, std::string& contents, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = systemError(path);
    return false;
  }
  char buffer[65536];
  // Appends to contents, so the caller passes an empty string.
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it must be asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) error = path + ": read error";
  return !failed;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& end) {
  // The length test comes first because the subtraction is unsigned and would wrap round for a
  // text shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------------------
// Mesh files

std::string checkBoundary(const BoundarySurface& boundary, int number) {
  // Returns an empty string when nothing is wrong, otherwise the first problem found, with
  // boundaries, triangles and vertices counted from 1.
  const std::string name = "boundary " + std::to_string(number);
  const TriSurface& s = boundary.surface;
  if (s.triangles.empty()) return name + " has no triangles";
  for (int region : {boundary.innerRegion, boundary.outerRegion})
    if (region < 0 || region >= kNumRegions)
      return name + ": region " + std::to_string(region) + " is not one of 0.." +
             std::to_string(kNumRegions - 1);
  // One flag per vertex, set while the triangles are walked. The range test has to precede the
  // write to used, which would otherwise go out of bounds. dropUnusedVertices can clear away the
  // vertices that the last loop complains about.
  std::vector<char> used(s.vertices.size(), 0);
  for (size_t t = 0; t < s.triangles.size(); ++t) {
    for (int v : s.triangles[t]) {
      if (v < 0 || static_cast<size_t>(v) >= s.vertices.size())
        return name + ": triangle " + std::to_string(t + 1) + " refers to vertex " +
               std::to_string(v + 1) + ", which does not exist";
      used[v] = 1;
    }
  }
  for (size_t v = 0; v < used.size(); ++v)
    if (!used[v]) return name + ": vertex " + std::to_string(v + 1) + " is used by no triangle";
  return std::string();
}

std::string checkBoundaries(const std::vector<BoundarySurface>& boundaries) {
  if (boundaries.empty() || boundaries.size() > static_cast<size_t>(kMaxBoundaries))
    return "a mesh has 1 to " + std::to_string(kMaxBoundaries) + " boundaries, not " +
           std::to_string(boundaries.size());
  size_t nodes = 0, elements = 0;
  for (size_t b = 0; b < boundaries.size(); ++b) {
    const std::string problem = checkBoundary(boundaries[b], static_cast<int>(b + 1));
    if (!problem.empty()) return problem;
    nodes += boundaries[b].surface.vertices.size();
    elements += boundaries[b].surface.triangles.size();
  }
  // Each boundary may be small enough while the sum is not, and nodes and elements are numbered
  // through the whole mesh.
  if (nodes > static_cast<size_t>(kMaxItems) || elements > static_cast<size_t>(kMaxItems))
    return "the mesh is too large: " + std::to_string(nodes) + " nodes, " +
           std::to_string(elements) + " elements";
  return std::string();
}

size_t totalElements(const std::vector<BoundarySurface>& boundaries) {
  size_t total = 0;
  for (const BoundarySurface& b : boundaries) total += b.surface.triangles.size();
  return total;
}

size_t totalNodes(const std::vector<BoundarySurface>& boundaries) {
  size_t total = 0;
  for (const BoundarySurface& b : boundaries) total += b.surface.vertices.size();
  return total;
}

std::string infoFile(const std::vector<BoundarySurface>& boundaries) {
  std::string out;
  append(out, "%zu %zu %zu 3\n", boundaries.size(), totalElements(boundaries),
         totalNodes(boundaries));
  // A closed surface of 4 triangles and 4 vertices alone in the mesh gives "1 4 4 3" and then "1
  // 4" with its two regions. The boundaries appear in the order in which elementFile writes their
  // elements.
  for (size_t b = 0; b < boundaries.size(); ++b)
    append(out, "%zu %zu %d %d\n", b + 1, boundaries[b].surface.triangles.size(),
           boundaries[b].innerRegion, boundaries[b].outerRegion);
  return out;
}

// Each boundary's vertices follow those of the boundaries before it.
std::string elementFile(const std::vector<BoundarySurface>& boundaries) {
  std::string out;
  // Nodes count from 1 through the whole mesh. If the first boundary has 4 vertices, firstNode is
  // 5 for the second, and its vertex 0 becomes node 5. The indices must not be negative, which
  // checkBoundaries has established.
  size_t element = 0, firstNode = 1;
  for (const BoundarySurface& b : boundaries) {
    for (const auto& t : b.surface.triangles)
      append(out, "%zu %zu %zu %zu\n", ++element, firstNode + t[0], firstNode + t[1],
             firstNode + t[2]);
    firstNode += b.surface.vertices.size();
  }
  return out;
}

std::string coordinateFile(const std::vector<BoundarySurface>& boundaries) {
  std::string out;
  // Numbers the nodes in the same order as elementFile assumes: boundary after boundary, each in
  // the order of its vertex list. Changing one order without the other would join elements to
  // wrong points.
  size_t node = 0;
  for (const BoundarySurface& b : boundaries)
    for (const auto& p : b.surface.vertices)
      append(out, "%zu %.17g %.17g %.17g\n", ++node, p[0], p[1], p[2]);
  return out;
}

// The nodes of boundary b's elements, ascending.
std::vector<int> boundaryNodes(BEMesh& mesh, int b) {
  std::vector<int> nodes;
  int** rows = mesh.getBndElem(b);
  // Neighbouring elements repeat their shared nodes, and for 6-node elements the mid-edge nodes
  // are gathered too. Sorting brings the repeats together for unique and gives localIndex the
  // order it searches by.
  for (int e = 0; e < mesh.numBndElem(b); ++e)
    nodes.insert(nodes.end(), rows[e], rows[e] + mesh.nodesPerElem());
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

int localIndex(const std::vector<int>& nodes, int node) {
  // The list must be ascending and contain the node: in {5, 6, 9} node 9 gives 2, but an absent
  // node 7 would also give 2, without any sign of failure.
  return static_cast<int>(std::lower_bound(nodes.begin(), nodes.end(), node) - nodes.begin());
}

// Positions of the four linear triangles of a 6-node element (corners 0, 2,
// 4; mid-edge nodes 1, 3, 5), turned like the element.
const int kQuadraticSplit[4][3] = {{0, 1, 5}, {1, 2, 3}, {5, 3, 4}, {1, 3, 5}};
// A table of one row with the same shape as the split above, so that one loop serves both kinds of
// element.
const int kLinear[1][3] = {{0, 1, 2}};

}  // namespace

int surfaceFormatOf(const std::string& path, const std::string& firstBytes,
                    SurfaceFormat& format) {
  // The content wins over the name: a file beginning with the magic bytes is read as FreeSurfer
  // even when it is called .off.
  if (firstBytes.size() >= 3 && std::memcmp(firstBytes.data(), kFreeSurferMagic, 3) == 0) {
    format = SurfaceFormat::kFreeSurfer;
    return 0;
  }
  const std::string name = lowerCase(baseName(path));
  const std::pair<const char*, SurfaceFormat> byExtension[] = {
      {".off", SurfaceFormat::kOff}, {".stl", SurfaceFormat::kStl},
      {".vtk", SurfaceFormat::kVtk}, {".tri", SurfaceFormat::kTri},
      {".surf", SurfaceFormat::kFreeSurfer}};
  // Extensions are tried before the prefixes below, so "lh.white.stl" is STL. The name was
  // lowered, so ".STL" matches as well.
  for (const auto& entry : byExtension) {
    if (endsWith(name, entry.first)) {
      format = entry.second;
      return 0;
    }
  }
  // FreeSurfer names its surfaces by hemisphere, such as "lh.white", without a fixed extension.
  // The test needs the name stripped of its directories.
  if (name.compare(0, 3, "lh.") == 0 || name.compare(0, 3, "rh.") == 0) {
    format = SurfaceFormat::kFreeSurfer;
    return 0;
  }
  // With an unknown name the format is left as it was, so the caller must look at the result
  // before using it.
  return 1;
}

const char* surfaceExtension(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::kOff: return "off";
    case SurfaceFormat::kStl: return "stl";
    case SurfaceFormat::kVtk: return "vtk";
    case SurfaceFormat::kTri: return "tri";
    case SurfaceFormat::kFreeSurfer: return "surf";
  }
  return "";
}

int parseSurface(SurfaceFormat format, const std::string& contents, const std::string& fileName,
                 TriSurface& surface, std::string& error) {
  // Emptied first, so nothing of an earlier surface survives. After a failure it may hold part of
  // the new one and should not be used.
  surface = TriSurface();
  if (contents.empty()) {
    error = fileName + ": the file is empty";
    return 1;
  }
  switch (format) {
    case SurfaceFormat::kOff: return parseOff(contents, fileName, surface, error);
    case SurfaceFormat::kStl: return parseStl(contents, fileName, surface, error);
    case SurfaceFormat::kVtk: return parseVtk(contents, fileName, surface, error);
    case SurfaceFormat::kTri: return parseTri(contents, fileName, surface, error);
    case SurfaceFormat::kFreeSurfer: return parseFreeSurfer(contents, fileName, surface, error);
  }
  return 1;
}

int readSurfaceFile(const std::string& path, TriSurface& surface, std::string& error) {
  std::string contents;
  // The results tell the causes apart: 1 when the file could not be read, 2 when its format is
  // unknown or its contents are refused.
  if (!readWholeFile(path, contents, error)) return 1;
  SurfaceFormat format;
  if (surfaceFormatOf(path, contents.substr(0, 3), format) != 0) {
    error = path + ": unknown surface format: name the file .off, .stl, .vtk, .tri or .surf";
    return 2;
  }
  return parseSurface(format, contents, path, surface, error) == 0 ? 0 : 2;
}

std::string formatSurface(SurfaceFormat format, const TriSurface& surface,
                          const std::string& title) {
  // OFF and .tri output have no place for the title, so it is dropped for them.
  switch (format) {
    case SurfaceFormat::kOff: return formatOff(surface);
    case SurfaceFormat::kStl: return formatStl(surface, title);
    case SurfaceFormat::kVtk: return formatVtk(surface, title);
    case SurfaceFormat::kTri: return formatTri(surface);
    case SurfaceFormat::kFreeSurfer: return formatFreeSurfer(surface, title);
  }
  return std::string();
}

int writeFileAtomically(const std::string& path, const std::string& contents,
                        std::string& error) {
  return writeFilesTogether({{path, contents}}, error);
}

void scaleSurface(TriSurface& surface, double factor) {
  // A negative factor also mirrors the surface and thereby turns its triangles inside out;
  // flipSurface would have to follow to keep the normals outward.
  for (auto& p : surface.vertices)
    for (double& x : p) x *= factor;
}

void flipSurface(TriSurface& surface) {
  // Exchanging two corners reverses the direction of the normal: (0, 1, 2) becomes (0, 2, 1).
  // Doing it twice restores the triangle.
  for (auto& t : surface.triangles) std::swap(t[1], t[2]);
}

int dropUnusedVertices(TriSurface& surface) {
  // Holds -1 for a vertex no triangle uses, and after the numbering loop the new index of the
  // others. With 5 vertices of which 1 and 3 are unused it ends as 0, -1, 1, -1, 2, and the
  // function returns 2. Triangle indices must be in range.
  std::vector<int> newIndex(surface.vertices.size(), -1);
  for (const auto& t : surface.triangles)
    for (int v : t) newIndex[v] = 0;
  int kept = 0;
  for (size_t v = 0; v < newIndex.size(); ++v) {
    if (newIndex[v] < 0) continue;
    newIndex[v] = kept;
    // Moving in place works because kept never exceeds v: no vertex is overwritten before it has
    // been looked at, and the order is preserved.
    surface.vertices[kept++] = surface.vertices[v];
  }
  const int dropped = static_cast<int>(surface.vertices.size()) - kept;
  surface.vertices.resize(kept);
  for (auto& t : surface.triangles)
    for (int& v : t) v = newIndex[v];
  return dropped;
}

int writeMeshFiles(const std::string& name, const std::vector<BoundarySurface>& boundaries,
                   std::string& error) {
  // Checked before the first byte is written, so bad boundaries leave existing files alone. The
  // three files refer to each other's numbers and therefore go out together.
  error = checkBoundaries(boundaries);
  if (!error.empty()) return 1;
  return writeFilesTogether({{name + ".bei", infoFile(boundaries)},
                             {name + ".bee", elementFile(boundaries)},
                             {name + ".bec", coordinateFile(boundaries)}},
                            error);
}

int meshBoundarySurface(BEMesh& mesh, int b, TriSurface& surface, std::string& error) {
  const int perElement = mesh.nodesPerElem();
  if (perElement != 3 && perElement != 6) {
    error = "elements of " + std::to_string(perElement) +
            " nodes cannot be written as triangles: only 3- and 6-node elements";
    return 1;
  }
  surface = TriSurface();
  // Vertex i of the surface is node nodes[i] of the mesh, an order that both the coordinates below
  // and localIndex depend on.
  const std::vector<int> nodes = boundaryNodes(mesh, b);
  for (int n : nodes) {
    std::array<double, 3> p;
    mesh.getNodeCoord(n, p[0], p[1], p[2]);
    surface.vertices.push_back(p);
  }
  const int (*split)[3] = perElement == 6 ? kQuadraticSplit : kLinear;
  const int pieces = perElement == 6 ? 4 : 1;
  int** rows = mesh.getBndElem(b);
  // A 6-node element becomes four flat triangles that use all its nodes. For the nodes 7, 12, 9,
  // 15, 3, 20 the first piece takes positions 0, 1, 5, that is nodes 7, 12, 20; if the boundary
  // had only these six, sorted as 3, 7, 9, 12, 15, 20, they would become vertices 1, 3, 5.
  for (int e = 0; e < mesh.numBndElem(b); ++e)
    for (int piece = 0; piece < pieces; ++piece)
      surface.triangles.push_back({localIndex(nodes, rows[e][split[piece][0]]),
                                   localIndex(nodes, rows[e][split[piece][1]]),
                                   localIndex(nodes, rows[e][split[piece][2]])});
  return 0;
}
