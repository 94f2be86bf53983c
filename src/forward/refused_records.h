// The refusal of the records of an input file that a check turns down
// (dipoles, sources, coil points): how many there are and the first
// kListedRefusals of them, each with the file, the line it stands on, its
// position and what is wrong with it. A file with thousands of refused
// records names a few and says how many; the line numbers lead to them.
#ifndef SURFCOEF_FORWARD_REFUSED_RECORDS_H
#define SURFCOEF_FORWARD_REFUSED_RECORDS_H

#include <string>
#include <vector>

#include "geometry/vec3.h"

class RefusedRecords {
 public:
  static constexpr size_t kListedRefusals = 10;

  // singular and plural name the records in the count ("source", "sources").
  RefusedRecords(const std::string& fileName, const char* singular, const char* plural)
      : fileName_(fileName), singular_(singular), plural_(plural) {}

  // A refused record, in file order: line from 1, name as the line words
  // it ("source 3"), reason after the position ("lies on node 5: ...").
  void add(long line, const std::string& name, const Vec3& position, const std::string& reason);
  long count() const { return count_; }

  // "FILE: N RECORDS refused" (", the first 10 listed" past ten), then one
  // line per listed record, "FILE, line L: NAME at (x, y, z) REASON"; no
  // line end after the last.
  std::string message() const;

 private:
  std::string fileName_;
  const char* singular_;
  const char* plural_;
  long count_ = 0;
  std::vector<std::string> listed_;
};

#endif
