/*
 * Tests the rules that keep a sum over a collection's members within its bounds: the variadic form
 * adds the array operands picked by the members, the mixed form adds products of contains and a
 * decision. A ModelShape describes a case, buildModel turns it into kernel columns, Bench sets the
 * committed values, and start() builds the network over the rules. The tests then make tentative
 * changes, let the rule repair the sum, and compare it with bruteSum, which works from the shape
 * and not from the rule. Node numbers are a shared agreement: the collection first, the decisions
 * next, the main sum last. Hand-made cases pin single behaviours, and a random oracle at the end
 * repeats the checks over many models, committing or rolling back after each move.
 */
#include "localsearch/rules/collections/RuleCollectionSum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RuleBench.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_collection_sum_test {

// Node 0 is the collection decision, nodes 1 .. d the scalar decisions.
constexpr NodeIndex kCollection = 0;

// The bounds are copied to the decision's node and are also the range random values are drawn
// from.
struct Decision {
  NodeKind kind;
  double lo, hi;
};

// An operand of the variadic form's array: decision `decision` (0-based
// among the scalar decisions), or the constant `constant` when decision < 0.
struct Operand {
  // Not explicit, so that a shape can be written as {{0}, {-1, 7}, {1}}: x0, the constant 7, x1.
  // The constant is ignored when the decision is 0 or more.
  Operand(int d, double c = 0) : decision(d), constant(c) {}
  int decision;
  double constant;
};

// A term factor * contains(C, element) * x_decision of the mixed form,
// weighted by `weight` when the sum is a scalar_sum.
struct MixedTerm {
  // The weight comes before the factor in the argument list, so {0, 0, 1, 2} is decision 0 on
  // element 0 with weight 1 and factor 2, even where the sum is unweighted.
  MixedTerm(std::uint32_t d, double e, double w = 1, double f = 1, bool first = false)
      : decision(d), element(e), weight(w), factor(f), decisionFirst(first) {}
  std::uint32_t decision;
  double element;
  double weight;
  double factor;
  bool decisionFirst;  // the product's operand order
};

// The tests fill this by position: list, domain, decisions, operands, terms, weighted, lower
// bound, upper bound. The second sum is not among the arguments and is set on the finished shape.
// When both operands and terms are given, the operands win.
struct ModelShape {
  ModelShape(bool l = false, std::uint32_t n = 4, std::vector<Decision> d = {}, std::vector<Operand> o = {},
            std::vector<MixedTerm> t = {}, bool w = false, double lo = -testing_engine::kInf,
            double hi = testing_engine::kInf)
      : list(l), domain(n), decisions(std::move(d)), operands(std::move(o)), terms(std::move(t)), weighted(w),
        lb(lo), ub(hi) {}
  bool list;
  std::uint32_t domain;
  std::vector<Decision> decisions;
  std::vector<Operand> operands;  // the variadic form when not empty
  std::vector<MixedTerm> terms;   // else the mixed form
  // When false, the weights of the terms are dropped from the model and from bruteSum alike; the
  // factors still count.
  bool weighted;
  double lb, ub;
  // A second mixed sum over the same nodes, with its upper bound.
  std::vector<MixedTerm> otherTerms = {};
  double otherLb = -testing_engine::kInf;
  double otherUb = testing_engine::kInf;
};

// Decision 0 is node 1, because buildModel adds the collection before the decisions. Changing the
// order there breaks this mapping.
NodeIndex decisionNode(std::uint32_t i) { return static_cast<NodeIndex>(i + 1); }

// The text goes into the trace of a failing case, so it has to name enough of the shape to build
// the case again by hand.
std::string describe(const ModelShape& m) {
  std::ostringstream out;
  out << (m.list ? "list" : "set") << " over [0, " << m.domain << "); decisions:";
  for (const Decision& d : m.decisions) out << " " << int{d.kind} << "[" << d.lo << ", " << d.hi << "]";
  if (!m.operands.empty()) {
    out << "; sum over the collection of (";
    for (const Operand& o : m.operands) {
      if (o.decision < 0) out << " " << o.constant;
      else out << " x" << o.decision;
    }
    out << " )";
  } else {
    out << "; sum of";
    for (const MixedTerm& t : m.terms) {
      // Prints 1 in place of an unused weight, so the text shows the coefficient the model really
      // has.
      out << " + " << (m.weighted ? t.weight : 1) << "*" << t.factor << "*contains(C, " << t.element << ")*x"
          << t.decision;
    }
  }
  out << " in [" << m.lb << ", " << m.ub << "]";
  if (!m.otherTerms.empty()) {
    out << "; beside the sum of";
    for (const MixedTerm& t : m.otherTerms) out << " + " << t.factor << "*contains(C, " << t.element << ")*x" << t.decision;
    out << " in [" << m.otherLb << ", " << m.otherUb << "]";
  }
  return out.str();
}

// The kernel model of the case; the sum node is the last node and the
// objective. The variadic form's sum node stands in for the collection sum
// (a plain sum of the array's operands): the rule reads only its bounds.
struct ModelNodes {
  // A field left at 0 was not built for this shape. Index 0 is the collection's node, so it can't
  // be mistaken for an array or a sum.
  NodeIndex sumNode = 0;
  NodeIndex arrayNode = 0;
  NodeIndex otherSumNode = 0;
};

// The model's columns; `model` receives the nodes the tests name.
KernelDagBuilder buildModel(const ModelShape& m, ModelNodes& model) {
  // Nodes are appended children first: collection, decisions, the second sum with its products,
  // then the main sum's operands or products, and the main sum itself.
  KernelDagBuilder b;
  // Appends one node and returns its index. Each call pushes one entry to constantValues as well,
  // so that column stays as long as the others. For a constant node the entry is its value, for a
  // product its factor.
  const auto add = [&](NodeKind k, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children = {},
                       std::vector<double> coefficients = {}, double constant = 0) {
    // Read before the append, while the number of nodes is still the index the new node will get.
    const auto node = static_cast<NodeIndex>(b.kinds.size());
    testing_engine::appendRowColumns(
        b, node, testing_engine::ModelRow{k, type, lo, hi, std::move(children), std::move(coefficients)});
    b.constantValues.push_back(constant);
    return node;
  };
  // Any kind other than boolean and integer is given the float type.
  const auto typeOf = [](NodeKind k) {
    return k == kind::kBoolean ? KernelDag::kBooleanType
           : k == kind::kInteger ? KernelDag::kIntegerType
                                 : KernelDag::kFloatType;
  };
  // A whole constant is typed as an integer whatever its size: 7 and 1e30 are integers here, 2.5
  // is a float.
  const auto constantType = [](double x) {
    return x == std::trunc(x) ? KernelDag::kIntegerType : KernelDag::kFloatType;
  };
  bool anyFloat = false;
  // Must be the first node added, since kCollection is fixed at 0, and the decisions must follow
  // at once for decisionNode to hold.
  add(m.list ? kind::kList : kind::kSet, KernelDag::kIntegerType, 0, 0);
  for (const Decision& d : m.decisions) {
    add(d.kind, typeOf(d.kind), d.lo, d.hi);
    anyFloat = anyFloat || d.kind == kind::kFloat;
  }
  // One float decision is enough to make the products, the array and the sums of the model float.
  const std::uint8_t sumType = anyFloat ? KernelDag::kFloatType : KernelDag::kIntegerType;
  // Adds three nodes for each term, the element's constant, the contains and the product, and
  // returns the products. The weights are handed back separately because they belong to the sum's
  // edges, while the factor is stored in the product node.
  const auto addProducts = [&](const std::vector<MixedTerm>& terms, std::vector<double>& weights) {
    std::vector<NodeIndex> products;
    for (const MixedTerm& t : terms) {
      const NodeIndex element = add(kind::kConstant, constantType(t.element), t.element, t.element, {}, {}, t.element);
      const NodeIndex contains = add(kind::kContains, KernelDag::kBooleanType, 0, 1, {kCollection, element});
      const NodeIndex x = decisionNode(t.decision);
      // The contains can be either child of the product, so a rule reading the model has to
      // recognise it in both places.
      const std::vector<NodeIndex> factors =
          t.decisionFirst ? std::vector<NodeIndex>{x, contains} : std::vector<NodeIndex>{contains, x};
      products.push_back(
          add(kind::kProduct, sumType, -testing_engine::kInf, testing_engine::kInf, factors, {}, t.factor));
      weights.push_back(t.weight);
    }
    return products;
  };
  // Built before the main sum, which has to stay the last node.
  if (!m.otherTerms.empty()) {
    std::vector<double> weights;
    const std::vector<NodeIndex> products = addProducts(m.otherTerms, weights);
    model.otherSumNode = add(kind::kSum, sumType, m.otherLb, m.otherUb, products);
  }
  // Operand v is the one that collection element v picks, so the order must be kept. A constant
  // operand gets a node of its own here; a decision is used directly and may stand in several
  // operands.
  if (!m.operands.empty()) {
    std::vector<NodeIndex> operands;
    for (const Operand& o : m.operands) {
      operands.push_back(o.decision >= 0 ? decisionNode(static_cast<std::uint32_t>(o.decision))
                                         : add(kind::kConstant, constantType(o.constant), o.constant, o.constant, {},
                                               {}, o.constant));
    }
    model.arrayNode = add(kind::kArray, sumType, -testing_engine::kInf, testing_engine::kInf, operands);
    model.sumNode = add(kind::kSum, sumType, m.lb, m.ub, operands);
  } else {
    std::vector<double> weights;
    const std::vector<NodeIndex> products = addProducts(m.terms, weights);
    // A plain sum takes no coefficients, so the collected weights are used only for the scalar
    // sum.
    model.sumNode = m.weighted ? add(kind::kScalarSum, sumType, m.lb, m.ub, products, weights)
                               : add(kind::kSum, sumType, m.lb, m.ub, products);
  }
  b.objectives = {model.sumNode};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  // Sized only now, when the last node is in. The bits set next mark the sums that carry bounds.
  b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
  b.failable.set(model.sumNode);
  if (!m.otherTerms.empty()) b.failable.set(model.otherSumNode);
  std::unique_ptr<NodeCollectionStructure> structure;
  if (m.list) structure = std::make_unique<NodeListStructure>();
  else structure = std::make_unique<NodeSetStructure>();
  // The structure ties the collection's node to its domain: elements run from 0 to domain - 1, and
  // the collection may be empty or hold the whole domain.
  structure->node = kCollection;
  structure->domainSize = m.domain;
  structure->minSize = 0;
  structure->maxSize = m.domain;
  b.structures.push_back(std::move(structure));
  return b;
}

// Makes the tentative collection hold exactly `members` (a list in that
// order).
void setMembers(Dag& dag, bool list, const std::vector<std::int64_t>& members) {
  // Clearing comes first, because the additions extend the current tentative content: going from
  // {2, 0} to {0, 1} would otherwise keep 2.
  if (list) {
    dag.clearList(kCollection);
    for (std::int64_t v : members) dag.appendListElement(kCollection, static_cast<double>(v));
  } else {
    dag.clearSet(kCollection);
    for (std::int64_t v : members) dag.addSetElement(kCollection, static_cast<double>(v));
  }
}

// The model, a Dag brought to the committed state (decision values and
// collection elements, in order), then fixed fields and a network over the
// rule built for the case (and any further rules given).
struct Bench : testing_rule_bench::RuleBench {
  Bench(const ModelShape& m, const std::vector<double>& committed, const std::vector<std::int64_t>& members,
        bool floatsAllowed = true)
      : Bench(m, ModelNodes{}, committed, members, floatsAllowed) {}

  // Picks the form by the same test as buildModel, and the two must agree: arrayNode is filled
  // only when the shape has operands. It needs the kernel but no network, so it can be called
  // before start().
  std::unique_ptr<RuleCollectionSum> makeRule(bool hasLowerBound = true, bool hasUpperBound = true) const {
    if (!shape.operands.empty()) {
      return std::make_unique<RuleVariadicCollectionSum>(model.sumNode, kCollection, model.arrayNode, kernel,
                                                         hasLowerBound, hasUpperBound);
    }
    return std::make_unique<RuleMixedContainsSum>(model.sumNode, kernel, hasLowerBound, hasUpperBound);
  }

  // The shape's rule, then `others`.
  void start(std::vector<std::unique_ptr<Rule>> others = {}) {
    // The order fixes the indices: the shape's rule is rule(0), the further ones follow from
    // rule(1).
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(makeRule());
    for (auto& rule : others) rules.push_back(std::move(rule));
    RuleBench::start(std::move(rules));
  }
  // The cast is unchecked, so a rule passed to start() must derive from RuleCollectionSum if it is
  // read through this accessor.
  const RuleCollectionSum& rule(std::size_t i = 0) const {
    return static_cast<const RuleCollectionSum&>(RuleBench::rule(i));
  }
  // Calls the first rule directly, without going through the network's queue. Other rules in the
  // network are not repaired by this call.
  RuleStatus propagate() { return rule().propagate(*network); }

  void setMembers(const std::vector<std::int64_t>& members) {
    rule_collection_sum_test::setMembers(dag, shape.list, members);
  }
  // The tentative members read from the decision itself.
  std::vector<std::int64_t> members() const {
    // A list gives its elements in list order, a set in ascending order. Two results can therefore
    // be compared as vectors to see whether the content changed.
    std::vector<std::int64_t> out;
    if (shape.list) {
      const auto& list = static_cast<const NodeListVar&>(dag.handler(kCollection));
      for (std::uint32_t p = 0; p < list.tentativeLength(); ++p) {
        out.push_back(static_cast<std::int64_t>(list.tentativeElementAt(p)));
      }
    } else {
      const auto& set = static_cast<const NodeSetVar&>(dag.handler(kCollection));
      for (std::uint32_t v = 0; v < set.domainSize(); ++v) {
        if (set.isTentativeMember(v)) out.push_back(v);
      }
    }
    return out;
  }
  // Reads the whole content again on each call, so it follows tentative changes; the domains here
  // are small enough for that.
  bool holds(std::int64_t v) const {
    for (std::int64_t m : members()) {
      if (m == v) return true;
    }
    return false;
  }
  double x(std::uint32_t i) const { return dag.tValue(decisionNode(i)); }
  std::vector<double> decisions() const {
    std::vector<double> out;
    for (std::uint32_t i = 0; i < shape.decisions.size(); ++i) out.push_back(x(i));
    return out;
  }
  // The sum recomputed from the case on tentative values.
  double bruteSum() const {
    // Reads only the shape, the members and the decisions, and asks the rule nothing, so that it
    // can serve as an independent check of the rule's own sum.
    double s = 0;
    if (!shape.operands.empty()) {
      for (std::int64_t v : members()) {
        // The domain may be larger than the array. With two operands and the member 2, nothing is
        // added.
        if (v < 0 || v >= static_cast<std::int64_t>(shape.operands.size())) continue;
        const Operand& o = shape.operands[static_cast<std::size_t>(v)];
        s += o.decision >= 0 ? x(static_cast<std::uint32_t>(o.decision)) : o.constant;
      }
      return s;
    }
    for (const MixedTerm& t : shape.terms) {
      // Members are whole numbers, so a term on a fractional element adds nothing.
      const double e = std::trunc(t.element);
      if (e == t.element && holds(static_cast<std::int64_t>(e))) {
        s += (shape.weighted ? t.weight : 1) * t.factor * x(t.decision);
      }
    }
    return s;
  }

  ModelShape shape;
  // Copied from the temporary once the base is built. buildModel can't fill this member directly,
  // because a base is initialised before the members of the derived class, whose initialisation
  // would then overwrite the indices.
  ModelNodes model;

private:
  // `nodes` lives through the construction: the model's builder fills it
  // before the base takes the builder.
  Bench(const ModelShape& m, ModelNodes&& nodes, const std::vector<double>& committed,
        const std::vector<std::int64_t>& members, bool floatsAllowed)
      : RuleBench(
            buildModel(m, nodes),
            [&](Dag& d) {
              // Decision values are given in the order of the shape. If fewer are given than there
              // are decisions, the remaining ones are not set here.
              for (std::size_t i = 0; i < committed.size(); ++i) {
                d.setScalarValue(decisionNode(static_cast<std::uint32_t>(i)), committed[i]);
              }
              rule_collection_sum_test::setMembers(d, m.list, members);
            },
            floatsAllowed, 11),
        shape(m),
        model(nodes) {}
};

const Decision kInt{kind::kInteger, 0, 10};
const Decision kBool{kind::kBoolean, 0, 1};
const Decision kFloat{kind::kFloat, 0, 10};

// --- The variadic form.

TEST(RuleVariadicCollectionSum, SumsTheOperandsOfTheMembers) {
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "set");
    // Members {2, 0} pick x2 = 4 and x0 = 1, so the sum is 5 and term 1 is off. The same numbers
    // must come out for a set and for a list, as the order of the members has no effect on a sum.
    ModelShape m{list, 3, {kInt, kInt, kInt}, {{0}, {1}, {2}}};
    Bench bench(m, {1, 2, 4}, {2, 0});
    bench.start();
    const RuleCollectionSum& rule = bench.rule();
    EXPECT_EQ(rule.type(), RuleType::VariadicCollectionSum);
    EXPECT_EQ(rule.nbNodes(), 3);
    EXPECT_EQ(rule.node(1), decisionNode(1));
    EXPECT_EQ(rule.nbWatchedCollections(), 1);
    EXPECT_EQ(rule.watchedCollection(0), kCollection);
    EXPECT_FALSE(rule.watchesElements());
    EXPECT_FALSE(rule.allFloat());
    EXPECT_EQ(rule.currentSum(bench.dag), 5);
    EXPECT_FALSE(rule.isTermOff(bench.dag, 0));
    EXPECT_TRUE(rule.isTermOff(bench.dag, 1));
    EXPECT_FALSE(rule.isTermOff(bench.dag, 2));
    EXPECT_EQ(rule.coefficient(2), 1);
    EXPECT_TRUE(rule.otherTermOn(bench.dag, 0));
    // The move takes 2 out and puts 1 in.
    bench.setMembers({0, 1});
    EXPECT_EQ(rule.currentSum(bench.dag), 3);
    EXPECT_FALSE(rule.isTermOff(bench.dag, 1));
    EXPECT_TRUE(rule.isTermOff(bench.dag, 2));
    // Only term 1 is on now. Asked from term 1 there is no other term on; asked from term 0 there
    // is one.
    bench.setMembers({1});
    EXPECT_FALSE(rule.otherTermOn(bench.dag, 1));
    EXPECT_TRUE(rule.otherTermOn(bench.dag, 0));
  }
}

TEST(RuleVariadicCollectionSum, ConstantOperandCountsButIsNoTerm) {
  // The array is x0, 7, x1, while the rule's terms are only x0 and x1, so term numbers and array
  // positions part after the constant. Members {1, 2} give 7 + 2 = 9.
  ModelShape m{false, 3, {kInt, kInt}, {{0}, {-1, 7}, {1}}};
  Bench bench(m, {1, 2}, {1, 2});
  bench.start();
  const auto& rule = static_cast<const RuleVariadicCollectionSum&>(bench.rule());
  ASSERT_EQ(rule.nbNodes(), 2);
  EXPECT_EQ(rule.node(0), decisionNode(0));
  EXPECT_EQ(rule.node(1), decisionNode(1));
  // Term 1 is the array's operand 2: element 2 switches it on.
  EXPECT_EQ(rule.position(1), 2u);
  EXPECT_EQ(rule.watchedElement(1), 2);
  EXPECT_EQ(rule.currentSum(bench.dag), 9);
  EXPECT_TRUE(rule.isTermOff(bench.dag, 0));
  EXPECT_FALSE(rule.isTermOff(bench.dag, 1));
}

TEST(RuleVariadicCollectionSum, AllFloatOnlyWhenEveryTermIsAFloat) {
  // The whole constant 3 does not spoil the answer, since a constant is no term. The collection is
  // empty here: the answer depends on the kinds of the terms and not on which are on.
  EXPECT_TRUE(Bench(ModelShape{false, 2, {kFloat, kFloat}, {{0}, {-1, 3}, {1}}}, {0, 0}, {}).makeRule()->allFloat());
  EXPECT_FALSE(Bench(ModelShape{false, 2, {kFloat, kInt}, {{0}, {1}}}, {0, 0}, {}).makeRule()->allFloat());
}

// --- The mixed form.

TEST(RuleMixedContainsSum, ReadsItsTermsFromTheProducts) {
  // Term 0 is 2 * contains(C, 1) * x0 and term 1 is 3 * contains(C, 3) * x1, with the operands of
  // the second product swapped. Members {3, 1} switch both on.
  ModelShape m{true, 4, {kInt, kInt}, {}, {{0, 1, 2, 1, false}, {1, 3, 3, 1, true}}, true};
  Bench bench(m, {4, 5}, {3, 1});
  bench.start();
  const auto& rule = static_cast<const RuleMixedContainsSum&>(bench.rule());
  EXPECT_EQ(rule.type(), RuleType::MixedContainsSum);
  ASSERT_EQ(rule.nbTerms(), 2u);
  EXPECT_EQ(rule.node(0), decisionNode(0));
  EXPECT_EQ(rule.node(1), decisionNode(1));
  EXPECT_EQ(rule.coefficient(0), 2);
  EXPECT_EQ(rule.coefficient(1), 3);
  EXPECT_TRUE(rule.watchesElements());
  ASSERT_EQ(rule.nbWatchedCollections(), 2);
  EXPECT_EQ(rule.watchedCollection(1), kCollection);
  EXPECT_EQ(rule.watchedElement(0), 1);
  EXPECT_EQ(rule.watchedElement(1), 3);
  EXPECT_EQ(rule.currentSum(bench.dag), 2 * 4 + 3 * 5);
  // Element 1 is gone, which leaves 3 * 5 = 15.
  bench.setMembers({3});
  EXPECT_TRUE(rule.isTermOff(bench.dag, 0));
  EXPECT_EQ(rule.currentSum(bench.dag), 15);
  EXPECT_FALSE(rule.otherTermOn(bench.dag, 1));
  EXPECT_TRUE(rule.otherTermOn(bench.dag, 0));
  // A decision leads to the terms it stands in, and the collection to the terms that test one of
  // its elements, here both.
  EXPECT_EQ(rule.termsOf(decisionNode(1)), std::vector<std::uint32_t>{1});
  EXPECT_EQ(rule.termsOf(kCollection), (std::vector<std::uint32_t>{0, 1}));
}

TEST(RuleMixedContainsSum, ProductFactorAndSumWeightMultiply) {
  // Weight 3 and factor 2 give the coefficient 6: the sum is 6 at x0 = 1 and 18 at x0 = 3.
  ModelShape m{false, 4, {kInt}, {}, {{0, 2, 3, 2}}, true};
  Bench bench(m, {1}, {2});
  bench.start();
  EXPECT_EQ(bench.rule().coefficient(0), 6);
  EXPECT_EQ(bench.rule().currentSum(bench.dag), 6);
  // The increment from the committed sum counts the factor once.
  bench.dag.setScalarValue(decisionNode(0), 3);
  EXPECT_EQ(bench.rule().currentSum(bench.dag), 18);
}

// A term whose constant lies outside [0, domain size) is never on: it is
// not watched and the repair never moves its decision.
TEST(RuleMixedContainsSum, ConstantOutsideTheDomainIsNeverOn) {
  // The values lie just below the domain, at its end, past it, and beyond any 64-bit integer, so
  // the range must be checked on the double before it is turned into an index.
  for (const double element : {-1.0, 4.0, 5.0, 1e30}) {
    SCOPED_TRACE(element);
    // x0 sits in the out-of-domain term, x1 in a term on element 1.
    ModelShape m{false, 4, {kInt, kInt}, {}, {{0, element}, {1, 1}}, false, 6, 10};
    // The collection holds the whole domain, so only the range of the constant can keep term 0
    // off. The sum is x1 = 2, which is 4 short of the lower bound, and x1 goes to 6.
    Bench bench(m, {5, 2}, {0, 1, 2, 3});
    bench.start();
    const RuleCollectionSum& rule = bench.rule();
    EXPECT_TRUE(rule.isTermOff(bench.dag, 0));
    ASSERT_EQ(rule.nbWatchedCollections(), 1);
    EXPECT_EQ(rule.watchedElement(0), 1);
    EXPECT_EQ(bench.fixedFields->elementWatchersOf(kCollection, 1).size(), 1u);
    EXPECT_EQ(rule.currentSum(bench.dag), 2);
    // Below its lower bound: only x1 may move.
    EXPECT_EQ(bench.propagate(), RuleStatus::Holds);
    EXPECT_EQ(bench.x(0), 5);
    EXPECT_EQ(bench.x(1), 6);
  }
}

// With few changed decisions the sum starts from the committed one; with
// many it is recomputed. Both agree with the sum computed from scratch.
TEST(RuleMixedContainsSum, IncrementalSumMatchesTheFullOne) {
  // Twenty terms over five decisions, four terms each. Elements run from 0 to 6 over a domain of
  // 6, so terms 6 and 13 lie outside it and must add nothing in either way of summing.
  ModelShape m{false, 6, {kInt, kInt, kInt, kInt, kInt}, {}, {}, true};
  std::mt19937 gen(5);
  for (std::uint32_t t = 0; t < 20; ++t) {
    // The values in a braced list are evaluated from left to right, so the two draws come in a
    // fixed order and the seed gives the same weights and factors each time.
    m.terms.push_back({t % 5, static_cast<double>(t % 7), static_cast<double>(1 + gen() % 3),
                       static_cast<double>(1 + gen() % 2), t % 2 == 0});
  }
  Bench bench(m, {1, 2, 3, 4, 5}, {0, 2, 4});
  bench.start();
  const auto& rule = static_cast<const RuleMixedContainsSum&>(bench.rule());
  EXPECT_EQ(rule.currentSum(bench.dag), bench.bruteSum());
  bench.dag.setScalarValue(decisionNode(2), 7);  // 8 x 1 < 20: incremental
  EXPECT_EQ(rule.currentSum(bench.dag), bench.bruteSum());
  EXPECT_EQ(rule.fullSum(bench.dag), bench.bruteSum());
  // With x2 already changed, this decision and the set below bring the changed nodes to three.
  bench.dag.setScalarValue(decisionNode(0), 0);
  bench.dag.addSetElement(kCollection, 1);  // 8 x 3 >= 20: full
  EXPECT_EQ(rule.currentSum(bench.dag), bench.bruteSum());
  // Back to the committed values, so that the next change is the only one the sum has to account
  // for.
  bench.dag.rollback();
  bench.dag.addSetElement(kCollection, 5);  // a collection change alone
  EXPECT_EQ(rule.currentSum(bench.dag), bench.bruteSum());
}

// --- The repair.

struct RepairCase {
  std::string name;
  ModelShape shape;
  std::vector<double> committed;
  std::vector<std::int64_t> members;
  bool floatsAllowed;
  RuleStatus status;
  // Left empty where more than one result is right: the decisions are then not compared, only the
  // sum and its bounds.
  std::vector<double> after;  // the decisions' tentative values afterwards
};

// Worked through: in the first case the sum is x0 = 0, short by 2.5, which an integer rounds up to
// 3; x1 is off and keeps 4. In the second the sum is 2 * 4 = 8, 5 over its bound; 5 / 2 rounds up
// to 3, so x0 falls to 1 and the sum to 2. In the last, steps of 2 go from 2 to 4 and miss 3.
TEST(RuleCollectionSumRepair, Cases) {
  // LeftAlone and Failed are told apart: the first is for an all-float rule when floats may not
  // move, the second for a sum that could not be brought within its bounds. Both leave the
  // decisions as they were.
  const std::vector<RepairCase> cases = {
      {"below its lower bound, whole steps", {false, 3, {kInt, kInt}, {{0}, {1}}, {}, false, 2.5, 10},
       {0, 4}, {0}, true, RuleStatus::Holds, {3, 4}},
      {"above its upper bound", {false, 3, {kInt, kInt}, {}, {{0, 0, 1, 2}, {1, 2}}, false, -10, 3},
       {4, 8}, {0}, true, RuleStatus::Holds, {1, 8}},
      {"clamped at a bound, the rest from the next term", {false, 2, {kInt, kInt}, {{0}, {1}}, {}, false, 0, 4},
       {3, 3}, {0, 1}, true, RuleStatus::Holds, {}},
      {"all float, floats not allowed", {false, 2, {kFloat, kFloat}, {{0}, {1}}, {}, false, 2.5, 10},
       {0, 0}, {0}, false, RuleStatus::LeftAlone, {0, 0}},
      {"all float, floats allowed", {false, 2, {kFloat, kFloat}, {{0}, {1}}, {}, false, 2.5, 10},
       {0, 0}, {0}, true, RuleStatus::Holds, {2.5, 0}},
      {"an integer beside floats not allowed", {false, 2, {kFloat, kInt}, {{0}, {1}}, {}, false, 2.5, 10},
       {0, 0}, {0, 1}, false, RuleStatus::Holds, {0, 3}},
      {"nothing on", {false, 3, {kInt, kInt}, {{0}, {1}}, {}, false, 1, 10},
       {0, 0}, {2}, true, RuleStatus::Failed, {0, 0}},
      {"not enough room", {false, 2, {Decision{kind::kInteger, 0, 2}, kBool}, {{0}, {1}}, {}, false, 5, 10},
       {0, 0}, {0, 1}, true, RuleStatus::Failed, {0, 0}},
      {"within its bounds", {false, 2, {kInt, kInt}, {{0}, {1}}, {}, false, 0, 10},
       {3, 4}, {0, 1}, true, RuleStatus::Holds, {3, 4}},
      {"whole steps overshoot a narrow range", {false, 2, {kInt}, {}, {{0, 0, 1, 2}}, false, 3, 3},
       {0}, {0}, true, RuleStatus::Failed, {0}},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name + ": " + describe(c.shape));
    Bench bench(c.shape, c.committed, c.members, c.floatsAllowed);
    bench.start();
    // Saved because a sum already within its bounds must not draw a random number, which would
    // change the later choices of a run for no gain.
    const std::uint32_t state = bench.random.state();
    const std::vector<std::int64_t> members = bench.members();
    const RuleStatus status = bench.propagate();
    EXPECT_EQ(status, c.status);
    // The repair moves decisions only, never the content of the collection.
    EXPECT_EQ(bench.members(), members);
    if (!c.after.empty()) {
      EXPECT_EQ(bench.decisions(), c.after);
    }
    if (status == RuleStatus::Holds) {
      EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
      EXPECT_GE(bench.bruteSum(), c.shape.lb);
      EXPECT_LE(bench.bruteSum(), c.shape.ub);
    }
    if (c.name == "within its bounds") {
      EXPECT_EQ(bench.random.state(), state);
    }
  }
}

// x0 also stands in a second rule that sits at its upper bound: the first
// rule raises x1 instead, and x0 only when x1 cannot rise.
TEST(RuleCollectionSumRepair, SparesAnotherRuleAtItsBound) {
  for (const double x1Max : {10.0, 0.0}) {
    SCOPED_TRACE(x1Max);
    ModelShape m{false, 3, {kInt, Decision{kind::kInteger, 0, x1Max}}, {}, {{0, 0}, {1, 1}}, false, 3, 10};
    // The second sum is x0 alone with an upper bound of 1, and x0 is already 1. The main sum is 1
    // and needs 2 more.
    m.otherTerms = {{0, 0}};
    m.otherUb = 1;
    Bench bench(m, {1, 0}, {0, 1});
    std::vector<std::unique_ptr<Rule>> others;
    // This rule is told it has only an upper bound, so lowering x0 would not count against it.
    others.push_back(std::make_unique<RuleMixedContainsSum>(bench.model.otherSumNode, bench.kernel, false, true));
    bench.start(std::move(others));
    EXPECT_EQ(bench.rule(1).currentSum(bench.dag), 1);
    EXPECT_EQ(bench.propagate(), RuleStatus::Holds);
    if (x1Max > 0) {
      EXPECT_EQ(bench.decisions(), (std::vector<double>{1, 2}));
    } else {
      // Sparing is a preference and not a rule: x0 rises to 3 even though this takes the other sum
      // over its bound of 1.
      EXPECT_EQ(bench.decisions(), (std::vector<double>{3, 0}));
    }
  }
}

// The other rule leaves x0 room for 1 of the 3 missing: pass 1 moves it by
// 1, and with nothing else to move the last pass pushes it the rest of the
// way.
TEST(RuleCollectionSumRepair, TopsUpAMoveHeldBack) {
  ModelShape m{false, 2, {kInt}, {}, {{0, 0}}, false, 3, 10};
  m.otherTerms = {{0, 0}};
  m.otherUb = 1;
  Bench bench(m, {0}, {0});
  std::vector<std::unique_ptr<Rule>> others;
  others.push_back(std::make_unique<RuleMixedContainsSum>(bench.model.otherSumNode, bench.kernel, false, true));
  bench.start(std::move(others));
  EXPECT_EQ(bench.propagate(), RuleStatus::Holds);
  // The other sum is now 3, above its bound of 1: the rule's own bounds come first.
  EXPECT_EQ(bench.x(0), 3);
}

// A decision standing in two terms that are on moves the sum by both
// coefficients: the repair counts that, and fails rather than write a
// change that leaves the sum out of its bounds.
TEST(RuleCollectionSumRepair, DecisionInTwoTermsCountsTwice) {
  for (const double ub : {10.0, 5.0}) {
    SCOPED_TRACE(ub);
    // Both terms are on, so x0 counts with 1 + 1 = 2. The sum is 4 short; raising x0 by 4 brings
    // it to 8, which fits under 10 but not under 5.
    ModelShape m{false, 2, {kInt}, {}, {{0, 0}, {0, 1}}, false, 4, ub};
    Bench bench(m, {0}, {0, 1});
    bench.start();
    const RuleStatus status = bench.propagate();
    if (ub == 10) {
      EXPECT_EQ(status, RuleStatus::Holds);
      EXPECT_EQ(bench.x(0), 4);
      EXPECT_EQ(bench.rule().currentSum(bench.dag), 8);
    } else {
      EXPECT_EQ(status, RuleStatus::Failed);
      EXPECT_EQ(bench.x(0), 0);
    }
  }
}

// An undefined sum tells no direction: the rule fails and writes nothing.
TEST(RuleCollectionSumRepair, UndefinedSumFails) {
  // The bounds would hold at 1 + 1 = 2; only the undefined value makes the rule unsatisfied.
  // Comparisons with NaN are false, so the check has to ask whether the sum is inside its bounds,
  // not whether it is outside.
  ModelShape m{false, 2, {kFloat, kFloat}, {{0}, {1}}, {}, false, 0, 10};
  Bench bench(m, {1, 1}, {0, 1});
  bench.start();
  bench.dag.setScalarValue(decisionNode(0), std::nan(""));
  EXPECT_FALSE(bench.rule().isSatisfied(*bench.network));
  EXPECT_EQ(bench.propagate(), RuleStatus::Failed);
  EXPECT_EQ(bench.x(1), 1);
}

// Rules are queued through the elements they watch: adding an element that
// switches a term on queues the mixed rule, any change of the collection
// queues the variadic one; the evaluation's propagation repairs both.
TEST(RuleCollectionSumRepair, CollectionChangesQueueTheRules) {
  for (const bool variadic : {false, true}) {
    SCOPED_TRACE(variadic ? "variadic" : "mixed");
    ModelShape m{false, 3, {kInt, kInt}, {}, {}, false, 0, 3};
    if (variadic) m.operands = {{0}, {1}};
    else m.terms = {{0, 0}, {1, 1}, {1, 7}};
    // Starts at x0 = 1 with x1 = 5 switched off, so the sum is 1 under a bound of 3. In the mixed
    // form x1 also stands in a term on element 7, outside the domain of 3, which must get no
    // watcher.
    Bench bench(m, {1, 5}, {0});
    bench.start();
    // The variadic rule watches the collection as a whole, the mixed rule only single elements, so
    // each form shows up in just one of the two tables.
    EXPECT_EQ(bench.fixedFields->collectionWatchersOf(kCollection).size(), variadic ? 1u : 0u);
    EXPECT_EQ(bench.fixedFields->elementWatchersOf(kCollection, 1).size(), variadic ? 0u : 1u);
    EXPECT_TRUE(bench.fixedFields->elementWatchersOf(kCollection, 7).empty());
    // Element 2 switches no term on: only the variadic rule is queued.
    bench.dag.addSetElement(kCollection, 2);
    bench.dag.evaluateUpToLevel({bench.kernel.nbPriorities, false});
    EXPECT_EQ(bench.network->totalNbPropagatedRules(), variadic ? 1 : 0);
    // Drops element 2, so that the next evaluation starts from the committed content again.
    bench.dag.rollback();
    // Switches x1 on: 1 + 5 = 6 is 3 over the bound. Lowering x1 alone to 2 would do, but other
    // splits are as good, so only the sum is checked.
    bench.dag.addSetElement(kCollection, 1);
    EXPECT_FALSE(bench.rule().isSatisfied(*bench.network));
    bench.dag.evaluateUpToLevel({bench.kernel.nbPriorities, false});
    EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
    EXPECT_EQ(bench.network->totalNbFailures(), 0);
    EXPECT_LE(bench.bruteSum(), 3);
    // The repaired values become the committed ones, and the sum must still agree when it starts
    // from them.
    bench.dag.commit();
    EXPECT_EQ(bench.rule().currentSum(bench.dag), bench.bruteSum());
  }
}

// The watcher tables exist only while (collections) x (largest domain) is
// below the limit and collection rules are enabled.
TEST(RuleCollectionSumWatchers, BuiltOnlyWhileCollectionRulesAreAllowed) {
  struct Case {
    bool enabled;
    std::int32_t limit;
    bool allowed;
  };
  // One collection over a domain of 4 makes the size 4. A limit of 5 lets the tables be built and
  // 4 does not, as the size must be strictly below it; -1 sets no limit, and a disabled switch
  // wins over a large one.
  for (const Case c : {Case{true, 5, true}, Case{true, 4, false}, Case{false, 100, false}, Case{true, -1, true}}) {
    SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.limit));
    ModelShape m{false, 4, {kInt, kInt}, {}, {{0, 0}, {1, 1}}, false, 0, 3};
    Bench bench(m, {1, 5}, {0});
    // Set before start(), which builds the fixed fields from the parameters.
    bench.parameters.ruleCollectionEnabled = c.enabled;
    bench.parameters.maxRuleCollectionSize = c.limit;
    bench.start();
    EXPECT_EQ(bench.fixedFields->collectionRulesAllowed(), c.allowed);
    EXPECT_EQ(bench.fixedFields->elementWatchersOf(kCollection, 1).size(), c.allowed ? 1u : 0u);
  }
}

// --- Oracle: random small models, random moves, the repair checked
// against the sum computed from scratch.

struct RandomInstance {
  ModelShape shape;
  std::vector<double> committed;
  std::vector<std::int64_t> members;
};

// Draws a whole value from lo to hi, both included: for [-3, 1] the remainder is 0 to 4. The
// bounds must be whole with hi not below lo; equal bounds give lo.
double drawValue(std::mt19937& gen, const Decision& d) {
  return d.lo + static_cast<double>(gen() % static_cast<std::uint32_t>(d.hi - d.lo + 1));
}

std::vector<std::int64_t> drawMembers(std::mt19937& gen, std::uint32_t domain) {
  std::vector<std::int64_t> values;
  for (std::uint32_t v = 0; v < domain; ++v) values.push_back(v);
  // Shuffling the domain and keeping a prefix gives distinct members in random order, from none to
  // the whole domain. How shuffle uses the generator is up to the standard library, so the drawn
  // instances may differ between platforms.
  std::shuffle(values.begin(), values.end(), gen);
  values.resize(gen() % (domain + 1));
  return values;
}

// Ranges are kept small so that sums often land near their bounds and both repairs and failures
// turn up. All drawn values are whole, which lets the sums be compared exactly.
RandomInstance drawInstance(std::mt19937& gen) {
  RandomInstance r;
  ModelShape& m = r.shape;
  m.list = gen() % 2 == 0;
  m.domain = 1 + gen() % 6;
  const std::uint32_t nbDecisions = 2 + gen() % 4;
  for (std::uint32_t i = 0; i < nbDecisions; ++i) {
    if (gen() % 3 == 0) {
      m.decisions.push_back(kBool);
    } else {
      const double lo = -3.0 + static_cast<double>(gen() % 6);
      // A width of 0 is possible, which gives a decision that has no room to move.
      m.decisions.push_back({kind::kInteger, lo, lo + static_cast<double>(gen() % 7)});
    }
  }
  // The domain is at least 1, so this branch fills at least one operand and the shape is variadic;
  // otherwise the operands stay empty and the shape is mixed.
  if (gen() % 2 == 0) {
    for (std::uint32_t v = 0; v < m.domain; ++v) {
      // The remainder is made signed before 3 is subtracted; unsigned, 0 - 3 would wrap to a huge
      // number. The constants run from -3 to 3.
      if (gen() % 4 == 0) m.operands.push_back({-1, static_cast<double>(static_cast<int>(gen() % 7) - 3)});
      else m.operands.push_back({static_cast<int>(gen() % nbDecisions)});
    }
  } else {
    m.weighted = gen() % 2 == 0;
    // From 2 to 17 terms, so that one changed node can lead to either way of summing: 8 x 1 is
    // below 17 but not below 2.
    const std::uint32_t nbTerms = 2 + gen() % 16;
    constexpr double kWeights[] = {-2, -1, 1, 2, 3};
    constexpr double kFactors[] = {-1, 1, 1, 2};
    for (std::uint32_t t = 0; t < nbTerms; ++t) {
      // Elements run from -1 to domain + 1. For a domain of 4 that is -1 to 5, where -1, 4 and 5
      // lie outside and their terms must stay off.
      m.terms.push_back({static_cast<std::uint32_t>(gen() % nbDecisions),
                         static_cast<double>(static_cast<int>(gen() % (m.domain + 3)) - 1), kWeights[gen() % 5],
                         kFactors[gen() % 4], gen() % 2 == 0});
    }
  }
  const double centre = static_cast<double>(static_cast<int>(gen() % 13) - 6);
  // Each bound is open in about one of five models and otherwise at most 3 from the centre. When
  // both distances are 0 the sum must hit a single value.
  m.lb = gen() % 5 == 0 ? -testing_engine::kInf : centre - static_cast<double>(gen() % 4);
  m.ub = gen() % 5 == 0 ? testing_engine::kInf : centre + static_cast<double>(gen() % 4);
  // Half the models hold a second mixed sum over the same decisions, whose
  // rule the repair tries to spare.
  if (gen() % 2 == 0) {
    const std::uint32_t nbOther = 1 + gen() % 4;
    for (std::uint32_t t = 0; t < nbOther; ++t) {
      // Elements stay within the domain here, unlike in the main sum. Negative factors make the
      // second rule resist a move in the opposite direction.
      m.otherTerms.push_back({static_cast<std::uint32_t>(gen() % nbDecisions),
                              static_cast<double>(gen() % m.domain), 1, gen() % 3 == 0 ? -1.0 : 1.0});
    }
    const double otherCentre = static_cast<double>(static_cast<int>(gen() % 9) - 4);
    m.otherLb = otherCentre - static_cast<double>(gen() % 3);
    m.otherUb = otherCentre + static_cast<double>(gen() % 3);
  }
  for (const Decision& d : m.decisions) r.committed.push_back(drawValue(gen, d));
  r.members = drawMembers(gen, m.domain);
  return r;
}

template <class T>
std::string listText(const std::vector<T>& values) {
  std::ostringstream out;
  for (const T& v : values) out << " " << v;
  return out.str();
}

TEST(RuleCollectionSumOracle, RepairKeepsTheSumWithinItsBounds) {
  std::mt19937 gen(20261219);
  // Counted so that the end of the test can tell whether the drawn models were hard enough to
  // exercise both outcomes.
  int repaired = 0;  // out of bounds, then brought back
  int failed = 0;
  for (int instance = 0; instance < 400; ++instance) {
    const RandomInstance r = drawInstance(gen);
    SCOPED_TRACE("instance " + std::to_string(instance) + ": " + describe(r.shape) + "; committed" +
                 listText(r.committed) + "; members" + listText(r.members));
    Bench bench(r.shape, r.committed, r.members);
    std::vector<std::unique_ptr<Rule>> others;
    if (!r.shape.otherTerms.empty()) {
      // The second rule may be told of both bounds, one or none, so sparing is tried in each
      // combination.
      const bool otherHasLower = gen() % 2 == 0;
      const bool otherHasUpper = gen() % 2 == 0;
      others.push_back(std::make_unique<RuleMixedContainsSum>(bench.model.otherSumNode, bench.kernel,
                                                              otherHasLower, otherHasUpper));
    }
    bench.start(std::move(others));
    const RuleCollectionSum& rule = bench.rule();
    // Null for the variadic form, which skips the checks that only the mixed rule offers.
    const auto* mixed = dynamic_cast<const RuleMixedContainsSum*>(&rule);
    for (int moveIndex = 0; moveIndex < 5; ++moveIndex) {
      // Nothing is tentative at this point, since each move ends in a rollback or a commit, so
      // these are the values a rollback has to restore.
      const std::vector<double> committed = bench.decisions();
      const std::vector<std::int64_t> committedMembers = bench.members();
      // The move: a new content now and then, and up to two decisions.
      if (gen() % 2 == 0) bench.setMembers(drawMembers(gen, r.shape.domain));
      const std::uint32_t nbChanged = gen() % 3;
      // The same decision may be drawn twice; the later value stays.
      for (std::uint32_t j = 0; j < nbChanged; ++j) {
        const auto i = static_cast<std::uint32_t>(gen() % r.shape.decisions.size());
        bench.dag.setScalarValue(decisionNode(i), drawValue(gen, r.shape.decisions[i]));
      }
      const std::vector<double> before = bench.decisions();
      const std::vector<std::int64_t> members = bench.members();
      SCOPED_TRACE("move " + std::to_string(moveIndex) + ": decisions" + listText(before) + "; members" +
                   listText(members));
      // Exact comparison is right here: decisions, weights and factors are small whole numbers,
      // which doubles add and multiply without rounding.
      ASSERT_EQ(rule.currentSum(bench.dag), bench.bruteSum());
      if (mixed != nullptr) {
        ASSERT_EQ(mixed->fullSum(bench.dag), bench.bruteSum());
      }
      const double sumBefore = bench.bruteSum();
      const bool violated = !(r.shape.lb <= sumBefore && sumBefore <= r.shape.ub);
      const RuleStatus status = rule.propagate(*bench.network);
      // Floats are allowed and the models hold no float decision, so the rule has no ground to
      // stand aside.
      ASSERT_NE(status, RuleStatus::LeftAlone);
      EXPECT_EQ(bench.members(), members);
      ASSERT_EQ(rule.currentSum(bench.dag), bench.bruteSum());
      if (status == RuleStatus::Holds) {
        // A repair counts only if the sum was out of bounds before. If it was not, the rule must
        // leave the decisions as the move left them.
        if (violated) ++repaired;
        else EXPECT_EQ(bench.decisions(), before);
        EXPECT_TRUE(rule.isSatisfied(*bench.network));
        EXPECT_GE(bench.bruteSum(), r.shape.lb);
        EXPECT_LE(bench.bruteSum(), r.shape.ub);
        // A repaired decision must stay within its own bounds and stay whole, also where the
        // missing amount is not a multiple of its coefficient.
        for (std::uint32_t i = 0; i < r.shape.decisions.size(); ++i) {
          EXPECT_GE(bench.x(i), r.shape.decisions[i].lo);
          EXPECT_LE(bench.x(i), r.shape.decisions[i].hi);
          EXPECT_EQ(bench.x(i), std::trunc(bench.x(i)));
        }
      } else {
        ++failed;
        // A failed repair must leave no partial change behind.
        EXPECT_EQ(bench.decisions(), before);
      }
      // A move is committed even after a failed repair, so later moves can also start from a
      // committed sum that is out of bounds.
      if (gen() % 2 == 0) {
        bench.dag.rollback();
        EXPECT_EQ(bench.decisions(), committed);
        EXPECT_EQ(bench.members(), committedMembers);
      } else {
        bench.dag.commit();
        // Only the mixed form can be compared with its node: the variadic model's sum node adds
        // the whole array, whatever the members are.
        if (mixed != nullptr) {
          EXPECT_EQ(bench.dag.value(bench.model.sumNode), bench.bruteSum());
        }
      }
      ASSERT_EQ(rule.currentSum(bench.dag), bench.bruteSum());
      if (!r.shape.otherTerms.empty()) {
        const auto& other = static_cast<const RuleMixedContainsSum&>(bench.rule(1));
        // The test does not propagate the second rule, yet its sum must follow the decisions moved
        // by the first one, and each rollback and commit.
        ASSERT_EQ(other.currentSum(bench.dag), other.fullSum(bench.dag));
      }
    }
  }
  // Both outcomes occur.
  EXPECT_GT(repaired, 100);
  EXPECT_GT(failed, 20);
}

}  // namespace rule_collection_sum_test
}  // namespace vorlan
