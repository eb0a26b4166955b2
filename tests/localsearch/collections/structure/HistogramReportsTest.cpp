/*
 * Checks the exact text of histogram reports: row layout, section headers, value and bucket
 * labels, and how a range is cut into buckets. Most tests format a few hand-picked values, split
 * the text with `linesOf` and compare rows or search them for a label, a bar or a count. `row`
 * rebuilds a full expected line where spacing matters. Bars are scaled so that the largest count
 * fills 100 characters, which is why the expected bar lengths depend on the other rows of the same
 * report.
 */
#include "localsearch/collections/structure/HistogramReports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::histogram_reports_test {

// The lines of a text, without their line breaks.
std::vector<std::string> linesOf(const std::string& text) {
  // A final line break adds no extra element and an empty text gives no lines, while blank lines
  // inside the text are kept, so sizes can be compared with row counts.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The bar and its padding take 104 characters together, so "(" lands in one column whatever the
// bar length: a bar of 100 leaves 4 spaces, a bar of 25 leaves 79. `bar` must not exceed 104,
// since the subtraction is unsigned and would wrap.
std::string row(const std::string& label, std::size_t labelWidth, std::size_t bar, char mark, std::uint32_t count) {
  return std::string(labelWidth > label.size() ? labelWidth - label.size() : 0, ' ') + label + " |" +
         std::string(bar, mark) + std::string(105 - bar - 1, ' ') + "(" + std::to_string(count) + ")\n";
}

TEST(HistogramReportsTest, BarsFollowTheDefaultLayout) {
  // The worked example: counts 4 and 1 give bars of 100 and 25, the
  // brackets in one column.
  const std::string text = formatHistogramReport({{"aaaaa", 4}, {"bbbbb", 1}}, HistogramLayout{});
  EXPECT_EQ(text, std::string(15, ' ') + "aaaaa |" + std::string(100, '=') + "    (4)\n" + std::string(15, ' ') +
                      "bbbbb |" + std::string(25, '=') + std::string(79, ' ') + "(1)\n");
  EXPECT_EQ(formatHistogramReport({}, HistogramLayout{}), "");
}

TEST(HistogramReportsTest, SmallZeroAndLongRows) {
  const std::string label(25, 'x');
  const std::vector<std::string> lines =
      linesOf(formatHistogramReport({{"a", 1000}, {"b", 1}, {"c", 0}, {label, 500}}, HistogramLayout{}));
  ASSERT_EQ(lines.size(), 4u);
  // A small count shows one "-", its "(" in the same column as the others.
  EXPECT_EQ(lines[1] + "\n", row("b", 20, 1, '-', 1));
  EXPECT_EQ(lines[0].find('('), lines[1].find('('));
  // Count 0: no bar, no "-".
  EXPECT_EQ(lines[2] + "\n", row("c", 20, 0, '=', 0));
  EXPECT_EQ(lines[2].find('-'), std::string::npos);
  // A label longer than the column pushes the line right, uncut.
  EXPECT_EQ(lines[3].rfind(label + " |", 0), 0u);
  // The label has 25 characters in a 20-character column, hence a shift of 5.
  EXPECT_EQ(lines[3].find('('), lines[0].find('(') + 5);
}

TEST(HistogramReportsTest, SectionsOfNothingOrOneValueAreEmpty) {
  const std::vector<std::uint32_t> none;
  const std::vector<std::uint32_t> same{7, 7, 7};
  const auto identity = [](std::uint32_t v) { return v; };
  EXPECT_EQ(formatHistogramSection(none, identity, "", HistogramLayout{}), "");
  EXPECT_EQ(formatHistogramSection(same, identity, "  ", HistogramLayout{}), "");
  EXPECT_EQ(formatHistogramSection(std::vector<double>{}, ""), "");
  EXPECT_EQ(formatHistogramSection(std::vector<double>{0.5, 0.5}, ""), "");
  // Unlike a section, the range text is never blank here: no values give "[ empty ]" and equal
  // values collapse to a single number.
  EXPECT_EQ(formatMinMaxText(none, identity), "[ empty ]");
  EXPECT_EQ(formatMinMaxText(same, identity), "[ 7 ]");
  // The largest value sits in the middle, so taking the first and last elements would not pass.
  EXPECT_EQ(formatMinMaxText(std::vector<double>{0.5, 1e6, 3}, [](double v) { return v; }), "[ 0.5, 1e+06 ]");
}

TEST(HistogramReportsTest, DistinctValuesBelowTheBucketCountGiveOneRowEach) {
  struct Case {
    std::uint32_t distinct;
    bool buckets;
  };
  // The default bucket count is 20, so these cases sit on both sides of the switch: 19 distinct
  // values still get a row each, 20 are grouped.
  for (const Case c : {Case{19, false}, Case{20, true}}) {
    SCOPED_TRACE(c.distinct);
    std::vector<std::uint64_t> values(c.distinct);
    std::iota(values.begin(), values.end(), std::uint64_t{100});
    // The duplicate raises the count of 100 to 2 without adding a distinct value. That makes 2 the
    // full bar, so a value seen once gets 50 characters.
    values.push_back(100);
    const std::string text =
        formatHistogramSection(values, [](std::uint64_t v) { return v; }, ">>", HistogramLayout{});
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_GE(lines.size(), 2u);
    // The section starts with a line break, so its header is the second line and the rows begin at
    // index 2.
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], ">>   Histogram repartition:");
    // Labels indented by the prefix: right-aligned in 22 columns.
    EXPECT_EQ(lines[2].find(" |"), 22u) << text;
    if (c.buckets) {
      // Width (119 + 20 - 100) / 20 = 1: the buckets [100, 101[ ..
      // [117, 118[ and the closed [118, 119], the first holding 100 twice.
      EXPECT_EQ(lines.size(), 2u + 19u) << text;
      EXPECT_NE(lines[2].find("[ 100, 101 [ |" + std::string(100, '=')), std::string::npos) << text;
      EXPECT_NE(lines.back().find("[ 118, 119 ] |" + std::string(100, '=')), std::string::npos) << text;
    } else {
      // Both cases give 19 rows, so the size alone cannot tell them apart; the labels do. The
      // blank after the 50 characters below proves that the bar ends there.
      EXPECT_EQ(lines.size(), 2u + 19u) << text;
      EXPECT_NE(lines[2].find("[ 100 ] |" + std::string(100, '=')), std::string::npos) << text;
      EXPECT_NE(lines[3].find("[ 101 ] |" + std::string(50, '=') + " "), std::string::npos) << text;
    }
  }
}

TEST(HistogramReportsTest, DoubleLabelsUseSixSignificantDigits) {
  const std::string text = formatValueHistogram(std::vector<double>{0.5, 1234567.0}, HistogramLayout{});
  EXPECT_NE(text.find("[ 0.5 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("[ 1.23457e+06 ]"), std::string::npos) << text;
  // Equal bounds print one value, different bounds print both, and the caller's brackets are used
  // as given.
  EXPECT_EQ(formatBucketLabel(0.25, 0.25, "[ ", " ]"), "[ 0.25 ]");
  EXPECT_EQ(formatBucketLabel(std::uint32_t{3}, std::uint32_t{9}, "( ", " ["), "( 3, 9 [");
}

TEST(HistogramReportsTest, BucketsOverTheIntegersZeroToThreeHundredEighty) {
  std::vector<std::uint32_t> values(381);
  std::iota(values.begin(), values.end(), 0u);
  const std::vector<std::string> lines =
      linesOf(formatBucketHistogram(std::uint32_t{0}, std::uint32_t{380}, values, HistogramLayout{}));
  // Width (380 + 20 - 0) / 20 = 20: 19 buckets, the last closed and
  // holding 360 .. 380 (21 values).
  ASSERT_EQ(lines.size(), 19u);
  // The value 20 belongs to the second bucket, so the first counts 0 to 19. Closing the last
  // bucket lets it take 380, which would otherwise need a twentieth row.
  EXPECT_NE(lines[0].find("[ 0, 20 [ |"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("(20)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[18].find("[ 360, 380 ] |"), std::string::npos) << lines[18];
  EXPECT_NE(lines[18].find("(21)"), std::string::npos) << lines[18];
}

TEST(HistogramReportsTest, BucketsOfDoublesAndOfTenIntegers) {
  // 0 .. 10 with 10 buckets: width 2, five buckets, the last closed.
  std::vector<std::uint64_t> values{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  HistogramLayout layout;
  // Width (10 + 10 - 0) / 10 = 2, and the closed last bucket counts 8, 9 and 10.
  layout.bucketCount = 10;
  const std::vector<std::string> lines =
      linesOf(formatBucketHistogram(std::uint64_t{0}, std::uint64_t{10}, values, layout));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[4].find("[ 8, 10 ] |"), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find("(3)"), std::string::npos) << lines[4];
  // Doubles: width (1 - 0 + 2) / 2 = 1.5 > range: a single closed bucket.
  layout.bucketCount = 2;
  const std::vector<std::string> doubles = linesOf(formatBucketHistogram(0.0, 1.0, {0.0, 0.5, 1.0}, layout));
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_NE(doubles[0].find("[ 0, 1 ] |"), std::string::npos) << doubles[0];
  EXPECT_NE(doubles[0].find("(3)"), std::string::npos) << doubles[0];
}

TEST(HistogramReportsTest, HugeUnsignedRangesDoNotWrap) {
  // In 64 bits, top + 20 - 0 wraps to 19, and 19 / 20 would give a width of 0, so the width has to
  // be found without that overflow.
  const std::uint64_t top = ~std::uint64_t{0};
  const std::vector<std::string> lines = linesOf(formatBucketHistogram(std::uint64_t{0}, top, {0, top}, HistogramLayout{}));
  // Here 20 rows are needed, not 19 as for 0 to 380: the range is not a multiple of the width, so
  // 19 buckets end short of the top value, which is alone in the last one.
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_NE(lines[19].find(std::to_string(top) + " ] |"), std::string::npos) << lines[19];
  EXPECT_NE(lines[19].find("(1)"), std::string::npos) << lines[19];
}

}  // namespace vorlan::histogram_reports_test
