// The collection reformulators (count, contains, index_of, find, family,
// family_contains) and the bin-packing refiner, on small graphs built by
// hand. A fake linearization stands for the set reformulator: every
// collection it takes gets one boolean decision per element.
//
// Two kinds of tests: the rewritten terms of the documented shapes, and
// oracles that enumerate every set content (and every value of the scalar
// decisions) of small random cases and compare the rewritten node's value,
// under the rows the rewrite added, with the operator's value computed from
// the sets directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/BinPackingConstraintRefiner.h"
#include "presolve/linearization/ContainsReformulator.h"
#include "presolve/linearization/CountReformulator.h"
#include "presolve/linearization/FamilyContainsReformulator.h"
#include "presolve/linearization/FamilyReformulator.h"
#include "presolve/linearization/FindReformulator.h"
#include "presolve/linearization/IndexOfReformulator.h"

namespace vorlan {
namespace collection_reformulators_test {

using rewrite_test::Builder;
using rewrite_test::describe;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The refusal case below with an array element over [0, 10^6] offers 1,000,001 candidate values,
// about twice this limit, while the random unions stay at a few dozen at most. Lowering the limit
// to that order would make the oracle rounds fail their assertion that every instance is
// rewritten.
constexpr double kDefaultUnionLimit = 500000;

// The preprocessor the reformulators are built with (of an empty model,
// never run); they work on the graph they are given.
struct EmptyPreprocessor {
  // Declared before the preprocessor, which takes it as constructor argument: members are
  // initialised in declaration order, so swapping the two lines would hand over a model that does
  // not exist yet.
  BModel model;
  Preprocessor preprocessor{model};
};

// The linearization the reformulators talk to: a collection it takes gets
// the boolean decisions <name>_0 ... <name>_(n-1).
class FakeLiterals final : public ContainsReformulation {
public:
  // Keeps a reference, so the builder must outlive this object; Graph ensures it by declaring its
  // builder first.
  explicit FakeLiterals(Builder& builder) : builder_(builder) {}

  // operator[] creates the entry even for n = 0, so a set over no value still counts as
  // reformulated, which the random cases with an empty universe depend on. Literals are appended:
  // taking the same collection twice would double its element count. take(c, 3, "S") yields S_0,
  // S_1, S_2.
  std::vector<PNode> take(PNode collection, std::uint32_t n, const std::string& name) {
    std::vector<PNode>& literals = literals_[collection.index];
    for (std::uint32_t e = 0; e < n; ++e) literals.push_back(builder_.boolean(name + "_" + std::to_string(e)));
    return literals;
  }

  // The literals of a collection, none when it was not taken.
  std::vector<PNode> of(PNode collection) const {
    // Returns a copy, and the same empty vector for a collection that was not taken and for one
    // taken over no value; isReformulated tells the two apart.
    const auto it = literals_.find(collection.index);
    return it == literals_.end() ? std::vector<PNode>{} : it->second;
  }

  std::uint32_t nbElements(std::int32_t collection) const override {
    // Zero has two meanings here as well, an unknown collection or an empty universe, so a rewrite
    // has to ask isReformulated before it trusts the count.
    const auto it = literals_.find(static_cast<std::uint32_t>(collection));
    return it == literals_.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
  }
  bool isReformulated(std::int32_t collection) const override {
    return literals_.count(static_cast<std::uint32_t>(collection)) != 0;
  }
  PNode containsLiteral(std::int32_t collection, std::uint32_t element) override {
    // Both lookups are checked: asking for a collection that was not taken, or for an element past
    // the universe, throws std::out_of_range and fails the test. The intersection with 7 over five
    // values thus also proves that the rewrite filters values before it asks for a literal.
    return literals_.at(static_cast<std::uint32_t>(collection)).at(element);
  }

private:
  Builder& builder_;
  std::map<std::uint32_t, std::vector<PNode>> literals_;
};

// A linearized list whose position of element e is the integer decision
// pos_e.
class FakePositions final : public IndexOfReformulation {
public:
  FakePositions(Builder& builder, PNode list, std::uint32_t n) : list_(list) {
    // The range is that of a position in the list, with -1 for an absent element: for n = 3 the
    // decisions are pos_0, pos_1 and pos_2, each in [-1, 2].
    for (std::uint32_t e = 0; e < n; ++e) positions_.push_back(builder.integer("pos_" + std::to_string(e), -1, n - 1.0));
  }
  std::uint32_t nbElements(std::int32_t collection) const override {
    // Answers for the single list given at construction; another collection gets 0 elements and is
    // reported as not reformulated.
    return static_cast<std::uint32_t>(collection) == list_.index ? static_cast<std::uint32_t>(positions_.size()) : 0;
  }
  bool isReformulated(std::int32_t collection) const override {
    return static_cast<std::uint32_t>(collection) == list_.index;
  }
  PNode indexOfNode(std::int32_t, std::int32_t element) override {
    // The collection argument is ignored, as there is one list. A negative element turns into a
    // huge index and at() throws, as it does for an element equal to the number of positions, so
    // the reformulator must sort out such values before calling.
    return positions_.at(static_cast<std::size_t>(element));
  }

private:
  PNode list_;
  std::vector<PNode> positions_;
};

// One graph under test with its builder, its fake linearization and a
// preprocessor.
struct Graph {
  // The order of these members matters: the builder is constructed on the graph and the fake
  // linearization on the builder, so each must be declared after what it refers to.
  EmptyPreprocessor empty;
  PDag dag;
  Builder b{dag};
  FakeLiterals literals{b};

  Preprocessor& pp() { return empty.preprocessor; }

  // A set (or list) decision over n values, linearized when `take`.
  PNode collection(const std::string& name, std::uint32_t n, bool take = true, NodeKind k = kind::kSet) {
    // The set and its literals share the name: "S" over 4 prints as S when it appears directly and
    // as S_0 ... S_3 through its literals. With take false the set exists but the fake
    // linearization denies knowing it, which is how the refusal cases are made.
    const PNode c = b.named(addCollectionDecision(dag, k, n), name);
    if (take) literals.take(c, n, name);
    return c;
  }
  PNode constArray(const std::vector<double>& values) {
    const PNode a = addConstArray(dag, subvalue::kInt, std::span<const double>(values));
    Builder::finish(a);
    return a;
  }
  // i -> table[i] as a lambda.
  PNode tableFunction(const std::vector<double>& table) {
    // Operand 0 of the function is its argument and operand 1 its body, and the body at(values,
    // argument) uses the very same argument node; that sharing is what binds the variable. For the
    // table {0, 2, 4, 6, 8} the function maps element 2 to 4. An empty table is accepted and gives
    // an array without coefficients, as needed for a set over no value.
    const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode values = dag.addNode(kind::kConstArray, table.empty() ? subvalue::kInt : subvalue::kFloat);
    values.appendCoefficients(table);
    const PNode body = dag.addNode(kind::kAt, subvalue::kFloat);
    body.addOperands(std::vector<PNode>{values, argument});
    const PNode function = dag.addNode(kind::kFunction, subvalue::kFloat);
    function.addOperands(std::vector<PNode>{argument, body});
    return function;
  }
  PNode node(NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
    const PNode n = dag.addNode(k, s);
    n.addOperands(operands);
    Builder::finish(n);
    return n;
  }
  PNode family(const std::vector<PNode>& members, std::uint32_t n, DoubleInterval occurrence) {
    const PNode f = addCollectionFamily(dag, n);
    f.addOperands(members);
    // Both infinity and 1e300 count as no upper limit, so {0, 1e300} and {0, infinity} leave the
    // family's domain as created. {1, infinity} restricts it through its lower end, {0, 1} through
    // its upper end.
    if (occurrence.lo > 0 || occurrence.hi < 1e300)
      dynamic_cast<CollectionFamilyDomain*>(f.domain())->restrictGlobalOccurrence(f, occurrence);
    return f;
  }
  std::string text(PNode n) const { return describe(n, b.names); }
};

// --- A plain evaluator of the rewritten terms ---

// Values of the scalar decisions by model index, contents of the set and
// list decisions by node index.
struct Point {
  // Holds the literals and the auxiliary booleans next to the ordinary decisions. A decision
  // without an entry makes the terms built over it unreadable for valueOf.
  std::unordered_map<std::uint32_t, double> scalars;
  std::unordered_map<std::uint32_t, std::vector<std::int64_t>> collections;
};

// The value of a scalar term of the kinds the rewrites produce; nothing for
// any other kind or an undefined operand.
std::optional<double> valueOf(PNode n, const Point& p) {
  using namespace kind;
  // The kinds that need no operand values, or whose first operand is a collection, are settled
  // first; the remaining kinds share one loop over scalar operands below.
  const NodeKind k = n.type();
  if (k == kBoolean || k == kInteger || k == kFloat) {
    const auto it = p.scalars.find(n.modelIndex());
    if (it == p.scalars.end()) return std::nullopt;
    return it->second;
  }
  if (k == kConstant) return n.value();
  // Handled apart from the operand loop because operand 0 is a collection, which valueOf cannot
  // turn into a number. The floor test keeps a fractional value out: 2.5 converts to 2, but
  // contains({2}, 2.5) still gives 0.
  if (k == kContains) {
    const auto it = p.collections.find(n.operand(0).index);
    const std::optional<double> v = valueOf(n.operand(1), p);
    if (it == p.collections.end() || !v) return std::nullopt;
    return std::find(it->second.begin(), it->second.end(), static_cast<std::int64_t>(*v)) != it->second.end() &&
                   std::floor(*v) == *v
               ? 1.0
               : 0.0;
  }
  std::vector<double> x;
  // One unreadable operand makes the whole term unreadable, without short-circuit: an or with a
  // true operand stays undefined if another operand cannot be read.
  for (const PNode o : n.operands()) {
    const std::optional<double> v = valueOf(o, p);
    if (!v) return std::nullopt;
    x.push_back(*v);
  }
  // Missing trailing coefficients count as 1. Plain sums do not use this at all.
  const auto coefficient = [&](std::size_t i) { return i < n.coefficientCount() ? n.coefficient(static_cast<std::uint32_t>(i)) : 1.0; };
  switch (k) {
    case kSum:
    case kScalarSum: {
      // The node's own value is the additive constant, printed in brackets by the text form. In
      // scalar_sum[-1](1*contains(A, v), 2*contains(B, v)) with v in B alone, the result is -1 + 0
      // + 2 = 1, the index of B.
      double s = n.value();
      for (std::size_t i = 0; i < x.size(); ++i) s += (k == kScalarSum ? coefficient(i) : 1.0) * x[i];
      return s;
    }
    case kMin: {
      // For a minimum the node's value is one more candidate and thus a cap: min[4] over the terms
      // 4, 1 and 4 gives 1, and over no operand it would give 4.
      double m = n.value();
      for (const double v : x) m = std::min(m, v);
      return m;
    }
    case kProduct: {
      // The node's value is the leading factor, so product[1](40, C) is 40 when C is 1 and 0 when
      // C is 0.
      double r = n.value();
      for (const double v : x) r *= v;
      return r;
    }
    // An or without operand is 0 and an and without operand is 1. The first case really occurs:
    // or() is the rewritten form of a value that nothing can supply.
    case kOr: return std::any_of(x.begin(), x.end(), [](double v) { return v != 0; }) ? 1.0 : 0.0;
    case kAnd: return std::all_of(x.begin(), x.end(), [](double v) { return v != 0; }) ? 1.0 : 0.0;
    case kNot: return x[0] == 0 ? 1.0 : 0.0;
    // Equality is exact, with no tolerance for the double kinds. The oracles feed integral values,
    // for which the sums and products here are exact.
    case kEq: case kDoubleEq: return x[0] == x[1] ? 1.0 : 0.0;
    case kLeq: case kDoubleLeq: return x[0] <= x[1] ? 1.0 : 0.0;
    case kGeq: case kDoubleGeq: return x[0] >= x[1] ? 1.0 : 0.0;
    case kLt: case kDoubleLt: return x[0] < x[1] ? 1.0 : 0.0;
    case kGt: case kDoubleGt: return x[0] > x[1] ? 1.0 : 0.0;
    // Structure nodes such as partition, count or find end here, so satisfies passes over them and
    // the tests must judge them from the set contents.
    default: return std::nullopt;
  }
}

// Whether the point satisfies what the graph requires of the nodes the
// evaluator can read, apart from `ignored`: every constraint true, every
// value within its node's bounds.
bool satisfies(PDag& dag, const Point& p, const std::set<std::uint32_t>& ignored) {
  // Walks the whole graph and not the constraint list alone, since part of what a rewrite requires
  // sits in the bounds of nodes that carry no constraint flag.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    // The oracles pass the nodes a rewrite reported as removed, so that the flags and bounds they
    // had before no longer count.
    if (ignored.count(i) != 0) continue;
    const PNode n = dag.node(i);
    const std::optional<double> v = valueOf(n, p);
    // A node that cannot be read is skipped, not refused. A true result therefore says nothing
    // about such nodes, and the caller has to check them some other way.
    if (!v) continue;
    if (std::isnan(*v)) return false;
    if (n.isConstraint() && *v == 0) return false;
    const DoubleInterval b = n.getBounds();
    // This is how a sum bounded to [1, 1] acts as an equation and how a comparison bounded to [0,
    // 0] acts as its negation. Empty bounds refuse the point whatever the value is.
    if (b.isEmpty() || *v < b.lo || *v > b.hi) return false;
  }
  return true;
}

// Every content of the sets (each a subset of its universe), with the
// literals' values set to match.
struct SetSpace {
  struct Member {
    PNode node;
    std::uint32_t n;
    std::vector<PNode> literals;  // empty when not linearized
  };
  std::vector<Member> members;
  std::vector<std::pair<PNode, std::vector<double>>> scalars;  // a decision and its values

  // The number of codes that point accepts: a factor of 2^n per set and one factor per value of a
  // scalar. S over 4, T over 3 and one element with three values give 16 * 8 * 3 = 384. With
  // neither sets nor scalars it is 1, a single empty point.
  std::uint64_t size() const {
    std::uint64_t s = 1;
    for (const Member& m : members) s <<= m.n;
    for (const auto& [node, values] : scalars) s *= values.size();
    return s;
  }
  // Reads the code as a mixed-radix number, sets first in the low bits, then the scalars by
  // remainder and quotient. With S over 3 and x taking 2, 3, 4, 5, code 29 (binary 11101) gives
  // the low bits 101, so S = {0, 2}, and the remaining 3 selects x = 5. Codes from 0 to size() - 1
  // reach each combination once.
  Point point(std::uint64_t code) const {
    Point p;
    for (const Member& m : members) {
      // Creates the entry even when the content ends up empty; holds and the reference functions
      // look sets up with at(), which would throw without it.
      std::vector<std::int64_t>& items = p.collections[m.node.index];
      for (std::uint32_t e = 0; e < m.n; ++e) {
        const bool in = ((code >> e) & 1u) != 0;
        if (in) items.push_back(e);
        // The literals follow from the content and are not enumerated on their own, so a set and
        // its linearized form cannot disagree at a point.
        if (!m.literals.empty()) p.scalars[m.literals[e].modelIndex()] = in ? 1 : 0;
      }
      code >>= m.n;
    }
    for (const auto& [node, values] : scalars) {
      // Needs at least one value per scalar, as the remainder by zero is undefined.
      p.scalars[node.modelIndex()] = values[code % values.size()];
      code /= values.size();
    }
    return p;
  }
  static bool holds(const Point& p, PNode set, std::int64_t e) {
    const std::vector<std::int64_t>& items = p.collections.at(set.index);
    // The set must belong to the enumerated members; at() throws for another one. A negative
    // element is simply not found, since contents are drawn from 0 .. n-1.
    return std::find(items.begin(), items.end(), e) != items.end();
  }
  std::string describePoint(const Point& p, const Graph& g) const {
    std::ostringstream os;
    for (const Member& m : members) {
      os << g.b.names[m.node.modelIndex()] << " = {";
      for (const std::int64_t e : p.collections.at(m.node.index)) os << " " << e;
      os << " } ";
    }
    for (const auto& [node, values] : scalars) os << g.b.names[node.modelIndex()] << " = " << p.scalars.at(node.modelIndex()) << " ";
    return os.str();
  }
};

// The decisions a rewrite created (new nodes without a name), named so that
// the oracle can enumerate them.
std::vector<PNode> nameNewDecisions(Graph& g, std::uint32_t firstNew) {
  std::vector<PNode> out;
  // firstNew must be the node count taken after the last hand-built node and before the rewrite,
  // otherwise decisions of the instance or of the rewrite are missed.
  for (std::uint32_t i = firstNew; i < g.dag.nodeCount(); ++i) {
    const PNode n = g.dag.node(i);
    // Unnamed decisions all have kNoNode as model index, so their values would collide on one key
    // of Point::scalars; naming gives each its own. Numbering follows creation order, which makes
    // y0 and y1 predictable in expected texts. New decisions of other kinds are not collected.
    if (n.type() == kind::kBoolean && n.modelIndex() == kNoNode) out.push_back(g.b.named(n, "y" + std::to_string(out.size())));
  }
  return out;
}

// The values the probe takes over every value of the auxiliary decisions
// that satisfies the rewritten graph.
std::set<double> admittedValues(Graph& g, Point p, const std::vector<PNode>& auxiliary, PNode probe,
                                const std::set<std::uint32_t>& ignored) {
  // The size of the result is the verdict: one value means that the rewrite fixes the probe at
  // this point, none means that the point is refused, and several mean that the auxiliary
  // decisions are too loosely tied to the sets.
  std::set<double> out;
  // One pass per assignment of the auxiliary booleans, so 2^k passes for k of them. Without
  // auxiliary decisions there is still one pass, which evaluates the point as it is.
  for (std::uint64_t code = 0; code < (std::uint64_t{1} << auxiliary.size()); ++code) {
    // The point came by value, so each pass may overwrite the auxiliary entries without touching
    // the caller's copy.
    for (std::size_t i = 0; i < auxiliary.size(); ++i) p.scalars[auxiliary[i].modelIndex()] = ((code >> i) & 1u) ? 1 : 0;
    if (!satisfies(g.dag, p, ignored)) continue;
    const std::optional<double> v = valueOf(probe, p);
    // A probe of a kind the evaluator cannot read is recorded as NaN. NaN equals nothing, itself
    // included, so a set holding it compares unequal to the expected one and the test fails.
    out.insert(v ? *v : kNaN);
  }
  return out;
}

std::string valuesText(const std::set<double>& values) {
  std::string s = "{";
  for (const double v : values) s += " " + rewrite_test::numberText(v);
  return s + " }";
}

// --- Count ---

TEST(CollectionReformulatorsTest, CountsBecomeSumsOfLiterals) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&)> counted;
    std::string expected;
  };
  const Case cases[] = {
      {"count(S) over 4", [](Graph& g) { return g.collection("S", 4); }, "sum[0](S_0, S_1, S_2, S_3)"},
      {"count(intersection(S, [1, 3, 7])) over 5",
       [](Graph& g) {
         // 7 lies outside 0 .. 4 and can never be in S, so it yields no term.
         const PNode s = g.collection("S", 5);
         return g.node(kind::kIntersection, subvalue::kInt, {s, g.constArray({1, 3, 7})});
       },
       "sum[0](S_1, S_3)"},
      {"a repeated value counts once",
       [](Graph& g) {
         // Terms follow the first appearance in the array: 3, then 1. The second 3 and the second
         // 1 add nothing, and -1 is no element of S.
         const PNode s = g.collection("S", 5);
         return g.node(kind::kIntersection, subvalue::kInt, {g.constArray({3, 1, 3, -1, 1}), s});
       },
       "sum[0](S_3, S_1)"},
      {"count(union(S, [2, 9])) over 4",
       [](Graph& g) {
         // 2 and 9 are in the union whatever S holds, so two terms are the constant 1 and S_2 does
         // not appear; counting it too would count 2 twice. or() contributes 0. For S = {0, 2} the
         // sum is 1 + 1 + 0 + 1 + 0 + 0 = 3, the size of {0, 2, 9}.
         const PNode s = g.collection("S", 4);
         return g.node(kind::kUnion, subvalue::kInt, {s, g.constArray({2, 9})});
       },
       "sum[0](1, or(S_0), or(S_1), 1, or(S_3), or())"},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode count = g.node(kind::kCount, subvalue::kInt, {c.counted(g)});
    // The rewrite replaces the count in its parents, so the test needs a parent to see the
    // outcome: operand 0 of the probe is the count before and its replacement after.
    const PNode probe = g.node(kind::kSum, subvalue::kInt, {count});
    CountReformulator reformulator(g.pp(), g.dag, kDefaultUnionLimit);
    EXPECT_EQ(reformulator.name(), "CountReformulator");
    const std::vector<PNode> removed = reformulator.linearize(count, g.literals);
    // The returned nodes are those that the rewrite has made superfluous. Here it is the count
    // alone, which must also have lost its parents; the argument under it is not reported.
    ASSERT_EQ(removed.size(), 1u) << c.name;
    EXPECT_EQ(removed[0], count) << c.name;
    EXPECT_EQ(count.parentCount(), 0u) << c.name;
    EXPECT_EQ(g.text(probe.operand(0)), c.expected) << c.name;
    EXPECT_FALSE(probe.operand(0).isFailable()) << c.name;
    g.dag.checkInvariants();
  }
}

TEST(CollectionReformulatorsTest, CountOfDistinctValuesSumsOneDecisionPerValueTiedToItsElements) {
  Graph g;
  const PNode s = g.collection("S", 4);
  const PNode argument = g.dag.addNode(kind::kFunArg, subvalue::kInt);
  // Same layout as tableFunction, with x mod 2 as body: elements 0 and 2 share the value 0,
  // elements 1 and 3 the value 1.
  const PNode body = g.dag.addNode(kind::kModulo, subvalue::kInt);
  body.addOperands(std::vector<PNode>{argument, g.dag.addIntConstant(2)});
  const PNode function = g.dag.addNode(kind::kFunction, subvalue::kInt);
  function.addOperands(std::vector<PNode>{argument, body});
  const PNode distinct = g.node(kind::kFunDistinct, subvalue::kInt, {s, function});
  const PNode count = g.node(kind::kCount, subvalue::kInt, {distinct});
  const PNode probe = g.node(kind::kSum, subvalue::kInt, {count});
  const std::uint32_t firstNew = g.dag.nodeCount();
  CountReformulator reformulator(g.pp(), g.dag, kDefaultUnionLimit);
  const std::vector<PNode> removed = reformulator.linearize(count, g.literals);
  // The distinct node and its function served this count alone, so they go with it. The order is
  // part of the expectation.
  ASSERT_EQ(removed, (std::vector<PNode>{count, distinct, function}));
  // Has to come before the texts are taken, because the expected sum and rows refer to the new
  // decisions as y0 and y1.
  nameNewDecisions(g, firstNew);
  EXPECT_EQ(g.text(probe.operand(0)), "sum[0](y0, y1)");
  std::vector<std::string> rows;
  for (const std::uint32_t c : g.dag.constraints()) rows.push_back(g.text(g.dag.node(c)));
  // The rows are equations, not implications, so they fix the new decisions in both directions.
  // For S = {0, 2} the first row forces y0 = 1 and the second y1 = 0, and the sum is 1; with an
  // implication alone a y could take a value that its elements do not support.
  EXPECT_EQ(rows, (std::vector<std::string>{"eq(or(S_0, S_2), y0)", "eq(or(S_1, S_3), y1)"}));
}

TEST(CollectionReformulatorsTest, CountsItCannotRewriteAreLeftAsTheyAre) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&)> counted;
  };
  const Case cases[] = {
      {"a set the source did not linearize", [](Graph& g) { return g.collection("S", 4, false); }},
      {"a function value NaN",
       [](Graph& g) {
         // Element 1 maps to NaN, which cannot be grouped with other values as it differs even
         // from itself.
         return g.node(kind::kFunDistinct, subvalue::kInt, {g.collection("S", 3), g.tableFunction({1, kNaN, 2})});
       }},
      {"an array element over [0, 10^6] in a union",
       [](Graph& g) {
         // The element may take 1,000,001 values, more than the limit given to the reformulator.
         const PNode e = g.b.integer("e", 0, 1e6);
         const PNode array = g.node(kind::kArray, subvalue::kInt, {e});
         return g.node(kind::kUnion, subvalue::kInt, {g.collection("S", 4), array});
       }},
      {"an unbounded array element in a union",
       [](Graph& g) {
         // Infinitely many candidates. The array stands before the set here and after it in the
         // previous case, so the refusal must not depend on the operand order.
         const PNode e = g.b.integer("e", 0, std::numeric_limits<double>::infinity());
         const PNode array = g.node(kind::kArray, subvalue::kInt, {e});
         return g.node(kind::kUnion, subvalue::kInt, {array, g.collection("S", 4)});
       }},
      {"a union with a set not linearized",
       [](Graph& g) { return g.node(kind::kUnion, subvalue::kInt, {g.collection("S", 4), g.collection("T", 4, false)}); }},
      {"an intersection with a list",
       [](Graph& g) {
         // The list has literals like a set, so it is the kind of the operand and not a missing
         // linearization that sets this case apart.
         return g.node(kind::kIntersection, subvalue::kInt,
                       {g.collection("L", 4, true, kind::kList), g.constArray({1})});
       }},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode count = g.node(kind::kCount, subvalue::kInt, {c.counted(g)});
    const PNode probe = g.node(kind::kSum, subvalue::kInt, {count});
    // Compared again after the refused rewrite: the decision to refuse must fall before the first
    // node is created, or half-built terms would stay in the graph.
    const std::uint32_t nodes = g.dag.nodeCount();
    CountReformulator reformulator(g.pp(), g.dag, kDefaultUnionLimit);
    EXPECT_TRUE(reformulator.linearize(count, g.literals).empty()) << c.name;
    EXPECT_EQ(g.dag.nodeCount(), nodes) << c.name;
    EXPECT_EQ(probe.operand(0), count) << c.name;
  }
}

// Random counts over up to two sets of at most four values: the collection,
// an intersection with a constant array that may repeat and overshoot
// values, the distinct values of a table and a union of sets, constant
// arrays and bounded array elements.
TEST(CollectionReformulatorsTest, CountOracleOnRandomCases) {
  // The fixed seed makes a failure repeatable with the same standard library; the mapping done by
  // uniform_int_distribution may differ between libraries. Adding, dropping or reordering a draw
  // changes the instances that follow it.
  std::mt19937 rng(20261230);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int rewritten = 0;
  for (int round = 0; round < 160; ++round) {
    Graph g;
    SetSpace space;
    std::ostringstream instance;
    // Forty rounds per shape: 0 counts the set itself, 1 an intersection, 2 the distinct values of
    // a table, 3 a union.
    const int shape = round % 4;
    const auto n = static_cast<std::uint32_t>(draw(0, 4));
    const PNode s = g.collection("S", n);
    space.members.push_back({s, n, g.literals.of(s)});
    instance << "S over " << n;
    PNode counted = s;
    std::function<std::int64_t(const Point&)> reference = [&](const Point& p) {
      return static_cast<std::int64_t>(p.collections.at(s.index).size());
    };
    // These live outside the branches on purpose: the reference functions capture them by
    // reference and are called long after the branch that fills them has ended.
    std::vector<double> array;
    std::vector<double> table;
    std::vector<PNode> elements;
    // Stays empty unless a second set is drawn; the reference of the union checks for that before
    // it looks up contents.
    PNode t;
    std::uint32_t tn = 0;
    if (shape == 1) {
      // Values from -1 to 5 against a universe of at most 0 .. 3 give elements on both sides of
      // it, and repetitions are frequent. The loop's bound is drawn once, in the initialiser.
      for (int i = draw(0, 5); i > 0; --i) array.push_back(draw(-1, 5));
      counted = g.node(kind::kIntersection, subvalue::kInt, {s, g.constArray(array)});
      instance << ", intersection with [";
      for (const double v : array) instance << " " << v;
      instance << " ]";
      reference = [&](const Point& p) {
        // Collecting the array in a set makes a repeated value count once: S = {1, 3} with the
        // array 3, 3, 5 gives 1.
        std::set<double> values(array.begin(), array.end());
        std::int64_t c = 0;
        for (const std::int64_t e : p.collections.at(s.index)) c += values.count(static_cast<double>(e));
        return c;
      };
    } else if (shape == 2) {
      // One entry per element of S, since the reference indexes the table by element. Three
      // possible results for up to four elements make shared values common, and with four elements
      // certain.
      for (std::uint32_t i = 0; i < n; ++i) table.push_back(draw(0, 2));
      counted = g.node(kind::kFunDistinct, subvalue::kInt, {s, g.tableFunction(table)});
      instance << ", distinct values of [";
      for (const double v : table) instance << " " << v;
      instance << " ]";
      reference = [&](const Point& p) {
        std::set<double> values;
        for (const std::int64_t e : p.collections.at(s.index)) values.insert(table[static_cast<std::size_t>(e)]);
        return static_cast<std::int64_t>(values.size());
      };
    } else if (shape == 3) {
      std::vector<PNode> operands{s};
      tn = static_cast<std::uint32_t>(draw(0, 3));
      if (draw(0, 1) == 1) {
        t = g.collection("T", tn);
        space.members.push_back({t, tn, g.literals.of(t)});
        operands.push_back(t);
        instance << ", T over " << tn;
      }
      for (int i = draw(0, 3); i > 0; --i) array.push_back(draw(-1, 7));
      // An array without values is left out of the union instead of being added as an empty
      // operand; the same goes for the array of elements below.
      if (!array.empty()) operands.push_back(g.constArray(array));
      instance << ", [";
      for (const double v : array) instance << " " << v;
      instance << " ]";
      for (int i = draw(0, 2); i > 0; --i) {
        const int lo = draw(-1, 5);
        const int hi = lo + draw(0, 2);
        const PNode e = g.b.integer("e" + std::to_string(elements.size()), lo, hi);
        std::vector<double> values;
        for (int v = lo; v <= hi; ++v) values.push_back(v);
        // The listed values are exactly the integers in the decision's bounds, so enumeration
        // covers its whole domain and has no point that its bounds would refuse.
        space.scalars.push_back({e, values});
        elements.push_back(e);
        instance << ", e in [" << lo << ", " << hi << "]";
      }
      if (!elements.empty()) operands.push_back(g.node(kind::kArray, subvalue::kInt, elements));
      counted = g.node(kind::kUnion, subvalue::kInt, operands);
      reference = [&](const Point& p) {
        // The union is counted over all integers, not just over the universe of S: S = {0} with
        // the array -1, 7 and an element at 0 has the three values -1, 0 and 7.
        std::set<std::int64_t> values(p.collections.at(s.index).begin(), p.collections.at(s.index).end());
        if (!t.isEmpty()) values.insert(p.collections.at(t.index).begin(), p.collections.at(t.index).end());
        for (const double v : array) values.insert(static_cast<std::int64_t>(v));
        for (const PNode e : elements) values.insert(static_cast<std::int64_t>(p.scalars.at(e.modelIndex())));
        return static_cast<std::int64_t>(values.size());
      };
    }
    const PNode count = g.node(kind::kCount, subvalue::kInt, {counted});
    const PNode probe = g.node(kind::kSum, subvalue::kInt, {count});
    // Taken after the count and its probe exist, so that what nameNewDecisions finds stems from
    // the rewrite alone.
    const std::uint32_t firstNew = g.dag.nodeCount();
    CountReformulator reformulator(g.pp(), g.dag, kDefaultUnionLimit);
    const std::vector<PNode> removed = reformulator.linearize(count, g.literals);
    // Every generated instance lies within what the reformulator supports, so an empty answer is a
    // failure and not a skipped round.
    ASSERT_FALSE(removed.empty()) << instance.str();
    ++rewritten;
    g.dag.checkInvariants();
    const std::vector<PNode> auxiliary = nameNewDecisions(g, firstNew);
    std::set<std::uint32_t> ignored;
    for (const PNode r : removed) ignored.insert(r.index);
    for (std::uint64_t code = 0; code < space.size(); ++code) {
      const Point p = space.point(code);
      const std::set<double> values = admittedValues(g, p, auxiliary, probe, ignored);
      // Equality with a one-element set checks two things at once: the rewritten graph still
      // admits the point, and no assignment of the auxiliary decisions gives another count.
      ASSERT_EQ(values, (std::set<double>{static_cast<double>(reference(p))}))
          << instance.str() << "\nat " << space.describePoint(p, g) << "\ngot " << valuesText(values) << " from "
          << g.text(probe.operand(0));
    }
  }
  EXPECT_EQ(rewritten, 160);
}

// --- Contains ---

TEST(CollectionReformulatorsTest, ContainsBecomesABooleanTermOverLiterals) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&)> build;  // the contains node
    std::string expected;
    // An outer limit for the bounds of the replacement; a tighter interval passes too.
    DoubleInterval bounds;               // of the result
  };
  const auto containsOf = [](Graph& g, PNode c, PNode v) {
    return g.node(kind::kContains, subvalue::kBool, {c, v});
  };
  // In the first case x may be 2, 3, 4 or 5 while S has the elements 0 .. 3, so just 2 and 3 get a
  // pair of literal and equality; at x = 5 both equalities fail and the or is 0. The last case
  // shows that a value occurring twice in a constant array yields one comparison.
  const Case cases[] = {
      {"contains(S, x), x in [2, 5], 4 elements",
       [&](Graph& g) { return containsOf(g, g.collection("S", 4), g.b.integer("x", 2, 5)); },
       "or(and(S_2, eq(x, 2)), and(S_3, eq(x, 3)))", {0, 1}},
      {"contains(S, 7) over 5", [&](Graph& g) { return containsOf(g, g.collection("S", 5), g.b.constant(7)); }, "0",
       {0, 0}},
      {"contains(S, 3) over 5", [&](Graph& g) { return containsOf(g, g.collection("S", 5), g.b.constant(3)); }, "S_3",
       {0, 1}},
      {"contains(S, -1)", [&](Graph& g) { return containsOf(g, g.collection("S", 5), g.b.constant(-1)); }, "0",
       {0, 0}},
      {"contains(S, x), x in [7, 9], 5 elements",
       [&](Graph& g) { return containsOf(g, g.collection("S", 5), g.b.integer("x", 7, 9)); }, "0", {0, 0}},
      {"contains(S, x) over no element",
       [&](Graph& g) { return containsOf(g, g.collection("S", 0), g.b.integer("x", 0, 3)); }, "0", {0, 0}},
      {"contains(union(S, [3, 8]), 8)",
       [&](Graph& g) {
         // 8 is among the constants, so the answer is 1 whatever S holds, even though 8 is no
         // element of S.
         const PNode u = g.node(kind::kUnion, subvalue::kInt, {g.collection("S", 4), g.constArray({3, 8})});
         return containsOf(g, u, g.b.constant(8));
       },
       "1", {1, 1}},
      {"contains(union(S, T), 2)",
       [&](Graph& g) {
         const PNode u = g.node(kind::kUnion, subvalue::kInt, {g.collection("S", 4), g.collection("T", 3)});
         return containsOf(g, u, g.b.constant(2));
       },
       "or(S_2, T_2)", {0, 1}},
      {"contains(union(a, S), 4), a's element in [0, 9]",
       [&](Graph& g) {
         // The array's element may or may not be 4, so it contributes an equality where a set
         // contributes a literal. The terms follow the operand order, array first.
         const PNode a = g.node(kind::kArray, subvalue::kInt, {g.b.integer("e", 0, 9)});
         const PNode u = g.node(kind::kUnion, subvalue::kInt, {a, g.collection("S", 5)});
         return containsOf(g, u, g.b.constant(4));
       },
       "or(eq(e, 4), S_4)", {0, 1}},
      {"contains(fun_distinct(S, i -> 2i), 4) over 5",
       [&](Graph& g) {
         // Of the table 0, 2, 4, 6, 8 just entry 2 equals the searched 4, so membership comes down
         // to S_2.
         const PNode d = g.node(kind::kFunDistinct, subvalue::kInt, {g.collection("S", 5), g.tableFunction({0, 2, 4, 6, 8})});
         return containsOf(g, d, g.b.constant(4));
       },
       "or(S_2)", {0, 1}},
      {"contains(fun_distinct(S, i -> 2i), 5) over 5",
       [&](Graph& g) {
         // No table entry is 5, so there is no literal to join and the result is the empty or,
         // which has to be bounded to [0, 0].
         const PNode d = g.node(kind::kFunDistinct, subvalue::kInt, {g.collection("S", 5), g.tableFunction({0, 2, 4, 6, 8})});
         return containsOf(g, d, g.b.constant(5));
       },
       "or()", {0, 0}},
      {"contains([1, 4, 4, 9], 4)", [&](Graph& g) { return containsOf(g, g.constArray({1, 4, 4, 9}), g.b.constant(4)); },
       "or(eq(4, 4))", {0, 1}},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode contains = c.build(g);
    // Gives the contains node a parent of boolean type; its operand 0 is then the replacement to
    // inspect.
    const PNode probe = g.node(kind::kOr, subvalue::kBool, {contains});
    ContainsReformulator reformulator(g.pp(), g.dag);
    EXPECT_EQ(reformulator.name(), "ContainsReformulator");
    const std::vector<PNode> removed = reformulator.linearize(contains, g.literals);
    ASSERT_FALSE(removed.empty()) << c.name;
    EXPECT_EQ(removed[0], contains) << c.name;
    const PNode result = probe.operand(0);
    EXPECT_EQ(g.text(result), c.expected) << c.name;
    if (!c.bounds.isEmpty()) {
      EXPECT_TRUE(result.getBounds().lo >= c.bounds.lo && result.getBounds().hi <= c.bounds.hi)
          << c.name << ": " << result.toString();
    }
    EXPECT_FALSE(result.isFailable()) << c.name;
    g.dag.checkInvariants();
  }
}

TEST(CollectionReformulatorsTest, ContainsItCannotRewriteIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&)> build;
  };
  const Case cases[] = {
      {"a set not linearized",
       [](Graph& g) { return g.node(kind::kContains, subvalue::kBool, {g.collection("S", 4, false), g.b.constant(1)}); }},
      {"a union with a set not linearized",
       [](Graph& g) {
         // A term over the literals of S alone would miss the points where 2 is in T, so one
         // unknown operand is enough to leave the whole union as it is.
         const PNode u = g.node(kind::kUnion, subvalue::kInt, {g.collection("S", 4), g.collection("T", 4, false)});
         return g.node(kind::kContains, subvalue::kBool, {u, g.b.constant(2)});
       }},
      {"a union searched for a decision",
       [](Graph& g) {
         // A decision is accepted when the collection is a plain set, as the first case of the
         // previous test shows, but not when it is a union, even with each operand known.
         const PNode u = g.node(kind::kUnion, subvalue::kInt, {g.collection("S", 4), g.constArray({1})});
         return g.node(kind::kContains, subvalue::kBool, {u, g.b.integer("x", 0, 3)});
       }},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode contains = c.build(g);
    const PNode probe = g.node(kind::kOr, subvalue::kBool, {contains});
    const std::uint32_t nodes = g.dag.nodeCount();
    ContainsReformulator reformulator(g.pp(), g.dag);
    EXPECT_TRUE(reformulator.linearize(contains, g.literals).empty()) << c.name;
    EXPECT_EQ(g.dag.nodeCount(), nodes) << c.name;
    EXPECT_EQ(probe.operand(0), contains) << c.name;
  }
}

// Random contains over sets of at most four values: a constant or an
// integer decision searched in a set, a constant searched in a union of
// sets, constant arrays and array elements, in the distinct values of a
// table or in a constant array.
TEST(CollectionReformulatorsTest, ContainsOracleOnRandomCases) {
  std::mt19937 rng(1230);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 200; ++round) {
    Graph g;
    SetSpace space;
    std::ostringstream instance;
    // Forty rounds per shape: 0 searches a constant in a set, 1 a decision in a set, 2 a constant
    // in a union, 3 a constant among the distinct values of a table, 4 a constant in a constant
    // array. The branches below are not in this order.
    const int shape = round % 5;
    // Creates the set and registers it for enumeration in one go. A linearized set missing from
    // the space would leave its literals without values, and the probe over them could not be
    // read.
    const auto addSet = [&](const std::string& name, std::uint32_t n) {
      const PNode s = g.collection(name, n);
      space.members.push_back({s, n, g.literals.of(s)});
      instance << name << " over " << n << ", ";
      return s;
    };
    const auto n = static_cast<std::uint32_t>(draw(0, 4));
    const PNode s = addSet("S", n);
    std::vector<PNode> sets{s};
    std::vector<double> array;
    std::vector<double> table;
    std::vector<PNode> elements;
    PNode searchedIn = s;
    PNode value;
    // Drawn in each round, also for shape 1, which has no use for it. The range goes past both
    // ends of the universe 0 .. n-1.
    const int k = draw(-1, 5);
    if (shape == 0) {
      value = g.b.constant(k);
      instance << "searched " << k;
    } else if (shape == 4) {
      for (int i = draw(0, 4); i > 0; --i) array.push_back(draw(-1, 5));
      searchedIn = g.constArray(array);
      value = g.b.constant(k);
      instance << "searched " << k << " in [";
      for (const double v : array) instance << " " << v;
      instance << " ]";
    } else if (shape == 1) {
      // The interval may lie inside the universe, straddle one end of it or miss it entirely: the
      // extremes are -2 and 7, against elements of at most 3.
      const int lo = draw(-2, 4);
      const int hi = lo + draw(0, 3);
      value = g.b.integer("x", lo, hi);
      std::vector<double> values;
      for (int v = lo; v <= hi; ++v) values.push_back(v);
      space.scalars.push_back({value, values});
      instance << "searched x in [" << lo << ", " << hi << "]";
    } else if (shape == 2) {
      std::vector<PNode> operands{s};
      if (draw(0, 1) == 1) {
        sets.push_back(addSet("T", static_cast<std::uint32_t>(draw(0, 3))));
        operands.push_back(sets.back());
      }
      for (int i = draw(0, 2); i > 0; --i) array.push_back(draw(-1, 6));
      if (!array.empty()) operands.push_back(g.constArray(array));
      for (int i = draw(0, 2); i > 0; --i) {
        const int lo = draw(-1, 5);
        const int hi = lo + draw(0, 2);
        const PNode e = g.b.integer("e" + std::to_string(elements.size()), lo, hi);
        std::vector<double> values;
        for (int v = lo; v <= hi; ++v) values.push_back(v);
        space.scalars.push_back({e, values});
        elements.push_back(e);
        instance << "e in [" << lo << ", " << hi << "], ";
      }
      if (!elements.empty()) operands.push_back(g.node(kind::kArray, subvalue::kInt, elements));
      // The operands come in any order here, since membership in a union must not depend on it.
      std::shuffle(operands.begin(), operands.end(), rng);
      searchedIn = g.node(kind::kUnion, subvalue::kInt, operands);
      value = g.b.constant(k);
      instance << "[";
      for (const double v : array) instance << " " << v;
      instance << " ], union searched " << k;
    } else {
      for (std::uint32_t i = 0; i < n; ++i) table.push_back(draw(0, 3));
      searchedIn = g.node(kind::kFunDistinct, subvalue::kInt, {s, g.tableFunction(table)});
      value = g.b.constant(k);
      instance << "distinct values of [";
      for (const double v : table) instance << " " << v;
      instance << " ] searched " << k;
    }
    const auto reference = [&](const Point& p) {
      // Reads constants and the decision x alike, so one reference serves the shapes with a fixed
      // value and the one with an enumerated value.
      const double v = valueOf(value, p).value();
      bool in = false;
      if (shape == 0 || shape == 1) {
        in = SetSpace::holds(p, s, static_cast<std::int64_t>(v));
      } else if (shape == 4) {
        in = std::find(array.begin(), array.end(), v) != array.end();
      } else if (shape == 2) {
        for (const PNode set : sets) in = in || SetSpace::holds(p, set, static_cast<std::int64_t>(v));
        in = in || std::find(array.begin(), array.end(), v) != array.end();
        for (const PNode e : elements) in = in || p.scalars.at(e.modelIndex()) == v;
      } else {
        // Membership in the image of S: the value is present when some element held by S maps to
        // it, so several elements may support it and an entry of an absent element does not count.
        for (const std::int64_t e : p.collections.at(s.index)) in = in || table[static_cast<std::size_t>(e)] == v;
      }
      return in ? 1.0 : 0.0;
    };
    const PNode contains = g.node(kind::kContains, subvalue::kBool, {searchedIn, value});
    // A sum with one operand has that operand's value, so the probe reads 0 or 1 directly.
    const PNode probe = g.node(kind::kSum, subvalue::kInt, {contains});
    ContainsReformulator reformulator(g.pp(), g.dag);
    const std::vector<PNode> removed = reformulator.linearize(contains, g.literals);
    ASSERT_FALSE(removed.empty()) << instance.str();
    g.dag.checkInvariants();
    std::set<std::uint32_t> ignored;
    for (const PNode r : removed) ignored.insert(r.index);
    for (std::uint64_t code = 0; code < space.size(); ++code) {
      const Point p = space.point(code);
      // No auxiliary decisions are passed, so the rewrite is expected to express membership
      // through existing literals and decisions. A new unnamed decision inside the term would have
      // no value, and the probe would come out as NaN.
      const std::set<double> values = admittedValues(g, p, {}, probe, ignored);
      ASSERT_EQ(values, (std::set<double>{reference(p)}))
          << instance.str() << "\nat " << space.describePoint(p, g) << "\ngot " << valuesText(values) << " from "
          << g.text(probe.operand(0));
    }
  }
}

// --- index_of ---

TEST(CollectionReformulatorsTest, IndexOfBecomesThePositionNodeOrMinusOne) {
  struct Case {
    double searched;
    std::string expected;
  };
  // With three elements, 0 and 2 have a position, and 2.7 is cut to 2. The value 3 is the first
  // one past the end. 1e300 fits no integer type and NaN compares with nothing, so both must be
  // caught before the value is converted to an element.
  const Case cases[] = {{0, "pos_0"}, {2, "pos_2"}, {2.7, "pos_2"}, {-1, "-1"}, {kNaN, "-1"}, {3, "-1"}, {1e300, "-1"}};
  for (const Case& c : cases) {
    Graph g;
    // Not taken by the fake set literals: for this reformulator the positions object below plays
    // the part of the linearization.
    const PNode list = g.collection("L", 3, false, kind::kList);
    FakePositions positions(g.b, list, 3);
    // NaN goes into the graph directly as a float constant; the other searched values use the
    // builder.
    const PNode constant = std::isnan(c.searched) ? g.dag.addFloatConstant(c.searched) : g.b.constant(c.searched);
    const PNode indexOf = g.node(kind::kIndexOf, subvalue::kInt, {list, constant});
    const PNode probe = g.node(kind::kSum, subvalue::kInt, {indexOf});
    IndexOfReformulator reformulator(g.pp(), g.dag);
    EXPECT_EQ(reformulator.name(), "IndexOfReformulator");
    EXPECT_EQ(reformulator.run(indexOf, positions), std::vector<PNode>{indexOf}) << c.searched;
    EXPECT_EQ(g.text(probe.operand(0)), c.expected) << c.searched;
    EXPECT_EQ(indexOf.parentCount(), 0u);
    // index_of of NaN has no value: its empty bounds go to the constant.
    if (c.expected == "-1" && !std::isnan(c.searched)) {
      EXPECT_EQ(probe.operand(0).getBounds(), (DoubleInterval{-1, -1})) << c.searched;
      EXPECT_FALSE(probe.operand(0).isFailable());
    }
  }
}

// --- Families ---

struct FamilyCase {
  NodeKind kind;
  DoubleInterval occurrence;  // what the family's domain says
};

// The number of members that may hold one value: exactly one in a partition, at most one in a
// disjoint family, at least one in a cover. A kind other than the first two gets the cover's
// interval.
DoubleInterval occurrenceOf(NodeKind k) {
  if (k == kind::kPartition) return {1, 1};
  if (k == kind::kDisjoint) return {0, 1};
  return {1, std::numeric_limits<double>::infinity()};
}

// Whether the members' contents have the family property over 0 .. n-1.
bool familyHolds(NodeKind k, const Point& p, const std::vector<PNode>& members, std::uint32_t n) {
  for (std::uint32_t v = 0; v < n; ++v) {
    // Counts the members holding v and compares with the kind. For A = {0} and B = {0, 1} over two
    // values, value 0 has two holders and value 1 has one: no partition, not disjoint, but a
    // cover. Over no value each of the three properties holds.
    int holders = 0;
    for (const PNode m : members) holders += SetSpace::holds(p, m, v) ? 1 : 0;
    if (k == kind::kPartition && holders != 1) return false;
    if (k == kind::kDisjoint && holders > 1) return false;
    if (k == kind::kCover && holders < 1) return false;
  }
  return true;
}

TEST(CollectionReformulatorsTest, FindBecomesALinearTermAfterTheFamilysOccurrence) {
  struct Case {
    const char* name;
    DoubleInterval occurrence;
    DoubleInterval value;  // the searched decision's bounds
    std::string expected;  // empty: left unchanged
  };
  // With exactly one holder, the weights 0, 1, 2 give its index. With at most one, the constant -1
  // and weights shifted by one also cover the case without holder: v in C gives -1 + 3 = 2. A
  // cover may have several holders, so it takes a minimum in which members without v stand at 4.
  // With occurrence [0, 2] a sum would add up two holders: A and B give -1 + 1 + 2 = 2.
  const Case cases[] = {
      {"partition", {1, 1}, {0, 3}, "scalar_sum[0](0*contains(A, v), 1*contains(B, v), 2*contains(C, v))"},
      {"disjoint", {0, 1}, {0, 3}, "scalar_sum[-1](1*contains(A, v), 2*contains(B, v), 3*contains(C, v))"},
      {"cover", {1, std::numeric_limits<double>::infinity()}, {0, 3},
       "min[4](scalar_sum[0](0*contains(A, v), 4*not(contains(A, v))), scalar_sum[0](1*contains(B, v), "
       "4*not(contains(B, v))), scalar_sum[0](2*contains(C, v), 4*not(contains(C, v))))"},
      // Outside the family's values find is -1, which only the disjoint
      // form gives.
      {"partition, v may leave the values", {1, 1}, {0, 4},
       "scalar_sum[-1](1*contains(A, v), 2*contains(B, v), 3*contains(C, v))"},
      {"cover, v may leave the values", {1, std::numeric_limits<double>::infinity()}, {-1, 3}, ""},
      {"occurrence [0, 2]", {0, 2}, {0, 3}, ""},
  };
  for (const Case& c : cases) {
    Graph g;
    // No literals needed: this rewrite speaks of contains nodes over the sets, so it does not ask
    // for a linearization.
    const std::vector<PNode> members{g.collection("A", 4, false), g.collection("B", 4, false), g.collection("C", 4, false)};
    const PNode family = g.family(members, 4, c.occurrence);
    const PNode v = g.b.integer("v", c.value.lo, c.value.hi);
    const PNode find = g.node(kind::kFind, subvalue::kInt, {family, v});
    const std::string before = g.text(find);
    FindReformulator reformulator(g.pp(), g.dag);
    EXPECT_EQ(reformulator.name(), "FindReformulator");
    reformulator.run(find);
    // The find node is changed in place, so the same handle shows the result and no probing parent
    // is needed. For a refused case the text must be identical to the one taken before.
    EXPECT_EQ(g.text(find), c.expected.empty() ? before : c.expected) << c.name;
    g.dag.checkInvariants();
  }
}

TEST(CollectionReformulatorsTest, FindOverArraysOrIntervalsIsLeftUnchanged) {
  Graph g;
  const PNode a = g.constArray({1, 2});
  // The occurrence [1, 1] would allow the partition form, so it is the constant array as member
  // that makes the rewrite stand back.
  const PNode family = g.family({a}, 4, {1, 1});
  const PNode find = g.node(kind::kFind, subvalue::kInt, {family, g.b.constant(1)});
  const std::string before = g.text(find);
  FindReformulator(g.pp(), g.dag).run(find);
  EXPECT_EQ(g.text(find), before);
}

TEST(CollectionReformulatorsTest, FamilyContainsCountsTheMembersHoldingTheValue) {
  Graph g;
  const std::vector<PNode> members{g.collection("A", 4, false), g.collection("B", 4, false), g.collection("C", 4, false)};
  const PNode family = g.family(members, 4, {0, std::numeric_limits<double>::infinity()});
  const PNode v = g.b.integer("v", 0, 5);
  const PNode query = g.node(kind::kFamilyContains, subvalue::kBool, {family, v});
  FamilyContainsReformulator reformulator(g.pp(), g.dag);
  EXPECT_EQ(reformulator.name(), "FamilyContainsReformulator");
  reformulator.run(query);
  // The domain allows any number of holders, so the sum is compared with at least 1 and not with
  // exactly 1. For v = 4 or 5, outside the values 0 .. 3, the contains terms are 0 and the
  // comparison is false.
  EXPECT_EQ(g.text(query), "geq(scalar_sum[0](1*contains(A, v), 1*contains(B, v), 1*contains(C, v)), 1)");
  EXPECT_FALSE(query.operand(0).isFailable());
  g.dag.checkInvariants();

  // A second graph of its own, so that the refused rewrite cannot meet nodes of the first one.
  Graph other;
  const PNode arrays = other.family({other.constArray({1})}, 4, {0, 1});
  const PNode unchanged = other.node(kind::kFamilyContains, subvalue::kBool, {arrays, other.b.constant(1)});
  FamilyContainsReformulator(other.pp(), other.dag).run(unchanged);
  EXPECT_EQ(unchanged.type(), kind::kFamilyContains);
}

TEST(CollectionReformulatorsTest, FamilyConstraintsBecomeBoundedSumsPerValue) {
  struct Case {
    NodeKind kind;
    bool constraint;
    std::vector<std::string> expected;  // the new sums with their bounds, or the rebuilt node
  };
  // One sum per value, over the literals of that value in the three members. As a constraint, the
  // requirement goes into the bounds of the sums; the cover's upper bound 3 is just the number of
  // members. As a value, the node has to stay a boolean term, hence a conjunction of comparisons.
  const Case cases[] = {
      {kind::kPartition, true, {"sum[0](A_0, B_0, C_0) [1, 1]", "sum[0](A_1, B_1, C_1) [1, 1]"}},
      {kind::kDisjoint, true, {"sum[0](A_0, B_0, C_0) [0, 1]", "sum[0](A_1, B_1, C_1) [0, 1]"}},
      {kind::kCover, true, {"sum[0](A_0, B_0, C_0) [1, 3]", "sum[0](A_1, B_1, C_1) [1, 3]"}},
      {kind::kPartition, false, {"and(eq(sum[0](A_0, B_0, C_0), 1), eq(sum[0](A_1, B_1, C_1), 1))"}},
      {kind::kDisjoint, false, {"and(leq(sum[0](A_0, B_0, C_0), 1), leq(sum[0](A_1, B_1, C_1), 1))"}},
      {kind::kCover, false, {"and(geq(sum[0](A_0, B_0, C_0), 1), geq(sum[0](A_1, B_1, C_1), 1))"}},
  };
  for (const Case& c : cases) {
    Graph g;
    const std::vector<PNode> members{g.collection("A", 2), g.collection("B", 2), g.collection("C", 2)};
    // The domain says nothing about occurrences, so the expected limits can come from the
    // structure node alone.
    const PNode family = g.family(members, 2, {0, std::numeric_limits<double>::infinity()});
    const PNode node = g.node(c.kind, subvalue::kBool, {family});
    // The reformulator treats a required property differently from one used as a term, so the node
    // is either made a constraint or given an or as parent.
    if (c.constraint) g.dag.addConstraint(node);
    else g.node(kind::kOr, subvalue::kBool, {node});
    const std::uint32_t firstNew = g.dag.nodeCount();
    FamilyReformulator reformulator(g.pp(), g.dag);
    EXPECT_EQ(reformulator.name(), "FamilyReformulator");
    const std::vector<PNode> removed = reformulator.run(node, g.literals);
    std::vector<std::string> got;
    if (c.constraint) {
      EXPECT_EQ(removed, std::vector<PNode>{node});
      for (std::uint32_t i = firstNew; i < g.dag.nodeCount(); ++i) {
        const PNode n = g.dag.node(i);
        if (n.type() != kind::kSum) continue;
        // The sum is restricted by its bounds alone. A constraint flag would demand a nonzero
        // value, which would forbid the sum 0 that a disjoint family allows.
        EXPECT_FALSE(n.isConstraint());
        got.push_back(g.text(n) + " [" + rewrite_test::numberText(n.lower()) + ", " + rewrite_test::numberText(n.upper()) + "]");
      }
    } else {
      // Nothing to drop in this form: the node itself turns into the conjunction and keeps its
      // parent.
      EXPECT_TRUE(removed.empty());
      got.push_back(g.text(node));
    }
    EXPECT_EQ(got, c.expected) << kernelKindName(c.kind) << (c.constraint ? " constraint" : " value");
    g.dag.checkInvariants();
  }
}

TEST(CollectionReformulatorsTest, AFamilyWithAMemberNotLinearizedIsLeftUnchanged) {
  Graph g;
  const std::vector<PNode> members{g.collection("A", 2), g.collection("B", 2, false)};
  const PNode family = g.family(members, 2, {0, std::numeric_limits<double>::infinity()});
  const PNode node = g.node(kind::kPartition, subvalue::kBool, {family});
  g.dag.addConstraint(node);
  const std::uint32_t nodes = g.dag.nodeCount();
  // A sum over A's literals alone could not state the property, so the rewrite must give up as a
  // whole: no nodes added, and the constraint keeps its kind.
  EXPECT_TRUE(FamilyReformulator(g.pp(), g.dag).run(node, g.literals).empty());
  EXPECT_EQ(g.dag.nodeCount(), nodes);
  EXPECT_EQ(node.type(), kind::kPartition);
}

// Random families of one to three sets over at most three values: the
// family constraints in both forms, find and family_contains of a searched
// decision that may leave the values, under the family's own constraint.
TEST(CollectionReformulatorsTest, FamilyOracleOnRandomCases) {
  std::mt19937 rng(42);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const NodeKind kinds[] = {kind::kPartition, kind::kDisjoint, kind::kCover};
  for (int round = 0; round < 240; ++round) {
    Graph g;
    SetSpace space;
    std::ostringstream instance;
    const NodeKind structure = kinds[round % 3];
    // Dividing by 3 first makes the query independent of the structure, so the twelve pairs come
    // up 20 times each. Round 7, for instance, is a disjoint family (7 mod 3 = 1) with a find
    // query (7 / 3 = 2).
    const int query = (round / 3) % 4;  // 0 constraint form, 1 value form, 2 find, 3 family_contains
    // A family over no value has an empty domain in the presolve: its
    // structure nodes are infeasible before any rewrite.
    const auto n = static_cast<std::uint32_t>(draw(1, 3));
    const int m = draw(1, 3);
    std::vector<PNode> members;
    for (int i = 0; i < m; ++i) {
      const std::string name(1, static_cast<char>('A' + i));
      // Literals are made just for the two forms that FamilyReformulator rewrites. The queries
      // become terms over contains nodes, which valueOf reads from the set contents.
      members.push_back(g.collection(name, n, query <= 1));
      space.members.push_back({members.back(), n, g.literals.of(members.back())});
    }
    instance << m << " " << kernelKindName(structure) << " members over " << n << ", query " << query;
    // find chooses its form by the occurrence in the family's domain, so the queries need it set
    // to match the structure. For the other two forms it stays open, and the property must come
    // from the rewritten node.
    const PNode family = g.family(members, n, query >= 2 ? occurrenceOf(structure) : DoubleInterval{0, 1e300});
    const PNode node = g.node(structure, subvalue::kBool, {family});
    PNode probe;
    PNode v;
    if (query == 0) {
      g.dag.addConstraint(node);
    } else if (query == 1) {
      probe = g.node(kind::kSum, subvalue::kInt, {node});
    } else {
      // The family's property holds as a constraint the rewrite keeps.
      g.dag.addConstraint(node);
      // v ranges over at most -1 .. 5 while the members hold values up to 2, so many instances
      // search for something that no member can contain.
      const int lo = draw(-1, 3);
      const int hi = lo + draw(0, 2);
      v = g.b.integer("v", lo, hi);
      std::vector<double> values;
      for (int x = lo; x <= hi; ++x) values.push_back(x);
      space.scalars.push_back({v, values});
      instance << ", v in [" << lo << ", " << hi << "]";
      probe = g.node(kind::kSum, subvalue::kInt,
                     {g.node(query == 2 ? kind::kFind : kind::kFamilyContains, query == 2 ? subvalue::kInt : subvalue::kBool, {family, v})});
    }
    std::set<std::uint32_t> ignored;
    if (query <= 1) {
      for (const PNode r : FamilyReformulator(g.pp(), g.dag).run(node, g.literals)) ignored.insert(r.index);
    } else if (query == 2) {
      FindReformulator(g.pp(), g.dag).run(probe.operand(0));
    } else {
      FamilyContainsReformulator(g.pp(), g.dag).run(probe.operand(0));
    }
    g.dag.checkInvariants();
    if (query >= 2 && (probe.operand(0).type() == kind::kFind)) {
      // Left alone: only a cover searched for a value that may leave the
      // family's values.
      EXPECT_EQ(structure, kind::kCover) << instance.str();
      // There is nothing to compare when the node was kept; the assertion above makes sure that
      // this happens for covers alone.
      continue;
    }
    for (std::uint64_t code = 0; code < space.size(); ++code) {
      const Point p = space.point(code);
      const bool holds = familyHolds(structure, p, members, n);
      // Left empty, it states that the point must be refused. In the value form it is never empty,
      // since the property then has a truth value at each point instead of being required.
      std::set<double> expected;
      if (query == 1) {
        expected.insert(holds ? 1 : 0);
      } else if (holds) {
        if (query == 0) {
          expected.insert(0);  // no probe: any value, once feasible
        } else {
          const double x = p.scalars.at(v.modelIndex());
          double found = -1;
          // Stops at the first holder, so find means the lowest member index. In a cover with v in
          // both A and C this is 0, which the minimum form must reproduce.
          for (std::size_t i = 0; i < members.size() && found < 0; ++i) {
            if (SetSpace::holds(p, members[i], static_cast<std::int64_t>(x))) found = static_cast<double>(i);
          }
          expected.insert(query == 2 ? found : (found >= 0 ? 1 : 0));
        }
      }
      // The family node itself is read by the reference, not the evaluator:
      // for the queries its truth is the feasibility.
      Point q = p;
      std::set<double> got;
      // Without a probe the question is whether the bounded sums accept the point; 0 serves as the
      // mark for yes on both sides.
      if (query == 0) {
        if (satisfies(g.dag, q, ignored)) got.insert(0);
      } else if (query == 1) {
        got = admittedValues(g, q, {}, probe, ignored);
      } else if (holds) {
        got = admittedValues(g, q, {}, probe, ignored);
      }
      ASSERT_EQ(got, expected) << instance.str() << "\nat " << space.describePoint(p, g) << "\ngot "
                               << valuesText(got) << (probe.isEmpty() ? "" : " from " + g.text(probe.operand(0)));
    }
  }
}

// --- Bin packing ---

TEST(CollectionReformulatorsTest, LoadBoundsAreScaledByTheNonEmptinessCondition) {
  struct Case {
    const char* name;
    DoubleInterval load;
    bool isFloat;
    std::function<void(Graph&, PNode)> constrain;  // adds the load's parents
    std::vector<std::string> expected;             // the constraints and known-false comparisons afterwards
  };
  const auto row = [](NodeKind k, bool constantFirst, double c) {
    // Captures by value, because the returned function runs after the parameters of row are gone.
    return [=](Graph& g, PNode f) {
      const PNode constant = g.b.constant(c);
      const PNode p = g.node(k, subvalue::kBool, constantFirst ? std::vector<PNode>{constant, f} : std::vector<PNode>{f, constant});
      g.dag.addConstraint(p);
    };
  };
  // A row F <= b becomes F <= b * C, so C = 0 forces the load down to 0 and C = 1 restores b. Of
  // several upper rows the tightest is scaled; without one, the load's own finite bound supplies a
  // new row. F <= -5 must stay as it is: scaled, it would accept F = 0 at C = 0, which the
  // original refuses. An infinite bound yields no row.
  const Case cases[] = {
      {"a load in [0, 40] without constraint", {0, 40}, false, [](Graph&, PNode) {},
       {"leq(F, product[1](40, C))"}},
      {"F <= 12 and F <= 10", {0, 40}, false,
       [&](Graph& g, PNode f) {
         row(kind::kLeq, false, 12)(g, f);
         row(kind::kLeq, false, 10)(g, f);
       },
       {"leq(F, 12)", "leq(F, product[1](10, C))"}},
      {"10 >= F", {0, 40}, false, row(kind::kGeq, true, 10), {"geq(product[1](10, C), F)"}},
      {"gt(F, 7) known false", {0, 40}, false,
       [](Graph& g, PNode f) {
         // A comparison known to be false is a row too: not F > 7 means F <= 7. It is scaled
         // without changing its kind, and its bounds [0, 0] are what makes it binding.
         const PNode p = g.node(kind::kGt, subvalue::kBool, {f, g.b.constant(7)});
         p.setBounds({0, 0});
         g.node(kind::kOr, subvalue::kBool, {p});
       },
       {"gt(F, product[1](7, C))"}},
      {"a float load", {0, 2.5}, true, [](Graph&, PNode) {}, {"double_leq(F, product[1](2.5, C))"}},
      {"F <= -5", {-10, 20}, false, row(kind::kLeq, false, -5), {"leq(F, -5)", "geq(F, product[1](-10, C))"}},
      {"F >= -3", {-10, 0}, false, row(kind::kGeq, false, -3), {"geq(F, product[1](-3, C))"}},
      {"unbounded load", {0, std::numeric_limits<double>::infinity()}, false, [](Graph&, PNode) {}, {}},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode f = c.isFloat ? g.b.decision("F", kind::kFloat, c.load.lo, c.load.hi) : g.b.integer("F", c.load.lo, c.load.hi);
    const PNode condition = g.b.boolean("C");
    c.constrain(g, f);
    BinPackingConstraintRefiner refiner(g.pp(), g.dag);
    EXPECT_EQ(refiner.name(), "BinPackingConstraintRefiner");
    refiner.refine(f, condition);
    std::vector<std::string> got;
    for (const PNode p : f.parents()) {
      if (p.type() == kind::kProduct) continue;
      got.push_back(g.text(p));
    }
    // The order of the load's parents is no part of the expectation, so both lists are sorted
    // before the comparison.
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.name;
    g.dag.checkInvariants();
  }
}

// A load is 0 when its set is empty: for every value of the load and of the
// condition that respects this, the refined rows hold exactly when the
// original rows held.
TEST(CollectionReformulatorsTest, BinPackingOracleOnRandomRows) {
  std::mt19937 rng(7);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const NodeKind kinds[] = {kind::kLeq, kind::kGeq, kind::kGt, kind::kLt};
  for (int round = 0; round < 200; ++round) {
    Graph g;
    std::ostringstream instance;
    // The ranges make sure that lo <= 0 <= hi, so the load 0 of an empty set is within F's own
    // bounds in each instance.
    const int lo = draw(-6, 0);
    const int hi = draw(0, 6);
    const PNode f = g.b.integer("F", lo, hi);
    const PNode condition = g.b.boolean("C");
    instance << "F in [" << lo << ", " << hi << "]";
    for (int r = draw(0, 3); r > 0; --r) {
      const NodeKind k = kinds[draw(0, 3)];
      const bool constantFirst = draw(0, 1) == 1;
      const int c = draw(-7, 7);
      const PNode constant = g.b.constant(c);
      const PNode p = g.node(k, subvalue::kBool, constantFirst ? std::vector<PNode>{constant, f} : std::vector<PNode>{f, constant});
      // leq and geq are required to be true, gt and lt to be false, so the two groups produce the
      // two ways a limit can be stated. With the constant on either side, both yield upper as well
      // as lower limits.
      if (k == kind::kLeq || k == kind::kGeq) {
        g.dag.addConstraint(p);
      } else {
        p.setBounds({0, 0});
        g.node(kind::kOr, subvalue::kBool, {p});
      }
      instance << ", " << kernelKindName(k) << (constantFirst ? "(c, F)" : "(F, c)") << " c = " << c;
    }
    // Every node the rows consist of: the rows hold when each lies in its
    // bounds.
    const auto feasible = [&](double load, double used) {
      Point p;
      p.scalars[f.modelIndex()] = load;
      p.scalars[condition.modelIndex()] = used;
      // Nothing is ignored, neither before nor after the refinement, so rows that remain, rows
      // changed and rows added are judged together.
      return satisfies(g.dag, p, {});
    };
    // Filled before the refinement, since it alters the graph that feasible reads. The load is the
    // outer loop and the condition the inner one, which puts a pair at index 2 * (F - lo) + C: for
    // lo = -2, F = 0 and C = 1 are at 5.
    std::vector<bool> before;
    for (int x = lo; x <= hi; ++x) {
      for (int used = 0; used <= 1; ++used) before.push_back(feasible(x, used));
    }
    BinPackingConstraintRefiner(g.pp(), g.dag).refine(f, condition);
    g.dag.checkInvariants();
    std::size_t at = 0;
    for (int x = lo; x <= hi; ++x) {
      // The index advances in the loop header, so it also moves on when the body skips a pair;
      // advancing it in the body would shift the later comparisons. Both loops must keep the order
      // used to fill the list.
      for (int used = 0; used <= 1; ++used, ++at) {
        // The refinement may cut these pairs off on purpose: F = 3 with C = 0 satisfies F <= 5 but
        // not F <= 5 * C. Comparing them would report a difference that the rewrite is meant to
        // make.
        if (used == 0 && x != 0) continue;  // no load without an element
        // The rows the refiner added come from the load's own bounds,
        // which every value here respects.
        EXPECT_EQ(feasible(x, used), static_cast<bool>(before[at]))
            << instance.str() << "\nat F = " << x << ", C = " << used;
      }
    }
  }
}

}  // namespace collection_reformulators_test
}  // namespace vorlan
