// Legacy ASCII VTK polygon data.
#include "mesh/formats/formats.h"
#include "mesh/formats/text_reader.h"
#include "mesh/formats/text_writer.h"

namespace {

// Leaves the reader just behind "DATASET POLYDATA", where the points section must start. The first
// two lines are taken whole, because the title is free text, and the rest word by word.
bool readVtkHeader(TextReader& r) {
  // The prefix stops before the version number, so files of any version pass.
  const std::string magic = "# vtk DataFile Version";
  if (r.restOfLine().compare(0, magic.size(), magic) != 0)
    return r.fail("not a legacy VTK file: it does not begin with \"" + magic + "\"");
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

// Hands the declared point count back through count, which parseVtk passes on to the polygon
// reader.
bool readVtkPoints(TextReader& r, TriSurface& s, long& count) {
  if (!r.word("POINTS") || !r.count("point", "points", 3, count)) return false;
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
  // Each triangle takes four numbers, its corner count 3 and three indices, so 2 triangles need a
  // size of 8. A quad takes five, so one quad and one triangle give 9 and are refused here.
  if (size != 4 * count)
    return r.fail("the polygon list has " + std::to_string(size) + " numbers, not 4 per polygon: "
                  "only triangles in the layout \"3 i j k\" are read");
  return readTriangles(r, count, points, true, "polygon", s.triangles);
}

// Attribute sections after the polygons (normals, scalars) do not change
// the surface; anything else would.
bool readVtkRest(TextReader& r) {
  if (r.atEnd()) return true;
  const std::string section = r.token();
  // Reading stops at the first such keyword: whatever follows it is not examined.
  if (sameWord(section, "POINT_DATA") || sameWord(section, "CELL_DATA") ||
      sameWord(section, "FIELD") || sameWord(section, "METADATA"))
    return true;
  if (sameWord(section, "VERTICES") || sameWord(section, "LINES") ||
      sameWord(section, "TRIANGLE_STRIPS"))
    return r.fail("only POLYGONS are read, not " + section);
  return r.fail("unexpected " + quoted(section) + " after the polygons");
}

}  // namespace

// s is filled as reading proceeds, so after a failure it can hold points without their triangles.
int parseVtk(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error) {
  TextReader r(text, fileName, false);
  long points = 0;
  // Each stage starts where the one before left the reader, so the order is fixed and the first
  // failure ends the chain. The last result can be dropped because finish works from the reader
  // itself.
  if (readVtkHeader(r) && readVtkPoints(r, s, points) && readVtkPolygons(r, points, s))
    readVtkRest(r);
  return finish(r, error);
}

std::string formatVtk(const TriSurface& s, const std::string& title) {
  // The title must stay on one line: a line break in it would push ASCII off the third line, where
  // readVtkHeader looks for it.
  std::string out = "# vtk DataFile Version 3.0\n" + oneLine(title) + "\nASCII\nDATASET POLYDATA\n";
  appendFormatted(out, "POINTS %zu double\n", s.vertices.size());
  for (const auto& p : s.vertices) appendPoint(out, "", p);
  // The second number is the length of the whole list, counting the leading 3 of each triangle: 20
  // triangles give "POLYGONS 20 80", which readVtkPolygons checks.
  appendFormatted(out, "POLYGONS %zu %zu\n", s.triangles.size(), 4 * s.triangles.size());
  for (const auto& t : s.triangles) appendFormatted(out, "3 %d %d %d\n", t[0], t[1], t[2]);
  return out;
}
