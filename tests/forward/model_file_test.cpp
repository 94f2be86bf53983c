// The prepared model's file: read back to the bit, the reader's checks of a
// file that is not what it claims (counts before any allocation, the
// checksum, the numbers a solve trusts), and the comparison with a mesh.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "forward/model_file.h"
#include "forward/sphere_models.h"
#include "support/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Offsets in the file: the header, then the counts of the content.
constexpr size_t kVersionAt = 16, kByteOrderAt = 20;
constexpr size_t kNodesAt = kModelFileHeaderBytes + 12;
constexpr size_t kChecksumAt = 40;

class ModelFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    writeSpheres(dir_->path(), {"-g", "0"}, "shells");
    mesh_ = loadShells(dir_->file("shells"), threeShells()).release();
    model_ = new ForwardModel(*mesh_);
    settings_.interface = 2;
    settings_.solvesDipoles = false;
    settings_.singularPart = true;
    ForwardFailure failure;
    std::string error;
    CaptureStdout();
    ASSERT_EQ(model_->prepare(settings_, failure), 0) << failure.text;
    ASSERT_EQ(writeModelFile(dir_->file("shells.model"), *mesh_, settings_, *model_, error), 0)
        << error;
    GetCapturedStdout();
    bytes_ = new std::string(readWholeFile(dir_->file("shells.model")));
  }
  static void TearDownTestSuite() {
    delete bytes_;
    delete model_;
    delete mesh_;
    delete dir_;
  }

  // The reader's refusal of the file's bytes as alter leaves them ("" for
  // none).
  static std::string refusalOf(const std::string& bytes) {
    const std::string path = dir_->file("altered.model");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    SavedModel saved;
    std::string error;
    CaptureStdout();
    const int status = readModelFile(path, saved, error);
    GetCapturedStdout();
    EXPECT_EQ(status != 0, !error.empty());
    return status == 0 ? "" : error.substr(path.size() + 2);
  }

  static TempDir* dir_;
  static BEMesh* mesh_;
  static ForwardModel* model_;
  static ForwardSettings settings_;
  static std::string* bytes_;
};
TempDir* ModelFile::dir_ = nullptr;
BEMesh* ModelFile::mesh_ = nullptr;
ForwardModel* ModelFile::model_ = nullptr;
ForwardSettings ModelFile::settings_;
std::string* ModelFile::bytes_ = nullptr;

void put32(std::string& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

// The checksum of altered content set right, so that the checks behind it
// are reached.
std::string withChecksum(std::string bytes) {
  const uint64_t sum = fnv1a64(bytes.data() + kModelFileHeaderBytes,
                               bytes.size() - kModelFileHeaderBytes, kFnvOffset);
  std::memcpy(&bytes[kChecksumAt], &sum, sizeof sum);
  return bytes;
}

bool sameValues(const DenseSystem& a, const DenseSystem& b) {
  const size_t n = static_cast<size_t>(a.size());
  return a.size() == b.size() && a.pivots() == b.pivots() &&
         std::memcmp(a.values(), b.values(), n * n * sizeof(double)) == 0;
}

TEST_F(ModelFile, ReadsBackTheMeshSettingsAndFactorizationsToTheBit) {
  SavedModel saved;
  std::string error;
  ASSERT_EQ(readModelFile(dir_->file("shells.model"), saved, error), 0) << error;
  EXPECT_EQ(meshDifference(*mesh_, saved.mesh), "");
  EXPECT_EQ(saved.settings.interface, 2);
  EXPECT_EQ(saved.settings.source, MatrixSource::kCorrected);
  EXPECT_TRUE(saved.settings.singularPart);
  ASSERT_TRUE(saved.whole && saved.inner);
  EXPECT_TRUE(saved.whole->factorized() && saved.inner->factorized());
  EXPECT_TRUE(sameValues(*saved.whole, *model_->wholeFactorization()));
  EXPECT_TRUE(sameValues(*saved.inner, *model_->innerFactorization()));
}

struct Alteration {
  const char* name;
  std::string (*alter)(std::string);
  const char* refusal;
};

const Alteration kAlterations[] = {
    {"header cut", [](std::string b) { return b.substr(0, 20); },
     "is truncated: 20 bytes, less than a model file's header"},
    {"content cut", [](std::string b) { return b.substr(0, b.size() - 1); },
     "is truncated: "},
    {"foreign", [](std::string b) { return b.replace(0, 4, "OFF\n"); },
     "is not a surfcoef model file"},
    {"another version", [](std::string b) { put32(b, kVersionAt, 9); return b; },
     "is a model file of format version 9, not 1, the one this build reads"},
    {"another byte order", [](std::string b) { put32(b, kByteOrderAt, 0x04030201); return b; },
     "was written on a machine of another byte order or number sizes"},
    // A node count of 2^30 would ask for 8 EiB of factors: the counts are
    // held against the file's size before anything is allocated.
    {"huge node count", [](std::string b) { put32(b, kNodesAt, 1u << 30); return b; },
     "is damaged: its counts do not fit its size"},
    {"no element type", [](std::string b) { put32(b, kModelFileHeaderBytes, 4); return b; },
     "is damaged: it holds elements of neither 3 nor 6 nodes"},
    {"a bit flipped", [](std::string b) { b[b.size() / 2] ^= 1; return b; },
     "is damaged: its checksum does not match its content"},
    // Past a correct checksum: a pivot out of range would make LAPACK swap
    // rows outside the matrix.
    {"pivot out of range", [](std::string b) { put32(b, b.size() - 4, 100000); return withChecksum(b); },
     "holds a pivot out of range"},
};

TEST_F(ModelFile, RefusesFilesThatAreNotWhatTheyClaim) {
  EXPECT_EQ(refusalOf(*bytes_), "");
  for (const Alteration& a : kAlterations) {
    const std::string refusal = refusalOf(a.alter(*bytes_));
    EXPECT_EQ(refusal.substr(0, std::strlen(a.refusal)), a.refusal) << a.name << ": " << refusal;
  }
}

TEST_F(ModelFile, NamesHowAMeshDiffersFromTheSavedOne) {
  SavedModel saved;
  std::string error;
  ASSERT_EQ(readModelFile(dir_->file("shells.model"), saved, error), 0) << error;
  saved.mesh.coordinates[4] = std::nextafter(saved.mesh.coordinates[4], 2.0);
  EXPECT_EQ(meshDifference(*mesh_, saved.mesh), "its mesh's node 2 lies elsewhere");
  saved.mesh.coordinates[4] = mesh_->m_coord[4];
  saved.mesh.conductivities[2] = 0.02;
  EXPECT_EQ(meshDifference(*mesh_, saved.mesh),
            "it was saved with conductivity 0.02 in region 2, not 0.0125");
}

}  // namespace
