// The permutation and cumulated-load rules. Each shape of the tables is
// built alone in a graph, the rules run (with the customer distance rule,
// whose tour sums feed permutations too) and the records are compared
// with those the shape should give. The tour sum is also written the ways
// the mixed-integer engine's preprocessing hands it over: as written (the
// reads one by one, or a fun_sum over the positions) and after the
// adjacency-sum actions made it a list_adj_sum; every form must give the
// same records. A random oracle builds permutation models of 2 to 5
// values and compares every record with what the generator put in.
#include "presolve/routing/PermutationRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/rewriters/DuplicatesRemover.h"
#include "presolve/actions/finders/ListAdjSumExtractor.h"
#include "presolve/actions/finders/ListAdjSumFinder.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {
namespace permutation_rules_test {

using rewrite_test::Builder;
using rewrite_test::numberText;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
constexpr std::int64_t kN = 5;

struct Graph {
  PDag dag;
  Builder b{dag};
  PNode l = rewrite_test::namedList(b, "L", kN);
  PNode out = array("out", kN);
  PNode back = array("back", kN);
  PNode start = array("start", kN);
  PNode ready = array("ready", kN);
  PNode service = array("service", kN);
  PNode w = array("W", kN);
  PNode m = square("M", kN);
  // Whether a shape reading a constant twice reads one node (as after the
  // duplicates remover) or two nodes of the same value (as converted).
  bool shareConstants = true;

  // Arrays of distinct values, so that no two of them are duplicates.
  PNode array(const std::string& name, std::int64_t n) {
    std::vector<double> values;
    for (std::int64_t i = 0; i < n; ++i) values.push_back(double(3 * i + 1 + 100 * std::int64_t(b.names.size())));
    const PNode a = addConstArray(dag, kI, values);
    Builder::finish(a);
    return b.named(a, name);
  }
  PNode square(const std::string& name, std::int64_t n) {
    return rewrite_test::namedMatrix(b, name, std::vector<std::vector<double>>(n, std::vector<double>(n, 2.0)), kI);
  }
  PNode list(const std::string& name, std::int64_t n) { return rewrite_test::namedList(b, name, n); }
  PNode c(double v) { return b.constant(v); }
  PNode op(NodeKind k, const std::vector<PNode>& operands) { return b.op(k, kI, operands); }
  PNode cmp(NodeKind k, PNode x, PNode y) { return b.op(k, kB, {x, y}); }
  PNode fixed(PNode n) {
    dag.addConstraint(n);
    return n;
  }
  PNode at(PNode x, PNode i) { return op(kind::kAt, {x, i}); }
  PNode at(PNode x, PNode i, PNode j) { return op(kind::kAt, {x, i, j}); }
  PNode count(PNode list) { return op(kind::kCount, {list}); }
  PNode shifted(PNode x, double by) { return b.op(kind::kSum, kI, {x}, by, {}); }
  PNode sum(const std::vector<PNode>& operands, double constant = 0) { return b.op(kind::kSum, kI, operands, constant, {}); }
  PNode funArg() { return dag.addNode(kind::kFunArg, kI); }
  PNode function(const std::vector<PNode>& operands) {
    const PNode f = dag.addNode(kind::kFunction, kI);
    for (const PNode o : operands) f.addOperand(o);
    return f;
  }
  PNode range(PNode end) { return op(kind::kRange, {c(0), end}); }
  PNode family(const std::vector<PNode>& members) {
    const PNode f = addCollectionFamily(dag, collectionDomainSizeOf(members.front()));
    for (const PNode x : members) f.addOperand(x);
    return f;
  }
  // count(list) with the bounds [lo, hi].
  PNode countIn(PNode list, double lo, double hi) {
    const PNode n = count(list);
    n.setBounds({lo, hi});
    return n;
  }
  void fixPosition(PNode list, std::int64_t value, std::int64_t position) {
    static_cast<ListDomain*>(list.domain())->setPosition(list, value, position);
  }

  // Equal constants are one node in the graphs the linearization reads
  // (the duplicates remover runs before it); a shape reading a constant
  // twice reads one node.
  //
  // The tour legs between consecutive elements, written three ways.
  // Reads: sum(M[L[0]][L[1]], ..., M[L[n-2]][L[n-1]]) plus `extra`.
  PNode tourReads(PNode list, PNode matrix, std::int64_t n, const std::vector<PNode>& extra) {
    std::vector<PNode> reads;
    for (std::int64_t k = 0; k + 1 < n; ++k) reads.push_back(at(matrix, at(list, c(double(k))), at(list, c(double(k + 1)))));
    for (const PNode e : extra) reads.push_back(e);
    return sum(reads);
  }
  // fun_sum(range(0, end), i => M[L[i]][L[i + 1]]).
  PNode tourFunSum(PNode list, PNode matrix, PNode end) {
    const PNode i = funArg();
    const PNode read = at(matrix, at(list, i), at(list, shifted(i, 1)));
    return op(kind::kFunSum, {range(end), function({i, read})});
  }
  // list_adj_sum(range(0, end), L, (a, z) => M[a][z]).
  PNode tourAdjSum(PNode list, PNode matrix, PNode end) {
    const PNode a = funArg();
    const PNode z = funArg();
    return op(kind::kListAdjSum, {range(end), list, function({a, z, at(matrix, a, z)})});
  }

  // The visit end-time chain over range(0, end): the first leg start[L[i]],
  // ready times and service times from arrays.
  PNode chain(PNode list, PNode matrix, PNode end) {
    const PNode i = funArg();
    const PNode p = funArg();
    const PNode atI = at(list, i);
    const PNode first = b.op(kind::kEq, kB, {i, c(0)});
    const PNode next = sum({p, at(matrix, at(list, shifted(i, -1)), atI)});
    const PNode arrival = op(kind::kIf, {first, at(start, atI), next});
    const PNode begin = op(kind::kMax, {at(ready, atI), arrival});
    const PNode done = sum({begin, at(service, atI)});
    return op(kind::kFunArray, {range(end), function({i, p, done}), c(0)});
  }
  // max(0, T[last] + back[L[last]] - due) (the return leg optional), with
  // `last` built by `lastOf`, the max's constant part `maxConstant`.
  PNode tourLateness(PNode list, PNode matrix, PNode end, const std::function<PNode()>& lastOf, double due,
                     bool backLeg = true, double maxConstant = 0) {
    const PNode t = chain(list, matrix, end);
    const PNode last = lastOf();
    const PNode endAtLast = at(t, last);
    const PNode backLast = shareConstants && last.type() == kind::kConstant ? last : lastOf();
    const PNode lateness = backLeg ? sum({endAtLast, at(back, at(list, backLast))}, -due) : sum({endAtLast}, -due);
    return b.op(kind::kMax, kI, {lateness}, maxConstant, {});
  }

  // The cumulated load of W along the list over range(0, end).
  PNode load(PNode list, PNode end, bool swapped = false, double initial = 0) {
    const PNode i = funArg();
    const PNode p = funArg();
    const PNode demand = at(w, at(list, i));
    const PNode next = swapped ? sum({demand, p}) : sum({p, demand});
    return op(kind::kFunArray, {range(end), function({i, p, next}), c(initial)});
  }
  // fun_and(range(0, end), a => lower <= load[a] && load[a] <= capacity),
  // the lower limit only when `lower` is set, the comparisons written
  // either way round.
  PNode loadBounds(PNode list, const std::function<PNode()>& end, double capacity, const double* lower,
                   bool flip = false) {
    const PNode rangeEnd = end();
    const PNode f = load(list, shareConstants && rangeEnd.type() == kind::kConstant ? rangeEnd : end());
    const PNode a = funArg();
    const PNode read = at(f, a);
    const PNode upper = flip ? cmp(kind::kGeq, c(capacity), read) : cmp(kind::kLeq, read, c(capacity));
    PNode body = upper;
    if (lower != nullptr) {
      const PNode low = flip ? cmp(kind::kGeq, read, c(*lower)) : cmp(kind::kLeq, c(*lower), read);
      body = b.op(kind::kAnd, kB, {low, upper});
    }
    return b.op(kind::kFunAnd, kB, {range(rangeEnd), function({a, body})});
  }
};

struct Records {
  std::vector<PermutationListMatch> lists;
  std::vector<PermutationDepotDistanceMatch> fromDepot, toDepot;
  std::vector<ReturnLatenessMatch> windows;
  std::vector<PermutationReturnArcMatch> arcs;
  std::vector<CustomerDistanceMatch> distances[2];
  IncrementalCapacityLists loads;
};

// The rules in the order the linearization registers them.
Records runAll(PDag& dag) {
  Records r;
  PMatcher m(dag);
  addIncrementalCapacityRule(m, r.loads);
  addPermutationListRule(m, r.lists);
  addPermutationFromDepotDistanceRule(m, r.fromDepot);
  addPermutationToDepotDistanceRule(m, r.toDepot);
  addPermutationTimeWindowsRule(m, r.windows);
  addPermutationReturnArcRule(m, r.arcs);
  addIncrementalCapacityAtRule(m, r.loads);
  addCustomerDistanceRule(m, r.distances);
  m.matchAll();
  return r;
}

// Every record as a text, sorted; the root of each must be `root` unless
// `root` is the null node.
std::vector<std::string> texts(const Records& r, const std::vector<std::string>& names, PNode root = PNode{}) {
  const auto name = [&names](PNode n) { return n.isEmpty() ? std::string("-") : rewrite_test::describe(n, names); };
  const auto at = [&root](PNode n) { return root.isEmpty() || n == root; };
  std::vector<std::string> t;
  for (const PermutationListMatch& m : r.lists) {
    if (at(m.count.isEmpty() ? m.partition : m.count))
      t.push_back("perm(" + name(m.list) + ", " + (m.count.isEmpty() ? "partition" : "count") +
                  (m.count.isEmpty() == m.partition.isEmpty() ? " both" : "") + ")");
  }
  for (const PermutationDepotDistanceMatch& m : r.fromDepot)
    if (at(m.root)) t.push_back("from(" + name(m.list) + ", " + name(m.fromDepot) + ", " + name(m.toDepot) + ")");
  for (const PermutationDepotDistanceMatch& m : r.toDepot)
    if (at(m.root)) t.push_back("to(" + name(m.list) + ", " + name(m.fromDepot) + ", " + name(m.toDepot) + ")");
  const auto term = [&name](const ItemValueTerm& x) { return numberText(x.constant) + "+" + name(x.array); };
  for (const ReturnLatenessMatch& m : r.windows) {
    if (at(m.rootNode))
      t.push_back("windows(" + name(m.listNode) + ", " + name(m.travelMatrix) + ", start " + numberText(m.routeStart) +
                  ", service " + term(m.serviceTerm) + ", ready " + term(m.readyTerm) + ", from " + term(m.fromDepotTerm) +
                  ", due " + numberText(m.depotDue) + ", back " + term(m.toDepotTerm) + ")");
  }
  for (const PermutationReturnArcMatch& m : r.arcs)
    if (at(m.root)) t.push_back("arc(" + name(m.list) + ", " + name(m.matrix) + ")");
  for (int k = 0; k < 2; ++k) {
    for (const CustomerDistanceMatch& m : r.distances[k])
      if (at(m.sum)) t.push_back(std::string(k == 0 ? "open" : "tour") + "(" + name(m.list) + ", " + name(m.matrix) + ")");
  }
  const auto loads = [&](const std::vector<IncrementalCapacityMatch>& v, const std::string& tag) {
    for (const IncrementalCapacityMatch& m : v) {
      if (!at(m.constraint)) continue;
      t.push_back(tag + "(" + name(m.list) + ", " + name(m.demands) + ", " + numberText(m.capacity) + ", " +
                  numberText(m.lowerLimit) + (m.capacityNode.value() == m.capacity ? "" : ", capacity node differs") + ")");
    }
  };
  loads(r.loads.upToCount, "loadCount");
  loads(r.loads.allValues, "loadAll");
  for (const IncrementalCapacityAtMatch& m : r.loads.atPosition) {
    if (at(m.root))
      t.push_back("loadAt(" + name(m.list) + ", " + name(m.demands) + ", " + std::to_string(m.position) + ", " +
                  numberText(m.lower) + ", " + numberText(m.upper) + ")");
  }
  std::sort(t.begin(), t.end());
  return t;
}

struct ShapeCase {
  std::string shape;
  std::function<PNode(Graph&)> build;  // the node the records must be rooted at
  std::vector<std::string> expected;   // sorted
};

void runCases(const std::vector<ShapeCase>& cases) {
  for (const ShapeCase& s : cases) {
    SCOPED_TRACE(s.shape);
    Graph g;
    const PNode root = s.build(g);
    const Records r = runAll(g.dag);
    // Every record, the shape's own and those of the reads inside it.
    EXPECT_EQ(texts(r, g.b.names), s.expected);
    // The shape's own record is rooted at the shape's node.
    const std::vector<std::string> atRoot = texts(r, g.b.names, root);
    EXPECT_EQ(atRoot.empty(), s.expected.empty());
    for (const std::string& t : atRoot) EXPECT_NE(std::find(s.expected.begin(), s.expected.end(), t), s.expected.end()) << t;
  }
}

const std::string kWindowsText =
    "windows(L, M, start 0, service 0+service, ready 0+ready, from 0+start, due 480, back 0+back)";

TEST(PermutationRulesTest, PermutationListsAndDepotLegs) {
  const double n = kN;
  const std::vector<ShapeCase> cases = {
      {"count(L) fixed to n", [n](Graph& g) { return g.countIn(g.l, n, n); }, {"perm(L, count)"}},
      {"count(L) fixed to n - 1", [n](Graph& g) { return g.countIn(g.l, n - 1, n - 1); }, {}},
      {"count(L) in [n - 1, n]", [n](Graph& g) { return g.countIn(g.l, n - 1, n); }, {}},
      {"partition(F(L)) holds", [](Graph& g) { return g.fixed(g.op(kind::kPartition, {g.family({g.l})})); },
       {"perm(L, partition)"}},
      {"partition(F(L)) not fixed", [](Graph& g) { return g.op(kind::kPartition, {g.family({g.l})}); }, {}},
      {"partition(F(L, L2)) holds",
       [](Graph& g) { return g.fixed(g.op(kind::kPartition, {g.family({g.l, g.list("L2", kN)})})); }, {}},
      {"out[L[0]]", [](Graph& g) { return g.at(g.out, g.at(g.l, g.c(0))); }, {"from(L, out, -)"}},
      {"back[L[n - 1]]", [n](Graph& g) { return g.at(g.back, g.at(g.l, g.c(n - 1))); }, {"to(L, -, back)"}},
      {"back[L[c - 1]] with c = n", [n](Graph& g) { return g.at(g.back, g.at(g.l, g.shifted(g.c(n), -1))); },
       {"to(L, -, back)"}},
      {"back[L[n - 2]]", [n](Graph& g) { return g.at(g.back, g.at(g.l, g.c(n - 2))); }, {}},
      {"back[L[c - 1]] with c = n - 1", [n](Graph& g) { return g.at(g.back, g.at(g.l, g.shifted(g.c(n - 1), -1))); },
       {}},
      {"back[L[c - 2]] with c = n + 1", [n](Graph& g) { return g.at(g.back, g.at(g.l, g.shifted(g.c(n + 1), -2))); },
       {}},
      {"out[L[0]] of a list of another size", [](Graph& g) { return g.at(g.out, g.at(g.list("K", 3), g.c(0))); },
       {"from(K, out, -)"}},
  };
  runCases(cases);
}

TEST(PermutationRulesTest, ReturnArcs) {
  const double n = kN;
  const auto last = [n](Graph& g) { return g.at(g.l, g.c(n - 1)); };
  const auto first = [](Graph& g) { return g.at(g.l, g.c(0)); };
  const std::vector<ShapeCase> cases = {
      {"M[L[n - 1]][L[0]]", [&](Graph& g) { return g.at(g.m, last(g), first(g)); }, {"arc(L, M)"}},
      {"M[L[n - 2]][L[0]]", [&](Graph& g) { return g.at(g.m, g.at(g.l, g.c(n - 2)), first(g)); }, {}},
      {"M[L[0]][L[n - 1]]", [&](Graph& g) { return g.at(g.m, first(g), last(g)); }, {}},
      {"M[3][L[0]], 3 fixed at n - 1",
       [&](Graph& g) {
         g.fixPosition(g.l, 3, kN - 1);
         return g.at(g.m, g.c(3), first(g));
       },
       {"arc(L, M)"}},
      {"M[3][L[0]], 2 fixed at n - 1",
       [&](Graph& g) {
         g.fixPosition(g.l, 2, kN - 1);
         return g.at(g.m, g.c(3), first(g));
       },
       {}},
      {"M[3][L[0]], nothing fixed", [&](Graph& g) { return g.at(g.m, g.c(3), first(g)); }, {}},
      {"M[L[n - 1]][4], 4 fixed at 0",
       [&](Graph& g) {
         g.fixPosition(g.l, 4, 0);
         return g.at(g.m, last(g), g.c(4));
       },
       {"arc(L, M)"}},
      {"M[L[n - 1]][4], 4 fixed at 1",
       [&](Graph& g) {
         g.fixPosition(g.l, 4, 1);
         return g.at(g.m, last(g), g.c(4));
       },
       {}},
      {"M[3][4], both fixed",
       [&](Graph& g) {
         g.fixPosition(g.l, 4, 0);
         g.fixPosition(g.l, 3, kN - 1);
         return g.at(g.m, g.c(3), g.c(4));
       },
       {}},
      {"M[L[n - 1]][L2[0]]", [&](Graph& g) { return g.at(g.m, last(g), g.at(g.list("L2", kN), g.c(0))); }, {}},
  };
  runCases(cases);
}

TEST(PermutationRulesTest, TourSumsOverTheWholeList) {
  const double n = kN;
  const std::vector<ShapeCase> cases = {
      {"list_adj_sum over range(0, n - 1)", [n](Graph& g) { return g.tourAdjSum(g.l, g.m, g.c(n - 1)); },
       {"tour(L, M)"}},
      {"list_adj_sum over range(0, n - 2)", [n](Graph& g) { return g.tourAdjSum(g.l, g.m, g.c(n - 2)); }, {}},
      {"list_adj_sum over range(0, n)", [n](Graph& g) { return g.tourAdjSum(g.l, g.m, g.c(n)); }, {}},
      {"list_adj_sum over range(0, count(L) - 1)",
       [](Graph& g) { return g.tourAdjSum(g.l, g.m, g.shifted(g.count(g.l), -1)); }, {"open(L, M)"}},
  };
  runCases(cases);
}

TEST(PermutationRulesTest, ReturnLatenessOfATourOverEveryValue) {
  const double n = kN;
  const std::vector<ShapeCase> cases = {
      {"max(0, T[n - 1] + back[L[n - 1]] - 480) over range(0, n)",
       [n](Graph& g) { return g.tourLateness(g.l, g.m, g.c(n), [&] { return g.c(n - 1); }, 480); },
       {"to(L, -, back)", kWindowsText}},
      {"the last position written n - 1 as a sum",
       [n](Graph& g) {
         const PNode end = g.c(n);
         return g.tourLateness(g.l, g.m, end, [&] { return g.shifted(end, -1); }, 480);
       },
       {"to(L, -, back)", kWindowsText}},
      {"without the return leg",
       [n](Graph& g) { return g.tourLateness(g.l, g.m, g.c(n), [&] { return g.c(n - 1); }, 300, false); },
       {"windows(L, M, start 0, service 0+service, ready 0+ready, from 0+start, due 300, back 0+-)"}},
      {"over range(0, n - 1)",
       [n](Graph& g) { return g.tourLateness(g.l, g.m, g.c(n - 1), [&] { return g.c(n - 2); }, 480, false); }, {}},
      {"read at n - 2 over range(0, n)",
       [n](Graph& g) { return g.tourLateness(g.l, g.m, g.c(n), [&] { return g.c(n - 2); }, 480, false); }, {}},
      {"over range(0, count(L)) read at n - 1",
       [n](Graph& g) { return g.tourLateness(g.l, g.m, g.count(g.l), [&] { return g.c(n - 1); }, 480, false); }, {}},
      {"over range(0, count(L)) read at c - 1 with c = n",
       [n](Graph& g) {
         return g.tourLateness(g.l, g.m, g.count(g.l), [&] { return g.shifted(g.c(n), -1); }, 480, false);
       },
       {}},
      {"a max whose constant part is 1",
       [n](Graph& g) { return g.tourLateness(g.l, g.m, g.c(n), [&] { return g.c(n - 1); }, 480, false, 1); }, {}},
  };
  runCases(cases);
}

TEST(PermutationRulesTest, CumulatedLoads) {
  const double n = kN;
  const double five = 5;
  const std::vector<ShapeCase> cases = {
      {"load[a] <= 100 over range(0, count(L))",
       [](Graph& g) { return g.fixed(g.loadBounds(g.l, [&] { return g.count(g.l); }, 100, nullptr)); },
       {"loadCount(L, W, 100, -inf)"}},
      {"100 >= load[a]",
       [](Graph& g) { return g.fixed(g.loadBounds(g.l, [&] { return g.count(g.l); }, 100, nullptr, true)); },
       {"loadCount(L, W, 100, -inf)"}},
      {"5 <= load[a] and load[a] <= 100",
       [&](Graph& g) { return g.fixed(g.loadBounds(g.l, [&] { return g.count(g.l); }, 100, &five)); },
       {"loadCount(L, W, 100, 5)"}},
      {"load[a] >= 5 and 100 >= load[a]",
       [&](Graph& g) { return g.fixed(g.loadBounds(g.l, [&] { return g.count(g.l); }, 100, &five, true)); },
       {"loadCount(L, W, 100, 5)"}},
      {"over range(0, n)", [n](Graph& g) { return g.fixed(g.loadBounds(g.l, [&] { return g.c(n); }, 40, nullptr)); },
       {"loadAll(L, W, 40, -inf)"}},
      {"over range(0, n - 1)",
       [n](Graph& g) { return g.fixed(g.loadBounds(g.l, [&] { return g.c(n - 1); }, 40, nullptr)); }, {}},
      {"a fun_and not fixed", [](Graph& g) { return g.loadBounds(g.l, [&] { return g.count(g.l); }, 100, nullptr); },
       {}},
      {"load[3] over range(0, n)",
       [n](Graph& g) {
         const PNode x = g.at(g.load(g.l, g.c(n)), g.c(3));
         x.setBounds({2, 30});
         return x;
       },
       {"loadAt(L, W, 3, 2, 30)"}},
      {"load[3] with an empty range",
       [n](Graph& g) {
         const PNode x = g.at(g.load(g.l, g.c(n)), g.c(3));
         x.setBounds({9, 4});
         return x;
       },
       {"loadAt(L, W, 3, 1, -1)"}},
      {"load[3] over range(0, n + 1)", [n](Graph& g) { return g.at(g.load(g.l, g.c(n + 1)), g.c(3)); }, {}},
      {"load[3] over range(0, count(L))", [](Graph& g) { return g.at(g.load(g.l, g.count(g.l)), g.c(3)); }, {}},
      {"load[3] with W[L[i]] + p", [n](Graph& g) { return g.at(g.load(g.l, g.c(n), true), g.c(3)); }, {}},
      {"load[3] starting from 2", [n](Graph& g) { return g.at(g.load(g.l, g.c(n), false, 2), g.c(3)); }, {}},
      {"bounds on W[L[i]] + p",
       [](Graph& g) {
         const PNode f = g.load(g.l, g.count(g.l), true);
         const PNode a = g.funArg();
         const PNode body = g.cmp(kind::kLeq, g.at(f, a), g.c(100));
         return g.fixed(g.b.op(kind::kFunAnd, kB, {g.range(g.count(g.l)), g.function({a, body})}));
       },
       {}},
  };
  runCases(cases);
}

// How a generated model writes its tour sum.
enum class Tour { Reads, FunSum, AdjSum };

// A permutation model over n values: count fixed, depot legs, the tour
// sum with its return arc, the return lateness and the load bounds.
PNode buildTourModel(Graph& g, PNode list, std::int64_t n, Tour tour) {
  const double nd = double(n);
  g.countIn(list, nd, nd);
  const PNode legs = g.sum({g.at(g.out, g.at(list, g.c(0))), g.at(g.back, g.at(list, g.c(nd - 1)))});
  const PNode closing = g.at(g.m, g.at(list, g.c(nd - 1)), g.at(list, g.c(0)));
  PNode tourSum;
  switch (tour) {
    case Tour::Reads: tourSum = g.tourReads(list, g.m, n, {closing}); break;
    case Tour::FunSum: tourSum = g.sum({g.tourFunSum(list, g.m, g.c(nd - 1)), closing}); break;
    case Tour::AdjSum: tourSum = g.sum({g.tourAdjSum(list, g.m, g.c(nd - 1)), closing}); break;
  }
  const PNode late = g.tourLateness(list, g.m, g.c(nd), [&] { return g.c(nd - 1); }, 480);
  g.fixed(g.loadBounds(list, [&] { return g.c(nd); }, 40, nullptr));
  return g.sum({legs, tourSum, late});
}

// The adjacency-sum actions of the mixed-integer engine's preprocessing.
void runAdjacencyActions(PDag& dag) {
  ListAdjSumExtractor(dag).run();
  ListAdjSumFinder(dag).run();
}

TEST(PermutationRulesTest, TheTourSumGivesTheSameRecordsAsWrittenAndAsAnAdjacencySum) {
  const std::vector<std::string> permutation = {"arc(L, M)", "from(L, out, -)", "loadAll(L, W, 40, -inf)",
                                                "perm(L, count)", "to(L, -, back)", "to(L, -, back)", kWindowsText};
  std::vector<std::string> withTour = permutation;
  withTour.push_back("tour(L, M)");
  std::sort(withTour.begin(), withTour.end());
  for (const Tour tour : {Tour::Reads, Tour::FunSum, Tour::AdjSum}) {
    SCOPED_TRACE("tour form " + std::to_string(int(tour)));
    Graph g;
    buildTourModel(g, g.l, kN, tour);
    // As written, the tour sum feeds the permutation records already; a
    // list_adj_sum adds the tour record.
    std::vector<std::string> asWritten = texts(runAll(g.dag), g.b.names);
    EXPECT_EQ(asWritten, tour == Tour::AdjSum ? withTour : permutation);
    runAdjacencyActions(g.dag);
    EXPECT_EQ(texts(runAll(g.dag), g.b.names), withTour);
    // The tour is one list_adj_sum over range(0, n - 1) now.
    std::uint32_t adjacencySums = 0;
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) adjacencySums += g.dag.node(i).type() == kind::kListAdjSum;
    EXPECT_EQ(adjacencySums, 1u);
  }
}

// The model as converted, each constant read its own node: the rules read
// two nodes of one constant as one constant, before and after the
// duplicates remover's merge, which the engine's preprocessing runs after
// the adjacency-sum actions (and which may merge the two return-leg reads
// into one).
TEST(PermutationRulesTest, TheConvertedModelGivesTheRecordsAfterThePreprocessingActions) {
  for (const Tour tour : {Tour::Reads, Tour::FunSum, Tour::AdjSum}) {
    SCOPED_TRACE("tour form " + std::to_string(int(tour)));
    Graph g;
    g.shareConstants = false;
    buildTourModel(g, g.l, kN, tour);
    const std::vector<std::string> asConverted = texts(runAll(g.dag), g.b.names);
    EXPECT_EQ(std::count(asConverted.begin(), asConverted.end(), kWindowsText), 1);
    runAdjacencyActions(g.dag);
    DuplicatesRemover(g.dag, 1).run();
    std::vector<std::string> got = texts(runAll(g.dag), g.b.names);
    got.erase(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{"arc(L, M)", "from(L, out, -)", "loadAll(L, W, 40, -inf)", "perm(L, count)",
                                        "to(L, -, back)", "tour(L, M)", kWindowsText}));
  }
}

// Random permutation models: lists of 2 to 5 values, each given a
// permutation form, depot legs, a return arc, a tour sum, and optionally
// its return lateness, load bounds and a load read, each in an accepted
// or refused form; the adjacency-sum actions run on some of them first.
TEST(PermutationRulesTest, RandomPermutationModelsGiveTheRecordsPutIn) {
  std::mt19937 rng(13140);
  const auto pick = [&rng](int k) { return int(rng() % unsigned(k)); };
  for (int round = 0; round < 200; ++round) {
    Graph g;
    std::vector<std::string> expected, shapes;
    const bool actions = pick(2) == 0;
    const int lists = 1 + pick(2);
    for (int k = 0; k < lists; ++k) {
      const std::int64_t n = 2 + pick(4);
      const double nd = double(n);
      const std::string name = "P" + std::to_string(k);
      const PNode list = g.list(name, n);
      const PNode matrix = g.square("M" + std::to_string(k), n);
      const std::string mName = "M" + std::to_string(k);
      // The count(L) nodes the model reads; once the domain fixes a value
      // at n - 1 each of them is fixed to n and names a permutation.
      int counts = 0;
      const auto countOf = [&]() {
        ++counts;
        return g.count(list);
      };
      std::string shape = name + " n " + std::to_string(n);
      // The permutation: count fixed to n or n - 1, a partition fixed or
      // not.
      const int perm = pick(4);
      shape += " perm " + std::to_string(perm);
      if (perm <= 1) g.countIn(list, nd - double(perm), nd - double(perm));
      if (perm >= 2) {
        const PNode partition = g.op(kind::kPartition, {g.family({list})});
        if (perm == 2) g.fixed(partition);
      }
      if (perm == 0) expected.push_back("perm(" + name + ", count)");
      if (perm == 2) expected.push_back("perm(" + name + ", partition)");
      // Depot legs: out[L[0]], back[L[last]] with last n - 1, c - 1 with
      // c = n, or n - 2 (refused).
      if (pick(2) == 0) {
        g.at(g.out, g.at(list, g.c(0)));
        expected.push_back("from(" + name + ", out, -)");
        shape += " out";
      }
      const int backForm = pick(4);
      shape += " back " + std::to_string(backForm);
      if (backForm == 1) g.at(g.back, g.at(list, g.c(nd - 1)));
      if (backForm == 2) g.at(g.back, g.at(list, g.shifted(g.c(nd), -1)));
      if (backForm == 3) g.at(g.back, g.at(list, g.c(nd - 2)));
      if (backForm == 1 || backForm == 2) expected.push_back("to(" + name + ", -, back)");
      // With two values, n - 2 is the first position: a from-depot leg.
      if (backForm == 3 && n == 2) expected.push_back("from(" + name + ", back, -)");
      // The return arc: L[n - 1] to L[0], from L[n - 2] (refused), or from
      // the value fixed at n - 1 (fixed to it or to another one).
      const int arcForm = pick(4);
      shape += " arc " + std::to_string(arcForm);
      PNode closing;
      if (arcForm == 0) closing = g.at(matrix, g.at(list, g.c(nd - 1)), g.at(list, g.c(0)));
      if (arcForm == 1 && n > 2) closing = g.at(matrix, g.at(list, g.c(nd - 2)), g.at(list, g.c(0)));
      if (arcForm >= 2) {
        const std::int64_t value = pick(int(n));
        const std::int64_t fixedValue = arcForm == 2 ? value : (value + 1) % n;
        g.fixPosition(list, fixedValue, n - 1);
        closing = g.at(matrix, g.c(double(value)), g.at(list, g.c(0)));
        shape += " value " + std::to_string(value) + " fixed " + std::to_string(fixedValue);
      }
      if (arcForm == 0 || arcForm == 2) expected.push_back("arc(" + name + ", " + mName + ")");
      // The tour sum over range(0, end): n - 1 (accepted) or n - 2.
      const Tour tour = Tour(pick(3));
      const bool fullTour = pick(4) != 0;
      const std::int64_t tourEnd = fullTour ? n - 1 : n - 2;
      shape += " tour " + std::to_string(int(tour)) + " end " + std::to_string(tourEnd);
      std::vector<PNode> extra;
      if (!closing.isEmpty()) extra.push_back(closing);
      if (tour == Tour::Reads) g.tourReads(list, matrix, tourEnd + 1, extra);
      if (tour == Tour::FunSum) g.sum({g.tourFunSum(list, matrix, g.c(double(tourEnd)))});
      if (tour == Tour::AdjSum) g.tourAdjSum(list, matrix, g.c(double(tourEnd)));
      // The actions make the fun_sum a list_adj_sum, and the reads too
      // unless the closing arc reads the matrix at a fixed value: the
      // extractor takes only sums whose every term reads two elements.
      const bool closingReadsTwoElements = arcForm <= 1;
      if (fullTour && (tour == Tour::AdjSum || (actions && (tour == Tour::FunSum || closingReadsTwoElements)))) expected.push_back("tour(" + name + ", " + mName + ")");
      // The return lateness over range(0, n) (accepted) or range(0, n + 1).
      const int windows = pick(3);
      shape += " windows " + std::to_string(windows);
      if (windows != 0) {
        const double due = double(100 + pick(400));
        const bool backLeg = pick(2) == 0;
        g.tourLateness(list, matrix, g.c(windows == 1 ? nd : nd + 1), [&] { return g.c(nd - 1); }, due, backLeg);
        if (backLeg) expected.push_back("to(" + name + ", -, back)");
        if (windows == 1)
          expected.push_back("windows(" + name + ", " + mName + ", start 0, service 0+service, ready 0+ready, from 0+start, due " +
                             numberText(due) + ", back 0+" + (backLeg ? "back" : "-") + ")");
        shape += " due " + numberText(due) + " back " + std::to_string(backLeg);
      }
      // Load bounds over range(0, count(L)), range(0, n) or range(0, n - 1).
      const int loadForm = pick(4);
      shape += " load " + std::to_string(loadForm);
      if (loadForm != 0) {
        const double capacity = double(1 + pick(60));
        const bool hasLower = pick(2) == 0;
        const double lower = double(pick(5));
        const auto end = [&]() { return loadForm == 1 ? countOf() : g.c(loadForm == 2 ? nd : nd - 1); };
        g.fixed(g.loadBounds(list, end, capacity, hasLower ? &lower : nullptr, pick(2) == 0));
        const std::string bounds = numberText(capacity) + ", " + (hasLower ? numberText(lower) : "-inf") + ")";
        if (loadForm == 1) expected.push_back("loadCount(" + name + ", W, " + bounds);
        if (loadForm == 2) expected.push_back("loadAll(" + name + ", W, " + bounds);
        shape += " capacity " + bounds;
      }
      // The load at one position, over range(0, n) or range(0, count(L)).
      const int atForm = pick(3);
      shape += " at " + std::to_string(atForm);
      if (atForm != 0) {
        const std::int64_t position = pick(int(n));
        const PNode x = g.at(g.load(list, atForm == 1 ? g.c(nd) : countOf()), g.c(double(position)));
        x.setBounds({0, 50});
        if (atForm == 1) expected.push_back("loadAt(" + name + ", W, " + std::to_string(position) + ", 0, 50)");
      }
      if (arcForm >= 2)
        for (int c = 0; c < counts; ++c) expected.push_back("perm(" + name + ", count)");
      shapes.push_back(shape);
    }
    if (actions) runAdjacencyActions(g.dag);
    std::string trace = actions ? "after the adjacency-sum actions\n" : "as written\n";
    for (const std::string& s : shapes) trace += s + "\n";
    SCOPED_TRACE(trace);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts(runAll(g.dag), g.b.names), expected);
  }
}

}  // namespace permutation_rules_test
}  // namespace vorlan
