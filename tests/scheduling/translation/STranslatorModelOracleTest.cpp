// The translated expressions against the model's own evaluation: random
// small models over integer, list and set decisions, each with one
// expression of a family (element reads of constant arrays at a decision
// or a shifted one, and of constant matrices, membership, find, index-of,
// unions and intersections, list element reads, aggregates of constants
// over a set, partition, disjointness and cover) as its objective (a
// constraint for the last three), written in the model layer and converted
// to the presolve graph, as it is or after the common presolve plan (which
// may state a constraint as domain facts, leaving no node to translate),
// then translated into the engine through the driver. The decisions then
// get random values, in the model's solution and as fixed engine domains;
// once the engine has propagated, the translated expression must be
// decided at the value the model's evaluator gives: absent, or a conflict,
// where that value is undefined; a constraint must be refused exactly
// where it does not hold (the presolved graph takes its objective to be
// defined and its constraints to hold, so such points are left out there).
// Expressions the translator lifts or refuses are skipped and counted per
// family, with the nodes left untranslated.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/EvaluationTestModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "core/ActionProgress.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/LocalFailability.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace stranslator_model_oracle_test {

enum class Family {
  AtConstantArray,
  ContainsCollection,
  ContainsConstantArray,
  Find,
  IndexOf,
  UnionCount,
  IntersectionContains,
  ListAt,
  ListFirst,
  ListLast,
  SumOverSet,
  MinOverSet,
  MaxOverSet,
  DistinctOverSet,
  Partition,
  Disjoint,
  Cover,
  AtMatrix,
  AtShiftedIndex,
};
constexpr int kFamilies = static_cast<int>(Family::AtShiftedIndex) + 1;

const char* nameOf(Family f) {
  static const char* const kNames[] = {"at(const array, x)",  "contains(collection, k)", "contains(const array, x)",
                                       "find(sets, k)",       "index_of(list, k)",       "count(union)",
                                       "contains(intersection, k)", "at(list, x)",       "at(list, 0)",
                                       "at(list, count - 1)", "sum(set, i => A[i])",     "min(set, i => A[i])",
                                       "max(set, i => A[i])", "count(distinct(set, i => A[i]))", "partition",
                                       "disjoint",            "cover",                   "at(matrix, x, y)",
                                       "at(const array, x + c)"};
  return kNames[static_cast<int>(f)];
}

enum class DecisionKind { Integer, List, Set };

struct Decision {
  DecisionKind kind = DecisionKind::Integer;
  std::int64_t lo = 0, hi = 0;  // an integer's range
  std::uint32_t n = 0;          // a collection's universe
  bool enumerated = false;      // an integer's engine variable
  std::uint32_t expression = 0;
};

// One drawn model: its decisions, the expression of the family and a text
// for failure messages.
struct Instance {
  Family family = Family::AtConstantArray;
  std::vector<Decision> decisions;
  std::uint32_t root = 0;
  // A constraint of the model rather than its objective.
  bool constraintRoot = false;
  std::string text;
};

// Values of the decisions: an integer's value, a list's order or a set's
// members (ascending).
struct Assignment {
  std::vector<std::int64_t> integers;
  std::vector<std::vector<std::int64_t>> collections;
};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::mt19937& rng() { return rng_; }

  std::vector<std::int64_t> array(int lo, int hi, int minSize, int maxSize) {
    std::vector<std::int64_t> a(static_cast<std::size_t>(pick(minSize, maxSize)));
    for (std::int64_t& v : a) v = pick(lo, hi);
    return a;
  }

  std::uint32_t integer(EvaluationTestModel& t, Instance& in, std::int64_t lo, std::int64_t hi) {
    Decision d;
    d.lo = lo;
    d.hi = hi;
    d.enumerated = pick(0, 1) == 0;
    d.expression = t.intDecision(lo, hi);
    in.decisions.push_back(d);
    std::ostringstream out;
    out << "x" << in.decisions.size() - 1 << " in [" << lo << ", " << hi << "]" << (d.enumerated ? " enumerated" : "")
        << "; ";
    in.text += out.str();
    return d.expression;
  }
  std::uint32_t collection(EvaluationTestModel& t, Instance& in, DecisionKind kind, std::uint32_t n) {
    Decision d;
    d.kind = kind;
    d.n = n;
    d.expression = kind == DecisionKind::List ? t.list(n) : t.set(n);
    in.decisions.push_back(d);
    in.text += (kind == DecisionKind::List ? "list(" : "set(") + std::to_string(n) + ") c" +
               std::to_string(in.decisions.size() - 1) + "; ";
    return d.expression;
  }

  // The family's expression over fresh decisions.
  Instance draw(EvaluationTestModel& t, Family f) {
    Instance in;
    in.family = f;
    const auto text = [](const std::vector<std::int64_t>& a) {
      std::string s = "[";
      for (std::size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + std::to_string(a[i]);
      return s + "]";
    };
    const auto anyCollection = [&](std::uint32_t n) {
      return collection(t, in, pick(0, 1) == 0 ? DecisionKind::List : DecisionKind::Set, n);
    };
    switch (f) {
      case Family::AtConstantArray: {
        const std::vector<std::int64_t> a = array(-4, 9, 1, 6);
        const auto size = static_cast<int>(a.size());
        // Mostly within the array; sometimes reaching past either end.
        const int lo = pick(0, 4) == 0 ? pick(-2, 0) : pick(0, size - 1);
        const int hi = pick(0, 4) == 0 ? pick(lo, size + 1) : pick(lo, size - 1);
        const std::uint32_t x = integer(t, in, lo, hi);
        in.root = t.node(op::kAt, {t.intArray(a), x});
        in.text += "at(" + text(a) + ", x0)";
        break;
      }
      case Family::ContainsCollection: {
        const auto n = static_cast<std::uint32_t>(pick(1, 5));
        const std::uint32_t c = anyCollection(n);
        const int k = pick(-1, static_cast<int>(n));
        in.root = t.node(op::kContains, {c, t.integer(k)});
        in.text += "contains(c0, " + std::to_string(k) + ")";
        break;
      }
      case Family::ContainsConstantArray: {
        const std::vector<std::int64_t> a = array(-2, 6, 1, 6);
        const std::uint32_t x = integer(t, in, pick(-3, 2), pick(3, 7));
        in.root = t.node(op::kContains, {t.intArray(a), x});
        in.text += "contains(" + text(a) + ", x0)";
        break;
      }
      case Family::Find: {
        const auto n = static_cast<std::uint32_t>(pick(2, 5));
        // An array holds collections of one kind.
        const DecisionKind kind = pick(0, 1) == 0 ? DecisionKind::List : DecisionKind::Set;
        std::vector<std::uint32_t> members;
        for (int k = pick(2, 3); k > 0; --k) members.push_back(collection(t, in, kind, n));
        const int v = pick(0, static_cast<int>(n) - 1);
        in.root = t.node(op::kFind, {t.node(op::kArray, members), t.integer(v)});
        in.text += "find(array(c...), " + std::to_string(v) + ")";
        break;
      }
      case Family::IndexOf: {
        const auto n = static_cast<std::uint32_t>(pick(1, 5));
        const std::uint32_t l = collection(t, in, DecisionKind::List, n);
        const int v = pick(-1, static_cast<int>(n));
        in.root = t.node(op::kIndexOf, {l, t.integer(v)});
        in.text += "index_of(c0, " + std::to_string(v) + ")";
        break;
      }
      case Family::UnionCount:
      case Family::IntersectionContains: {
        const std::uint32_t a = anyCollection(static_cast<std::uint32_t>(pick(1, 5)));
        std::uint32_t b = 0;
        std::string second = "c1";
        if (pick(0, 2) == 0) {
          const std::vector<std::int64_t> values = array(0, 5, 1, 4);
          b = t.intArray(values);
          second = text(values);
        } else {
          b = anyCollection(static_cast<std::uint32_t>(pick(1, 5)));
        }
        if (f == Family::UnionCount) {
          in.root = t.node(op::kCount, {t.node(op::kUnion, {a, b})});
          in.text += "count(union(c0, " + second + "))";
        } else {
          const int k = pick(0, 4);
          in.root = t.node(op::kContains, {t.node(op::kIntersection, {a, b}), t.integer(k)});
          in.text += "contains(intersection(c0, " + second + "), " + std::to_string(k) + ")";
        }
        break;
      }
      case Family::ListAt:
      case Family::ListFirst:
      case Family::ListLast: {
        const auto n = static_cast<std::uint32_t>(pick(1, 5));
        const std::uint32_t l = collection(t, in, DecisionKind::List, n);
        if (f == Family::ListAt) {
          const std::uint32_t i = integer(t, in, pick(-1, 1), pick(1, static_cast<int>(n)));
          in.root = t.node(op::kAt, {l, i});
          in.text += "at(c0, x1)";
        } else if (f == Family::ListFirst) {
          in.root = t.node(op::kAt, {l, t.integer(0)});
          in.text += "at(c0, 0)";
        } else {
          in.root = t.node(op::kAt, {l, t.node(op::kSub, {t.node(op::kCount, {l}), t.integer(1)})});
          in.text += "at(c0, count(c0) - 1)";
        }
        break;
      }
      case Family::SumOverSet:
      case Family::MinOverSet:
      case Family::MaxOverSet:
      case Family::DistinctOverSet: {
        const auto n = static_cast<std::uint32_t>(pick(1, 5));
        const std::uint32_t s = anyCollection(n);
        // The array covers the universe: every read is defined.
        const std::vector<std::int64_t> values = array(-3, 8, static_cast<int>(n), static_cast<int>(n));
        const std::uint32_t a = t.intArray(values);
        const std::uint32_t body = t.lambda([&](std::uint32_t i) { return t.node(op::kAt, {a, i}); });
        static const char* const kOps[] = {"sum", "min", "max", "distinct"};
        const int which = static_cast<int>(f) - static_cast<int>(Family::SumOverSet);
        if (f == Family::DistinctOverSet) {
          in.root = t.node(op::kCount, {t.node(op::kDistinct, {s, body})});
        } else {
          const std::uint8_t code = f == Family::SumOverSet ? op::kSum : f == Family::MinOverSet ? op::kMin : op::kMax;
          in.root = t.node(code, {s, body});
        }
        in.text += std::string(kOps[which]) + "(c0, i => " + text(values) + "[i])";
        break;
      }
      case Family::AtMatrix: {
        // Rows of one length; the indexes mostly within them.
        const int rows = pick(1, 3);
        const int columns = pick(1, 4);
        std::vector<std::uint32_t> rowArrays;
        std::string cells;
        for (int r = 0; r < rows; ++r) {
          const std::vector<std::int64_t> row = array(-3, 9, columns, columns);
          rowArrays.push_back(t.intArray(row));
          cells += text(row);
        }
        const std::uint32_t x = integer(t, in, pick(0, 4) == 0 ? -1 : 0, pick(0, rows - 1 + (pick(0, 4) == 0 ? 1 : 0)));
        const std::uint32_t y = integer(t, in, 0, pick(0, columns - 1));
        in.root = t.node(op::kAt, {t.node(op::kArray, rowArrays), x, y});
        in.text += "at([" + cells + "], x0, x1)";
        break;
      }
      case Family::AtShiftedIndex: {
        const std::vector<std::int64_t> a = array(-4, 9, 2, 6);
        const int c = pick(-2, 2);
        const auto size = static_cast<int>(a.size());
        const int lo = std::max(-c, 0) + pick(0, 1) - (pick(0, 4) == 0 ? 1 : 0);
        const std::uint32_t x = integer(t, in, lo, std::max(lo, size - 1 - c));
        in.root = t.node(op::kAt, {t.intArray(a), t.node(op::kSum, {x, t.integer(c)})});
        in.text += "at(" + text(a) + ", x0 + " + std::to_string(c) + ")";
        break;
      }
      case Family::Partition:
      case Family::Disjoint:
      case Family::Cover: {
        const auto n = static_cast<std::uint32_t>(pick(1, 4));
        const DecisionKind kind = pick(0, 1) == 0 ? DecisionKind::List : DecisionKind::Set;
        std::vector<std::uint32_t> members;
        for (int k = pick(2, 3); k > 0; --k) members.push_back(collection(t, in, kind, n));
        const std::uint8_t code =
            f == Family::Partition ? op::kPartition : f == Family::Disjoint ? op::kDisjoint : op::kCover;
        in.root = t.node(code, members);
        in.constraintRoot = true;
        in.text += std::string(nameOf(f)) + "(c...)";
        break;
      }
    }
    return in;
  }

  // Random values within the decisions' domains; a collection draws each
  // element with probability one half, a list in a random order.
  Assignment assign(const Instance& in) {
    Assignment a;
    for (const Decision& d : in.decisions) {
      if (d.kind == DecisionKind::Integer) {
        a.integers.push_back(pick(static_cast<int>(d.lo), static_cast<int>(d.hi)));
        a.collections.emplace_back();
        continue;
      }
      a.integers.push_back(0);
      std::vector<std::int64_t> members;
      for (std::uint32_t e = 0; e < d.n; ++e) {
        if (pick(0, 1) == 0) members.push_back(e);
      }
      if (d.kind == DecisionKind::List) std::shuffle(members.begin(), members.end(), rng_);
      a.collections.push_back(members);
    }
    return a;
  }

 private:
  std::mt19937 rng_;
};

std::string textOf(const Assignment& a, const Instance& in) {
  std::ostringstream out;
  for (std::size_t d = 0; d < in.decisions.size(); ++d) {
    if (in.decisions[d].kind == DecisionKind::Integer) {
      out << " x" << d << "=" << a.integers[d];
      continue;
    }
    out << " c" << d << "=[";
    for (std::size_t k = 0; k < a.collections[d].size(); ++k) out << (k ? " " : "") << a.collections[d][k];
    out << "]";
  }
  return out.str();
}

// What the engine concludes once every decision is fixed.
struct EngineValue {
  bool translated = false;
  // Without a translation: the kinds of the nodes left without an engine
  // object, operands first, and whether one of them may fail.
  std::string blocked;
  bool conflict = false;
  bool absent = false;
  bool decided = false;
  std::int64_t value = 0;
};

// Converts the model (and, when `presolved`, runs the common presolve plan
// over it), translates the objective through the driver over engine
// decisions made here, fixes the decisions at `a` and propagates. Without
// the presolve, the failability of the nodes is the one their kinds give.
EngineValue runEngine(BModel& model, const Instance& in, const Assignment& a, bool presolved) {
  Preprocessor preprocessor(model);
  preprocessor.convert(ConversionRequest{});
  if (presolved) {
    BParameters parameters(nullptr);
    parameters.registerParameters();
    preprocessor.appendActions(commonPreprocessingPlan(parameters));
    ActionProgress progress;
    preprocessor.run(progress);
  }
  PDag& dag = preprocessor.pdag();
  std::vector<std::uint32_t> nodeMap;
  preprocessor.exportNodeMap(nodeMap);
  const auto nodeOf = [&](std::uint32_t e) { return PNode(&dag, nodeMap[e]); };
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  // The limits the scheduling environment passes: those of the parameters.
  BParameters parameters(nullptr);
  parameters.registerParameters();
  STranslatorSettings settings;
  settings.setExprsMaxSize = parameters.get(param::schedulingDetectionSetExprsMaxSize);
  settings.quadraticMaxSize = parameters.get(param::schedulingDetectionQuadraticMaxSize);
  SchedulingTranslator translator(nullptr, condenser, slot, settings);
  SModel& m = *slot;
  std::vector<SObject*> vars;
  // The presolve may state a list that is only read as a set as a set
  // decision: the engine variable follows the node's kind.
  std::vector<char> engineLists;
  for (const Decision& d : in.decisions) {
    const PNode node = nodeOf(d.expression);
    SObject* v = nullptr;
    const bool list = d.kind == DecisionKind::List && (node.index == kNoNode || node.type() == kind::kList);
    engineLists.push_back(list ? 1 : 0);
    if (d.kind == DecisionKind::Integer) {
      v = d.enumerated ? static_cast<SObject*>(m.createEnumVar(false, d.lo, d.hi))
                       : static_cast<SObject*>(m.createIntegerVar(false, d.lo, d.hi));
    } else if (list) {
      v = m.createListVar(d.n);
    } else {
      v = m.createSetVar(d.n);
    }
    vars.push_back(v);
    if (node.index != kNoNode && !translator.hasNodeObject(node)) {
      translator.recordNodeObject(node, v);
    }
  }
  // The failability the presolve infers from the nodes' kinds, operands
  // first; decisions never fail.
  EngineValue r;
  const std::vector<std::uint32_t>& roots = in.constraintRoot ? dag.constraints() : dag.objectives();
  if (roots.empty()) {
    r.blocked = "no root left";
    return r;
  }
  const PNode root(&dag, roots[0]);
  std::vector<PNode> order;
  std::vector<char> seen(dag.nodeCount(), 0);
  const std::function<void(PNode)> visit = [&](PNode n) {
    if (seen[n.index] != 0) return;
    seen[n.index] = 1;
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) visit(n.operand(i));
    order.push_back(n);
  };
  visit(root);
  if (!presolved) {
    // The failability the presolve infers from the nodes' kinds, operands
    // first; decisions never fail.
    for (const PNode n : order) {
      if (translator.hasNodeObject(n)) {
        n.setFailable(false);
      } else {
        n.setFailable(inferFailabilityByKind(n));
      }
    }
  }
  const std::pair<SObject*, bool> built = translator.translateNode(root);
  if (!built.second || translator.liftedCount > 0) {
    if (translator.liftedCount > 0) r.blocked = std::to_string(translator.liftedCount) + " lifted;";
    for (const PNode n : order) {
      if (translator.hasNodeObject(n)) continue;
      if (n.type() == kind::kConstant || n.type() == kind::kConstArray) continue;
      r.blocked += std::string(r.blocked.empty() ? "" : " ") + kernelKindName(n.type()) + (n.isFailable() ? "?" : "");
    }
    return r;
  }
  auto* result = dynamic_cast<SIntegerVar*>(built.first);
  if (result == nullptr) return r;
  r.translated = true;
  m.close();
  if (m.conflict != nullptr || (m.rootFlags & SModel::kRootInconsistent) != 0) {
    r.conflict = true;
    return r;
  }
  m.setFlag(SModel::kSuspended);
  for (std::size_t d = 0; d < in.decisions.size(); ++d) {
    const Decision& decision = in.decisions[d];
    if (decision.kind == DecisionKind::Integer) {
      static_cast<SIntegerVar*>(vars[d])->setRange(a.integers[d], a.integers[d]);
      continue;
    }
    const std::vector<std::int64_t>& members = a.collections[d];
    std::vector<char> in_(decision.n, 0);
    for (const std::int64_t e : members) in_[static_cast<std::size_t>(e)] = 1;
    if (engineLists[d] != 0) {
      auto* l = static_cast<SListVar*>(vars[d]);
      // The propagation may have ranked a first part of the list already:
      // the rest of the order follows it, and a head that does not begin
      // the order refuses it.
      std::vector<std::uint32_t> rest(members.begin(), members.end());
      const std::uint32_t ranked = l->domain.headSize();
      for (std::uint32_t p = 0; p < ranked; ++p) {
        if (p >= rest.size() || l->domain.elementAt(p) != rest[p]) {
          r.conflict = true;
          return r;
        }
      }
      rest.erase(rest.begin(), rest.begin() + ranked);
      if (!rest.empty()) l->appendHeadSequence(rest);
      for (std::uint32_t e = 0; e < decision.n; ++e) {
        if (in_[e] == 0) l->exclude(e);
      }
    } else {
      auto* s = static_cast<SSetVar*>(vars[d]);
      for (std::uint32_t e = 0; e < decision.n; ++e) {
        if (in_[e] != 0) {
          s->require(e);
        } else {
          s->exclude(e);
        }
      }
    }
  }
  m.clearFlag(SModel::kSuspended);
  m.propagate();
  if (m.conflict != nullptr) {
    r.conflict = true;
    return r;
  }
  r.absent = result->isAbsent();
  r.decided = r.absent || (result->isPresent() && result->getMin() == result->getMax());
  r.value = result->getMin();
  return r;
}

struct Counts {
  std::map<std::string, int> blocked;
  int drawn = 0;
  int translated = 0;
  int notTranslated = 0;
  int compared = 0;
};

// Why the engine's conclusion differs from the model's value, or "". A
// constraint holds when its value is 1: the engine accepts the point
// exactly then.
std::string disagreement(const EngineValue& e, bool undefined, std::int64_t expected, bool constraint) {
  if (constraint) {
    const bool holds = !undefined && expected == 1;
    const bool accepted = !e.conflict && !e.absent && !(e.decided && e.value == 0);
    if (holds == accepted) return "";
    return accepted ? "engine accepts it" : "engine refuses it";
  }
  if (undefined) {
    if (e.conflict || e.absent) return "";
    return e.decided ? "engine " + std::to_string(e.value) : "engine open";
  }
  if (e.conflict) return "engine conflict";
  if (e.absent) return "engine absent";
  if (!e.decided) return "engine open";
  return e.value == expected ? "" : "engine " + std::to_string(e.value);
}

TEST(STranslatorModelOracleTest, TranslatedExpressionsAtFixedDecisionsEvaluateAsTheModel) {
  Generator g(20270101u);
  constexpr int kModelsPerFamily = 30;
  constexpr int kAssignments = 6;
  // By family, converted only and presolved.
  std::vector<std::array<Counts, 2>> counts(kFamilies);
  int failures = 0;
  for (int round = 0; round < kModelsPerFamily; ++round) {
    for (int fi = 0; fi < kFamilies; ++fi) {
      const auto f = static_cast<Family>(fi);
      EvaluationTestModel t;
      Instance in = g.draw(t, f);
      SCOPED_TRACE(in.text);
      if (in.constraintRoot) {
        t.model.addConstraint(in.root);
      } else {
        t.model.addObjective(in.root, ObjectiveDirection::Minimize);
      }
      t.close();
      std::vector<Assignment> assignments;
      for (int k = 0; k < kAssignments; ++k) assignments.push_back(g.assign(in));
      for (const bool presolved : {false, true}) {
        Counts& c = counts[static_cast<std::size_t>(fi)][presolved ? 1 : 0];
        ++c.drawn;
        bool translatedOnce = false;
        for (const Assignment& a : assignments) {
          BSolution& s = *t.solution;
          for (std::size_t d = 0; d < in.decisions.size(); ++d) {
            const Decision& decision = in.decisions[d];
            if (decision.kind == DecisionKind::Integer) {
              s.setIntChecked(decision.expression, a.integers[d]);
            } else {
              s.setCollectionChecked(decision.expression, std::make_unique<BDynamicCollection>(a.collections[d]));
            }
          }
          const bool undefined = s.isUndefined(in.root);
          const std::int64_t expected = undefined ? 0 : s.intValue(in.root);
          const EngineValue e = runEngine(t.model, in, a, presolved);
          if (!e.translated) {
            ++c.blocked[e.blocked];
            break;
          }
          translatedOnce = true;
          // The presolve takes an objective to be defined: a point where
          // the model's value is undefined is outside the presolved model.
          // The same holds of a violated constraint.
          if (presolved && (undefined || (in.constraintRoot && expected != 1))) continue;
          ++c.compared;
          const std::string problem = disagreement(e, undefined, expected, in.constraintRoot);
          if (problem.empty()) continue;
          ADD_FAILURE() << in.text << (presolved ? " (presolved)" : "") << " at" << textOf(a, in) << ": model "
                        << (undefined ? std::string("undefined") : std::to_string(expected)) << ", " << problem;
          if (++failures > 20) return;
        }
        ++(translatedOnce ? c.translated : c.notTranslated);
      }
    }
  }
  for (const bool presolved : {false, true}) {
    int translated = 0;
    int notTranslated = 0;
    std::cout << (presolved ? "presolved:\n" : "converted only:\n");
    for (int fi = 0; fi < kFamilies; ++fi) {
      const Counts& c = counts[static_cast<std::size_t>(fi)][presolved ? 1 : 0];
      std::cout << "  " << nameOf(static_cast<Family>(fi)) << ": " << c.drawn << " models, " << c.translated
                << " reached the engine (" << c.compared << " assignments compared), " << c.notTranslated
                << " lifted or refused\n";
      for (const auto& [nodes, n] : c.blocked) std::cout << "    " << n << " times left with " << nodes << "\n";
      translated += c.translated;
      notTranslated += c.notTranslated;
    }
    std::cout << "  all families: " << translated << " models reached the engine, " << notTranslated
              << " lifted or refused\n";
    EXPECT_GT(translated, 0);
  }
  // The families the engine translates reach it in most models, as they
  // are or once presolved.
  for (const Family f : {Family::AtConstantArray, Family::ContainsCollection, Family::ContainsConstantArray, Family::Find,
                         Family::IndexOf, Family::ListFirst, Family::ListLast, Family::Partition, Family::Disjoint,
                         Family::Cover, Family::UnionCount, Family::IntersectionContains, Family::SumOverSet,
                         Family::MinOverSet, Family::MaxOverSet}) {
    const std::array<Counts, 2>& c = counts[static_cast<std::size_t>(f)];
    EXPECT_GE(std::max(c[0].translated, c[1].translated), c[0].drawn / 2) << nameOf(f);
  }
}

}  // namespace stranslator_model_oracle_test
}  // namespace vorlan
