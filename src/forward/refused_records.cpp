/*
 * Formats each refusal as it is added and stores the text up to a cap, so the final message only
 * joins stored lines under a total.
 */
#include "forward/refused_records.h"

#include <cstdio>

namespace {

std::string positionText(const Vec3& p) {
  // Three %g values take at most 13 characters each, so 96 is ample.
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", p.x, p.y, p.z);
  return text;
}

}  // namespace

void RefusedRecords::add(long line, const std::string& name, const Vec3& position,
                         const std::string& reason) {
  ++count_;
  // Counted above first, so the total keeps growing past the cap.
  if (listed_.size() >= kListedRefusals) return;
  listed_.push_back(fileName_ + ", line " + std::to_string(line) + ": " + name + " at " +
                    positionText(position) + " " + reason);
}

std::string RefusedRecords::message() const {
  std::string text = fileName_ + ": " + std::to_string(count_) + " " +
                     (count_ == 1 ? singular_ : plural_) + " refused";
  // With 12 refusals, 12 > 10 adds the note; exactly 10 does not.
  if (count_ > static_cast<long>(listed_.size())) {
    text += ", the first " + std::to_string(listed_.size()) + " listed";
  }
  for (const std::string& line : listed_) text += "\n" + line;
  return text;
}
