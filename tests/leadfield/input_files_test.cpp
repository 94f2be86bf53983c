// The strict readers of sources, electrodes and MEG coils: what they take,
// and a table of broken files, each refused with its file and line.
#include "leadfield/input_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The file's text through one of the readers; the error, or "" on success.
template <typename Record, typename Reader>
std::string readText(Reader reader, const std::string& text, std::vector<Record>& records) {
  // fmemopen wants a non-const buffer, hence the cast; mode "r" never writes through it. The
  // stream reads the string's own bytes, so text has to live until fclose.
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_TRUE(file);
  std::string error;
  // The name passed here is the one the expected messages of kBroken begin with.
  const int status = reader(file, "in.txt", records, error);
  std::fclose(file);
  // Ties the two results together: status 0 goes with an empty error, 1 with a message. Callers
  // can therefore compare the returned text alone.
  EXPECT_EQ(status, error.empty() ? 0 : 1) << error;
  return error;
}

TEST(LeadfieldInputs, ReadSourcesWithAndWithoutNormalsElectrodesWithLabelsAndCoilChannels) {
  std::vector<SourcePoint> sources;
  // The blank line between the sources is skipped like the comment. Four fields give a source
  // without a normal, seven one with it, and a length of 1.0005 still passes as a unit normal.
  ASSERT_EQ(readText(readSourceFile, "# two\n2\n1 0.1 0.2 0.3\n\n2 0 0 0.5 0 0 1.0005e0\n", sources), "");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_FALSE(sources[0].hasNormal);
  EXPECT_EQ(sources[0].position.y, 0.2);
  ASSERT_TRUE(sources[1].hasNormal);
  std::vector<SourcePoint> scaled;
  // The normal (0, 0.6, 0.8001) has length of about 1.00008: near enough to 1 to be taken, and
  // then scaled to unit length. A length of 2 is refused, see normal_not_unit below.
  ASSERT_EQ(readText(readSourceFile, "1\n1 0 0 0 0 0.6 0.8001\n", scaled), "");
  EXPECT_NEAR(length(scaled[0].normal), 1.0, 1e-15);

  std::vector<Electrode> electrodes;
  ASSERT_EQ(readText(readElectrodeFile, "2\n1 0 0 1 Cz\n2 1 0 0\n", electrodes), "");
  EXPECT_EQ(electrodes[0].label, "Cz");
  EXPECT_EQ(electrodes[1].label, "");

  std::vector<CoilChannel> channels;
  // Each channel line announces how many point lines follow it, here one and then two. A comment
  // may stand between channels.
  ASSERT_EQ(readText(readCoilFile,
                     "2\n1 MEG0111 1\n0 0 1.1 0 0 1 1\n# planar\n2 MEG0112 2\n"
                     "0.01 0 1.1 1 0 0 50\n-0.01 0 1.1 1 0 0 -50\n",
                     channels),
            "");
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[1].name, "MEG0112");
  // Fatal on a mismatch, because the next line indexes the second point.
  ASSERT_EQ(channels[1].points.size(), 2u);
  EXPECT_EQ(channels[1].points[1].weight, -50.0);
}

struct BrokenFile {
  const char* name;
  int reader;  // 0 sources, 1 electrodes, 2 coils
  const char* text;
  // The whole error text, compared for equality, so any rewording in the readers has to be
  // repeated in the table.
  const char* message;
};

const BrokenFile kBroken[] = {
    {"empty", 0, "# nothing\n", "in.txt, line 1: the file ends before the count line"},
    {"count_not_a_number", 0, "x\n", "in.txt, line 1: the count line begins with \"x\", not the number of sources"},
    {"count_too_large", 1, "99999999999\n", "in.txt, line 1: the electrode count 99999999999 is larger than 2147483647"},
    {"count_zero", 2, "0\n", "in.txt, line 1: the channel count is 0, not a positive number"},
    {"count_line_with_more", 0, "1 source\n1 0 0 0\n", "in.txt, line 1: the count line holds more than the count: \"source\""},
    {"too_few", 0, "2\n1 0 0 0\n", "in.txt, line 2: the count line (line 1) announces 2 sources, but the file ends before source 2 (it holds 1)"},
    {"too_many", 1, "1\n1 0 0 1\n2 0 0 1\n", "in.txt, line 3: the count line (line 1) announces 1 electrode, but the file holds 2"},
    {"misnumbered", 0, "1\n2 0 0 0\n", "in.txt, line 2: source 1 is numbered \"2\""},
    {"five_fields", 0, "1\n1 0 0 0 1\n", "in.txt, line 2: source 1 has 5 fields, not the 4 of \"k x y z\" or the 7 of \"k x y z nx ny nz\""},
    {"not_finite", 0, "1\n1 0 nan 0\n", "in.txt, line 2: y of source 1 is \"nan\", not a finite number"},
    {"normal_not_unit", 0, "1\n1 0 0 0 0 0 2\n", "in.txt, line 2: the normal of source 1 has length 2, not 1"},
    {"electrode_six_fields", 1, "1\n1 0 0 1 Cz x\n", "in.txt, line 2: electrode 1 has 6 fields, not the 4 of \"k x y z\" or the 5 of \"k x y z label\""},
    {"channel_line", 2, "1\n1 MEG 1 x\n", "in.txt, line 2: channel 1 has 4 fields, not the 3 of \"k name npoints\""},
    {"point_count", 2, "1\n1 MEG -1\n", "in.txt, line 2: the point count of channel 1 is \"-1\", not a positive number"},
    {"point_fields", 2, "1\n1 MEG 1\n0 0 1 0 0 1\n", "in.txt, line 3: point 1 of channel 1 has 6 fields, not the 7 of \"x y z nx ny nz w\""},
    {"point_weight", 2, "1\n1 MEG 1\n0 0 1 0 0 1 inf\n", "in.txt, line 3: w of point 1 of channel 1 is \"inf\", not a finite number"},
    // Found by the fuzzing: a point count read before its points made room for all of them.
    {"point_count_without_points", 2, "1\n1 MEG 700000000\n0 0 1 0 0 1 1\n", "in.txt, line 3: the count line (line 1) announces 1 channel, but the file ends before point 2 of channel 1 (it holds 0)"},
    {"points_missing", 2, "1\n1 MEG 2\n0 0 1 0 0 1 1\n", "in.txt, line 3: the count line (line 1) announces 1 channel, but the file ends before point 2 of channel 1 (it holds 0)"},
    {"coil_lines_after", 2, "1\n1 MEG 1\n0 0 1 0 0 1 1\n0 0 1 0 0 1 1\n", "in.txt, line 4: the count line (line 1) announces 1 channel, but more lines follow them"},
};

// Holds no state; it only gives TEST_P the type of its parameter.
class BrokenInputs : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenInputs, AreRefusedWithFileAndLine) {
  const BrokenFile& c = GetParam();
  std::vector<SourcePoint> sources;
  std::vector<Electrode> electrodes;
  std::vector<CoilChannel> channels;
  // Only the vector of the chosen reader is filled; the other two stay empty, which lets one check
  // below serve all three readers.
  const std::string error = c.reader == 0   ? readText(readSourceFile, c.text, sources)
                            : c.reader == 1 ? readText(readElectrodeFile, c.text, electrodes)
                                            : readText(readCoilFile, c.text, channels);
  EXPECT_EQ(error, c.message);
  // A refused file must leave no records behind, even those read before the error: in too_few,
  // source 1 is valid and the failure comes after it.
  EXPECT_TRUE(sources.empty() && electrodes.empty() && channels.empty());
}

// ValuesIn copies the rows, but their pointers still lead to string literals, which last for the
// whole run.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenInputs, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenFile>& info) {
                           // The row's name becomes part of the test's name, so it has to be
                           // unique and made of letters, digits and underscores only.
                           return std::string(info.param.name);
                         });

}  // namespace
