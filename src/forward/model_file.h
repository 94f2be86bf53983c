// The file of a prepared model: what a leadfield needs beside its sensors
// and sources, so that a session loads in seconds what took the BEM
// computation: the mesh and its conductivities, the settings that shaped
// the model (elements, interface, solid-angle correction, singular part)
// and the LU factorizations (factors and pivots) of the coefficient matrix
// and, with an interface, of the inner matrix, every number bit for bit.
//
// Layout, in the byte order and number sizes of the machine that wrote it
// (the header says which, and another machine's file is refused):
//   header (48 bytes): magic "surfcoef model\n\0" (16 bytes), uint32 format
//     version, uint32 0x01020304 (byte order), uint32 sizeof(double),
//     uint32 sizeof(int32_t), uint64 content bytes, uint64 FNV-1a 64 of the
//     content;
//   content: int32 nodes per element, boundaries, elements, nodes,
//     interface (0-based, -1: none), solid-angle correction (0/1), singular
//     part (0/1), inner nodes (0 without an interface); double
//     conductivities[20]; int32 per boundary first element, elements,
//     inner region, outer region; int32 element nodes (0-based), element
//     after element; double node coordinates x y z; the coefficient
//     matrix's factors (nodes x nodes doubles, DenseSystem's block) and
//     pivots (nodes int32, from 1); the inner matrix's likewise.
//
// A reader checks the header, then the sizes the counts give against the
// file's size before it allocates anything, then the checksum once the
// content is read, and the pivots before they serve a solve.
#ifndef SURFCOEF_FORWARD_MODEL_FILE_H
#define SURFCOEF_FORWARD_MODEL_FILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forward/forward_model.h"
#include "mesh/bemmesh.h"
#include "solver/dense_system.h"

constexpr uint32_t kModelFileVersion = 1;
constexpr size_t kModelFileHeaderBytes = 48;

// The mesh of a saved model, as BEMesh holds it.
struct SavedMesh {
  int nodesPerElement = 0;
  int numNodes = 0;
  double conductivities[kNumRegions] = {};
  std::vector<BEBoundary> boundaries;
  std::vector<int32_t> elements;     // nodesPerElement per element, 0-based
  std::vector<double> coordinates;  // x, y, z per node
};

struct SavedModel {
  SavedMesh mesh;
  // The model's settings: interface -1 for none, source kCorrected or
  // kAsWritten, solvesDipoles false (a saved model serves leadfields).
  ForwardSettings settings;
  std::unique_ptr<DenseSystem> whole;
  std::unique_ptr<DenseSystem> inner;  // null without an interface
};

// FNV-1a 64 of size bytes, continued from hash (start: kFnvOffset).
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
uint64_t fnv1a64(const void* data, size_t size, uint64_t hash);

// Writes the model prepared on mesh with settings (computed in memory, one
// process, no sensors) to path, through a temporary renamed into place
// (fileio/output_files.h). 0, or 1 with "PATH: reason" in error.
int writeModelFile(const std::string& path, BEMesh& mesh, const ForwardSettings& settings,
                   ForwardModel& model, std::string& error);

// Reads and checks a model file. 0, or 1 with "PATH: reason" in error
// (cannot be opened, truncated, damaged, not a model file, another format
// version or machine, impossible counts).
int readModelFile(const std::string& path, SavedModel& saved, std::string& error);

// Why mesh (its conductivities set) is not the saved model's: empty when it
// is, node for node and bit for bit.
std::string meshDifference(BEMesh& mesh, const SavedMesh& saved);

// Writes the saved mesh as mesh files NAME.bei, .bee, .bec that load back
// to the same numbers (coordinates "%.17g"). 0, or 1 with the reason.
int writeSavedMeshFiles(const std::string& name, const SavedMesh& saved, std::string& error);

#endif
