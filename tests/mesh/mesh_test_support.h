// Mesh files for the mesh tests: the nested3 fixture, variants of it, and
// generated stacks of one-triangle boundaries, written into temporary
// directories and loaded with standard output captured; and icospheres as
// the surface formats hold them.
#ifndef SURFCOEF_TESTS_MESH_TEST_SUPPORT_H
#define SURFCOEF_TESTS_MESH_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "mesh/bemmesh.h"
#include "mesh/formats/tri_surface.h"
#include "mesh/icosphere.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

// The corners of an icosphere as a triangle surface.
inline TriSurface surfaceOf(const Icosphere& sphere) {
  TriSurface surface;
  for (const Vec3& p : sphere.nodes) surface.vertices.push_back({p.x, p.y, p.z});
  for (const auto& e : sphere.elements) surface.triangles.push_back({e[0], e[1], e[2]});
  return surface;
}

// The texts of the three files of one mesh.
struct MeshText {
  std::string bei, bee, bec;
};

// The fixture tests/data/mesh/nested3: three boundaries of four triangles,
// ten nodes; node 0 lies on boundaries 0 and 2, node 7 on boundaries 1 and 2.
inline MeshText nested3Text() {
  const std::string base = SURFCOEF_TEST_DATA "/mesh/nested3.";
  return {readWholeFile(base + "bei"), readWholeFile(base + "bee"), readWholeFile(base + "bec")};
}

// text with its first line equal to oldLine (without its line end) replaced
// by replacement, which carries its own line ends: "" removes the line.
inline std::string replaceLine(const std::string& text, const std::string& oldLine,
                               const std::string& replacement) {
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    if (text.compare(start, end - start, oldLine) == 0) {
      return text.substr(0, start) + replacement + text.substr(end + 1);
    }
    start = end + 1;
  }
  ADD_FAILURE() << "no line \"" << oldLine << "\"";
  return text;
}

// nb boundaries of one triangle each, boundary i (from 1) on its own nodes
// 3i-2, 3i-1, 3i, inside region 1 and outside region 0.
inline MeshText stackedText(int nb) {
  MeshText text;
  text.bei = std::to_string(nb) + " " + std::to_string(nb) + " " + std::to_string(3 * nb) + " 3\n";
  for (int i = 1; i <= nb; ++i) {
    const std::string n = std::to_string(i);
    text.bei += n + " 1 1 0\n";
    text.bee += n + " " + std::to_string(3 * i - 2) + " " + std::to_string(3 * i - 1) + " " +
                std::to_string(3 * i) + "\n";
  }
  for (int n = 1; n <= 3 * nb; ++n) text.bec += std::to_string(n) + " 0 0 " + std::to_string(n) + "\n";
  return text;
}

// Writes the three files as dir/name.bei, .bee, .bec and returns dir/name.
inline std::string writeMesh(const TempDir& dir, const MeshText& text,
                             const std::string& name = "mesh") {
  const std::string base = dir.file(name);
  writeTextFile(base + ".bei", text.bei);
  writeTextFile(base + ".bee", text.bee);
  writeTextFile(base + ".bec", text.bec);
  return base;
}

// What a load returned and printed: the specified lines on standard output,
// the details (file, line, reason) on standard error.
struct LoadResult {
  int status;
  std::string out;
  std::string err;
};

inline LoadResult loadCaptured(BEMesh& mesh, const std::string& base) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = mesh.load(base.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  return {status, testing::internal::GetCapturedStdout(), err};
}

// A mesh loaded from the given files; the load must succeed silently.
struct LoadedMesh {
  TempDir dir;
  BEMesh mesh{0.2};
  explicit LoadedMesh(const MeshText& text) {
    const LoadResult result = loadCaptured(mesh, writeMesh(dir, text));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
};

const char* const kNested3 = SURFCOEF_TEST_DATA "/mesh/nested3";

// The nested3 fixture (three boundaries; node 0 lies on boundaries 0 and 2,
// node 7 on boundaries 1 and 2), loaded straight from the test data: no
// temporary files, so that death-test children leave nothing behind.
struct Nested3 {
  BEMesh mesh{0.2};
  Nested3() {
    const LoadResult result = loadCaptured(mesh, kNested3);
    EXPECT_EQ(result.status, 0) << result.out;
  }
};

#endif
