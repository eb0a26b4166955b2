// Oracle of the compiled evaluation: random small scalar bodies over every
// scalar handler that registers a step. The compiled function of each
// body, evaluated at random arguments, must equal, bit for bit and node by
// node, the Dag's evaluation of a copy of the model in which the arguments
// are constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace sub_dag_oracle_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;

constexpr std::uint8_t kBool = 0;
constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;

struct Instance {
  std::vector<ModelRow> rows;
  std::vector<NodeIndex> parameters;
  std::vector<NodeIndex> body;  // every computed node, children first; the last is the root
};

class Generator {
public:
  static constexpr NodeIndex kNoNode = ~NodeIndex{0};

  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  Instance next() {
    Instance in;
    scope_.clear();
    ownFrom_ = 0;
    const int nbParameters = uniform(1, 3);
    for (int i = 0; i < nbParameters; ++i) {
      const std::uint8_t t = type();
      in.parameters.push_back(add(in, {kind::kFunArg, t, t == kBool ? 0.0 : -kInf, t == kBool ? 1.0 : kInf}));
    }
    const int nbDecisions = uniform(0, 2);
    for (int i = 0; i < nbDecisions; ++i) {
      // A decision fixed by its bounds holds its value from the start.
      const std::uint8_t t = type();
      const double v = value(t);
      const NodeKind k = t == kBool ? kind::kBoolean : t == kInt ? kind::kInteger : kind::kFloat;
      add(in, {k, t, v, v});
    }
    const int nbConstants = uniform(0, 2);
    for (int i = 0; i < nbConstants; ++i) {
      const std::uint8_t t = type();
      const double v = value(t);
      add(in, {kind::kConstant, t, v, v, {}, {}, v});
    }
    ownFrom_ = scope_.size();
    const int nbBody = uniform(2, 8);
    for (int i = 0; i < nbBody; ++i) in.body.push_back(add(in, operatorRow(in)));
    return in;
  }

  // Models with lambdas nested `depth` deep: the function of level l + 1
  // is defined inside the body of level l, whose nodes (and parameters)
  // its body may read, and that body calls it. The outermost function's
  // parameters are in.parameters, its body in.body; the last row is the
  // outermost function node, followed by a constant objective.
  Instance nested(int depth) {
    Instance in;
    scope_.clear();
    ownFrom_ = 0;
    const int nbDecisions = uniform(0, 2);
    for (int i = 0; i < nbDecisions; ++i) {
      const std::uint8_t t = type();
      const double v = value(t);
      const NodeKind k = t == kBool ? kind::kBoolean : t == kInt ? kind::kInteger : kind::kFloat;
      add(in, {k, t, v, v});
    }
    add(in, {kind::kConstant, kInt, 2, 2, {}, {}, 2});
    const std::vector<NodeIndex> globals = scope_;
    std::vector<std::vector<NodeIndex>> parameters(static_cast<std::size_t>(depth));
    for (auto& level : parameters) {
      const int n = uniform(1, 2);
      for (int i = 0; i < n; ++i) {
        const std::uint8_t t = type();
        level.push_back(add(in, {kind::kFunArg, t, t == kBool ? 0.0 : -kInf, t == kBool ? 1.0 : kInf}));
      }
    }
    in.parameters = parameters[0];
    NodeIndex inner = kNoNode;  // the function of the level below, once built
    for (int level = depth - 1; level >= 0; --level) {
      scope_ = globals;
      for (int l = 0; l <= level; ++l) scope_.insert(scope_.end(), parameters[l].begin(), parameters[l].end());
      ownFrom_ = scope_.size();
      std::vector<NodeIndex> body;
      const int nbBody = uniform(2, 5);
      for (int i = 0; i < nbBody; ++i) {
        if (inner != kNoNode && (i == nbBody - 2 || uniform(0, 3) == 0)) {
          std::vector<NodeIndex> children{inner};
          for (std::size_t a = 0; a < parameters[static_cast<std::size_t>(level) + 1].size(); ++a) {
            children.push_back(pick(in, Want::Scalar));
          }
          body.push_back(add(in, {kind::kScalarFunCall, in.rows[inner].valueType, -kInf, kInf, children}));
        } else {
          body.push_back(add(in, operatorRow(in)));
        }
      }
      std::vector<NodeIndex> children = parameters[static_cast<std::size_t>(level)];
      children.push_back(body.back());
      inner = add(in, {kind::kFunction, in.rows[body.back()].valueType, -kInf, kInf, children});
      if (level == 0) in.body = body;
    }
    in.rows.push_back({kind::kConstant, kInt, 0, 0});
    return in;
  }

  double value(std::uint8_t t) {
    if (t == kBool) return uniform(0, 1);
    if (t == kInt) return uniform(-6, 6);
    switch (uniform(0, 9)) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return uniform(-3, 3);  // integral floats: equalities and rounding ties
      case 3: return uniform(-3, 3) + 0.5;
      default: return std::uniform_real_distribution<double>(-4, 4)(rng_);
    }
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
  std::uint8_t type() { return static_cast<std::uint8_t>(uniform(0, 2)); }

  // Appends the row; a scalar row joins the scope its body nodes read.
  NodeIndex add(Instance& in, const ModelRow& row) {
    in.rows.push_back(row);
    const auto n = static_cast<NodeIndex>(in.rows.size() - 1);
    if (row.kind != kind::kFunction) scope_.push_back(n);
    return n;
  }

  // A random earlier node of one of the wanted types: any scalar, an
  // integral one (boolean or integer) or a boolean one. Favours the body.
  enum class Want { Scalar, Integral, Boolean };
  NodeIndex pick(const Instance& in, Want want) {
    std::vector<NodeIndex> candidates;
    for (std::size_t s = 0; s < scope_.size(); ++s) {
      const NodeIndex i = scope_[s];
      const std::uint8_t t = in.rows[i].valueType;
      if (want == Want::Integral && t == kFloat) continue;
      if (want == Want::Boolean && t != kBool) continue;
      candidates.push_back(i);
      if (s >= ownFrom_) candidates.push_back(i);  // twice as likely
    }
    if (candidates.empty()) return kNoNode;
    return candidates[static_cast<std::size_t>(uniform(0, static_cast<int>(candidates.size()) - 1))];
  }

  std::uint8_t joinType(const Instance& in, const std::vector<NodeIndex>& children) const {
    for (NodeIndex c : children) {
      if (in.rows[c].valueType == kFloat) return kFloat;
    }
    return kInt;
  }

  ModelRow scalarRow(NodeKind k, std::uint8_t t, std::vector<NodeIndex> children) const {
    return {k, t, t == kBool ? 0.0 : -kInf, t == kBool ? 1.0 : kInf, std::move(children)};
  }

  ModelRow operatorRow(const Instance& in) {
    for (;;) {
      const int choice = uniform(0, 26);
      switch (choice) {
        case 0: { const NodeIndex a = pick(in, Want::Scalar); return scalarRow(kind::kAbs, joinType(in, {a}), {a}); }
        case 1: {
          const NodeIndex a = pick(in, Want::Scalar), b = pick(in, Want::Scalar);
          return scalarRow(kind::kDistance, joinType(in, {a, b}), {a, b});
        }
        case 2: {
          const NodeIndex c = pick(in, Want::Boolean);
          if (c == kNoNode) continue;
          const NodeIndex a = pick(in, Want::Scalar), b = pick(in, Want::Scalar);
          return scalarRow(kind::kIf, joinType(in, {a, b}), {c, a, b});
        }
        case 3: {
          const NodeIndex a = pick(in, Want::Integral), b = pick(in, Want::Integral);
          if (a == kNoNode || b == kNoNode) continue;
          return scalarRow(kind::kModulo, kInt, {a, b});
        }
        case 4: {
          const NodeIndex a = pick(in, Want::Integral);
          if (a == kNoNode) continue;
          return scalarRow(kind::kNot, kBool, {a});
        }
        case 5: return scalarRow(kind::kDoubleDivide, kFloat, {pick(in, Want::Scalar), pick(in, Want::Scalar)});
        case 6: {
          static constexpr NodeKind kRoundings[] = {kind::kDoubleCeil, kind::kDoubleFloor, kind::kDoubleRound};
          return scalarRow(kRoundings[uniform(0, 2)], kInt, {pick(in, Want::Scalar)});
        }
        case 7: {
          static constexpr NodeKind kMath[] = {kind::kDoubleSqrt, kind::kDoubleLog, kind::kDoubleExp,
                                               kind::kDoubleCos, kind::kDoubleSin, kind::kDoubleTan};
          return scalarRow(kMath[uniform(0, 5)], kFloat, {pick(in, Want::Scalar)});
        }
        case 8: return scalarRow(kind::kDoublePow, kFloat, {pick(in, Want::Scalar), pick(in, Want::Scalar)});
        case 9: case 10: {
          static constexpr NodeKind kIntegerComparisons[] = {kind::kEq, kind::kGeq, kind::kGt,
                                                             kind::kLeq, kind::kLt, kind::kNeq};
          const NodeIndex a = pick(in, Want::Integral), b = pick(in, Want::Integral);
          if (a == kNoNode || b == kNoNode) continue;
          return scalarRow(kIntegerComparisons[uniform(0, 5)], kBool, {a, b});
        }
        case 11: case 12: {
          static constexpr NodeKind kDoubleComparisons[] = {kind::kDoubleEq, kind::kDoubleGeq, kind::kDoubleGt,
                                                            kind::kDoubleLeq, kind::kDoubleLt, kind::kDoubleNeq};
          return scalarRow(kDoubleComparisons[uniform(0, 5)], kBool, {pick(in, Want::Scalar), pick(in, Want::Scalar)});
        }
        case 13: case 14: case 15: return naryRow(in, uniform(0, 1) == 0 ? kind::kSum : kind::kScalarSum);
        case 16: case 17: {
          static constexpr NodeKind kLogic[] = {kind::kAnd, kind::kOr, kind::kXor};
          const NodeKind k = kLogic[uniform(0, 2)];
          std::vector<NodeIndex> children;
          const int n = uniform(1, 4);
          for (int i = 0; i < n; ++i) children.push_back(pick(in, Want::Boolean));
          if (children[0] == kNoNode) continue;
          ModelRow row = scalarRow(k, kBool, children);
          if (k == kind::kXor) row.constant = uniform(0, 1);
          return row;
        }
        case 18: case 19: case 20: {
          static constexpr NodeKind kExtremes[] = {kind::kMin, kind::kMax, kind::kScalarMin, kind::kScalarMax};
          return naryRow(in, kExtremes[uniform(0, 3)]);
        }
        case 21: case 22: return naryRow(in, kind::kProduct);
        default: {
          // Bodies reading one node twice, and deeper chains.
          const NodeIndex a = pick(in, Want::Scalar);
          return scalarRow(kind::kSum, joinType(in, {a, a}), {a, a});
        }
      }
    }
  }

  // sums, extremes and products: 1 to 4 children, a constant term, and
  // coefficients for the weighted kinds (integers for integer nodes).
  ModelRow naryRow(const Instance& in, NodeKind k) {
    const bool integral = uniform(0, 1) == 0;
    std::vector<NodeIndex> children;
    const int n = uniform(1, 4);
    for (int i = 0; i < n; ++i) children.push_back(pick(in, integral ? Want::Integral : Want::Scalar));
    if (children[0] == kNoNode) children.assign(1, pick(in, Want::Scalar));
    const std::uint8_t t = joinType(in, children);
    ModelRow row = scalarRow(k, t, children);
    const bool weighted = k == kind::kScalarSum || k == kind::kScalarMin || k == kind::kScalarMax;
    if (weighted && uniform(0, 3) != 0) {
      for (std::size_t i = 0; i < children.size(); ++i) {
        row.coefficients.push_back(t == kFloat && uniform(0, 1) == 0 ? value(kFloat) : uniform(-3, 3));
      }
    }
    if (k == kind::kProduct) {
      row.constant = uniform(0, 3) == 0 ? uniform(-2, 3) : 1;
    } else {
      row.constant = t == kFloat && uniform(0, 1) == 0 ? value(kFloat) : uniform(-5, 5);
    }
    return row;
  }

  std::mt19937 rng_;
  std::vector<NodeIndex> scope_;  // the nodes a new body node may read
  std::size_t ownFrom_ = 0;       // where the current body's own nodes start in scope_
};

std::string describe(const Instance& in, const std::vector<double>& args) {
  std::ostringstream os;
  os.precision(17);
  for (NodeIndex i = 0; i < in.rows.size(); ++i) {
    const ModelRow& r = in.rows[i];
    os << i << ": " << kernelKindName(r.kind) << " type " << int(r.valueType) << " [" << r.lo << ", " << r.hi << "]";
    if (!r.children.empty()) {
      os << " children";
      for (NodeIndex c : r.children) os << ' ' << c;
    }
    if (!r.coefficients.empty()) {
      os << " coefficients";
      for (double c : r.coefficients) os << ' ' << c;
    }
    os << " constant " << r.constant << "\n";
  }
  os << "arguments";
  for (double a : args) os << ' ' << a;
  return os.str();
}

// Every node may be undefined: the bodies divide by zero and take square
// roots of negative numbers freely.
KernelDag kernelOf(const std::vector<ModelRow>& rows) {
  std::vector<NodeIndex> failable(rows.size());
  for (NodeIndex i = 0; i < rows.size(); ++i) failable[i] = i;
  return buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1, failable);
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SubDagOracleTest, CompiledBodiesEqualTheDagOnTheArgumentsAsConstants) {
  Generator gen(20261219);
  int compared = 0;
  int definedRoots = 0;
  for (int instance = 0; instance < 400; ++instance) {
    const Instance in = gen.next();
    const KernelDag k = kernelOf(in.rows);
    Dag withParameters(k, nullptr, DagSettings{});
    SubDagFunctionBuilderFromParams builder(k);
    builder.reset();
    builder.addParameters(in.parameters);
    for (NodeIndex n : in.body) builder.addRoot(n);
    const auto definition = builder.makeDefinition();
    CompiledSubDagFunction* f = withParameters.subDagContext().getOrCompileSubDagFunction(*definition);
    ASSERT_EQ(f->outputCount(), in.body.size());
    for (int draw = 0; draw < 3; ++draw) {
      std::vector<double> args;
      std::vector<ModelRow> constantRows = in.rows;
      for (NodeIndex p : in.parameters) {
        const std::uint8_t t = in.rows[p].valueType;
        const double v = gen.value(t);
        args.push_back(v);
        constantRows[p] = ModelRow{kind::kConstant, t, v, v, {}, {}, v};
      }
      const KernelDag kc = kernelOf(constantRows);
      Dag withConstants(kc, nullptr, DagSettings{});
      f->bindArguments(args.data(), static_cast<std::uint32_t>(args.size()));
      for (std::uint32_t out = 0; out < in.body.size(); ++out) {
        const NodeIndex node = in.body[out];
        const double compiled = f->evaluate(out, nullptr);
        const double expected = withConstants.tValue(node);
        ASSERT_TRUE(sameBits(compiled, expected))
            << "instance " << instance << " node " << node << ": compiled " << compiled << ", Dag " << expected
            << "\n" << describe(in, args);
        ++compared;
      }
      if (!std::isnan(withConstants.tValue(in.body.back()))) ++definedRoots;
    }
  }
  // The instances are not degenerate: most roots have a value.
  EXPECT_GT(definedRoots, 600);
  EXPECT_GT(compared, 4000);
}

// The outermost function compiled, nested calls inside, against the Dag
// of the copy whose outermost arguments are constants (its calls apply the
// inner functions' own compiled bodies).
TEST(SubDagOracleTest, NestedLambdasEqualTheDagOnTheArgumentsAsConstants) {
  Generator gen(52);
  int compared = 0;
  int definedRoots = 0;
  for (int instance = 0; instance < 300; ++instance) {
    const Instance in = gen.nested(1 + instance % 3);
    const KernelDag k = kernelOf(in.rows);
    auto withParameters = testing_subdag::makeBareDag(k);
    const auto outer = static_cast<NodeIndex>(in.rows.size() - 2);
    CompiledSubDagFunction* f = withParameters->subDagContext().functionBody(outer);
    ASSERT_NE(f, nullptr);
    for (int draw = 0; draw < 3; ++draw) {
      std::vector<double> args;
      std::vector<ModelRow> constantRows = in.rows;
      for (NodeIndex p : in.parameters) {
        const std::uint8_t t = in.rows[p].valueType;
        const double v = gen.value(t);
        args.push_back(v);
        constantRows[p] = ModelRow{kind::kConstant, t, v, v, {}, {}, v};
      }
      // The function node keeps only its body as child once its
      // parameters are constants: a function of no argument.
      constantRows[outer].children = {in.body.back()};
      const KernelDag kc = kernelOf(constantRows);
      auto withConstants = testing_subdag::makeBareDag(kc);
      f->bindArguments(args.data(), static_cast<std::uint32_t>(args.size()));
      const double compiled = f->evaluate(0, nullptr);
      const double expected = withConstants->tValue(in.body.back());
      ASSERT_TRUE(sameBits(compiled, expected))
          << "instance " << instance << ": compiled " << compiled << ", Dag " << expected << "\n"
          << describe(in, args);
      ++compared;
      if (!std::isnan(expected)) ++definedRoots;
      EXPECT_EQ(withParameters->subDagContext().currentFrame(), nullptr);
    }
  }
  EXPECT_GT(definedRoots, 450);
  EXPECT_EQ(compared, 900);
}

}  // namespace sub_dag_oracle_test
}  // namespace vorlan
