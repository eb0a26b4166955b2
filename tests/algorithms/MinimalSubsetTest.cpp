// Minimal subsets: the documented edge cases, the verbose test log, repeat
// runs, and minimality against random monotone properties.
#include "algorithms/MinimalSubset.h"

#include "core/TraceContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace minimal_subset_test {

// Holds when the subset contains every element of at least one clause (a
// monotone DNF); elements in `forced` form group -1.
class ClauseProperty : public MinimalSubsetExtractor::Property {
 public:
  // An empty clause list never holds, while a list with one empty clause holds on every subset,
  // the empty one included.
  ClauseProperty(int64_t elementCount, std::vector<std::vector<int64_t>> clauses, std::vector<int64_t> forced = {})
      : Property(elementCount), clauses_(std::move(clauses)), forced_(std::move(forced)) {}

  // The negative group marks an element that must stay in the result whether or not a clause needs
  // it; every other element shares group 0.
  int64_t group(int64_t element) const override {
    return std::find(forced_.begin(), forced_.end(), element) != forced_.end() ? -1 : 0;
  }

  // Adding elements can never turn true into false, which the minimality test below relies on. The
  // subset may come in any order, since each lookup is a linear search. With clauses {0 2} and
  // {3}, the subset {3 1} holds through the second clause and {0 1} fails both.
  bool holds(const std::vector<int64_t>& subset) override {
    for (const auto& clause : clauses_) {
      const bool all = std::all_of(clause.begin(), clause.end(), [&](int64_t e) {
        return std::find(subset.begin(), subset.end(), e) != subset.end();
      });
      if (all) return true;
    }
    return false;
  }

  // Forced elements are left out, so a failure label shows only the count and the clauses.
  std::string describe() const {
    std::ostringstream out;
    out << elementCount << " elements, clauses:";
    for (const auto& clause : clauses_) {
      out << " {";
      for (int64_t e : clause) out << ' ' << e;
      out << " }";
    }
    return out.str();
  }

 private:
  std::vector<std::vector<int64_t>> clauses_;
  std::vector<int64_t> forced_;
};

struct RecordingHandler : TraceHandler {
  std::vector<std::string> writes;
  // Builds an owned string from exactly length characters, so a record doesn't depend on the
  // buffer or on a terminator after the call.
  void write(const char* text, std::int32_t length) override { writes.emplace_back(text, static_cast<std::size_t>(length)); }
};

// Routes the builder channel of this thread to a recorder for one test.
class MinimalSubsetTest : public ::testing::Test {
 protected:
  // Members are set up in declaration order, so the context exists before the scope takes its
  // address.
  MinimalSubsetTest() : scope_(&context_) { context_.channel(TraceChannel::Builder).handler = &handler; }
  RecordingHandler handler;

 private:
  // Keep this order: the scope is destroyed first, then the context, then the handler the context
  // points to.
  TraceContext context_;
  ScopedTraceContext scope_;
};

TEST_F(MinimalSubsetTest, EdgeCases) {
  struct Case {
    const char* name;
    int64_t elementCount;
    std::vector<std::vector<int64_t>> clauses;
    std::vector<int64_t> forced;
    std::vector<int64_t> expected;
    int64_t expectedTests;  // -1: not checked
  };
  // When even the full set fails, one test settles it and the forced elements alone come back, in
  // ascending order: {3, 1} gives {1, 3}. When the forced elements suffice, a second test on them
  // ends the search.
  const Case cases[] = {
      {"never holds", 5, {}, {}, {}, 1},
      {"never holds, forced kept in collection order", 5, {}, {3, 1}, {1, 3}, 1},
      {"holds on the forced elements", 5, {{3, 1}}, {3, 1}, {1, 3}, 2},
      {"single element", 9, {{5}}, {}, {5}, -1},
      {"forced plus one searched element", 7, {{6, 2}}, {6}, {2, 6}, -1},
      {"every element needed", 4, {{0, 1, 2, 3}}, {}, {0, 1, 2, 3}, -1},
      {"no elements", 0, {{}}, {}, {}, -1},
  };
  for (const Case& c : cases) {
    ClauseProperty property(c.elementCount, c.clauses, c.forced);
    MinimalSubsetExtractorADEL extractor(&property, 0, 1);
    EXPECT_EQ(extractor.extract(), c.expected) << c.name;
    if (c.expectedTests >= 0) {
      EXPECT_EQ(extractor.testCount(), c.expectedTests) << c.name;
    }
  }
  EXPECT_TRUE(handler.writes.empty());
}

TEST_F(MinimalSubsetTest, VerbosityOneWritesCoreAndOtherSizes) {
  ClauseProperty property(6, {{0, 2, 4}});
  MinimalSubsetExtractorADEL extractor(&property, 1, 1);
  EXPECT_EQ(extractor.extract(), (std::vector<int64_t>{0, 2, 4}));
  // One line is written per test, so the write count must equal the test count.
  ASSERT_EQ(handler.writes.size(), static_cast<std::size_t>(extractor.testCount()));
  EXPECT_EQ(handler.writes[0], "#1  { 0 | 6 }  1\n");
  // Five elements are in play here, two in the core and three others. Which test reaches this
  // state depends on the search order, so the line is tied to seed 1.
  EXPECT_EQ(handler.writes[6], "#7  { 2 | 3 }  1\n");
}

TEST_F(MinimalSubsetTest, HigherVerbosityListsElementsAfterTheCore) {
  ClauseProperty property(4, {{2}});
  MinimalSubsetExtractorADEL extractor(&property, 2, 1);
  extractor.extract();
  ASSERT_GE(handler.writes.size(), 2u);
  EXPECT_EQ(handler.writes[0], "#1  { | 0 1 2 3 }  1\n");
  ClauseProperty forcedOnly(4, {{1}}, {1});
  MinimalSubsetExtractorADEL second(&forcedOnly, 2, 1);
  // The handler is shared by both extractors, so the first one's lines must go before the exact
  // comparison.
  handler.writes.clear();
  second.extract();
  // The forced element 1 is still listed after the bar in the first test and forms the core only
  // in the second.
  EXPECT_EQ(handler.writes, (std::vector<std::string>{"#1  { | 0 1 2 3 }  1\n", "#2  { 1 }  1\n"}));
}

// Monotone DNF over up to 40 elements with a few forced ones now and then.
ClauseProperty randomProperty(std::mt19937& rng) {
  const int64_t n = 1 + static_cast<int64_t>(rng() % 40);
  std::vector<std::vector<int64_t>> clauses(1 + rng() % 3);
  for (auto& clause : clauses) {
    const std::size_t size = 1 + rng() % 6;
    // Draws may repeat, so a clause can need fewer distinct elements than its size.
    for (std::size_t i = 0; i < size; ++i) clause.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(n)));
  }
  std::vector<int64_t> forced;
  // The forced element is drawn independently of the clauses, so it may be one that none of them
  // needs.
  if (rng() % 4 == 0) forced.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(n)));
  return ClauseProperty(n, std::move(clauses), std::move(forced));
}

TEST_F(MinimalSubsetTest, SameSeedRepeatsResultAndTestCount) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    ClauseProperty property = randomProperty(rng);
    for (uint32_t seed : {1u, 12345u}) {
      // Each run gets a fresh extractor; the property can be shared because its answers depend on
      // the subset alone.
      MinimalSubsetExtractorADEL first(&property, 0, seed);
      MinimalSubsetExtractorADEL second(&property, 0, seed);
      EXPECT_EQ(first.extract(), second.extract()) << property.describe() << " seed " << seed;
      EXPECT_EQ(first.testCount(), second.testCount()) << property.describe() << " seed " << seed;
    }
  }
}

TEST_F(MinimalSubsetTest, ResultIsMinimalOnRandomMonotoneProperties) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 500; ++round) {
    ClauseProperty property = randomProperty(rng);
    const std::string label = property.describe();
    std::vector<int64_t> all(static_cast<std::size_t>(property.elementCount));
    for (std::size_t e = 0; e < all.size(); ++e) all[e] = static_cast<int64_t>(e);
    std::vector<int64_t> forced;
    // Walking the elements in ascending order gives the forced list the order expected of the
    // result.
    for (int64_t e : all) {
      if (property.group(e) < 0) forced.push_back(e);
    }

    MinimalSubsetExtractorADEL extractor(&property, 0, 1 + static_cast<uint32_t>(round));
    const std::vector<int64_t> result = extractor.extract();
    if (!property.holds(all)) {
      EXPECT_EQ(result, forced) << label;
      continue;
    }
    ASSERT_TRUE(property.holds(result)) << label;
    EXPECT_TRUE(std::is_sorted(result.begin(), result.end())) << label;
    for (int64_t e : forced) {
      EXPECT_TRUE(std::binary_search(result.begin(), result.end(), e)) << label;
    }
    // Dropping one element at a time is enough: if any smaller subset held, monotonicity would
    // make a superset of it that lacks just one element hold too. Forced elements are skipped
    // because they stay even when unneeded. With clause {2 5} and 7 forced, {2 5 7} is minimal
    // although {2 5} holds.
    for (std::size_t i = 0; i < result.size(); ++i) {
      if (property.group(result[i]) < 0) continue;
      std::vector<int64_t> smaller = result;
      smaller.erase(smaller.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_FALSE(property.holds(smaller)) << label << ": " << result[i] << " is not needed";
    }
  }
}

}  // namespace
}  // namespace vorlan
