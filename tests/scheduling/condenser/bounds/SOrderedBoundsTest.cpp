/*
 * Builds small graphs in which three present tasks are read through the first or last position of
 * a list, runs the condenser on them and checks which bound nodes come out. Sequence supplies the
 * expressions; SequenceRun runs the condenser, asks for one interval variable per task and list
 * value, registers them as a sequence and calls the detection passes, in that order. The tests
 * then compare the posted nodes, the condensed marks and the ranges left on those variables. Graph
 * edits such as fixing the list's size or clearing a failable flag come before SequenceRun is
 * constructed, because its constructor does the work.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/bounds/SOrderedBounds.h"

namespace vorlan {
namespace sordered_bounds_test {

using condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

// Stand for an open side. The range checks below ask for an exact end only where the expected
// value differs from these.
constexpr std::int64_t kPlusInf = kIntPlusInfinity;
constexpr std::int64_t kMinusInf = kIntMinusInfinity;

// Three present tasks T[0..2] ordered by the list L over {0, 1, 2}.
struct Sequence : LiteralGraph {
  // The members are initialised in declaration order, so the tasks exist before the array that
  // takes them as operands.
  PNode list = collection(kind::kList, 3);
  std::vector<PNode> tasks = {presentInterval(), presentInterval(), presentInterval()};
  PNode array = node(kind::kIntervalArray, subvalue::kInt, tasks);
  // An integer without a fixed value, for the cases where a task's bound is compared with
  // something other than a constant.
  PNode y = dag.addNode(kind::kInteger, subvalue::kInt);

  Sequence() { y.setFailable(false); }

  PNode count() { return integer(kind::kCount, {list}); }
  // The third argument is the constant term of the sum: a list of 3 elements gives 3 - 1 = 2, an
  // empty one gives -1, which is no position at all.
  PNode lastIndex() { return integer(kind::kSum, {count()}, -1.0); }
  // The value found at a position is itself an index into the array, so a task is reached in two
  // steps: position to value, then value to T[value].
  PNode read(PNode position) { return integer(kind::kAt, {list, position}); }
  PNode firstRead() { return read(constant(0)); }
  PNode lastRead() { return read(lastIndex()); }
  PNode task(PNode index) { return node(kind::kAtInterval, subvalue::kInt, {array, index}); }
  PNode startOf(PNode index) { return integer(kind::kStart, {task(index)}); }
  PNode endOf(PNode index) { return integer(kind::kEnd, {task(index)}); }
  PNode cmp(NodeKind k, PNode a, PNode b) { return boolean(k, {a, b}); }
  PNode nonEmpty() { return cmp(kind::kGt, count(), constant(0)); }
  PNode empty() { return cmp(kind::kEq, count(), constant(0)); }
  // The else branch is the constant 1, so an empty list satisfies the constraint and c counts only
  // when there is a first and last element.
  PNode guarded(PNode c) { return constraint(boolean(kind::kIf, {nonEmpty(), c, constant(1)})); }
  // The same meaning with the test negated and the branches swapped, to check that both spellings
  // are recognised.
  PNode guardedByEmpty(PNode c) { return constraint(boolean(kind::kIf, {empty(), constant(1), c})); }
  // Narrows the size in the list's domain to exactly s. It has to happen before the condenser
  // runs, which is when the size decides whether a constant position is the last one. The
  // reference cast throws if the domain is of another type.
  void fixSize(double s) { dynamic_cast<DecisionCollectionDomain&>(*list.domain()).restrictCount(list, {s, s}); }
};

// Runs the condenser, registers the sequence group of L over the
// membership copies of its tasks (what the disjunctive recogniser does for
// a no-overlap over L), then runs the three passes.
struct SequenceRun {
  SCondenser condenser;
  // Indices into condenser.intervalVars, one per list value in the order 0, 1, 2. Stays empty when
  // no group is asked for.
  std::vector<std::uint32_t> copies;

  // EXPECT is used because the ASSERT macros return from the function and cannot be used in a
  // constructor. With group false the object stops after the plain run and leaves it to the test
  // to register a sequence.
  SequenceRun(Sequence& s, bool group = true) : condenser(s.dag, {}) {
    EXPECT_TRUE(condenser.run());
    if (!group) return;
    // Value i of the list selects T[i], so the copy for value i is keyed by task i, the list and
    // i.
    for (std::int32_t i = 0; i < 3; ++i) copies.push_back(condenser.intervalVarOf(VarKey(s.tasks[i], s.list, i)));
    // The group must be registered before the two passes below, which find nothing for a list
    // without one.
    condenser.addSequence(s.list, copies);
    condenser.detectOrderedIntervalBounds();
    condenser.detectOrderedIntervalBoundExprs();
  }
  // Collects the condenser's nodes of type T in the order they were added; the tests rely on that
  // order when they index the result. The pointers are borrowed from the condenser and are valid
  // only as long as this run.
  template <class T>
  std::vector<const T*> nodes() const {
    std::vector<const T*> out;
    for (const auto& n : condenser.cpNodes) {
      if (const auto* t = dynamic_cast<const T*>(n.get())) out.push_back(t);
    }
    return out;
  }
};

TEST(SOrderedBoundsTest, FirstAndLastBoundForms) {
  struct Case {
    const char* name;
    std::function<PNode(Sequence&)> build;
    // True when exactly one bound node is expected and the root is marked condensed; the fields
    // after it are then compared with that node.
    bool accepted;
    // Bit 0 selects the end rather than the start, bit 1 the last element rather than the first: 0
    // is the first start, 2 the last start, 3 the last end.
    std::uint8_t mode;
    // As the cases show, 0 is <=, 1 is <, 2 is >=, 3 is > and 4 is =, seen with the task's bound
    // on the left: 5 <= start is expected as 2.
    std::uint8_t comparison;
    // True when the bound also went into the range of every copy, false when only the node carries
    // it.
    bool applied;
    // The constant of a sum around the bound, moved to the other side of the comparison and so
    // with its sign changed.
    std::int64_t offset;
    // The start (mode bit 0 clear) or end range every copy gets when applied.
    std::int64_t lo, hi;
  };
  // A lower bound on the first task or an upper bound on the last one holds for every task of the
  // sequence, so it can be applied to all copies. The opposite sides, such as first start <= 5,
  // speak of one task only and are not applied. Strict integer bounds move by one: > 5 gives 6, <
  // 100 gives 99.
  const std::vector<Case> cases = {
      {"if(count(L) > 0, start(T[L[0]]) >= 5, 1)",
       [](Sequence& s) { return s.guarded(s.cmp(kind::kGeq, s.startOf(s.firstRead()), s.constant(5))); }, true, 0, 2,
       true, 0, 5, kPlusInf},
      {"if(count(L) > 0, 5 <= start(T[L[0]]), 1)",
       [](Sequence& s) { return s.guarded(s.cmp(kind::kLeq, s.constant(5), s.startOf(s.firstRead()))); }, true, 0, 2,
       true, 0, 5, kPlusInf},
      {"if(count(L) > 0, start(T[L[0]]) > 5, 1)",
       [](Sequence& s) { return s.guarded(s.cmp(kind::kGt, s.startOf(s.firstRead()), s.constant(5))); }, true, 0, 3,
       true, 0, 6, kPlusInf},
      {"if(count(L) == 0, 1, end(T[L[count(L) - 1]]) <= 100)",
       [](Sequence& s) { return s.guardedByEmpty(s.cmp(kind::kLeq, s.endOf(s.lastRead()), s.constant(100))); }, true,
       3, 0, true, 0, kMinusInf, 100},
      {"if(count(L) == 0, 1, end(T[L[count(L) - 1]]) < 100)",
       [](Sequence& s) { return s.guardedByEmpty(s.cmp(kind::kLt, s.endOf(s.lastRead()), s.constant(100))); }, true,
       3, 1, true, 0, kMinusInf, 99},
      {"if(count(L) >= 1, end(T[L[count(L) - 1]]) + 3 <= 100, 1)",
       [](Sequence& s) {
         // end + 3 <= 100 is end <= 97: the node keeps offset -3 and the copies get 97 as their
         // upper end.
         const PNode c = s.cmp(kind::kLeq, s.integer(kind::kSum, {s.endOf(s.lastRead())}, 3.0), s.constant(100));
         // count >= 1 says the same as count > 0 for an integer count, so this guard must be
         // accepted too.
         return s.constraint(s.boolean(kind::kIf, {s.cmp(kind::kGeq, s.count(), s.constant(1)), c, s.constant(1)}));
       },
       true, 3, 0, true, -3, kMinusInf, 97},
      {"if(count(L) > 0, start(T[L[0]]) > -inf, 1): a strict bound on an infinity is not shifted",
       [](Sequence& s) {
         const PNode minusInf = s.constant(0);
         // The value lies far below the 64-bit range and is expected to count as minus infinity.
         // Adding one for the strict comparison would turn an open side into a finite bound.
         s.dag.setValue(minusInf.index, -1e300);
         return s.guarded(s.cmp(kind::kGt, s.startOf(s.firstRead()), minusInf));
       },
       true, 0, 3, true, 0, kMinusInf, kPlusInf},
      {"if(count(L) > 0, start(T[L[0]]) <= 5, 1): to the engine",
       [](Sequence& s) { return s.guarded(s.cmp(kind::kLeq, s.startOf(s.firstRead()), s.constant(5))); }, true, 0, 0,
       false, 0, 0, 0},
      {"if(count(L) > 0, start(T[L[0]]) + 2 = y, 1): offset -2",
       [](Sequence& s) {
         // start + 2 = y means start = y - 2. Since y is not a constant there is nothing to write
         // into the copies, so applied is false.
         return s.guarded(s.cmp(kind::kEq, s.integer(kind::kSum, {s.startOf(s.firstRead())}, 2.0), s.y));
       },
       true, 0, 4, false, -2, 0, 0},
      {"if(count(L) > 0, end(T[L[count(L) - 1]]) >= y, 1)",
       [](Sequence& s) { return s.guarded(s.cmp(kind::kGeq, s.endOf(s.lastRead()), s.y)); }, true, 3, 2, false, 0, 0,
       0},
      {"if(count(L) > 0, start(T[L[2]]) <= 40, 1) on a list of fixed size 3: the last element",
       [](Sequence& s) {
         // With exactly 3 elements, position 2 is the last one, hence mode 2. In the next case the
         // size may vary and position 2 need not be the last, so the same constraint is declined.
         s.fixSize(3);
         return s.guarded(s.cmp(kind::kLeq, s.startOf(s.read(s.constant(2))), s.constant(40)));
       },
       true, 2, 0, true, 0, kMinusInf, 40},
      {"if(count(L) > 0, start(T[L[2]]) <= 40, 1) on a list of variable size: nothing",
       [](Sequence& s) { return s.guarded(s.cmp(kind::kLeq, s.startOf(s.read(s.constant(2))), s.constant(40))); }, false,
       0, 0, false, 0, 0, 0},
      {"if(count(L) > 1, ...): not a non-empty test",
       [](Sequence& s) {
         // A list of one element would make this guard false and leave its first start free, so
         // the bound does not hold for every non-empty list.
         const PNode c = s.cmp(kind::kGeq, s.startOf(s.firstRead()), s.constant(5));
         return s.constraint(s.boolean(kind::kIf, {s.cmp(kind::kGt, s.count(), s.constant(1)), c, s.constant(1)}));
       },
       false, 0, 0, false, 0, 0, 0},
      {"start(T[L[0]]) >= 5 unguarded, on a read that never fails (the list is never empty)",
       [](Sequence& s) {
         const PNode e = s.startOf(s.firstRead());
         // A start that cannot fail means L[0] exists, which replaces the guard. The next case
         // leaves the flag alone and is declined.
         e.setFailable(false);
         return s.constraint(s.cmp(kind::kGeq, e, s.constant(5)));
       },
       true, 0, 2, true, 0, 5, kPlusInf},
      {"start(T[L[0]]) >= 5 unguarded on a read that may fail: not a sequence bound",
       [](Sequence& s) { return s.constraint(s.cmp(kind::kGeq, s.startOf(s.firstRead()), s.constant(5))); }, false, 0,
       0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence s;
    const PNode root = c.build(s);
    // The constraint has to be in the graph by now, since the condenser reads it during this
    // construction.
    SequenceRun run(s);
    const auto nodes = run.nodes<CPNodeOrderedIntervalsBoundCt>();
    ASSERT_EQ(nodes.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(run.condenser.isCondensed(root), c.accepted);
    if (!c.accepted) continue;
    const CPNodeOrderedIntervalsBoundCt& n = *nodes[0];
    // Only one sequence is registered per run, so its group has index 0.
    EXPECT_EQ(n.group, 0u);
    EXPECT_EQ(static_cast<int>(n.mode), static_cast<int>(c.mode));
    EXPECT_EQ(static_cast<int>(n.comparison), static_cast<int>(c.comparison));
    EXPECT_EQ(n.applied, c.applied);
    EXPECT_EQ(n.offset, c.offset);
    // Y first, then the three tasks and the list.
    ASSERT_EQ(n.read.size(), 5u);
    EXPECT_EQ(n.read[1], s.tasks[0]);
    EXPECT_EQ(n.read[4], s.list);
    for (const std::uint32_t v : run.copies) {
      const SCondenser::IntervalVar& var = run.condenser.intervalVars[v];
      // The same mode bit that names the task's bound tells which range of the copy to look at.
      const Int64Interval& range = (c.mode & kSequenceBoundEnd) != 0 ? var.end : var.start;
      if (c.applied) {
        EXPECT_GE(range.lo, c.lo);
        EXPECT_LE(range.hi, c.hi);
        // The two inequalities above would also pass for a tighter range; a finite expected end
        // has to match exactly.
        if (c.lo != kMinusInf) {
          EXPECT_EQ(range.lo, c.lo);
        }
        if (c.hi != kPlusInf) {
          EXPECT_EQ(range.hi, c.hi);
        }
      }
    }
  }
}

// Without a sequence group, or with a group over other variables, nothing.
TEST(SOrderedBoundsTest, OnlyTheListsGroupIsUsed) {
  {
    Sequence s;
    s.guarded(s.cmp(kind::kGeq, s.startOf(s.firstRead()), s.constant(5)));
    // Neither the copies nor a sequence are created here, so the pass called next has no group for
    // L.
    SequenceRun run(s, false);
    run.condenser.detectOrderedIntervalBounds();
    EXPECT_TRUE(run.nodes<CPNodeOrderedIntervalsBoundCt>().empty());
  }
  {
    Sequence s;
    s.guarded(s.cmp(kind::kGeq, s.startOf(s.firstRead()), s.constant(5)));
    SequenceRun run(s, false);
    // The plain variables, not the membership copies.
    std::vector<std::uint32_t> plain;
    for (const PNode t : s.tasks) plain.push_back(run.condenser.intervalVarOf(VarKey(t)));
    // The results are dropped on purpose: the copies are requested too, so that the refusal comes
    // from what the group contains and not from their absence.
    for (std::int32_t i = 0; i < 3; ++i) run.condenser.intervalVarOf(VarKey(s.tasks[i], s.list, i));
    run.condenser.addSequence(s.list, plain);
    run.condenser.detectOrderedIntervalBounds();
    EXPECT_TRUE(run.nodes<CPNodeOrderedIntervalsBoundCt>().empty());
  }
}

// Values rather than constraints: the start or end of the first or last task, and the first or
// last value of the list itself. Each is expected to give a node that defines the expression, with
// a default for the empty list where an if supplies one.
TEST(SOrderedBoundsTest, BoundExpressions) {
  {
    Sequence s;
    const PNode plain = s.startOf(s.firstRead());
    // This read has no if around it and so no default; it qualifies because it is marked as never
    // failing.
    plain.setFailable(false);
    const PNode withDefault = s.integer(kind::kIf, {s.nonEmpty(), s.endOf(s.lastRead()), s.constant(-1)});
    // Reads the list value and not a task through it, so it belongs to the list bound nodes
    // instead of the interval ones.
    const PNode firstValue = s.integer(kind::kIf, {s.nonEmpty(), s.firstRead(), s.constant(-1)});
    // Here the default is the then branch, since the test is for emptiness: 7 is expected as the
    // default and the last value as the expression.
    const PNode lastValue = s.integer(kind::kIf, {s.empty(), s.constant(7), s.lastRead()});
    SequenceRun run(s);
    run.condenser.detectListBoundExprs();
    const auto exprs = run.nodes<CPNodeOrderedIntervalsBoundExpr>();
    ASSERT_EQ(exprs.size(), 2u);
    EXPECT_EQ(exprs[0]->defined, std::vector<PNode>{plain});
    EXPECT_FALSE(exprs[0]->hasDefault);
    EXPECT_EQ(static_cast<int>(exprs[0]->mode), 0);
    EXPECT_EQ(exprs[1]->defined, std::vector<PNode>{withDefault});
    EXPECT_TRUE(exprs[1]->hasDefault);
    EXPECT_EQ(exprs[1]->defaultValue, -1);
    EXPECT_EQ(static_cast<int>(exprs[1]->mode), 3);
    // Unlike an accepted bound constraint, an expression that gets a node is not marked condensed.
    EXPECT_FALSE(run.condenser.isCondensed(plain));

    const auto lists = run.nodes<CPNodeListBoundExpr>();
    // The run's own pass found them once; the second call again.
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0]->defined, std::vector<PNode>{firstValue});
    EXPECT_FALSE(lists[0]->isLast);
    EXPECT_EQ(lists[0]->defaultValue, -1);
    EXPECT_EQ(lists[1]->defined, std::vector<PNode>{lastValue});
    EXPECT_TRUE(lists[1]->isLast);
    EXPECT_EQ(lists[1]->defaultValue, 7);
    // listVar is an index into the condenser's listVars, whose entry leads back to the list's
    // node.
    EXPECT_EQ(run.condenser.listVars[lists[0]->listVar].node, s.list);
    EXPECT_EQ(lists[0]->read, std::vector<PNode>{s.list});
  }
}

// The read T[L[0]] or T[L[count(L) - 1]] whose domain the presolve
// narrowed after dropping the comparisons: the bounds on the domains' side
// go into every task, the others become constant bounds on the sequence.
TEST(SOrderedBoundsTest, NarrowedReadsOfTheFirstAndLastTasks) {
  struct Case {
    const char* name;
    bool last;
    // The domains given to the read itself before the condenser runs; no constraint is added to
    // the graph in this test.
    DoubleInterval start, end, length;
    bool accepted;
    // The start and end ranges every copy gets.
    Int64Interval starts, ends;
    // (mode, comparison, constant) of the posted bounds.
    std::vector<std::tuple<int, int, std::int64_t>> posted;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // In the first case no task starts before the first one, so start >= 2 and end >= 5 reach every
  // copy, while 6 and 9 become posted <= bounds. For the last task the sides swap: 15 and 20 reach
  // every copy, while 0 and 4 are posted as >=. A length of exactly 3 is neither a start nor an
  // end bound, so that read is left as it is.
  const std::vector<Case> cases = {
      {"first: start in [2, 6], end in [5, 9]", false, {2, 6}, {5, 9}, {0, inf}, true, {2, kPlusInf}, {5, kPlusInf},
       {{0, 0, 6}, {1, 0, 9}}},
      {"last: start in [0, 15], end in [4, 20]", true, {0, 15}, {4, 20}, {0, inf}, true, {kMinusInf, 15},
       {kMinusInf, 20}, {{2, 2, 0}, {3, 2, 4}}},
      {"first, with a length narrower than the tasks'", false, {2, 6}, {5, 9}, {3, 3}, false, {kMinusInf, kPlusInf},
       {kMinusInf, kPlusInf}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence s;
    const PNode read = s.task(c.last ? s.lastRead() : s.firstRead());
    // A read that cannot fail implies a non-empty list, as with the unguarded bound in the first
    // test.
    read.setFailable(false);
    auto& domain = dynamic_cast<IntervalDomain&>(*read.domain());
    domain.requirePresent(read);
    domain.restrictStart(read, c.start);
    domain.restrictEnd(read, c.end);
    domain.restrictLength(read, c.length);
    SequenceRun run(s);
    const auto nodes = run.nodes<CPNodeOrderedIntervalsBoundCt>();
    // The mark is checked on the read node, because its narrowed domain is the only place where
    // these bounds are written.
    EXPECT_EQ(run.condenser.isCondensed(read), c.accepted);
    ASSERT_EQ(nodes.size(), c.posted.size());
    // The order matters: the bound on the start is expected before the one on the end.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      EXPECT_EQ(static_cast<int>(nodes[k]->mode), std::get<0>(c.posted[k]));
      EXPECT_EQ(static_cast<int>(nodes[k]->comparison), std::get<1>(c.posted[k]));
      EXPECT_EQ(nodes[k]->constant, std::get<2>(c.posted[k]));
      // The bound is held in constant, so there is no compared expression, and applied is false
      // because these are the sides that do not hold for every task.
      EXPECT_TRUE(nodes[k]->compared.isEmpty());
      EXPECT_FALSE(nodes[k]->applied);
    }
    for (const std::uint32_t v : run.copies) {
      const SCondenser::IntervalVar& var = run.condenser.intervalVars[v];
      if (c.starts.lo != kMinusInf) {
        EXPECT_EQ(var.start.lo, c.starts.lo);
      }
      if (c.starts.hi != kPlusInf) {
        EXPECT_EQ(var.start.hi, c.starts.hi);
      }
      if (c.ends.lo != kMinusInf) {
        EXPECT_EQ(var.end.lo, c.ends.lo);
      }
      if (c.ends.hi != kPlusInf) {
        EXPECT_EQ(var.end.hi, c.ends.hi);
      }
    }
  }
}

}  // namespace sordered_bounds_test
}  // namespace vorlan
