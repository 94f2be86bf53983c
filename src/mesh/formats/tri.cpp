// .tri text surfaces: line based, 1-based indices.
#include "mesh/formats/formats.h"
#include "mesh/formats/text_reader.h"
#include "mesh/formats/text_writer.h"

namespace {

// Takes a whole line, which must hold the count and nothing else. The + 1 allows for a last line
// without its line end: at 6 bytes each, 3 items fit in 17 bytes.
bool triCount(TextReader& r, const char* what, const char* plural, int bytesEach, long& count) {
  std::vector<std::string> fields;
  if (!r.fields(fields))
    return r.fail(std::string("expected the ") + what + " count, found the end of the file");
  if (fields.size() != 1 || !toInteger(fields[0], count) || count < 1)
    return r.fail(std::string("expected the ") + what + " count (one positive integer) on its "
                  "own line");
  if (count > kMaxItems || static_cast<size_t>(count) > (r.remaining() + 1) / bytesEach)
    return r.fail(std::to_string(count) + " " + plural + " cannot fit in the " +
                  std::to_string(r.remaining()) + " bytes left in the file");
  return true;
}

// The fields of item number (0-based) of a section whose lines hold three
// values, optionally after their number; the first line fixes the layout.
bool triFields(TextReader& r, const char* item, long number, int& layout,
               std::vector<std::string>& fields) {
  // number counts from 0, but messages and the numbers in the file count from 1.
  const std::string name = numbered(item, number + 1);
  if (!r.fields(fields)) return r.fail("expected " + name + ", found the end of the file");
  // A layout of 0 means that no line of this section has been seen. If the first line has neither
  // 3 nor 4 fields, layout stays 0 and the next test refuses the line.
  if (layout == 0 && (fields.size() == 3 || fields.size() == 4))
    layout = static_cast<int>(fields.size());
  if (static_cast<int>(fields.size()) != layout)
    return r.fail(name + " has " + std::to_string(fields.size()) + " fields, not " +
                  std::to_string(layout == 0 ? 3 : layout) + " like the first " + item);
  long given = 0;
  // Numbered lines must run 1, 2, 3 and so on without gaps, because items are stored by their
  // position in the section.
  if (layout == 4 && !(toInteger(fields[0], given) && given == number + 1))
    return r.fail(name + " is numbered " + quoted(fields[0]));
  // With the number removed, callers find the three values at 0 to 2 in either layout.
  if (layout == 4) fields.erase(fields.begin());
  return true;
}

bool readTriVertices(TextReader& r, long count, std::vector<std::array<double, 3>>& vertices) {
  vertices.resize(count);
  // Each section starts with its own layout, so vertices may be numbered while triangles are not.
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
      // The upper bound also makes the cast below fit, as the vertex count was held to kMaxItems.
      // In a surface of 8 vertices, 8 is the last valid number and is stored as 7.
      if (!toInteger(fields[k], v) || v < 1 || v > vertices)
        return r.fail("vertex " + std::to_string(k + 1) + " of triangle " + std::to_string(t + 1) +
                      " is " + quoted(fields[k]) + ", not a vertex number from 1 to " +
                      std::to_string(vertices));
      triangles[t][k] = static_cast<int>(v - 1);
    }
  }
  return true;
}

}  // namespace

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

std::string formatTri(const TriSurface& s) {
  std::string out;
  appendFormatted(out, "%zu\n", s.vertices.size());
  for (const auto& p : s.vertices) appendPoint(out, "", p);
  appendFormatted(out, "%zu\n", s.triangles.size());
  // Indices go back to counting from 1, and lines are written without item numbers, the
  // three-field layout that triFields accepts.
  for (const auto& t : s.triangles)
    appendFormatted(out, "%d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
  return out;
}
