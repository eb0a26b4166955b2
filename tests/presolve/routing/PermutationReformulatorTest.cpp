// The linearization of one permutation: the decisions it creates, the
// rewrite of the cost terms into weighted arcs, the index_of and contains
// nodes over the list, what goes into the removal set, and an oracle that
// builds random permutation models in the graph, runs the permutation rules,
// the detection and the reformulator, and solves the rows left with the MIP
// facade against the brute-force optimum over every permutation.
#include "presolve/routing/PermutationReformulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/PermutationArcCostReformulators.h"
#include "presolve/routing/PermutationRules.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {
namespace permutation_reformulator_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kF = subvalue::kFloat;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Graph {
  BModel model;
  Preprocessor preprocessor{model};
  PDag dag;
  Builder b{dag};
  std::map<double, PNode> constants;

  // One node per constant value, as the duplicates remover leaves them.
  PNode c(double v) {
    auto [it, fresh] = constants.try_emplace(v);
    if (fresh) it->second = b.constant(v);
    return it->second;
  }
  // A list decision, not failable as the converter leaves decisions; with
  // `holdsAll`, its domain knows the count the permutation fixes.
  PNode list(const std::string& name, std::int64_t n, bool holdsAll = false) {
    const PNode l = rewrite_test::namedList(b, name, n);
    l.setFailable(false);
    if (holdsAll) static_cast<CollectionDomain*>(l.domain())->restrictCount(l, {double(n), double(n)});
    return l;
  }
  PNode op(NodeKind k, const std::vector<PNode>& operands) { return b.op(k, kI, operands); }
  PNode at(PNode x, PNode i) { return op(kind::kAt, {x, i}); }
  PNode at(PNode x, PNode i, PNode j) { return op(kind::kAt, {x, i, j}); }
  PNode array(const std::string& name, const std::vector<double>& values) {
    const PNode a = addConstArray(dag, kI, values);
    Builder::finish(a);
    return b.named(a, name);
  }
  PNode matrix(const std::string& name, const DoubleMatrix& rows) {
    return rewrite_test::namedMatrix(b, name, rows, kI);
  }
  PNode funArg() { return dag.addNode(kind::kFunArg, kI); }
  PNode function(const std::vector<PNode>& operands) {
    const PNode f = dag.addNode(kind::kFunction, kI);
    for (const PNode o : operands) f.addOperand(o);
    return f;
  }
  // list_adj_sum(range(0, n - 1), L, (a, z) => M[a][z]).
  PNode tour(PNode list, PNode m, std::int64_t n) {
    const PNode a = funArg();
    const PNode z = funArg();
    return op(kind::kListAdjSum, {op(kind::kRange, {c(0), c(double(n - 1))}), list, function({a, z, at(m, a, z)})});
  }
  // count(L) fixed to n, the restriction of the model (not failable).
  PNode count(PNode list, std::int64_t n) {
    const PNode k = op(kind::kCount, {list});
    k.setBounds({double(n), double(n)});
    k.setFailable(false);
    return k;
  }
  // The restriction marks the presolve leaves: a node's own facts only,
  // none inside a lambda.
  void settleMarks() { NaturallyDefinedCalculator(dag).run(); }

  // Runs the reformulator of `match` into a fresh removal set.
  PermutationReformulator run(LinearizationState& state, const PermutationMatch& match, PNodeRemovalSet& removal) {
    PermutationReformulator r(preprocessor, dag, match.list.index, static_cast<std::uint32_t>(match.n), removal);
    r.run(state, match);
    return r;
  }
};

PermutationMatch matchOf(PNode list, std::uint64_t n, PNode count = PNode{}) {
  PermutationMatch m;
  m.list = list;
  m.n = n;
  m.countNode = count;
  return m;
}

std::vector<PNode> operandsOf(PNode node) {
  std::vector<PNode> out;
  for (const PNode o : node.operands()) out.push_back(o);
  return out;
}

std::vector<double> coefficientsOf(PNode node) {
  const auto c = node.coefficients();
  return {c.begin(), c.end()};
}

// The decisions: arcs over n + 1 nodes with the diagonal fixed to 0, the
// positions in [0, n - 1], the return arcs only with return-arc terms, all
// not failable, every arc filed in the routing record.
TEST(PermutationReformulator, DecisionsOfSmallPermutations) {
  struct Case {
    std::uint64_t n;
    bool returnArcs;
  };
  for (const Case k : {Case{0, false}, Case{0, true}, Case{1, true}, Case{3, false}, Case{3, true}}) {
    SCOPED_TRACE("n = " + std::to_string(k.n) + (k.returnArcs ? " with return arcs" : ""));
    Graph g;
    const PNode l = g.list("L", std::int64_t(k.n));
    PermutationMatch m = matchOf(l, k.n);
    if (k.returnArcs) {
      PermutationTerm t;
      t.node = g.b.op(kind::kSum, kI, {g.b.integer("y", 0, 100)});
      t.matrix = DoubleMatrix(k.n, std::vector<double>(k.n, 1.0));
      m.returnArcTerms.push_back(t);
    }
    LinearizationState state(g.dag);
    PNodeRemovalSet removal;
    const PermutationReformulator r = g.run(state, m, removal);
    EXPECT_EQ(r.name(), "PermutationReformulator");
    const PermutationVariables& v = r.variables();
    ASSERT_EQ(v.arcs.size(), k.n + 1);
    for (std::uint32_t i = 0; i <= k.n; ++i) {
      ASSERT_EQ(v.arcs[i].size(), k.n + 1);
      for (std::uint32_t j = 0; j <= k.n; ++j) {
        const PNode x = v.arcs[i][j];
        SCOPED_TRACE(x.toString());
        EXPECT_EQ(x.type(), kind::kBoolean);
        EXPECT_FALSE(x.isFailable());
        EXPECT_EQ(x.lower(), 0);
        EXPECT_EQ(x.upper(), i == j ? 0 : 1);
        EXPECT_EQ(state.routingRecord().permutationArcVar(x.index),
                  (LinkedVariable{std::int32_t(l.modelIndex()), std::int32_t(i), std::int32_t(j), std::int32_t(x.index)}));
      }
    }
    ASSERT_EQ(v.positions.size(), k.n);
    for (const PNode p : v.positions) {
      EXPECT_EQ(p.type(), kind::kFloat);
      EXPECT_FALSE(p.isFailable());
      EXPECT_EQ(p.lower(), 0);
      EXPECT_EQ(p.upper(), double(k.n) - 1);
    }
    ASSERT_EQ(v.returnArcs.size(), k.returnArcs ? k.n : 0u);
    for (std::uint32_t i = 0; i < v.returnArcs.size(); ++i) {
      ASSERT_EQ(v.returnArcs[i].size(), k.n);
      for (std::uint32_t j = 0; j < k.n; ++j) {
        EXPECT_EQ(v.returnArcs[i][j].type(), kind::kBoolean);
        EXPECT_FALSE(v.returnArcs[i][j].isFailable());
        EXPECT_EQ(v.returnArcs[i][j].upper(), i == j ? 0 : 1);
      }
    }
    EXPECT_TRUE(v.timeVariables.empty());
    EXPECT_TRUE(v.loadVariables.empty());
    // The list itself is left for the caller to remove.
    EXPECT_TRUE(removal.contains(l));
  }
}

// Start times within [earliest, latest] (empty when latest < earliest), the
// return time from the depot's due date; the loads; all under the
// record's id.
TEST(PermutationReformulator, TimeAndLoadVariables) {
  Graph g;
  const PNode l = g.list("L", 3);
  PermutationMatch m = matchOf(l, 3);
  // Complete records, as the detection gives them.
  const auto record = [](std::uint32_t id, bool back, std::vector<double> earliest, std::vector<double> latest) {
    TimeWindowRecord w;
    w.id = id;
    w.hasReturn = back;
    w.returnLateness = PNode{};
    w.earliest = std::move(earliest);
    w.latest = std::move(latest);
    w.due = {50, 50, 50};
    w.service = {1, 1, 1};
    w.travel = DoubleMatrix(3, std::vector<double>(3, 1.0));
    w.fromDepot = {1, 1, 1};
    w.toDepot = {1, 1, 1};
    w.depotDue = 40;
    return w;
  };
  m.timeWindows.push_back(record(77, true, {0, 5, 9}, {10, 4, 20, 30}));
  m.timeWindows.push_back(record(78, false, {1, 2, 3}, {4, 5, 6, 7}));
  CapacityRecord capacity;
  capacity.id = 91;
  capacity.demand = {1, 2, 3};
  capacity.upperLimit = 10;
  capacity.lowerLimit = 0;
  m.capacities.push_back(capacity);
  LinearizationState state(g.dag);
  PNodeRemovalSet removal;
  const PermutationReformulator r = g.run(state, m, removal);
  const auto& times = r.variables().timeVariables;
  ASSERT_EQ(times.size(), 2u);
  const std::vector<PNode>& t = times.at(77);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].getBounds(), (DoubleInterval{0, 10}));
  EXPECT_TRUE(t[1].getBounds().isEmpty());
  EXPECT_EQ(t[2].getBounds(), (DoubleInterval{9, 20}));
  EXPECT_EQ(t[3].getBounds(), (DoubleInterval{40, 40}));
  ASSERT_EQ(times.at(78).size(), 3u);
  EXPECT_EQ(times.at(78)[2].getBounds(), (DoubleInterval{3, 6}));
  const std::vector<PNode>& u = r.variables().loadVariables.at(91);
  ASSERT_EQ(u.size(), 3u);
  // Created unbounded, bounded by the running-load rows.
  for (const PNode load : u) {
    EXPECT_EQ(load.type(), kind::kFloat);
    EXPECT_FALSE(load.isFailable());
  }
  for (const auto& [id, nodes] : times)
    for (const PNode x : nodes) EXPECT_FALSE(x.isFailable());
}

// The position of a value is one node, an integer decision, however often
// it is asked for; each contains literal is a new decision fixed to true.
TEST(PermutationReformulator, PositionsAndLiteralsOffered) {
  Graph g;
  const PNode l = g.list("L", 4);
  LinearizationState state(g.dag);
  PNodeRemovalSet removal;
  PermutationReformulator r = g.run(state, matchOf(l, 4), removal);
  const auto id = static_cast<std::int32_t>(l.index);
  EXPECT_TRUE(r.isReformulated(id));
  EXPECT_FALSE(r.isReformulated(id + 1));
  EXPECT_EQ(r.nbElements(id), 4u);
  const PNode first = r.indexOfNode(id, 2);
  EXPECT_EQ(first, r.variables().positions[2]);
  EXPECT_EQ(first.type(), kind::kInteger);
  EXPECT_EQ(first.subValueType(), kI);
  EXPECT_EQ(first.getBounds(), (DoubleInterval{0, 3}));
  EXPECT_EQ(r.indexOfNode(id, 2), first);
  EXPECT_EQ(r.variables().positions[1].type(), kind::kFloat);
  const PNode a = r.containsLiteral(id, 1);
  const PNode b = r.containsLiteral(id, 1);
  EXPECT_NE(a, b);
  for (const PNode x : {a, b}) {
    EXPECT_EQ(x.type(), kind::kBoolean);
    EXPECT_FALSE(x.isFailable());
    EXPECT_EQ(x.getBounds(), (DoubleInterval{1, 1}));
  }
}

// index_of over the list with a bool or int constant becomes the value's
// position; one with another searched value, or over another list, stays.
// contains over the list with a constant becomes a literal fixed to true.
TEST(PermutationReformulator, IndexOfAndContainsOverTheList) {
  Graph g;
  const PNode l = g.list("L", 3);
  const PNode other = g.list("K", 3);
  const PNode x = g.b.integer("x", 0, 2);
  const PNode byConstant = g.op(kind::kIndexOf, {l, g.c(2)});
  const PNode byDecision = g.op(kind::kIndexOf, {l, x});
  const PNode byFloat = g.op(kind::kIndexOf, {l, g.dag.addFloatConstant(1.0)});
  const PNode overOther = g.op(kind::kIndexOf, {other, g.c(2)});
  const PNode holds = g.op(kind::kContains, {l, g.c(1)});
  const PNode user = g.b.op(kind::kSum, kI, {byConstant, byDecision, byFloat, overOther, holds});
  g.dag.addObjective(user, 0);
  g.settleMarks();
  LinearizationState state(g.dag);
  PNodeRemovalSet removal;
  const PermutationReformulator r = g.run(state, matchOf(l, 3), removal);
  const PNode p2 = r.variables().positions[2];
  EXPECT_EQ(user.operand(0), p2);
  EXPECT_EQ(p2.type(), kind::kInteger);
  EXPECT_TRUE(removal.contains(byConstant));
  EXPECT_EQ(user.operand(1), byDecision);
  EXPECT_EQ(user.operand(2), byFloat);
  EXPECT_EQ(user.operand(3), overOther);
  EXPECT_FALSE(removal.contains(overOther));
  const PNode literal = user.operand(4);
  EXPECT_NE(literal, holds);
  EXPECT_EQ(literal.type(), kind::kBoolean);
  EXPECT_EQ(literal.getBounds(), (DoubleInterval{1, 1}));
  EXPECT_TRUE(removal.contains(holds));
  // The list goes with its parents; the index_of nodes left alone go with
  // it, being parents of the list.
  EXPECT_TRUE(removal.contains(l));
  EXPECT_TRUE(removal.contains(byDecision));
}

// A list already in the removal set is not scanned again; a parent with
// restriction or keep marks stays out of the set.
TEST(PermutationReformulator, ListParentsIntoTheRemovalSet) {
  struct Case {
    std::string what;
    bool listAlreadyIn;
    std::uint8_t restriction;
    std::uint8_t keep;
    bool parentIn;
  };
  const std::vector<Case> cases = {
      {"plain parent", false, 0, 0, true},
      {"restriction marks", false, kMarkUpper, 0, false},
      {"non-failability mark", false, kMarkNonFailable, 0, false},
      {"keep marks", false, 0, kMarkLower, false},
      {"list already in the set", true, 0, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    const PNode l = g.list("L", 3);
    const PNode read = g.at(l, g.c(0));
    const PNode user = g.b.op(kind::kSum, kI, {read});
    g.dag.addObjective(user, 0);
    g.settleMarks();
    g.dag.setRestrictionMarks(read.index, k.restriction);
    g.dag.setKeepMarks(read.index, k.keep);
    LinearizationState state(g.dag);
    PNodeRemovalSet removal;
    if (k.listAlreadyIn) removal.insert(l);
    g.run(state, matchOf(l, 3), removal);
    EXPECT_EQ(removal.contains(read), k.parentIn);
    EXPECT_TRUE(removal.contains(l));
    EXPECT_FALSE(removal.contains(user));
  }
}

// The rewrite of each kind of term, in the order of the table, zero weights
// skipped.
TEST(PermutationReformulator, TermsBecomeWeightedArcs) {
  struct Case {
    std::string what;
    std::uint64_t n;
    int kind;  // 0 distance, 1 return arc, 2 to depot, 3 from depot
    DoubleMatrix matrix;
    std::vector<double> values;
    // Expected operands as (i, j) arcs, with their coefficients.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs;
    std::vector<double> coefficients;
  };
  const std::vector<Case> cases = {
      {"depot leg to the depot, one value", 1, 2, {}, {7}, {{0, 1}}, {7}},
      {"depot leg from the depot, one value", 1, 3, {}, {7}, {{1, 0}}, {7}},
      {"distance, one value", 1, 0, {{5}}, {}, {}, {}},
      {"return arc, one value", 1, 1, {{5}}, {}, {}, {}},
      {"distance, all zero", 3, 0, DoubleMatrix(3, std::vector<double>(3, 0.0)), {}, {}, {}},
      {"distance, diagonal never read", 2, 0, {{9, 4}, {0, 9}}, {}, {{0, 1}}, {4}},
      {"distance, row by row", 3, 0, {{0, 1, 2}, {3, 0, 0}, {5, 6, 0}}, {}, {{0, 1}, {0, 2}, {1, 0}, {2, 0}, {2, 1}},
       {1, 2, 3, 5, 6}},
      {"return arc, row by row", 3, 1, {{0, 1, 0}, {3, 0, 4}, {0, 6, 0}}, {}, {{0, 1}, {1, 0}, {1, 2}, {2, 1}},
       {1, 3, 4, 6}},
      {"depot leg to the depot, a zero", 3, 2, {}, {2, 0, 3.5}, {{0, 3}, {2, 3}}, {2, 3.5}},
      {"depot leg from the depot", 3, 3, {}, {1, 2, 3}, {{3, 0}, {3, 1}, {3, 2}}, {1, 2, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    const PNode l = g.list("L", std::int64_t(k.n));
    const PNode read = g.at(l, g.c(0));
    const PNode term = g.b.op(kind::kSum, kI, {read, g.b.integer("y", 0, 4)}, 3, {});
    const PNode user = g.b.op(kind::kSum, kI, {term});
    g.dag.addObjective(user, 0);
    PermutationMatch m = matchOf(l, k.n);
    PermutationTerm t{term, k.matrix, k.values};
    std::vector<PermutationTerm>* terms[] = {&m.distanceTerms, &m.returnArcTerms, &m.toDepotTerms, &m.fromDepotTerms};
    terms[k.kind]->push_back(t);
    LinearizationState state(g.dag);
    PNodeRemovalSet removal;
    const PermutationReformulator r = g.run(state, m, removal);
    SCOPED_TRACE(term.toString());
    EXPECT_EQ(term.type(), kind::kScalarSum);
    EXPECT_EQ(term.subValueType(), kF);
    EXPECT_EQ(term.value(), 0);
    EXPECT_EQ(user.operand(0), term);
    const auto& arcs = k.kind == 1 ? r.variables().returnArcs : r.variables().arcs;
    std::vector<PNode> expected;
    for (const auto& [i, j] : k.arcs) expected.push_back(arcs[i][j]);
    EXPECT_EQ(operandsOf(term), expected);
    EXPECT_EQ(coefficientsOf(term), k.coefficients);
    EXPECT_FALSE(removal.contains(term));
  }
}

// The former operands of the terms go when nothing else reads them.
TEST(PermutationReformulator, FormerOperandsCollected) {
  for (const bool readElsewhere : {false, true}) {
    SCOPED_TRACE(readElsewhere ? "the first value is read elsewhere" : "nothing else reads the first value");
    Graph g;
    const PNode l = g.list("L", 3);
    const PNode y = g.array("Y", {4, 5, 6});
    const PNode first = g.at(l, g.c(0));
    const PNode leg = g.at(y, first);
    const PNode user = g.b.op(kind::kSum, kI, {leg});
    g.dag.addObjective(user, 0);
    if (readElsewhere) {
      const PNode bound = g.b.op(kind::kLeq, subvalue::kBool, {first, g.c(1)});
      g.dag.addConstraint(bound);
    }
    g.settleMarks();
    PermutationMatch m = matchOf(l, 3);
    m.fromDepotTerms.push_back({leg, {}, {4, 5, 6}});
    LinearizationState state(g.dag);
    PNodeRemovalSet removal;
    const PermutationReformulator r = g.run(state, m, removal);
    EXPECT_EQ(operandsOf(leg), (std::vector<PNode>{r.variables().arcs[3][0], r.variables().arcs[3][1],
                                                  r.variables().arcs[3][2]}));
    EXPECT_TRUE(removal.contains(y));
    // A parent of the list goes with it in either case (the linearization
    // replaces every reading of the list).
    EXPECT_TRUE(removal.contains(first));
    EXPECT_FALSE(removal.contains(leg));
  }
}

// The shared reset also serves plain sums without coefficients.
TEST(PermutationReformulator, ResetToAPlainSum) {
  Graph g;
  const PNode a = g.b.integer("a", 0, 3);
  const PNode b = g.b.integer("b", 0, 3);
  const PNode node = g.b.op(kind::kScalarSum, kI, {a, b}, 2, {1, 2});
  const PNode x = g.b.decision("x", kind::kFloat, 0, 1);
  const PNode y = g.b.decision("y", kind::kFloat, 0, 1);
  const std::vector<PNode> operands{x, y, x};
  rewritePermutationTerm(node, kind::kSum, kF, operands, {});
  EXPECT_EQ(node.type(), kind::kSum);
  EXPECT_EQ(operandsOf(node), operands);
  EXPECT_EQ(node.coefficientCount(), 0u);
  EXPECT_EQ(node.value(), 0);
  EXPECT_EQ(x.parentCount(), 2u);
  EXPECT_EQ(a.parentCount(), 0u);
  const std::vector<double> tooFew{1};
  EXPECT_THROW(rewritePermutationTerm(node, kind::kScalarSum, kF, operands, tooFew), std::invalid_argument);
}

// The term reset is traced on channel "pp" from level 7 only: the node
// before and after.
TEST(PermutationReformulator, TermResetTrace) {
  struct Collect final : TraceHandler {
    std::string text;
    void write(const char* t, std::int32_t length) override { text.append(t, std::size_t(length)); }
  };
  for (const int level : {6, 7}) {
    SCOPED_TRACE("level " + std::to_string(level));
    Graph g;
    const PNode x = g.b.decision("x", kind::kFloat, 0, 1);
    const PNode node = g.b.op(kind::kSum, kI, {g.b.integer("a", 0, 3)});
    const std::string before = node.toString();
    Collect handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {level, &handler};
    {
      ScopedTraceContext installed(&context);
      const std::vector<PNode> operands{x};
      const std::vector<double> coefficients{2.5};
      rewritePermutationTerm(node, kind::kScalarSum, kF, operands, coefficients);
    }
    if (level < 7) {
      EXPECT_EQ(handler.text, "");
      continue;
    }
    EXPECT_EQ(handler.text, "<pp...> Resetting " + before + "\n<pp...>        to " + node.toString() + "\n");
  }
}

// --- The oracle ---

struct Instance {
  std::int64_t n = 0;
  DoubleMatrix distance;
  DoubleMatrix back;  // the arc closing the tour
  std::vector<double> out;
  std::vector<double> in;
  bool hasDistance = false, hasBack = false, hasOut = false, hasIn = false;
  // Running load: W along the list within [lower, capacity] at every step.
  bool hasLoad = false, hasLoadLower = false;
  std::vector<double> demand;
  double capacity = 0, loadLower = 0;
  // Time windows: the lateness of the return, max(0, end of the last visit
  // (+ its leg back) - due), the route starting from the depot at time 0.
  bool hasWindows = false, windowBackLeg = false;
  std::vector<double> start, ready, service, backLeg;
  DoubleMatrix travel;
  double due = 0;

  std::string text() const {
    std::ostringstream s;
    s << "n = " << n;
    const auto matrix = [&s](const char* name, const DoubleMatrix& m) {
      s << "\n" << name << ":";
      for (const auto& row : m) {
        for (const double v : row) s << ' ' << v;
        s << " /";
      }
    };
    const auto values = [&s](const char* name, const std::vector<double>& v) {
      s << "\n" << name << ":";
      for (const double x : v) s << ' ' << x;
    };
    if (hasDistance) matrix("distance", distance);
    if (hasBack) matrix("closing arc", back);
    if (hasOut) values("from the depot", out);
    if (hasIn) values("to the depot", in);
    if (hasLoad) {
      values("demand", demand);
      s << "\ncapacity " << capacity;
      if (hasLoadLower) s << ", lower limit " << loadLower;
    }
    if (hasWindows) {
      values("start", start);
      values("ready", ready);
      values("service", service);
      matrix("travel", travel);
      if (windowBackLeg) values("back", backLeg);
      s << "\ndue " << due;
    }
    return s.str();
  }

  bool loadFits(const std::vector<std::uint32_t>& order) const {
    if (!hasLoad) return true;
    double load = 0;
    for (const std::uint32_t v : order) {
      load += demand[v];
      if (load > capacity || (hasLoadLower && load < loadLower)) return false;
    }
    return true;
  }

  // The start of each visit (by value) in the earliest schedule, and the
  // return time at the end.
  std::vector<double> schedule(const std::vector<std::uint32_t>& order) const {
    std::vector<double> t(order.size() + 1);
    double done = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::uint32_t v = order[k];
      const double arrival = k == 0 ? start[v] : done + travel[order[k - 1]][v];
      t[v] = std::max(ready[v], arrival);
      done = t[v] + service[v];
    }
    t.back() = done + (windowBackLeg ? backLeg[order.back()] : 0);
    return t;
  }

  double cost(const std::vector<std::uint32_t>& order) const {
    double c = 0;
    if (hasDistance)
      for (std::size_t t = 0; t + 1 < order.size(); ++t) c += distance[order[t]][order[t + 1]];
    if (hasBack) c += back[order.back()][order.front()];
    if (hasOut) c += out[order.front()];
    if (hasIn) c += in[order.back()];
    if (hasWindows) c += std::max(0.0, schedule(order).back() - due);
    return c;
  }
};

// A linear form over decisions read off a tree of sums and weighted sums,
// and of maxima under a positive weight, each of which is an extra column
// bounded below by its constant and by the forms of its operands (exact
// under minimisation).
struct Linear;
struct Maximum {
  double constant = 0;
  std::vector<Linear> operands;
};
struct Linear {
  double constant = 0;
  std::map<std::uint32_t, double> weights;
  std::vector<std::pair<double, Maximum>> maxima;
  bool linear = true;
};

void addLinear(PNode node, double factor, Linear& form) {
  const NodeKind k = node.type();
  if (k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat) {
    form.weights[node.index] += factor;
  } else if (k == kind::kConstant) {
    form.constant += factor * node.value();
  } else if (k == kind::kSum || k == kind::kScalarSum) {
    form.constant += factor * node.value();
    for (std::uint32_t s = 0; s < node.operandCount(); ++s) {
      const double w = k == kind::kScalarSum ? node.coefficient(s) : 1.0;
      addLinear(node.operand(s), factor * w, form);
    }
  } else if (k == kind::kMax && factor > 0) {
    Maximum m;
    m.constant = node.value();
    for (const PNode o : node.operands()) {
      m.operands.emplace_back();
      addLinear(o, 1.0, m.operands.back());
      form.linear = form.linear && m.operands.back().linear;
    }
    form.maxima.emplace_back(factor, std::move(m));
  } else {
    form.linear = false;
  }
}

double valueOf(const Linear& form, const std::unordered_map<std::uint32_t, double>& point) {
  double v = form.constant;
  for (const auto& [index, w] : form.weights) v += w * point.at(index);
  for (const auto& [w, m] : form.maxima) {
    double x = m.constant;
    for (const Linear& o : m.operands) x = std::max(x, valueOf(o, point));
    v += w * x;
  }
  return v;
}

// The value of every created decision for the permutation `order`.
std::unordered_map<std::uint32_t, double> pointOf(const PermutationVariables& v, const std::vector<std::uint32_t>& order,
                                                  const Instance& in) {
  const auto n = static_cast<std::uint32_t>(order.size());
  std::unordered_map<std::uint32_t, double> point;
  for (const auto& line : v.arcs)
    for (const PNode a : line) point[a.index] = 0;
  for (const auto& line : v.returnArcs)
    for (const PNode a : line) point[a.index] = 0;
  point[v.arcs[n][order.front()].index] = 1;
  point[v.arcs[order.back()][n].index] = 1;
  for (std::uint32_t t = 0; t + 1 < n; ++t) point[v.arcs[order[t]][order[t + 1]].index] = 1;
  for (std::uint32_t t = 0; t < n; ++t) point[v.positions[order[t]].index] = t;
  if (!v.returnArcs.empty() && n >= 2) point[v.returnArcs[order.back()][order.front()].index] = 1;
  for (const auto& [id, loads] : v.loadVariables) {
    double load = 0;
    for (const std::uint32_t value : order) point[loads[value].index] = load += in.demand[value];
  }
  for (const auto& [id, times] : v.timeVariables) {
    const std::vector<double> t = in.schedule(order);
    for (std::uint32_t value = 0; value < n; ++value) point[times[value].index] = t[value];
    if (times.size() > n) point[times[n].index] = std::max(in.due, t.back());
  }
  return point;
}

struct Model {
  Graph& g;
  PNode list;
  std::int64_t n;

  PNode range(PNode end) { return g.op(kind::kRange, {g.c(0), end}); }
  PNode sum(const std::vector<PNode>& operands, double constant = 0) {
    return g.b.op(kind::kSum, kI, operands, constant, {});
  }
  // The end of each visit: T[i] = max(ready[L[i]], arrival) + service[L[i]],
  // the first arrival start[L[0]], the next T[i - 1] + travel[L[i - 1]][L[i]].
  PNode chain(PNode start, PNode ready, PNode service, PNode travel) {
    const PNode i = g.funArg();
    const PNode p = g.funArg();
    const PNode atI = g.at(list, i);
    const PNode first = g.b.op(kind::kEq, subvalue::kBool, {i, g.c(0)});
    const PNode next = sum({p, g.at(travel, g.at(list, sum({i}, -1)), atI)});
    const PNode arrival = g.op(kind::kIf, {first, g.at(start, atI), next});
    const PNode begin = g.op(kind::kMax, {g.at(ready, atI), arrival});
    const PNode done = sum({begin, g.at(service, atI)});
    return g.op(kind::kFunArray, {range(g.c(double(n))), g.function({i, p, done}), g.c(0)});
  }
  // max(0, T[n - 1] (+ back[L[n - 1]]) - due).
  PNode returnLateness(PNode t, PNode back, double due) {
    const PNode last = g.c(double(n - 1));
    const PNode endAtLast = g.at(t, last);
    const PNode lateness = back.isEmpty() ? sum({endAtLast}, -due) : sum({endAtLast, g.at(back, g.at(list, last))}, -due);
    return g.b.op(kind::kMax, kI, {lateness}, 0, {});
  }
  // fun_and(range(0, n), a => (lower <= load[a] and) load[a] <= capacity),
  // fixed to true.
  PNode loadBounds(PNode w, double capacity, const double* lower) {
    const PNode i = g.funArg();
    const PNode p = g.funArg();
    const PNode end = g.c(double(n));
    const PNode load = g.op(kind::kFunArray, {range(end), g.function({i, p, sum({p, g.at(w, g.at(list, i))})}), g.c(0)});
    const PNode a = g.funArg();
    const PNode read = g.at(load, a);
    PNode body = g.b.op(kind::kLeq, subvalue::kBool, {read, g.c(capacity)});
    if (lower != nullptr) {
      body = g.b.op(kind::kAnd, subvalue::kBool, {g.b.op(kind::kLeq, subvalue::kBool, {g.c(*lower), read}), body});
    }
    const PNode f = g.b.op(kind::kFunAnd, subvalue::kBool, {range(end), g.function({a, body})});
    g.dag.addConstraint(f);
    return f;
  }
};

// Random permutation models of 2 to 5 values: the tour sum as a
// list_adj_sum, the closing arc and the depot legs as reads of the list's
// ends, the lateness of the return after a schedule with ready and service
// times, in one minimised sum, and a bound on the running load along the
// list. Through the rules, the detection and the reformulator: the
// objective is a linear form (with maxima) over the decisions created whose
// value at every permutation is its cost, every permutation that keeps the
// load within its limits satisfies every row and bound, the MIP optimum
// over the rows equals the brute-force optimum (infeasible when no
// permutation fits), no constraint of the model is left, and the removal
// set can be removed (no node outside it reads one in it).
TEST(PermutationReformulator, OracleAgainstBruteForce) {
  std::mt19937 rng(132011);
  const auto pick = [&rng](int k) { return int(rng() % unsigned(k)); };
  int feasible = 0, withWindows = 0, withLoads = 0;
  for (int trial = 0; trial < 120; ++trial) {
    Instance in;
    in.n = 2 + trial % 4;
    const auto n = static_cast<std::uint32_t>(in.n);
    const auto values = [&](int lo, int hi) {
      std::vector<double> v(n);
      for (double& x : v) x = lo + pick(hi - lo + 1);
      return v;
    };
    do {
      in.hasDistance = pick(4) != 0;
      in.hasBack = pick(2) == 0;
      in.hasOut = pick(2) == 0;
      in.hasIn = pick(2) == 0;
      in.hasWindows = pick(2) == 0;
    } while (!in.hasDistance && !in.hasBack && !in.hasOut && !in.hasIn && !in.hasWindows);
    for (std::uint32_t i = 0; i < n; ++i) {
      in.distance.push_back(values(0, 20));
      in.back.push_back(values(0, 20));
      in.travel.push_back(values(0, 30));
    }
    in.out = values(0, 20);
    in.in = values(0, 20);
    in.start = values(0, 20);
    in.ready = values(0, 50);
    in.service = values(0, 5);
    in.backLeg = values(0, 9);
    in.windowBackLeg = pick(2) == 0;
    in.due = pick(150);
    in.hasLoad = pick(2) == 0;
    in.demand = values(-5, 5);
    in.capacity = 1 + pick(12);
    in.hasLoadLower = pick(2) == 0;
    in.loadLower = -pick(8);
    SCOPED_TRACE(in.text());
    withWindows += in.hasWindows;
    withLoads += in.hasLoad;

    Graph g;
    const PNode l = g.list("L", in.n, true);
    const PNode count = g.count(l, in.n);
    Model model{g, l, in.n};
    std::vector<PNode> terms;
    std::size_t legs = 0;
    if (in.hasDistance) terms.push_back(g.tour(l, g.matrix("D", in.distance), in.n));
    if (in.hasBack) terms.push_back(g.at(g.matrix("R", in.back), g.at(l, g.c(double(in.n - 1))), g.at(l, g.c(0))));
    if (in.hasOut) terms.push_back(g.at(g.array("Out", in.out), g.at(l, g.c(0))));
    if (in.hasIn) terms.push_back(g.at(g.array("In", in.in), g.at(l, g.c(double(in.n - 1)))));
    legs = terms.size();
    PNode lateness;
    if (in.hasWindows) {
      const PNode t = model.chain(g.array("Start", in.start), g.array("Ready", in.ready), g.array("Service", in.service),
                                  g.matrix("T", in.travel));
      lateness = model.returnLateness(t, in.windowBackLeg ? g.array("Back", in.backLeg) : PNode{}, in.due);
      terms.push_back(lateness);
      // The leg back read in the lateness is a depot leg too.
      if (in.windowBackLeg) ++legs;
    }
    const PNode objective = g.b.op(kind::kSum, kI, terms);
    g.dag.addObjective(objective, 0);
    if (in.hasLoad) model.loadBounds(g.array("W", in.demand), in.capacity, in.hasLoadLower ? &in.loadLower : nullptr);
    g.settleMarks();

    std::vector<PermutationListMatch> lists;
    std::vector<PermutationDepotDistanceMatch> fromDepot, toDepot;
    std::vector<PermutationReturnArcMatch> returnArcs;
    std::vector<ReturnLatenessMatch> windows;
    std::vector<CustomerDistanceMatch> distances[2];
    IncrementalCapacityLists loads;
    {
      PMatcher matcher(g.dag);
      addIncrementalCapacityRule(matcher, loads);
      addPermutationListRule(matcher, lists);
      addPermutationFromDepotDistanceRule(matcher, fromDepot);
      addPermutationToDepotDistanceRule(matcher, toDepot);
      addPermutationTimeWindowsRule(matcher, windows);
      addPermutationReturnArcRule(matcher, returnArcs);
      addCustomerDistanceRule(matcher, distances);
      matcher.matchAll();
    }
    std::map<std::uint32_t, PermutationMatch> matches;
    PermutationDetection detection(
        {lists, {}, distances[1], returnArcs, toDepot, fromDepot, {}, windows, loads.allValues, {}}, matches);
    detection.buildMatches();
    ASSERT_EQ(matches.size(), 1u);
    const PermutationMatch& match = matches.at(0);
    ASSERT_EQ(match.distanceTerms.size() + match.returnArcTerms.size() + match.toDepotTerms.size() +
                  match.fromDepotTerms.size(),
              legs);
    ASSERT_EQ(match.timeWindows.size(), in.hasWindows ? 1u : 0u);
    ASSERT_EQ(match.capacities.size(), in.hasLoad ? 1u : 0u);

    const std::uint32_t firstCreated = g.dag.nodeCount();
    LinearizationState state(g.dag);
    PNodeRemovalSet removal;
    const PermutationReformulator r = g.run(state, match, removal);
    const PermutationVariables& v = r.variables();
    EXPECT_TRUE(removal.contains(l));
    EXPECT_TRUE(removal.contains(count));
    for (const PNode t : terms) EXPECT_FALSE(removal.contains(t));
    // Every constraint of the model is replaced by the rows. A matched
    // running-load bound is a constraint whose bounds say more than its
    // operands imply, which the cleaner keeps: not checked here.
    for (const std::uint32_t c : g.dag.constraints()) {
      if (in.hasLoad) continue;
      EXPECT_TRUE(removal.contains(PNode{&g.dag, c})) << PNode(&g.dag, c).toString();
    }
    // Nothing the objective still reads is to be removed.
    {
      std::vector<PNode> stack{objective};
      std::vector<bool> seen(g.dag.nodeCount(), false);
      while (!stack.empty()) {
        const PNode x = stack.back();
        stack.pop_back();
        if (seen[x.index]) continue;
        seen[x.index] = true;
        EXPECT_FALSE(removal.contains(x)) << x.toString();
        for (const PNode o : x.operands()) stack.push_back(o);
      }
    }

    Linear cost;
    addLinear(objective, 1.0, cost);
    ASSERT_TRUE(cost.linear) << objective.toString();
    // The rows: the parentless nodes the run created and kept, other than
    // decisions.
    std::vector<PNode> rows;
    std::vector<PNode> decisions;
    for (std::uint32_t i = firstCreated; i < g.dag.nodeCount(); ++i) {
      const PNode node{&g.dag, i};
      if (rewrite_test::isDecisionKind(node.type())) {
        decisions.push_back(node);
        continue;
      }
      if (node.parentCount() != 0 || removal.contains(node)) continue;
      ASSERT_TRUE(node.type() == kind::kSum || node.type() == kind::kScalarSum) << node.toString();
      rows.push_back(node);
    }
    const auto activity = [](PNode row, const std::unordered_map<std::uint32_t, double>& point) {
      double a = 0;
      for (std::uint32_t s = 0; s < row.operandCount(); ++s)
        a += (row.type() == kind::kScalarSum ? row.coefficient(s) : 1.0) * point.at(row.operand(s).index);
      return a;
    };

    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    double best = kInf;
    do {
      if (!in.loadFits(order)) continue;
      const double c = in.cost(order);
      best = std::min(best, c);
      const auto point = pointOf(v, order, in);
      EXPECT_NEAR(valueOf(cost, point), c, 1e-9);
      for (const PNode row : rows) {
        const double a = activity(row, point);
        EXPECT_TRUE(a >= row.lower() - 1e-9 && a <= row.upper() + 1e-9) << row.toString() << " at " << a;
      }
      for (const PNode x : decisions) {
        const auto at = point.find(x.index);
        if (at == point.end()) continue;
        EXPECT_TRUE(at->second >= x.lower() - 1e-9 && at->second <= x.upper() + 1e-9) << x.toString() << " at " << at->second;
      }
    } while (std::next_permutation(order.begin(), order.end()));

    mipsolver::MipSolver mip;
    std::unordered_map<std::uint32_t, std::int32_t> column;
    std::int32_t columns = 0;
    const auto newColumn = [&](double lower, double upper, bool integral) {
      const std::int32_t j = columns++;
      mip.addVariables(1);
      const bool hasLower = lower > -kInf;
      const bool hasUpper = upper < kInf;
      mip.setVariableKind(j, lower == upper          ? mipsolver::BoundKind::Fixed
                             : hasLower && hasUpper ? mipsolver::BoundKind::Ranged
                             : hasLower             ? mipsolver::BoundKind::Lower
                             : hasUpper             ? mipsolver::BoundKind::Upper
                                                    : mipsolver::BoundKind::Free);
      if (hasLower) mip.setVariableLower(j, lower);
      if (hasUpper) mip.setVariableUpper(j, upper);
      if (integral) mip.setVariableIntegrality(j, mipsolver::Integrality::Integer);
      return j;
    };
    const auto columnOf = [&](PNode x) {
      const auto it = column.find(x.index);
      if (it != column.end()) return it->second;
      const std::int32_t j = newColumn(x.lower(), x.upper(), x.subValueType() != kF);
      column.emplace(x.index, j);
      return j;
    };
    const auto addRow = [&](const std::map<std::int32_t, double>& entries, double lower, double upper) {
      std::vector<std::int32_t> cols;
      std::vector<double> coefficients;
      for (const auto& [j, w] : entries) {
        cols.push_back(j);
        coefficients.push_back(w);
      }
      const bool hasLower = lower > -kInf;
      const bool hasUpper = upper < kInf;
      const mipsolver::BoundKind bound = hasLower && hasUpper ? (lower == upper ? mipsolver::BoundKind::Fixed
                                                                               : mipsolver::BoundKind::Ranged)
                                         : hasLower ? mipsolver::BoundKind::Lower
                                                    : mipsolver::BoundKind::Upper;
      mip.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), coefficients.data(), bound,
                        hasLower ? lower : 0, hasUpper ? upper : 0);
    };
    for (const PNode row : rows) {
      std::map<std::int32_t, double> entries;
      for (std::uint32_t s = 0; s < row.operandCount(); ++s)
        entries[columnOf(row.operand(s))] += row.type() == kind::kScalarSum ? row.coefficient(s) : 1.0;
      addRow(entries, row.lower(), row.upper());
    }
    for (const auto& [index, w] : cost.weights) mip.setObjectiveCoefficient(columnOf(PNode{&g.dag, index}), w);
    for (const auto& [w, m] : cost.maxima) {
      // z >= constant, z >= each operand's form.
      const std::int32_t z = newColumn(m.constant, kInf, false);
      mip.setObjectiveCoefficient(z, w);
      for (const Linear& o : m.operands) {
        ASSERT_TRUE(o.maxima.empty());
        std::map<std::int32_t, double> entries{{z, 1.0}};
        for (const auto& [index, x] : o.weights) entries[columnOf(PNode{&g.dag, index})] -= x;
        addRow(entries, o.constant, kInf);
      }
    }
    mip.Optimize();
    if (best == kInf) {
      EXPECT_EQ(mip.getStatus(), mipsolver::SolveStatus::Infeasible);
      continue;
    }
    ++feasible;
    ASSERT_EQ(mip.getStatus(), mipsolver::SolveStatus::Optimal);
    EXPECT_NEAR(mip.getObjectiveValue() + cost.constant, best, 1e-6);
  }
  // The draws cover each kind of model.
  EXPECT_GT(feasible, 80);
  EXPECT_GT(withWindows, 30);
  EXPECT_GT(withLoads, 30);
}

}  // namespace permutation_reformulator_test
}  // namespace vorlan
