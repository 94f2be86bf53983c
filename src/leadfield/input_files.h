// The text inputs of a leadfield run, each read strictly: every value is
// checked, and every refusal names the file and the line it found the fault
// on ("FILE, line L: what is wrong"). In all three, lines that are blank or
// whose first non-blank character is "#" are skipped anywhere, the first
// other line holds a count (1 .. INT_MAX) and exactly that many records
// follow, numbered k = 1 .. count; nothing but comments may follow them.
// Positions are in m; every value must be a finite number and every normal
// a unit vector (to within kUnitTolerance; it is then scaled to length 1).
//
//   sources:    "k x y z" or "k x y z nx ny nz" (with the source's normal)
//   electrodes: "k x y z" or "k x y z label"
//   MEG coils:  per channel "k name npoints", then npoints lines
//               "x y z nx ny nz w": the channel's signal is the sum over its
//               points of w times the field's component along (nx, ny, nz)
#ifndef SURFCOEF_LEADFIELD_INPUT_FILES_H
#define SURFCOEF_LEADFIELD_INPUT_FILES_H

#include <cstdio>
#include <string>
#include <vector>

#include "geometry/vec3.h"

// How far from 1 the length of a normal in a file may be.
constexpr double kUnitTolerance = 1e-3;

// Each record keeps the line it stands on (from 1), for the messages of
// later checks.
struct SourcePoint {
  Vec3 position;
  bool hasNormal = false;
  Vec3 normal = {0.0, 0.0, 0.0};
  long line = 0;
};

struct Electrode {
  Vec3 position;
  std::string label;  // empty when the file gives none
  long line = 0;      // in the file, from 1
};

struct CoilPoint {
  Vec3 position;
  Vec3 normal;
  double weight;
  long line = 0;
};

struct CoilChannel {
  std::string name;
  std::vector<CoilPoint> points;
};

// Each reads the open file (named fileName in messages) from its current
// position to its end. Returns 0 with the records in file order, or 1 with
// the refusal in error and the records unchanged.
int readSourceFile(std::FILE* file, const std::string& fileName,
                   std::vector<SourcePoint>& sources, std::string& error);
int readElectrodeFile(std::FILE* file, const std::string& fileName,
                      std::vector<Electrode>& electrodes, std::string& error);
int readCoilFile(std::FILE* file, const std::string& fileName, std::vector<CoilChannel>& channels,
                 std::string& error);
// Intracranial contacts in the electrodes' format, named "contact k".
int readContactFile(std::FILE* file, const std::string& fileName,
                    std::vector<Electrode>& contacts, std::string& error);

#endif
