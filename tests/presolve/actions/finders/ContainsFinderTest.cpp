/*
 * Checks how ContainsFinder turns index_of, find and family_contains terms, and disjunctions of
 * memberships, into simpler membership tests. Two table tests build a small graph per row, run the
 * finder and compare the printed root with an expected term. The last test draws random graphs and
 * compares the objective values before and after the run at each point of a small decision space,
 * so it also covers combinations the tables do not list.
 */
#include "presolve/actions/finders/ContainsFinder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/CollectionEvalSupport.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace contains_finder_test {

using collection_eval_test::collection;
using collection_eval_test::family;
using collection_eval_test::Value;
using rewrite_test::Builder;
using rewrite_test::describe;
using namespace kind;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;

struct Case {
  const char* name;
  // Builds the graph and returns the node whose rewrite is checked.
  std::function<PNode(Builder&)> build;
  const char* expected;  // the node as a term after the run
};

PNode indexOf(Builder& b, NodeKind k, PNode l, PNode x) { return b.op(k, kI, {l, x}); }

// A comparison whose operands are (a, b).
PNode compare(Builder& b, NodeKind k, PNode a, PNode c) { return b.op(k, kB, {a, c}); }

// Three lists L1, L2, L3 over 5 values in a family F, x in [-1, 5].
struct Three {
  PNode l[3];
  PNode f;
  PNode x;
  // Names the lists L1 to L3 so that describe can print them, and adds no constraint: a case that
  // needs disjoint lists posts the partition itself. The range of x holds seven integers against
  // five list values, so some x lie in no list.
  explicit Three(Builder& b) {
    for (int i = 0; i < 3; ++i) l[i] = collection(b, kList, "L" + std::to_string(i + 1), 5);
    f = family(b, {l[0], l[1], l[2]}, 5);
    x = b.integer("x", -1, 5);
  }
};

// index_of gives -1 for an absent value and a position from 0 otherwise, so a comparison is a
// membership test only if it splits -1 from 0. For ix in {-1, 0, 1, ...}, ix >= 0, ix > -1 and ix
// != -1 agree, while ix >= 1 is false for a member at position 0 and has to stay.
TEST(ContainsFinderTest, RewritesIndexAndFindTestsIntoMemberships) {
  const auto ix = [](Builder& b, PNode& x) {
    const PNode l = collection(b, kList, "L", 5);
    x = b.integer("x", -1, 5);
    return indexOf(b, kIndexOf, l, x);
  };
  const Case cases[] = {
      {"geq(ix, 0)", [&](Builder& b) { PNode x; return compare(b, kGeq, ix(b, x), b.constant(0)); }, "contains(L, x)"},
      {"leq(0, ix)", [&](Builder& b) { PNode x; return compare(b, kLeq, b.constant(0), ix(b, x)); }, "contains(L, x)"},
      {"gt(ix, -1)", [&](Builder& b) { PNode x; return compare(b, kGt, ix(b, x), b.constant(-1)); }, "contains(L, x)"},
      {"neq(-1, ix)", [&](Builder& b) { PNode x; return compare(b, kNeq, b.constant(-1), ix(b, x)); }, "contains(L, x)"},
      {"not(eq(ix, -1))",
       [&](Builder& b) {
         PNode x;
         // The inner eq becomes not(contains(L, x)) and the two negations cancel, so the expected
         // term has no not.
         return b.op(kNot, kB, {compare(b, kEq, ix(b, x), b.constant(-1))});
       },
       "contains(L, x)"},
      {"double_geq(ix, 0)", [&](Builder& b) { PNode x; return compare(b, kDoubleGeq, ix(b, x), b.constant(0)); },
       "contains(L, x)"},
      {"lt(ix, 0)", [&](Builder& b) { PNode x; return compare(b, kLt, ix(b, x), b.constant(0)); },
       "not(contains(L, x))"},
      {"eq(ix, -1)", [&](Builder& b) { PNode x; return compare(b, kEq, ix(b, x), b.constant(-1)); },
       "not(contains(L, x))"},
      {"geq(-1, ix)", [&](Builder& b) { PNode x; return compare(b, kGeq, b.constant(-1), ix(b, x)); },
       "not(contains(L, x))"},
      {"geq(ix, 1) stays", [&](Builder& b) { PNode x; return compare(b, kGeq, ix(b, x), b.constant(1)); },
       "geq(index_of(L, x), 1)"},
      {"not(geq(ix, 0)) keeps its not",
       [&](Builder& b) {
         PNode x;
         // Here the comparison itself becomes contains(L, x), which leaves the outer not in place.
         return b.op(kNot, kB, {compare(b, kGeq, ix(b, x), b.constant(0))});
       },
       "not(contains(L, x))"},
      {"a float value stays",
       [](Builder& b) {
         const PNode l = collection(b, kList, "L", 5);
         // A float decision can fall between the integers, and index_of over it is expected to
         // stay although the same comparison over an integer x is rewritten.
         const PNode y = b.decision("y", kFloat, -1, 5);
         return compare(b, kGeq, b.op(kIndexOf, kI, {l, y}), b.constant(0));
       },
       "geq(index_of(L, y), 0)"},
      {"find on one collection",
       [](Builder& b) {
         const PNode l = collection(b, kSet, "L", 5);
         // With one collection, find is 0 for a member and -1 otherwise, which is contains - 1: 1
         // - 1 = 0 and 0 - 1 = -1. The bracketed [-1] in the expected text is the constant of the
         // sum.
         return b.op(kFind, kI, {family(b, {l}, 5), b.integer("x", -1, 5)});
       },
       "sum[-1](contains(L, x))"},
      {"family_contains on one collection",
       [](Builder& b) {
         const PNode l = collection(b, kList, "L", 5);
         return b.op(kFamilyContains, kB, {family(b, {l}, 5), b.integer("x", -1, 5)});
       },
       "contains(L, x)"},
      {"find valid on one collection reaches contains",
       [](Builder& b) {
         const PNode l = collection(b, kList, "L", 5);
         const PNode fd = b.op(kFind, kI, {family(b, {l}, 5), b.integer("x", -1, 5)});
         // Two rewrites apply here, the one for a single collection and the one for a find
         // compared with -1. Whatever their order, neither a sum nor a family_contains may be left
         // in the result.
         return compare(b, kGt, fd, b.constant(-1));
       },
       "contains(L, x)"},
      {"find missing over three",
       [](Builder& b) {
         Three t(b);
         // Needs no partition: -1 says that x is in none of the lists, whether or not they
         // overlap.
         return compare(b, kEq, b.constant(-1), b.op(kFind, kI, {t.f, t.x}));
       },
       "not(family_contains(collection_family(L1, L2, L3), x))"},
      {"eq(find, 2) over a partition",
       [](Builder& b) {
         Three t(b);
         // The partition lets one index stand for one list. If x could be in both L1 and L3, find
         // would still yield a single index, so find = 2 and contains(L3, x) could disagree.
         // Indices count from 0, hence 2 names L3.
         b.dag.addConstraint(b.op(kPartition, kB, {t.f}));
         return compare(b, kEq, b.op(kFind, kI, {t.f, t.x}), b.constant(2));
       },
       "contains(L3, x)"},
      {"neq(1, find) over a partition",
       [](Builder& b) {
         Three t(b);
         b.dag.addConstraint(b.op(kPartition, kB, {t.f}));
         return compare(b, kNeq, b.constant(1), b.op(kFind, kI, {t.f, t.x}));
       },
       "not(contains(L2, x))"},
      {"eq(find, 2) without a partition stays",
       [](Builder& b) {
         Three t(b);
         return compare(b, kEq, b.op(kFind, kI, {t.f, t.x}), b.constant(2));
       },
       "eq(find(collection_family(L1, L2, L3), x), 2)"},
      {"eq(find, 3) past the family stays",
       [](Builder& b) {
         Three t(b);
         b.dag.addConstraint(b.op(kPartition, kB, {t.f}));
         // Three lists have the indices 0 to 2, so 3 names none of them; the comparison is kept as
         // it stands and not folded to false.
         return compare(b, kEq, b.op(kFind, kI, {t.f, t.x}), b.constant(3));
       },
       "eq(find(collection_family(L1, L2, L3), x), 3)"},
      {"eq(find, 0) on one collection needs no partition",
       [](Builder& b) {
         const PNode l = collection(b, kList, "L", 5);
         return compare(b, kEq, b.op(kFind, kI, {family(b, {l}, 5), b.integer("x", -1, 5)}), b.constant(0));
       },
       "contains(L, x)"},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode root = c.build(b);
    dag.addObjective(root, 0);
    ContainsFinder(dag).run();
    // root is the handle taken before the run, so this passes only if the finder rewrites that
    // node in place.
    EXPECT_EQ(describe(root, b.names), c.expected) << c.name;
    dag.checkInvariants();
  }
}

// or(contains(L1, x), contains(L2, x), family_contains(F, x)), F over L3
// and L4: one family of the four collections when every universe has the
// same size.
TEST(ContainsFinderTest, MergesDisjunctionsOfMembershipsOverOneUniverse) {
  // Each row breaks at most one condition for merging: a common universe size, a common value, or
  // more than one collection to merge.
  struct MergeCase {
    const char* name;
    std::int64_t sizeOfL2;
    bool otherValueInL2;
    bool onlyL1;
    const char* expected;
  };
  // Merging is all or nothing. With L2 over 12 values, L1 and the family still agree on 10 and on
  // x, yet the three operands stay apart; the same holds when L2 tests y. A disjunction of one
  // membership does not become a family of one either.
  const MergeCase cases[] = {
      {"universes of 10", 10, false, false, "family_contains(collection_family(L1, L2, L3, L4), x)"},
      {"one universe of 12", 12, false, false,
       "or(contains(L1, x), contains(L2, x), family_contains(collection_family(L3, L4), x))"},
      {"two values", 10, true, false,
       "or(contains(L1, x), contains(L2, y), family_contains(collection_family(L3, L4), x))"},
      {"one collection", 10, false, true, "or(contains(L1, x))"},
  };
  for (const MergeCase& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode l1 = collection(b, kList, "L1", 10);
    const PNode l2 = collection(b, kSet, "L2", c.sizeOfL2);
    const PNode l3 = collection(b, kList, "L3", 10);
    const PNode l4 = collection(b, kList, "L4", 10);
    const PNode x = b.integer("x", 0, 9);
    const PNode y = b.integer("y", 0, 9);
    std::vector<PNode> terms{b.op(kContains, kB, {l1, x})};
    if (!c.onlyL1) {
      terms.push_back(b.op(kContains, kB, {l2, c.otherValueInL2 ? y : x}));
      terms.push_back(b.op(kFamilyContains, kB, {family(b, {l3, l4}, 10), x}));
    }
    const PNode root = b.op(kOr, kB, terms);
    dag.addConstraint(root);
    const std::uint32_t before = dag.nodeCount();
    ContainsFinder(dag).run();
    EXPECT_EQ(describe(root, b.names), c.expected) << c.name;
    if (root.type() == kFamilyContains) {
      const PNode f = root.operand(0);
      // The universe size is stored in the data set and in the domain, and both must be 10. The
      // casts are to references, so an object of another type throws and fails the test.
      EXPECT_EQ(dynamic_cast<const DomainSizeDataSet&>(*f.dataSet()).domainSize, 10) << c.name;
      EXPECT_EQ(dynamic_cast<const CollectionFamilyDomain&>(*f.domain()).domainSize(), 10) << c.name;
      // The graph grows by one node, the new family, because the disjunction itself becomes the
      // family_contains.
      EXPECT_EQ(dag.nodeCount(), before + 1) << c.name;
    }
    dag.checkInvariants();
  }
}

// Random memberships of x in two lists or sets over at most 4 values,
// sometimes partitioned: each objective keeps its value at every point of
// the space that satisfies the constraints.
TEST(ContainsFinderTest, OracleKeepsEveryValueOverTheWholeSpace) {
  using collection_eval_test::evaluate;
  std::mt19937 random(20261218);
  const NodeKind comparisons[] = {kEq, kNeq, kGeq, kGt, kLeq, kLt, kDoubleEq, kDoubleGeq, kDoubleLt, kDoubleNeq};
  constexpr int kInstances = 300;
  int rewritten = 0;
  for (int instance = 0; instance < kInstances; ++instance) {
    PDag dag;
    Builder b(dag);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::int64_t n = 1 + pick(4);
    std::vector<std::vector<Value>> spaces;
    PNode l[2];
    for (int i = 0; i < 2; ++i) {
      // Lists stop at 3 values because order counts in them: 4 values give 65 ordered selections
      // of distinct values but just 16 subsets, and the sizes of both collection spaces multiply
      // with that of x.
      const bool list = n <= 3 && pick(2) == 0;
      l[i] = collection(b, list ? kList : kSet, "L" + std::to_string(i + 1), n);
      spaces.push_back(collection_eval_test::collectionSpace(n, list));
    }
    const PNode x = b.integer("x", -1, n);
    spaces.push_back(collection_eval_test::integerSpace(-1, n));
    const PNode both = family(b, {l[0], l[1]}, n);
    const PNode single = family(b, {l[pick(2)]}, n);
    if (pick(2) == 0) dag.addConstraint(b.op(kPartition, kB, {both}));
    for (int k = 0; k < 4; ++k) {
      PNode root;
      switch (pick(4)) {
        case 0:
        case 1: {
          const PNode lookup = pick(2) == 0 ? b.op(kIndexOf, kI, {l[pick(2)], x})
                                            : b.op(kFind, kI, {pick(2) == 0 ? both : single, x});
          // Constants run from -1 to 2: the absent case, the two indices of the family of two, and
          // an index past it, so comparisons that must stay are drawn too.
          const PNode constant = b.constant(pick(4) - 1);
          const NodeKind cmp = comparisons[pick(10)];
          root = pick(2) == 0 ? b.op(cmp, kB, {lookup, constant}) : b.op(cmp, kB, {constant, lookup});
          if (pick(3) == 0) root = b.op(kNot, kB, {root});
          break;
        }
        case 2:
          root = pick(2) == 0 ? b.op(kFind, kI, {single, x}) : b.op(kFamilyContains, kB, {single, x});
          break;
        default: {
          std::vector<PNode> terms;
          for (int t = 1 + pick(3); t > 0; --t) {
            terms.push_back(pick(3) == 0 ? b.op(kFamilyContains, kB, {pick(2) == 0 ? both : single, x})
                                         : b.op(kContains, kB, {l[pick(2)], x}));
          }
          root = b.op(kOr, kB, terms);
          break;
        }
      }
      dag.addObjective(root, 0);
    }
    // Objectives come first so that a prefix of this text can be compared with the text after the
    // run, which lists the objectives alone.
    std::string text;
    for (const std::uint32_t o : dag.objectives()) text += describe(dag.node(o), b.names) + "; ";
    for (const std::uint32_t c : dag.constraints()) text += "constraint " + describe(dag.node(c), b.names) + "; ";
    const auto points = collection_eval_test::allPoints(spaces);
    // A point that breaks a constraint gives an empty vector and a feasible one gives four values,
    // so comparing vectors also catches a run that changes which points are feasible.
    const auto valuesAt = [&](const std::vector<Value>& point) {
      std::vector<double> values;
      for (const std::uint32_t c : dag.constraints()) {
        if (evaluate(dag.node(c), point).scalar != 1) return std::vector<double>{};
      }
      for (const std::uint32_t o : dag.objectives()) {
        const Value v = evaluate(dag.node(o), point);
        EXPECT_FALSE(v.failed) << text;
        values.push_back(v.scalar);
      }
      return values;
    };
    std::vector<std::vector<double>> before;
    // The run rewrites this same graph, so the reference values have to be read before it.
    for (const auto& point : points) before.push_back(valuesAt(point));
    ContainsFinder(dag).run();
    dag.checkInvariants();
    std::string after;
    for (const std::uint32_t o : dag.objectives()) after += describe(dag.node(o), b.names) + "; ";
    rewritten += after != text.substr(0, after.size()) ? 1 : 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
      ASSERT_EQ(valuesAt(points[p]), before[p])
          << "instance " << instance << ": " << text << "\nafter: " << after << "\nat "
          << collection_eval_test::pointText(points[p], b.names);
    }
  }
  EXPECT_GT(rewritten, kInstances / 2);  // the instances exercise the rewrites
}

}  // namespace contains_finder_test
}  // namespace vorlan
