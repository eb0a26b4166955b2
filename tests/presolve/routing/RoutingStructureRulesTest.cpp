// The routing structure rules: each shape of the tables below is built
// alone in a graph, every rule runs on it, and the records whose root is
// the shape's node are compared with those the shape should give (none for
// the shapes no rule may take). A random oracle then builds many customer
// constraints at once, each written in one of its accepted or refused
// forms, and compares the records with what the generator put in.
#include "presolve/routing/RoutingStructureRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"

namespace vorlan {
namespace routing_structure_rules_test {

using rewrite_test::Builder;
using rewrite_test::numberText;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
// The number of customers: lists, sets, arrays and the square matrix below are all built for
// customers 0 to 5. The range cases depend on it too, since they write n - 1 as the constant 5 or
// as 6 - 1.
constexpr std::int64_t kN = 6;

// One model graph with the nodes the shapes share. The order of the fields matters: members are
// initialized in declaration order, so `dag` must come before `b`, which is built on it, and both
// before the lists, arrays and matrix that are made through them.
struct Graph {
  PDag dag;
  Builder b{dag};
  PNode l1 = rewrite_test::namedList(b, "L1", kN);
  PNode l2 = rewrite_test::namedList(b, "L2", kN);
  PNode out = array("out");
  PNode back = array("back");
  PNode weights = array("W");
  PNode matrix = squareMatrix();

  // Fills the array with 1, 3, 5, 7, 9, 11 for the customers 0 to 5. The node is finished before
  // it gets its name, and it is by that name that the expected records refer to it.
  PNode array(const std::string& name) {
    std::vector<double> values;
    for (std::int64_t i = 0; i < kN; ++i) values.push_back(double(2 * i + 1));
    const PNode a = addConstArray(dag, kI, values);
    Builder::finish(a);
    return b.named(a, name);
  }
  // All entries are 1, because the records give the matrix by name and no expectation depends on a
  // distance.
  PNode squareMatrix() {
    std::vector<std::vector<double>> rows(kN, std::vector<double>(kN, 1.0));
    return rewrite_test::namedMatrix(b, "M", rows, kI);
  }
  PNode set(const std::string& name) { return b.named(addCollectionDecision(dag, kind::kSet, kN), name); }
  // The members may be lists or sets. The same shape over one or the other is expected in
  // different record tables, so the caller's choice of members decides which rule should take it.
  PNode family(const std::vector<PNode>& members) {
    const PNode f = addCollectionFamily(dag, kN);
    for (const PNode m : members) f.addOperand(m);
    return b.named(f, "F");
  }
  PNode c(double v) { return b.constant(v); }
  PNode op(NodeKind k, const std::vector<PNode>& operands) { return b.op(k, kI, operands); }
  PNode cmp(NodeKind k, PNode x, PNode y) { return b.op(k, kB, {x, y}); }
  // Posts the node as a constraint and hands it back, so that a shape can be built, fixed and
  // returned as the root in one expression. Partitions, precedences and pairs should give a record
  // only once fixed.
  PNode fixed(PNode n) {
    dag.addConstraint(n);
    return n;
  }
  PNode at(PNode x, PNode i) { return op(kind::kAt, {x, i}); }
  PNode count(PNode l) { return op(kind::kCount, {l}); }
  // A sum of one operand plus the constant `by`: shifted(count(l), -1) is count(l) - 1, and
  // shifted(c(2), -2) is a zero that is still written as a sum.
  PNode shifted(PNode x, double by) { return b.op(kind::kSum, kI, {x}, by, {}); }
  PNode first(PNode l) { return at(l, c(0)); }
  PNode last(PNode l) { return at(l, shifted(count(l), -1)); }
  PNode used(PNode l) { return cmp(kind::kGt, count(l), c(0)); }
  // The value when the condition fails is the constant 0, so an unused list costs nothing.
  PNode ifUsed(PNode cond, PNode then) { return op(kind::kIf, {cond, then, c(0)}); }
  PNode legs(PNode x, PNode y) { return b.op(kind::kSum, kI, {x, y}, 0, {}); }
  PNode funArg() { return dag.addNode(kind::kFunArg, kI); }
  // The arguments come first and the body last; `load` passes {v, read} and `route` passes {a, z,
  // read}.
  PNode function(const std::vector<PNode>& operands) {
    const PNode f = dag.addNode(kind::kFunction, kI);
    for (const PNode o : operands) f.addOperand(o);
    return f;
  }
  // fun_sum(l, v => W[v]), or W[u] with u another argument.
  PNode load(PNode l, bool ownArgument = true) {
    // With `ownArgument` false the body reads W at a fresh argument node that the function does
    // not list. The table below still expects a capacity record for that form.
    const PNode v = funArg();
    const PNode read = at(weights, ownArgument ? v : funArg());
    return op(kind::kFunSum, {l, function({v, read})});
  }
  // list_adj_sum(range(start, end), l, (a, b) => M[a][b]), or M[b][a].
  PNode route(PNode start, PNode end, PNode l, bool forward = true) {
    const PNode a = funArg();
    const PNode z = funArg();
    // The function lists its arguments as a then z in both cases, so only the order of the indices
    // in the read tells M[a][b] from the transposed M[b][a].
    const PNode read = forward ? op(kind::kAt, {matrix, a, z}) : op(kind::kAt, {matrix, z, a});
    return op(kind::kListAdjSum, {op(kind::kRange, {start, end}), l, function({a, z, read})});
  }
  PNode indexOf(PNode l, double customer) { return op(kind::kIndexOf, {l, c(customer)}); }
  // indexOf(F[find(F, a)], b), reading one constant node when a = b
  // unless `twoNodes`.
  PNode position(PNode f, double a, double b2, bool twoNodes = false) {
    // When a equals b2, the same node is used in `find` and as the searched customer, unless
    // `twoNodes` asks for a second constant of equal value. With a = 4 and b2 = 5 the shape looks
    // for customer 5 in the list of customer 4, which is not a position record.
    const PNode ca = c(a);
    const PNode cb = a == b2 && !twoNodes ? ca : c(b2);
    // The list a customer is in, with its universe as the converter gives it.
    const PNode atList = dag.addNode(kind::kAtList, kI);
    // The operand order is the family first, then the index that `find` gives into it.
    atList.addOperand(f);
    atList.addOperand(op(kind::kFind, {f, ca}));
    initCollectionAccess(atList, kN);
    Builder::finish(atList);
    return op(kind::kIndexOf, {atList, cb});
  }
  PNode findIn(PNode f, double a) { return op(kind::kFind, {f, c(a)}); }
  PNode contains(PNode l, double a) { return b.op(kind::kContains, kB, {l, c(a)}); }
};

// What one run of the rules found, with one vector for each registration in `runAll`, so that a
// shape taken by the wrong variant shows under the wrong tag. `distances` is filled by a single
// rule: index 0 holds the open routes and index 1 the tours.
struct Records {
  std::vector<PartitionMatch> partitions, disjoints, setPartitions;
  std::vector<CapacityMatch> capacities, setCapacities;
  std::vector<NbTrucksUsedMatch> used, setUsed;
  std::vector<FirstElementValueMatch> firsts;
  std::vector<CustomerDistanceMatch> distances[2];
  std::vector<DepotDistanceMatch> depots;
  std::vector<CustomerPairMatch> listPrecedences, familyPrecedences, listPairs, familyPairs, setFamilyPairs;
  std::vector<CustomerPositionMatch> positions;
};

// Registers all the rules on one matcher before the single matching pass, so each shape is offered
// to every rule and not just to the one it was written for. A node may then appear in several
// tables, as out[L1[0]] does with a depot and a first record.
void runAll(PDag& dag, Records& r) {
  PMatcher m(dag);
  addListPartitionRule(m, r.partitions);
  // In the partition rule the first number selects lists (0) or sets (1), and the second partition
  // (0) or disjoint (1). In the capacity, trucks used and family pair rules the one number again
  // selects sets.
  addListPartitionRule(m, r.disjoints, 0, 1);
  addListPartitionRule(m, r.setPartitions, 1, 0);
  addCapacityRule(m, r.capacities);
  addCapacityRule(m, r.setCapacities, 1);
  addNbTrucksUsedRule(m, r.used);
  addNbTrucksUsedRule(m, r.setUsed, 1);
  addFirstElementValueRule(m, r.firsts);
  addCustomerDistanceRule(m, r.distances);
  addDepotDistanceRule(m, r.depots);
  addListPrecedenceRule(m, r.listPrecedences);
  addFamilyPrecedenceRule(m, r.familyPrecedences);
  addListPairRule(m, r.listPairs);
  addFamilyPairRule(m, r.familyPairs);
  addFamilyPairRule(m, r.setFamilyPairs, 1);
  addCustomerPositionRule(m, r.positions);
  // The vectors in `r` are to be read only after this call, which runs the rules registered above.
  m.matchAll();
}

// The records rooted at `root`, as texts, sorted.
std::vector<std::string> recordsAt(const Records& r, PNode root, const std::vector<std::string>& names) {
  // An empty node is written "-". This is how a depot record with one leg shows which side is
  // absent: depot(L1, out, -) has no way back.
  const auto name = [&names](PNode n) { return n.isEmpty() ? std::string("-") : rewrite_test::describe(n, names); };
  std::vector<std::string> texts;
  // Each record type names its root differently (partition, sum, comparison, root, indexOf), hence
  // one filter per type. The members are listed in the order the record holds them, so their order
  // is part of what the tests compare.
  const auto partitions = [&](const std::vector<PartitionMatch>& v, const std::string& tag) {
    for (const PartitionMatch& m : v) {
      if (m.partition != root) continue;
      std::string t = tag + "(" + name(m.family) + ":";
      for (const PNode l : m.lists) t += " " + name(l);
      texts.push_back(t + ")");
    }
  };
  partitions(r.partitions, "partition");
  partitions(r.disjoints, "disjoint");
  partitions(r.setPartitions, "setPartition");
  // The bounds are part of the text, so a capacity record with the right list and weights but
  // another range fails the comparison.
  const auto capacities = [&](const std::vector<CapacityMatch>& v, const std::string& tag) {
    for (const CapacityMatch& m : v) {
      if (m.sum != root) continue;
      texts.push_back(tag + "(" + name(m.list) + ", " + name(m.weights) + ", " + numberText(m.lower) + ", " +
                      numberText(m.upper) + ")");
    }
  };
  capacities(r.capacities, "capacity");
  capacities(r.setCapacities, "setCapacity");
  for (const NbTrucksUsedMatch& m : r.used)
    if (m.comparison == root) texts.push_back("used(" + name(m.list) + ")");
  for (const NbTrucksUsedMatch& m : r.setUsed)
    if (m.comparison == root) texts.push_back("setUsed(" + name(m.list) + ")");
  for (const FirstElementValueMatch& m : r.firsts)
    if (m.root == root) texts.push_back("first(" + name(m.list) + ", " + name(m.array) + ", " + name(m.unused) + ")");
  for (int k = 0; k < 2; ++k) {
    for (const CustomerDistanceMatch& m : r.distances[k])
      if (m.sum == root) texts.push_back(std::string(k == 0 ? "open" : "tour") + "(" + name(m.list) + ", " + name(m.matrix) + ")");
  }
  for (const DepotDistanceMatch& m : r.depots)
    if (m.root == root)
      texts.push_back("depot(" + name(m.list) + ", " + name(m.fromDepot) + ", " + name(m.toDepot) + ")");
  // The two customers are written in the record's order. For a precedence that order carries the
  // meaning: (3, 5) says that 3 comes before 5.
  const auto pairs = [&](const std::vector<CustomerPairMatch>& v, const std::string& tag) {
    for (const CustomerPairMatch& m : v) {
      if (m.root != root) continue;
      texts.push_back(tag + "(" + name(m.collection) + ", " + std::to_string(m.first) + ", " + std::to_string(m.second) + ")");
    }
  };
  pairs(r.listPrecedences, "listPrecedence");
  pairs(r.familyPrecedences, "familyPrecedence");
  pairs(r.listPairs, "listPair");
  pairs(r.familyPairs, "familyPair");
  pairs(r.setFamilyPairs, "setFamilyPair");
  for (const CustomerPositionMatch& m : r.positions)
    if (m.indexOf == root) texts.push_back("position(" + name(m.family) + ", " + std::to_string(m.customer) + ")");
  // Sorting makes the result independent of the order of the tables above, but a case that expects
  // several records must list them in sorted text order, "depot(" before "first(".
  std::sort(texts.begin(), texts.end());
  return texts;
}

// One row of a table. Only records rooted at the node returned by `build` are compared, so those
// on inner nodes go unnoticed: the sum of two depot legs expects one record, though each leg gives
// a depot record of its own.
struct ShapeCase {
  std::string shape;
  std::function<PNode(Graph&)> build;  // the node the records must be rooted at
  std::vector<std::string> expected;   // sorted
};

// Each case gets a new graph and new records, so no shape can see nodes or constraints from
// another. The shape's text is put in the trace, which names the failing row.
void runCases(const std::vector<ShapeCase>& cases) {
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.shape);
    Graph g;
    const PNode root = c.build(g);
    Records r;
    runAll(g.dag, r);
    EXPECT_EQ(recordsAt(r, root, g.b.names), c.expected);
  }
}

TEST(RoutingStructureRulesTest, PartitionsCapacitiesAndTrucksUsed) {
  // For the trucks used, the accepted comparisons are the ways to say that an integer count is at
  // least 1. The refused ones say something else: count >= 2 leaves out a list of one customer, 0
  // > count cannot hold, and count == 0 is the opposite test.
  const std::vector<ShapeCase> cases = {
      {"partition(F(L1, L2)) holds", [](Graph& g) { return g.fixed(g.op(kind::kPartition, {g.family({g.l1, g.l2})})); },
       {"partition(F: L1 L2)"}},
      {"disjoint(F(L1, L2)) holds", [](Graph& g) { return g.fixed(g.op(kind::kDisjoint, {g.family({g.l1, g.l2})})); },
       {"disjoint(F: L1 L2)"}},
      {"partition of sets", [](Graph& g) { return g.fixed(g.op(kind::kPartition, {g.family({g.set("S1"), g.set("S2")})})); },
       {"setPartition(F: S1 S2)"}},
      {"a family of one list", [](Graph& g) { return g.fixed(g.op(kind::kPartition, {g.family({g.l1})})); }, {}},
      {"partition not fixed", [](Graph& g) { return g.op(kind::kPartition, {g.family({g.l1, g.l2})}); }, {}},
      {"partition(L1, L2) without a family", [](Graph& g) { return g.fixed(g.op(kind::kPartition, {g.l1, g.l2})); }, {}},
      {"fun_sum(L1, v => W[v]) in [0, 25]",
       [](Graph& g) {
         const PNode s = g.load(g.l1);
         // The capacity is not an operand of the sum: it is given as the bounds of the sum node,
         // and the rule reads it from there.
         s.setBounds({0, 25});
         return s;
       },
       {"capacity(L1, W, 0, 25)"}},
      {"the read argument is another argument",
       [](Graph& g) {
         const PNode s = g.load(g.l1, false);
         s.setBounds({2, 9});
         return s;
       },
       {"capacity(L1, W, 2, 9)"}},
      {"an empty range of the sum",
       [](Graph& g) {
         const PNode s = g.load(g.l1);
         // A range whose lower bound is above its upper one is still recorded, but as the fixed
         // empty range [1, -1] and not as [5, 3].
         s.setBounds({5, 3});
         return s;
       },
       {"capacity(L1, W, 1, -1)"}},
      {"load of a set",
       [](Graph& g) {
         const PNode s = g.load(g.set("S"));
         s.setBounds({0, 7});
         return s;
       },
       {"setCapacity(S, W, 0, 7)"}},
      {"count(L1) > 0", [](Graph& g) { return g.cmp(kind::kGt, g.count(g.l1), g.c(0)); }, {"used(L1)"}},
      {"0 < count(L1)", [](Graph& g) { return g.cmp(kind::kLt, g.c(0), g.count(g.l1)); }, {"used(L1)"}},
      {"count(L1) >= 1", [](Graph& g) { return g.cmp(kind::kGeq, g.count(g.l1), g.c(1)); }, {"used(L1)"}},
      {"1 <= count(L1)", [](Graph& g) { return g.cmp(kind::kLeq, g.c(1), g.count(g.l1)); }, {"used(L1)"}},
      {"count(L1) != 0", [](Graph& g) { return g.cmp(kind::kNeq, g.count(g.l1), g.c(0)); }, {"used(L1)"}},
      {"0 != count(L1)", [](Graph& g) { return g.cmp(kind::kNeq, g.c(0), g.count(g.l1)); }, {"used(L1)"}},
      {"count(L1) >. 0", [](Graph& g) { return g.cmp(kind::kDoubleGt, g.count(g.l1), g.c(0)); }, {"used(L1)"}},
      {"count(S) > 0", [](Graph& g) { return g.cmp(kind::kGt, g.count(g.set("S")), g.c(0)); }, {"setUsed(S)"}},
      {"count(L1) >= 2", [](Graph& g) { return g.cmp(kind::kGeq, g.count(g.l1), g.c(2)); }, {}},
      {"0 > count(L1)", [](Graph& g) { return g.cmp(kind::kGt, g.c(0), g.count(g.l1)); }, {}},
      {"count(L1) == 0", [](Graph& g) { return g.cmp(kind::kEq, g.count(g.l1), g.c(0)); }, {}},
  };
  runCases(cases);
}

TEST(RoutingStructureRulesTest, DistancesAlongAListAndToTheDepot) {
  // The start must be worth 0, also when written 1 - 1 or 2 - 2. The end decides the kind:
  // count(L1) - 1 is an open route, and n - 1 = 5 is a tour, whether written 5 or 6 - 1. The ends
  // 6 and 5 - 1 = 4 match neither. The guard count >= 2 is refused because with one customer it
  // gives 0, while the legs of a used list would still be paid.
  const std::vector<ShapeCase> cases = {
      {"range(0, count(L1) - 1)", [](Graph& g) { return g.route(g.c(0), g.shifted(g.count(g.l1), -1), g.l1); },
       {"open(L1, M)"}},
      {"range(1 - 1, count(L1) - 1)",
       [](Graph& g) { return g.route(g.shifted(g.c(1), -1), g.shifted(g.count(g.l1), -1), g.l1); }, {"open(L1, M)"}},
      {"range(2 - 2, count(L1) - 1)",
       [](Graph& g) { return g.route(g.shifted(g.c(2), -2), g.shifted(g.count(g.l1), -1), g.l1); }, {"open(L1, M)"}},
      {"range(0, n - 1) written as a sum", [](Graph& g) { return g.route(g.c(0), g.shifted(g.c(kN), -1), g.l1); },
       {"tour(L1, M)"}},
      {"range(0, 5) with n = 6", [](Graph& g) { return g.route(g.c(0), g.c(kN - 1), g.l1); }, {"tour(L1, M)"}},
      {"range(0, 6) with n = 6", [](Graph& g) { return g.route(g.c(0), g.c(kN), g.l1); }, {}},
      {"range(0, 5 - 1) with n = 6", [](Graph& g) { return g.route(g.c(0), g.shifted(g.c(kN - 1), -1), g.l1); }, {}},
      {"range(1, count(L1) - 1)", [](Graph& g) { return g.route(g.c(1), g.shifted(g.count(g.l1), -1), g.l1); }, {}},
      {"the matrix read M[b][a]",
       [](Graph& g) { return g.route(g.c(0), g.shifted(g.count(g.l1), -1), g.l1, false); }, {}},
      {"count of another list", [](Graph& g) { return g.route(g.c(0), g.shifted(g.count(g.l2), -1), g.l1); }, {}},
      {"out[L1[0]]", [](Graph& g) { return g.at(g.out, g.first(g.l1)); }, {"depot(L1, out, -)", "first(L1, out, -)"}},
      {"back[L1[count(L1) - 1]]", [](Graph& g) { return g.at(g.back, g.last(g.l1)); }, {"depot(L1, -, back)"}},
      {"out[L1[0]] + back[L1[count(L1) - 1]]",
       [](Graph& g) { return g.legs(g.at(g.out, g.first(g.l1)), g.at(g.back, g.last(g.l1))); },
       {"depot(L1, out, back)"}},
      {"back[L1[count(L1) - 1]] + out[L1[0]]",
       [](Graph& g) { return g.legs(g.at(g.back, g.last(g.l1)), g.at(g.out, g.first(g.l1))); },
       {"depot(L1, out, back)"}},
      {"the legs of two lists",
       [](Graph& g) { return g.legs(g.at(g.out, g.first(g.l1)), g.at(g.back, g.last(g.l2))); }, {}},
      {"if(count(L1) > 0, out[L1[0]], 0)", [](Graph& g) { return g.ifUsed(g.used(g.l1), g.at(g.out, g.first(g.l1))); },
       {"depot(L1, out, -)"}},
      {"if(count(L1) > 0, both legs, 0)",
       [](Graph& g) {
         // The record expected here is rooted at the `if`. The sum of legs inside it has the same
         // lists and arrays, but is another root and is not compared in this table.
         return g.ifUsed(g.used(g.l1), g.legs(g.at(g.out, g.first(g.l1)), g.at(g.back, g.last(g.l1))));
       },
       {"depot(L1, out, back)"}},
      {"if(count(L1) >= 2, out[L1[0]], 0)",
       [](Graph& g) { return g.ifUsed(g.cmp(kind::kGeq, g.count(g.l1), g.c(2)), g.at(g.out, g.first(g.l1))); }, {}},
      {"out[L1[1]]", [](Graph& g) { return g.at(g.out, g.at(g.l1, g.c(1))); }, {}},
  };
  runCases(cases);
}

TEST(RoutingStructureRulesTest, PrecedencesPairsAndPositions) {
  // Whatever the comparison and its orientation, the record puts the earlier customer first:
  // indexOf(L1, 5) > indexOf(L1, 3) gives (3, 5), like the `<` form. Non-strict and strict
  // comparisons give the same record.
  const std::vector<ShapeCase> cases = {
      {"indexOf(L1, 3) < indexOf(L1, 5)",
       [](Graph& g) { return g.fixed(g.cmp(kind::kLt, g.indexOf(g.l1, 3), g.indexOf(g.l1, 5))); },
       {"listPrecedence(L1, 3, 5)"}},
      {"indexOf(L1, 5) > indexOf(L1, 3)",
       [](Graph& g) { return g.fixed(g.cmp(kind::kGt, g.indexOf(g.l1, 5), g.indexOf(g.l1, 3))); },
       {"listPrecedence(L1, 3, 5)"}},
      {"indexOf(L1, 3) <= indexOf(L1, 5)",
       [](Graph& g) { return g.fixed(g.cmp(kind::kLeq, g.indexOf(g.l1, 3), g.indexOf(g.l1, 5))); },
       {"listPrecedence(L1, 3, 5)"}},
      {"indexOf(L1, 5) >=. indexOf(L1, 3)",
       [](Graph& g) { return g.fixed(g.cmp(kind::kDoubleGeq, g.indexOf(g.l1, 5), g.indexOf(g.l1, 3))); },
       {"listPrecedence(L1, 3, 5)"}},
      {"indexOf(L1, 3) < indexOf(L1, 3)",
       [](Graph& g) { return g.fixed(g.cmp(kind::kLt, g.indexOf(g.l1, 3), g.indexOf(g.l1, 3))); }, {}},
      {"indexOf(L1, 3) < indexOf(L2, 5)",
       [](Graph& g) { return g.fixed(g.cmp(kind::kLt, g.indexOf(g.l1, 3), g.indexOf(g.l2, 5))); }, {}},
      {"a precedence not fixed", [](Graph& g) { return g.cmp(kind::kLt, g.indexOf(g.l1, 3), g.indexOf(g.l1, 5)); }, {}},
      {"positions in a family, <",
       [](Graph& g) {
         const PNode f = g.family({g.l1, g.l2});
         return g.fixed(g.cmp(kind::kLt, g.position(f, 2, 2), g.position(f, 4, 4)));
       },
       {"familyPrecedence(F, 2, 4)"}},
      {"positions in a family, >=",
       [](Graph& g) {
         // position(4) >= position(2) reads as 2 before 4, so the sides are swapped in the record.
         const PNode f = g.family({g.l1, g.l2});
         return g.fixed(g.cmp(kind::kGeq, g.position(f, 4, 4), g.position(f, 2, 2)));
       },
       {"familyPrecedence(F, 2, 4)"}},
      {"a customer before itself in a family",
       [](Graph& g) {
         // Over a family, a customer compared with itself keeps its record (3, 3), whereas the
         // same shape on a single list gives none.
         const PNode f = g.family({g.l1, g.l2});
         return g.fixed(g.cmp(kind::kLeq, g.position(f, 3, 3), g.position(f, 3, 3)));
       },
       {"familyPrecedence(F, 3, 3)"}},
      {"family positions not fixed",
       [](Graph& g) {
         const PNode f = g.family({g.l1, g.l2});
         return g.cmp(kind::kLt, g.position(f, 2, 2), g.position(f, 4, 4));
       },
       {}},
      {"contains(L1, 1) == contains(L1, 4)",
       [](Graph& g) { return g.fixed(g.cmp(kind::kEq, g.contains(g.l1, 1), g.contains(g.l1, 4))); },
       {"listPair(L1, 1, 4)"}},
      {"contains(L1, 1) == contains(L2, 4)",
       [](Graph& g) { return g.fixed(g.cmp(kind::kEq, g.contains(g.l1, 1), g.contains(g.l2, 4))); }, {}},
      {"find(F, 3) == find(F, 3)",
       [](Graph& g) {
         const PNode f = g.family({g.l1, g.l2});
         return g.fixed(g.cmp(kind::kEq, g.findIn(f, 3), g.findIn(f, 3)));
       },
       {"familyPair(F, 3, 3)"}},
      {"find(F, 1) == find(F, 5) over sets",
       [](Graph& g) {
         const PNode f = g.family({g.set("S1"), g.set("S2")});
         return g.fixed(g.cmp(kind::kEq, g.findIn(f, 1), g.findIn(f, 5)));
       },
       {"setFamilyPair(F, 1, 5)"}},
      {"find over a family of one list",
       [](Graph& g) {
         // One member is too few here, as it is for the partition rule: the family rules expect at
         // least two collections.
         const PNode f = g.family({g.l1});
         return g.fixed(g.cmp(kind::kEq, g.findIn(f, 1), g.findIn(f, 5)));
       },
       {}},
      {"indexOf(F[find(F, 4)], 4)", [](Graph& g) { return g.position(g.family({g.l1, g.l2}), 4, 4); },
       {"position(F, 4)"}},
      {"indexOf(F[find(F, 4)], 5)", [](Graph& g) { return g.position(g.family({g.l1, g.l2}), 4, 5); }, {}},
      // The customer is one node read twice (the graph shares equal
      // constants), or two nodes of the same value: one customer.
      {"indexOf(F[find(F, 4)], 4) with two constant nodes",
       [](Graph& g) { return g.position(g.family({g.l1, g.l2}), 4, 4, true); }, {"position(F, 4)"}},
  };
  runCases(cases);
}

// Random sets of customer constraints over one family and one list: each
// constraint takes a random form (comparison kind, orientation, fixed or
// not) and random customers; the records must be those the generator
// expects, in node order.
TEST(RoutingStructureRulesTest, RandomCustomerConstraintsGiveTheRecordsPutIn) {
  // The seed is fixed, so each run builds the same graphs. Adding, removing or moving a draw below
  // changes all the cases that follow it.
  std::mt19937 rng(20260131);
  for (int round = 0; round < 60; ++round) {
    Graph g;
    // All the constraints of a round share this family and the list L1, so several records may
    // have the same collection and differ only in their customers or root.
    const PNode f = g.family({g.l1, g.l2});
    std::vector<std::string> expected, shapes;
    std::uniform_int_distribution<int> customer(0, kN - 1);
    std::uniform_int_distribution<int> form(0, 5);
    std::bernoulli_distribution coin(0.5);
    const int nb = 1 + int(rng() % 8);
    for (int k = 0; k < nb; ++k) {
      // The two customers are drawn independently and may be equal, which is how the loop reaches
      // the cases where the forms differ: a = b gives no list precedence, but does give a family
      // precedence and both kinds of pair.
      const int a = customer(rng);
      const int b = customer(rng);
      const bool fix = coin(rng);
      const int what = form(rng);
      std::string text;
      PNode node;
      const std::string ab = std::to_string(a) + ", " + std::to_string(b);
      if (what <= 1) {
        // a before b, strict or not, written either way round.
        const bool strict = what == 0;
        const bool flip = coin(rng);
        const PNode x = g.indexOf(g.l1, a);
        const PNode y = g.indexOf(g.l1, b);
        // Flipping swaps the operands and reverses the comparison, so the meaning stays "a before
        // b". With a = 3, b = 5, strict and flipped, the node is indexOf(L1, 5) > indexOf(L1, 3)
        // and the text is still (3, 5).
        const NodeKind k1 = strict ? (flip ? kind::kGt : kind::kLt) : (flip ? kind::kGeq : kind::kLeq);
        node = flip ? g.cmp(k1, y, x) : g.cmp(k1, x, y);
        text = "listPrecedence(L1, " + ab + ")";
        // An empty text means that no record is expected at this node. Here that is the case when
        // the constraint is not fixed or the customers are equal.
        if (!fix || a == b) text.clear();
      } else if (what == 2) {
        const bool flip = coin(rng);
        const NodeKind k1 = flip ? kind::kGt : kind::kLt;
        node = flip ? g.cmp(k1, g.position(f, b, b), g.position(f, a, a)) : g.cmp(k1, g.position(f, a, a), g.position(f, b, b));
        // Fixing matters for the precedence but not for the two positions inside it, which are
        // expected either way. With a = b = 2 the two sides are separate nodes, so position(F, 2)
        // is expected twice.
        text = fix ? "familyPrecedence(F, " + ab + ")" : "";
        // Each side is a position of its own.
        expected.push_back("position(F, " + std::to_string(a) + ")");
        expected.push_back("position(F, " + std::to_string(b) + ")");
      } else if (what == 3) {
        node = g.cmp(kind::kEq, g.contains(g.l1, a), g.contains(g.l1, b));
        text = fix ? "listPair(L1, " + ab + ")" : "";
      } else if (what == 4) {
        node = g.cmp(kind::kEq, g.findIn(f, a), g.findIn(f, b));
        text = fix ? "familyPair(F, " + ab + ")" : "";
      } else {
        node = g.position(f, a, b);
        // The same customer must be found and looked up; otherwise the node stays in the graph and
        // should give nothing.
        text = a == b ? "position(F, " + std::to_string(a) + ")" : "";
      }
      // A position is a value and not a condition, so form 5 is never posted as a constraint.
      if (fix && what != 5) g.fixed(node);
      shapes.push_back(rewrite_test::describe(node, g.b.names) + (fix ? " fixed" : ""));
      if (!text.empty()) expected.push_back(text);
    }
    Records r;
    runAll(g.dag, r);
    std::vector<std::string> got;
    // Walks every node of the graph, and not only the roots built above, so that a record at an
    // inner node or at a refused shape also makes the comparison fail.
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
      for (const std::string& t : recordsAt(r, g.dag.node(i), g.b.names)) got.push_back(t);
    }
    std::string trace;
    for (const std::string& s : shapes) trace += s + "\n";
    // The shapes of the round are shown only when the check below fails; the trace must be set
    // before it and in the same scope.
    SCOPED_TRACE(trace);
    // With both sides sorted, the order in which nodes were created does not matter, but repeated
    // texts still count: one missing duplicate makes the vectors differ.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

// Random routing models: a family of k lists under a partition (fixed or
// not), and per list a load, a route distance and depot legs, each in a
// random accepted or refused form; every record of every rule must be one
// the generator put in.
TEST(RoutingStructureRulesTest, RandomRoutingModelsGiveTheRecordsPutIn) {
  std::mt19937 rng(130);
  const auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
  for (int round = 0; round < 80; ++round) {
    Graph g;
    std::vector<std::string> expected, shapes;
    // One to three lists. A family of one is included on purpose of coverage: its partition gives
    // no record even when fixed.
    const int k = 1 + pick(3);
    std::vector<PNode> lists;
    for (int l = 0; l < k; ++l) lists.push_back(rewrite_test::namedList(g.b, "R" + std::to_string(l), kN));
    const PNode family = g.family(lists);
    // Fixed in two draws out of three.
    const bool fixedPartition = pick(3) != 0;
    const PNode partition = g.op(kind::kPartition, {family});
    if (fixedPartition) g.fixed(partition);
    std::string members;
    // Each name brings its own leading space, to match the text `recordsAt` writes: two lists give
    // "partition(F: R0 R1)".
    for (const PNode l : lists) members += " " + rewrite_test::describe(l, g.b.names);
    shapes.push_back(std::string("partition of ") + std::to_string(k) + (fixedPartition ? " lists, fixed" : " lists"));
    if (fixedPartition && k >= 2) expected.push_back("partition(F:" + members + ")");
    for (const PNode l : lists) {
      const std::string name = rewrite_test::describe(l, g.b.names);
      // The load, with its capacity as bounds.
      const double capacity = double(1 + pick(40));
      // The returned node is not kept: the sum stays in the graph, where the rules find it. The
      // capacity is a whole number from 1 to 40.
      g.load(l).setBounds({0, capacity});
      expected.push_back("capacity(" + name + ", W, 0, " + numberText(capacity) + ")");
      // The route distance: start written 0, 1 - 1 or 2 - 2; end count - 1,
      // n - 1 (as a constant or a sum), n or (n - 1) - 1.
      const int start = pick(3);
      // All three forms are worth 0, so the start never changes which record is expected; that
      // depends on the end alone.
      const PNode s0 = start == 0 ? g.c(0) : g.shifted(g.c(start), -start);
      const int endForm = pick(5);
      PNode end;
      // Left empty for the ends that should give no record.
      std::string route;
      switch (endForm) {
        case 0: end = g.shifted(g.count(l), -1); route = "open"; break;
        case 1: end = g.c(kN - 1); route = "tour"; break;
        case 2: end = g.shifted(g.c(kN), -1); route = "tour"; break;
        // The end 6 is one too far and, in the default case, 5 - 1 = 4 is one too short; a tour
        // over six customers needs 5.
        case 3: end = g.c(kN); break;
        default: end = g.shifted(g.c(kN - 1), -1); break;
      }
      g.route(s0, end, l);
      shapes.push_back(name + ": route start " + std::to_string(start) + " end " + std::to_string(endForm));
      if (!route.empty()) expected.push_back(route + "(" + name + ", M)");
      // The depot legs and their guard.
      const int legs = pick(4);  // out, back, out + back, back + out
      const int guard = pick(4);  // none, count > 0, 1 <= count, count >= 2
      const bool hasOut = legs != 1;
      const bool hasBack = legs != 0;
      // These stay empty when the leg is not drawn; the body below picks only among legs that were
      // built.
      PNode outLeg, backLeg;
      if (hasOut) outLeg = g.at(g.out, g.first(l));
      if (hasBack) backLeg = g.at(g.back, g.last(l));
      const std::string legText =
          "depot(" + name + ", " + (hasOut ? "out" : "-") + ", " + (hasBack ? "back" : "-") + ")";
      // The way out alone already gives two records on the same node, its first element and its
      // depot leg. The way back alone gives just the depot leg.
      if (hasOut) {
        expected.push_back("first(" + name + ", out, -)");
        expected.push_back("depot(" + name + ", out, -)");
      }
      if (hasBack) expected.push_back("depot(" + name + ", -, back)");
      PNode body = hasOut ? outLeg : backLeg;
      // The sum is a root of its own, so its record comes on top of those of its two legs. Both
      // orders of the operands give the same text, with the way out first.
      if (legs >= 2) {
        body = legs == 2 ? g.legs(outLeg, backLeg) : g.legs(backLeg, outLeg);
        expected.push_back(legText);
      }
      if (guard != 0) {
        PNode test;
        if (guard == 1) test = g.cmp(kind::kGt, g.count(l), g.c(0));
        if (guard == 2) test = g.cmp(kind::kLeq, g.c(1), g.count(l));
        if (guard == 3) test = g.cmp(kind::kGeq, g.count(l), g.c(2));
        g.ifUsed(test, body);
        // An accepted guard adds two records, one at the comparison and one at the `if`. With legs
        // 2 and guard 1, depot(R0, out, back) is thus expected twice, at the sum and at the `if`.
        // Guard 3 adds none, but the records of the legs inside it remain expected.
        if (guard != 3) {
          expected.push_back("used(" + name + ")");
          expected.push_back(legText);
        }
      }
      shapes.push_back(name + ": legs " + std::to_string(legs) + " guard " + std::to_string(guard));
    }
    Records r;
    runAll(g.dag, r);
    std::vector<std::string> got;
    // As in the test above, all nodes are searched, so a record taken from a refused route or
    // guard appears in `got` without a partner in `expected`.
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
      for (const std::string& t : recordsAt(r, g.dag.node(i), g.b.names)) got.push_back(t);
    }
    std::string trace;
    for (const std::string& t : shapes) trace += t + "\n";
    SCOPED_TRACE(trace);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace routing_structure_rules_test
}  // namespace vorlan
