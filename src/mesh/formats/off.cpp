// OFF surfaces.
#include "mesh/formats/formats.h"
#include "mesh/formats/text_reader.h"
#include "mesh/formats/text_writer.h"

namespace {

// Each step runs only if the one before it succeeded, and the first failure has already left its
// message in r. A face is counted as four numbers because its line starts with its size, so 10
// faces need at least 79 bytes after the count. The edge count must be an integer but is not used.
bool readOffText(TextReader& r, TriSurface& s) {
  long vertices = 0, faces = 0, edges = 0;
  if (!r.word("OFF") || !r.count("vertex", "vertices", 3, vertices) || !r.count("face", "faces", 4, faces) ||
      !r.integer("the edge count", edges))
    return false;
  if (faces == 0) return r.fail("the surface has no faces");
  return readPoints(r, vertices, s.vertices) &&
         readTriangles(r, faces, vertices, true, "face", s.triangles) &&
         r.expectEnd("the last face");
}

}  // namespace

int parseOff(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error) {
  TextReader r(text, fileName, true);
  readOffText(r, s);
  return finish(r, error);
}

std::string formatOff(const TriSurface& s) {
  std::string out = "OFF\n";
  appendFormatted(out, "%zu %zu 0\n", s.vertices.size(), s.triangles.size());
  for (const auto& p : s.vertices) appendPoint(out, "", p);
  for (const auto& t : s.triangles) appendFormatted(out, "3 %d %d %d\n", t[0], t[1], t[2]);
  return out;
}
