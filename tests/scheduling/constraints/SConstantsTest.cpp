/*
 * Checks the constant objects built through an SModel (step functions, arrays, matrices, piecewise
 * linear functions) and the RangeMinMaxTable. The randomized tests draw small inputs from a fixed
 * seed, build the object, and compare its answers with a plain scan of the same input. The other
 * tests use fixed inputs to pin down the edges: sentinel results, saturation, refused input, print
 * formats and rounding. Small helpers generate inputs, look a value up by direct search, and
 * render the input as text, so that a failing round can be reproduced by hand.
 */
#include "scheduling/constraints/SConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// The text of a step function for failure messages.
inline std::string constantsTestStepText(const SStepFunction& f) {
  std::ostringstream out;
  for (const auto& [x, v] : f.breakpoints) out << "(" << x << "," << v << ") ";
  return out.str();
}

// A random step function over [x0, L) with L <= 12, x0 in {0, 1}.
inline SStepFunction constantsTestRandomStep(std::mt19937& rng) {
  SStepFunction f;
  // One draw in four starts the function at 1, which leaves position 0 before the first step and
  // so undefined.
  std::int64_t x = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 1 : 0;
  const int steps = std::uniform_int_distribution<int>(1, 5)(rng);
  for (int s = 0; s < steps; ++s) {
    f.breakpoints.emplace_back(x, std::uniform_int_distribution<int>(-4, 4)(rng));
    // The advance is at least 1, which keeps the abscissas strictly increasing as
    // createConstantFunction requires. Neighbouring steps may draw the same value, so ties across
    // a breakpoint do occur.
    x += std::uniform_int_distribution<int>(1, 3)(rng);
  }
  // The last breakpoint only closes the function: the steps cover [x0, x) and the 0 stored here is
  // not the value of any position.
  f.breakpoints.emplace_back(x, 0);
  return f;
}

// The value at t by direct lookup: the last breakpoint at or before t.
inline bool constantsTestValueAt(const SStepFunction& f, std::int64_t t, std::int64_t& v) {
  const auto& b = f.breakpoints;
  // Returns false outside [first, last) and leaves v untouched, so a caller may read v only after
  // a true result. The closing abscissa itself is already outside.
  if (t < 0 || t < b.front().first || t >= b.back().first) return false;
  for (std::size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i].first <= t && t < b[i + 1].first) {
      v = b[i].second;
      return true;
    }
  }
  return false;
}

// Compares findStep, minOver, maxOver and integral with a scan that visits one position at a time.
// The ranges are half-open, and their ends run past both sides of the domain so that empty,
// inverted and partly undefined ranges are all tried.
TEST(SConstantFunctionTest, QueriesMatchPositionByPositionScan) {
  std::mt19937 rng(20261229);
  for (int round = 0; round < 300; ++round) {
    SModel model;
    const SStepFunction input = constantsTestRandomStep(rng);
    SConstantFunction* f = model.createConstantFunction(input);
    const std::int64_t horizon = input.breakpoints.back().first;
    SCOPED_TRACE(constantsTestStepText(input));
    EXPECT_EQ(f->horizon(), horizon);
    for (std::int64_t t = -2; t <= horizon + 1; ++t) {
      std::int64_t v = 0;
      const bool defined = constantsTestValueAt(input, t, v);
      const std::int32_t step = f->findStep(t);
      // A negative step index means that no step covers t. This has to be an ASSERT, because the
      // index is cast to an unsigned subscript just below and a wrong -1 would read far outside
      // stepValues.
      ASSERT_EQ(step >= 0, defined) << "t=" << t;
      if (defined) {
        EXPECT_EQ(f->stepValues[static_cast<std::size_t>(step)], v) << "t=" << t;
      }
    }
    for (std::int64_t a = -1; a <= horizon + 1; ++a) {
      for (std::int64_t b = -1; b <= horizon + 2; ++b) {
        SCOPED_TRACE("a=" + std::to_string(a) + " b=" + std::to_string(b));
        // Expected by scanning every position of [a, b).
        bool valid = a >= 0 && a < b && b <= horizon;
        // Without a valid range the extremes keep position -1 and the infinity that any real value
        // would beat.
        SStepValue least{-1, kSPlusInf};
        SStepValue greatest{-1, kSMinusInf};
        __int128 sum = 0;
        // Kept apart from valid because an empty range differs between the queries: for a = b = 2
        // inside the domain there is no minimum or maximum, yet the integral is defined and equals
        // 0.
        bool sumDefined = a >= 0 && b <= horizon;
        for (std::int64_t t = a; valid && t < b; ++t) {
          std::int64_t v = 0;
          // Position 0 of a function that starts at 1 ends up here, so [0, 3) has neither extremes
          // nor an integral although positions 1 and 2 have values.
          if (!constantsTestValueAt(input, t, v)) {
            valid = false;
            sumDefined = false;
            break;
          }
          // The strict comparison keeps the earliest position on ties. That position is clipped to
          // the query and need not be a breakpoint: with a single step from 0, the minimum over
          // [1, 4) is reported at 1.
          if (v < least.value) least = {t, v};
          if (v > greatest.value) greatest = {t, v};
          sum += v;
        }
        if (!valid) {
          least = {-1, kSPlusInf};
          greatest = {-1, kSMinusInf};
        }
        EXPECT_EQ(f->minOver(a, b), least);
        EXPECT_EQ(f->maxOver(a, b), greatest);
        // The inverted case is tested first because it gives 0 even when an end lies outside the
        // domain, for example a = 3 and b = -1, where sumDefined is false.
        if (b < a) {
          EXPECT_EQ(f->integral(a, b), 0);
        } else if (!sumDefined) {
          EXPECT_EQ(f->integral(a, b), kSUndefined);
        } else {
          EXPECT_EQ(f->integral(a, b), static_cast<std::int64_t>(sum));
        }
      }
    }
  }
}

// Fixed cases for arguments and sums at the limits of the value range, together with the type tags
// and the printed form.
TEST(SConstantFunctionTest, UndefinedArgumentsAndSaturatedIntegral) {
  SModel model;
  SConstantFunction* f = model.createConstantFunction({{{0, 5}, {10, 0}}});
  EXPECT_EQ(f->minOver(kSUndefined, 4), (SStepValue{-1, kSPlusInf}));
  EXPECT_EQ(f->maxOver(0, kSUndefined), (SStepValue{-1, kSMinusInf}));
  EXPECT_EQ(f->integral(kSUndefined, 3), kSUndefined);
  EXPECT_EQ(f->integral(0, 10), 50);
  // Both extremes are 5: the 0 at the closing abscissa 10 does not count as a value of the
  // function.
  EXPECT_EQ(f->minValue, 5);
  EXPECT_EQ(f->maxValue, 5);
  SConstantFunction* big = model.createConstantFunction({{{0, kSPlusInf - 1}, {4, 0}}});
  // Four positions of kSPlusInf - 1 exceed the largest finite value, so the integral is clamped to
  // kSPlusInf instead of wrapping around. The function below does the same towards kSMinusInf.
  EXPECT_EQ(big->integral(0, 4), kSPlusInf);
  SConstantFunction* low = model.createConstantFunction({{{0, kSMinusInf + 1}, {4, 0}}});
  EXPECT_EQ(low->integral(0, 3), kSMinusInf);
  EXPECT_EQ(f->category(), SCategory::Constant);
  EXPECT_EQ(f->constantType(), SConstantType::Function);
  // The printed form lists each step as {abscissa, value} and then the closing abscissa alone,
  // without its unused value.
  EXPECT_NE(f->print(true).find("constant_function({0, 5}, 10)"), std::string::npos) << f->print(true);
  EXPECT_EQ(f->print(false), "F" + std::to_string(f->id));
}

// Creation throws unless the abscissas increase strictly, the abscissas are finite and the values
// are defined. Equal abscissas are refused here, whereas a piecewise function accepts them as a
// jump.
TEST(SConstantFunctionTest, RefusesUnorderedOrInfiniteBreakpoints) {
  SModel model;
  EXPECT_THROW(model.createConstantFunction({{{0, 1}, {0, 2}}}), SError);
  EXPECT_THROW(model.createConstantFunction({{{3, 1}, {1, 2}}}), SError);
  EXPECT_THROW(model.createConstantFunction({{{0, 1}, {kSPlusInf, 2}}}), SError);
  EXPECT_THROW(model.createConstantFunction({{{0, kSUndefined}, {4, 2}}}), SError);
  // Without a step no lookup has anything to read.
  EXPECT_THROW(model.createConstantFunction({}), SError);
  EXPECT_THROW(model.createConstantFunction({{{0, 1}}}), SError);
}

// Checks the value range and the sorted view of random arrays. Up to nine values from -3 to 3 make
// duplicates frequent, which is what exercises the tie order; length 0 is drawn as well.
TEST(SConstantArrayTest, RangeAndSortedIndexAgainstSort) {
  std::mt19937 rng(77);
  for (int round = 0; round < 100; ++round) {
    SModel model;
    std::vector<std::int64_t> values(static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 9)(rng)));
    for (auto& v : values) v = std::uniform_int_distribution<int>(-3, 3)(rng);
    SConstantArray<long long>* a = model.createConstantArray(values);
    ASSERT_EQ(a->size(), static_cast<std::int32_t>(values.size()));
    if (values.empty()) {
      // An empty array reports the inverted range 1 .. -1, so minValue > maxValue is the sign that
      // there are no values.
      EXPECT_EQ(a->minValue, 1);
      EXPECT_EQ(a->maxValue, -1);
    } else {
      EXPECT_EQ(a->minValue, *std::min_element(values.begin(), values.end()));
      EXPECT_EQ(a->maxValue, *std::max_element(values.begin(), values.end()));
    }
    // Creation does not build the sorted view. It exists only after prepareSortedIndex, so code
    // that reads sortedIndex or sortedValues must make that call first.
    EXPECT_FALSE(a->hasSortedIndex());
    a->prepareSortedIndex();
    // Expected: positions ordered by (value, position).
    std::vector<std::pair<std::int64_t, std::int32_t>> pairs;
    for (std::size_t i = 0; i < values.size(); ++i) pairs.emplace_back(values[i], static_cast<std::int32_t>(i));
    // Pairs compare by value and then by position, so equal values must appear in ascending
    // position.
    std::sort(pairs.begin(), pairs.end());
    ASSERT_EQ(a->sortedIndex.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(a->sortedIndex[i], pairs[i].second);
      EXPECT_EQ(a->sortedValues[i], pairs[i].first);
    }
    // A second call keeps the prepared order (same storage).
    const std::int32_t* before = a->sortedIndex.data();
    a->prepareSortedIndex();
    // An unchanged data pointer shows that the second call did not move the storage, so pointers
    // into the index taken earlier stay usable.
    EXPECT_EQ(a->sortedIndex.data(), before);
  }
}

// The double array follows the same range rule as the integer one, and each reports its own type
// tag.
TEST(SConstantArrayTest, DoubleArrayAndEmptyArray) {
  SModel model;
  SConstantArray<double>* d = model.createConstantArrayDouble({2.5, -1.0, 7.0});
  EXPECT_EQ(d->minValue, -1.0);
  EXPECT_EQ(d->maxValue, 7.0);
  EXPECT_EQ(d->constantType(), SConstantType::FloatArray);
  SConstantArray<long long>* e = model.createConstantArray({});
  EXPECT_EQ(e->size(), 0);
  EXPECT_EQ(e->minValue, 1);
  EXPECT_EQ(e->maxValue, -1);
  EXPECT_EQ(e->constantType(), SConstantType::IntegerArray);
  EXPECT_EQ(model.createConstantArray({1, 2})->print(true).substr(0, 1), "A");
  EXPECT_NE(model.createConstantArray({1, 2})->print(true).find("constant_array(1, 2)"), std::string::npos);
}

// A matrix may be given an index map, in which case at(i, j) reads rows[map[i]][map[j]] and the
// size is the length of the map. Map entries may repeat: positions 1 and 3 both stand for row and
// column 0.
TEST(SConstantMatrixTest, EntriesThroughIndexMap) {
  SModel model;
  const std::vector<std::vector<std::int64_t>> rows{{0, 1, 2}, {10, 11, 12}, {20, 21, 22}};
  auto* plain = model.create<SConstantMatrix>(rows);
  auto* mapped = model.create<SConstantMatrix>(rows, std::vector<std::int32_t>{2, 0, 1, 0});
  EXPECT_EQ(plain->size(), 3);
  EXPECT_EQ(mapped->size(), 4);
  EXPECT_EQ(plain->valueHull, (SIntRange{0, 22}));
  const std::vector<std::int32_t> map{2, 0, 1, 0};
  for (std::int32_t i = 0; i < 4; ++i) {
    for (std::int32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(mapped->at(i, j), rows[static_cast<std::size_t>(map[i])][static_cast<std::size_t>(map[j])]);
      // The plain matrix has only three rows and columns, while the mapped one has four, so its
      // check is limited to indices below 3.
      if (i < 3 && j < 3) {
        EXPECT_EQ(plain->at(i, j), rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
      }
    }
  }
  // The map goes to rows and columns alike: (0, 1) becomes rows[2][0] = 20.
  EXPECT_EQ(mapped->at(0, 1), 20);
}

// Compares segmentIndex, inDomain, valueRange and valueHull with direct computation. Here m counts
// the points, so the segments are 0 .. m - 2.
TEST(SConstantPiecewiseTest, SegmentsAndValuesAgainstScan) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 200; ++round) {
    SModel model;
    const int m = std::uniform_int_distribution<int>(2, 6)(rng);
    std::vector<double> xs;
    std::vector<double> ys;
    double x = std::uniform_int_distribution<int>(-3, 3)(rng);
    for (int k = 0; k < m; ++k) {
      xs.push_back(x);
      ys.push_back(std::uniform_int_distribution<int>(-5, 5)(rng));
      // An advance of 0 repeats the abscissa and creates a vertical segment.
      x += std::uniform_int_distribution<int>(0, 2)(rng);
    }
    SConstantPiecewise* p = model.createConstantPiecewise(xs, ys);
    std::ostringstream text;
    for (int k = 0; k < m; ++k) text << "(" << xs[static_cast<std::size_t>(k)] << "," << ys[static_cast<std::size_t>(k)] << ") ";
    SCOPED_TRACE(text.str());
    // Quarter steps from integer abscissas are exact in binary, so t hits each breakpoint exactly
    // as well as points between them and up to 1.5 outside the domain.
    for (double t = xs.front() - 1.5; t <= xs.back() + 1.5; t += 0.25) {
      // The last breakpoint at or before t among 0 .. m - 2.
      int expected = 0;
      for (int k = 0; k <= m - 2; ++k) {
        // Starting from 0 and stopping at m - 2 clamps the answer: t before the first point gives
        // segment 0, t past the last gives the last segment. Among repeated abscissas the latest
        // one wins.
        if (xs[static_cast<std::size_t>(k)] <= t) expected = k;
      }
      ASSERT_EQ(p->segmentIndex(t), expected) << "t=" << t;
      EXPECT_EQ(p->inDomain(t), xs.front() <= t && t <= xs.back());
      const SFloatRange r = p->valueRange(expected, t);
      const auto k = static_cast<std::size_t>(expected);
      if (xs[k] < xs[k + 1]) {
        // For t outside the domain this extends the line of the first or last segment, and
        // valueRange is expected to do the same rather than return an empty range.
        const double exact = ys[k] + (t - xs[k]) * (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
        ASSERT_FALSE(r.empty());
        EXPECT_LE(r.min, exact + 1e-9);
        EXPECT_GE(r.max, exact - 1e-9);
        EXPECT_LE(r.max - r.min, 1e-9);
      } else {
        // A vertical segment has no single value, so the whole span between its two ordinates is
        // expected, whatever t is. It is reached when the first or last segment is vertical and t
        // is clamped to it.
        EXPECT_EQ(r, (SFloatRange{std::min(ys[k], ys[k + 1]), std::max(ys[k], ys[k + 1])}));
      }
    }
    for (int i = -1; i <= m; ++i) {
      for (int j = -1; j <= m; ++j) {
        SFloatRange hull;
        // Both ends are inclusive point indices, clipped to 0 .. m - 1. When nothing is left, as
        // for i > j or j = -1, the hull stays the default empty range.
        for (int k = std::max(i, 0); k <= std::min(j, m - 1); ++k) {
          const double y = ys[static_cast<std::size_t>(k)];
          hull = hull.empty() ? SFloatRange{y, y} : SFloatRange{std::min(hull.min, y), std::max(hull.max, y)};
        }
        EXPECT_EQ(p->valueHull(i, j), hull) << i << ".." << j;
      }
    }
  }
}

// Covers values that ordinary interpolation handles badly, such as a huge argument on a flat
// segment, infinities and NaN, and then the inputs that creation refuses.
TEST(SConstantPiecewiseTest, FlatSegmentsNaNAndRefusals) {
  SModel model;
  SConstantPiecewise* p = model.createConstantPiecewise({0.0, 10.0, 20.0}, {3.0, 3.0, 7.0});
  // A flat segment returns its ordinate exactly, with no rounding margin even at 1e300.
  EXPECT_EQ(p->valueRange(0, 1e300), (SFloatRange{3.0, 3.0}));
  EXPECT_TRUE(p->valueRange(1, std::nan("")).empty());
  // The last abscissa has no segment to its right, so it belongs to the segment that ends there.
  EXPECT_EQ(p->segmentIndex(20.0), 1);
  EXPECT_EQ(p->segmentIndex(-kSInf), 0);
  EXPECT_FALSE(p->inDomain(std::nan("")));
  EXPECT_EQ(p->constantType(), SConstantType::Piecewise);
  // Creation needs at least two points, equally many abscissas and ordinates, abscissas that do
  // not decrease, and no NaN among them.
  EXPECT_THROW(model.createConstantPiecewise({0.0}, {1.0}), SError);
  EXPECT_THROW(model.createConstantPiecewise({0.0, 1.0}, {1.0}), SError);
  EXPECT_THROW(model.createConstantPiecewise({1.0, 0.0}, {1.0, 2.0}), SError);
  EXPECT_THROW(model.createConstantPiecewise({0.0, std::nan("")}, {1.0, 2.0}), SError);
}

// --- prints, ranges and sorted order ------------------------------------------

TEST(SConstantArrayTest, PrintsRangesAndSortedOrder) {
  SModel model;
  SConstantArray<long long>* empty = model.createConstantArray({});
  SConstantArray<double>* nanOnly = model.createConstantArrayDouble({std::nan(""), std::nan("")});
  SConstantArray<double>* mixed = model.createConstantArrayDouble({std::nan(""), 2.5, std::nan(""), -1.25});
  SConstantArray<long long>* fives = model.createConstantArray({5, 3, 5, 1});
  std::vector<std::int64_t> many(40);
  std::iota(many.begin(), many.end(), 0);
  SConstantArray<long long>* longer = model.createConstantArray(many);
  EXPECT_EQ(empty->valueRange(), (std::pair<long long, long long>{1, -1}));
  EXPECT_EQ(nanOnly->valueRange(), (std::pair<double, double>{1.0, -1.0}));
  // NaN entries are left out of the range: only 2.5 and -1.25 count here. An array of nothing but
  // NaN is reported like an empty one, as the line above expects.
  EXPECT_EQ(mixed->valueRange(), (std::pair<double, double>{-1.25, 2.5}));
  fives->prepareSortedIndex();
  // Value 1 is at position 3, value 3 at position 1, and the two fives follow in position order, 0
  // before 2.
  EXPECT_EQ(fives->sortedIndex, (std::vector<std::int32_t>{3, 1, 0, 2}));
  const std::string pad = sObjectPrintPadding(*empty);
  EXPECT_EQ(empty->print(true), "A" + std::to_string(empty->id) + pad + "constant_array()");
  EXPECT_EQ(empty->print(false), "A" + std::to_string(empty->id));
  EXPECT_EQ(mixed->print(true), mixed->print(false) + sObjectPrintPadding(*mixed) + "constant_array(nan, 2.5, nan, -1.25)");
  std::string expected = "constant_array(";
  // Long arrays are cut after 31 values: of the 40 entries, 0 .. 30 are printed and the rest
  // become "...".
  for (int v = 0; v < 31; ++v) expected += std::to_string(v) + ", ";
  expected += "...)";
  EXPECT_EQ(longer->print(true), longer->print(false) + sObjectPrintPadding(*longer) + expected);
  // Doubles print with six significant digits: 123456 still fits, while 1234567 is rounded and
  // switches to the exponent form.
  SConstantArray<double>* small = model.createConstantArrayDouble({1e-5, 123456.0, 1234567.0, 0.1});
  EXPECT_NE(small->print(true).find("constant_array(1e-05, 123456, 1.23457e+06, 0.1)"), std::string::npos)
      << small->print(true);
}

TEST(SConstantFunctionTest, PrintsStepsAndClosingAbscissa) {
  SModel model;
  SConstantFunction* two = model.createConstantFunction({{{0, 5}, {3, -2}, {10, 0}}});
  EXPECT_EQ(two->print(true), two->print(false) + sObjectPrintPadding(*two) + "constant_function({0, 5} {3, -2}, 10)");
  SStepFunction input;
  // These are 41 breakpoints, hence 40 steps, with the closing abscissa at 80.
  for (std::int64_t k = 0; k <= 40; ++k) input.breakpoints.emplace_back(2 * k, k);
  SConstantFunction* many = model.createConstantFunction(input);
  std::string expected = "constant_function(";
  for (int k = 0; k < 31; ++k) expected += "{" + std::to_string(2 * k) + ", " + std::to_string(k) + "} ";
  // Cutting the list after 31 steps must not drop the closing abscissa, so the end of the domain
  // stays readable in a shortened print.
  expected += "..., 80)";
  EXPECT_EQ(many->print(true), many->print(false) + sObjectPrintPadding(*many) + expected);
  EXPECT_EQ(many->print(false).front(), 'F');
}

// --- range minimum and maximum table ------------------------------------------

TEST(RangeMinMaxTableTest, QueriesMatchScanOverEverySize) {
  std::mt19937 rng(9001);
  // The sizes lie below, at and just above multiples of 64, the block length of the table, where a
  // query changes between partial and complete blocks.
  for (const int n : {1, 2, 5, 63, 64, 65, 127, 128, 129, 200, 257, 700}) {
    std::vector<double> values(static_cast<std::size_t>(n));
    // Few distinct values: ties everywhere.
    const int spread = n % 2 == 0 ? 4 : 1000;
    for (auto& v : values) v = std::uniform_int_distribution<int>(-spread, spread)(rng);
    const RangeMinMaxTable table(values);
    EXPECT_EQ(table.levels.empty(), n < 64) << "n=" << n;
    if (!table.levels.empty()) {
      // Level 0 has one entry per complete block. With n = 200 that is 3 entries, and the last 8
      // positions are in none of them.
      EXPECT_EQ(table.levels[0].size(), static_cast<std::size_t>(n / 64));
    }
    const auto check = [&](int l, int r) {
      const auto first = values.begin() + l;
      // A query includes both l and r, hence the extra 1 for the iterator past the end.
      const auto last = values.begin() + r + 1;
      const SFloatRange want{*std::min_element(first, last), *std::max_element(first, last)};
      ASSERT_EQ(table.query(l, r), want) << "n=" << n << " l=" << l << " r=" << r;
    };
    // Up to n = 200 every pair l <= r is tried, 20100 queries at most. Larger sizes take 20000
    // random pairs instead.
    if (n <= 200) {
      for (int l = 0; l < n; ++l) {
        for (int r = l; r < n; ++r) check(l, r);
      }
    } else {
      for (int round = 0; round < 20000; ++round) {
        int l = std::uniform_int_distribution<int>(0, n - 1)(rng);
        int r = std::uniform_int_distribution<int>(0, n - 1)(rng);
        if (l > r) std::swap(l, r);
        check(l, r);
      }
    }
  }
}

TEST(RangeMinMaxTableTest, MasksMarkStrictSuffixExtremes) {
  const std::vector<double> values{3, 1, 4, 1, 5, 9, 2, 6};
  const RangeMinMaxTable table(values);
  // At position 7 (value 6): suffix minima 1 (position 3), 2 (6), 6 (7);
  // the earlier 1 at position 1 ties the later one and is dropped.
  EXPECT_EQ(table.masks[7].minMask, (1U << 0) | (1U << 1) | (1U << 4));
  // Suffix maxima: 9 (position 5) and 6 (7).
  EXPECT_EQ(table.masks[7].maxMask, (1U << 0) | (1U << 2));
  // Exactly 64 values form one complete block, so there is one level with a single entry.
  const RangeMinMaxTable exact(std::vector<double>(64, 2.0));
  ASSERT_EQ(exact.levels.size(), 1U);
  EXPECT_EQ(exact.levels[0], (std::vector<SFloatRange>{{2.0, 2.0}}));
}

// --- piecewise lookups --------------------------------------------------------

TEST(SConstantPiecewiseTest, JumpsDomainAndPrints) {
  SModel model;
  // Segment 0 rises from 0 to 1, segment 1 is the jump from 1 to 3 at abscissa 5, and segment 2 is
  // flat at 3. At abscissa 5 the lookup skips the jump and gives segment 2.
  SConstantPiecewise* jump = model.createConstantPiecewise({0, 5, 5, 10}, {0, 1, 3, 3});
  EXPECT_EQ(jump->segmentIndex(5), 2);
  EXPECT_EQ(jump->segmentIndex(12), 2);
  EXPECT_EQ(jump->segmentIndex(-3), 0);
  EXPECT_FALSE(jump->inDomain(12));
  EXPECT_TRUE(jump->inDomain(10));
  // The vertical segment never meets a value range.
  EXPECT_EQ(jump->nextMeetingSegment(1, {2, 2}), 3);
  EXPECT_EQ(jump->nextMeetingSegment(0, {1.5, 2.5}), 3);
  EXPECT_EQ(jump->nextMeetingSegment(1, {2.5, 3.5}), 2);
  EXPECT_EQ(jump->nextMeetingSegment(0, {}), 3);
  EXPECT_EQ(jump->previousMeetingSegment(2, {0.5, 1}), 0);
  EXPECT_EQ(jump->previousMeetingSegment(-1, {0, 5}), -1);
  EXPECT_EQ(jump->nextMeetingSegment(3, {0, 5}), 3);
  SConstantPiecewise* line = model.createConstantPiecewise({0, 10, 20}, {1, 5, 3});
  EXPECT_EQ(line->print(true), line->print(false) + sObjectPrintPadding(*line) + "constant_piecewise((0,1), (10,5), (20,3))");
  EXPECT_EQ(line->print(false).front(), 'P');
  std::vector<double> xs(40);
  std::iota(xs.begin(), xs.end(), 0.0);
  SConstantPiecewise* many = model.createConstantPiecewise(xs, xs);
  std::string expected = "constant_piecewise(";
  for (int k = 0; k < 31; ++k) expected += (k > 0 ? ", (" : "(") + std::to_string(k) + "," + std::to_string(k) + ")";
  expected += ", ...)";
  EXPECT_EQ(many->print(true), many->print(false) + sObjectPrintPadding(*many) + expected);
  SConstantPiecewise* diagonal = model.createConstantPiecewise({0, 10}, {0, 10});
  const SFloatRange args = diagonal->argumentRange(0, {2, 4});
  EXPECT_NEAR(args.min, 2.0, 1e-12);
  EXPECT_NEAR(args.max, 4.0, 1e-12);
  // Values 20 to 30 are not reached by a segment that ends at 10, so no abscissa remains.
  EXPECT_TRUE(diagonal->argumentRange(0, {20, 30}).empty());
  // A value range wider than the segment is cut to the segment's own abscissas.
  EXPECT_EQ(line->argumentRange(0, {-5, 50}), (SFloatRange{0, 10}));
  SConstantPiecewise* flat = model.createConstantPiecewise({0, 10}, {3, 3});
  // On a flat segment the value range is not tested: the ordinate 3 is outside [0, 1], yet the
  // whole segment comes back. Whoever needs that test must make it separately, as
  // nextMeetingSegment does.
  EXPECT_EQ(flat->argumentRange(0, {0, 1}), (SFloatRange{0, 10}));
  EXPECT_EQ(flat->valueRange(0, 7.5), (SFloatRange{3, 3}));
}

// A piecewise function of n points with small integer coordinates; some
// abscissas repeat (jumps).
inline void constantsTestRandomPiecewise(std::mt19937& rng, int n, std::vector<double>& xs, std::vector<double>& ys) {
  xs.clear();
  ys.clear();
  double x = std::uniform_int_distribution<int>(-5, 5)(rng);
  for (int k = 0; k < n; ++k) {
    xs.push_back(x);
    ys.push_back(std::uniform_int_distribution<int>(-6, 6)(rng));
    // About one point in four repeats the previous abscissa; the others advance by 1 to 4.
    x += std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 0 : std::uniform_int_distribution<int>(1, 4)(rng);
  }
}

inline std::string constantsTestPiecewiseText(const std::vector<double>& xs, const std::vector<double>& ys) {
  std::ostringstream out;
  for (std::size_t k = 0; k < xs.size(); ++k) out << "(" << xs[k] << "," << ys[k] << ") ";
  return out.str();
}

// Compares the segment searches and argumentRange with linear scans, on short functions and, in
// every third round, on functions of 34 to 90 points.
TEST(SConstantPiecewiseTest, LookupsAgainstBruteForce) {
  std::mt19937 rng(31415);
  for (int round = 0; round < 300; ++round) {
    SModel model;
    std::vector<double> xs;
    std::vector<double> ys;
    const int n = round % 3 == 0 ? std::uniform_int_distribution<int>(34, 90)(rng)
                                 : std::uniform_int_distribution<int>(2, 8)(rng);
    constantsTestRandomPiecewise(rng, n, xs, ys);
    SConstantPiecewise* p = model.createConstantPiecewise(xs, ys);
    SCOPED_TRACE(constantsTestPiecewiseText(xs, ys));
    // Here m is the number of segments, not of points, and doubles as the "none found" result of
    // the forward search.
    const int m = n - 1;
    for (double t = xs.front() - 2; t <= xs.back() + 2; t += 0.5) {
      int want = 0;
      for (int k = 0; k <= m - 1; ++k) {
        if (xs[static_cast<std::size_t>(k)] <= t) want = k;
      }
      ASSERT_EQ(p->segmentIndex(t), want) << "t=" << t;
    }
    for (int trial = 0; trial < 20; ++trial) {
      double lo = std::uniform_int_distribution<int>(-7, 7)(rng) / 2.0;
      // The ordinates are integers and the ends are multiples of one half, so ranges both touch
      // ordinates and fall between them. A draw of -1 puts hi below lo and gives an empty range.
      double hi = lo + std::uniform_int_distribution<int>(-1, 6)(rng) / 2.0;
      const SFloatRange range{lo, hi};
      // A segment meets the range when the closed intervals share at least one value, so touching
      // at an end counts. Vertical segments and empty ranges never meet.
      const auto meets = [&](int t) {
        const auto k = static_cast<std::size_t>(t);
        if (xs[k] == xs[k + 1] || range.empty()) return false;
        return std::min(ys[k], ys[k + 1]) <= hi && lo <= std::max(ys[k], ys[k + 1]);
      };
      for (int s = -1; s <= m; ++s) {
        int next = m;
        for (int t = std::max(s, 0); t < m; ++t) {
          if (meets(t)) {
            next = t;
            break;
          }
        }
        if (s >= m) next = s;
        int previous = -1;
        for (int t = std::min(s, m - 1); t >= 0; --t) {
          if (meets(t)) {
            previous = t;
            break;
          }
        }
        ASSERT_EQ(p->nextMeetingSegment(s, range), next) << "s=" << s << " [" << lo << "," << hi << "]";
        ASSERT_EQ(p->previousMeetingSegment(s, range), previous) << "s=" << s << " [" << lo << "," << hi << "]";
      }
      // Argument ranges: every sampled abscissa of a sloped segment whose
      // value lies in [lo, hi] is kept, and the kept ends map into it.
      const int s = std::uniform_int_distribution<int>(0, m - 1)(rng);
      const auto k = static_cast<std::size_t>(s);
      // The inverse is compared only where it is determined by the value: a vertical segment has
      // many values at one abscissa, and a flat one has the same value everywhere.
      if (xs[k] == xs[k + 1] || ys[k] == ys[k + 1] || range.empty()) continue;
      const SFloatRange args = p->argumentRange(s, range);
      const auto valueAt = [&](double x) { return ys[k] + (x - xs[k]) * (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]); };
      for (int step = 0; step <= 64; ++step) {
        const double x = xs[k] + (xs[k + 1] - xs[k]) * step / 64.0;
        const double y = valueAt(x);
        if (lo <= y && y <= hi) {
          ASSERT_FALSE(args.empty()) << "s=" << s << " x=" << x;
          EXPECT_LE(args.min, x + 1e-9) << "s=" << s;
          EXPECT_GE(args.max, x - 1e-9) << "s=" << s;
        }
      }
      if (!args.empty()) {
        // The ends must lie within the segment exactly, without a tolerance. Only their mapped
        // values are allowed an error of 1e-9.
        EXPECT_GE(args.min, xs[k]);
        EXPECT_LE(args.max, xs[k + 1]);
        for (const double x : {args.min, args.max}) {
          EXPECT_GE(valueAt(x), lo - 1e-9) << "x=" << x;
          EXPECT_LE(valueAt(x), hi + 1e-9) << "x=" << x;
        }
      }
    }
  }
}

// The ranges must enclose the exact result even when the caller runs with rounding towards minus
// infinity, and must still be no wider than two neighbouring doubles.
TEST(SConstantPiecewiseTest, DownwardRoundingEnclosesTheExactValue) {
  SModel model;
  SConstantPiecewise* diagonal = model.createConstantPiecewise({0, 10}, {0, 10});
  SConstantPiecewise* third = model.createConstantPiecewise({0, 3}, {0, 1});
  SConstantPiecewise* falling = model.createConstantPiecewise({0, 7}, {1, 0});
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  const SFloatRange four = diagonal->valueRange(0, 4);
  const SFloatRange oneThird = third->valueRange(0, 1);
  const SFloatRange sixSevenths = falling->valueRange(0, 1);
  const SFloatRange thirdArgs = third->argumentRange(0, {0.1, 0.7});
  // The mode is restored before the checks, so that their own arithmetic is not rounded downwards.
  // No fatal assertion may be placed between the switch and this line, because its early return
  // would leave the mode changed for later tests.
  std::fesetround(saved);
  EXPECT_LE(four.min, 4.0);
  EXPECT_GE(four.max, 4.0);
  EXPECT_LE(four.max, std::nextafter(four.min, 100.0));
  // Exact values checked in long double: 1/3 and 6/7 lie between the ends.
  EXPECT_LE(static_cast<long double>(oneThird.min) * 3, 1.0L);
  EXPECT_GE(static_cast<long double>(oneThird.max) * 3, 1.0L);
  // No double equals 1/3, so the ends have to differ; this bound makes them direct neighbours.
  EXPECT_LE(oneThird.max, std::nextafter(oneThird.min, 1.0));
  EXPECT_LE(static_cast<long double>(sixSevenths.min) * 7, 6.0L);
  EXPECT_GE(static_cast<long double>(sixSevenths.max) * 7, 6.0L);
  EXPECT_LE(sixSevenths.max, std::nextafter(sixSevenths.min, 1.0));
  // x = 3y: the abscissas of [0.1, 0.7] enclose [0.3, 2.1].
  EXPECT_LE(static_cast<long double>(thirdArgs.min), 3 * static_cast<long double>(0.1));
  // The factor is the double nearest to 0.7, the same number that was passed to argumentRange,
  // widened before the multiplication.
  EXPECT_GE(static_cast<long double>(thirdArgs.max), 3 * static_cast<long double>(0.7));
  EXPECT_NEAR(thirdArgs.min, 0.3, 1e-12);
  EXPECT_NEAR(thirdArgs.max, 2.1, 1e-12);
}

}  // namespace vorlan
