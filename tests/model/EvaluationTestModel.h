// Small models for the tests of the evaluator and the solution object: the
// model builder of the model tests, a solution over the closed model, and
// the loops that check tables of evaluated values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ModelTestSupport.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/operators/ArrayOperators.h"

namespace vorlan {

// The model builder, with sums over lambdas and a solution over the closed
// model.
class EvaluationTestModel : public ModelBuilder {
public:
  // sum(iterable, x => body(x)).
  std::uint32_t sumOver(std::uint32_t iterable, const std::function<std::uint32_t(std::uint32_t)>& body) {
    const std::uint32_t f = lambda(body);
    return node(op::kSum, {iterable, f});
  }

  // Closes (with a fresh integer decision as objective when there is none)
  // and builds the solution.
  BSolution& close() {
    if (model.objectives().empty()) model.addObjective(intDecision(0, 10), ObjectiveDirection::Minimize);
    model.close();
    solution = std::make_unique<BSolution>(model);
    return *solution;
  }

  BSolutionPropagator& evaluator() { return solution->propagator(); }

  std::unique_ptr<BSolution> solution;
};

// An evaluation model whose collection decisions get their values once the
// solution exists, and whose step arrays get the constant value the model
// gives them.
class CollectionTestModel : public EvaluationTestModel {
public:
  std::uint32_t listOf(std::int64_t range, std::vector<std::int64_t> values) {
    const std::uint32_t l = list(range);
    values_.emplace_back(l, std::move(values));
    return l;
  }
  std::uint32_t setOf(std::int64_t range, std::vector<std::int64_t> values) {
    const std::uint32_t s = set(range);
    values_.emplace_back(s, std::move(values));
    return s;
  }
  // Segments [0, 10) of 7, [10, 10^15) of 3 and [10^15, 10^15 + 5) of 9.
  std::uint32_t hugeStepArray() {
    constexpr std::int64_t huge = 1'000'000'000'000'000;  // 10^15
    const std::uint32_t s = node(op::kStepArray, {intArray({10, huge, huge + 5}), intArray({7, 3, 9})});
    steps_.push_back(s);
    return s;
  }

  BSolution& run() {
    BSolution& s = close();
    for (auto& [e, values] : values_) {
      s.setCollectionChecked(e, std::make_unique<BDynamicCollection>(values));
    }
    for (std::uint32_t e : steps_) evaluator().setArrayValue(e, constantArrayOf(evaluator().types(), e));
    return s;
  }

private:
  std::vector<std::pair<std::uint32_t, std::vector<std::int64_t>>> values_;
  std::vector<std::uint32_t> steps_;
};

// Builds a case's expression in a fresh model.
using EvaluationBuild = std::function<std::uint32_t(EvaluationTestModel&)>;

// A row of a table of expected integer values.
struct IntResultCase {
  const char* name;
  EvaluationBuild build;
  std::int64_t expected;
};

// A row of a table of expected double values; NaN expects NaN.
struct DoubleResultCase {
  const char* name;
  EvaluationBuild build;
  double expected;
};

// Checks that `v` is `expected`, NaN matching NaN and the sign of a zero
// counting.
inline void expectSameDouble(double v, double expected, const std::string& name) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(v)) << name << ": " << v;
  } else {
    EXPECT_TRUE(BSolutionPropagator::isSameDouble(v, expected)) << name << ": " << v;
  }
}

// Checks that each case's expression has the integral type `type` and the
// expected value.
inline void expectIntResults(std::span<const IntResultCase> cases, ExprType type = ExprType::Int) {
  for (const IntResultCase& c : cases) {
    EvaluationTestModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.close();
    ASSERT_EQ(t.model.type(e), type) << c.name;
    EXPECT_EQ(s.intValue(e), c.expected) << c.name;
  }
}

// Checks that each case's expression is a double of the expected value.
inline void expectDoubleResults(std::span<const DoubleResultCase> cases) {
  for (const DoubleResultCase& c : cases) {
    EvaluationTestModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.close();
    ASSERT_EQ(t.model.type(e), ExprType::Double) << c.name;
    expectSameDouble(s.doubleValue(e), c.expected, c.name);
  }
}

}  // namespace vorlan
