// The translation from the presolve graph against the model's evaluator:
// random models over the operators the translation maps are converted into
// a presolve graph and translated into a DFF; at random points each DFF
// node must take the model's value of the expression the node stands for.
//
// A node is compared once all its operands agree with the model exactly;
// then its value must be the model's, bit for bit (as a value for integer
// expressions, where -0 and 0 are one integer), except for sums, whose
// compensated evaluation may differ in the last bits (relative 1e-12). A
// node that does not agree exactly, a lifted node, and an Or or And over an
// undefined operand (the DFF decides on the first exact 0 or 1) end the
// comparison for everything above them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/SingleShotDffCreation.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "presolve/convert/ConvertTestSupport.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/graph/PNodeArgumentMap.h"

namespace vorlan {
namespace dff_translation_oracle_test {

using N = DffNodeType;

// A random closed model: 3 floats in [-3, 3], 2 integers in [-3, 5], and
// `count` operators over earlier expressions; `text` lists them.
struct RandomModel {
  // The decisions are made first, so the pools that the operators draw from are not empty. The
  // generator is kept by reference: successive models continue one random stream and differ from
  // each other.
  RandomModel(std::mt19937_64& rng, int count) : rng_(rng) {
    for (int j = 0; j < 3; ++j) {
      floats.push_back(make(op::kFloat, {model.doubleConstant(-3), model.doubleConstant(3)}));
      numbers.push_back(floats.back());
      doubles.push_back(floats.back());
    }
    for (int j = 0; j < 2; ++j) {
      ints.push_back(make(op::kInt, {model.intConstant(-3), model.intConstant(5)}));
      numbers.push_back(ints.back());
    }
    // This counts rounds, not expressions: a round may add nothing while there is no Boolean yet,
    // and others also create constants or an array.
    for (int k = 0; k < count; ++k) addOperator();
    model.addObjective(numbers.back(), ObjectiveDirection::Minimize);
    model.close();
  }

  BModel model;
  // The pools decide what may become an operand of what. The numbers pool holds decisions and
  // operator results of any scalar type, Booleans included; doubles holds only expressions sure to
  // be of type double, and ints only the integer decisions. Sums, products and the like go to
  // numbers alone, as their type depends on their operands. Constants and arrays are in no pool.
  std::vector<std::uint32_t> floats, ints, numbers, bools, doubles;
  std::ostringstream text;

private:
  std::uint32_t make(std::uint8_t code, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t o : operands) model.addOperand(e, o);
    // The code is converted to int because a std::uint8_t would be printed as a character.
    text << "e" << e << " = op" << int(code) << "(";
    for (std::uint32_t o : operands) text << " e" << o;
    text << " )\n";
    return e;
  }
  // The pool must not be empty: size() - 1 would wrap around to a huge index. This is why the
  // Boolean cases below test the pool first. The same expression may be drawn twice for one
  // operator.
  std::uint32_t pick(const std::vector<std::uint32_t>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng_)];
  }
  std::uint32_t constant() {
    const double choices[] = {0.0, 1.0, -1.0, 2.5, -0.5, 3.0};
    return model.doubleConstant(choices[std::uniform_int_distribution<int>(0, 5)(rng_)]);
  }
  void addOperator() {
    const int which = std::uniform_int_distribution<int>(0, 17)(rng_);
    // Both operands are drawn in every round, even for cases that ignore them. Adding or removing
    // a draw changes all later models of the stream.
    const std::uint32_t a = pick(numbers);
    const std::uint32_t b = pick(numbers);
    switch (which) {
      case 0: numbers.push_back(make(op::kSum, {a, b, pick(numbers)})); break;
      case 1: numbers.push_back(make(op::kSum, {a, constant()})); break;
      case 2: numbers.push_back(make(op::kSub, {a, b})); break;
      case 3: numbers.push_back(make(op::kProd, {a, b})); break;
      case 4: numbers.push_back(make(op::kProd, {a, constant()})); break;
      case 5: {
        const std::uint8_t code = std::uniform_int_distribution<int>(0, 1)(rng_) ? op::kMax : op::kMin;
        numbers.push_back(make(code, {a, b}));
        break;
      }
      case 6: numbers.push_back(make(op::kAbs, {a})); break;
      case 7: addDouble(make(op::kDiv, {a, b})); break;
      case 8: {
        const std::uint8_t codes[] = {op::kSqrt, op::kLog, op::kExp, op::kCos, op::kSin, op::kTan};
        addDouble(make(codes[std::uniform_int_distribution<int>(0, 5)(rng_)], {a}));
        break;
      }
      case 9: addDouble(make(op::kPow, {a, constant()})); break;
      case 10: {
        const std::uint8_t codes[] = {op::kCeil, op::kFloor, op::kRound};
        numbers.push_back(make(codes[std::uniform_int_distribution<int>(0, 2)(rng_)], {pick(doubles)}));
        break;
      }
      // Comparisons take two of the eighteen cases, and they are the source of the first Booleans,
      // without which cases 13 to 15 do nothing.
      case 11:
      case 12: {
        const std::uint8_t codes[] = {op::kEq, op::kNeq, op::kLeq, op::kLt, op::kGeq, op::kGt};
        addBool(make(codes[std::uniform_int_distribution<int>(0, 5)(rng_)], {a, b}));
        break;
      }
      case 13:
        if (!bools.empty()) {
          const std::uint8_t codes[] = {op::kAnd, op::kOr, op::kXor};
          addBool(make(codes[std::uniform_int_distribution<int>(0, 2)(rng_)], {pick(bools), pick(bools)}));
        }
        break;
      case 14:
        if (!bools.empty()) addBool(make(op::kNot, {pick(bools)}));
        break;
      case 15:
        // Both branches come from doubles, so the result is a double whichever way the condition
        // goes.
        if (!bools.empty()) addDouble(make(op::kIf, {pick(bools), pick(doubles), pick(doubles)}));
        break;
      // The operands range over -3 to 5, so negative operands and a zero divisor can occur.
      case 16: numbers.push_back(make(op::kMod, {pick(ints), pick(ints)})); break;
      case 17: {
        const std::uint32_t array = make(op::kArray, {pick(doubles), pick(doubles), pick(doubles)});
        // The index ranges over -3 to 5 while the array has three elements, so many accesses fall
        // outside it and are compared as well.
        addDouble(make(op::kAt, {array, pick(ints)}));
        break;
      }
    }
  }
  void addDouble(std::uint32_t e) {
    numbers.push_back(e);
    doubles.push_back(e);
  }
  // Booleans also count as numbers, so they can become operands of arithmetic and comparisons.
  void addBool(std::uint32_t e) {
    numbers.push_back(e);
    bools.push_back(e);
  }

  std::mt19937_64& rng_;
};

// Two NaNs count as equal whatever their bits. Otherwise the bits decide, so 0.0 and -0.0 differ
// here although == takes them as equal.
bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool isSum(int type) { return type == dffCode(N::Sum) || type == dffCode(N::SSum); }

TEST(DffTranslationOracleTest, TranslatedNodesTakeTheModelsValues) {
  // The fixed seed makes a failure repeatable with the same standard library; the results of the
  // distributions may differ between libraries.
  std::mt19937_64 rng(591);
  std::size_t compared = 0;
  std::vector<std::size_t> comparedByType(kDffNodeTypeCount, 0);
  for (int instance = 0; instance < 150; ++instance) {
    RandomModel m(rng, 20);
    const std::unique_ptr<PDag> dag = test::convertModel(m.model);
    PDagLevels levels(*dag);
    levels.computeLevels();
    levels.buildLevelIndex();
    const PDagObjectiveLevels groups(*dag);
    const PNodeArgumentMap arguments(*dag);
    LightDFFCreator creator;
    ASSERT_TRUE(translatePresolveGraph({*dag, levels, groups.levels(), arguments}, creator)) << m.text.str();
    const std::unique_ptr<LightDff> dff = creator.create(3, 0);
    ASSERT_NE(dff, nullptr) << m.text.str();
    ASSERT_EQ(dff->invariantViolation(), "") << m.text.str();
    // The node standing for each model expression, if any.
    std::vector<std::uint32_t> exprOf(dff->nbNodes, kNoNode);
    for (std::uint32_t i = 0; i < dag->nodeCount(); ++i) {
      const std::uint32_t e = dag->modelIndex(i);
      // Graph node i and DFF node i share their index, so the graph's link to the model serves the
      // DFF too. Nodes without an expression of the model keep kNoNode.
      if (e != kNoNode && e < m.model.expressionCount()) exprOf[i] = e;
    }
    for (int pointIndex = 0; pointIndex < 6; ++pointIndex) {
      BSolution reference(m.model);
      DffSolution point(*dff);
      std::ostringstream where;
      for (std::uint32_t e : m.floats) {
        double x = std::uniform_real_distribution<double>(-3, 3)(rng);
        // About half of the coordinates are moved to a multiple of 0.5, for example 1.3 to
        // round(2.6) / 2 = 1.5. This makes equal operands, zeros and halves likely, which a
        // continuous draw would almost never give. A small negative value such as -0.2 becomes
        // -0.0.
        if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) x = std::round(2 * x) / 2;
        reference.setDoubleChecked(e, x);
        const PNode n = test::nodeFor(*dag, e);
        // A decision without a node in the graph is set in the reference only.
        if (!n.isEmpty()) point.values[n.index] = x;
        where << " e" << e << "=" << x;
      }
      for (std::uint32_t e : m.ints) {
        const auto v = std::uniform_int_distribution<std::int64_t>(-3, 5)(rng);
        reference.setIntChecked(e, v);
        const PNode n = test::nodeFor(*dag, e);
        if (!n.isEmpty()) point.values[n.index] = static_cast<double>(v);
        where << " e" << e << "=" << v;
      }
      const NlpParameters params;
      DffEvaluator evaluator(params, point);
      // Computes the node values in point from the decisions stored there, so it must come after
      // both loops.
      evaluator.evaluate();
      std::vector<bool> agrees(dff->nbNodes, false);
      // The walk relies on operands coming before the nodes that use them, as agrees is read for
      // an operand before the node itself is judged.
      for (std::uint64_t i : dff->order) {
        const std::uint32_t e = exprOf[i];
        const int type = dff->nodeType(i);
        // Skipping leaves the node's entry in agrees false, which also excludes the nodes above
        // it.
        if (dff->isLifted[i]) continue;
        bool operandsAgree = true;
        for (std::uint64_t k = 0; k < dff->nbOperands(i); ++k) {
          const std::uint64_t o = dff->operand(i, k);
          // Constants count as agreeing even when no model expression is known for them; otherwise
          // every operator with a constant operand would be skipped.
          if (!agrees[o] && dff->nodeType(o) != dffCode(N::Cte)) operandsAgree = false;
          if ((type == dffCode(N::Or) || type == dffCode(N::And)) && std::isnan(point.values[o])) {
            operandsAgree = false;
          }
        }
        if (e == kNoNode || !operandsAgree) continue;
        const bool isDouble = m.model.type(e) == ExprType::Double;
        const double expected = isDouble ? reference.doubleValue(e) : int64ToDouble(reference.intValue(e));
        const double v = point.values[i];
        // The model's integers have no negative zero.
        agrees[i] = isDouble ? sameBits(v, expected) : (v == expected || (std::isnan(v) && std::isnan(expected)));
        // Only finite sums get the tolerance. If either side is NaN or infinite, a difference goes
        // on to the assertion below.
        if (!agrees[i] && isSum(type) && std::isfinite(v) && std::isfinite(expected)) {
          // The floor of 1.0 makes the tolerance absolute for small values: 1e-12 around 0.001,
          // but 1e-9 around 1000.
          EXPECT_LE(std::fabs(v - expected), 1e-12 * std::max({1.0, std::fabs(v), std::fabs(expected)}))
              << "node #" << i << " " << nodeTypeName(type) << " e" << e << "\nat" << where.str() << "\n"
              << m.text.str();
          // The sum stays marked as not agreeing, so its rounding difference cannot be blamed on a
          // node above it, and it is not counted.
          continue;
        }
        ASSERT_TRUE(agrees[i]) << "node #" << i << " " << nodeTypeName(type) << " e" << e << ": " << v
                               << " vs model " << expected << "\nat" << where.str() << "\n"
                               << m.text.str();
        ++compared;
        ++comparedByType[type];
      }
    }
  }
  // Since so many nodes may be skipped, the test could pass while comparing almost nothing; the
  // counts rule that out.
  EXPECT_GT(compared, 5000u);
  for (N type : {N::Sum, N::SSum, N::Prod, N::Div, N::Pow, N::Sqrt, N::Exp, N::Log, N::Sin, N::Cos, N::Tan, N::Abs,
                 N::Min, N::Max, N::If, N::Eq, N::Neq, N::Leq, N::Lt, N::Geq, N::Gt, N::Or, N::And, N::Xor, N::Not,
                 N::Ceil, N::Floor, N::Round, N::Mod, N::At}) {
    // Each operator needs more than 20 exact agreements, so one that is no longer translated or
    // always skipped makes the test fail.
    EXPECT_GT(comparedByType[dffCode(type)], 20u) << nodeTypeName(dffCode(type));
  }
}

}  // namespace dff_translation_oracle_test
}  // namespace vorlan
