/*
 * Runs the scramble, roll, mirror, transfer and clear moves on two generated models and checks the
 * tentative values they leave. Assignment and Usage build the kernels and give the node ids;
 * Context owns one kernel with the dag, move structure, targeting manager and generator built on
 * it. A test commits a starting state, applies a move and compares tentative with committed
 * values; sums must be evaluated first, decisions need not be. Random choices are covered by many
 * seeds, with counters showing that the wanted case occurred. The last test mixes moves, commits
 * and rejections and compares with a dag built anew.
 */
#include "localsearch/moves/scalar/BoolChainMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/BooleanMoveModel.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace bool_chain_moves_test {

using namespace testing_moves;
using Nodes = std::vector<NodeIndex>;

constexpr std::uint32_t kTopLevel = 1;
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;

// An n x n assignment: x(i, j) = i n + j; the n rows, then the n columns,
// summed and checked to [1, 1] (columns to [0, 1] when not fixed); the
// minimized cost sum of every x. With free columns the cost also holds an
// integer fixed at 0, so that the column is the only other boolean sum of
// each x and thus its partner.
struct Assignment {
  std::uint32_t n;
  // With fixed columns there are 2n unit sums; without them there are just the n rows, and a
  // window position is then the row number.
  bool fixedColumns = true;
  // For n = 4, x(1, 2) is 6, row(1) is 17 and column(1) is 21. build() must append its rows in
  // this order or the formulas name other nodes.
  NodeIndex x(std::uint32_t i, std::uint32_t j) const { return i * n + j; }
  NodeIndex row(std::uint32_t i) const { return n * n + i; }
  NodeIndex column(std::uint32_t j) const { return n * n + n + j; }

  KernelDag build() const {
    std::vector<Row> rows(n * n, Row{kind::kBoolean, kBool, 0, 1});
    for (std::uint32_t i = 0; i < n; ++i) {
      Row sum{kind::kSum, kInt, 1, 1, {}, {}, 0, true};
      for (std::uint32_t j = 0; j < n; ++j) sum.children.push_back(x(i, j));
      rows.push_back(sum);
    }
    for (std::uint32_t j = 0; j < n; ++j) {
      // A free column is checked to [0, 1], which is no single value, so it is not a fixed sum.
      Row sum{kind::kSum, kInt, fixedColumns ? 1.0 : 0.0, 1, {}, {}, 0, true};
      for (std::uint32_t i = 0; i < n; ++i) sum.children.push_back(x(i, j));
      rows.push_back(sum);
    }
    Row cost{kind::kScalarSum, kInt, 0, 0};
    for (std::uint32_t i = 0; i < n * n; ++i) {
      cost.children.push_back(i);
      // The weights vary between 1 and 11: decisions 0, 1, 2 and 3 get 1, 8, 4 and 11. The upper
      // bound adds them up alongside.
      cost.coefficients.push_back(1 + (i * 7) % 11);
      cost.hi += 1 + (i * 7) % 11;
    }
    if (!fixedColumns) {
      // rows.size() is the id the integer is about to get; read after its push, it would be one
      // too high. The integer is fixed at 0, so the cost's upper bound needs no change.
      cost.children.push_back(static_cast<NodeIndex>(rows.size()));
      cost.coefficients.push_back(1);
      rows.push_back({kind::kInteger, kInt, 0, 0});
    }
    rows.push_back(cost);
    KernelSpec shape{rows};
    shape.objectives = {static_cast<NodeIndex>(rows.size() - 1)};
    shape.directions = {0};
    shape.nbPriorities = 1;
    return buildKernel(shape);
  }
};

// Items in bins: x(i, b) = i B + b; one row per item checked to [1, 1];
// one usage sum per bin (bounds [0, I]) tested by gt(sum, 0), which is no
// constraint; the minimized sum of (b + 1) gt_b. With `extraFree`, a last
// boolean y sits with x(0, 0) in a free sum that no comparison tests.
struct Usage {
  std::uint32_t items;
  std::uint32_t bins;
  bool extraFree = false;
  // For 4 items and 3 bins x(1, 2) is 5, the rows start at 12, the usage sums at 16, zero() is 19,
  // used(0) is 20 and y() is 23. build() relies on the same order.
  NodeIndex x(std::uint32_t i, std::uint32_t b) const { return i * bins + b; }
  NodeIndex row(std::uint32_t i) const { return items * bins + i; }
  NodeIndex usage(std::uint32_t b) const { return items * bins + items + b; }
  NodeIndex zero() const { return items * bins + items + bins; }
  NodeIndex used(std::uint32_t b) const { return zero() + 1 + b; }
  // Valid with extraFree alone; otherwise this id belongs to the cost sum.
  NodeIndex y() const { return zero() + 1 + bins; }

  KernelDag build() const {
    std::vector<Row> rows(items * bins, Row{kind::kBoolean, kBool, 0, 1});
    for (std::uint32_t i = 0; i < items; ++i) {
      Row sum{kind::kSum, kInt, 1, 1, {}, {}, 0, true};
      for (std::uint32_t b = 0; b < bins; ++b) sum.children.push_back(x(i, b));
      rows.push_back(sum);
    }
    for (std::uint32_t b = 0; b < bins; ++b) {
      // Unchecked and with lower bound 0, the sum is not fixed; the gt against 0 then makes it an
      // at-least-one sum, the kind that transfer and clear empty.
      Row sum{kind::kSum, kInt, 0, static_cast<double>(items)};
      for (std::uint32_t i = 0; i < items; ++i) sum.children.push_back(x(i, b));
      rows.push_back(sum);
    }
    rows.push_back({kind::kConstant, kInt, 0, 0, {}, {}, 0});
    for (std::uint32_t b = 0; b < bins; ++b) rows.push_back({kind::kGt, kBool, 0, 1, {usage(b), zero()}});
    Row cost{kind::kScalarSum, kInt, 0, 0};
    for (std::uint32_t b = 0; b < bins; ++b) {
      cost.children.push_back(used(b));
      cost.coefficients.push_back(b + 1);
      cost.hi += b + 1;
    }
    if (extraFree) {
      rows.push_back({kind::kBoolean, kBool, 0, 1});
      rows.push_back({kind::kSum, kInt, 0, 2, {x(0, 0), y()}});
      // y() + 1 is the free sum appended just before. Its range [0, 2] with coefficient 1 accounts
      // for the 2 added to the upper bound.
      cost.children.push_back(y() + 1);
      cost.coefficients.push_back(1);
      cost.hi += 2;
    }
    rows.push_back(cost);
    KernelSpec shape{rows};
    shape.objectives = {static_cast<NodeIndex>(rows.size() - 1)};
    shape.directions = {0};
    shape.nbPriorities = 1;
    return buildKernel(shape);
  }
};

// Seeds 1, 2, 3... spread over the generator's range: the first draws of
// nearby seeds would be nearly equal.
std::uint32_t spread(std::uint32_t seed) { return seed * 2654435761u; }

struct Context {
  explicit Context(KernelDag model, std::uint32_t seed = 7) : kernel(std::move(model)), random(spread(seed)) {}

  // Members are initialized in the order of declaration, and the later ones take earlier ones as
  // arguments. The kernel must come first, then fields and dag, and structure and targeting after
  // the generator.
  KernelDag kernel;
  BasicMoveFixedFields fields{kernel};
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random;
  BasicMoveStructure structure{dag, fields, random};
  TargetingManager targeting{dag, random};

  // Writes every boolean, with 0 for those not listed, so nothing remains of an earlier state.
  // Other decisions, such as the integer fixed at 0, are left alone.
  void commitOnes(const Nodes& ones) {
    for (NodeIndex d : booleans()) dag.setScalarValue(d, std::count(ones.begin(), ones.end(), d) > 0 ? 1 : 0);
    dag.commit();
  }
  Nodes booleans() const {
    Nodes all;
    const NodeCategory& category = kernel.category(KernelCategory::BooleanDecisions);
    for (std::uint32_t i = 0; i < category.count(); ++i) all.push_back(category.at(i));
    return all;
  }
  // The booleans whose tentative value differs from the committed one.
  Nodes changed() const {
    Nodes nodes;
    for (NodeIndex d : booleans()) {
      if (dag.tValue(d) != dag.value(d)) nodes.push_back(d);
    }
    return nodes;
  }
  // Moves change decisions; call this before reading the tentative value of a sum or comparison.
  void evaluate() { dag.evaluateUpToLevel(EvaluationRequest{kTopLevel, false}); }
};

// The column at 1 in each row of an assignment, read on tentative values.
std::vector<std::uint32_t> tentativeColumns(const Context& c, const Assignment& a) {
  // a.n marks a row without a 1, as no column has that number. Decisions are read directly, so
  // evaluate() is not needed first.
  std::vector<std::uint32_t> columns(a.n, a.n);
  for (std::uint32_t i = 0; i < a.n; ++i) {
    for (std::uint32_t j = 0; j < a.n; ++j) {
      if (c.dag.tValue(a.x(i, j)) == 1) columns[i] = j;
    }
  }
  return columns;
}

Nodes permutationOnes(const Assignment& a, const std::vector<std::uint32_t>& columns) {
  Nodes ones;
  for (std::uint32_t i = 0; i < a.n; ++i) ones.push_back(a.x(i, columns[i]));
  return ones;
}

// Returns the message of a KernelError; an exception of another type passes through and fails the
// calling test.
std::string errorOf(const std::function<void()>& build) {
  try {
    build();
  } catch (const KernelError& e) {
    return e.what();
  }
  return "";
}

// Names drop a repeated size: (5, 5, 2) gives 5-2-Roll, but (3, 8, 1) gives 3-8-1-Roll. The
// expected ratios of the chains match min(1, 8 / largest size), so 16 gives 0.5 and 9 gives 8/9,
// while transfer and clear have 0.1. Bonuses above 1 are expected for 2-1-Roll and 3-Mirror alone.
TEST(BoolChainMovesTest, NamesRatiosAndBonusesFollowSizesAndSteps) {
  Context c(Assignment{4}.build());
  struct Case {
    std::unique_ptr<MoveChain> move;
    const char* name;
    double ratio;
    double bonus;
  };
  // A plain array, because a vector would copy from its initializer list and a unique_ptr cannot
  // be copied.
  Case cases[] = {
      {std::make_unique<MoveKScramble>(6, 1, 0, c.structure, c.targeting), "6-Scramble", 1.0, 1.0},
      {std::make_unique<MoveKRoll>(5, 5, 2, 1, 0, c.structure, c.targeting), "5-2-Roll", 1.0, 1.0},
      {std::make_unique<MoveKRoll>(3, 8, 1, 1, 0, c.structure, c.targeting), "3-8-1-Roll", 1.0, 1.0},
      {std::make_unique<MoveKRoll>(8, 16, 3, 1, 0, c.structure, c.targeting), "8-16-3-Roll", 0.5, 1.0},
      {std::make_unique<MoveKRoll>(2, 2, 1, 1, 0, c.structure, c.targeting), "2-1-Roll", 1.0, 4.0},
      {std::make_unique<MoveKMirror>(4, 4, 1, 0, c.structure, c.targeting), "4-Mirror", 1.0, 1.0},
      {std::make_unique<MoveKMirror>(2, 9, 1, 0, c.structure, c.targeting), "2-9-Mirror", 8.0 / 9.0, 1.0},
      {std::make_unique<MoveKMirror>(3, 3, 1, 0, c.structure, c.targeting), "3-Mirror", 1.0, 2.0},
      {std::make_unique<MoveTransfer>(1, 0, c.structure, c.targeting), "Transfer", 0.1, 1.0},
      {std::make_unique<MoveClear>(1, 0, c.structure, c.targeting), "Clear", 0.1, 1.0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.move->name(), k.name);
    EXPECT_DOUBLE_EQ(k.move->ratio(), k.ratio) << k.name;
    EXPECT_DOUBLE_EQ(k.move->bonus(), k.bonus) << k.name;
    EXPECT_FALSE(k.move->isAmplifiable()) << k.name;
  }
  EXPECT_EQ(errorOf([&] { MoveKScramble(0, 1, 0, c.structure, c.targeting); }), "Invalid k-chain. k must be >= 1");
  EXPECT_EQ(errorOf([&] { MoveKMirror(0, 0, 1, 0, c.structure, c.targeting); }), "Invalid k-chain. k must be >= 1");
}

TEST(BoolChainMovesTest, LargeRollsNeedTwoSumsAHalfWindowStepAndEnoughUnitSums) {
  Context c(Assignment{3}.build());  // 6 unit sums
  ASSERT_EQ(c.fields.unitBoolSums().count(), 6u);
  struct Case {
    std::uint32_t size, step;
    bool applicable;
  };
  // A roll fits with at least 2 sums, no more than the 6 unit sums, and a step up to size / 2 in
  // integer division: size 5 allows 2, size 6 allows 3 but not 4, and size 7 exceeds the sums.
  const Case cases[] = {{2, 1, true}, {6, 3, true}, {6, 4, false}, {7, 1, false}, {1, 0, false}, {5, 2, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(largeRollApplicable(k.size, k.step, c.fields), k.applicable) << k.size << " " << k.step;
  }
}

TEST(BoolChainMovesTest, OneUnitSumGivesNoWindowAndNoDraw) {
  // A single row of four booleans fixed to one: no column sums.
  std::vector<Row> rows(4, Row{kind::kBoolean, kBool, 0, 1});
  // Node 4 is the single unit sum and node 5 the cost. A window needs two sums, so none of the
  // chain moves can act.
  rows.push_back({kind::kSum, kInt, 1, 1, {0, 1, 2, 3}, {}, 0, true});
  rows.push_back({kind::kScalarSum, kInt, 0, 10, {0, 1, 2, 3}, {1, 2, 3, 4}});
  KernelSpec shape{rows};
  shape.objectives = {5};
  shape.directions = {0};
  shape.nbPriorities = 1;
  Context c(buildKernel(shape));
  c.commitOnes({2});
  MoveKScramble scramble(4, 1, 0, c.structure, c.targeting);
  MoveKRoll roll(4, 4, 1, 1, 0, c.structure, c.targeting);
  MoveKMirror mirror(4, 4, 1, 0, c.structure, c.targeting);
  // Kept to show that the moves give up before drawing; a needless draw would shift the later
  // random choices of a run.
  const std::uint32_t state = c.random.state();
  for (MoveChain* move : std::initializer_list<MoveChain*>{&scramble, &roll, &mirror}) {
    EXPECT_FALSE(move->apply(nullptr)) << move->name();
    EXPECT_EQ(c.random.state(), state) << move->name();
    EXPECT_TRUE(c.changed().empty());
  }
  // Equal ends mean no window, so {0, 0} is not a window of one sum.
  EXPECT_EQ(scramble.pickChainWindow(4), (ChainWindow{0, 0}));
}

TEST(BoolChainMovesTest, WindowsHoldOnlySumsWithOneCommittedOne) {
  const Assignment a{5, false};
  Context c(a.build());
  // Rows 0, 1, 3, 4 hold one 1; row 2 none (the columns allow it).
  c.commitOnes({a.x(0, 0), a.x(1, 1), a.x(3, 3), a.x(4, 4)});
  std::uint32_t windows = 0;
  // A new move per draw still gives new windows, since the random state lives in the context and
  // carries on from draw to draw.
  for (int draw = 0; draw < 400; ++draw) {
    const ChainWindow w = MoveKScramble(5, 1, 0, c.structure, c.targeting).pickChainWindow(5);
    if (w.first == w.second) continue;
    ++windows;
    // The ends may come in either order, so the loop sorts them. Position 2 is row 2, which holds
    // no 1; a window can therefore lie in 0 to 1 or in 3 to 4.
    for (std::uint32_t p = std::min(w.first, w.second); p <= std::max(w.first, w.second); ++p) {
      EXPECT_NE(p, 2u) << w.first << " " << w.second;
    }
  }
  // Without this limit the test would also pass if no window were drawn at all.
  EXPECT_GT(windows, 50u);
  // Sizes below 2 give no window.
  MoveKScramble probe(5, 1, 0, c.structure, c.targeting);
  for (int draw = 0; draw < 20; ++draw) {
    EXPECT_EQ(probe.pickChainWindow(1), (ChainWindow{0, 0}));
    EXPECT_EQ(probe.pickChainWindow(0), (ChainWindow{0, 0}));
  }
}

TEST(BoolChainMovesTest, SharedExtremeOperandsEndTheWindow) {
  // Two unit sums over booleans 0..4, their children lists given per case.
  struct Case {
    const char* label;
    // Both lists ascend in each case, so their first and last entries are the smallest and largest
    // operands that the labels speak of.
    Nodes first, second;
    bool window;
  };
  const Case cases[] = {
      {"smallest ids equal", {0, 1}, {0, 2}, false},
      {"largest ids equal", {1, 4}, {2, 4}, false},
      {"smallest of one is largest of the other", {2, 3}, {0, 2}, false},
      {"largest of one is smallest of the other", {0, 2}, {2, 4}, false},
      {"only inner operands shared", {0, 2, 4}, {1, 2, 3}, true},
      {"disjoint", {0, 1}, {3, 4}, true},
  };
  for (const Case& k : cases) {
    std::vector<Row> rows(5, Row{kind::kBoolean, kBool, 0, 1});
    rows.push_back({kind::kSum, kInt, 1, 1, k.first, {}, 0, true});
    rows.push_back({kind::kSum, kInt, 1, 1, k.second, {}, 0, true});
    rows.push_back({kind::kScalarSum, kInt, 0, 15, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}});
    KernelSpec shape{rows};
    shape.objectives = {7};
    shape.directions = {0};
    shape.nbPriorities = 1;
    Context c(buildKernel(shape));
    // One operand at 1 in each sum, none shared.
    c.commitOnes({k.first.front(), k.second.back() == k.first.front() ? k.second.front() : k.second.back()});
    ASSERT_EQ(c.fields.unitBoolSums().count(), 2u) << k.label;
    bool any = false;
    MoveKMirror probe(2, 2, 1, 0, c.structure, c.targeting);
    for (int draw = 0; draw < 50; ++draw) {
      const ChainWindow w = probe.pickChainWindow(2);
      // One window among 50 draws is enough for a true case; in a false case all 50 must come back
      // without one.
      any = any || w.first != w.second;
    }
    EXPECT_EQ(any, k.window) << k.label;
  }
}

// Over many seeds on an n x n assignment with the identity committed, every
// true apply of the move maps the window's 1s as `expected` says (new
// column of window position p, from the old columns, the window's first
// position lo and last hi and its direction).
using WindowMap = std::function<std::uint32_t(const std::vector<std::uint32_t>& old, std::uint32_t p,
                                              std::uint32_t lo, std::uint32_t hi, int dir)>;

struct WindowCase {
  const char* label;
  // A factory rather than a move, since a move is built on the structure and targeting of one
  // context and each seed has its own context.
  std::function<std::unique_ptr<MoveChain>(Context&)> make;
  WindowMap expected;
  bool directed;  // the map depends on the direction
};

TEST(BoolChainMovesTest, RollsRotateAndMirrorsReverseTheWindow) {
  const Assignment a{5, false};  // the 5 rows are the only unit sums
  const auto rotation = [](std::uint32_t step) {
    return [step](const std::vector<std::uint32_t>& old, std::uint32_t p, std::uint32_t lo, std::uint32_t hi,
                  int dir) {
      const std::uint32_t m = hi - lo + 1;
      // The step is cut to half the window, so step 2 acts as step 1 in windows of 2 or 3 sums and
      // shows its own effect from 4 on.
      const std::uint32_t shift = std::min(m / 2, step);
      // Position p receives the 1 of p - shift x dir, wrapping in the window.
      const std::int64_t from = (static_cast<std::int64_t>(p - lo) - dir * static_cast<std::int64_t>(shift) +
                                 2 * static_cast<std::int64_t>(m)) % m;
      // For a window of 5, shift 2 and direction 1, the first position computes (0 - 2 + 10) % 5 =
      // 3 and takes the column of the fourth. Adding 2m keeps the left side positive; % of a
      // negative number would give a negative index.
      return old[lo + static_cast<std::uint32_t>(from)];
    };
  };
  const WindowCase cases[] = {
      {"step 1", [](Context& c) { return std::make_unique<MoveKRoll>(5, 5, 1, 1, 0, c.structure, c.targeting); },
       rotation(1), true},
      {"step 2", [](Context& c) { return std::make_unique<MoveKRoll>(5, 5, 2, 1, 0, c.structure, c.targeting); },
       rotation(2), true},
      {"ranged step 1",
       [](Context& c) { return std::make_unique<MoveKRoll>(2, 5, 1, 1, 0, c.structure, c.targeting); }, rotation(1),
       true},
      {"mirror",
       [](Context& c) { return std::make_unique<MoveKMirror>(2, 5, 1, 0, c.structure, c.targeting); },
       [](const std::vector<std::uint32_t>& old, std::uint32_t p, std::uint32_t lo, std::uint32_t hi, int) {
         // Position lo takes the column of hi and the reverse; the middle of an odd window maps to
         // itself.
         return old[lo + hi - p];
       },
       false},
  };
  for (const WindowCase& k : cases) {
    std::uint32_t fullWindows = 0;
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
      Context c(a.build(), seed);
      std::vector<std::uint32_t> old(a.n);
      std::iota(old.begin(), old.end(), 0);
      c.commitOnes(permutationOnes(a, old));
      std::unique_ptr<MoveChain> move = k.make(c);
      if (!move->apply(nullptr)) {
        EXPECT_TRUE(c.changed().empty()) << k.label << " seed " << seed;
        continue;
      }
      const std::vector<std::uint32_t> now = tentativeColumns(c, a);
      // Starting with lo above hi makes the assertion below fail when a true apply changed no row.
      std::uint32_t lo = a.n;
      std::uint32_t hi = 0;
      for (std::uint32_t i = 0; i < a.n; ++i) {
        if (now[i] != old[i]) {
          lo = std::min(lo, i);
          hi = std::max(hi, i);
        }
      }
      ASSERT_LT(lo, hi) << k.label << " seed " << seed;
      // Every position of the window changes (the middle of an odd mirror
      // excepted), so the changed range is the window.
      bool matches = false;
      // The drawn direction cannot be read from the move here, so the result may match either one;
      // a map without direction is tried once.
      for (const int dir : {1, -1}) {
        if (!k.directed && dir < 0) continue;
        bool all = true;
        for (std::uint32_t p = 0; p < a.n; ++p) {
          // Outside the window the old column must stay. The map is not called there, since the
          // unsigned p - lo would wrap for p below lo.
          const std::uint32_t want = p < lo || p > hi ? old[p] : k.expected(old, p, lo, hi, dir);
          all = all && now[p] == want;
        }
        matches = matches || all;
      }
      EXPECT_TRUE(matches) << k.label << " seed " << seed;
      // Every column keeps one 1.
      std::vector<std::uint32_t> sorted = now;
      // old is the identity and thus already sorted, so equality means that the new columns are
      // still a permutation.
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, old) << k.label << " seed " << seed;
      // Windows of four or more are counted because shorter ones cannot tell step 2 from step 1.
      fullWindows += hi - lo + 1 >= 4 ? 1 : 0;
    }
    EXPECT_GT(fullWindows, 0u) << k.label;
  }
}

TEST(BoolChainMovesTest, MirrorOfFiveLeavesTheMiddleSumAlone) {
  const Assignment a{5, false};
  std::uint32_t fives = 0;
  for (std::uint32_t seed = 1; seed <= 200 && fives < 3; ++seed) {
    Context c(a.build(), seed);
    const std::vector<std::uint32_t> old = {3, 0, 4, 1, 2};
    c.commitOnes(permutationOnes(a, old));
    MoveKMirror mirror(5, 5, 1, 0, c.structure, c.targeting);
    if (!mirror.apply(nullptr)) continue;
    const std::vector<std::uint32_t> now = tentativeColumns(c, a);
    if (now[0] == old[0]) continue;  // a window not starting at a border
    // A contiguous window that changes both row 0 and row 4 must cover all five rows, so what gets
    // past here is a full mirror.
    if (now[4] == old[4]) continue;
    ++fives;
    EXPECT_EQ(now, (std::vector<std::uint32_t>{2, 1, 4, 0, 3})) << "seed " << seed;
    // Four rows move their 1, each with one boolean going down and one going up; the middle row
    // keeps column 4.
    EXPECT_EQ(mirror.flipCount(), 8);
  }
  EXPECT_GT(fives, 0u);
}

TEST(BoolChainMovesTest, ScrambleIsAPermutationAndTheIdentityIsRefused) {
  // Rows and columns are both fixed here, 12 unit sums in all, and each must still sum to 1 after
  // a scramble.
  const Assignment a{6};
  std::uint32_t identities = 0;
  std::uint32_t applied = 0;
  const std::vector<std::uint32_t> old = {1, 3, 5, 0, 2, 4};
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    // A twin context of the same seed tells the window the move will draw.
    Context twin(a.build(), seed);
    twin.commitOnes(permutationOnes(a, old));
    // The twin spends its own generator on this draw. Asking the tested context for the window
    // would advance its generator, and apply() would then draw from a different state.
    const ChainWindow window = MoveKScramble(4, 1, 0, twin.structure, twin.targeting).pickChainWindow(4);
    Context c(a.build(), seed);
    c.commitOnes(permutationOnes(a, old));
    MoveKScramble scramble(4, 1, 0, c.structure, c.targeting);
    const bool result = scramble.apply(nullptr);
    c.evaluate();
    if (!result) {
      EXPECT_TRUE(c.changed().empty()) << "seed " << seed;
      EXPECT_EQ(scramble.flipCount(), 0) << "seed " << seed;
      // A refusal despite a real window means that the shuffle came out as the identity; a refusal
      // for want of a window is not counted.
      identities += window.first != window.second ? 1 : 0;
      continue;
    }
    ++applied;
    EXPECT_EQ(static_cast<std::size_t>(scramble.flipCount()), c.changed().size());
    for (std::uint32_t i = 0; i < a.n; ++i) {
      EXPECT_EQ(c.dag.tValue(a.row(i)), 1) << "seed " << seed << " row " << i;
      EXPECT_EQ(c.dag.tValue(a.column(i)), 1) << "seed " << seed << " column " << i;
    }
  }
  EXPECT_GT(identities, 0u);
  EXPECT_GT(applied, 100u);
}

TEST(BoolChainMovesTest, TransferOfAUsageSumWithFixedOperandsFails) {
  // Two booleans fixed at 1 in a usage sum: no decrease candidate.
  std::vector<Row> rows(2, Row{kind::kBoolean, kBool, 1, 1});
  rows.push_back({kind::kSum, kInt, 0, 2, {0, 1}});
  rows.push_back({kind::kConstant, kInt, 0, 0, {}, {}, 0});
  rows.push_back({kind::kGt, kBool, 0, 1, {2, 3}});
  rows.push_back({kind::kScalarSum, kInt, 0, 1, {4}, {1}});
  KernelSpec shape{rows};
  shape.objectives = {5};
  shape.directions = {0};
  shape.nbPriorities = 1;
  Context c(buildKernel(shape));
  c.commitOnes({0, 1});
  // Confirms that the usage sum is found, so the failures below come from its operands: with the
  // range [1, 1] neither boolean can drop to 0.
  ASSERT_EQ(c.fields.atLeastOneBoolSums().count(), 1u);
  MoveTransfer transfer(1, 0, c.structure, c.targeting);
  MoveClear clear(1, 0, c.structure, c.targeting);
  EXPECT_FALSE(transfer.apply(nullptr));
  EXPECT_FALSE(clear.apply(nullptr));
  EXPECT_TRUE(c.changed().empty());
}

TEST(BoolChainMovesTest, ClearAndTransferEmptyTheSourceAndKeepEveryItemPlaced) {
  const Usage u{4, 3};
  for (const bool transfer : {false, true}) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      Context c(u.build(), seed);
      // Items 0, 1 in bin 0, item 2 in bin 1, item 3 in bin 2.
      c.commitOnes({u.x(0, 0), u.x(1, 0), u.x(2, 1), u.x(3, 2)});
      std::unique_ptr<MoveChain> move;
      if (transfer) move = std::make_unique<MoveTransfer>(1, 0, c.structure, c.targeting);
      else move = std::make_unique<MoveClear>(1, 0, c.structure, c.targeting);
      ASSERT_TRUE(move->apply(nullptr)) << move->name() << " seed " << seed;
      c.evaluate();
      std::uint32_t emptied = 0;
      for (std::uint32_t b = 0; b < u.bins; ++b) {
        // Counts the bins used in the committed state and empty in the tentative one. Emptying bin
        // 0 takes two item moves; stopping after one would leave the count at 0.
        if (c.dag.value(u.usage(b)) > 0 && c.dag.tValue(u.usage(b)) == 0) ++emptied;
      }
      EXPECT_EQ(emptied, 1u) << move->name() << " seed " << seed;
      // An item's row stays at 1 only if the item taken from the source was put into another bin.
      for (std::uint32_t i = 0; i < u.items; ++i) EXPECT_EQ(c.dag.tValue(u.row(i)), 1) << move->name();
      // A transfer moves items only into bins in use.
      if (transfer) {
        for (std::uint32_t b = 0; b < u.bins; ++b) {
          EXPECT_FALSE(c.dag.value(u.usage(b)) == 0 && c.dag.tValue(u.usage(b)) > 0) << "seed " << seed;
        }
      }
    }
  }
}

TEST(BoolChainMovesTest, TransferFailsWhenTheSourceIsTheOnlyUsedSum) {
  const Usage u{3, 3};
  Context c(u.build());
  // All items sit in bin 1, so no other bin in use can receive them, and a transfer does not open
  // an empty one.
  c.commitOnes({u.x(0, 1), u.x(1, 1), u.x(2, 1)});
  MoveTransfer transfer(1, 0, c.structure, c.targeting);
  EXPECT_FALSE(transfer.apply(nullptr));
}

TEST(BoolChainMovesTest, TargetingRateDecidesWhetherTheModulesAreAsked) {
  const Usage u{4, 3, true};
  struct Case {
    const char* label;
    std::uint32_t rate;
    bool answers;
    bool proposeFree;  // y, whose only sum is no usage sum
    int calls;         // over one apply; -1: never asked over many
    int emptiedBin;    // -1: any
  };
  // A proposal that leads to no usage sum is followed by another question, up to five; a module
  // without an answer is asked once. In both cases clear falls back on its own choice and still
  // succeeds.
  const Case cases[] = {
      {"rate 0", 0, true, false, -1, -1},
      {"no answer", 100, false, false, 1, -1},
      {"five sums that are no usage sums", 100, true, true, 5, -1},
      {"a decision of bin 2", 100, true, false, 1, 2},
  };
  for (const Case& k : cases) {
    Context c(u.build());
    c.commitOnes({u.x(0, 0), u.x(1, 0), u.x(2, 1), u.x(3, 2)});
    auto module = std::make_unique<ScriptedOptim>(k.proposeFree ? u.y() : u.x(3, 2), 1, k.answers);
    // The reference is taken before the pointer moves into the manager. The object itself stays in
    // place and can still be read through it, whereas module is null afterwards.
    const ScriptedOptim& script = *module;
    c.targeting.addOptimModule(std::move(module));
    MoveClear clear(1, k.rate, c.structure, c.targeting);
    if (k.calls < 0) {
      for (int attempt = 0; attempt < 20; ++attempt) {
        clear.apply(nullptr);
        // Undoes the tentative change, so the next attempt starts from the same committed bins.
        c.dag.rollback();
      }
      EXPECT_EQ(script.calls, 0) << k.label;
      continue;
    }
    ASSERT_TRUE(clear.apply(nullptr)) << k.label;
    EXPECT_EQ(script.calls, k.calls) << k.label;
    c.evaluate();
    // The proposed x(3, 2) belongs to bin 2, so that bin must be the one emptied; the other cases
    // leave the source to chance.
    if (k.emptiedBin >= 0) {
      EXPECT_EQ(c.dag.tValue(u.usage(static_cast<std::uint32_t>(k.emptiedBin))), 0) << k.label;
    }
  }
}

// ---------------------------------------------------------------------------
// Oracle: random assignment and usage models, random committed states, long
// runs of random moves, commits and rollbacks.

// Every node's committed value equals the one of a context built anew
// from the same decisions.
void expectSameAsFresh(const Context& c, const std::string& where) {
  // Shares the kernel and copies just the boolean decisions, so a value that drifted over many
  // commits and rollbacks differs from the one computed here.
  Dag fresh(c.kernel, nullptr, DagSettings{});
  for (NodeIndex d : c.booleans()) fresh.setScalarValue(d, c.dag.value(d));
  fresh.commit();
  for (NodeIndex node = 0; node < c.kernel.nbNodes; ++node) {
    const double a = c.dag.value(node);
    const double b = fresh.value(node);
    // NaN compares unequal to itself, so two NaN values have to be accepted by hand.
    if (std::isnan(a) && std::isnan(b)) continue;
    ASSERT_EQ(a, b) << where << " node " << node;
  }
  // The number of violated constraints is kept by the commit engine beside the node values, so it
  // is compared on its own.
  ASSERT_EQ(c.dag.commitEngine().nbViolatedConstraints(), fresh.commitEngine().nbViolatedConstraints()) << where;
}

TEST(BoolChainMovesOracleTest, TrueAppliesKeepUnitSumsAtOneAndCommitsMatchAFreshEvaluation) {
  // The fixed seed makes the run repeatable. Models, states and the choice of moves draw from this
  // one generator in turn, so an added draw changes the rest of the run.
  RandomGenerator draw(20261228);
  std::uint32_t trueApplies = 0;
  std::uint32_t commits = 0;
  for (int model = 0; model < 24; ++model) {
    const bool assignment = model % 2 == 0;
    std::ostringstream text;
    std::unique_ptr<Context> c;
    Nodes unitSums;
    Nodes usageSums;
    std::function<Nodes()> randomState;
    if (assignment) {
      // n runs from 3 to 7, and two of the three possible draws give fixed columns. Braces
      // evaluate from left to right, which keeps the order of the two draws defined.
      const Assignment a{3 + draw.below(5), draw.below(3) != 0};
      text << "assignment n = " << a.n << (a.fixedColumns ? " fixed columns" : " free columns");
      c = std::make_unique<Context>(a.build(), draw.next());
      for (std::uint32_t i = 0; i < a.n; ++i) unitSums.push_back(a.row(i));
      for (std::uint32_t j = 0; j < a.n && a.fixedColumns; ++j) unitSums.push_back(a.column(j));
      // The model is captured by value because it goes out of scope with this branch; the
      // generator outlives the loop and is captured by reference.
      randomState = [&draw, a] {
        std::vector<std::uint32_t> columns(a.n);
        std::iota(columns.begin(), columns.end(), 0);
        // Shuffles from the back: position i - 1 swaps with one of 0 to i - 1, itself included, so
        // any permutation can result.
        for (std::uint32_t i = a.n; i > 1; --i) std::swap(columns[i - 1], columns[draw.below(i)]);
        return permutationOnes(a, columns);
      };
    } else {
      const Usage u{3 + draw.below(6), 2 + draw.below(4)};
      text << "usage items = " << u.items << " bins = " << u.bins;
      c = std::make_unique<Context>(u.build(), draw.next());
      for (std::uint32_t i = 0; i < u.items; ++i) unitSums.push_back(u.row(i));
      for (std::uint32_t b = 0; b < u.bins; ++b) usageSums.push_back(u.usage(b));
      randomState = [&draw, u] {
        Nodes ones;
        // Items go to the first open bins. When that is fewer than all, the rest start empty, so
        // both used and unused sums occur.
        const std::uint32_t open = 1 + draw.below(u.bins);
        for (std::uint32_t i = 0; i < u.items; ++i) ones.push_back(u.x(i, draw.below(open)));
        return ones;
      };
    }
    Context& ctx = *c;
    ctx.commitOnes(randomState());
    std::vector<std::unique_ptr<MoveChain>> moves;
    moves.push_back(std::make_unique<MoveKScramble>(4 + draw.below(3), 1, 0, ctx.structure, ctx.targeting));
    // The drawn step may exceed half the window, and the largest size may exceed the number of
    // unit sums in a small model; the roll has to cope with both.
    moves.push_back(std::make_unique<MoveKRoll>(2, 2 + draw.below(6), 1 + draw.below(5), 1, 0, ctx.structure,
                                                ctx.targeting));
    moves.push_back(std::make_unique<MoveKRoll>(3, 3, 1, 1, 0, ctx.structure, ctx.targeting));
    moves.push_back(std::make_unique<MoveKMirror>(2, 2 + draw.below(6), 1, 0, ctx.structure, ctx.targeting));
    moves.push_back(std::make_unique<MoveTransfer>(1, 0, ctx.structure, ctx.targeting));
    moves.push_back(std::make_unique<MoveClear>(1, 0, ctx.structure, ctx.targeting));
    // Targeted halves: the manager has no module, so they fall back.
    moves.push_back(std::make_unique<MoveClear>(1, 50, ctx.structure, ctx.targeting));
    moves.push_back(std::make_unique<MoveTransfer>(1, 50, ctx.structure, ctx.targeting));
    for (int step = 0; step < 300; ++step) {
      // Steps 99, 199 and 299 commit a new state without a move, so whatever tracks the commits
      // must also follow changes that no move made.
      if (step % 100 == 99) {
        ctx.commitOnes(randomState());
        // An ASSERT inside a helper leaves just that helper; this wrapper passes the stop on to
        // the test.
        ASSERT_NO_FATAL_FAILURE(expectSameAsFresh(ctx, text.str() + " reload"));
      }
      MoveChain& move = *moves[draw.below(static_cast<std::uint32_t>(moves.size()))];
      const std::string where = text.str() + " step " + std::to_string(step) + " " + move.name();
      std::vector<double> committedUsage;
      for (NodeIndex s : usageSums) committedUsage.push_back(ctx.dag.value(s));
      const bool applied = move.apply(nullptr);
      if (!applied) {
        // A failed apply is closed with an outcome as well, after which the committed values must
        // still agree with a fresh dag.
        move.onOutcome(MoveOutcome::Infeasible, true);
        ASSERT_NO_FATAL_FAILURE(expectSameAsFresh(ctx, where));
        continue;
      }
      ++trueApplies;
      ctx.evaluate();
      ASSERT_GT(move.flipCount(), 0) << where;
      for (NodeIndex s : unitSums) ASSERT_EQ(ctx.dag.tValue(s), 1) << where << " unit sum " << s;
      // On assignment models usageSums is empty, so a true clear or transfer would count 0 and
      // fail the assertion: there the two moves must refuse.
      if (dynamic_cast<MoveClear*>(&move) != nullptr || dynamic_cast<MoveTransfer*>(&move) != nullptr) {
        std::uint32_t emptied = 0;
        for (std::size_t b = 0; b < usageSums.size(); ++b) {
          emptied += committedUsage[b] > 0 && ctx.dag.tValue(usageSums[b]) == 0 ? 1 : 0;
        }
        ASSERT_EQ(emptied, 1u) << where;
      }
      const bool keep = draw.below(2) == 0;
      move.onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
      commits += keep ? 1 : 0;
      ASSERT_NO_FATAL_FAILURE(expectSameAsFresh(ctx, where));
      // The used sums the usage moves draw from follow the commits.
      for (std::uint32_t b = 0; b < usageSums.size(); ++b) {
        // The set is indexed by the sum's position among the at-least-one sums, which equals the
        // bin number here, and not by node id.
        ASSERT_EQ(ctx.structure.zeroSums().contains(b), ctx.dag.value(usageSums[b]) == 0) << where;
      }
    }
  }
  // 24 models of 300 steps make 7200 attempts; the two limits catch a run in which refusals left
  // little tested.
  EXPECT_GT(trueApplies, 1000u);
  EXPECT_GT(commits, 500u);
}

}  // namespace bool_chain_moves_test
}  // namespace vorlan
