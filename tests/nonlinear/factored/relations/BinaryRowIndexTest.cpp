/*
 * Checks an index that stores rows of possibly complemented binary variables and finds them again
 * by variable and sign. Adding a row sorts its literals, appends it to the row list, and registers
 * it in one of two maps and one of two flag vectors per literal, depending on the sign. The tests
 * read these public containers directly, first on small cases and then on random rows compared
 * with a brute-force scan.
 */
#include "nonlinear/factored/relations/BinaryRowIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace vorlan::BinaryRowIndexTest {

// Looks up with find because the map is const and an unregistered variable has no key; such a
// variable yields an empty list, which lets callers compare without a separate presence check.
std::vector<BinaryRow*> listOf(const std::unordered_map<std::uint64_t, std::vector<BinaryRow*>>& map,
                               std::uint64_t v) {
  const auto it = map.find(v);
  return it == map.end() ? std::vector<BinaryRow*>{} : it->second;
}

// Renders rows for the failure trace, with ~ marking a complemented literal: {1, true}, {3, false}
// prints as { ~x1 x3 }.
std::string describe(const std::vector<std::vector<BinaryLiteral>>& rows) {
  std::ostringstream out;
  for (const auto& row : rows) {
    out << "{";
    for (const auto& [v, c] : row) out << ' ' << (c ? "~x" : "x") << v;
    out << " }";
  }
  return out.str();
}

TEST(BinaryRowIndexTest, RowRegistersUnderEachLiteralAndSortsItsLiterals) {
  BinaryRowIndex index;
  BinaryRow& row = index.addRow({{3, false}, {1, true}}, true);
  const std::vector<BinaryLiteral> sorted{{1, true}, {3, false}};
  EXPECT_EQ(row.literals, sorted);
  EXPECT_TRUE(row.atMostOne);
  EXPECT_EQ(row.position, 0u);
  // By default the source repeats the row's position and the flag passed to addRow; the caller may
  // overwrite it later.
  EXPECT_EQ(row.source, (std::pair<std::uint64_t, bool>{0, true}));
  EXPECT_EQ(listOf(index.plainRows, 3), std::vector<BinaryRow*>{&row});
  EXPECT_EQ(listOf(index.complementedRows, 1), std::vector<BinaryRow*>{&row});
  EXPECT_TRUE(listOf(index.plainRows, 1).empty());
  EXPECT_TRUE(listOf(index.complementedRows, 3).empty());
  // Both flag vectors get the same length, the largest variable plus one, even though variable 3
  // occurs only in plain form.
  ASSERT_EQ(index.plainFlags.size(), 4u);
  ASSERT_EQ(index.complementedFlags.size(), 4u);
  EXPECT_EQ(index.plainFlags, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(index.complementedFlags, (std::vector<bool>{false, true, false, false}));
  ASSERT_EQ(index.rows.size(), 1u);
  EXPECT_EQ(index.rows[0].get(), &row);
}

TEST(BinaryRowIndexTest, RowsOfOneVariableKeepInsertionOrderAndPositions) {
  BinaryRowIndex index;
  BinaryRow& first = index.addRow({{5, false}, {2, false}}, false);
  // The first reference must survive this second insertion: the index holds rows through pointers,
  // so the addresses registered in the maps stay valid as the row list grows.
  BinaryRow& second = index.addRow({{7, true}, {5, false}}, true);
  EXPECT_EQ(listOf(index.plainRows, 5), (std::vector<BinaryRow*>{&first, &second}));
  EXPECT_EQ(first.position, 0u);
  EXPECT_EQ(second.position, 1u);
  EXPECT_EQ(first.source, (std::pair<std::uint64_t, bool>{0, false}));
  EXPECT_EQ(second.source, (std::pair<std::uint64_t, bool>{1, true}));
  second.source = {42, true};  // the caller's own numbering
  EXPECT_EQ(index.rows[1]->source.first, 42u);
}

TEST(BinaryRowIndexTest, FlagsGrowToOnePastTheLargestVariable) {
  BinaryRowIndex index;
  index.addRow({{9, false}, {0, true}}, true);
  ASSERT_EQ(index.plainFlags.size(), 10u);
  index.addRow({{100, true}}, true);
  EXPECT_EQ(index.plainFlags.size(), 101u);
  EXPECT_EQ(index.complementedFlags.size(), 101u);
  EXPECT_TRUE(index.plainFlags[9]);
  EXPECT_TRUE(index.complementedFlags[0]);
  EXPECT_TRUE(index.complementedFlags[100]);
  EXPECT_FALSE(index.plainFlags[100]);
  // The counts confirm that growing keeps the earlier marks and leaves the newly added slots
  // false.
  EXPECT_EQ(std::count(index.plainFlags.begin(), index.plainFlags.end(), true), 1);
  EXPECT_EQ(std::count(index.complementedFlags.begin(), index.complementedFlags.end(), true), 2);
  index.addRow({{4, false}}, false);  // a smaller variable does not shrink them
  EXPECT_EQ(index.plainFlags.size(), 101u);
}

TEST(BinaryRowIndexTest, EmptyRowIsStoredWithoutRegistrations) {
  BinaryRowIndex index;
  // An empty row still takes a place in the row list, but with no literal there is nothing to
  // register and the flags stay at size zero.
  BinaryRow& row = index.addRow({}, false);
  EXPECT_TRUE(row.literals.empty());
  EXPECT_EQ(index.rows.size(), 1u);
  EXPECT_TRUE(index.plainRows.empty());
  EXPECT_TRUE(index.complementedRows.empty());
  EXPECT_TRUE(index.plainFlags.empty());
}

// Random rows against a plain scan: each map lists exactly the rows whose
// literals hold the variable with that sign, in insertion order, and the
// flags mark exactly the variables with a list.
TEST(BinaryRowIndexTest, RandomRowsMatchAScanOfTheRows) {
  // The fixed seed makes every run draw the same instances, so a failure can be reproduced.
  std::mt19937_64 random(20261220);
  for (int instance = 0; instance < 50; ++instance) {
    BinaryRowIndex index;
    std::vector<std::vector<BinaryLiteral>> given;
    const int rowCount = 1 + static_cast<int>(random() % 6);
    for (int r = 0; r < rowCount; ++r) {
      std::vector<BinaryLiteral> literals;
      // Sizes run from 0 to 4, so empty rows occur. Variables are drawn independently from 0 to
      // 11, so a row may repeat a variable with equal or opposite signs.
      const int size = static_cast<int>(random() % 5);
      for (int k = 0; k < size; ++k) literals.push_back({random() % 12, random() % 2 == 1});
      given.push_back(literals);
      index.addRow(literals, random() % 2 == 1);
    }
    SCOPED_TRACE("rows " + describe(given));
    ASSERT_EQ(index.rows.size(), given.size());
    std::uint64_t largest = 0;
    // Separates having no literals at all, where the flags are empty, from having 0 as the largest
    // variable, where their size is 1.
    bool any = false;
    for (const auto& row : given) {
      for (const auto& literal : row) {
        largest = std::max(largest, literal.first);
        any = true;
      }
    }
    EXPECT_EQ(index.plainFlags.size(), any ? largest + 1 : 0u);
    for (std::uint64_t v = 0; v < 12; ++v) {
      for (bool complemented : {false, true}) {
        std::vector<BinaryRow*> expected;
        for (std::size_t r = 0; r < given.size(); ++r) {
          for (const auto& literal : given[r]) {
            // Pushes once per matching literal, so a row holding x4 twice is expected twice in the
            // list of variable 4.
            if (literal == BinaryLiteral{v, complemented}) expected.push_back(index.rows[r].get());
          }
        }
        const auto& map = complemented ? index.complementedRows : index.plainRows;
        EXPECT_EQ(listOf(map, v), expected) << "variable " << v << " complemented " << complemented;
        const auto& flags = complemented ? index.complementedFlags : index.plainFlags;
        // The size test comes first because a variable above the largest one used has no flag to
        // read; it counts as unmarked.
        EXPECT_EQ(v < flags.size() && flags[v], !expected.empty()) << "variable " << v;
      }
    }
    for (std::size_t r = 0; r < given.size(); ++r) {
      // The order is checked by variable alone, so literals of one variable with opposite signs
      // may stand either way round. The permutation check then ensures that sorting neither lost
      // nor merged a literal, repeated ones included.
      EXPECT_TRUE(std::is_sorted(index.rows[r]->literals.begin(), index.rows[r]->literals.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; }));
      EXPECT_TRUE(std::is_permutation(index.rows[r]->literals.begin(), index.rows[r]->literals.end(),
                                      given[r].begin(), given[r].end()));
      EXPECT_EQ(index.rows[r]->position, r);
    }
  }
}

}  // namespace vorlan::BinaryRowIndexTest
