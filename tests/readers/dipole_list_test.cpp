// surfsolve's dipole list: unlike the leadfield inputs it ignores text after
// the count and after a record's seventh field, as the library's list
// readers do. Its refusals are pinned by the surfsolve tests.
#include "readers/dipole_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(DipoleList, IgnoresTextAfterTheCountAndAfterARecord) {
  const std::string text = "# two dipoles\n2 dipoles\n1 0 0 0.05 0 0 1e-8 first\n\n2 0.01 0 0 1 0 0\n";
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_TRUE(file);
  std::vector<Dipole> dipoles;
  std::string error;
  EXPECT_EQ(readDipoleFile(file, "d.txt", dipoles, error), 0) << error;
  std::fclose(file);
  ASSERT_EQ(dipoles.size(), 2u);
  EXPECT_EQ(dipoles[0].z, 0.05);
  EXPECT_EQ(dipoles[0].qz, 1e-8);
  EXPECT_EQ(dipoles[1].x, 0.01);
  EXPECT_EQ(dipoles[1].qx, 1.0);
}

}  // namespace
