#include "scheduling/constraints/SConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/SModel.h"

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
  std::int64_t x = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 1 : 0;
  const int steps = std::uniform_int_distribution<int>(1, 5)(rng);
  for (int s = 0; s < steps; ++s) {
    f.breakpoints.emplace_back(x, std::uniform_int_distribution<int>(-4, 4)(rng));
    x += std::uniform_int_distribution<int>(1, 3)(rng);
  }
  f.breakpoints.emplace_back(x, 0);
  return f;
}

// The value at t by direct lookup: the last breakpoint at or before t.
inline bool constantsTestValueAt(const SStepFunction& f, std::int64_t t, std::int64_t& v) {
  const auto& b = f.breakpoints;
  if (t < 0 || t < b.front().first || t >= b.back().first) return false;
  for (std::size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i].first <= t && t < b[i + 1].first) {
      v = b[i].second;
      return true;
    }
  }
  return false;
}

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
        SStepValue least{-1, kSPlusInf};
        SStepValue greatest{-1, kSMinusInf};
        __int128 sum = 0;
        bool sumDefined = a >= 0 && b <= horizon;
        for (std::int64_t t = a; valid && t < b; ++t) {
          std::int64_t v = 0;
          if (!constantsTestValueAt(input, t, v)) {
            valid = false;
            sumDefined = false;
            break;
          }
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

TEST(SConstantFunctionTest, UndefinedArgumentsAndSaturatedIntegral) {
  SModel model;
  SConstantFunction* f = model.createConstantFunction({{{0, 5}, {10, 0}}});
  EXPECT_EQ(f->minOver(kSUndefined, 4), (SStepValue{-1, kSPlusInf}));
  EXPECT_EQ(f->maxOver(0, kSUndefined), (SStepValue{-1, kSMinusInf}));
  EXPECT_EQ(f->integral(kSUndefined, 3), kSUndefined);
  EXPECT_EQ(f->integral(0, 10), 50);
  EXPECT_EQ(f->minValue, 5);
  EXPECT_EQ(f->maxValue, 5);
  SConstantFunction* big = model.createConstantFunction({{{0, kSPlusInf - 1}, {4, 0}}});
  EXPECT_EQ(big->integral(0, 4), kSPlusInf);
  SConstantFunction* low = model.createConstantFunction({{{0, kSMinusInf + 1}, {4, 0}}});
  EXPECT_EQ(low->integral(0, 3), kSMinusInf);
  EXPECT_EQ(f->category(), SCategory::Constant);
  EXPECT_EQ(f->constantType(), SConstantType::Function);
  EXPECT_NE(f->print(true).find("constant_function([0,10):5)"), std::string::npos) << f->print(true);
  EXPECT_EQ(f->print(false), "k" + std::to_string(f->id));
}

TEST(SConstantFunctionTest, RefusesUnorderedOrInfiniteBreakpoints) {
  SModel model;
  EXPECT_THROW(model.createConstantFunction({{{0, 1}, {0, 2}}}), SError);
  EXPECT_THROW(model.createConstantFunction({{{3, 1}, {1, 2}}}), SError);
  EXPECT_THROW(model.createConstantFunction({{{0, 1}, {kSPlusInf, 2}}}), SError);
  EXPECT_THROW(model.createConstantFunction({{{0, kSUndefined}, {4, 2}}}), SError);
}

TEST(SConstantArrayTest, RangeAndSortedIndexAgainstSort) {
  std::mt19937 rng(77);
  for (int round = 0; round < 100; ++round) {
    SModel model;
    std::vector<std::int64_t> values(static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 9)(rng)));
    for (auto& v : values) v = std::uniform_int_distribution<int>(-3, 3)(rng);
    SConstantArray<long long>* a = model.createConstantArray(values);
    ASSERT_EQ(a->size(), static_cast<std::int32_t>(values.size()));
    if (values.empty()) {
      EXPECT_EQ(a->minValue, 1);
      EXPECT_EQ(a->maxValue, -1);
    } else {
      EXPECT_EQ(a->minValue, *std::min_element(values.begin(), values.end()));
      EXPECT_EQ(a->maxValue, *std::max_element(values.begin(), values.end()));
    }
    EXPECT_FALSE(a->hasSortedIndex());
    a->prepareSortedIndex();
    // Expected: positions ordered by (value, position).
    std::vector<std::pair<std::int64_t, std::int32_t>> pairs;
    for (std::size_t i = 0; i < values.size(); ++i) pairs.emplace_back(values[i], static_cast<std::int32_t>(i));
    std::sort(pairs.begin(), pairs.end());
    ASSERT_EQ(a->sortedIndex.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(a->sortedIndex[i], pairs[i].second);
      EXPECT_EQ(a->sortedValues[i], pairs[i].first);
    }
    // A second call keeps the prepared order (same storage).
    const std::int32_t* before = a->sortedIndex.data();
    a->prepareSortedIndex();
    EXPECT_EQ(a->sortedIndex.data(), before);
  }
}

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
  EXPECT_EQ(model.createConstantArray({1, 2})->print(true).substr(0, 1), "k");
  EXPECT_NE(model.createConstantArray({1, 2})->print(true).find("constant_array([1, 2])"), std::string::npos);
}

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
      if (i < 3 && j < 3) {
        EXPECT_EQ(plain->at(i, j), rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
      }
    }
  }
  EXPECT_EQ(mapped->at(0, 1), 20);
}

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
      x += std::uniform_int_distribution<int>(0, 2)(rng);
    }
    SConstantPiecewise* p = model.createConstantPiecewise(xs, ys);
    std::ostringstream text;
    for (int k = 0; k < m; ++k) text << "(" << xs[static_cast<std::size_t>(k)] << "," << ys[static_cast<std::size_t>(k)] << ") ";
    SCOPED_TRACE(text.str());
    for (double t = xs.front() - 1.5; t <= xs.back() + 1.5; t += 0.25) {
      // The last breakpoint at or before t among 0 .. m - 2.
      int expected = 0;
      for (int k = 0; k <= m - 2; ++k) {
        if (xs[static_cast<std::size_t>(k)] <= t) expected = k;
      }
      ASSERT_EQ(p->segmentIndex(t), expected) << "t=" << t;
      EXPECT_EQ(p->inDomain(t), xs.front() <= t && t <= xs.back());
      const SFloatRange r = p->valueRange(expected, t);
      const auto k = static_cast<std::size_t>(expected);
      if (xs[k] < xs[k + 1]) {
        const double exact = ys[k] + (t - xs[k]) * (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
        ASSERT_FALSE(r.empty());
        EXPECT_LE(r.min, exact + 1e-9);
        EXPECT_GE(r.max, exact - 1e-9);
        EXPECT_LE(r.max - r.min, 1e-9);
      } else {
        EXPECT_EQ(r, (SFloatRange{std::min(ys[k], ys[k + 1]), std::max(ys[k], ys[k + 1])}));
      }
    }
    for (int i = -1; i <= m; ++i) {
      for (int j = -1; j <= m; ++j) {
        SFloatRange hull;
        for (int k = std::max(i, 0); k <= std::min(j, m - 1); ++k) {
          const double y = ys[static_cast<std::size_t>(k)];
          hull = hull.empty() ? SFloatRange{y, y} : SFloatRange{std::min(hull.min, y), std::max(hull.max, y)};
        }
        EXPECT_EQ(p->valueHull(i, j), hull) << i << ".." << j;
      }
    }
  }
}

TEST(SConstantPiecewiseTest, FlatSegmentsNaNAndRefusals) {
  SModel model;
  SConstantPiecewise* p = model.createConstantPiecewise({0.0, 10.0, 20.0}, {3.0, 3.0, 7.0});
  EXPECT_EQ(p->valueRange(0, 1e300), (SFloatRange{3.0, 3.0}));
  EXPECT_TRUE(p->valueRange(1, std::nan("")).empty());
  EXPECT_EQ(p->segmentIndex(20.0), 1);
  EXPECT_EQ(p->segmentIndex(-kSInf), 0);
  EXPECT_FALSE(p->inDomain(std::nan("")));
  EXPECT_EQ(p->constantType(), SConstantType::Piecewise);
  EXPECT_THROW(model.createConstantPiecewise({0.0}, {1.0}), SError);
  EXPECT_THROW(model.createConstantPiecewise({0.0, 1.0}, {1.0}), SError);
  EXPECT_THROW(model.createConstantPiecewise({1.0, 0.0}, {1.0, 2.0}), SError);
  EXPECT_THROW(model.createConstantPiecewise({0.0, std::nan("")}, {1.0, 2.0}), SError);
}

}  // namespace vorlan
