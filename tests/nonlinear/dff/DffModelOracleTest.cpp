// The evaluator against the model's own evaluator: random DFFs over every
// operator that has a model counterpart are built together with the
// matching model expressions, and at random points every node's value must
// equal the model's value of its expression, bit for bit (NaN for an
// undefined value).
//
// Two rules differ from the model's on purpose and are left out of the
// comparison where they apply: Or and And decide on the first exact 1 or 0
// before any later undefined operand (the model's folds stay undefined),
// and a piecewise function of an infinite argument is that argument; such a
// node and the nodes above it are not compared at that point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DffTestBuilder.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace dff_model_oracle_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::nodesText;
using N = DffNodeType;

// What the operands of an operator may be: any number, a boolean, an
// integer, or a value the model types as a double (array elements and If
// branches must share one type there).
enum class Kind { Number, Bool, Integer, Double };

// A DFF and a model built side by side: node i of the DFF stands for
// expression exprOf[i] of the model.
class Twin {
public:
  explicit Twin(std::mt19937_64& rng) : rng_(rng) {}

  void build(std::size_t nbFloats, std::size_t nbInts, std::size_t nbOperators) {
    for (std::size_t j = 0; j < nbFloats; ++j) {
      const auto e = expr(op::kFloat, {model.doubleConstant(-3), model.doubleConstant(3)});
      record(b.floatVar(-3, 3), e, {Kind::Number, Kind::Double});
      floats.push_back(e);
    }
    for (std::size_t j = 0; j < nbInts; ++j) {
      const auto e = expr(op::kInt, {model.intConstant(-3), model.intConstant(5)});
      record(b.intVar(-3, 5), e, {Kind::Number, Kind::Integer});
      ints.push_back(e);
    }
    while (operators_ < nbOperators) addRandomOperator();
    model.addObjective(floats[0], ObjectiveDirection::Minimize);
    model.close();
    // The integer bit is the model's typing: comparisons of two integral
    // operands are exact in both.
    for (std::uint64_t i = 0; i < b.dff().nbNodes; ++i) {
      if (exprOf[i] != kNone) b.setInteger(i, model.type(exprOf[i]) != ExprType::Double);
    }
    dff = b.build();
  }

  std::string text() const { return nodesText(*dff); }

  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  BModel model;
  std::unique_ptr<LightDff> dff;
  std::vector<std::uint32_t> exprOf;
  std::vector<std::uint32_t> floats;
  std::vector<std::uint32_t> ints;

private:
  std::uint32_t expr(std::uint8_t code, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t x : operands) model.addOperand(e, x);
    return e;
  }
  void record(std::uint64_t node, std::uint32_t e, std::initializer_list<Kind> kinds) {
    if (exprOf.size() <= node) exprOf.resize(node + 1, kNone);
    exprOf[node] = e;
    for (Kind k : kinds) pool_[static_cast<int>(k)].push_back(node);
  }
  // A DFF constant node and its model constant.
  std::uint64_t constantNode(double c) {
    const auto node = b.constant(c);
    record(node, model.doubleConstant(c), {});
    return node;
  }
  std::uint64_t pick(Kind k) {
    const auto& from = pool_[static_cast<int>(k)];
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng_)];
  }
  std::vector<std::uint64_t> picks(Kind k, std::size_t lo, std::size_t hi) {
    std::vector<std::uint64_t> out(std::uniform_int_distribution<std::size_t>(lo, hi)(rng_));
    for (auto& x : out) x = pick(k);
    return out;
  }
  std::vector<std::uint32_t> exprs(const std::vector<std::uint64_t>& nodes) const {
    std::vector<std::uint32_t> out;
    for (auto n : nodes) out.push_back(exprOf[n]);
    return out;
  }
  double coefficient() {
    const double choices[] = {0.0, 1.0, -1.0, 2.5, -0.5, 3.0, 1e7};
    return choices[std::uniform_int_distribution<int>(0, 6)(rng_)];
  }
  // A node of `type` over `ops` whose model expression is `code` over the
  // same operands, recorded with the kinds of its result.
  void plain(N type, std::uint8_t code, const std::vector<std::uint64_t>& ops, std::initializer_list<Kind> kinds) {
    record(b.add(type, ops), expr(code, exprs(ops)), kinds);
  }
  // Sum, Prod, Min, Max with constant c_0, as the model operator over c_0 and the operands.
  void withConstant(N type, std::uint8_t code, const std::vector<std::uint64_t>& ops) {
    const double c = type == N::Prod ? coefficient() + 0.5 : coefficient();
    std::vector<std::uint32_t> operands = {model.doubleConstant(c)};
    for (auto e : exprs(ops)) operands.push_back(e);
    record(b.add(type, ops, {c}), expr(code, operands), {Kind::Number, Kind::Double});
  }
  // SSum, SMin, SMax: the model operator over c_0 and the products c_k * x_k.
  void scaled(N type, std::uint8_t code, const std::vector<std::uint64_t>& ops) {
    std::vector<double> constants;
    std::vector<std::uint32_t> operands;
    for (auto x : ops) {
      constants.push_back(coefficient());
      operands.push_back(expr(op::kProd, {model.doubleConstant(constants.back()), exprOf[x]}));
    }
    constants.push_back(coefficient());
    operands.insert(operands.begin(), model.doubleConstant(constants.back()));
    record(b.add(type, ops, constants), expr(code, operands), {Kind::Number, Kind::Double});
  }

  void addRandomOperator() {
    using K = Kind;
    const int choice = std::uniform_int_distribution<int>(0, 35)(rng_);
    ++operators_;
    switch (choice) {
      case 0: withConstant(N::Sum, op::kSum, picks(K::Number, 1, 3)); break;
      case 1: scaled(N::SSum, op::kSum, picks(K::Number, 1, 3)); break;
      case 2: withConstant(N::Prod, op::kProd, picks(K::Number, 1, 3)); break;
      case 3: plain(N::Div, op::kDiv, {pick(K::Number), pick(K::Number)}, {K::Number, K::Double}); break;
      case 4: {
        const double exponents[] = {2.0, 3.0, 0.5, -1.0, 1.5};
        const auto base = pick(K::Number);
        const auto exponent = constantNode(exponents[std::uniform_int_distribution<int>(0, 4)(rng_)]);
        plain(N::Pow, op::kPow, {base, exponent}, {K::Number, K::Double});
        break;
      }
      case 5: plain(N::Sqrt, op::kSqrt, {pick(K::Number)}, {K::Number, K::Double}); break;
      case 6: plain(N::Exp, op::kExp, {pick(K::Number)}, {K::Number, K::Double}); break;
      case 7: plain(N::Log, op::kLog, {pick(K::Number)}, {K::Number, K::Double}); break;
      case 8: plain(N::Sin, op::kSin, {pick(K::Number)}, {K::Number, K::Double}); break;
      case 9: plain(N::Cos, op::kCos, {pick(K::Number)}, {K::Number, K::Double}); break;
      case 10: plain(N::Tan, op::kTan, {pick(K::Number)}, {K::Number, K::Double}); break;
      case 11: plain(N::Abs, op::kAbs, {pick(K::Double)}, {K::Number, K::Double}); break;
      case 12: withConstant(N::Min, op::kMin, picks(K::Number, 1, 3)); break;
      case 13: withConstant(N::Max, op::kMax, picks(K::Number, 1, 3)); break;
      case 14: scaled(N::SMin, op::kMin, picks(K::Number, 1, 3)); break;
      case 15: scaled(N::SMax, op::kMax, picks(K::Number, 1, 3)); break;
      case 16:
        if (pool_[static_cast<int>(K::Bool)].empty()) break;
        plain(N::If, op::kIf, {pick(K::Bool), pick(K::Double), pick(K::Double)}, {K::Number, K::Double});
        break;
      case 17: plain(N::Eq, op::kEq, {pick(K::Number), pick(K::Number)}, {K::Number, K::Bool}); break;
      case 18: plain(N::Neq, op::kNeq, {pick(K::Number), pick(K::Number)}, {K::Number, K::Bool}); break;
      case 19: plain(N::Leq, op::kLeq, {pick(K::Number), pick(K::Number)}, {K::Number, K::Bool}); break;
      case 20: plain(N::Lt, op::kLt, {pick(K::Number), pick(K::Number)}, {K::Number, K::Bool}); break;
      case 21: plain(N::Geq, op::kGeq, {pick(K::Number), pick(K::Number)}, {K::Number, K::Bool}); break;
      case 22: plain(N::Gt, op::kGt, {pick(K::Number), pick(K::Number)}, {K::Number, K::Bool}); break;
      case 23:
      case 24:
      case 25:
      case 26: {
        if (pool_[static_cast<int>(K::Bool)].empty()) break;
        const N types[] = {N::Or, N::And, N::Xor, N::Not};
        const std::uint8_t codes[] = {op::kOr, op::kAnd, op::kXor, op::kNot};
        const N type = types[choice - 23];
        const auto ops = type == N::Not ? std::vector<std::uint64_t>{pick(K::Bool)} : picks(K::Bool, 1, 3);
        const std::vector<double> constants = type == N::Xor ? std::vector<double>{0.0} : std::vector<double>{};
        record(b.add(type, ops, constants), expr(codes[choice - 23], exprs(ops)), {K::Number, K::Bool});
        break;
      }
      case 27: plain(N::Ceil, op::kCeil, {pick(K::Double)}, {K::Number, K::Integer}); break;
      case 28: plain(N::Floor, op::kFloor, {pick(K::Double)}, {K::Number, K::Integer}); break;
      case 29: plain(N::Round, op::kRound, {pick(K::Double)}, {K::Number, K::Integer}); break;
      case 30:
      case 31: plain(N::Mod, op::kMod, {pick(K::Integer), pick(K::Integer)}, {K::Number, K::Integer}); break;
      case 32: {
        const std::vector<double> xs = {-2, -0.5, 0, 1, 2.5};
        const std::vector<double> ys = {1, -1, 3, 3, 0.25};
        const auto xNode = b.add(N::CteA, {}, xs);
        const auto yNode = b.add(N::CteA, {}, ys);
        const auto x = pick(K::Number);
        const auto e = expr(op::kPiecewise, {model.createDoubleConstArray(xs.data(), 5),
                                             model.createDoubleConstArray(ys.data(), 5), exprOf[x]});
        record(b.add(N::Pw, {xNode, yNode, x}), e, {K::Number, K::Double});
        break;
      }
      case 33: {
        const std::vector<double> elements = {0.5, -1.5, 2, 7};
        const auto array = b.add(N::CteA, {}, elements);
        const auto index = pick(K::Integer);
        const auto e = expr(op::kAt, {model.createDoubleConstArray(elements.data(), 4), exprOf[index]});
        record(b.add(N::At, {array, index}), e, {K::Number, K::Double});
        break;
      }
      default: {
        const auto elements = picks(K::Double, 1, 4);
        const auto array = b.add(N::OneDArr, elements);
        const auto index = pick(K::Integer);
        const auto e = expr(op::kAt, {expr(op::kArray, exprs(elements)), exprOf[index]});
        record(b.add(N::At, {array, index}), e, {K::Number, K::Double});
        break;
      }
    }
  }

  std::mt19937_64& rng_;
  DffTestBuilder b;
  std::vector<std::uint64_t> pool_[4];
  std::size_t operators_ = 0;
};

bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether the DFF's rule for node i departs from the model's on purpose at
// these values (see the file comment).
bool differsByDesign(const LightDff& dff, const std::vector<double>& v, std::uint64_t i) {
  const auto type = static_cast<N>(dff.nodeType(i));
  if (type == N::Or || type == N::And) {
    for (std::uint64_t k = 0; k < dff.nbOperands(i); ++k) {
      if (std::isnan(v[dff.operand(i, k)])) return true;
    }
  }
  return type == N::Pw && std::isinf(v[dff.operand(i, 2)]);
}

TEST(DffModelOracleTest, NodeValuesEqualTheModelEvaluator) {
  std::mt19937_64 rng(59);
  std::size_t compared = 0;
  std::size_t undefinedCompared = 0;
  std::vector<std::size_t> comparedByType(kDffNodeTypeCount, 0);
  for (int instance = 0; instance < 150; ++instance) {
    Twin twin(rng);
    twin.build(3, 2, 25);
    const LightDff& dff = *twin.dff;
    for (int pointIndex = 0; pointIndex < 8; ++pointIndex) {
      BSolution reference(twin.model);
      DffSolution point(dff);
      const NlpParameters params;
      DffEvaluator evaluator(params, point);
      std::ostringstream where;
      for (std::size_t j = 0; j < dff.nbVariables; ++j) {
        const std::uint64_t node = dff.variables[j];
        const std::uint32_t e = twin.exprOf[node];
        if (dff.nodeType(node) == dffCode(N::Float)) {
          // Half-integral points give ties, exact zeros and integral values.
          const bool grid = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
          double x = std::uniform_real_distribution<double>(-3, 3)(rng);
          if (grid) x = std::round(2 * x) / 2;
          reference.setDoubleChecked(e, x);
          point.values[node] = x;
        } else {
          const auto n = std::uniform_int_distribution<std::int64_t>(-3, 5)(rng);
          reference.setIntChecked(e, n);
          point.values[node] = static_cast<double>(n);
        }
        where << " #" << node << "=" << point.values[node];
      }
      evaluator.evaluate();
      // A node that differs by design, and every node above it, is left out.
      std::vector<bool> departed(dff.nbNodes, false);
      for (std::uint64_t i : dff.order) {
        departed[i] = differsByDesign(dff, point.values, i);
        for (std::uint64_t k = 0; k < dff.nbOperands(i); ++k) {
          if (departed[dff.operand(i, k)]) departed[i] = true;
        }
      }
      for (std::uint64_t i = 0; i < dff.nbNodes; ++i) {
        const std::uint32_t e = twin.exprOf[i];
        if (e == Twin::kNone || departed[i]) continue;
        const double expected = twin.model.type(e) == ExprType::Double ? reference.doubleValue(e)
                                                                       : int64ToDouble(reference.intValue(e));
        ASSERT_TRUE(sameBits(point.values[i], expected))
            << "node #" << i << ": " << point.values[i] << " vs model " << expected << "\nat" << where.str()
            << "\n" << twin.text();
        ++compared;
        ++comparedByType[dff.nodeType(i)];
        if (std::isnan(expected)) ++undefinedCompared;
      }
    }
  }
  EXPECT_GT(compared, 20000u);
  EXPECT_GT(undefinedCompared, 500u);
  for (int code = 0; code < kDffNodeTypeCount; ++code) {
    const auto type = static_cast<N>(code);
    const bool covered = type != N::Cte && type != N::CteA && type != N::OneDArr && type != N::NDArr &&
                         type != N::CompA && type != N::Lift && type != N::Ext && type != N::ExtCall;
    if (covered) {
      EXPECT_GT(comparedByType[code], 200u) << nodeTypeName(code);
    }
  }
}

}  // namespace dff_model_oracle_test
}  // namespace vorlan
