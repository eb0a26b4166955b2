/*
 * Builds small constraint graphs by hand, runs InOutValueFinder over them, and checks which values
 * of a set or list it fixed in or out and whether the constraint left the graph. Graph makes the
 * nodes, Scene prepares one collection with the element a lambda reads, and runFinder runs the
 * finder and turns the changed graph into an Outcome that the tests compare with hand-worked
 * answers. The last part draws random instances and compares the finder with a brute-force check
 * over every subset of the universe. Node handles and indices from before a run may be stale after
 * it, so results are read by model index.
 */
#include "presolve/actions/finders/InOutValueFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace in_out_value_finder_test {

using Values = std::vector<std::int64_t>;

// The model index that finds the collection again after the removal
// renumbered the graph.
constexpr std::uint32_t kCollectionTag = 7;

// How a quantified constraint is written: for every element
// fun_and(C, L), fun_and(C, L) = 1, fun_and(C, L) != 0, not(fun_or(C, L')),
// not(fun_or(C, L')) = 1, not(fun_or(C, L')) != 0, fun_or(C, L') = 0,
// fun_or(C, L') != 1, where L' negates the body; for no element the same
// with fun_and and fun_or exchanged and L and L' exchanged.
enum class Form { And, AndIsOne, AndIsNotZero, NotOr, NotOrIsOne, NotOrIsNotZero, OrIsZero, OrIsNotOne };
// randomInstance picks from this array with an index from 0 to 7, so a new form needs an entry
// here and a wider pick there. The order follows the enum, which makes the number that
// Instance::text() prints for a form also its position here.
constexpr Form kForms[] = {Form::And,     Form::AndIsOne,       Form::AndIsNotZero, Form::NotOr,
                           Form::NotOrIsOne, Form::NotOrIsNotZero, Form::OrIsZero,  Form::OrIsNotOne};

// Owns the dag and offers one short builder per node shape, so a test reads close to the formula
// it states. Builders only create nodes; a formula takes effect as a constraint when its root is
// passed to require().
struct Graph {
  PDag dag;

  // Operands are attached in the order given, and that order carries meaning: the array precedes
  // its indices, the lambda argument precedes the body, and the left side of a comparison precedes
  // the right.
  PNode add(NodeKind k, SubValueType s, std::initializer_list<PNode> operands) {
    const PNode n = dag.addNode(k, s);
    for (PNode x : operands) n.addOperand(x);
    return n;
  }

  // A list or set decision over 0 .. n - 1.
  PNode collection(NodeKind k, std::int64_t n) {
    const PNode c = add(k, subvalue::kInt, {});
    c.setFailable(false);
    // The universe size is written twice, to the node's data set and to its domain, and both must
    // be the same n. The casts rely on k being a set or list kind, whose data set and domain have
    // these types.
    static_cast<DomainSizeDataSet*>(c.dataSet())->domainSize = n;
    static_cast<DecisionCollectionDomain*>(c.domain())->init(n);
    dag.setModelIndex(c.index, kCollectionTag);
    return c;
  }

  // Entries are stored as double coefficients whatever s is; s alone tells whether the table
  // counts as integer or floating. Tests use this to offer the same numbers under both types.
  PNode table(const std::vector<double>& values, SubValueType s = subvalue::kInt) {
    const PNode a = add(kind::kConstArray, s, {});
    a.setFailable(false);
    for (double v : values) a.addCoefficient(v);
    return a;
  }

  // A whole number becomes an integer constant even when it is compared with a table of doubles:
  // constant(2) is an integer node, constant(2.5) a float node.
  PNode constant(double v) {
    if (v == std::floor(v)) return dag.addIntConstant(static_cast<std::int64_t>(v));
    return dag.addFloatConstant(v);
  }

  // Each call makes a new argument node. The node given to lambda() must be the same one the body
  // reads, or the body does not depend on the lambda's argument.
  PNode argument() { return add(kind::kFunArg, subvalue::kInt, {}); }
  // Takes its value type from the array, so an access to a float table is itself a float node.
  // More than one index may be given, which one test uses to build an access with a second index.
  PNode at(PNode array, std::initializer_list<PNode> indices) {
    const PNode n = add(kind::kAt, array.subValueType(), {array});
    for (PNode i : indices) n.addOperand(i);
    return n;
  }
  PNode lambda(PNode argument, PNode body) { return add(kind::kFunction, body.subValueType(), {argument, body}); }
  PNode negation(PNode x) { return add(kind::kNot, subvalue::kBool, {x}); }
  PNode compare(NodeKind k, PNode a, PNode b) { return add(k, subvalue::kBool, {a, b}); }
  PNode count(PNode x) { return add(kind::kCount, subvalue::kInt, {x}); }
  // range(0, count(list)): the positions of a list.
  PNode positions(PNode list) { return add(kind::kRange, subvalue::kInt, {constant(0), count(list)}); }

  // The quantified constraint over `over` (a collection or the positions
  // of a list) with the lambda argument and the body built on it.
  PNode quantified(PNode over, PNode argument, PNode body, bool every, Form form) {
    const bool conjunctionForm = form == Form::And || form == Form::AndIsOne || form == Form::AndIsNotZero;
    // The two flags settle the spelling. With every = true and Form::NotOr the result is
    // not(fun_or(over, x => not(body))); with every = false and Form::NotOr the body stays as it
    // is, not(fun_or(over, x => body)).
    const NodeKind reduction = conjunctionForm ? kind::kFunAnd : kind::kFunOr;
    // Every element: the conjunction reads the body, the disjunction its
    // negation; no element: the other way round.
    const bool negated = conjunctionForm != every;
    const PNode lambda = this->lambda(argument, negated ? negation(body) : body);
    const PNode reduced = add(reduction, subvalue::kBool, {over, lambda});
    // Some forms write the constant on the left and others on the right, so the finder meets both
    // operand orders. Each form states that the quantifier holds; they differ in shape, not in
    // meaning.
    switch (form) {
      case Form::And: return reduced;
      case Form::AndIsOne: return compare(kind::kEq, reduced, constant(1));
      case Form::AndIsNotZero: return compare(kind::kNeq, constant(0), reduced);
      case Form::NotOr: return negation(reduced);
      case Form::NotOrIsOne: return compare(kind::kEq, constant(1), negation(reduced));
      case Form::NotOrIsNotZero: return compare(kind::kNeq, negation(reduced), constant(0));
      case Form::OrIsZero: return compare(kind::kEq, reduced, constant(0));
      case Form::OrIsNotOne: return compare(kind::kNeq, reduced, constant(1));
    }
    // Not reached for the listed forms, which return inside the switch; it gives the function a
    // value on the path after the switch.
    return reduced;
  }

  // Registers the root as a constraint, which is what makes its formula mandatory.
  // Outcome::constraints counts these registrations after the run, so one require() call gives a
  // count of 1 if the finder leaves it alone.
  PNode require(PNode root) {
    dag.addConstraint(root);
    return root;
  }
};

// What the run left: the collection's sure values, whether its domain
// became inconsistent, and how many constraints remain. A collection that
// can hold no value goes with the constraints that left it unused: all its
// values are then out.
struct Outcome {
  Values in;
  Values out;
  Values outInOrder;
  bool inconsistent = false;
  bool collectionRemoved = true;
  std::size_t constraints = 0;
};

// n matters only when the collection is gone after the run: values 0 .. n - 1 are then reported as
// out. With the default of 0 a vanished collection gives an empty out list, so a caller that can
// meet this case must pass the universe size.
Outcome runFinder(Graph& g, std::int64_t n = 0) {
  InOutValueFinder finder(g.dag);
  finder.run();
  Outcome o;
  o.constraints = g.dag.constraints().size();
  // Scans the whole graph for the tag, because the PNode handles of the builder may name other
  // nodes once the graph is renumbered. A second collection with the same tag would also match, so
  // a test with two collections must retag one.
  for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
    if (g.dag.modelIndex(i) != kCollectionTag) continue;
    const PNode c = g.dag.node(i);
    const auto& d = *static_cast<const DecisionCollectionDomain*>(c.domain());
    d.inOutValues(nullptr, &o.outInOrder);  // before the sorted read sorts them
    d.sortedInOutValues(&o.in, &o.out);
    // An empty domain means that no value of the collection satisfies what was recorded, for
    // example a set over 0 .. 3 that is required to hold 7. The in and out lists can still be
    // filled in that case.
    o.inconsistent = d.isEmpty();
    o.collectionRemoved = false;
  }
  if (o.collectionRemoved) {
    for (std::int64_t v = 0; v < n; ++v) o.out.push_back(v);
  }
  return o;
}

// Formats values for failure messages, as in [0, 4, 2]; an empty list gives [].
std::string valuesText(const Values& values) {
  std::ostringstream text;
  text << "[";
  for (std::size_t i = 0; i < values.size(); ++i) text << (i ? ", " : "") << values[i];
  return text.str() + "]";
}

// A set s over 0 .. 4 (or a list l, read by position) and a table c.
struct Scene {
  Graph g;
  PNode collection;
  PNode over;
  PNode argument;
  PNode element;

  // Keeps over and element matched. Read directly, the lambda ranges over the collection and its
  // argument is the element; read by position, it ranges over range(0, count(l)) and the element
  // is l[argument]. A body built on element therefore means the same thing in both spellings, and
  // mixing the two would test positions instead of values.
  Scene(NodeKind k, std::int64_t n, bool byPosition) {
    collection = g.collection(k, n);
    argument = g.argument();
    over = byPosition ? g.positions(collection) : collection;
    element = byPosition ? g.at(collection, {argument}) : argument;
  }
};

TEST(InOutValueFinderTest, ComplementListsTheRunsBelowAboveThenBetween) {
  struct Case {
    Values sorted;
    std::int64_t n;
    Values expected;
  };
  // With {1, 3} and n = 5 the value below 1 comes first (0), then the one above 3 (4), then the
  // gap (2). {2, 5, 9} with n = 7 has nothing above 9 inside the range, so 0, 1 is followed
  // directly by the gaps 3, 4, 6. Members outside the range, such as -1 or 7 in a range of 3,
  // exclude nothing, and n = 0 gives an empty result.
  const Case cases[] = {
      {{}, 3, {0, 1, 2}},       {{1, 3}, 5, {0, 4, 2}},   {{0, 1, 2}, 3, {}},      {{7}, 3, {0, 1, 2}},
      {{-1, 2}, 4, {3, 0, 1}}, {{2, 5, 9}, 7, {0, 1, 3, 4, 6}}, {{4}, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(complementInRange(c.sorted, c.n), c.expected) << valuesText(c.sorted) << " n = " << c.n;
  }
}

// fun_and(s, x => c[x]) and its variants, c = [1, 0, 1, 1, 0].
TEST(InOutValueFinderTest, TableFiltersExcludeTheValuesTheTableRefuses) {
  const std::vector<double> c{1, 0, 1, 1, 0};
  struct Case {
    const char* name;
    NodeKind kind;
    std::int64_t n;
    bool byPosition;
    bool every;
    Form form;
    std::function<PNode(Scene&)> body;  // null: c[x]
    Values out;
    // Whether the constraint should be gone afterwards: once the refused values are out, it holds
    // for whatever remains and says nothing more.
    bool removed;
  };
  // The default body, c[element] over an integer table. The vector is captured by reference and
  // must outlive the cases, which it does as a local of the same test.
  const auto access = [&c](Scene& s) { return s.g.at(s.g.table(c), {s.element}); };
  // c is zero at 1 and 4, so "every element" puts 1 and 4 out and "no element" puts 0, 2 and 3
  // out. With n = 3 only entries 1, 0, 1 are read and just value 1 goes. With n = 6 value 5 has no
  // entry, and the finder is expected to fix nothing at all and keep the constraint. The same
  // holds for a table of doubles, a second index and an index other than the element.
  const Case cases[] = {
      {"every element of a set", kind::kSet, 5, false, true, Form::And, nullptr, {1, 4}, true},
      {"no element of a set", kind::kSet, 5, false, false, Form::NotOr, nullptr, {0, 2, 3}, true},
      {"every element, = 1", kind::kSet, 5, false, true, Form::AndIsOne, nullptr, {1, 4}, true},
      {"every element, fun_or of the negation = 0", kind::kSet, 5, false, true, Form::OrIsZero, nullptr, {1, 4},
       true},
      {"no element, fun_and of the negation != 0", kind::kSet, 5, false, false, Form::AndIsNotZero, nullptr,
       {0, 2, 3}, true},
      {"every element of a list by position", kind::kList, 5, true, true, Form::And, nullptr, {1, 4}, true},
      {"no element of a list by position, != 1", kind::kList, 5, true, false, Form::OrIsNotOne, nullptr, {0, 2, 3},
       true},
      {"every element of a list directly", kind::kList, 5, false, true, Form::NotOrIsNotZero, nullptr, {1, 4}, true},
      {"a universe larger than the table", kind::kSet, 6, false, true, Form::And, nullptr, {}, false},
      {"a smaller universe reads a prefix", kind::kSet, 3, false, true, Form::And, nullptr, {1}, true},
      {"a table of doubles", kind::kSet, 5, false, true, Form::And,
       [&c](Scene& s) { return s.g.at(s.g.table(c, subvalue::kFloat), {s.element}); }, {}, false},
      {"a second index that is a decision", kind::kSet, 5, false, true, Form::And,
       [&c](Scene& s) { return s.g.at(s.g.table(c), {s.element, s.g.add(kind::kInteger, subvalue::kInt, {})}); }, {},
       false},
      {"an index that is not the element", kind::kSet, 5, false, true, Form::And,
       [&c](Scene& s) { return s.g.at(s.g.table(c), {s.g.add(kind::kInteger, subvalue::kInt, {})}); }, {}, false},
  };
  for (const Case& k : cases) {
    Scene s(k.kind, k.n, k.byPosition);
    const PNode body = k.body ? k.body(s) : access(s);
    s.g.require(s.g.quantified(s.over, s.argument, body, k.every, k.form));
    const Outcome o = runFinder(s.g);
    EXPECT_EQ(o.out, k.out) << k.name;
    // A quantifier over the elements limits what may be in the collection but never forces a value
    // into it, since the empty collection satisfies both "every" and "no element".
    EXPECT_TRUE(o.in.empty()) << k.name;
    EXPECT_EQ(o.constraints, k.removed ? 0u : 1u) << k.name;
  }
}

// A quantified constraint that is neither a constraint nor a node fixed to
// true says nothing; one that cannot fail and is fixed to true does.
TEST(InOutValueFinderTest, OnlyARequiredQuantifierIsUsed) {
  struct Case {
    const char* name;
    bool fixedToTrue;
    Values out;
  };
  for (const Case& k : {Case{"an operand of an or", false, {}}, Case{"fixed to true", true, {1, 4}}}) {
    Scene s(kind::kSet, 5, false);
    const PNode all =
        s.g.quantified(s.over, s.argument, s.g.at(s.g.table({1, 0, 1, 1, 0}), {s.element}), true, Form::And);
    if (k.fixedToTrue) {
      // Both settings are needed to express "fixed to true": the node cannot fail and its bounds
      // leave only 1. The quantifier itself is still just an operand of the or.
      all.setFailable(false);
      all.setBounds({1, 1});
    }
    s.g.require(s.g.add(kind::kOr, subvalue::kBool, {all, s.g.add(kind::kBoolean, subvalue::kBool, {})}));
    const Outcome o = runFinder(s.g);
    EXPECT_EQ(o.out, k.out) << k.name;
    // The or is the registered constraint, so it stays in both cases, even when values 1 and 4
    // were taken out on the strength of the fixed operand.
    EXPECT_EQ(o.constraints, 1u) << k.name;
  }
}

TEST(InOutValueFinderTest, ConstantSetFiltersExcludeInTheComplementsOrder) {
  struct Case {
    const char* name;
    bool every;
    Form form;
    std::vector<double> set;
    Values outInOrder;
  };
  // The sets are given unsorted on purpose. For "every" the excluded values come in the order of
  // complementInRange, so [3, 1] over 0 .. 4 gives 0, 4, 2; for "no" they are the set's own values
  // in ascending order, 1, 3. Of -2, 1, 9 only 1 lies in the universe, leaving 0, 2, 3, 4 out. An
  // empty set under "no element" excludes nothing, yet the constraint still goes because it always
  // holds.
  const Case cases[] = {
      {"every element in [3, 1]", true, Form::And, {3, 1}, {0, 4, 2}},
      {"no element in [3, 1]", false, Form::NotOr, {3, 1}, {1, 3}},
      {"every element in values partly outside", true, Form::NotOrIsOne, {-2, 1, 9}, {0, 2, 3, 4}},
      {"no element in an empty set", false, Form::OrIsZero, {}, {}},
  };
  for (const Case& k : cases) {
    Scene s(kind::kSet, 5, false);
    const PNode body = s.g.add(kind::kContains, subvalue::kBool, {s.g.table(k.set), s.element});
    s.g.require(s.g.quantified(s.over, s.argument, body, k.every, k.form));
    const Outcome o = runFinder(s.g);
    EXPECT_EQ(o.outInOrder, k.outInOrder) << k.name;
    EXPECT_EQ(o.constraints, 0u) << k.name;
  }
}

TEST(InOutValueFinderTest, TableComparisonsExcludeTheEntriesThatDecideAgainstTheRule) {
  struct Case {
    const char* name;
    std::vector<double> table;
    SubValueType type;
    NodeKind op;
    double constant;
    bool every;
    bool constantFirst;
    Values out;
    bool removed;
  };
  // Under "every" an entry that fails the comparison puts its value out, under "no" an entry that
  // passes does: for [1, 2, 3] and >= 2 that is value 0 or values 1 and 2. Float comparisons treat
  // near values as equal, so 2.0000001 > 2 is expected to fail and 2.0000001 >= 2 to pass. With
  // the constant on the left, 2 <= c[x] is left untouched, although a sum bound is accepted in
  // both orders.
  const Case cases[] = {
      {"every c[x] >= 2", {1, 2, 3}, subvalue::kInt, kind::kGeq, 2, true, false, {0}, true},
      {"every c[x] > 2", {1, 2, 3}, subvalue::kInt, kind::kGt, 2, true, false, {0, 1}, true},
      {"no c[x] >= 2", {1, 2, 3}, subvalue::kInt, kind::kGeq, 2, false, false, {1, 2}, true},
      {"no c[x] < 2", {1, 2, 3}, subvalue::kInt, kind::kLt, 2, false, false, {0}, true},
      {"every c[x] <= 2.5", {1, 2, 3}, subvalue::kInt, kind::kLeq, 2.5, true, false, {2}, true},
      {"an entry near the constant is equal (>)", {2.0000001, 3}, subvalue::kFloat, kind::kDoubleGt, 2, true, false,
       {0}, true},
      {"an entry near the constant is equal (>=)", {2.0000001, 1}, subvalue::kFloat, kind::kDoubleGeq, 2, true,
       false, {1}, true},
      {"an entry near the constant is equal (no <=)", {1.9999999, 3}, subvalue::kFloat, kind::kDoubleLeq, 2, false,
       false, {0}, true},
      {"the constant written first", {1, 2, 3}, subvalue::kInt, kind::kLeq, 2, true, true, {}, false},
  };
  for (const Case& k : cases) {
    // The universe is exactly as large as the table, so each value has an entry and the
    // missing-entry case cannot interfere here.
    Scene s(kind::kSet, static_cast<std::int64_t>(k.table.size()), false);
    const PNode access = s.g.at(s.g.table(k.table, k.type), {s.element});
    const PNode constant = s.g.constant(k.constant);
    const PNode body = k.constantFirst ? s.g.compare(k.op, constant, access) : s.g.compare(k.op, access, constant);
    s.g.require(s.g.quantified(s.over, s.argument, body, k.every, k.every ? Form::And : Form::NotOr));
    const Outcome o = runFinder(s.g);
    EXPECT_EQ(o.out, k.out) << k.name;
    EXPECT_EQ(o.constraints, k.removed ? 0u : 1u) << k.name;
  }
}

// count(S ∩ s) = count(s) and count(s ∪ S) = count(s), n = 4.
TEST(InOutValueFinderTest, CountedSubsetsAndSupersetsFixTheValues) {
  struct Case {
    const char* name;
    NodeKind op;
    bool setFirst;
    bool countsSwapped;
    std::vector<double> set;
    Values in;
    Values out;
    bool inconsistent;
  };
  // The first equation holds exactly when s is a subset of S: for S = {0, 2} over 0 .. 3 values 1
  // and 3 go out and nothing is forced in. The second holds exactly when s contains S, so 0 and 2
  // go in and nothing goes out. With S = {1, 7}, 1 is recorded as in, but 7 can never be a member
  // and the domain becomes inconsistent.
  const Case cases[] = {
      {"intersection", kind::kIntersection, true, false, {0, 2}, {}, {1, 3}, false},
      {"intersection, counts swapped", kind::kIntersection, false, true, {2, 0}, {}, {1, 3}, false},
      {"union", kind::kUnion, false, false, {0, 2}, {0, 2}, {}, false},
      {"union, the constant array first", kind::kUnion, true, true, {2, 0}, {0, 2}, {}, false},
      {"union with a value outside the universe", kind::kUnion, false, false, {1, 7}, {1}, {}, true},
  };
  for (const Case& k : cases) {
    Graph g;
    const PNode s = g.collection(kind::kSet, 4);
    const PNode array = g.table(k.set);
    // setFirst and countsSwapped vary the operand order of the combination and of the equality
    // independently; neither changes the meaning, so the expected values do not depend on them.
    const PNode combined = k.setFirst ? g.add(k.op, subvalue::kInt, {array, s}) : g.add(k.op, subvalue::kInt, {s, array});
    const PNode a = g.count(combined);
    const PNode b = g.count(s);
    g.require(k.countsSwapped ? g.compare(kind::kEq, b, a) : g.compare(kind::kEq, a, b));
    const Outcome o = runFinder(g);
    EXPECT_EQ(o.in, k.in) << k.name;
    EXPECT_EQ(o.out, k.out) << k.name;
    EXPECT_EQ(o.inconsistent, k.inconsistent) << k.name;
    EXPECT_EQ(o.constraints, 0u) << k.name;
  }
}

// fun_sum(s, x => c[x]) compared with a constant.
struct SumCase {
  const char* name;
  std::vector<double> weights;
  SubValueType type;
  NodeKind op;
  bool constantFirst;
  double constant;
  Values in;
  Values out;
  bool removed;
};

// The sum node gets the table's type, so an integer table gives an integer sum whose bounds can be
// rounded, and a float table a float sum.
PNode sumOver(Scene& s, const std::vector<double>& weights, SubValueType type) {
  const PNode lambda = s.g.lambda(s.argument, s.g.at(s.g.table(weights, type), {s.element}));
  return s.g.add(kind::kFunSum, type, {s.over, lambda});
}

// The universe size is the number of weights, so weights[v] is what value v adds to the sum.
// byPosition replaces the set with a list read through its positions, and the expected outcome
// must be the same.
void checkSum(const SumCase& k, bool byPosition) {
  Scene s(byPosition ? kind::kList : kind::kSet, static_cast<std::int64_t>(k.weights.size()), byPosition);
  const PNode sum = sumOver(s, k.weights, k.type);
  const PNode constant = s.g.constant(k.constant);
  s.g.require(k.constantFirst ? s.g.compare(k.op, constant, sum) : s.g.compare(k.op, sum, constant));
  const Outcome o = runFinder(s.g);
  const std::string name = std::string(k.name) + (byPosition ? " (list by position)" : "");
  EXPECT_EQ(o.in, k.in) << name;
  EXPECT_EQ(o.out, k.out) << name;
  EXPECT_EQ(o.constraints, k.removed ? 0u : 1u) << name;
}

TEST(InOutValueFinderTest, SumBoundsFixTheValuesThatDecideTheBound) {
  const std::vector<double> c{4, 3, 7, 1};
  // The total of [4, 3, 7, 1] is 15. At most 5: 7 alone is too much, so value 2 goes out, but 4 +
  // 3 + 1 = 8 can still break the bound and the constraint stays. At least 10: without 7 only 8 is
  // reachable, so value 2 goes in. With weights [-2, 5, -6] and at least 1, dropping 5 leaves at
  // most 0, so value 1 goes in; adding -6 leaves at most -1, so value 2 goes out; the lowest sum
  // left is 5 - 2 = 3, and the constraint is settled.
  const SumCase cases[] = {
      {"at most 5", c, subvalue::kInt, kind::kLeq, false, 5, {}, {2}, false},
      {"at most 20", c, subvalue::kInt, kind::kLeq, false, 20, {}, {}, true},
      {"at least 10", c, subvalue::kInt, kind::kGeq, false, 10, {2}, {}, false},
      {"at least 15", c, subvalue::kInt, kind::kGeq, false, 15, {0, 1, 2, 3}, {}, true},
      {"20 >= S", c, subvalue::kInt, kind::kGeq, true, 20, {}, {}, true},
      {"10 <= S", c, subvalue::kInt, kind::kLeq, true, 10, {2}, {}, false},
      {"negative weights, at most 0", {-2, 5}, subvalue::kInt, kind::kLeq, false, 0, {}, {1}, true},
      {"negative weights, at least 1", {-2, 5, -6}, subvalue::kInt, kind::kGeq, false, 1, {1}, {2}, true},
      {"= 0 over [0, 0]", {0, 0}, subvalue::kInt, kind::kEq, false, 0, {}, {}, true},
      {"= 0 over [1, 0]", {1, 0}, subvalue::kInt, kind::kEq, false, 0, {}, {0}, true},
      {"= 3 over [3]", {3}, subvalue::kInt, kind::kEq, true, 3, {0}, {}, false},
      {"doubles: at most 5", {2.5, 2.5}, subvalue::kFloat, kind::kDoubleLeq, false, 5, {}, {}, true},
      {"doubles: below 5 is kept", {2.5, 2.5}, subvalue::kFloat, kind::kDoubleLt, false, 5, {}, {}, false},
      {"doubles: above -0.5 is kept", {-0.5, 1}, subvalue::kFloat, kind::kDoubleGt, false, -0.5, {}, {}, false},
      {"doubles: below 6", {2.5, 2.5}, subvalue::kFloat, kind::kDoubleLt, false, 6, {}, {}, true},
  };
  // Each case runs once over a set and once over a list read by position.
  for (const SumCase& k : cases) {
    checkSum(k, false);
    checkSum(k, true);
  }
}

// Over an integer table, weights [b, b + 1] under the upper bound b leave
// out value 1 and settle the bound; weights [b, b - 1] over the lower bound
// b take value 0 in and settle it. Any other bound does not.
TEST(InOutValueFinderTest, IntegerSumBoundsRoundTheConstant) {
  struct Case {
    const char* name;
    NodeKind op;
    bool constantFirst;
    double constant;
    bool upper;
    double bound;
  };
  const Case cases[] = {
      {"S < 10", kind::kLt, false, 10, true, 9},       {"S < 9.5", kind::kLt, false, 9.5, true, 9},
      {"S <= 9.5", kind::kLeq, false, 9.5, true, 9},   {"S > 3", kind::kGt, false, 3, false, 4},
      {"3 > S", kind::kGt, true, 3, true, 2},          {"S >= 2.5", kind::kGeq, false, 2.5, false, 3},
      {"2.5 < S", kind::kLt, true, 2.5, false, 3},     {"3 < S", kind::kLt, true, 3, false, 4},
  };
  for (const Case& k : cases) {
    // The weights sit on either side of the rounded bound, so a bound that is off by one shows. S
    // < 10 over integers means S <= 9: weight 10 goes out, 9 fits, and the bound is settled. Read
    // as 10 it would exclude nothing, read as 8 it would exclude both. S > 3 means S >= 4: of [4,
    // 3], dropping 4 leaves 3, too little, while dropping 3 leaves exactly 4.
    const std::vector<double> weights = k.upper ? std::vector<double>{k.bound, k.bound + 1}
                                                : std::vector<double>{k.bound, k.bound - 1};
    checkSum({k.name, weights, subvalue::kInt, k.op, k.constantFirst, k.constant, k.upper ? Values{} : Values{0},
              k.upper ? Values{1} : Values{}, true},
             false);
  }
}

// at most 5 and at most 8 on the same sum: the tighter one decides, the
// other stays in the graph; with weights [4, 3] neither is settled.
TEST(InOutValueFinderTest, OnlyTheTightestBoundOfASumIsUsed) {
  Scene s(kind::kSet, 2, false);
  // The total is 7, so the bound of 8 taken alone would be settled and removed. The bound of 5 is
  // the tighter one: 4 and 3 each fit under it, but together they do not, so no value is fixed and
  // both constraints remain. Both comparisons must use this one sum node to count as bounds of the
  // same sum.
  const PNode sum = sumOver(s, {4, 3}, subvalue::kInt);
  s.g.require(s.g.compare(kind::kLeq, sum, s.g.constant(8)));
  s.g.require(s.g.compare(kind::kGeq, s.g.constant(5), sum));
  const Outcome o = runFinder(s.g);
  EXPECT_EQ(o.constraints, 2u);
  EXPECT_TRUE(o.out.empty());
}

// Two sets of universe sizes 3 and 5 summing one lambda under one bound:
// the smaller one reads a prefix of the weights.
TEST(InOutValueFinderTest, CollectionsOfTwoUniverseSizesShareALambda) {
  Graph g;
  const PNode small = g.collection(kind::kSet, 3);
  const PNode large = g.collection(kind::kSet, 5);
  // collection() gave both sets the same tag. Without a new one here, runFinder would match both
  // nodes and mix their results.
  g.dag.setModelIndex(large.index, kCollectionTag + 1);
  const PNode x = g.argument();
  const PNode lambda = g.lambda(x, g.at(g.table({1, 2, 6, 3, 9}), {x}));
  const PNode smallSum = g.add(kind::kFunSum, subvalue::kInt, {small, lambda});
  const PNode largeSum = g.add(kind::kFunSum, subvalue::kInt, {large, lambda});
  g.require(g.compare(kind::kLeq, smallSum, g.constant(5)));
  g.require(g.compare(kind::kLeq, largeSum, g.constant(5)));
  const Outcome o = runFinder(g);
  // The smaller set reads weights 1, 2, 6: 6 exceeds 5, and 1 + 2 = 3 settles its bound. The
  // larger one also reads 3 and 9, loses values 2 and 4, and keeps 1 + 2 + 3 = 6 within reach, so
  // its constraint stays.
  EXPECT_EQ(o.out, (Values{2}));
  EXPECT_EQ(o.constraints, 1u) << "the larger set can still reach 6";
  // The larger set is looked up again by its own tag, since the handle from before the run cannot
  // be relied on.
  for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
    if (g.dag.modelIndex(i) != kCollectionTag + 1) continue;
    Values out;
    static_cast<const CollectionDomain*>(g.dag.node(i).domain())->sortedInOutValues(nullptr, &out);
    EXPECT_EQ(out, (Values{2, 4}));
  }
}

TEST(InOutValueFinderTest, ASumOverALargerUniverseThanTheTableChangesNothing) {
  Scene s(kind::kSet, 5, false);
  // Weight 7 alone would break the bound, but value 4 has no weight, so the finder is expected to
  // leave the whole sum alone and not exclude value 2.
  s.g.require(s.g.compare(kind::kLeq, sumOver(s, {4, 3, 7, 1}, subvalue::kInt), s.g.constant(5)));
  const Outcome o = runFinder(s.g);
  EXPECT_TRUE(o.out.empty());
  EXPECT_EQ(o.constraints, 1u);
}

// The domain's listeners hear of each recording once.
TEST(InOutValueFinderTest, EachRecordingNotifiesOnce) {
  // Counts domain change calls of the set domain manager, whichever node they concern; the scene
  // holds only one set.
  struct Counter : PDomainListener {
    int calls = 0;
    void onDomainChanged(PNode) override { ++calls; }
  };
  Counter counter;
  Scene s(kind::kSet, 5, false);
  // Registered after Scene has initialised the set's domain, so the count covers only what happens
  // later. The manager is given a pointer to a local, which is why the listener is removed again
  // before the test ends.
  s.g.dag.domainManager(kind::kSet)->addListener(&counter);
  s.g.require(s.g.quantified(s.over, s.argument, s.g.at(s.g.table({1, 0, 1, 1, 0}), {s.element}), true, Form::And));
  s.g.require(s.g.compare(kind::kLeq, sumOver(s, {4, 3, 7, 1, 2}, subvalue::kInt), s.g.constant(5)));
  runFinder(s.g);
  s.g.dag.domainManager(kind::kSet)->removeListener(&counter);
  // Two values excluded by one constraint count as one change, so the filter gives one call for 1
  // and 4, and the sum gives the second call for value 2, whose weight 7 exceeds 5.
  EXPECT_EQ(counter.calls, 2) << "values 1 and 4 out, then value 2 out";
}


// --- Oracle: small random models against every subset of the universe ---

enum class Shape { Filter, Contains, Compare, Sum, Subset, Superset };
// Must equal the number of Shape enumerators: randomInstance draws a shape below this limit and
// casts it, and text() uses the shape as an index into its names, which follow the enum's order.
constexpr int kShapes = 6;

// A random constraint as plain data, with two independent readings: buildInstance turns it into a
// graph for the finder, and holds() evaluates it directly without one. Some fields matter only for
// certain shapes; op and constant, for instance, are ignored by the filter and the counted shapes.
struct Instance {
  Shape shape = Shape::Filter;
  NodeKind collectionKind = kind::kSet;
  bool byPosition = false;
  std::int64_t n = 0;
  bool every = true;
  Form form = Form::And;
  bool floatTable = false;
  std::vector<double> table;  // the table, or the constant array
  NodeKind op = kind::kLeq;
  bool constantFirst = false;
  double constant = 0;

  // Compares exactly, without a tolerance. That suffices because the random tables and constants
  // are whole or half numbers, which doubles and their small sums represent exactly. The default
  // branch is equality, for integers and doubles alike.
  static bool compare(NodeKind op, double a, double b) {
    switch (op) {
      case kind::kLeq: case kind::kDoubleLeq: return a <= b;
      case kind::kLt: case kind::kDoubleLt: return a < b;
      case kind::kGeq: case kind::kDoubleGeq: return a >= b;
      case kind::kGt: case kind::kDoubleGt: return a > b;
      default: return a == b;
    }
  }

  // The entry of value x; false when it cannot be read (the constraint
  // then fails).
  bool entry(std::int64_t x, double& v) const {
    // x comes from a loop that starts at 0, so only the upper end needs a check. A table one entry
    // short reaches this branch for the last value of the universe.
    if (x >= static_cast<std::int64_t>(table.size())) return false;
    v = table[static_cast<std::size_t>(x)];
    return true;
  }

  // Whether the constraint holds when the collection holds exactly the
  // values of `mask` (in any order: none of the shapes reads the order).
  bool holds(std::uint32_t mask) const {
    // The range test comes before the shift, because shifting a 32-bit value by a negative amount
    // or by 32 or more is undefined. Table values such as -1 are simply not members.
    const auto member = [mask](std::int64_t v) { return v >= 0 && v < 32 && ((mask >> v) & 1u) != 0; };
    const auto inTable = [this](std::int64_t v) {
      return std::find(table.begin(), table.end(), static_cast<double>(v)) != table.end();
    };
    int matching = 0;
    int members = 0;
    double sum = 0;
    for (std::int64_t x = 0; x < n; ++x) {
      if (!member(x)) continue;
      ++members;
      double v = 0;
      switch (shape) {
        case Shape::Filter:
          // A subset that holds a value without an entry breaks the constraint, whatever its other
          // members are; subsets without that value are judged normally.
          if (!entry(x, v)) return false;
          matching += v != 0 ? 1 : 0;
          break;
        case Shape::Contains: matching += inTable(x) ? 1 : 0; break;
        case Shape::Compare:
          if (!entry(x, v)) return false;
          matching += compare(op, v, constant) ? 1 : 0;
          break;
        case Shape::Sum:
          if (!entry(x, v)) return false;
          sum += v;
          break;
        case Shape::Subset: matching += inTable(x) ? 1 : 0; break;
        case Shape::Superset: break;
      }
    }
    switch (shape) {
      case Shape::Sum: return constantFirst ? compare(op, constant, sum) : compare(op, sum, constant);
      case Shape::Subset: return matching == members;
      case Shape::Superset: {
        // Walks the table and not the members, as each listed value must be present. A value equal
        // to n has no bit in any mask the test tries, so no subset then satisfies the constraint,
        // which matches an inconsistent domain.
        for (double v : table)
          if (!member(static_cast<std::int64_t>(v))) return false;
        return true;
      }
      // For the empty subset matching and members are both 0, so "every" and "no element" both
      // hold.
      default: return every ? matching == members : matching == 0;
    }
  }

  // Describes the instance in a failure message in enough detail to rebuild it by hand. The
  // comparison and constant are printed for each shape, including those that do not use them.
  std::string text() const {
    static const char* const shapes[] = {"table filter", "contains", "table comparison", "sum bound",
                                         "count(intersection) = count", "count(union) = count"};
    std::ostringstream o;
    o << shapes[static_cast<int>(shape)] << " over a " << (collectionKind == kind::kSet ? "set" : "list")
      << (byPosition ? " by position" : "") << ", n = " << n << ", " << (every ? "every" : "no") << " element, form "
      << static_cast<int>(form) << ", " << (floatTable ? "double" : "integer") << " table [";
    for (std::size_t i = 0; i < table.size(); ++i) o << (i ? ", " : "") << table[i];
    o << "], comparison " << kernelKindName(op) << (constantFirst ? " (constant first)" : "") << " with "
      << constant;
    return o.str();
  }
};

Instance randomInstance(std::mt19937_64& rng) {
  // Both ends are inclusive. The draws share one generator, and some are skipped by short-circuit
  // conditions, so adding or reordering a draw changes the instances that follow it.
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance k;
  k.shape = static_cast<Shape>(pick(0, kShapes - 1));
  k.n = pick(1, 5);
  k.collectionKind = pick(0, 1) == 0 ? kind::kSet : kind::kList;
  // Only a list can be read by position, and the two counted shapes have no lambda in which a
  // position could appear.
  k.byPosition = k.collectionKind == kind::kList && k.shape != Shape::Subset && k.shape != Shape::Superset &&
                 pick(0, 1) == 0;
  k.every = pick(0, 1) == 0;
  k.form = kForms[pick(0, 7)];
  k.floatTable = (k.shape == Shape::Compare || k.shape == Shape::Sum || k.shape == Shape::Filter) && pick(0, 3) == 0;
  // Mostly a table covering the universe, sometimes one entry short.
  const int size = k.shape == Shape::Contains || k.shape == Shape::Subset || k.shape == Shape::Superset
                       ? pick(0, 4)
                       : static_cast<int>(k.n) + (pick(0, 7) == 0 ? -1 : pick(0, 1));
  // The drawn size may be n - 1, n or n + 1 for shapes that index the table, so with n = 1 the
  // table can even be empty. For the shapes that treat it as a set the size is unrelated to n, and
  // duplicates can occur.
  for (int i = 0; i < size; ++i) {
    double v = 0;
    switch (k.shape) {
      case Shape::Filter: v = pick(0, 1); break;
      case Shape::Contains:
      // The range passes the universe on both sides, so the sets contain values that the finder
      // has to ignore.
      case Shape::Subset: v = pick(-1, 6); break;
      case Shape::Superset: v = pick(0, static_cast<int>(k.n)); break;  // rarely outside the universe
      default: v = k.floatTable ? pick(-6, 10) / 2.0 : pick(-3, 6); break;
    }
    k.table.push_back(v);
  }
  static const NodeKind intOps[] = {kind::kLeq, kind::kLt, kind::kGeq, kind::kGt, kind::kEq};
  static const NodeKind floatOps[] = {kind::kDoubleLeq, kind::kDoubleLt, kind::kDoubleGeq, kind::kDoubleGt,
                                      kind::kDoubleEq};
  // Equality is the last entry of both arrays, so a limit of 4 leaves it out for table
  // comparisons, and 5 admits it for sums.
  const int ops = k.shape == Shape::Sum ? 5 : 4;
  k.op = (k.floatTable ? floatOps : intOps)[pick(0, ops - 1)];
  k.constantFirst = k.shape == Shape::Sum && pick(0, 1) == 0;
  // Half steps give integer sums and tables constants such as 2.5, which exercises the rounding of
  // bounds. Constants for sums run from -4 to 12, those for table entries from -1 to 6.
  k.constant = k.shape == Shape::Sum ? pick(-8, 24) / 2.0 : pick(-2, 12) / 2.0;
  return k;
}

// Builds the instance's constraint over its collection.
void buildInstance(Graph& g, const Instance& k) {
  const PNode collection = g.collection(k.collectionKind, k.n);
  const PNode argument = g.argument();
  const PNode over = k.byPosition ? g.positions(collection) : collection;
  const PNode element = k.byPosition ? g.at(collection, {argument}) : argument;
  const SubValueType type = k.floatTable ? subvalue::kFloat : subvalue::kInt;
  switch (k.shape) {
    case Shape::Filter:
      g.require(g.quantified(over, argument, g.at(g.table(k.table, type), {element}), k.every, k.form));
      break;
    case Shape::Contains:
      g.require(g.quantified(over, argument, g.add(kind::kContains, subvalue::kBool, {g.table(k.table), element}),
                             k.every, k.form));
      break;
    case Shape::Compare:
      g.require(g.quantified(over, argument,
                             g.compare(k.op, g.at(g.table(k.table, type), {element}), g.constant(k.constant)),
                             k.every, k.form));
      break;
    case Shape::Sum: {
      const PNode lambda = g.lambda(argument, g.at(g.table(k.table, type), {element}));
      const PNode sum = g.add(kind::kFunSum, type, {over, lambda});
      const PNode constant = g.constant(k.constant);
      g.require(k.constantFirst ? g.compare(k.op, constant, sum) : g.compare(k.op, sum, constant));
      break;
    }
    case Shape::Subset:
    case Shape::Superset: {
      const NodeKind op = k.shape == Shape::Subset ? kind::kIntersection : kind::kUnion;
      // The collection is the first operand and the count of the combination stands on the left;
      // the other orders are checked by the test on counted subsets and supersets.
      const PNode combined = g.add(op, subvalue::kInt, {collection, g.table(k.table)});
      g.require(g.compare(kind::kEq, g.count(combined), g.count(collection)));
      break;
    }
  }
}

// Every subset that satisfies the constraint respects the values the
// finder fixed; when the finder removed the constraint, every subset that
// respects them satisfies it.
TEST(InOutValueFinderTest, OracleFactsAgreeWithEverySubset) {
  // The fixed seed makes a failing trial come back on the next run with the same standard library;
  // the distribution's results may differ between library implementations.
  std::mt19937_64 rng(20240611);
  int removed = 0;
  int withFacts = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const Instance k = randomInstance(rng);
    Graph g;
    buildInstance(g, k);
    // n is passed because the finder may leave the collection unused and out of the graph, which
    // has to count as all values being out.
    const Outcome o = runFinder(g, k.n);
    const bool dropped = o.constraints == 0;
    removed += dropped ? 1 : 0;
    withFacts += !o.in.empty() || !o.out.empty() ? 1 : 0;
    // Bit v of the mask says that value v is a member, so with n at most 5 there are at most 32
    // subsets to try.
    for (std::uint32_t mask = 0; mask < (1u << k.n); ++mask) {
      // An inconsistent domain admits no subset, so the check starts from false and the recorded
      // values cannot make it true again.
      bool respects = !o.inconsistent;
      for (std::int64_t v : o.in) respects = respects && ((mask >> v) & 1u) != 0;
      for (std::int64_t v : o.out) respects = respects && ((mask >> v) & 1u) == 0;
      const bool holds = k.holds(mask);
      // The finder must not lose a solution: a subset that satisfies the constraint has to agree
      // with the recorded values.
      ASSERT_TRUE(!holds || respects) << "subset " << mask << " satisfies " << k.text() << " but the finder fixed in "
                                      << valuesText(o.in) << ", out " << valuesText(o.out)
                                      << (o.inconsistent ? ", inconsistent" : "");
      // The converse applies only to a removed constraint, whose whole content must now lie in the
      // recorded values. For "every c[x]" with c = [1, 0], value 1 goes out: subsets 0 and 1
      // respect that and hold, subsets 2 and 3 contain value 1 and do neither. For a constraint
      // that stays, a respecting subset may still break it.
      ASSERT_TRUE(!dropped || !respects || holds)
          << "the finder removed " << k.text() << " with in " << valuesText(o.in) << ", out " << valuesText(o.out)
          << ", but subset " << mask << " respects them and breaks it";
    }
  }
  // The shapes are recognised often enough for the check to mean something.
  EXPECT_GT(removed, 1000);
  EXPECT_GT(withFacts, 1000);
}

}  // namespace in_out_value_finder_test
}  // namespace vorlan
