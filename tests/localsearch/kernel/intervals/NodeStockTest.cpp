/*
 * Checks a stock node, whose value is the sum of its movements while each running total stays
 * between that step's levels, and NaN otherwise. StockModel builds the movements and the stock and
 * initializes them by hand, children first, because the stock's initial value is computed from
 * theirs. The parameterized cases check value and violation right after init, and smaller tests
 * cover tolerance, leaf order, missing levels and the dump. The oracle test then sends random
 * moves through evaluation, commit and rollback and compares the node with the plain recomputation
 * in referenceValue.
 */
#include "localsearch/kernel/intervals/NodeStock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/AtModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_stock_test {

using testing_at::kInt;
using testing_at::Row;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Movements as integer decisions (fixed at their values), then the stock
// over them; `failable` makes the stock failable.
struct StockModel {
  // The three vectors run in parallel: entry i is the movement of step i and the levels its
  // running total must respect.
  StockModel(const std::vector<double>& movements, const std::vector<double>& lower,
             const std::vector<double>& upper) {
    std::vector<Row> rows;
    std::vector<NodeIndex> children;
    for (std::size_t i = 0; i < movements.size(); ++i) {
      rows.push_back({kind::kInteger, kInt, -100, 100});
      children.push_back(static_cast<NodeIndex>(i));
    }
    // The stock is the last row, so its index equals the number of movements.
    rows.push_back({kind::kStock, kInt, -kInf, kInf, children, {}, testing_at::stockLevels(lower, upper), true});
    stock = static_cast<NodeIndex>(movements.size());
    kernel = testing_at::kernelOf(rows, stock);
    dag = std::make_unique<Dag>(*kernel);
    // All handlers are created before the first init runs.
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) createNode(*dag, i);
    // Writing the pair directly sets the committed and tentative value together and allows NaN,
    // which no integer domain contains.
    for (std::size_t i = 0; i < movements.size(); ++i) dag->values(static_cast<NodeIndex>(i)) = {movements[i], movements[i]};
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) {
      // The stock waits until the movements hold their final values.
      if (i == stock) continue;
      // Keep the movements as given, NaN included.
      const ValuePair keep = dag->values(i);
      // The value is saved before init and restored after it, so that whatever init stores in the
      // node does not replace the case's movement.
      dag->handler(i).init(*dag, i);
      dag->values(i) = keep;
    }
    dag->handler(stock).init(*dag, stock);
  }
  NodeStock& handler() const { return static_cast<NodeStock&>(dag->handler(stock)); }

  // Members are destroyed in reverse order, so the Dag goes before the kernel it was built from.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  NodeIndex stock = 0;
};

struct StockCase {
  // Used as the GoogleTest case name, so it must be unique and made of letters and digits.
  const char* label;
  std::vector<double> movements;
  std::vector<double> lower;
  std::vector<double> upper;
  // NaN stands for an expected undefined stock.
  double value;
  double violation;
};

class StockValueTest : public ::testing::TestWithParam<StockCase> {};

TEST_P(StockValueTest, ValueAndViolationFollowTheLevels) {
  const StockCase& c = GetParam();
  StockModel m(c.movements, c.lower, c.upper);
  const double v = m.dag->value(m.stock);
  // NaN differs from itself, so EXPECT_EQ could not confirm it.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(v)) << v;
  } else {
    EXPECT_EQ(v, c.value);
  }
  EXPECT_EQ(m.handler().intViolation(*m.dag, m.stock), c.violation);
  EXPECT_EQ(m.handler().doubleViolation(*m.dag, m.stock), 0);
  // Nothing has moved since init, so the tentative violation equals the committed one.
  EXPECT_EQ(m.handler().intTentativeViolation(*m.dag, m.stock), c.violation);
  EXPECT_EQ(m.handler().isViolatedCommitted(*m.dag, m.stock), c.violation > 0);
  EXPECT_TRUE(m.handler().isCorrectlyCommitted(*m.dag, m.stock));
}

// The violation is an amount, not a count of bad steps. Movements 1, -3 reach -2 against a lower
// level of 0 and give 2; the five-movement case reaches 0 against 1 at its third step and gives 1.
// A total of 4 above an upper level of 3 gives 2, and an undefined movement gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StockValueTest,
    ::testing::Values(StockCase{"withinLevels", {5, -3, 4}, {0, 0, 0}, {10, 10, 10}, 6, 0},
                      StockCase{"upperLevel4AtStep0", {5, -3, 4}, {0, 0, 0}, {4, 10, 10}, kNaN, 2},
                      StockCase{"belowTheLowerLevel", {1, -3}, {0, 0}, {10, 10}, kNaN, 2},
                      StockCase{"undefinedMovement", {1, kNaN, 2}, {0, 0, 0}, {10, 10, 10}, kNaN, 1},
                      StockCase{"oneMovementInside", {3}, {0}, {3}, 3, 0},
                      StockCase{"oneMovementAbove", {4}, {0}, {3}, kNaN, 2},
                      StockCase{"fourMovements", {2, 2, -1, 3}, {0, 1, 2, 3}, {2, 4, 4, 6}, 6, 0},
                      StockCase{"fiveMovementsShortfall", {2, 2, -4, 3, 1}, {0, 0, 1, 0, 0}, {9, 9, 9, 9, 9}, kNaN, 1}),
    [](const ::testing::TestParamInfo<StockCase>& info) { return std::string(info.param.label); });

TEST(NodeStockTest, AnUndefinedMovementViolatesAFailableStockToo) {
  StockModel m({1, kNaN}, {0, 0}, {10, 10});
  // The same kind of input gives 1 without this flag in the undefinedMovement case, so the flag
  // must not change the answer.
  m.kernel->failable.set(m.stock);
  EXPECT_EQ(m.handler().intViolation(*m.dag, m.stock), 1);
  EXPECT_TRUE(m.handler().isViolatedCommitted(*m.dag, m.stock));
}

TEST(NodeStockTest, AnOvershootBelowTheRelativeToleranceIsAccepted) {
  // Float movements: the stock's value type follows the node row.
  for (const auto& [overshoot, accepted] : std::vector<std::pair<double, bool>>{{1e-4, true}, {1e-2, false}}) {
    StockModel m({1000, overshoot}, {0, 0}, {1000, 1000});
    EXPECT_EQ(!std::isnan(m.dag->value(m.stock)), accepted) << overshoot;
  }
}

TEST(NodeStockTest, TheLeavesFollowTheMovementsInTimeOrder) {
  // Checks that leafPosition maps movement i to the i-th leaf from the left. In a tree of five
  // nodes, for example, node 0 has children 1 and 2, and node 1 has 3 and 4, so the leaves from
  // left to right are 3, 4, 2.
  for (std::uint32_t m = 1; m <= 9; ++m) {
    const auto [size, first] = NodeStockStructure::treeShape(m);
    std::vector<std::uint32_t> seen;
    // In-order walk of the implicit tree.
    std::vector<std::uint32_t> stack;
    std::int64_t p = 0;
    std::vector<std::uint32_t> order;
    // The walk ends when no ancestor is waiting and p has left the tree.
    while (!stack.empty() || (p >= 0 && p < size)) {
      while (p >= 0 && p < size) {
        stack.push_back(static_cast<std::uint32_t>(p));
        p = 2 * p + 1;
      }
      const std::uint32_t top = stack.back();
      stack.pop_back();
      // A node whose left child would fall outside the tree is a leaf.
      if (2 * top + 1 >= static_cast<std::uint32_t>(size)) order.push_back(top);
      p = 2 * top + 2;
    }
    // An assertion that stops the test, because the loop below indexes order up to m - 1.
    ASSERT_EQ(order.size(), m);
    for (std::uint32_t i = 0; i < m; ++i) EXPECT_EQ(NodeStock::leafPosition(size, first, i), order[i]) << m << " " << i;
  }
}

TEST(NodeStockTest, ALoneStockWithoutLevelsIsRefusedAtInit) {
  // The stock row has a child but no levels.
  std::vector<Row> rows = {{kind::kInteger, kInt, 0, 1}, {kind::kStock, kInt, 0, 10, {0}}};
  auto kernel = testing_at::kernelOf(rows);
  Dag dag(*kernel);
  createNode(dag, 0);
  createNode(dag, 1);
  // The movement is initialized normally, so the error can only come from the stock's own init.
  dag.handler(0).init(dag, 0);
  try {
    dag.handler(1).init(dag, 1);
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "Node " + kernel->describeNode(1) + " has no stock levels.");
  }
}

struct RecordingHandler final : TraceHandler {
  std::string text;
  // Appends by length, so the data needs no terminating zero and several writes join into one
  // text.
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
};

TEST(NodeStockTest, TheDumpGoesToTheTraceChannel) {
  StockModel m({5, -3, 4}, {0, 0, 0}, {10, 10, 10});
  std::ostringstream os;
  m.handler().writeDump(*m.dag, m.stock, os);
  EXPECT_NE(os.str().find("Leaves are init : 1\nInner nodes are init : 1\n"), std::string::npos) << os.str();
  // Quiet channel: nothing anywhere.
  testing::internal::CaptureStdout();
  m.handler().dump(*m.dag, m.stock);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // At the dump level: the same lines on the local-search channel, none on
  // standard output.
  RecordingHandler handler;
  TraceContext context;
  // The handler is declared before the context that points to it, so it outlives that pointer.
  context.channel(TraceChannel::Ls).handler = &handler;
  context.channel(TraceChannel::Ls).verbosity = Node::kDumpTraceLevel;
  ScopedTraceContext scope(&context);
  testing::internal::CaptureStdout();
  m.handler().dump(*m.dag, m.stock);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(handler.text.find("<ls...> Leaves are init : 1\n<ls...> Inner nodes are init : 1\n"), std::string::npos)
      << handler.text;
}

// ---- Oracle: random moves on the movements against running totals.

double referenceValue(const std::vector<double>& c, const std::vector<double>& lo, const std::vector<double>& hi) {
  // Both levels are inclusive. The sum goes on after a violated step, but `inside` never turns
  // true again: movements 5, -3, 4 with a first upper level of 4 give NaN although the later
  // totals 2 and 6 fit.
  double total = 0;
  bool inside = true;
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (std::isnan(c[k])) return kNaN;
    total += c[k];
    inside = inside && total >= lo[k] && total <= hi[k];
  }
  return inside ? total : kNaN;
}

TEST(NodeStockOracleTest, RandomMovesCommitsAndRollbacksMatchTheRunningTotals) {
  // The fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 random(20261219);
  for (int model = 0; model < 200; ++model) {
    const int m = std::uniform_int_distribution<int>(1, 12)(random);
    std::vector<double> lower(m), upper(m), movements(m);
    std::ostringstream text;
    for (int k = 0; k < m; ++k) {
      lower[k] = std::uniform_int_distribution<int>(-6, 2)(random);
      // The upper level is never below the lower one, but the range need not contain 0, so some
      // stocks start out violated.
      upper[k] = lower[k] + std::uniform_int_distribution<int>(0, 10)(random);
      movements[k] = std::uniform_int_distribution<int>(-3, 3)(random);
      text << "step " << k << " [" << lower[k] << ", " << upper[k] << "] c = " << movements[k] << "\n";
    }
    StockModel s(movements, lower, upper);
    Dag& dag = *s.dag;
    // StockModel initializes only the handlers, so the commit engine is prepared here before the
    // first move.
    dag.commitEngine().initialize(dag);
    std::vector<double> committed = movements;
    for (int move = 0; move < 60; ++move) {
      // Each move starts from the committed movements, as the Dag does after a commit or rollback.
      std::vector<double> tentative = committed;
      const int changes = std::uniform_int_distribution<int>(1, 3)(random);
      std::ostringstream edits;
      for (int e = 0; e < changes; ++e) {
        // The same movement may be drawn twice in a move; the last value wins both here and in the
        // Dag.
        const int k = std::uniform_int_distribution<int>(0, m - 1)(random);
        const double v = std::uniform_int_distribution<int>(-3, 3)(random);
        tentative[k] = v;
        dag.setScalarValue(static_cast<NodeIndex>(k), v);
        edits << "c" << k << " = " << v << "; ";
      }
      dag.evaluateUpToLevel({1, false});
      const double expected = referenceValue(tentative, lower, upper);
      const double got = dag.tValue(s.stock);
      // All the numbers are small integers, so sums in double are exact and need no tolerance.
      ASSERT_TRUE((std::isnan(expected) && std::isnan(got)) || expected == got)
          << text.str() << "move " << move << ": " << edits.str() << " got " << got << " expected " << expected;
      // The violation must be zero exactly when the stock is defined.
      ASSERT_EQ(s.handler().intTentativeViolation(dag, s.stock) == 0, !std::isnan(expected)) << text.str();
      if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
        dag.commit();
        committed = tentative;
      } else {
        // `committed` is left alone, so the checks below expect the state from before the move.
        dag.rollback();
      }
      // Commit and rollback must both empty the list of pending changes, or the next move would
      // start from stale entries.
      ASSERT_TRUE(s.handler().pendingChanges().empty());
      ASSERT_TRUE(s.handler().isCorrectlyCommitted(dag, s.stock)) << text.str() << "after move " << move;
      const double now = referenceValue(committed, lower, upper);
      ASSERT_TRUE((std::isnan(now) && std::isnan(dag.value(s.stock))) || now == dag.value(s.stock)) << text.str();
      ASSERT_EQ(s.handler().intViolation(dag, s.stock) == 0, !std::isnan(now)) << text.str();
    }
  }
}

}  // namespace node_stock_test
}  // namespace vorlan
