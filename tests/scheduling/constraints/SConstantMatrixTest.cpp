/*
 * Checks a constant matrix that merges items with equal rows and columns into classes, then
 * answers by item through an index map. Expected values come from scans over the original item
 * entries, so an error in the merging shows up in the summaries, triangle violations or closure
 * built on it. Small fixed matrices cover exact messages, saturation at the infinities and printed
 * layout. The usability decision ties these parts together: it selects the matrix itself, its
 * closure or neither, and keeps that choice. Random cases use fixed seeds and put their input into
 * the trace.
 */
#include "scheduling/constraints/SConstantMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

using SMatrixRows = std::vector<std::vector<std::int64_t>>;

inline std::string matrixTestText(const SMatrixRows& rows, const std::vector<std::int32_t>& map) {
  std::ostringstream out;
  for (const auto& row : rows) {
    out << "[";
    for (std::int64_t v : row) out << " " << v;
    out << " ]";
  }
  out << " map:";
  for (std::int32_t e : map) out << " " << e;
  return out.str();
}

inline SIntRange matrixTestWiden(SIntRange r, std::int64_t v) {
  // An empty range has no usable bounds, so the first value replaces it instead of entering min
  // and max.
  if (r.empty()) return {v, v};
  return {std::min(r.min, v), std::max(r.max, v)};
}

// A random item matrix with merges forced: `base` distinct rows, items drawn
// among them (every row used), given through an index map or expanded.
struct SMatrixTestCase {
  SMatrixRows rows;
  // One row index per item. When empty, each row is an item of its own.
  std::vector<std::int32_t> map;
};

inline SMatrixTestCase matrixTestRandom(std::mt19937& rng, bool allowMap) {
  const int base = std::uniform_int_distribution<int>(1, 5)(rng);
  const int items = std::uniform_int_distribution<int>(base, base + 3)(rng);
  const int top = std::uniform_int_distribution<int>(1, 12)(rng);
  // The base matrix is square over the distinct picks; items that share a pick get equal rows and
  // columns, which forces merges.
  SMatrixRows b(static_cast<std::size_t>(base), std::vector<std::int64_t>(static_cast<std::size_t>(base)));
  for (auto& row : b) {
    for (auto& v : row) v = std::uniform_int_distribution<int>(0, top)(rng);
  }
  std::vector<std::int32_t> pick(static_cast<std::size_t>(items));
  // The first `base` items take one row each, so no row is left unused; the remaining items repeat
  // earlier rows. The shuffle afterwards keeps the repeats from always standing last.
  for (int i = 0; i < items; ++i) pick[static_cast<std::size_t>(i)] = i < base ? i : std::uniform_int_distribution<int>(0, base - 1)(rng);
  std::shuffle(pick.begin(), pick.end(), rng);
  SMatrixTestCase out;
  if (allowMap && std::uniform_int_distribution<int>(0, 1)(rng) == 1) {
    out.rows = b;
    out.map = pick;
    return out;
  }
  out.rows.assign(static_cast<std::size_t>(items), std::vector<std::int64_t>(static_cast<std::size_t>(items)));
  for (int i = 0; i < items; ++i) {
    for (int j = 0; j < items; ++j) {
      // Expansion looks up both coordinates through the pick. With picks {1, 0, 1}, item entry (0,
      // 2) is base entry (1, 1), so a diagonal entry of the base also becomes the entry between
      // two different items.
      out.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          b[static_cast<std::size_t>(pick[static_cast<std::size_t>(i)])][static_cast<std::size_t>(pick[static_cast<std::size_t>(j)])];
    }
  }
  return out;
}

// Gives the reference entry for two items straight from the test input, without using the matrix's
// classes. Item numbers are translated only when a map is given.
inline std::int64_t matrixTestItemEntry(const SMatrixTestCase& c, std::int32_t i, std::int32_t j) {
  if (!c.map.empty()) {
    i = c.map[static_cast<std::size_t>(i)];
    j = c.map[static_cast<std::size_t>(j)];
  }
  return c.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

TEST(SConstantMatrixTest, MergedClassesTable) {
  struct Case {
    SMatrixRows rows;
    std::vector<std::int32_t> map;
    std::int32_t classes;
    std::vector<std::vector<std::int32_t>> members;
  };
  // Classes follow the order of the rows, not of the items. With map {2, 0, 1, 2}, row 0 is used
  // by item 1 and makes class 0; rows 1 and 2 merge into class 1, which collects items 0, 2 and 3.
  const std::vector<Case> cases = {
      {{{5, 5}, {5, 5}}, {}, 1, {{0, 1}}},
      // Equal rows but different columns stay apart.
      {{{1, 2}, {1, 2}}, {}, 2, {{0}, {1}}},
      {{{0, 4, 4}, {6, 2, 2}, {6, 2, 2}}, {}, 2, {{0}, {1, 2}}},
      // Through a map: rows 1 and 2 merge, so the map is rewritten.
      {{{0, 4, 4}, {6, 2, 2}, {6, 2, 2}}, {2, 0, 1, 2}, 2, {{1}, {0, 2, 3}}},
      {{{0, 1}, {1, 0}}, {1, 1, 0}, 2, {{2}, {0, 1}}},
      {{}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(matrixTestText(c.rows, c.map));
    SModel model;
    auto* m = model.create<SConstantMatrix>(c.rows, c.map);
    const SMatrixTestCase input{c.rows, c.map};
    // A map decides the number of items, which may exceed the number of rows: four items over
    // three rows in the fourth case.
    const auto items = static_cast<std::int32_t>(c.map.empty() ? c.rows.size() : c.map.size());
    EXPECT_EQ(m->size(), items);
    EXPECT_EQ(m->classCount(), c.classes);
    EXPECT_EQ(m->members(), c.members);
    for (std::int32_t i = 0; i < items; ++i) {
      for (std::int32_t j = 0; j < items; ++j) EXPECT_EQ(m->at(i, j), matrixTestItemEntry(input, i, j));
    }
  }
  SModel model;
  auto* fives = model.create<SConstantMatrix>(SMatrixRows{{5, 5}, {5, 5}});
  // After merging, only one row and one column per class are stored, and the index map leads both
  // items to class 0.
  EXPECT_EQ(fives->rows, (SMatrixRows{{5}}));
  EXPECT_EQ(fives->indexMap, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(fives->at(0, 1), 5);
}

TEST(SConstantMatrixTest, DiagonalWidensRangesOfSharedClassesOnly) {
  SModel model;
  auto* m = model.create<SConstantMatrix>(SMatrixRows{{0, 4, 4}, {6, 2, 2}, {6, 2, 2}});
  ASSERT_EQ(m->rows, (SMatrixRows{{0, 4}, {6, 2}}));
  // Items 1 and 2 share class 1, so its diagonal 2 is a real transition between different items
  // and widens 4 to 2..4. Class 0 has a single item, so its diagonal 0 is left out and only the 6
  // arrives there.
  EXPECT_EQ(m->incomingRanges, (std::vector<SIntRange>{{6, 6}, {2, 4}}));
  EXPECT_EQ(m->outgoingRanges, (std::vector<SIntRange>{{4, 4}, {2, 6}}));
  // The least entry between different classes is min(4, 6) = 4. The shared diagonal 2 does not
  // count here, although the value hull includes every entry.
  EXPECT_EQ(m->minOffDiagonal, 4);
  EXPECT_EQ(m->valueHull, (SIntRange{0, 6}));
  auto* single = model.create<SConstantMatrix>(SMatrixRows{{7}});
  // A lone item has no partner to come from, so its range stays empty and the least off-diagonal
  // entry stays at +oo. The hull still takes in the diagonal 7.
  EXPECT_EQ(single->incomingRanges, (std::vector<SIntRange>{SIntRange{}}));
  EXPECT_EQ(single->minOffDiagonal, kSPlusInf);
  EXPECT_EQ(single->valueHull, (SIntRange{7, 7}));
}

TEST(SConstantMatrixTest, RefusesMalformedInput) {
  struct Case {
    SMatrixRows rows;
    std::vector<std::int32_t> map;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{0, 1}, {1}}, {}, "A constant matrix must be square: a row of 1 entries in a matrix of 2 rows."},
      {{{0, 1}, {1, 0}}, {0, 2}, "The index map of a constant matrix names row 2 of a matrix of 2 rows."},
      {{{0}}, {-1}, "The index map of a constant matrix names row -1 of a matrix of 1 rows."},
  };
  for (const Case& c : cases) {
    SModel model;
    try {
      model.create<SConstantMatrix>(c.rows, c.map);
      // Reached only if creation did not throw, since an accepted malformed matrix must fail the
      // test.
      ADD_FAILURE() << "accepted " << matrixTestText(c.rows, c.map);
    } catch (const SError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Classes, summaries and violations against scans over the items.
TEST(SConstantMatrixTest, SummariesAgainstItemScan) {
  std::mt19937 rng(20261229);
  for (int round = 0; round < 400; ++round) {
    const SMatrixTestCase c = matrixTestRandom(rng, true);
    SCOPED_TRACE(matrixTestText(c.rows, c.map));
    SModel model;
    auto* m = model.create<SConstantMatrix>(c.rows, c.map);
    const std::int32_t items = m->size();
    const std::int32_t k = m->classCount();
    std::vector<SIntRange> in(static_cast<std::size_t>(k));
    std::vector<SIntRange> out(static_cast<std::size_t>(k));
    SIntRange hull;
    std::int64_t minOff = kSPlusInf;
    for (std::int32_t a = 0; a < items; ++a) {
      for (std::int32_t b = 0; b < items; ++b) {
        const std::int64_t v = matrixTestItemEntry(c, a, b);
        ASSERT_EQ(m->at(a, b), v);
        hull = matrixTestWiden(hull, v);
        // The minimum skips pairs by class, whereas the ranges below skip only an item paired with
        // itself. Two different items of one class therefore feed the ranges but not this minimum.
        if (m->classOf(a) != m->classOf(b)) minOff = std::min(minOff, v);
        if (a == b) continue;
        in[static_cast<std::size_t>(m->classOf(b))] = matrixTestWiden(in[static_cast<std::size_t>(m->classOf(b))], v);
        out[static_cast<std::size_t>(m->classOf(a))] = matrixTestWiden(out[static_cast<std::size_t>(m->classOf(a))], v);
      }
    }
    EXPECT_EQ(m->valueHull, hull);
    EXPECT_EQ(m->minOffDiagonal, minOff);
    EXPECT_EQ(m->incomingRanges, in);
    EXPECT_EQ(m->outgoingRanges, out);
    // The classes are maximal: no two of them share their row and column.
    for (std::int32_t x = 0; x < k; ++x) {
      for (std::int32_t y = x + 1; y < k; ++y) {
        bool same = m->rows[static_cast<std::size_t>(x)] == m->rows[static_cast<std::size_t>(y)];
        // Rows alone do not decide: {{1, 2}, {1, 2}} has equal rows but different columns and
        // keeps two classes. The columns are compared only while the pair still looks the same.
        for (std::int32_t r = 0; r < k && same; ++r) {
          same = m->rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(x)] ==
                 m->rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(y)];
        }
        EXPECT_FALSE(same) << "classes " << x << " and " << y;
      }
    }
    // Violation through class i: the best detour a -> m -> b over distinct
    // items with m in i.
    std::vector<std::int64_t> expected(static_cast<std::size_t>(k), 0);
    for (std::int32_t mid = 0; mid < items; ++mid) {
      for (std::int32_t a = 0; a < items; ++a) {
        for (std::int32_t b = 0; b < items; ++b) {
          // The three items must differ, but they may share a class. Such a detour passes over the
          // class diagonal, which is why the scan goes by items.
          if (a == mid || b == mid || a == b) continue;
          const std::int64_t v = matrixTestItemEntry(c, a, b) - matrixTestItemEntry(c, a, mid) - matrixTestItemEntry(c, mid, b);
          auto& e = expected[static_cast<std::size_t>(m->classOf(mid))];
          e = std::max(e, v);
        }
      }
    }
    EXPECT_EQ(m->triangleViolations(), expected);
  }
}

// The closure against Floyd-Warshall over the items (walks between distinct
// consecutive items).
TEST(SConstantMatrixTest, ClosureAgainstFloydWarshall) {
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    const SMatrixTestCase c = matrixTestRandom(rng, true);
    SCOPED_TRACE(matrixTestText(c.rows, c.map));
    SModel model;
    auto* m = model.create<SConstantMatrix>(c.rows, c.map);
    const auto items = static_cast<std::size_t>(m->size());
    std::vector<std::vector<std::int64_t>> dist(items, std::vector<std::int64_t>(items));
    for (std::size_t a = 0; a < items; ++a) {
      for (std::size_t b = 0; b < items; ++b) {
        dist[a][b] = matrixTestItemEntry(c, static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
      }
    }
    for (std::size_t mid = 0; mid < items; ++mid) {
      for (std::size_t a = 0; a < items; ++a) {
        for (std::size_t b = 0; b < items; ++b) {
          // Leaving out equal ends keeps the reference diagonal at its input value, and the
          // diagonal is not compared with the closure below.
          if (a == mid || b == mid || a == b) continue;
          dist[a][b] = std::min(dist[a][b], dist[a][mid] + dist[mid][b]);
        }
      }
    }
    m->computeClosure();
    ASSERT_NE(m->closure, nullptr);
    // Computing the closure also settles the usability decision: the closure becomes the effective
    // matrix without a call to decideUsability.
    EXPECT_EQ(m->effective, m->closure.get());
    EXPECT_TRUE(m->usabilityDecided);
    const SConstantMatrix& closure = *m->closure;
    ASSERT_EQ(closure.size(), m->size());
    for (std::size_t a = 0; a < items; ++a) {
      for (std::size_t b = 0; b < items; ++b) {
        if (a == b) continue;
        ASSERT_EQ(closure.at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)), dist[a][b]) << a << "->" << b;
      }
    }
    // Shortest distances leave no shorter detour, so the closure's own violations must all be 0.
    const std::vector<std::int64_t>& closed = m->closure->triangleViolations();
    EXPECT_TRUE(std::all_of(closed.begin(), closed.end(), [](std::int64_t v) { return v == 0; }));
    // Items that were alike stay alike once distances are shortened, and different ones may become
    // alike, so the closure can have fewer classes but not more.
    EXPECT_LE(closure.classCount(), m->classCount());
  }
}

TEST(SConstantMatrixTest, ViolationsClosureAndMessageOfAShortcut) {
  SModel model;
  auto* m = model.create<SConstantMatrix>(SMatrixRows{{0, 1, 10}, {1, 0, 1}, {10, 1, 0}});
  // Going 0 -> 1 -> 2 costs 1 + 1 = 2 against the direct 10, so class 1 is violated by 8. Detours
  // through 0 or 2 include the 10 and undercut nothing.
  EXPECT_EQ(m->triangleViolations(), (std::vector<std::int64_t>{0, 8, 0}));
  const std::string name = m->print(false);
  // The second argument is the amount spent at the middle item, printed in brackets after it. An
  // empty text means that no detour through the class is shorter.
  EXPECT_EQ(m->triangleViolationMessage(1, 0),
            "constant matrix " + name +
                " does not satisfy triangle inequality: 0 -(1)-> 1(0) -(1)-> 2 shorter than 0 -(10)-> 2");
  // Spending 8 at the middle still undercuts by one; 9 no longer does.
  EXPECT_NE(m->triangleViolationMessage(1, 7), "");
  EXPECT_EQ(m->triangleViolationMessage(1, 8), "");
  EXPECT_EQ(m->triangleViolationMessage(0, 0), "");
  const std::size_t objectCount = model.objects.size();
  m->computeClosure();
  // Only the two entries of 10 change, each to the detour 1 + 1 = 2.
  EXPECT_EQ(m->closure->rows, (SMatrixRows{{0, 1, 2}, {1, 0, 1}, {2, 1, 0}}));
  // The closure belongs to the matrix, not to the model's object list.
  EXPECT_EQ(model.objects.size(), objectCount);
  EXPECT_EQ(m->closure->triangleViolationMessage(1, 0), "");
}

// An entry at an infinity sentinel must never wrap around in a violation
// amount or a message: infinite direct entries are infinite violations, an
// undefined one an unknown (infinite) one, and an infinite detour none.
TEST(SConstantMatrixTest, SentinelEntriesSaturate) {
  struct Case {
    SMatrixRows rows;
    std::vector<std::int64_t> violations;
  };
  constexpr std::int64_t P = kSPlusInf;
  constexpr std::int64_t M = kSMinusInf;
  constexpr std::int64_t U = kSUndefined;
  // Expected amounts are direct entry minus detour, raised to at least 0. In the fifth case P - 5
  // against 1 + 1 leaves P - 7 for classes 0 and 2, while class 1 sees only direct entries of 1
  // and stays at 0.
  const std::vector<Case> cases = {
      // Direct +oo, detour -10: infinitely shorter.
      {{{0, -5, P}, {-5, 0, -5}, {P, -5, 0}}, {0, P, 0}},
      // Direct -oo never undercut; detours over -oo undercut everything.
      {{{0, 10, M}, {10, 0, 10}, {M, 10, 0}}, {P, 0, P}},
      // Forbidden transitions both ways: +oo against +oo holds.
      {{{0, P, P}, {P, 0, P}, {P, P, 0}}, {0, 0, 0}},
      {{{0, P, 3}, {1, 0, P}, {P, 2, 0}}, {P, P, P}},
      // Huge finite entries: the detour sum saturates instead of wrapping.
      {{{0, P - 5, 1}, {1, 0, P - 5}, {1, 1, 0}}, {P - 7, 0, P - 7}},
      {{{0, U, 1}, {1, 0, 1}, {1, 1, 0}}, {P, P, P}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(matrixTestText(c.rows, {}));
    SModel model;
    auto* m = model.create<SConstantMatrix>(c.rows);
    EXPECT_EQ(m->triangleViolations(), c.violations);
  }
  SModel model;
  auto* m = model.create<SConstantMatrix>(SMatrixRows{{0, 1, 10}, {1, 0, 1}, {10, 1, 0}});
  // 1 + 1 + (+oo) is +oo, not a wrapped negative sum.
  EXPECT_EQ(m->triangleViolationMessage(1, P), "");
  // P - 1 is still finite, but adding the two steps of 1 goes past +oo, so the sum has to saturate
  // there too.
  EXPECT_EQ(m->triangleViolationMessage(1, P - 1), "");
  // Minus infinity at the middle pulls the whole detour down to -oo, which is shorter than 10.
  EXPECT_NE(m->triangleViolationMessage(1, M), "");
  auto* huge = model.create<SConstantMatrix>(SMatrixRows{{0, P - 1, P - 1}, {P - 1, 0, P - 1}, {P - 1, P - 1, 0}});
  EXPECT_EQ(huge->triangleViolationMessage(1, P - 1), "");
  EXPECT_EQ(huge->triangleViolations(), (std::vector<std::int64_t>{0, 0, 0}));
}

TEST(SConstantMatrixTest, ValueSpaceHelpers) {
  constexpr std::int64_t P = kSPlusInf;
  constexpr std::int64_t M = kSMinusInf;
  constexpr std::int64_t U = kSUndefined;
  // This is 2^62 - 1, the greatest value whose double is still expected as a finite number. One
  // more, 2^62, doubles to 2^63, beyond a signed 64-bit integer, so +oo is expected; the negative
  // side mirrors this.
  constexpr std::int64_t half = (std::int64_t{1} << 62) - 1;
  const std::vector<std::pair<std::int64_t, std::int64_t>> doubled = {
      {U, U}, {0, 0}, {3, 6}, {-3, -6}, {half, 2 * half}, {half + 1, P}, {-half, -2 * half}, {-half - 1, M}, {P, P},
      {M, M}};
  for (const auto& [v, twice] : doubled) EXPECT_EQ(SConstantMatrix::doubledValue(v), twice) << v;
  struct Excess {
    std::int64_t z, s, amount;
  };
  // The amount is the first value minus the second. Equal infinities give 0, an undefined operand
  // on either side gives +oo, and a finite difference beyond the range stops at the infinity on
  // its side, as P - 1 against -5 does.
  const std::vector<Excess> excess = {
      {10, 2, 8},  {2, 10, -8}, {P, 5, P},     {P, P, 0},     {M, M, 0},  {5, P, M},  {5, M, P},
      {M, 5, M},   {U, 0, P},   {0, U, P},     {P, M, P},     {M, P, M},  {P - 1, -5, P},
      {M + 1, 5, M}, {P - 1, P - 1, 0}};
  for (const Excess& e : excess) EXPECT_EQ(SConstantMatrix::detourExcess(e.z, e.s), e.amount) << e.z << " " << e.s;
}

TEST(SConstantMatrixTest, UsabilityDecision) {
  const SMatrixRows shortcut{{0, 1, 10}, {1, 0, 1}, {10, 1, 0}};
  struct Case {
    SMatrixRows rows;
    bool handle;
    std::int32_t limit;
    int expected;  // 0: none, 1: itself, 2: its closure
  };
  // The limit is inclusive: the three-row shortcut is closed at 3 and refused at 2. In {{0, 1, 3},
  // {1, 0, 2}, {3, 2, 0}} the detour 1 + 2 only equals the direct 3, so the matrix is usable as it
  // is.
  const std::vector<Case> cases = {
      {{{0, 1}, {1, 0}}, true, 1000, 1},
      // Holds trivially even above the size limit.
      {{{0, 1}, {1, 0}}, true, 0, 1},
      // Violations checked in full, none found.
      {{{0, 1, 3}, {1, 0, 2}, {3, 2, 0}}, true, 1000, 1},
      {shortcut, true, 1000, 2},
      {shortcut, false, 1000, 0},
      {shortcut, true, 2, 0},
      {shortcut, true, -4, 0},
      {shortcut, true, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(matrixTestText(c.rows, {}) + " handle " + std::to_string(c.handle) + " limit " + std::to_string(c.limit));
    SModel model;
    // Only the disabled cases touch the switch; the others rely on a new model having it on. The
    // cast is needed because the bit operations promote to int.
    if (!c.handle) model.options = static_cast<std::uint8_t>(model.options & ~SModel::kHandleTriangularInequality);
    model.maxSizeTriangleIneqCheck = c.limit;
    auto* m = model.create<SConstantMatrix>(c.rows);
    EXPECT_EQ(m->decideUsability(), c.expected != 0);
    EXPECT_TRUE(m->usabilityDecided);
    // The closure can be fetched only after the decision, since that is what creates it.
    const SConstantMatrix* want = c.expected == 0 ? nullptr : c.expected == 1 ? m : m->closure.get();
    EXPECT_EQ(m->effective, want);
    EXPECT_EQ(m->closure != nullptr, c.expected == 2);
    if (c.limit < 3 && c.expected == 0) {
      // Above the size limit the amounts are not worked out; every class reports +oo, meaning
      // unknown.
      EXPECT_EQ(m->triangleViolations(), (std::vector<std::int64_t>{kSPlusInf, kSPlusInf, kSPlusInf}));
    }
    // Decided once: later changes to the model's switches do not count.
    model.options = static_cast<std::uint8_t>(model.options ^ SModel::kHandleTriangularInequality);
    model.maxSizeTriangleIneqCheck = 1000;
    EXPECT_EQ(m->decideUsability(), c.expected != 0);
    EXPECT_EQ(m->effective, want);
  }
}

// A class of several items with a negative diagonal is its own detour even
// when twice the least off-diagonal entry reaches the greatest entry.
TEST(SConstantMatrixTest, NegativeSharedDiagonalIsAViolation) {
  SModel model;
  auto* m = model.create<SConstantMatrix>(SMatrixRows{{-1, -1, 5}, {-1, -1, 5}, {5, 5, 0}});
  // Items 0 and 1 merge, leaving class rows {-1, 5} and {5, 0}. Twice the least off-diagonal entry
  // is 10, above the greatest entry 5, so that bound alone would accept the matrix.
  ASSERT_EQ(m->classCount(), 2);
  EXPECT_FALSE(m->triangleHoldsTrivially());
  // Item 0 reaches item 2 through item 1 at -1 + 5 = 4, one less than the direct 5, hence 1 for
  // the shared class.
  EXPECT_EQ(m->triangleViolations(), (std::vector<std::int64_t>{1, 0}));
  EXPECT_TRUE(m->decideUsability());
  EXPECT_EQ(m->effective, m->closure.get());
}

// Pads the model with constants up to `count` objects.
inline void matrixTestPadModel(SModel& model, std::size_t count) {
  while (model.objects.size() + model.staticObjects.size() < count) model.createConstantArray({1});
}

TEST(SConstantMatrixTest, PrintsClassRows) {
  // Two-digit ids among 100 objects: two alignment spaces.
  SModel model;
  // Ten objects come first so that the matrices get two-digit ids; the second padding waits until
  // all three exist, because it would otherwise push their ids to three digits.
  matrixTestPadModel(model, 10);
  auto* m = model.create<SConstantMatrix>(SMatrixRows{{0, 5, 7}, {5, 0, 3}, {7, 3, 0}});
  auto* mapped = model.create<SConstantMatrix>(SMatrixRows{{5, 5}, {5, 5}}, std::vector<std::int32_t>{1, 0, 1});
  auto* empty = model.create<SConstantMatrix>(SMatrixRows{});
  ASSERT_GE(m->id, 10U);
  ASSERT_LT(empty->id, 100U);
  matrixTestPadModel(model, 100);
  const std::string id = std::to_string(m->id);
  EXPECT_EQ(m->print(false), "M" + id);
  EXPECT_EQ(m->print(true), "M" + id +
                                "  constant_matrix(\n"
                                "         [[0, 5, 7]\n"
                                "          [5, 0, 3]\n"
                                "          [7, 3, 0]])");
  // The two rows merge into one class, so the given map {1, 0, 1} prints in its rewritten form,
  // all zeros, above the single remaining entry.
  EXPECT_EQ(mapped->print(true), "M" + std::to_string(mapped->id) +
                                     "  constant_matrix(\n"
                                     "         [0, 0, 0],\n"
                                     "         [[5]])");
  EXPECT_EQ(empty->print(true), "M" + std::to_string(empty->id) + "  constant_matrix()");
  auto* shortcut = model.create<SConstantMatrix>(SMatrixRows{{0, 1, 10}, {1, 0, 1}, {10, 1, 0}});
  shortcut->computeClosure();
  const std::string text = shortcut->print(true);
  const std::string tail = "[10, 1, 0]]) + SP";
  // Without this check a shorter text would make the unsigned subtraction below wrap around.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // The suffix marks a matrix that has a closure; the closure itself has none and prints without
  // it.
  EXPECT_EQ(shortcut->closure->print(true).find(" + SP"), std::string::npos);
}

TEST(SConstantMatrixTest, PrintCutsLongRowsAndMatrices) {
  SModel model;
  // Two more than the 31 entries or rows that are printed, so the map, the columns and the rows
  // are all cut.
  const std::size_t size = 33;
  SMatrixRows rows(size, std::vector<std::int64_t>(size));
  // Distinct rows: entry (r, c) = 100 r + c.
  for (std::size_t r = 0; r < size; ++r) {
    for (std::size_t c = 0; c < size; ++c) rows[r][c] = static_cast<std::int64_t>(100 * r + c);
  }
  std::vector<std::int32_t> map(size);
  // The reversed map sends item 0 to row 32. The rows still print from row 0, since classes keep
  // the row order.
  for (std::size_t i = 0; i < size; ++i) map[i] = static_cast<std::int32_t>(size - 1 - i);
  auto* m = model.create<SConstantMatrix>(rows, map);
  ASSERT_EQ(m->classCount(), 33);
  const std::string text = m->print(true);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string pad = sObjectPrintPadding(*m);
  // Declaration, map, 31 rows, three cut marks.
  ASSERT_EQ(lines.size(), 36U) << text;
  std::string mapLine = pad + "       [32";
  // With the leading 32 this makes 31 entries, 32 down to 2; the last two, 1 and 0, fall under the
  // dots.
  for (int e = 31; e >= 2; --e) mapLine += ", " + std::to_string(e);
  EXPECT_EQ(lines[1], mapLine + ", ...],");
  std::string first = pad + "       [[0";
  for (int c = 1; c < 31; ++c) first += ", " + std::to_string(c);
  EXPECT_EQ(lines[2], first + ", ...]");
  std::string last = pad + "        [3000";
  for (int c = 1; c < 31; ++c) last += ", " + std::to_string(3000 + c);
  EXPECT_EQ(lines[32], last + ", ...]");
  EXPECT_EQ(lines[33], pad + "        ...");
  EXPECT_EQ(lines[34], pad + "        ...");
  EXPECT_EQ(lines[35], pad + "        ...])");
}

}  // namespace vorlan
