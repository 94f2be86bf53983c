// ASCII STL surfaces.
#include <algorithm>
#include <cmath>
#include <map>

#include "geometry/vec3.h"
#include "mesh/formats/formats.h"
#include "mesh/formats/text_reader.h"
#include "mesh/formats/text_writer.h"

namespace {

// STL lists every triangle with its own three corners; corners with exactly
// equal coordinates become one vertex.
class VertexMerger {
 public:
  explicit VertexMerger(std::vector<std::array<double, 3>>& vertices) : vertices_(vertices) {}
  int indexOf(const std::array<double, 3>& p) {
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
  for (long facet = 0;; ++facet) {
    const std::string keyword = r.token();
    if (sameWord(keyword, "endsolid")) break;
    if (!sameWord(keyword, "facet"))
      return r.fail("expected \"facet\" or \"endsolid\", found " +
                    (keyword.empty() ? std::string("the end of the file") : quoted(keyword)));
    if (static_cast<long>(s.triangles.size()) >= kMaxItems)
      return r.fail("more than " + std::to_string(kMaxItems) + " facets");
    std::array<int, 3> triangle;
    if (!readFacet(r, facet + 1, merger, triangle)) return false;
    s.triangles.push_back(triangle);
  }
  if (s.triangles.empty()) return r.fail("the solid has no facets");
  r.restOfLine();  // the name after endsolid
  return r.expectEnd("\"endsolid\"");
}

Vec3 vertex(const TriSurface& s, int index) {
  const std::array<double, 3>& p = s.vertices[index];
  return {p[0], p[1], p[2]};
}

// The same for corners so far apart that the cross product overflows: the
// edges are taken at half size (which no difference of finite coordinates
// overflows) and brought to components of at most 1 first.
Vec3 unitNormalOfHugeTriangle(const TriSurface& s, const std::array<int, 3>& t) {
  const Vec3 a = 0.5 * vertex(s, t[0]);
  Vec3 u = 0.5 * vertex(s, t[1]) - a, v = 0.5 * vertex(s, t[2]) - a;
  const double largest = std::max({std::fabs(u.x), std::fabs(u.y), std::fabs(u.z),
                                   std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  u = (1.0 / largest) * u;
  v = (1.0 / largest) * v;
  const Vec3 n = cross(u, v);
  const double size = length(n);
  return size > 0.0 ? Vec3{n.x / size, n.y / size, n.z / size} : n;
}

// The unit normal of triangle t, (b - a) x (c - a) scaled to length 1; zero
// for a triangle without area.
Vec3 unitNormal(const TriSurface& s, const std::array<int, 3>& t) {
  const Vec3 a = vertex(s, t[0]);
  const Vec3 n = cross(vertex(s, t[1]) - a, vertex(s, t[2]) - a);
  const double size = length(n);
  if (!std::isfinite(size)) return unitNormalOfHugeTriangle(s, t);
  return size > 0.0 ? Vec3{n.x / size, n.y / size, n.z / size} : n;
}

}  // namespace

int parseStl(const std::string& text, const std::string& fileName, TriSurface& s,
             std::string& error) {
  TextReader r(text, fileName, false);
  readStlText(r, s);
  return finish(r, error);
}

std::string formatStl(const TriSurface& s, const std::string& title) {
  const std::string name = oneLine(title);
  std::string out = "solid " + name + "\n";
  for (const auto& t : s.triangles) {
    const Vec3 n = unitNormal(s, t);
    appendPoint(out, "  facet normal ", {n.x, n.y, n.z});
    out += "    outer loop\n";
    for (int k = 0; k < 3; ++k) appendPoint(out, "      vertex ", s.vertices[t[k]]);
    out += "    endloop\n  endfacet\n";
  }
  return out + "endsolid " + name + "\n";
}
