// The MAT 7.3 writer, on the HDF5 library's core driver.
#ifdef SURFCOEF_HAVE_MATIO
#include "leadfield/mat_file.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The user block that MATLAB expects in front of the HDF5 file, and the
// header at its start: 116 bytes of text, 8 of subsystem offset, the
// version 0x0200 and the endian indicator, both as little-endian words.
constexpr hsize_t kUserBlockBytes = 512;
constexpr size_t kHeaderTextBytes = 116;
constexpr size_t kHeaderBytes = 128;
constexpr char kHeaderText[] = "MATLAB 7.3 MAT-file, Platform: GLNXA64, Created by: surflead, HDF5 schema 1.00 .";

// Columns per block written to a variable: MATLAB's matrices are in column
// order, so each block is the transpose of a slice of the gain's rows, and
// no transposed copy of the whole matrix is held.
constexpr int kMatColumnBlock = 256;

// An HDF5 identifier, released by its own close function when it goes out of
// scope: the identifiers of one file, declared in the order they are made,
// are so released in the reverse order, on every path.
class Handle {
 public:
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return id_ >= 0; }
  hid_t id() const { return id_; }

  // Closes now; false when the close failed.
  bool close() {
    const hid_t id = id_;
    id_ = -1;
    return close_(id) >= 0;
  }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// HDF5 prints its error stack on every failure; the caller reports the
// failure in its own words. Restores the printing as it was.
class QuietHdf5Errors {
 public:
  QuietHdf5Errors() {
    H5Eget_auto2(H5E_DEFAULT, &function_, &data_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  ~QuietHdf5Errors() { H5Eset_auto2(H5E_DEFAULT, function_, data_); }
  QuietHdf5Errors(const QuietHdf5Errors&) = delete;
  QuietHdf5Errors& operator=(const QuietHdf5Errors&) = delete;

 private:
  H5E_auto2_t function_ = nullptr;
  void* data_ = nullptr;
};

// The attribute MATLAB_class = "double" of the dataset.
bool writeDoubleClass(hid_t dataset) {
  static const char kClass[] = "double";
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  if (!type.valid() || H5Tset_size(type.id(), sizeof kClass - 1) < 0) return false;
  Handle space(H5Screate(H5S_SCALAR), H5Sclose);
  if (!space.valid()) return false;
  Handle attribute(H5Acreate2(dataset, "MATLAB_class", type.id(), space.id(), H5P_DEFAULT,
                              H5P_DEFAULT),
                   H5Aclose);
  return attribute.valid() && H5Awrite(attribute.id(), type.id(), kClass) >= 0;
}

// Writes the columns first .. first + width of the gain into the dataset,
// whose rows are the gain's columns.
bool writeColumnBlock(hid_t dataset, hid_t fileSpace, const GainMatrix& gain, int first,
                      int width, std::vector<double>& block) {
  block.resize(static_cast<size_t>(gain.rows) * width);
  for (int j = 0; j < width; ++j) {
    for (int i = 0; i < gain.rows; ++i) {
      block[static_cast<size_t>(j) * gain.rows + i] =
          gain.values[static_cast<size_t>(i) * gain.cols + first + j];
    }
  }
  const hsize_t start[2] = {static_cast<hsize_t>(first), 0};
  const hsize_t count[2] = {static_cast<hsize_t>(width), static_cast<hsize_t>(gain.rows)};
  Handle memorySpace(H5Screate_simple(2, count, nullptr), H5Sclose);
  return memorySpace.valid() &&
         H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
         H5Dwrite(dataset, H5T_NATIVE_DOUBLE, memorySpace.id(), fileSpace, H5P_DEFAULT,
                  block.data()) >= 0;
}

// The variable name: rows x cols doubles in MATLAB, so cols x rows in
// HDF5's C order. No modification times, so that one matrix gives one file.
bool writeVariable(hid_t file, const char* name, const GainMatrix& gain) {
  const hsize_t dims[2] = {static_cast<hsize_t>(gain.cols), static_cast<hsize_t>(gain.rows)};
  Handle space(H5Screate_simple(2, dims, nullptr), H5Sclose);
  if (!space.valid()) return false;
  Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  if (!properties.valid() || H5Pset_obj_track_times(properties.id(), false) < 0) return false;
  Handle dataset(H5Dcreate2(file, name, H5T_IEEE_F64LE, space.id(), H5P_DEFAULT,
                            properties.id(), H5P_DEFAULT),
                 H5Dclose);
  if (!dataset.valid() || !writeDoubleClass(dataset.id())) return false;
  std::vector<double> block;
  for (int first = 0; first < gain.cols; first += kMatColumnBlock) {
    const int width = std::min(kMatColumnBlock, gain.cols - first);
    if (!writeColumnBlock(dataset.id(), space.id(), gain, first, width, block)) return false;
  }
  return dataset.close();
}

size_t dataBytes(const GainMatrix& gain) { return gain.values.size() * sizeof(double); }

// The whole file's bytes, the user block blank; false when HDF5 could
// not build it.
bool buildImage(const GainMatrix& eeg, const GainMatrix& meg, const GainMatrix& ieeg,
                std::vector<char>& image) {
  // The memory grows in steps of the data's size and some room for the
  // metadata: one step holds the whole file.
  const size_t step = dataBytes(eeg) + dataBytes(meg) + dataBytes(ieeg) + (size_t{1} << 16);
  Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  if (!access.valid() || H5Pset_fapl_core(access.id(), step, false) < 0) return false;
  Handle creation(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
  if (!creation.valid() || H5Pset_userblock(creation.id(), kUserBlockBytes) < 0) return false;
  // Without a backing store the name is only the file's name in memory.
  Handle file(H5Fcreate("gain.mat", H5F_ACC_TRUNC, creation.id(), access.id()), H5Fclose);
  if (!file.valid()) return false;
  if (eeg.rows > 0 && !writeVariable(file.id(), "eeg", eeg)) return false;
  if (meg.rows > 0 && !writeVariable(file.id(), "meg", meg)) return false;
  if (ieeg.rows > 0 && !writeVariable(file.id(), "ieeg", ieeg)) return false;
  if (H5Fflush(file.id(), H5F_SCOPE_GLOBAL) < 0) return false;
  // The image starts at the superblock: the user block goes in front of it.
  const ssize_t size = H5Fget_file_image(file.id(), nullptr, 0);
  if (size <= 0) return false;
  image.assign(kUserBlockBytes + static_cast<size_t>(size), 0);
  if (H5Fget_file_image(file.id(), image.data() + kUserBlockBytes, static_cast<size_t>(size)) !=
      size) {
    return false;
  }
  return file.close();
}

void putHeader(std::vector<char>& image) {
  static_assert(sizeof kHeaderText - 1 <= kHeaderTextBytes, "the header text is too long");
  std::memset(image.data(), ' ', kHeaderTextBytes + 8);
  std::memcpy(image.data(), kHeaderText, sizeof kHeaderText - 1);
  const char versionAndEndian[4] = {0x00, 0x02, 'I', 'M'};
  std::memcpy(image.data() + kHeaderTextBytes + 8, versionAndEndian, 4);
  static_assert(kHeaderTextBytes + 8 + 4 == kHeaderBytes, "the header is 128 bytes");
}

}  // namespace

bool writeMatFile(std::FILE* file, const GainMatrix& eeg, const GainMatrix& meg,
                  const GainMatrix& ieeg) {
  std::vector<char> image;
  {
    QuietHdf5Errors quiet;
    if (!buildImage(eeg, meg, ieeg, image)) {
      errno = 0;  // HDF5's reason is not the stream's
      return false;
    }
  }
  putHeader(image);
  return std::fwrite(image.data(), 1, image.size(), file) == image.size();
}
#endif
