// The reader under the binary surface formats: big-endian 32-bit words read
// from bytes held in memory, and refusals that name the file and the byte
// offset ("FILE: byte N: message"). The caller checks that the bytes it
// reads are there. Borrows the bytes and the file name.
#ifndef SURFCOEF_MESH_FORMATS_BINARY_READER_H
#define SURFCOEF_MESH_FORMATS_BINARY_READER_H

#include <cstdint>
#include <cstring>
#include <string>

class BinaryReader {
 public:
  BinaryReader(const std::string& bytes, const std::string& fileName)
      : bytes_(bytes), fileName_(fileName) {}

  bool fail(const std::string& message) {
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
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[pos_ + i]);
    pos_ += 4;
    return value;
  }
  int32_t int32() { return static_cast<int32_t>(word()); }
  float float32() {
    const uint32_t bits = word();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::string& bytes_;
  const std::string& fileName_;
  size_t pos_ = 0;
  std::string error_;
};

#endif
