// FreeSurfer binary triangle surfaces.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mesh/formats/binary_reader.h"
#include "mesh/formats/formats.h"
#include "mesh/formats/text_reader.h"
#include "mesh/formats/text_writer.h"

namespace {

const unsigned char kFreeSurferMagic[3] = {0xFF, 0xFF, 0xFE};

// On success the reader stands on the first byte of the vertex count, where readFreeSurferCounts
// takes over.
bool readFreeSurferHeader(BinaryReader& r, const std::string& bytes) {
  if (!hasFreeSurferMagic(bytes)) {
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xFF\xFF", 3) == 0)
      return r.fail("a quadrangle surface: only triangle surfaces (FF FF FE) are read");
    return r.fail("not a FreeSurfer triangle surface: it does not begin with the bytes FF FF FE");
  }
  const size_t commentEnd = bytes.find("\n\n", 3);
  // Moved before the test so that a missing comment end is reported at byte 3, where the comment
  // starts.
  r.moveTo(3);
  if (commentEnd == std::string::npos) return r.fail("the comment does not end with \"\\n\\n\"");
  r.moveTo(commentEnd + 2);
  return true;
}

bool readFreeSurferCounts(BinaryReader& r, long& vertices, long& faces) {
  if (r.remaining() < 8) return r.fail("the file ends before the vertex and face counts");
  const size_t countsAt = r.position();
  vertices = r.int32();
  faces = r.int32();
  auto failAtCounts = [&](const std::string& message) {
    // Both counts have been read by now, so the reader goes back eight bytes to make the message
    // name the place of the counts.
    r.moveTo(countsAt);
    return r.fail(message);
  };
  // This must precede the size computation, where a negative count would wrap to a huge unsigned
  // number.
  if (vertices < 1 || faces < 1)
    return failAtCounts("the counts " + std::to_string(vertices) + " vertices and " +
                  std::to_string(faces) + " faces are not both positive");
  // A vertex takes three 4-byte floats and a face three 4-byte indices: 10242 vertices and 20480
  // faces need 368664 bytes. The 64-bit type keeps the sum from overflowing for counts near the
  // int32 limit.
  const unsigned long long need = 12ull * static_cast<unsigned long long>(vertices) +
                                  12ull * static_cast<unsigned long long>(faces);
  if (vertices > kMaxItems || faces > kMaxItems || need > r.remaining())
    return failAtCounts(std::to_string(vertices) + " vertices and " + std::to_string(faces) +
                  " faces need " + std::to_string(need) + " bytes, but only " +
                  std::to_string(r.remaining()) + " follow");
  return true;
}

// Reads without asking whether bytes remain, because readFreeSurferCounts has compared the counts
// with the file's size; that check also comes before these resizes, so a false count cannot claim
// memory the file does not back.
bool readFreeSurferData(BinaryReader& r, long vertices, long faces, TriSurface& s) {
  s.vertices.resize(vertices);
  for (long v = 0; v < vertices; ++v) {
    for (int k = 0; k < 3; ++k) {
      const float value = r.float32();
      if (!std::isfinite(value)) {
        // float32 has already stepped past the value, so the reader goes back four bytes to report
        // the value's own offset.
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

// The highest byte goes out first whatever the machine's byte order: 258 becomes 00 00 01 02,
// which BinaryReader::word reads back as 258.
void appendWord(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

bool hasFreeSurferMagic(const std::string& bytes) {
  return bytes.size() >= 3 && std::memcmp(bytes.data(), kFreeSurferMagic, 3) == 0;
}

int parseFreeSurfer(const std::string& bytes, const std::string& fileName, TriSurface& s,
                    std::string& error) {
  BinaryReader r(bytes, fileName);
  long vertices = 0, faces = 0;
  // Each stage starts where the one before left the reader, and && stops at the first refusal,
  // whose message r keeps. On failure s may already be partly filled.
  const bool ok = readFreeSurferHeader(r, bytes) && readFreeSurferCounts(r, vertices, faces) &&
                  readFreeSurferData(r, vertices, faces, s);
  error = ok ? std::string() : r.error();
  return ok ? 0 : 1;
}

std::string formatFreeSurfer(const TriSurface& s, const std::string& title) {
  std::string out(reinterpret_cast<const char*>(kFreeSurferMagic), 3);
  // The parser ends the comment at the first "\n\n", so a blank line inside the title would cut it
  // short and shift the counts; the title therefore passes through oneLine.
  out += "created by " + oneLine(title) + "\n\n";
  appendWord(out, static_cast<uint32_t>(s.vertices.size()));
  appendWord(out, static_cast<uint32_t>(s.triangles.size()));
  for (const auto& p : s.vertices) {
    for (double x : p) {
      const float value = static_cast<float>(x);
      uint32_t bits;
      // Copying the bits gives the float's pattern as an integer, which appendWord can then put in
      // file order.
      std::memcpy(&bits, &value, sizeof bits);
      appendWord(out, bits);
    }
  }
  for (const auto& t : s.triangles)
    for (int index : t) appendWord(out, static_cast<uint32_t>(index));
  return out;
}
