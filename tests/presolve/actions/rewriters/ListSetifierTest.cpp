/*
 * Checks a pass that turns a list decision into a set when nothing that reads it depends on the
 * order of its elements. Two tests are tables of small graphs: a case builds its graph, the pass
 * runs, and the kinds or the domain text of chosen nodes are compared with expected strings. The
 * third compares values instead: random objectives are evaluated over a whole small space before
 * the run and again after it, and must agree. Cases and instances each get a new graph; the
 * instances share one random stream and one count of conversions.
 */
#include "presolve/actions/rewriters/ListSetifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "presolve/actions/CollectionEvalSupport.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace list_setifier_test {

using collection_eval_test::collection;
using collection_eval_test::family;
using collection_eval_test::Value;
using rewrite_test::Builder;
using namespace kind;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;

// x => x + 1 as a function node.
PNode successor(Builder& b) {
  // The argument node is shared: it is the operand of the sum and also the first operand of the
  // function node. With the argument at 4, the body gives 4 + 1 = 5.
  const PNode arg = b.dag.addNode(kFunArg, kI);
  const PNode body = b.op(kSum, kI, {arg}, 1, {});
  return b.op(kFunction, kI, {arg, body});
}

// The kinds of the nodes, joined by blanks.
std::string kindsText(const std::vector<PNode>& nodes) {
  std::string text;
  for (const PNode n : nodes) text += (text.empty() ? "" : " ") + std::string(kernelKindName(n.type()));
  return text;
}

// The returned handles are read again after the run, so the cases rely on a conversion that
// changes a node's kind in place. The expected kinds stand in the order of the returned nodes.
struct Case {
  const char* name;
  // Builds the graph; returns the nodes whose kinds are checked.
  std::function<std::vector<PNode>(Builder&)> build;
  const char* expected;  // their kinds after the run
};

TEST(ListSetifierTest, TurnsListsWhoseOrderNothingReadsIntoSets) {
  const auto list = [](Builder& b, const char* name) { return collection(b, kList, name, 4); };
  const Case cases[] = {
      {"count and fun_sum",
       [&](Builder& b) {
         const PNode l = list(b, "L");
         b.dag.addObjective(b.op(kSum, kI, {b.op(kCount, kI, {l}), b.op(kFunSum, kI, {l, successor(b)})}), 0);
         return std::vector<PNode>{l};
       },
       "set"},
      {"at",
       [&](Builder& b) {
         const PNode l = list(b, "L");
         // One reader that depends on the order is enough to keep the list, although the count
         // beside it does not care.
         b.dag.addObjective(b.op(kSum, kI, {b.op(kCount, kI, {l}), b.op(kAt, kI, {l, b.integer("i", 0, 3)})}), 0);
         return std::vector<PNode>{l};
       },
       "list"},
      {"index_of",
       [&](Builder& b) {
         const PNode l = list(b, "L");
         // The result is a position: for x = 0 the lists [2, 0] and [0, 2] give 1 and 0, so a set
         // could not answer.
         b.dag.addObjective(b.op(kIndexOf, kI, {l, b.integer("x", 0, 3)}), 0);
         return std::vector<PNode>{l};
       },
       "list"},
      {"list_adj_sum reads consecutive elements",
       [&](Builder& b) {
         const PNode l = list(b, "L");
         // Only its operands matter here, so its bounds are not computed.
         const PNode adjacent = b.dag.addNode(kListAdjSum, kI);
         adjacent.addOperand(l);
         adjacent.addOperand(successor(b));
         b.dag.addObjective(adjacent, 0);
         return std::vector<PNode>{l};
       },
       "list"},
      {"sort without a key",
       [&](Builder& b) {
         const PNode l = list(b, "L");
         b.dag.addObjective(b.op(kAt, kI, {b.op(kSort, kI, {l}), b.constant(0)}), 0);
         return std::vector<PNode>{l};
       },
       "set"},
      {"sort with a key",
       [&](Builder& b) {
         const PNode l = list(b, "L");
         // Adding 1 gives no two elements the same key, yet the list is expected to stay: the pass
         // goes by the presence of a key, not by what the key computes.
         b.dag.addObjective(b.op(kAt, kI, {b.op(kSort, kI, {l, successor(b)}), b.constant(0)}), 0);
         return std::vector<PNode>{l};
       },
       "list"},
      {"a partitioned family whose elements are read by contains",
       [&](Builder& b) {
         const PNode l1 = list(b, "L1");
         const PNode l2 = list(b, "L2");
         const PNode f = family(b, {l1, l2}, 4);
         b.dag.addConstraint(b.op(kPartition, kB, {f}));
         const PNode a1 = collection_eval_test::element(b, kAtList, f, b.integer("i", 0, 1), 4);
         const PNode a2 = collection_eval_test::element(b, kAtList, f, b.constant(1), 4);
         const PNode x = b.integer("x", 0, 3);
         // a1 is chosen by a decision and may be either list, so both lists, and the nodes that
         // read elements of the family, have to change kind together. The partition constraint
         // does not stand in the way.
         b.dag.addObjective(b.op(kSum, kI, {b.op(kContains, kB, {a1, x}), b.op(kContains, kB, {a2, x})}), 0);
         return std::vector<PNode>{l1, l2, f, a1, a2};
       },
       "set set collection_family at_set at_set"},
      {"the same family with one element read by at",
       [&](Builder& b) {
         const PNode l1 = list(b, "L1");
         const PNode l2 = list(b, "L2");
         const PNode f = family(b, {l1, l2}, 4);
         b.dag.addConstraint(b.op(kPartition, kB, {f}));
         const PNode a1 = collection_eval_test::element(b, kAtList, f, b.integer("i", 0, 1), 4);
         const PNode a2 = collection_eval_test::element(b, kAtList, f, b.constant(1), 4);
         const PNode x = b.integer("x", 0, 3);
         // The constant index 1 selects L2 alone, but L1 stays a list too: the members of this
         // family are decided together.
         b.dag.addObjective(b.op(kSum, kI, {b.op(kContains, kB, {a1, x}), b.op(kAt, kI, {a2, x})}), 0);
         return std::vector<PNode>{l1, l2, f, a1, a2};
       },
       "list list collection_family at_list at_list"},
      {"a family read by a sum",
       [&](Builder& b) {
         const PNode l1 = list(b, "L1");
         const PNode f = family(b, {l1}, 4);
         b.dag.addObjective(b.op(kCount, kI, {collection_eval_test::element(b, kAtList, f, b.constant(0), 4)}), 0);
         b.dag.addObjective(b.op(kFunSum, kI, {f, successor(b)}), 0);
         return std::vector<PNode>{l1};
       },
       "list"},
      {"a known position",
       [&](Builder& b) {
         const PNode l = list(b, "L");
         // The count would allow a set. What keeps the list is the position recorded in its
         // domain, which a set could not hold.
         dynamic_cast<CollectionDomain&>(*l.domain()).setPosition(l, 2, 0);
         b.dag.addObjective(b.op(kCount, kI, {l}), 0);
         return std::vector<PNode>{l};
       },
       "list"},
      {"two lists decided apart",
       [&](Builder& b) {
         const PNode l1 = list(b, "L1");
         const PNode l2 = list(b, "L2");
         const PNode x = b.integer("x", 0, 3);
         b.dag.addObjective(b.op(kSum, kI, {b.op(kContains, kB, {l1, x}), b.op(kIndexOf, kI, {l2, x})}), 0);
         return std::vector<PNode>{l1, l2};
       },
       "set list"},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    const std::vector<PNode> nodes = c.build(b);
    ListSetifier(dag).run();
    EXPECT_EQ(kindsText(nodes), c.expected) << c.name;
    for (const PNode n : nodes) {
      const auto* size = dynamic_cast<const DomainSizeDataSet*>(n.dataSet());
      // An assertion, because the pointer is read on the next line. The data set has to survive
      // the change of kind, with the 4 values each case starts from.
      ASSERT_NE(size, nullptr) << c.name;
      EXPECT_EQ(size->domainSize, 4) << c.name << ": " << n.toString();
    }
    dag.checkInvariants();
  }
}

// A list whose domain knows its count and some values, or is always empty:
// the set keeps what the list knew, positions aside.
TEST(ListSetifierTest, TheSetKeepsTheCountAndValueStatusesOfTheList) {
  struct DomainCase {
    const char* name;
    DoubleInterval count;
    std::vector<std::int64_t> in;
    std::vector<std::int64_t> out;
    std::vector<ValuePosition> positions;
    const char* expected;  // kind, then the set domain's text
  };
  // The status counts add up to the 4 values: one in and one out leave 4 - 1 - 1 = 2 unknown. A
  // count of 0 leaves room for no value, so all 4 are out.
  const DomainCase cases[] = {
      {"count and statuses", {1, 3}, {0}, {2}, {}, "set { count = 1..3, nb_in = 1, nb_out = 1, nb_unknown = 2, has_invalid = 0 }"},
      {"always empty with a stale position", {0, 0}, {}, {}, {}, "set { count = 0, nb_in = 0, nb_out = 4, nb_unknown = 0, has_invalid = 0 }"},
      {"a known position", {0, 4}, {}, {}, {{1, 0}}, "list"},
  };
  for (const DomainCase& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode l = collection(b, kList, "L", 4);
    auto& domain = dynamic_cast<DecisionCollectionDomain&>(*l.domain());
    domain.restrictCount(l, c.count);
    (void)domain.addInAll(l, c.in);
    (void)domain.addOutAll(l, c.out);
    (void)domain.setPositions(l, c.positions);
    b.dag.addObjective(b.op(kCount, kI, {l}), 0);
    ListSetifier(dag).run();
    std::string text = kernelKindName(l.type());
    // The domain is asked from the node again, since the reference taken before the run need not
    // be the domain of the set.
    if (l.type() == kSet) text += " " + l.domain()->toString();
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

// A list L and a set S over at most 3 values under random readers, order
// blind or not: at every point (every arrangement of L) each objective
// keeps its value, L read in ascending order once it became a set.
TEST(ListSetifierTest, OracleKeepsEveryValueOverTheWholeSpace) {
  using collection_eval_test::evaluate;
  std::mt19937 random(20261218);
  constexpr int kInstances = 200;
  int converted = 0;
  for (int instance = 0; instance < kInstances; ++instance) {
    PDag dag;
    Builder b(dag);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::int64_t n = 1 + pick(3);
    const PNode l = collection(b, kList, "L", n);
    const PNode s = collection(b, kSet, "S", n);
    const PNode x = b.integer("x", -1, n);
    // Both ranges pass the valid ones on purpose: x = -1 and x = n are in no collection, and i = n
    // lies past the end of a list over n values.
    const PNode i = b.integer("i", 0, n);
    // The spaces stand in the order in which the decisions were created: L, S, x, i. The sort in
    // valuesAt relies on it, as it takes element 0 of a point for L.
    const std::vector<std::vector<Value>> spaces = {collection_eval_test::collectionSpace(n, true),
                                                    collection_eval_test::collectionSpace(n, false),
                                                    collection_eval_test::integerSpace(-1, n),
                                                    collection_eval_test::integerSpace(0, n)};
    // L is a member at least once and possibly twice; with S as the first member the family mixes
    // a set and a list.
    const PNode f = family(b, {pick(2) == 0 ? l : s, l}, n);
    std::string text;
    for (int k = 1 + pick(3); k > 0; --k) {
      PNode root;
      // The two readers that depend on the order, cases 5 and 6, can be drawn only when the inner
      // pick gives 0, one time in three. A reader is then one of them with probability 1/3 * 2/7,
      // about one in ten, so that enough lists are free to convert.
      switch (pick(pick(3) == 0 ? 7 : 5)) {
        case 0: root = b.op(kCount, kI, {l}); break;
        case 1: root = b.op(kContains, kB, {l, x}); break;
        case 2: root = b.op(kFamilyContains, kB, {f, x}); break;
        case 3: root = b.op(kFind, kI, {f, x}); break;
        case 4: root = b.op(kCount, kI, {collection_eval_test::element(b, kAtList, f, i, n)}); break;
        case 5: root = b.op(kIndexOf, kI, {l, x}); break;
        default: root = b.op(kAt, kI, {l, i}); break;
      }
      dag.addObjective(root, 0);
      text += rewrite_test::describe(root, b.names) + "; ";
    }
    const auto points = collection_eval_test::allPoints(spaces);
    // The point is taken by value because the copy is sorted once L is a set; the caller's point
    // keeps its arrangement. Before the run L is a list and nothing is sorted, so one function
    // serves both sides of the comparison.
    const auto valuesAt = [&](std::vector<Value> point) {
      if (l.type() == kSet) std::sort(point[0].elements.begin(), point[0].elements.end());
      std::vector<std::pair<bool, double>> values;
      for (const std::uint32_t o : dag.objectives()) {
        const Value v = evaluate(dag.node(o), point);
        // A failed evaluation is stored with the value 0, so two failures compare equal whatever
        // scalar they carry, while a failure never equals a success.
        values.emplace_back(v.failed, v.failed ? 0 : v.scalar);
      }
      return values;
    };
    std::vector<std::vector<std::pair<bool, double>>> before;
    for (const auto& point : points) before.push_back(valuesAt(point));
    ListSetifier(dag).run();
    dag.checkInvariants();
    converted += l.type() == kSet ? 1 : 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
      ASSERT_EQ(valuesAt(points[p]), before[p]) << "instance " << instance << ": " << text << "L became "
                                                << kernelKindName(l.type()) << "\nat "
                                                << collection_eval_test::pointText(points[p], b.names);
    }
  }
  // Of 200 instances more than 50 must convert and at least one must not, so that both outcomes
  // have been compared.
  EXPECT_GT(converted, kInstances / 4);
  EXPECT_LT(converted, kInstances);
}

}  // namespace list_setifier_test
}  // namespace vorlan
