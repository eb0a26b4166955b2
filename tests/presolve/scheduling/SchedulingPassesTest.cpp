// The building passes of the scheduling detection on models written in the
// modeling layer and converted to the presolve graph (and, for the task
// windows, presolved by the common plan as the mixed-integer environment
// does first): task windows, membership conditions and direct successions.
// Each runs on a context whose lists are registered, with one task per
// value, as the sequence check registers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace scheduling_passes_test {

using Expr = std::uint32_t;

// Thin wrapper that lets the tests write expressions nested as in a formula. An Expr is the index
// the model gave the expression, which Detection::nodeOf later looks up in the graph.
struct Model {
  BModel m;
  // Operands are attached in the order given, which matters for comparisons, differences and array
  // reads.
  Expr node(std::uint8_t code, const std::vector<Expr>& operands) {
    const Expr e = m.createExpression(code);
    for (const Expr o : operands) m.addOperand(e, o);
    return e;
  }
  Expr c(std::int64_t v) { return m.intConstant(v); }
  Expr list(std::int64_t n) { return node(op::kList, {c(n)}); }
  Expr integer(std::int64_t lo, std::int64_t hi) { return node(op::kInt, {c(lo), c(hi)}); }
  Expr array(const std::vector<std::int64_t>& values) {
    return m.createIntConstArray(values.data(), std::uint32_t(values.size()));
  }
  void constraint(Expr e) { m.addConstraint(e); }
};

// The converted (and, with `presolve`, preprocessed) graph of a model with
// the context built on it; `lists` are registered in order as sequences,
// value k of every list standing for the task that starts at starts[k].
struct Detection {
  // The context is built on the preprocessor's graph, so the preprocessor is declared first and
  // destroyed last. The context sits behind a pointer because it can be built only once the
  // constructor body has converted the model.
  Preprocessor preprocessor;
  std::unique_ptr<SchedulingDetectionContext> context;

  // The comma expression closes the model before the preprocessor receives it, since member
  // initialisers run ahead of the constructor body. The body then keeps a fixed order: convert,
  // presolve if asked, collect the families, register the lists.
  Detection(Model& model, bool presolve, const std::vector<Expr>& lists, const std::vector<Expr>& starts)
      : preprocessor((model.m.close(), model.m)) {
    preprocessor.convert(ConversionRequest{});
    if (presolve) {
      // The plan is built from registered parameters, so registration comes before
      // commonPreprocessingPlan.
      BParameters parameters(nullptr);
      parameters.registerParameters();
      preprocessor.appendActions(commonPreprocessingPlan(parameters));
      ActionProgress progress;
      preprocessor.run(progress);
    }
    // Built after presolve, so that the context sees the final graph and not nodes that presolve
    // may still replace.
    context = std::make_unique<SchedulingDetectionContext>(dag(), 316);
    // Families come before the lists: lists of one family then share a group, which the test for
    // filled bindings below relies on.
    collectFamilies(*context);
    for (const Expr l : lists) {
      const PNode list = nodeOf(l);
      const int c = context->findOrAddCollection(list, kSequenceCollection, int(context->sequenceStructures.size()));
      CollectionGroup& group = context->groups[context->collections[std::size_t(c)].group];
      // A second list of the same family finds its group already filled by the first. Its values
      // stand for the same tasks, so nothing is added again.
      if (!group.bindings.empty()) continue;
      const int g = int(context->collections[std::size_t(c)].group);
      for (std::size_t k = 0; k < starts.size(); ++k) {
        // The empty second node says that the task has no end decision; value k is then bound to
        // this task within the group.
        const int t = context->findOrAddTaskOfPair(nodeOf(starts[k]), PNode{});
        group.bindings.push_back(context->findOrAddBinding(g, t, int(k)));
      }
    }
  }
  PDag& dag() { return preprocessor.pdag(); }
  // The node of model expression e.
  PNode nodeOf(Expr e) {
    // Linear search for the first node that carries the model index, which is enough for graphs of
    // this size. It works on the presolved graph as long as the expression still has a node there.
    for (std::uint32_t i = 0; i < dag().nodeCount(); ++i)
      if (dag().modelIndex(i) == e) return PNode(&dag(), i);
    // ASSERT macros need a function returning void, so a missing node is reported as a non-fatal
    // failure and the empty node goes back to the caller.
    ADD_FAILURE() << "no node of expression " << e;
    return PNode{};
  }
  int value(std::uint32_t binding) const { return context->bindings[binding].value; }
  std::string graph() { return toString(dag()); }
};

using Bounds = std::vector<std::pair<int, std::int64_t>>;

// Two lists over two values in a partition, a start per value; each case
// adds constraints on the task of value 1 (start s1, its collection
// find(F, 1)) and expects the windows of the two lists and the lists it is
// forbidden on.
TEST(SchedulingPassesTest, TaskWindowsPerCollection) {
  struct Case {
    std::string what;
    std::function<void(Model&, Expr family, Expr s1)> write;
    Bounds releases, deadlines;
    std::vector<int> forbidden;
  };
  // Builds values[find(F, 1)]: find gives the index of the list that holds value 1, so values[c]
  // is the number that applies when the task is on list c.
  const auto byCollection = [](Model& x, const std::vector<std::int64_t>& values, Expr family) {
    return x.node(op::kAt, {x.array(values), x.node(op::kFind, {family, x.c(1)})});
  };
  // Expected bounds are worked out per list. A strict comparison moves the bound by one, so start
  // > 2 releases at 3 and start < 9 has deadline 8. A release of 0 is still recorded although the
  // start cannot be lower anyway.
  const std::vector<Case> cases = {
      {"start + d[c] <= 20 with d = (3, 5), the bounded sum",
       [&](Model& x, Expr f, Expr s) {
         // Moving the offset to the other side gives the deadlines 20 - 3 = 17 on list 0 and 20 -
         // 5 = 15 on list 1.
         x.constraint(x.node(op::kLeq, {x.node(op::kSum, {s, byCollection(x, {3, 5}, f)}), x.c(20)}));
       },
       {}, {{0, 17}, {1, 15}}, {}},
      {"start >= r[c] with r = (2, 0)",
       [&](Model& x, Expr f, Expr s) { x.constraint(x.node(op::kGeq, {s, byCollection(x, {2, 0}, f)})); },
       {{0, 2}, {1, 0}}, {}, {}},
      {"r[c] <= start",
       [&](Model& x, Expr f, Expr s) { x.constraint(x.node(op::kLeq, {byCollection(x, {4, 1}, f), s})); },
       {{0, 4}, {1, 1}}, {}, {}},
      {"2 start >= 5, the quotient taken upward",
       [&](Model& x, Expr f, Expr s) {
         // 5 / 2 = 2.5 and 7 / 2 = 3.5 round up to the releases 3 and 4, the first integer starts
         // that satisfy the comparison.
         x.constraint(x.node(op::kGeq, {x.node(op::kProd, {x.c(2), s}), byCollection(x, {5, 7}, f)}));
       },
       {{0, 3}, {1, 4}}, {}, {}},
      {"2 start <= 5, the quotient taken downward",
       [&](Model& x, Expr f, Expr s) {
         // The same quotients round down to the deadlines 2 and 3, the last integer starts that
         // satisfy it.
         x.constraint(x.node(op::kLeq, {x.node(op::kProd, {x.c(2), s}), byCollection(x, {5, 7}, f)}));
       },
       {}, {{0, 2}, {1, 3}}, {}},
      {"start > r[c]",
       [&](Model& x, Expr f, Expr s) { x.constraint(x.node(op::kGt, {s, byCollection(x, {2, 0}, f)})); },
       {{0, 3}, {1, 1}}, {}, {}},
      {"start < dl[c]",
       [&](Model& x, Expr f, Expr s) { x.constraint(x.node(op::kLt, {s, byCollection(x, {9, 12}, f)})); },
       {}, {{0, 8}, {1, 11}}, {}},
      {"dl[c] > start",
       [&](Model& x, Expr f, Expr s) { x.constraint(x.node(op::kGt, {byCollection(x, {9, 12}, f), s})); },
       {}, {{0, 8}, {1, 11}}, {}},
      {"a negative deadline forbids the collection",
       [&](Model& x, Expr f, Expr s) {
         // List 0 gets 5 - 3 = 2. On list 1 the deadline would be 5 - 7 = -2, below every start in
         // [0, 20], so the pass records a membership condition there instead of a deadline.
         x.constraint(x.node(op::kLeq, {x.node(op::kSum, {s, byCollection(x, {3, 7}, f)}), x.c(5)}));
       },
       {}, {{0, 2}}, {1}},
      {"a comparison with a constant bound side uses the constant alone",
       [&](Model& x, Expr f, Expr s) {
         // This bound does not depend on the list and must not turn into a release per list. The
         // windows come from the second constraint alone: 18 - 3 = 15 and 18 - 5 = 13.
         x.constraint(x.node(op::kGeq, {s, x.c(3)}));
         x.constraint(x.node(op::kLeq, {x.node(op::kSum, {byCollection(x, {3, 5}, f), s}), x.c(18)}));
       },
       {}, {{0, 15}, {1, 13}}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Model x;
    const Expr l0 = x.list(2), l1 = x.list(2);
    const Expr f = x.node(op::kArray, {l0, l1});
    x.constraint(x.node(op::kPartition, {f}));
    const Expr s0 = x.integer(0, 20), s1 = x.integer(0, 20);
    k.write(x, f, s1);
    // The cases write on s1 only, so the objective is the one place where s0 is used, and the
    // constructor below needs a node for it.
    x.m.addObjective(x.node(op::kSum, {s0, s1}), ObjectiveDirection::Minimize);
    // Presolved here, so the pass must recognise the comparisons in the form presolve leaves them.
    Detection d(x, true, {l0, l1}, {s0, s1});
    SCOPED_TRACE(d.graph());
    detectTaskWindows(*d.context);
    Bounds releases, deadlines;
    std::vector<int> forbidden;
    for (const TaskWindow& w : d.context->taskWindows) {
      // Value 0 has no constraint of its own, so each window must belong to value 1.
      EXPECT_EQ(d.value(std::uint32_t(w.binding)), 1);
      // Windows of several records are joined, so a case does not depend on how many constraints
      // its bounds were spread over. Their order still counts in the comparisons below.
      releases.insert(releases.end(), w.releases.begin(), w.releases.end());
      deadlines.insert(deadlines.end(), w.deadlines.begin(), w.deadlines.end());
    }
    for (const MembershipCondition& m : d.context->membershipConditions) {
      // A window pass can rule a list out but has no ground to demand membership, so one kind is
      // expected.
      EXPECT_EQ(m.kind, kMustBeOut);
      EXPECT_EQ(d.value(m.binding), 1);
      forbidden.push_back(int(m.collection));
    }
    EXPECT_EQ(releases, k.releases);
    EXPECT_EQ(deadlines, k.deadlines);
    EXPECT_EQ(forbidden, k.forbidden);
  }
}

// A task expression without a finite upper bound imposes nothing on the
// collection, however its offsets reach the ends of the 64-bit range; a
// family in which a value may lie in two lists yields nothing at all.
TEST(SchedulingPassesTest, ABaseWithoutFiniteBoundImposesNothing) {
  for (const bool partition : {true, false}) {
    SCOPED_TRACE(partition ? "every value in one list" : "a value may lie in two lists");
    Model x;
    const Expr l0 = x.list(2), l1 = x.list(2);
    const Expr f = x.node(op::kArray, {l0, l1});
    const Expr s0 = x.integer(0, 20), s1 = x.integer(0, 20);
    // Half of the 64-bit maximum is large enough that an infinite bound turned into an integer and
    // then shifted by this offset could leave the range.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2;
    // The expression s1 + o[find(F, 1)] with o = (-huge, -3) stands in the objective without a
    // comparison around it; what it may impose comes from its own bounds.
    const Expr side = x.node(op::kSum, {s1, x.node(op::kAt, {x.array({-huge, -3}), x.node(op::kFind, {f, x.c(1)})})});
    x.m.addObjective(side, ObjectiveDirection::Minimize);
    x.m.addObjective(s0, ObjectiveDirection::Minimize);
    // Not presolved, because the test sets the occurrences and the sum's bounds by hand and
    // presolve could change both.
    Detection d(x, false, {l0, l1}, {s0, s1});
    SCOPED_TRACE(d.graph());
    const PNode family = d.nodeOf(f);
    auto* domain = static_cast<CollectionFamilyDomain*>(family.domain());
    ASSERT_NE(domain, nullptr);
    // {1, 1} says that each value lies in exactly one list, as a partition would; {0, 2} lets it
    // lie in none or in both, and then find(F, 1) no longer settles which offset applies.
    domain->restrictGlobalOccurrence(family, partition ? DoubleInterval{1, 1} : DoubleInterval{0, 2});
    // The sum's bounds are its own information (as presolve leaves a bounded
    // row) but its upper end is infinite.
    const PNode sum = d.nodeOf(side);
    sum.setBounds({-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()});
    d.dag().setRestrictionMarks(sum.index, 3);
    detectTaskWindows(*d.context);
    // With exactly one list per value the sum is still recognised and recorded, just without a
    // release or deadline. With {0, 2} there must be no record at all.
    ASSERT_EQ(d.context->taskWindows.size(), partition ? 1u : 0u);
    for (const TaskWindow& w : d.context->taskWindows) {
      EXPECT_EQ(w.constraint, sum);
      EXPECT_TRUE(w.releases.empty());
      EXPECT_TRUE(w.deadlines.empty());
    }
    EXPECT_TRUE(d.context->membershipConditions.empty());
  }
}

struct Membership {
  int kind;
  int value;
  friend bool operator==(const Membership&, const Membership&) = default;
};
// Besides making failures readable, this text is what expectKindsInOrder sorts by. It has to print
// every field, or records that differ could compare as equal in the sort.
std::ostream& operator<<(std::ostream& out, const Membership& m) {
  return out << "{kind " << m.kind << ", value " << m.value << "}";
}

// One list L of 4 values registered; each case writes constraints on it
// (and on a second list M, never registered, or a set S).
// Every kind-0 record before every kind-1 record; within a kind, records
// follow the graph's node order, which the conversion chooses.
template <class Record>
void expectKindsInOrder(std::vector<Record> found, std::vector<Record> expected) {
  // Looks at the order as recorded, so it must come before the sorts below.
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](const Record& a, const Record& b) { return a.kind < b.kind; }))
      << testing::PrintToString(found);
  // Text order is not numeric order, but both vectors are sorted by the same rule, so equal
  // contents end up in equal positions.
  const auto byAll = [](const Record& a, const Record& b) {
    return testing::PrintToString(a) < testing::PrintToString(b);
  };
  std::sort(found.begin(), found.end(), byAll);
  std::sort(expected.begin(), expected.end(), byAll);
  // Duplicates count: a condition recorded twice makes the vectors differ in size.
  EXPECT_EQ(found, expected);
}

// Kind 0 means that the value must be in the list and kind 1 that it must be out. index_of gives
// -1 for an absent value, so comparisons of it with -1 or 0 say the same as contains or its
// negation.
TEST(SchedulingPassesTest, MembershipConditions) {
  struct Case {
    std::string what;
    std::function<void(Model&, Expr l, Expr other, Expr set)> write;
    std::vector<Membership> expected;
  };
  const auto contains = [](Model& x, Expr l, std::int64_t v) { return x.node(op::kContains, {l, x.c(v)}); };
  const auto indexOf = [](Model& x, Expr l, std::int64_t v) { return x.node(op::kIndexOf, {l, x.c(v)}); };
  const std::vector<Case> cases = {
      {"contains(L, 3)", [&](Model& x, Expr l, Expr, Expr) { x.constraint(contains(x, l, 3)); }, {{0, 3}}},
      {"index_of(L, 3) = -1",
       [&](Model& x, Expr l, Expr, Expr) { x.constraint(x.node(op::kEq, {indexOf(x, l, 3), x.c(-1)})); },
       {{1, 3}}},
      {"-1 = index_of(L, 3)",
       [&](Model& x, Expr l, Expr, Expr) { x.constraint(x.node(op::kEq, {x.c(-1), indexOf(x, l, 3)})); },
       {{1, 3}}},
      {"not(contains(L, 2))",
       [&](Model& x, Expr l, Expr, Expr) { x.constraint(x.node(op::kNot, {contains(x, l, 2)})); }, {{1, 2}}},
      {"index_of(L, 1) >= 0",
       [&](Model& x, Expr l, Expr, Expr) { x.constraint(x.node(op::kGeq, {indexOf(x, l, 1), x.c(0)})); },
       {{0, 1}}},
      {"contains(L, 1) != 1",
       [&](Model& x, Expr l, Expr, Expr) { x.constraint(x.node(op::kNeq, {contains(x, l, 1), x.c(1)})); },
       {{1, 1}}},
      {"not(index_of(L, 0) <= -1)",
       [&](Model& x, Expr l, Expr, Expr) {
         // index_of <= -1 says that 0 is absent; the negation around it turns this into
         // membership, kind 0.
         x.constraint(x.node(op::kNot, {x.node(op::kLeq, {indexOf(x, l, 0), x.c(-1)})}));
       },
       {{0, 0}}},
      {"contains(L, 3) >= 1 inside an objective only",
       [&](Model& x, Expr l, Expr, Expr) {
         // An objective may be false in a solution, so nothing follows from it for the list.
         x.m.addObjective(x.node(op::kGeq, {contains(x, l, 3), x.c(1)}), ObjectiveDirection::Maximize);
       },
       {}},
      {"the value equal to the domain size",
       [&](Model& x, Expr l, Expr, Expr) { x.constraint(contains(x, l, 4)); }, {}},
      {"a list never registered", [&](Model& x, Expr, Expr m, Expr) { x.constraint(contains(x, m, 1)); }, {}},
      {"a set", [&](Model& x, Expr, Expr, Expr s) { x.constraint(contains(x, s, 1)); }, {}},
      {"kind 0 is recorded first whatever the node order",
       [&](Model& x, Expr l, Expr, Expr) {
         // Both kind-1 constraints and both kind-0 constraints are mixed on purpose: the first one
         // written is of kind 1, yet the kind-0 records must come first.
         x.constraint(x.node(op::kEq, {indexOf(x, l, 0), x.c(-1)}));
         x.constraint(x.node(op::kNot, {contains(x, l, 1)}));
         x.constraint(contains(x, l, 2));
         x.constraint(x.node(op::kNeq, {indexOf(x, l, 3), x.c(-1)}));
       },
       {{0, 2}, {0, 3}, {1, 0}, {1, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Model x;
    const Expr l = x.list(4), other = x.list(4), set = x.node(op::kSet, {x.c(4)});
    std::vector<Expr> starts;
    // One start per value of L, since the constructor binds value v to starts[v].
    for (int v = 0; v < 4; ++v) starts.push_back(x.integer(0, 10));
    k.write(x, l, other, set);
    // Cases that write on M or S do not mention L, so this objective is what uses it there; the
    // constructor looks up its node.
    x.m.addObjective(x.node(op::kCount, {l}), ObjectiveDirection::Minimize);
    x.m.addObjective(x.node(op::kSum, starts), ObjectiveDirection::Minimize);
    // Not presolved, so the pass meets the conditions as the conversion leaves them. L alone is
    // registered and is therefore collection 0.
    Detection d(x, false, {l}, starts);
    SCOPED_TRACE(d.graph());
    detectMembershipConditions(*d.context);
    std::vector<Membership> found;
    for (const MembershipCondition& m : d.context->membershipConditions) {
      EXPECT_EQ(m.collection, 0u);
      found.push_back({m.kind, d.value(m.binding)});
    }
    expectKindsInOrder(found, k.expected);
  }
}

// Kind 0 demands that `second` directly follows `first` when both are in the list; kind 1 forbids
// it. The order of the two values matters.
struct Succession {
  int kind;
  int first;
  int second;
  friend bool operator==(const Succession&, const Succession&) = default;
};
std::ostream& operator<<(std::ostream& out, const Succession& s) {
  return out << "{kind " << s.kind << ", " << s.first << " then " << s.second << "}";
}

// Each accepted case is some logical form of "if both values are in L, then one does or does not
// directly follow the other". The pass has to read the condition, the order and the sign from all
// of them.
TEST(SchedulingPassesTest, DirectSuccessions) {
  struct Case {
    std::string what;
    std::function<void(Model&, Expr l, Expr other)> write;
    std::vector<Succession> expected;
  };
  // The cases are built before any model exists. The helpers hold a reference to this pointer,
  // which the loop sets before it calls write; calling a helper earlier would dereference null.
  Model* x = nullptr;
  const auto contains = [&x](Expr l, std::int64_t v) { return x->node(op::kContains, {l, x->c(v)}); };
  const auto indexOf = [&x](Expr l, std::int64_t v) { return x->node(op::kIndexOf, {l, x->c(v)}); };
  const auto plus = [&x](Expr e, std::int64_t v) { return x->node(op::kSum, {e, x->c(v)}); };
  const auto n = [&x](std::uint8_t code, const std::vector<Expr>& operands) { return x->node(code, operands); };
  const std::vector<Case> cases = {
      {"or(not contains 2, not contains 5, index_of 5 = index_of 2 + 1)",
       [&](Model& m, Expr l, Expr) {
         // The disjunction holds when either value is missing, so its third part binds just when
         // both are present: 5 then stands one position after 2.
         m.constraint(n(op::kOr, {n(op::kNot, {contains(l, 2)}), n(op::kNot, {contains(l, 5)}),
                                  n(op::kEq, {indexOf(l, 5), plus(indexOf(l, 2), 1)})}));
       },
       {{0, 2, 5}}},
      {"the same with index_of 2 = index_of 5 - 1",
       [&](Model& m, Expr l, Expr) {
         // index_of 2 = index_of 5 - 1 moves the offset to the other value. A negative offset
         // swaps the roles, so the pair is still 2 then 5.
         m.constraint(n(op::kOr, {n(op::kNot, {contains(l, 2)}), n(op::kNot, {contains(l, 5)}),
                                  n(op::kEq, {indexOf(l, 2), plus(indexOf(l, 5), -1)})}));
       },
       {{0, 2, 5}}},
      {"if(and(contains 2, contains 5), index_of 5 != index_of 2 + 1, 1)",
       [&](Model& m, Expr l, Expr) {
         // The constant 1 as the other branch is satisfied whenever a value is missing, so the if
         // is a plain implication; the != in it gives kind 1.
         m.constraint(n(op::kIf, {n(op::kAnd, {contains(l, 2), contains(l, 5)}),
                                  n(op::kNeq, {indexOf(l, 5), plus(indexOf(l, 2), 1)}), m.c(1)}));
       },
       {{1, 2, 5}}},
      {"not(and(contains 3, contains 1, index_of 1 != index_of 3 + 1))",
       [&](Model& m, Expr l, Expr) {
         // Taking the negation inside gives or(not contains 3, not contains 1, index_of 1 =
         // index_of 3 + 1). The != therefore becomes an equality and the record is of kind 0, with
         // 3 first.
         m.constraint(n(op::kNot, {n(op::kAnd, {contains(l, 3), contains(l, 1),
                                                n(op::kNeq, {indexOf(l, 1), plus(indexOf(l, 3), 1)})})}));
       },
       {{0, 3, 1}}},
      {"if(contains 2 + contains 5 >= 2, index_of 5 = index_of 2 + 1, 1)",
       [&](Model& m, Expr l, Expr) {
         // Each contains is 0 or 1, so their sum reaches 2 only when both values are present,
         // which makes it the same condition as the conjunction.
         m.constraint(n(op::kIf, {n(op::kGeq, {n(op::kSum, {contains(l, 2), contains(l, 5)}), m.c(2)}),
                                  n(op::kEq, {indexOf(l, 5), plus(indexOf(l, 2), 1)}), m.c(1)}));
       },
       {{0, 2, 5}}},
      {"the two values in different lists",
       [&](Model& m, Expr l, Expr other) {
         // Positions in two different lists say nothing about neighbours, so no record may appear.
         m.constraint(n(op::kOr, {n(op::kNot, {contains(l, 2)}), n(op::kNot, {contains(other, 5)}),
                                  n(op::kEq, {indexOf(other, 5), plus(indexOf(l, 2), 1)})}));
       },
       {}},
      {"a value equal to the domain size",
       [&](Model& m, Expr l, Expr) {
         // Lists here have the values 0 to 5, so 6 can never be present and has no binding.
         m.constraint(n(op::kOr, {n(op::kNot, {contains(l, 2)}), n(op::kNot, {contains(l, 6)}),
                                  n(op::kEq, {indexOf(l, 6), plus(indexOf(l, 2), 1)})}));
       },
       {}},
      {"kind 0 is recorded first whatever the node order",
       [&](Model& m, Expr l, Expr) {
         // The kind-1 condition is written first, the kind-0 condition second; the records must
         // come out the other way round.
         m.constraint(n(op::kIf, {n(op::kAnd, {contains(l, 0), contains(l, 1)}),
                                  n(op::kNeq, {indexOf(l, 1), plus(indexOf(l, 0), 1)}), m.c(1)}));
         m.constraint(n(op::kOr, {n(op::kNot, {contains(l, 4)}), n(op::kNot, {contains(l, 3)}),
                                  n(op::kEq, {indexOf(l, 3), plus(indexOf(l, 4), 1)})}));
       },
       {{0, 4, 3}, {1, 0, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Model m;
    // Must precede write, whose helpers build in the model x points to.
    x = &m;
    const Expr l = m.list(6), other = m.list(6);
    const Expr f = m.node(op::kArray, {l, other});
    std::vector<Expr> starts;
    for (int v = 0; v < 6; ++v) starts.push_back(m.integer(0, 10));
    k.write(m, l, other);
    m.m.addObjective(m.node(op::kSum, {m.node(op::kCount, {l}), m.node(op::kCount, {other})}),
                    ObjectiveDirection::Minimize);
    (void)f;
    m.m.addObjective(m.node(op::kSum, starts), ObjectiveDirection::Minimize);
    Detection d(m, false, {l}, starts);
    SCOPED_TRACE(d.graph());
    detectSuccessionConditions(*d.context);
    std::vector<Succession> found;
    for (const SuccessionCondition& s : d.context->successionConditions) {
      EXPECT_EQ(s.collection, 0u);
      // A record holds each value twice, directly and through its binding, and the two must agree.
      EXPECT_EQ(d.value(s.firstBinding), int(s.firstValue));
      EXPECT_EQ(d.value(s.secondBinding), int(s.secondValue));
      found.push_back({s.kind, int(s.firstValue), int(s.secondValue)});
    }
    expectKindsInOrder(found, k.expected);
  }
}

}  // namespace scheduling_passes_test
}  // namespace vorlan

namespace vorlan {
namespace scheduling_passes_test {

// Three tasks of durations (2, 3, 4) with integer starts in [0, 20] on one
// list of their 3 values that holds them all, each ending before the next
// starts: for i in range(0, count(L) - 1), s[L[i]] + d[L[i]] <= s[L[i + 1]]
// (or < with `strict`). `families` puts L into that many families.
struct SequencingModel {
  Model x;
  Expr l = 0;
  std::vector<Expr> starts;

  explicit SequencingModel(bool strict, int families = 0) {
    l = x.list(3);
    for (int k = 0; k < 3; ++k) starts.push_back(x.integer(0, 20));
    const Expr s = x.node(op::kArray, starts);
    const Expr d = x.array({2, 3, 4});
    // Fixes the list to all three values. This is what lets the detection prove the group
    // complete.
    x.constraint(x.node(op::kEq, {x.node(op::kCount, {l}), x.c(3)}));
    // The function is created without operands because its body needs the argument i first. Both
    // are attached further down, the argument before the body.
    const Expr f = x.m.createExpression(op::kLambdaFunction);
    const Expr i = x.m.createExpression(op::kArgument);
    const Expr element = x.node(op::kAt, {l, i});
    const Expr next = x.node(op::kAt, {l, x.node(op::kSum, {i, x.c(1)})});
    const Expr end = x.node(op::kSum, {x.node(op::kAt, {s, element}), x.node(op::kAt, {d, element})});
    const Expr body = x.node(strict ? op::kLt : op::kLeq, {end, x.node(op::kAt, {s, next})});
    x.m.addOperand(f, i);
    x.m.addOperand(f, body);
    // The end is exclusive, so i + 1 stays inside the list: with three elements i takes 0 and 1.
    const Expr range = x.node(op::kRange, {x.c(0), x.node(op::kSub, {x.node(op::kCount, {l}), x.c(1)})});
    x.constraint(x.node(op::kAnd, {range, f}));
    // Each round pairs L with a new list of its own, so `families` = 2 puts L into two families
    // that share nothing else.
    for (int k = 0; k < families; ++k) {
      const Expr family = x.node(op::kArray, {l, x.list(3)});
      x.constraint(x.node(op::kDisjoint, {family}));
    }
    std::vector<Expr> ends;
    // Repeats the durations 2, 3, 4 as 2 + k; the objective is the largest end.
    for (int k = 0; k < 3; ++k) ends.push_back(x.node(op::kSum, {starts[std::size_t(k)], x.c(2 + k)}));
    x.m.addObjective(x.node(op::kMax, ends), ObjectiveDirection::Minimize);
  }
};

// The whole detection on the presolved graph: the list precedence becomes
// one sequence structure whose group the count proves complete.
TEST(SchedulingPassesTest, TheDetectionFindsTheSequenceOfAListModel) {
  struct Case {
    std::string what;
    bool strict;
    int families;
    bool detected;
    std::int64_t gap;
  };
  // Strictness shows in the gap. Membership in two families leaves the list without a single
  // owner, so the whole detection must answer false.
  const std::vector<Case> cases = {
      {"end <= next start", false, 0, true, 0},
      {"end < next start", true, 0, true, 1},
      {"the list in one family", false, 1, true, 0},
      {"the list in two families", false, 2, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SequencingModel m(k.strict, k.families);
    // Presolve drops families that constrain nothing: with families the
    // graph is taken as converted.
    const bool presolved = k.families == 0;
    // No lists are registered here: the driver has to find them itself, on the fresh context below
    // and not on the one Detection made.
    Detection d(m.x, presolved, {}, {});
    SCOPED_TRACE(d.graph());
    SchedulingDetectionContext context(d.dag(), 316);
    ASSERT_EQ(detectSchedulingStructure(context), k.detected);
    // After a refusal the context's contents are not specified by this test, so nothing more is
    // read from it.
    if (!k.detected) continue;
    ASSERT_EQ(context.sequenceStructures.size(), 1u);
    const SequenceStructure& s = context.sequenceStructures[0];
    EXPECT_EQ(s.gap, k.gap);
    EXPECT_EQ(context.collections[s.collection].node, d.nodeOf(m.l));
    ASSERT_EQ(s.entries.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v) {
      EXPECT_EQ(s.entries[v].duration, std::int64_t(2 + v));
      const TaskBinding& b = context.bindings[std::size_t(s.entries[v].binding)];
      EXPECT_EQ(b.value, int(v));
      EXPECT_EQ(context.tasks[std::size_t(b.task)].start, d.nodeOf(m.starts[v]));
    }
    // The completeness and size checks below are limited to the presolved models.
    if (!presolved) continue;
    // count(L) = 3 proves the group complete.
    const CollectionGroup& group = context.groupOfCollection(int(s.collection));
    EXPECT_TRUE(group.complete);
    EXPECT_EQ(context.literalCount(), 6u);
    EXPECT_TRUE(context.reformulationAcceptable(100000));
    // The limit is inclusive: 6 literals pass a limit of 6 and fail a limit of 5.
    EXPECT_TRUE(context.reformulationAcceptable(6));
    EXPECT_FALSE(context.reformulationAcceptable(5));
  }
}

}  // namespace scheduling_passes_test
}  // namespace vorlan

namespace vorlan {
namespace scheduling_passes_test {

// Two machines: lists L0 and L1 partition three tasks of durations
// (2, 3, 4), each list ordered as in the one-list model, and task 1 is
// released at r[find(F, 1)] with r = (2, 5). The driver records both
// sequences over the family's group, which the partition proves complete,
// and the task's release on each machine.
TEST(SchedulingPassesTest, TheDetectionRecordsTheWindowsOfATwoMachineModel) {
  Model x;
  const Expr l0 = x.list(3), l1 = x.list(3);
  std::vector<Expr> starts;
  for (int k = 0; k < 3; ++k) starts.push_back(x.integer(0, 20));
  const Expr s = x.node(op::kArray, starts);
  const Expr d = x.array({2, 3, 4});
  const Expr family = x.node(op::kArray, {l0, l1});
  x.constraint(x.node(op::kPartition, {family}));
  // Each list gets its own function and argument, over the same starts and durations.
  for (const Expr l : {l0, l1}) {
    const Expr f = x.m.createExpression(op::kLambdaFunction);
    const Expr i = x.m.createExpression(op::kArgument);
    const Expr element = x.node(op::kAt, {l, i});
    const Expr next = x.node(op::kAt, {l, x.node(op::kSum, {i, x.c(1)})});
    const Expr end = x.node(op::kSum, {x.node(op::kAt, {s, element}), x.node(op::kAt, {d, element})});
    x.m.addOperand(f, i);
    x.m.addOperand(f, x.node(op::kLeq, {end, x.node(op::kAt, {s, next})}));
    const Expr range = x.node(op::kRange, {x.c(0), x.node(op::kSub, {x.node(op::kCount, {l}), x.c(1)})});
    x.constraint(x.node(op::kAnd, {range, f}));
  }
  // Task 1 must start at 2 or later on list 0 and at 5 or later on list 1.
  x.constraint(x.node(op::kGeq, {starts[1], x.node(op::kAt, {x.array({2, 5}), x.node(op::kFind, {family, x.c(1)})})}));
  std::vector<Expr> ends;
  for (int k = 0; k < 3; ++k) ends.push_back(x.node(op::kSum, {starts[std::size_t(k)], x.c(2 + k)}));
  x.m.addObjective(x.node(op::kMax, ends), ObjectiveDirection::Minimize);
  // As in the one-list test, no list is registered in advance. Presolve runs here because
  // completeness has to follow from the partition.
  Detection det(x, true, {}, {});
  SCOPED_TRACE(det.graph());
  SchedulingDetectionContext context(det.dag(), 316);
  ASSERT_TRUE(detectSchedulingStructure(context));
  ASSERT_EQ(context.sequenceStructures.size(), 2u);
  // Collection indices depend on the order in which the driver registers the lists, so they are
  // looked up instead of assumed. -1 means that the list was not registered.
  const int c0 = context.collectionIndexOf(det.nodeOf(l0)), c1 = context.collectionIndexOf(det.nodeOf(l1));
  ASSERT_NE(c0, -1);
  ASSERT_NE(c1, -1);
  const CollectionGroup& group = context.groupOfCollection(c0);
  // Compares addresses: the two lists must refer to one group object, not to two groups with equal
  // contents.
  EXPECT_EQ(&group, &context.groupOfCollection(c1));
  EXPECT_EQ(group.owner, det.nodeOf(family));
  EXPECT_TRUE(group.complete);
  // Three, not six: both lists bind value k to the same task.
  EXPECT_EQ(group.bindings.size(), 3u);
  // Twice the 6 of the one-list model with the same three values.
  EXPECT_EQ(context.literalCount(), 12u);
  ASSERT_EQ(context.taskWindows.size(), 1u);
  const TaskWindow& w = context.taskWindows[0];
  EXPECT_EQ(context.bindings[std::size_t(w.binding)].value, 1);
  EXPECT_EQ(context.tasks[std::size_t(context.bindings[std::size_t(w.binding)].task)].start, det.nodeOf(starts[1]));
  EXPECT_EQ(w.releases, (Bounds{{c0, 2}, {c1, 5}}));
  EXPECT_TRUE(w.deadlines.empty());
}

}  // namespace scheduling_passes_test
}  // namespace vorlan

namespace vorlan {
namespace scheduling_passes_test {

// Oracle: random comparisons of a * start (+ o[c]) with b[c] or a constant,
// in every comparison kind and either orientation, over two collections.
// Every recorded release or deadline must hold exactly for the starts that
// satisfy the comparison on that collection, and a collection the pass
// forbids must admit no start of [0, 20].
TEST(SchedulingPassesTest, TaskWindowsAgreeWithTheirComparisons) {
  std::mt19937 random(20270101);
  // Both ends are included.
  const auto draw = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const std::vector<std::uint8_t> comparisons = {op::kGeq, op::kLeq, op::kGt, op::kLt};
  // Counts bounds, not rounds; a round can add one per collection.
  int recorded = 0;
  for (int round = 0; round < 300; ++round) {
    // Zero is left out, since the start would vanish from the comparison. A negative factor turns
    // the direction: -2 * s >= -5 means s <= 2, a deadline out of a kGeq.
    const int a = std::vector<int>{-3, -2, -1, 1, 2, 3}[std::size_t(draw(0, 5))];
    const bool withOffset = draw(0, 1) == 1, constantBound = draw(0, 3) == 0, reversed = draw(0, 1) == 1;
    const std::uint8_t comparison = comparisons[std::size_t(draw(0, 3))];
    const std::vector<std::int64_t> o = {draw(-4, 6), draw(-4, 6)};
    std::vector<std::int64_t> b = {draw(-2, 30), draw(-2, 30)};
    // A constant bound is the same on both collections; copying it lets `holds` read b[c] in
    // either form.
    if (constantBound) b[1] = b[0];
    std::ostringstream text;
    text << a << " * s" << (withOffset ? " + o[c], o = (" + std::to_string(o[0]) + ", " + std::to_string(o[1]) + ")" : "")
         << (reversed ? " reversed" : "") << " comparison " << int(comparison) << " bound (" << b[0] << ", " << b[1]
         << ")" << (constantBound ? " constant" : "");
    SCOPED_TRACE(text.str());
    Model x;
    const Expr l0 = x.list(2), l1 = x.list(2);
    const Expr f = x.node(op::kArray, {l0, l1});
    x.constraint(x.node(op::kPartition, {f}));
    const Expr s0 = x.integer(0, 20), s1 = x.integer(0, 20);
    const Expr find = x.node(op::kFind, {f, x.c(1)});
    // For a = 1 the bare start is used, so the pass also meets a side without a product.
    Expr side = a == 1 ? s1 : x.node(op::kProd, {x.c(a), s1});
    if (withOffset) side = x.node(op::kSum, {side, x.node(op::kAt, {x.array(o), find})});
    const Expr bound = constantBound ? x.c(b[0]) : x.node(op::kAt, {x.array(b), find});
    // The operands change places while the operator stays, so the meaning changes too: reversed
    // kGeq says bound >= side. `holds` below swaps its sides in the same way.
    x.constraint(x.node(comparison, reversed ? std::vector<Expr>{bound, side} : std::vector<Expr>{side, bound}));
    x.m.addObjective(x.node(op::kSum, {s0, s1}), ObjectiveDirection::Minimize);
    Detection d(x, false, {l0, l1}, {s0, s1});
    const PNode family = d.nodeOf(f);
    // The graph is only converted, so the fact that each value lies in exactly one list is set by
    // hand. Without it the pass records nothing.
    static_cast<CollectionFamilyDomain*>(family.domain())->restrictGlobalOccurrence(family, {1, 1});
    detectTaskWindows(*d.context);
    // Whether start s satisfies the comparison on collection c.
    const auto holds = [&](std::int64_t s, std::size_t c) {
      const std::int64_t lhs = a * s + (withOffset ? o[c] : 0), rhs = b[c];
      const std::int64_t left = reversed ? rhs : lhs, right = reversed ? lhs : rhs;
      switch (comparison) {
        case op::kGeq: return left >= right;
        case op::kLeq: return left <= right;
        case op::kGt: return left > right;
        default: return left < right;
      }
    };
    for (const TaskWindow& w : d.context->taskWindows) {
      for (const auto& [c, release] : w.releases) {
        ++recorded;
        // Demands equality at every s, so a bound that is too loose fails as well as one that is
        // too tight: for 2 * s >= 5, release 3 is right because 2 fails and 3 holds. With these
        // ranges a threshold lies between -35 and 35, so it falls inside the loop.
        for (std::int64_t s = -40; s <= 40; ++s) EXPECT_EQ(holds(s, std::size_t(c)), s >= release) << "s " << s;
      }
      for (const auto& [c, deadline] : w.deadlines) {
        ++recorded;
        for (std::int64_t s = -40; s <= 40; ++s) EXPECT_EQ(holds(s, std::size_t(c)), s <= deadline) << "s " << s;
      }
    }
    // Only starts in [0, 20] matter for a forbidden collection, as the decision takes no others.
    // The reverse, that a collection without any start is forbidden, is not checked.
    for (const MembershipCondition& m : d.context->membershipConditions)
      for (std::int64_t s = 0; s <= 20; ++s) EXPECT_FALSE(holds(s, m.collection)) << "s " << s;
  }
  // Most comparisons are recognised.
  EXPECT_GT(recorded, 300);
}

}  // namespace scheduling_passes_test
}  // namespace vorlan
