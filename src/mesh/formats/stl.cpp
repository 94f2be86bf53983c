// ASCII STL surfaces.
#include <cmath>
#include <map>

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

std::array<double, 3> unitNormal(const TriSurface& s, const std::array<int, 3>& t) {
  const auto& a = s.vertices[t[0]];
  const auto& b = s.vertices[t[1]];
  const auto& c = s.vertices[t[2]];
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  std::array<double, 3> n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0.0)
    for (double& x : n) x /= length;
  return n;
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
    appendPoint(out, "  facet normal ", unitNormal(s, t));
    out += "    outer loop\n";
    for (int k = 0; k < 3; ++k) appendPoint(out, "      vertex ", s.vertices[t[k]]);
    out += "    endloop\n  endfacet\n";
  }
  return out + "endsolid " + name + "\n";
}
