// Random small stock models (fixed seed): every stock move the factory
// builds is applied many times and its outcome kept or discarded as the
// search would. A kept change must leave every node's value equal to an
// evaluation from scratch of the same decisions and every decision within
// its bounds; a discarded one must restore the committed state exactly.
// On float models whose decisions each feed one flow, the moves that
// promise it also keep the flows (zero-sum swap) or each stock's total
// (moving an amount from one flow to another).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/stock/StockMoveModel.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace stock_moves_oracle_test {

using testing_stock::Decision;
using testing_stock::Flow;
using testing_stock::Stock;
using testing_stock::StockContext;
using testing_stock::StockModel;

struct Shape {
  bool shared;  // the second stock reads decisions of the first
  bool mixed;   // some decisions are integers
};

StockModel randomModel(std::mt19937& gen, const Shape& shape) {
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  const double coefficients[] = {-2, -1, -0.5, 0.5, 1, 2, 3};
  StockModel model;
  auto newDecision = [&]() {
    Decision d;
    d.valueType = shape.mixed && draw(0, 2) == 0 ? KernelDag::kIntegerType : KernelDag::kFloatType;
    d.lo = -draw(0, 10);
    d.hi = draw(1, 10);
    d.value = std::uniform_real_distribution<double>(d.lo, d.hi)(gen);
    if (d.valueType == KernelDag::kIntegerType) d.value = std::round(d.value);
    model.decisions.push_back(d);
    return static_cast<std::uint32_t>(model.decisions.size() - 1);
  };
  const int nbStocks = shape.shared ? 2 : draw(1, 2);
  std::uint32_t ownedByFirst = 0;
  for (int s = 0; s < nbStocks; ++s) {
    Stock stock;
    const int n = draw(1, 6);
    for (int i = 0; i < n; ++i) {
      Flow flow;
      const int nbTerms = draw(1, 3);
      for (int k = 0; k < nbTerms; ++k) {
        std::uint32_t d = 0;
        if (shape.shared && s == 1 && draw(0, 1) == 0) {
          d = static_cast<std::uint32_t>(draw(0, static_cast<int>(ownedByFirst) - 1));
          bool repeated = false;
          for (const auto& t : flow.terms) repeated = repeated || t.decision == d;
          if (repeated) continue;
        } else {
          d = newDecision();
        }
        flow.terms.push_back({d, coefficients[draw(0, 6)]});
      }
      stock.flows.push_back(flow);
      const bool open = draw(0, 9) == 0;
      stock.lower.push_back(open ? -std::numeric_limits<double>::infinity() : -draw(0, 20));
      stock.upper.push_back(open ? std::numeric_limits<double>::infinity() : draw(0, 20));
    }
    model.stocks.push_back(stock);
    if (s == 0) ownedByFirst = static_cast<std::uint32_t>(model.decisions.size());
  }
  return model;
}

bool sameValue(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// The first node whose committed value differs from an evaluation from
// scratch of the same decision values, or -1.
std::int64_t firstInconsistentNode(StockContext& context) {
  Dag fresh(context.kernel(), nullptr, DagSettings{});
  for (NodeIndex d = 0; d < context.nbDecisions(); ++d) fresh.setScalarValue(d, context.dag().value(d));
  fresh.commit();
  for (NodeIndex i = 0; i < context.kernel().nbNodes; ++i) {
    if (!sameValue(fresh.value(i), context.dag().value(i))) return i;
  }
  return -1;
}

std::vector<double> flowValues(StockContext& context) {
  std::vector<double> values;
  for (std::size_t s = 0; s < context.model().stocks.size(); ++s) {
    for (std::size_t i = 0; i < context.model().stocks[s].flows.size(); ++i) {
      values.push_back(context.dag().value(context.flow(s, i)));
    }
  }
  return values;
}

// The invariant a move promises on float models without shared decisions.
void checkPromise(const std::string& name, StockContext& context, const std::vector<double>& before,
                  const std::string& where) {
  const std::vector<double> after = flowValues(context);
  if (name.find("ZeroSumSwap") != std::string::npos) {
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-9) << where << " flow " << i;
  }
  if (name == "MoveStockMoveLeft" || name == "MoveStockMoveRight") {
    int changed = 0;
    double total = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      changed += std::fabs(after[i] - before[i]) > 1e-9 ? 1 : 0;
      total += after[i] - before[i];
    }
    EXPECT_LE(changed, 2) << where;
    EXPECT_NEAR(total, 0, 1e-9) << where;
  }
}

TEST(StockMovesOracleTest, AppliedMovesKeepEveryLevelConsistentWithAFreshEvaluation) {
  std::mt19937 gen(20240611);
  BParameters parameters{nullptr};
  parameters.registerParameters();
  std::vector<int> applied(18, 0);
  std::vector<std::string> names(18);
  for (int instance = 0; instance < 120; ++instance) {
    const Shape shape{instance % 3 == 1, instance % 3 == 2};
    const StockModel model = randomModel(gen, shape);
    const std::string text = model.describe();
    StockContext context(model, static_cast<std::uint32_t>(instance) + 1);
    BasicMoveFixedFields fields(context.kernel());
    MoveStructures structures(context.dag(), fields, context.random());
    Pool pool;
    const MoveFactory factory{parameters, pool, context.dag(), context.random(), structures};
    factory.addStockMoves(pool, context.structure());
    ASSERT_EQ(pool.size(), 18u);
    for (int attempt = 0; attempt < 18 * 12; ++attempt) {
      const auto m = static_cast<std::size_t>(attempt % 18);
      PoolElement& move = pool.at(m);
      names[m] = move.name();
      const std::string where = "instance " + std::to_string(instance) + " attempt " + std::to_string(attempt) +
                                " " + move.name() + "\n" + text;
      const std::vector<double> committed = context.committedValues();
      const std::vector<double> flowsBefore = flowValues(context);
      const bool changed = move.apply(nullptr);
      const bool keep = changed && (attempt / 18) % 3 != 0;
      move.onOutcome(keep ? MoveOutcome::Accepted : (changed ? MoveOutcome::Rejected : MoveOutcome::Infeasible),
                     true);
      if (!keep) {
        const std::vector<double> now = context.committedValues();
        for (std::size_t i = 0; i < now.size(); ++i) ASSERT_TRUE(sameValue(now[i], committed[i])) << where << i;
        continue;
      }
      ++applied[m];
      ASSERT_EQ(firstInconsistentNode(context), -1) << where;
      for (NodeIndex d = 0; d < context.nbDecisions(); ++d) {
        ASSERT_GE(context.dag().value(d), model.decisions[d].lo) << where << " x" << d;
        ASSERT_LE(context.dag().value(d), model.decisions[d].hi) << where << " x" << d;
      }
      if (!shape.shared && !shape.mixed) checkPromise(move.name(), context, flowsBefore, where);
    }
  }
  for (std::size_t m = 0; m < applied.size(); ++m) EXPECT_GT(applied[m], 0) << names[m] << " never kept a change";
}

}  // namespace stock_moves_oracle_test
}  // namespace vorlan
