/*
 * Checks that DuplicatesRemover merges structurally equal nodes onto the lowest index and leaves
 * all others alone. A table of small graphs covers the single rules, a traced run covers what the
 * survivor takes over, and random graphs are compared with a simple quadratic grouping and between
 * thread counts. The run compacts the graph and so renumbers nodes. Nodes are therefore named by
 * their index after building and before the run, and results are read back as those former
 * indices.
 */
#include "presolve/actions/rewriters/DuplicatesRemover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace duplicates_remover_test {

using Indices = std::vector<std::uint32_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, which is why nodes holding it are expected to stay apart.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A node that cannot fail, with the given operands.
PNode add(PDag& dag, NodeKind type, std::initializer_list<std::uint32_t> operands = {},
          SubValueType sub = subvalue::kInt) {
  const PNode n = dag.addNode(type, sub);
  // Operands are indices of nodes already in the graph, in creation order: after two decisions the
  // next node is #2.
  n.appendOperands(std::span<const std::uint32_t>(operands.begin(), operands.size()));
  // The cases expect a failable node to stay unmerged outside a lambda body, so the flag is
  // cleared here and set again where a case needs it.
  dag.setFailableFlag(n.index, false);
  return n;
}

// Numbers every node by its index, so that survivors can be named after a
// run that compacts the graph.
void nameNodes(PDag& dag) {
  // The model index serves as a name that moves with its node. Call this after the last node is
  // added and before the run, since later nodes would have no such name.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) dag.setModelIndex(i, i);
}

// The former indices of the nodes left, in order.
Indices survivors(const PDag& dag) {
  Indices kept;
  // Kept lists are written in ascending order, so comparing them also checks that compaction
  // preserves the order of the nodes.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) kept.push_back(dag.modelIndex(i));
  return kept;
}

// The operands of the node of former index `former`, as former indices.
Indices operandsOf(const PDag& dag, std::uint32_t former) {
  // The former index must be searched for because the node may have moved. Its operands are
  // present indices and are translated back in the same way.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.modelIndex(i) != former) continue;
    Indices result;
    for (const std::uint32_t o : dag.operands(i).view()) result.push_back(dag.modelIndex(o));
    return result;
  }
  // Records a failure without stopping the test, then returns an empty list so that the caller can
  // go on.
  ADD_FAILURE() << "node " << former << " is gone";
  return {};
}

// The graph is changed in place, so a caller that needs its former state must save it first. The
// invariant check would catch operands or parents left pointing at removed nodes.
void runRemover(PDag& dag, std::uint32_t nbThreads) {
  DuplicatesRemover remover(dag, nbThreads);
  remover.run();
  dag.checkInvariants();
}

// One graph and the nodes that should be left of it. Listing the survivors catches a missed merge
// as well as one too many.
struct MergeCase {
  const char* name;
  std::function<void(PDag&)> build;
  Indices kept;  // former indices of the nodes left
};

// Decisions #0 (x) and #1 (y) come first in every case.
void decisions(PDag& dag) {
  add(dag, kind::kInteger);
  add(dag, kind::kInteger);
}

const MergeCase kMergeCases[] = {
    {"operand order matters for a comparison",
     [](PDag& dag) {
       decisions(dag);
       add(dag, kind::kLeq, {0, 1});
       add(dag, kind::kLeq, {1, 0});
     },
     {0, 1, 2, 3}},
    {"x + y and y + x merge",
     [](PDag& dag) {
       decisions(dag);
       // A sum ignores the order of its operands, unlike the comparison above, so #3 merges into
       // #2.
       add(dag, kind::kSum, {0, 1});
       add(dag, kind::kSum, {1, 0});
     },
     {0, 1, 2}},
    {"2x + 3y and 3y + 2x merge, 2y + 3x stays",
     [](PDag& dag) {
       decisions(dag);
       // Each coefficient belongs to its operand. Sorted by operand, #2 and #3 both read 2x + 3y,
       // while #4 reads 3x + 2y although its coefficient list equals that of #2.
       const PNode a = add(dag, kind::kScalarSum, {0, 1});
       a.appendCoefficients(std::vector<double>{2, 3});
       const PNode b = add(dag, kind::kScalarSum, {1, 0});
       b.appendCoefficients(std::vector<double>{3, 2});
       const PNode c = add(dag, kind::kScalarSum, {1, 0});
       c.appendCoefficients(std::vector<double>{2, 3});
     },
     {0, 1, 2, 4}},
    {"abs over equal sums merge in one run",
     [](PDag& dag) {
       decisions(dag);
       // Sum #3 merges into #2, which makes abs #5 equal to abs #4. The second merge is found only
       // if operands are compared through the merges already made.
       add(dag, kind::kSum, {0, 1});
       add(dag, kind::kSum, {0, 1});
       add(dag, kind::kAbs, {2});
       add(dag, kind::kAbs, {3});
     },
     {0, 1, 2, 4}},
    {"equal constants merge onto the lowest index",
     [](PDag& dag) {
       dag.addFloatConstant(2.5);
       dag.addIntConstant(7);
       dag.addFloatConstant(2.5);
       dag.addFloatConstant(2.5);
     },
     {0, 1}},
    // A divisor tells them apart: -1 / 0 is -inf, -1 / -0 is +inf.
    {"+0 and -0 stay apart, equal zeros merge",
     [](PDag& dag) {
       dag.addFloatConstant(-0.0);
       dag.addFloatConstant(0.0);
       dag.addFloatConstant(-0.0);
       dag.addFloatConstant(0.0);
     },
     {0, 1}},
    {"constant parts +0 and -0 stay apart",
     [](PDag& dag) {
       decisions(dag);
       // The range holds both zeros, which compare equal with ==, so the sign must be compared as
       // well.
       for (const double v : {0.0, -0.0}) dag.setValue(add(dag, kind::kSum, {0, 1}).index, v);
     },
     {0, 1, 2, 3}},
    {"NaN constants never merge",
     [](PDag& dag) {
       dag.addFloatConstant(kNaN);
       dag.addFloatConstant(kNaN);
     },
     {0, 1}},
    {"NaN constants with bounds never merge",
     [](PDag& dag) {
       // Full bounds keep the constants from being passed over as nodes with empty bounds, so here
       // the comparison of the values must tell them apart.
       for (int k = 0; k < 2; ++k) dag.addFloatConstant(kNaN).setBounds({-kInf, kInf});
     },
     {0, 1}},
    {"decisions never merge",
     [](PDag& dag) {
       decisions(dag);
       // Together with the two integers this makes two pairs without operands or differing data.
       // Structure alone would merge them, yet each stands for a choice or argument of its own.
       add(dag, kind::kFunArg);
       add(dag, kind::kFunArg);
     },
     {0, 1, 2, 3}},
    {"a failable node neither merges nor survives",
     [](PDag& dag) {
       decisions(dag);
       // The lower node is the failable one here, so this also shows that it can't become the
       // survivor of an equal node that doesn't fail.
       dag.setFailableFlag(add(dag, kind::kSum, {0, 1}).index, true);
       add(dag, kind::kSum, {0, 1});
     },
     {0, 1, 2, 3}},
    // and(range, i => L[i - 1] == L[i - 1]) written with two reads: every
    // node over the argument is flagged failable, yet the reads are one.
    {"reads of a lambda argument merge though flagged failable",
     [](PDag& dag) {
       // The argument is #0 and the list #1. The shifted sums #2 and #3 merge, then the reads #4
       // and #5, which leaves the comparison #6 with the same read on both sides, and the lambda
       // #7.
       dag.setFailableFlag(add(dag, kind::kFunArg).index, true);
       add(dag, kind::kList);
       for (int k = 0; k < 2; ++k) {
         const PNode shifted = add(dag, kind::kSum, {0});
         dag.setValue(shifted.index, -1.0);
         dag.setFailableFlag(shifted.index, true);
       }
       for (const std::uint32_t index : {2u, 3u}) dag.setFailableFlag(add(dag, kind::kAt, {1, index}).index, true);
       dag.setFailableFlag(add(dag, kind::kEq, {4, 5}, subvalue::kBool).index, true);
       dag.setFailableFlag(add(dag, kind::kFunction, {0, 6}, subvalue::kBool).index, true);
     },
     {0, 1, 2, 4, 6, 7}},
    {"an argument read at different places stays apart",
     [](PDag& dag) {
       dag.setFailableFlag(add(dag, kind::kFunArg).index, true);
       add(dag, kind::kList);
       // The shifts differ in the constant part, so #2 and #3 stay apart and so do the reads #4
       // and #5 over them.
       for (const double shift : {-1.0, 1.0}) {
         const PNode shifted = add(dag, kind::kSum, {0});
         dag.setValue(shifted.index, shift);
         dag.setFailableFlag(shifted.index, true);
       }
       for (const std::uint32_t index : {2u, 3u}) dag.setFailableFlag(add(dag, kind::kAt, {1, index}).index, true);
     },
     {0, 1, 2, 3, 4, 5}},
    // The lambda binds its argument: two loops over it read none, and may
    // fail as any failable node outside a lambda body.
    {"failable loops over one lambda stay apart",
     [](PDag& dag) {
       add(dag, kind::kSet);
       dag.setFailableFlag(add(dag, kind::kFunArg).index, true);
       dag.setFailableFlag(add(dag, kind::kSum, {1}).index, true);
       dag.setFailableFlag(add(dag, kind::kFunction, {1, 2}).index, true);
       // Both loops have the same set and the same lambda, so they are equal in structure; the
       // failable flag is what keeps them apart.
       for (int k = 0; k < 2; ++k) dag.setFailableFlag(add(dag, kind::kFunSum, {0, 3}).index, true);
     },
     {0, 1, 2, 3, 4, 5}},
    {"a node with empty bounds neither merges nor survives",
     [](PDag& dag) {
       decisions(dag);
       add(dag, kind::kSum, {0, 1});
       // The lower bound 1 above the upper bound -1 makes the range empty.
       add(dag, kind::kSum, {0, 1}).setBounds({1, -1});
     },
     {0, 1, 2, 3}},
    {"sub value types keep equal hashes apart",
     [](PDag& dag) {
       decisions(dag);
       // The three sums differ only in sub value type. The two float ones merge, and the int one
       // stays on its own.
       add(dag, kind::kSum, {0, 1}, subvalue::kInt);
       add(dag, kind::kSum, {0, 1}, subvalue::kFloat);
       add(dag, kind::kSum, {0, 1}, subvalue::kFloat);
     },
     {0, 1, 2, 3}},
    {"constant parts are compared",
     [](PDag& dag) {
       decisions(dag);
       for (const double v : {1.0, 2.0, 1.0}) dag.setValue(add(dag, kind::kSum, {0, 1}).index, v);
     },
     {0, 1, 2, 3}},
    {"coefficients are compared",
     [](PDag& dag) {
       decisions(dag);
       // With the first operator at #2, the second coefficient 2.0 is #4 and merges into #2. The
       // two NaN weights stay as #5 and #6, and the two zeros as #7 and #8.
       for (const double c : {2.0, 3.0, 2.0, kNaN, kNaN, 0.0, -0.0}) {
         const double coefficients[] = {c, 1.0};
         add(dag, kind::kScalarSum, {0, 1}).appendCoefficients(coefficients);
       }
     },
     {0, 1, 2, 3, 5, 6, 7, 8}},
    {"data sets are compared by content",
     [](PDag& dag) {
       add(dag, kind::kSet);
       for (const std::int64_t size : {4, 5, 4}) {
         // The size lives in the data set and not in operands or constant part. Size 4 at #3
         // merges into #1, and size 5 at #2 stays.
         static_cast<DomainSizeDataSet*>(add(dag, kind::kAtSet, {0}).dataSet())->domainSize = size;
       }
     },
     {0, 1, 2}},
};

TEST(DuplicatesRemoverTest, MergesExactlyTheStructurallyEqualNodes) {
  for (const MergeCase& c : kMergeCases) {
    PDag dag;
    c.build(dag);
    nameNodes(dag);
    runRemover(dag, 2);
    EXPECT_EQ(survivors(dag), c.kept) << c.name << "\n" << toString(dag);
  }
}

// The survivor takes over the parents, the constraint role and the bounds
// of the node it replaces; each merge is traced at level 7.
TEST(DuplicatesRemoverTest, SurvivorTakesOverParentsRolesAndBounds) {
  // Gathers the traced text in memory so that it can be searched after the run.
  struct TextHandler final : TraceHandler {
    void write(const char* t, std::int32_t length) override { text.append(t, static_cast<std::size_t>(length)); }
    std::string text;
  };
  // One level below the threshold must write nothing at all, and the threshold itself must write
  // the merges.
  for (const std::int32_t verbosity : {6, 7}) {
    PDag dag;
    decisions(dag);
    add(dag, kind::kSum, {0, 1});                                   // #2
    const PNode twin = add(dag, kind::kSum, {0, 1});                // #3
    // The first sum keeps its own bounds, so finding [-5, 5] on #2 afterwards proves that they
    // came from the node merged into it.
    twin.setBounds({-5, 5});
    // This comparison reads the twin and the next one reads #2. They become equal only once #3 has
    // merged into #2, and then #5 merges into #4.
    const PNode c = add(dag, kind::kLeq, {3, 0}, subvalue::kBool);  // #4
    dag.addConstraint(c);
    add(dag, kind::kLeq, {2, 0}, subvalue::kBool);  // #5
    nameNodes(dag);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
    {
      // The inner scope limits the trace context to the run. It must be filled in before, and it
      // must outlive this object.
      ScopedTraceContext installed(&context);
      runRemover(dag, 1);
    }
    EXPECT_EQ(survivors(dag), (Indices{0, 1, 2, 4}));
    EXPECT_EQ(operandsOf(dag, 4), (Indices{2, 0}));
    // Constraints hold present indices: former #4 is node 3 once #3 is gone.
    EXPECT_EQ(dag.constraints(), (Indices{3}));
    EXPECT_EQ(dag.node(2).getBounds(), (DoubleInterval{-5, 5}));
    if (verbosity == 7) {
      EXPECT_NE(handler.text.find("Replacing (batch) "), std::string::npos) << handler.text;
      // Trace lines name nodes by their index before compaction, so the comparison appears as #4
      // here although it is node 3 in the graph left behind.
      EXPECT_NE(handler.text.find("\tby #2 sum"), std::string::npos) << handler.text;
      EXPECT_NE(handler.text.find("\tby #4 leq"), std::string::npos) << handler.text;
    } else {
      EXPECT_EQ(handler.text, "");
    }
  }
}

TEST(DuplicatesRemoverTest, EmptyGraphStaysEmpty) {
  PDag dag;
  // A thread count of 0 must be accepted too, even with no work to share out.
  DuplicatesRemover remover(dag, 0);
  EXPECT_EQ(remover.name(), "DuplicatesRemover");
  remover.run();
  EXPECT_EQ(dag.nodeCount(), 0u);
}

// --- Random graphs with planted duplicates ---

const NodeKind kOperatorKinds[] = {kind::kSum, kind::kProduct, kind::kAbs, kind::kMax, kind::kScalarSum, kind::kLeq};

// x, y (and z) decisions, a few constants, then operators over earlier
// nodes; about one operator in three copies an earlier one (kind, sub value
// type, constant part, coefficients, operands), sometimes through a copy of
// an operand. Some nodes are failable, empty, constraints or the objective.
void buildRandomGraph(PDag& dag, std::mt19937& random, std::uint32_t nbOperators) {
  // Two or three decisions. The generator is passed by reference, so each draw depends on the ones
  // before it, and a new draw changes all the graphs that follow.
  const std::uint32_t nbDecisions = 2 + random() % 2;
  for (std::uint32_t i = 0; i < nbDecisions; ++i) add(dag, kind::kInteger);
  // A short list makes equal constants likely and includes the two zeros and NaN, the values that
  // need care in a comparison.
  const double floats[] = {0.0, -0.0, 1.5, kNaN};
  for (int i = 0; i < 3; ++i) {
    if (random() % 2 == 0) {
      dag.addIntConstant(static_cast<std::int64_t>(random() % 3));
    } else {
      const PNode k = dag.addFloatConstant(floats[random() % 4]);
      if (random() % 2 == 0) k.setBounds({-kInf, kInf});  // lets a NaN constant be a candidate
    }
  }
  const double values[] = {0.0, -0.0, 1.0};
  std::vector<std::uint32_t> operators;
  for (std::uint32_t step = 0; step < nbOperators; ++step) {
    const std::uint32_t n = dag.nodeCount();
    PNode node;
    if (!operators.empty() && random() % 3 == 0) {
      const PNode model = dag.node(operators[random() % operators.size()]);
      node = add(dag, model.type(), {}, model.subValueType());
      // Copied into a list of its own because the operands are changed below, while the copied
      // node must stay as it is.
      std::vector<std::uint32_t> operands(dag.operands(model.index).begin(), dag.operands(model.index).end());
      // Through a later copy of the operand, when there is one.
      for (std::uint32_t& o : operands) {
        // The search stops at n, the node count before this node was added, so a node never
        // becomes its own operand and operands always have lower indices. Equal kind and operand
        // count don't prove equality, so such a copy may turn out not to be a duplicate.
        for (std::uint32_t j = o + 1; j < n; ++j) {
          if (random() % 4 == 0 && dag.type(j) == dag.type(o) && dag.operands(j).size() == dag.operands(o).size()) {
            o = j;
            break;
          }
        }
      }
      node.appendOperands(operands);
      node.appendCoefficients(model.coefficients());
      dag.setValue(node.index, model.value());
    } else {
      const NodeKind type = kOperatorKinds[random() % std::size(kOperatorKinds)];
      const SubValueType sub = type == kind::kLeq ? subvalue::kBool : (random() % 2 == 0 ? subvalue::kInt : subvalue::kFloat);
      node = add(dag, type, {}, sub);
      // One operand for abs, two for a comparison and one to three for the others.
      const std::uint32_t arity = type == kind::kAbs ? 1 : type == kind::kLeq ? 2 : 1 + random() % 3;
      std::vector<std::uint32_t> operands;
      // Any earlier node may be drawn, also more than once, so sums such as x + x occur.
      for (std::uint32_t k = 0; k < arity; ++k) operands.push_back(random() % n);
      node.appendOperands(operands);
      if (type == kind::kScalarSum) {
        std::vector<double> coefficients;
        // Drawn from values without NaN, which lets the grouping below compare weights by their
        // bits.
        for (std::uint32_t k = 0; k < arity; ++k) coefficients.push_back(values[random() % 3]);
        node.appendCoefficients(coefficients);
      }
      if (kindHasValueAttribute(type)) dag.setValue(node.index, values[random() % 3]);
    }
    operators.push_back(node.index);
    // One draw decides between exclusive roles: about one node in 20 is failable, one has empty
    // bounds, and three become constraints if they are comparisons.
    const std::uint32_t draw = random() % 20;
    if (draw == 0) dag.setFailableFlag(node.index, true);
    if (draw == 1) node.setBounds({1, -1});
    if (draw >= 2 && draw <= 4 && node.type() == kind::kLeq) dag.addConstraint(node);
  }
  // Needs at least one operator; the callers ask for 4 or more.
  dag.addObjective(dag.node(operators.back()), 0);
}

// Group of every node by plain structural equality, in index order:
// group[i] is the lowest index structurally equal to i, or i.
Indices bruteForceGroups(PDag& dag) {
  const std::uint32_t n = dag.nodeCount();
  // Says whether a node may merge at all. These graphs have no lambda arguments, so the failable
  // flag alone is enough to rule a node out.
  const auto candidate = [&](std::uint32_t i) {
    const NodeKind t = dag.type(i);
    const bool decisionOrArgument = t == kind::kInteger || t == kind::kBoolean || t == kind::kFloat ||
                                    t == kind::kSet || t == kind::kList || t == kind::kInterval ||
                                    t == kind::kFunArg || t == kind::kArrayFunArg;
    // The test is negated so that NaN bounds count as empty too: upper >= lower is false for them.
    const bool emptyBounds = !(dag.upper(i) >= dag.lower(i));
    return !decisionOrArgument && !dag.testFlag(i, PNodeFlag::Failable) && !emptyBounds;
  };
  Indices group(n);
  // Operands have lower indices than their node, so their groups are final by the time the node is
  // reached. One pass is enough, even for chains of merges.
  for (std::uint32_t i = 0; i < n; ++i) {
    group[i] = i;
    if (!candidate(i)) continue;
    for (std::uint32_t j = 0; j < i; ++j) {
      // Comparing with the first member of a group is enough, and skipping the rest makes group[i]
      // point at the lowest index directly.
      if (group[j] != j || !candidate(j)) continue;
      if (dag.type(i) != dag.type(j) || dag.subValueType(i) != dag.subValueType(j)) continue;
      // Tells +0 from -0 by the sign bit and is false for NaN, even against itself.
      const auto sameNumber = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
      if (kindHasValueAttribute(dag.type(i)) && !sameNumber(dag.value(i), dag.value(j))) continue;
      const auto oi = dag.operands(i).view();
      const auto oj = dag.operands(j).view();
      const auto ci = dag.coefficients(i).view();
      const auto cj = dag.coefficients(j).view();
      bool same = oi.size() == oj.size() && ci.size() == cj.size();
      if (same && isUnorderedOperandsKind(dag.type(i))) {
        // Any order: the multisets of (group, coefficient) agree, numbers
        // by their bits (+0 and -0 apart; the graphs hold no NaN weight).
        const auto keys = [&](const auto& o, const auto& c) {
          std::vector<std::pair<std::uint32_t, std::uint64_t>> k;
          for (std::size_t m = 0; m < o.size(); ++m) {
            // Nodes without coefficients get the same weight for all operands, so only the groups
            // count. With weights, 2x + 3y and 3y + 2x both sort to (x, 2), (y, 3).
            k.emplace_back(group[o[m]], std::bit_cast<std::uint64_t>(c.size() == o.size() ? c[m] : 0.0));
          }
          std::sort(k.begin(), k.end());
          return k;
        };
        same = keys(oi, ci) == keys(oj, cj);
      } else {
        // For ordered kinds the operands must agree place by place, each through its group.
        for (std::size_t k = 0; same && k < oi.size(); ++k) same = group[oi[k]] == group[oj[k]];
        for (std::size_t k = 0; same && k < ci.size(); ++k) same = sameNumber(ci[k], cj[k]);
      }
      if (same) {
        group[i] = j;
        break;
      }
    }
  }
  return group;
}

// Every group keeps its lowest member, with its operands read through the
// groups; constraints and the objective move to their groups' survivors.
TEST(DuplicatesRemoverTest, OracleMatchesBruteForceGrouping) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(11102);
  const std::uint32_t threadCounts[] = {0, 1, 2, 8};
  std::uint32_t merged = 0;
  for (int round = 0; round < 300; ++round) {
    PDag dag;
    buildRandomGraph(dag, random, 4 + random() % 20);
    nameNodes(dag);
    // Saved before the run changes the graph, so that a failure can show what went in.
    const std::string instance = toString(dag);
    const Indices group = bruteForceGroups(dag);
    Indices expectedKept;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (group[i] == i) expectedKept.push_back(i);
    }
    Indices expectedConstraints;
    // Two constraints may fall into one group. Sorting and removing repeats gives each survivor
    // once, which is also the form expected of the graph's own list, as that isn't sorted before
    // the comparison.
    for (const std::uint32_t c : dag.constraints()) expectedConstraints.push_back(group[c]);
    std::sort(expectedConstraints.begin(), expectedConstraints.end());
    expectedConstraints.erase(std::unique(expectedConstraints.begin(), expectedConstraints.end()),
                              expectedConstraints.end());
    const std::uint32_t objective = group[dag.objectives()[0]];
    std::vector<Indices> expectedOperands;
    for (const std::uint32_t i : expectedKept) {
      Indices operands;
      // Operands are translated but not sorted, because the survivor should keep its own order
      // even where a node with another order merged into it.
      for (const std::uint32_t o : dag.operands(i).view()) operands.push_back(group[o]);
      expectedOperands.push_back(operands);
    }

    merged += dag.nodeCount() - static_cast<std::uint32_t>(expectedKept.size());
    // The rounds take turns through the four thread counts, 75 rounds each.
    runRemover(dag, threadCounts[round % 4]);
    ASSERT_EQ(survivors(dag), expectedKept) << "instance:\n" << instance << "after:\n" << toString(dag);
    for (std::size_t k = 0; k < expectedKept.size(); ++k) {
      ASSERT_EQ(operandsOf(dag, expectedKept[k]), expectedOperands[k]) << "node " << expectedKept[k] << "\n" << instance;
    }
    Indices constraints;
    for (const std::uint32_t c : dag.constraints()) constraints.push_back(dag.modelIndex(c));
    EXPECT_EQ(constraints, expectedConstraints) << instance;
    EXPECT_EQ(dag.modelIndex(dag.objectives()[0]), objective) << instance;
  }
  EXPECT_GT(merged, 300u);  // the planted copies do merge
}

// A graph large enough to split the work: the same result whatever the
// number of threads.
TEST(DuplicatesRemoverTest, ThreadCountDoesNotChangeTheResult) {
  std::mt19937 random(47);
  PDag original;
  buildRandomGraph(original, random, 3000);
  nameNodes(original);
  std::string reference;
  for (const std::uint32_t threads : {1u, 2u, 8u, 0u}) {
    // Each run works on a copy, since it changes its graph and the next thread count needs the
    // same input.
    PDag dag(original);
    runRemover(dag, threads);
    std::ostringstream text;
    text << toString(dag);
    // The former indices are added to the text so that two runs that keep different but equal
    // nodes still count as different.
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) text << dag.modelIndex(i) << ' ';
    if (reference.empty()) {
      reference = text.str();
      // Makes sure the graph really shrinks, as otherwise equal results would prove little.
      // Checked once, on the single-threaded run that sets the reference.
      EXPECT_LT(dag.nodeCount(), original.nodeCount());
    } else {
      EXPECT_EQ(text.str(), reference) << threads << " threads";
    }
  }
}

}  // namespace duplicates_remover_test
}  // namespace vorlan
