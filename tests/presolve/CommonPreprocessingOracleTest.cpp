// The common preprocessing, alone and followed by the local search's own
// list, against brute force. Random small models (2 to 4
// boolean or integer decisions with tiny domains; sums, products, minima,
// maxima, logic, comparisons, conditionals, remainders and array reads,
// with shared and repeated sub-expressions) are converted and run through
// the whole plans of the default parameters. The
// model's own evaluator gives, at every point of the decision space, which
// points are feasible and their objective values; the presolved graph is
// evaluated by a plain test evaluator:
//  - at every feasible point (projected: each surviving decision node takes
//    its model decision's value), every remaining constraint holds, every
//    objective node gives the model's objective value, every node's value
//    lies within its bounds, decisions merged into others take the same
//    value, and removed decisions keep the value they were fixed to only
//    when they still matter (they are not checked);
//  - a graph found inconsistent leaves no feasible point;
//  - decisions an equation eliminated read, at every feasible point, their
//    own value from the expression that replaced them;
//  - at every point that a solution read back from the graph could be (each
//    removed decision at its fixed value, merged decisions equal to their
//    survivor, eliminated decisions equal to their expression, surviving
//    decisions within their bounds), a graph that holds what an engine
//    checks (every constraint, every objective defined, every node that
//    carries restriction or keep marks defined unless failable and within
//    its bounds) means a model that is feasible there with the same
//    objective values.
// Fixed seed; a failure prints the model and the presolved graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/EvaluationTestModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDagText.h"
#include "presolve/support/PDagTestEvaluator.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace common_preprocessing_oracle_test {

using pdag_test_evaluator::PDagTestEvaluator;
using pdag_test_evaluator::Value;

constexpr std::uint32_t kSeed = 20261218;
#if defined(__SANITIZE_ADDRESS__) || defined(VORLAN_SANITIZED)
constexpr int kModels = 150;
#else
constexpr int kModels = 1500;
#endif

struct Decision {
  std::uint32_t expr;
  std::int64_t lo;
  std::int64_t hi;
  bool boolean;
};

// One random model: its builder, decisions, constraints, objective and text.
class RandomModel {
public:
  explicit RandomModel(std::uint32_t seed) : random_(seed) { build(); }

  EvaluationTestModel t;
  std::vector<Decision> decisions;
  std::vector<std::uint32_t> constraints;
  std::uint32_t objective = 0;
  bool maximize = false;
  std::string text;

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return draw(0, 99) < percent; }

  struct Expr {
    std::uint32_t expr;
    std::string text;
    bool boolean;
  };

  Expr leaf() {
    if (!pool_.empty() && chance(45)) return pool_[static_cast<std::size_t>(draw(0, static_cast<int>(pool_.size()) - 1))];
    if (chance(35)) {
      const int v = draw(-2, 3);
      return {t.integer(v), std::to_string(v), v == 0 || v == 1};
    }
    const Decision& d = decisions[static_cast<std::size_t>(draw(0, static_cast<int>(decisions.size()) - 1))];
    const std::size_t at = static_cast<std::size_t>(&d - decisions.data());
    return {d.expr, "x" + std::to_string(at), d.boolean};
  }

  Expr boolean(int depth) {
    Expr e = expression(depth);
    if (e.boolean) return e;
    const Expr b = expression(depth);
    static const std::pair<std::uint8_t, const char*> kComparisons[] = {
        {op::kEq, "=="}, {op::kNeq, "!="}, {op::kLeq, "<="}, {op::kLt, "<"}, {op::kGeq, ">="}, {op::kGt, ">"}};
    const auto& [code, name] = kComparisons[draw(0, 5)];
    return remember({t.node(code, {e.expr, b.expr}), "(" + e.text + " " + name + " " + b.text + ")", true});
  }

  Expr remember(Expr e) {
    pool_.push_back(e);
    return e;
  }

  // Operands are drawn before the node that takes them.
  Expr nary(std::uint8_t code, const char* name, int depth, bool booleanOperands) {
    const int count = draw(1, 3);
    std::vector<Expr> operands;
    for (int i = 0; i < count; ++i) operands.push_back(booleanOperands ? boolean(depth - 1) : expression(depth - 1));
    if (chance(20)) operands.push_back(operands.front());  // a repeated operand
    std::vector<std::uint32_t> exprs;
    std::string text = std::string(name) + "(";
    for (std::size_t i = 0; i < operands.size(); ++i) {
      exprs.push_back(operands[i].expr);
      text += (i ? ", " : "") + operands[i].text;
    }
    return remember({t.node(code, exprs), text + ")", booleanOperands});
  }

  Expr expression(int depth) {
    if (depth <= 0 || chance(25)) return leaf();
    switch (draw(0, 14)) {
      case 0: case 1: return nary(op::kSum, "sum", depth, false);
      case 2: return nary(op::kProd, "prod", depth, false);
      case 3: return nary(op::kMin, "min", depth, false);
      case 4: return nary(op::kMax, "max", depth, false);
      case 5: return nary(op::kAnd, "and", depth, true);
      case 6: return nary(op::kOr, "or", depth, true);
      case 7: {
        const Expr a = boolean(depth - 1);
        return remember({t.node(op::kNot, {a.expr}), "!" + a.text, true});
      }
      case 8: {
        const Expr a = expression(depth - 1);
        return remember({t.node(op::kAbs, {a.expr}), "abs(" + a.text + ")", false});
      }
      case 9: {
        const Expr a = expression(depth - 1);
        const Expr b = expression(depth - 1);
        return remember({t.node(op::kSub, {a.expr, b.expr}), "(" + a.text + " - " + b.text + ")", false});
      }
      case 10: {
        const Expr a = expression(depth - 1);
        const int m = draw(2, 7);
        return remember({t.node(op::kMod, {a.expr, t.integer(m)}), "(" + a.text + " % " + std::to_string(m) + ")",
                         false});
      }
      case 11: {
        const Expr c = boolean(depth - 1);
        const Expr a = expression(depth - 1);
        const Expr b = expression(depth - 1);
        return remember({t.node(op::kIf, {c.expr, a.expr, b.expr}),
                         "iif(" + c.text + ", " + a.text + ", " + b.text + ")", false});
      }
      case 12: {
        std::vector<std::int64_t> values;
        std::string text = "[";
        const int n = draw(2, 5);
        for (int i = 0; i < n; ++i) {
          values.push_back(draw(-3, 5));
          text += (i ? ", " : "") + std::to_string(values.back());
        }
        const Expr index = expression(depth - 1);
        return remember({t.node(op::kAt, {t.intArray(values), index.expr}), text + "][" + index.text + "]", false});
      }
      case 13: {
        const Expr a = expression(depth - 1);
        const Expr b = expression(depth - 1);
        return remember({t.node(op::kDist, {a.expr, b.expr}), "dist(" + a.text + ", " + b.text + ")", false});
      }
      default:
        return boolean(depth - 1);
    }
  }

  void build() {
    std::ostringstream out;
    const int n = draw(2, 4);
    for (int i = 0; i < n; ++i) {
      if (chance(35)) {
        decisions.push_back({t.boolDecision(), 0, 1, true});
        out << "x" << i << " bool\n";
      } else {
        const std::int64_t lo = draw(-2, 1);
        const std::int64_t hi = lo + draw(0, 3);
        decisions.push_back({t.intDecision(lo, hi), lo, hi, false});
        out << "x" << i << " int [" << lo << ", " << hi << "]\n";
      }
    }
    const int nbConstraints = draw(0, 3);
    for (int i = 0; i < nbConstraints; ++i) {
      const Expr c = boolean(draw(1, 3));
      t.model.addConstraint(c.expr);
      constraints.push_back(c.expr);
      out << "constraint " << c.text << "\n";
    }
    const Expr o = expression(draw(1, 3));
    maximize = chance(50);
    t.model.addObjective(o.expr, maximize ? ObjectiveDirection::Maximize : ObjectiveDirection::Minimize);
    objective = o.expr;
    out << (maximize ? "maximize " : "minimize ") << o.text << "\n";
    text = out.str();
  }

  std::mt19937 random_;
  std::vector<Expr> pool_;
};

// The model's verdict at one point.
struct Reference {
  bool feasible = false;
  double objective = 0;
};

class Checker {
public:
  explicit Checker(RandomModel& m) : m_(m) {}

  // Every point of the decision space, in lexicographic order.
  std::vector<std::vector<std::int64_t>> points() const {
    std::vector<std::vector<std::int64_t>> out{{}};
    for (const Decision& d : m_.decisions) {
      std::vector<std::vector<std::int64_t>> next;
      for (const auto& p : out) {
        for (std::int64_t v = d.lo; v <= d.hi; ++v) {
          next.push_back(p);
          next.back().push_back(v);
        }
      }
      out = std::move(next);
    }
    return out;
  }

  Reference reference(BSolution& s, const std::vector<std::int64_t>& point) const {
    for (std::size_t i = 0; i < point.size(); ++i) s.setIntChecked(m_.decisions[i].expr, point[i]);
    Reference r;
    r.feasible = true;
    for (std::uint32_t c : m_.constraints) r.feasible = r.feasible && s.intValue(c) == 1;
    const std::int64_t o = s.intValue(m_.objective);
    if (o == kIntUndefined) r.feasible = false;
    r.objective = static_cast<double>(o);
    return r;
  }

private:
  RandomModel& m_;
};

std::string pointText(const std::vector<std::int64_t>& p) {
  std::string s = "(";
  for (std::size_t i = 0; i < p.size(); ++i) s += (i ? ", " : "") + std::to_string(p[i]);
  return s + ")";
}

std::string valueText(const Value& v) { return v ? std::to_string(*v) : std::string("undefined"); }

// Which lists run: the common one, or the local search's after it (as a
// close does for the local search).
enum class Lists { Common, CommonThenLocalSearch };

bool hasIntervalNode(const PDag& dag) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.type(i) == kind::kInterval) return true;
  }
  return false;
}

// The closed model converted and run through the lists of the default
// parameters.
std::unique_ptr<Preprocessor> presolve(RandomModel& m, Lists lists) {
  BParameters parameters(nullptr);
  parameters.registerParameters();
  auto preprocessor = std::make_unique<Preprocessor>(m.t.model);
  preprocessor->convert(ConversionRequest{});
  preprocessor->appendActions(commonPreprocessingPlan(parameters));
  ActionProgress progress;
  preprocessor->run(progress);
  if (lists == Lists::CommonThenLocalSearch) {
    preprocessor->actions().clear();
    preprocessor->appendActions(localSearchPreprocessingPlan(parameters, hasIntervalNode(preprocessor->pdag())));
    preprocessor->run(progress);
  }
  return preprocessor;
}

// What the draw reached, so that the oracle is seen to check something.
struct Reach {
  int feasible = 0;      // models with a feasible point
  int infeasible = 0;    // models without one
  int inconsistent = 0;  // graphs found inconsistent
};

// Checks one model; returns the faults found (empty when sound).
std::vector<std::string> checkModel(std::uint32_t seed, Lists lists, Reach& reach) {
  RandomModel m(seed);
  BSolution& solution = m.t.close();
  Checker checker(m);
  const auto points = checker.points();
  std::vector<Reference> refs;
  for (const auto& p : points) refs.push_back(checker.reference(solution, p));

  const std::unique_ptr<Preprocessor> presolved = presolve(m, lists);
  const Preprocessor& preprocessor = *presolved;
  const PDag& dag = preprocessor.pdag();

  std::vector<std::string> faults;
  const auto fault = [&faults](std::string text) {
    if (faults.size() < 4) faults.push_back(std::move(text));
  };
  bool anyFeasible = false;
  for (const Reference& r : refs) anyFeasible = anyFeasible || r.feasible;
  ++(anyFeasible ? reach.feasible : reach.infeasible);
  if (preprocessor.isInconsistent()) {
    ++reach.inconsistent;
    if (anyFeasible) fault("the graph is inconsistent but the model has a feasible point");
    return faults;
  }

  // Where each model decision went.
  std::unordered_map<std::uint32_t, std::uint32_t> decisionNode;  // model expression -> node
  // Decisions an equation eliminated: their node is now the expression the
  // equation gives for them (model expression -> node).
  std::unordered_map<std::uint32_t, std::uint32_t> eliminated;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.modelIndex(i) == kNoNode) continue;
    if (PDagTestEvaluator::isDecisionKind(dag.type(i))) {
      decisionNode[dag.modelIndex(i)] = i;
    } else {
      for (const Decision& d : m.decisions) {
        if (d.expr == dag.modelIndex(i)) eliminated[d.expr] = i;
      }
    }
  }
  std::unordered_map<std::uint32_t, std::int64_t> fixed;  // ordinal -> value
  for (const FixedScalarValue& f : preprocessor.fixedScalarValues()) fixed[f.ordinal] = f.intValue();
  const auto ordinalOf = [&](std::uint32_t expr) {
    for (std::uint32_t i = 0; i < m.decisions.size(); ++i) {
      if (m.decisions[i].expr == expr) return i;
    }
    return kNoNode;
  };

  PDagTestEvaluator evaluator(dag);
  const auto evaluateAt = [&](const std::vector<std::int64_t>& p) {
    std::unordered_map<std::uint32_t, double> values;
    for (std::size_t i = 0; i < p.size(); ++i) values[m.decisions[i].expr] = static_cast<double>(p[i]);
    return evaluator.evaluate(values);
  };
  // What an engine checks: the constraints, the objectives' definedness,
  // and every node whose bounds or definedness presolve made a requirement
  // of its own (restriction or keep marks): defined unless failable, and
  // within its bounds.
  const auto holds = [&](const std::vector<Value>& v) {
    for (std::uint32_t c : dag.constraints()) {
      if (!v[c] || *v[c] != 1) return false;
    }
    for (std::uint32_t o : dag.objectives()) {
      if (!v[o]) return false;
    }
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (dag.restrictionMarks(i) == 0 && dag.keepMarks(i) == 0) continue;
      if (!v[i]) {
        if (!dag.testFlag(i, PNodeFlag::Failable)) return false;
      } else if (*v[i] < dag.lower(i) || *v[i] > dag.upper(i)) {
        return false;
      }
    }
    return true;
  };

  for (std::size_t k = 0; k < points.size(); ++k) {
    const auto& p = points[k];
    const std::vector<Value> v = evaluateAt(p);
    // Could a solution read back from the graph be this point?
    bool reachable = true;
    for (std::uint32_t i = 0; i < m.decisions.size(); ++i) {
      const auto node = decisionNode.find(m.decisions[i].expr);
      if (node != decisionNode.end()) {
        const double x = static_cast<double>(p[i]);
        reachable = reachable && dag.lower(node->second) <= x && x <= dag.upper(node->second);
      } else if (const auto f = fixed.find(i); f != fixed.end()) {
        reachable = reachable && p[i] == f->second;
      } else if (const auto e = eliminated.find(m.decisions[i].expr); e != eliminated.end()) {
        const Value x = v[e->second];
        reachable = reachable && x && *x == static_cast<double>(p[i]);
      }
    }
    for (const DecisionEquality& e : preprocessor.decisionEqualities()) {
      const std::uint32_t a = ordinalOf(e.replaced), b = ordinalOf(e.replacement);
      if (a != kNoNode && b != kNoNode) reachable = reachable && p[a] == p[b];
    }
    if (refs[k].feasible) {
      for (std::uint32_t c : dag.constraints()) {
        if (!v[c] || *v[c] != 1) {
          fault("feasible point " + pointText(p) + " breaks constraint node " + std::to_string(c) + " (" +
                valueText(v[c]) + ")");
        }
      }
      if (dag.objectives().size() == 1) {
        const Value o = v[dag.objectives()[0]];
        if (!o || *o != refs[k].objective) {
          fault("at feasible point " + pointText(p) + " the objective node gives " + valueText(o) +
                ", the model " + std::to_string(refs[k].objective));
        }
      } else {
        fault("the graph has " + std::to_string(dag.objectives().size()) + " objectives for one");
      }
      for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
        if (v[i] && (*v[i] < dag.lower(i) || *v[i] > dag.upper(i))) {
          fault("at feasible point " + pointText(p) + " node " + std::to_string(i) + " takes " + valueText(v[i]) +
                " outside its bounds [" + std::to_string(dag.lower(i)) + ", " + std::to_string(dag.upper(i)) +
                "]");
        }
      }
      for (std::uint32_t i = 0; i < m.decisions.size(); ++i) {
        const auto e = eliminated.find(m.decisions[i].expr);
        if (e == eliminated.end()) continue;
        const Value x = v[e->second];
        if (!x || *x != static_cast<double>(p[i])) {
          fault("at feasible point " + pointText(p) + " eliminated decision x" + std::to_string(i) +
                " reads " + valueText(x));
        }
      }
      for (const DecisionEquality& e : preprocessor.decisionEqualities()) {
        const std::uint32_t a = ordinalOf(e.replaced), b = ordinalOf(e.replacement);
        if (a != kNoNode && b != kNoNode && p[a] != p[b]) {
          fault("at feasible point " + pointText(p) + " merged decisions x" + std::to_string(a) + " and x" +
                std::to_string(b) + " differ");
        }
      }
    }
    if (reachable && holds(v)) {
      const Value o = dag.objectives().empty() ? Value{} : v[dag.objectives()[0]];
      if (!refs[k].feasible) {
        fault("the graph accepts point " + pointText(p) + ", which the model refutes");
      } else if (o && *o != refs[k].objective) {
        fault("at point " + pointText(p) + " the graph's objective is " + valueText(o) + ", the model's " +
              std::to_string(refs[k].objective));
      }
    }
    if (!faults.empty()) break;
  }
  return faults;
}

std::string graphOf(std::uint32_t seed, Lists lists) {
  RandomModel m(seed);
  m.t.close();
  std::ostringstream out;
  out << toString(presolve(m, lists)->pdag());
  return m.text + "presolved:\n" + out.str();
}

class ListsOracleTest : public ::testing::TestWithParam<Lists> {};

TEST_P(ListsOracleTest, PresolvedGraphAgreesWithTheModelAtEveryPoint) {
  const Lists lists = GetParam();
  std::mt19937 seeds(kSeed);
  int failing = 0;
  Reach reach;
  for (int n = 0; n < kModels; ++n) {
    const std::uint32_t seed = seeds();
    std::vector<std::string> faults;
    try {
      faults = checkModel(seed, lists, reach);
    } catch (const std::exception& e) {
      faults.push_back(std::string("exception: ") + e.what());
    }
    if (faults.empty()) continue;
    if (++failing <= 3) {
      std::string text;
      for (const std::string& f : faults) text += "  " + f + "\n";
      std::string graph;
      try {
        graph = graphOf(seed, lists);
      } catch (const std::exception& e) {
        graph = std::string("(graph not printable: ") + e.what() + ")";
      }
      ADD_FAILURE() << "model seed " << seed << ":\n" << text << graph;
    }
  }
  EXPECT_EQ(failing, 0) << "of " << kModels << " models";
  EXPECT_GT(reach.feasible, kModels / 4);
  EXPECT_GT(reach.infeasible, kModels / 20);
  EXPECT_GT(reach.inconsistent, kModels / 50);
}

INSTANTIATE_TEST_SUITE_P(CommonPreprocessingOracleTest, ListsOracleTest,
                         ::testing::Values(Lists::Common, Lists::CommonThenLocalSearch),
                         [](const ::testing::TestParamInfo<Lists>& info) {
                           return std::string(info.param == Lists::Common ? "common" : "commonThenLocalSearch");
                         });

// Models a longer run found: a range rewrite had read bounds that a
// requirement above narrowed (abs(abs(m)) < 1 narrowed m to [0, 0], abs(m)
// became m, and m < 1 accepted m = -1).
TEST(CommonPreprocessingOracleTest, KnownModels) {
  const std::uint32_t seeds[] = {1829388724u, 4244769667u, 2871438174u, 4213933897u, 696002338u,
                                 2129205215u, 5860912u,    4289216035u, 1174169571u};
  for (const std::uint32_t seed : seeds) {
    Reach reach;
    std::vector<std::string> faults;
    try {
      faults = checkModel(seed, Lists::Common, reach);
    } catch (const std::exception& e) {
      faults.push_back(std::string("exception: ") + e.what());
    }
    std::string text;
    for (const std::string& f : faults) text += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << "model seed " << seed << ":\n" << text << graphOf(seed, Lists::Common);
  }
}

}  // namespace common_preprocessing_oracle_test
}  // namespace vorlan
