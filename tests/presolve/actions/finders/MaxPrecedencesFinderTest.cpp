// The max-precedences finder: its table of precedence groups and the
// limit under which it leaves the graph alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/finders/MaxPrecedencesFinder.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace max_precedences_finder_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A family F and its find terms find(F, k), each with the bounds given.
struct Family {
  explicit Family(PDag& d) : dag(d), family(d.addNode(kind::kCollectionFamily, subvalue::kInt)) {}

  // The bounds feed the expected constants: the smaller lower bound of the terms grouped under a
  // geq, or the larger upper bound of those under a leq, becomes the constant of the new max or
  // min.
  PNode find(std::int64_t k, DoubleInterval bounds = {0, 4}) {
    const PNode n = dag.addNode(kind::kFind, subvalue::kInt);
    n.addOperand(family);
    // The key goes in as operand 1, which is where describe reads it back.
    n.addOperand(dag.addIntConstant(k));
    n.setBounds(bounds);
    return n;
  }
  PNode compare(NodeKind k, PNode a, PNode b) {
    const PNode n = dag.addNode(k, subvalue::kBool);
    n.addOperand(a);
    n.addOperand(b);
    return n;
  }
  void constrain(NodeKind k, PNode a, PNode b) { dag.addConstraint(compare(k, a, b)); }

  // Held by reference, so the graph must outlive the Family; the tests declare the PDag first.
  PDag& dag;
  PNode family;
};

// NaN and the infinities are spelled out by hand so that the expected texts do not depend on how
// the stream prints them.
std::string number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::ostringstream out;
  out << v;
  return out.str();
}

// "geq(find 3, max(0; find 1, find 2))".
std::string describe(PNode n) {
  // A find term is cut down to its key, which ends the recursion there and keeps family and bounds
  // out of the text. Other nodes print their kind and then their operands in order.
  const NodeKind k = n.type();
  if (k == kind::kFind) return "find " + number(n.operand(1).value());
  std::string text = kernelKindName(k);
  text += "(";
  if (k == kind::kMax || k == kind::kMin) text += number(n.value()) + "; ";
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) text += (i ? ", " : "") + describe(n.operand(i));
  return text + ")";
}

// The texts keep the order of dag.constraints(), so a comparison with a case also checks where the
// new constraints are placed.
std::vector<std::string> constraintsOf(PDag& dag) {
  std::vector<std::string> texts;
  for (const std::uint32_t c : dag.constraints()) texts.push_back(describe(dag.node(c)));
  return texts;
}

struct Case {
  const char* name;
  std::int64_t limit;
  std::function<void(Family&)> build;
  std::vector<std::string> constraints;
};

TEST(MaxPrecedencesFinderTest, PrecedenceGroupsBecomeOneConstraintEach) {
  const std::vector<Case> cases = {
      {"predecessors of find 3",
       0,
       [](Family& f) {
         // Both precedences have find 3 on the left and so share a group. The lower bounds are 1
         // and 0, and the smaller, 0, is the constant of the max.
         const PNode f3 = f.find(3);
         f.constrain(kind::kGeq, f3, f.find(1, {1, 4}));
         f.constrain(kind::kGeq, f3, f.find(2, {0, 4}));
       },
       {"geq(find 3, max(0; find 1, find 2))"}},
      {"a double comparison with a plain one, the smaller lower bound 2",
       0,
       [](Family& f) {
         // The double and the plain comparison fall into one group, and the result is a plain geq.
         // The constant is min(2, 3) = 2.
         const PNode f3 = f.find(3);
         f.constrain(kind::kDoubleGeq, f3, f.find(1, {2, 4}));
         f.constrain(kind::kGeq, f3, f.find(2, {3, 4}));
       },
       {"geq(find 3, max(2; find 1, find 2))"}},
      {"the same precedences written with leq are keyed on their smaller side",
       0,
       [](Family& f) {
         // The left operand is the key here too, so find 1 and find 2 give two groups of one
         // precedence and nothing is merged.
         const PNode f3 = f.find(3);
         f.constrain(kind::kLeq, f.find(1), f3);
         f.constrain(kind::kLeq, f.find(2), f3);
       },
       {"leq(find 1, find 3)", "leq(find 2, find 3)"}},
      {"successors of find 1",
       0,
       [](Family& f) {
         const PNode f1 = f.find(1);
         // For leq the constant is the larger upper bound, max(6, 5) = 6.
         f.constrain(kind::kLeq, f1, f.find(2, {0, 6}));
         f.constrain(kind::kLeq, f1, f.find(3, {0, 5}));
       },
       {"leq(find 1, min(6; find 2, find 3))"}},
      {"infinite bounds give infinite constants",
       0,
       [](Family& f) {
         // The uppers 9, inf and 3 give inf, and the lowers -inf and 2 give -inf. The geq result
         // is expected ahead of the leq result although its precedences were added later.
         const PNode f1 = f.find(1);
         f.constrain(kind::kLeq, f1, f.find(2, {0, 9}));
         f.constrain(kind::kLeq, f1, f.find(3, {0, kInf}));
         f.constrain(kind::kLeq, f1, f.find(4, {0, 3}));
         const PNode f5 = f.find(5);
         f.constrain(kind::kGeq, f5, f.find(6, {-kInf, 4}));
         f.constrain(kind::kGeq, f5, f.find(7, {2, 4}));
       },
       {"geq(find 5, max(-inf; find 6, find 7))", "leq(find 1, min(inf; find 2, find 3, find 4))"}},
      {"groups in the order of their first precedence",
       0,
       [](Family& f) {
         // The two keys are interleaved on purpose: find 7 comes first because its first
         // precedence does, not because of its key or node order.
         const PNode f7 = f.find(7);
         const PNode f2 = f.find(2);
         f.constrain(kind::kGeq, f7, f.find(1));
         f.constrain(kind::kGeq, f2, f.find(0));
         f.constrain(kind::kGeq, f7, f.find(3));
         f.constrain(kind::kGeq, f2, f.find(4));
       },
       {"geq(find 7, max(0; find 1, find 3))", "geq(find 2, max(0; find 0, find 4))"}},
      {"a precedence that is not a constraint is not matched",
       0,
       [](Family& f) {
         const PNode f3 = f.find(3);
         // The constraint is the conjunction, and the two comparisons are merely its operands, so
         // neither counts as a precedence.
         const PNode both = f.compare(kind::kAnd, f.compare(kind::kGeq, f3, f.find(1)), f.compare(kind::kGeq, f3, f.find(2)));
         f.dag.addConstraint(both);
       },
       {"and(geq(find 3, find 1), geq(find 3, find 2))"}},
      {"a lone precedence stays",
       0,
       [](Family& f) { f.constrain(kind::kGeq, f.find(3), f.find(1)); },
       {"geq(find 3, find 1)"}},
      {"two precedences over one key stay under the limit 2",
       2,
       [](Family& f) {
         // Merging would save 2 - 1 = 1 constraint, which is below the limit 2.
         const PNode f3 = f.find(3);
         f.constrain(kind::kGeq, f3, f.find(1));
         f.constrain(kind::kGeq, f3, f.find(2));
       },
       {"geq(find 3, find 1)", "geq(find 3, find 2)"}},
  };
  for (const Case& c : cases) {
    PDag dag;
    Family family(dag);
    c.build(family);
    MaxPrecedencesFinder(dag, c.limit).run();
    dag.checkInvariants();
    EXPECT_EQ(constraintsOf(dag), c.constraints) << c.name;
    // Only the new constraints and what they use remain above the family.
    for (const std::uint32_t k : dag.constraints()) EXPECT_EQ(dag.lower(k), 1) << c.name;
  }
}

// 900 precedences over 10 left-hand elements: 900 - 10 stays below the
// default limit 1000, and the graph is left as it was.
TEST(MaxPrecedencesFinderTest, TheDefaultLimitLeavesNineHundredPrecedencesAlone) {
  PDag dag;
  Family f(dag);
  std::vector<PNode> keys;
  for (int k = 0; k < 10; ++k) keys.push_back(f.find(k));
  for (int k = 0; k < 10; ++k) {
    // The right-hand keys run from 100 to 999 without repeats, and none of them meets a left-hand
    // key 0 to 9.
    for (int j = 0; j < 90; ++j) f.constrain(kind::kGeq, keys[k], f.find(100 + 90 * k + j));
  }
  const std::vector<std::string> before = constraintsOf(dag);
  // The node count is compared as well, since nodes added without being used in a constraint would
  // not show in the texts.
  const std::uint32_t nodes = dag.nodeCount();
  // This run must leave the graph intact, because the next one works on the same graph. There 900
  // - 10 = 890 meets the limit 890 exactly, which is enough to merge.
  MaxPrecedencesFinder(dag, 1000).run();
  EXPECT_EQ(dag.nodeCount(), nodes);
  EXPECT_EQ(constraintsOf(dag), before);
  // With limit 890 the same graph collapses to one constraint per key.
  MaxPrecedencesFinder(dag, 890).run();
  EXPECT_EQ(dag.constraints().size(), 10u);
}

}  // namespace max_precedences_finder_test
}  // namespace vorlan
