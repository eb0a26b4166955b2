// The list precedence check of the scheduling detection: which ranges and
// positions along a list make a sequence, the gap from the comparison and
// the constant after the end, the durations and ends of each way of writing
// the end, the transition matrix lowered by its smallest entry, a transition
// that does not evaluate dropping the match, and the lists the check
// refuses to register.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingDetectionContext.h"
#include "presolve/scheduling/SchedulingTestGraph.h"

namespace vorlan {
namespace scheduling_list_precedences_test {

using namespace kind;
using scheduling_test::Graph;
using Values = std::vector<std::int64_t>;
using Matrix = std::vector<Values>;

// Three tasks with start decisions s and durations d = (2, 3, 4), and a
// constraint for i in range(S, Z): lhs(L[i + o1]) <cmp> s[L[i + o2]].
struct Model {
  // Members are initialised in declaration order, so g must stay first: the constructor and the
  // initialisers of s, starts and durations all create their nodes in it.
  Graph g;
  PNode l;
  std::vector<PNode> s = g.vars(3);
  PNode starts = g.array(s);
  PNode durations = g.constArray({2, 3, 4});

  // fullList gives the list whose size is fixed to its 3 values, list the one whose size is free.
  // The range tests need both, since a constant range end is accepted on the fixed list alone.
  explicit Model(bool fixedSize = false) : l(fixedSize ? g.fullList(3) : g.list(3)) {}

  // Offset 0 gives the argument itself instead of a sum i + 0, so the list is then read directly
  // at i. Any other offset, negative ones included, becomes the constant of a one-term sum.
  PNode position(PNode i, std::int64_t o) { return o == 0 ? i : g.sum({i}, o); }

  // lhs(first element, next element).
  using Lhs = std::function<PNode(Model&, PNode, PNode)>;
  // Builds the constraint and returns its node. Elements a and b stand at positions i + o1 and i +
  // o2; lhs writes the end of a, and right is the start of b. For kGeq and kGt the operands change
  // sides, so s' >= end says the same as end <= s' and a case changes the writing without changing
  // the direction.
  PNode post(PNode rangeStart, PNode rangeEnd, std::int64_t o1, std::int64_t o2, NodeKind comparison, const Lhs& lhs,
             PNode list = PNode{}) {
    // An empty node stands for the model's own list l, so most callers can leave the argument out.
    if (list.isEmpty()) list = l;
    // A fresh argument per call, so that two constraints posted on the same graph do not share
    // their function variable.
    const PNode i = g.arg();
    const PNode a = g.at(list, position(i, o1));
    const PNode b = g.at(list, position(i, o2));
    const PNode left = lhs(*this, a, b);
    const PNode right = g.at(starts, b);
    const bool reversed = comparison == kGeq || comparison == kGt;
    const PNode before = reversed ? g.cmp(comparison, right, left) : g.cmp(comparison, left, right);
    return g.forAll(g.range(rangeStart, rangeEnd), g.function(i, before));
  }
  // The accepted shape the later tests build on. The range's end is exclusive: with three elements
  // in the list, i takes 0 and 1, which gives the pairs (0, 1) and (1, 2), and position i + 1
  // stays inside the list.
  PNode postCountMinusOne(NodeKind comparison, const Lhs& lhs, PNode list = PNode{}) {
    return post(g.c(0), g.sum({g.count(list.isEmpty() ? l : list)}, -1), 0, 1, comparison, lhs, list);
  }
};

// The next element stays unnamed because neither the start nor the duration depends on it; the
// transition terms further down read both elements.
Model::Lhs startPlusDuration() {
  return [](Model& m, PNode a, PNode) { return m.g.sum({m.g.at(m.starts, a), m.g.at(m.durations, a)}); };
}

// Entries of an accepted structure stand in value order, so the result compares directly with
// durations listed per value.
Values durationsOf(const SequenceStructure& s) {
  Values out;
  for (const SequenceEntry& e : s.entries) out.push_back(e.duration);
  return out;
}

TEST(SchedulingListPrecedencesTest, RangesAndPositionsCoveringEveryPairOfNeighbours) {
  struct Case {
    std::string name;
    bool fixedSize;
    std::int64_t rangeStart;
    // 'm': count(L) - 1, 'c': count(L), else the constant.
    char endForm;
    std::int64_t endConstant;
    std::int64_t o1, o2;
    bool accepted;
  };
  // range(0, count(L)) with i + 1 would read position count(L); i + 2 compares elements two apart;
  // starting at 1 with i and i + 1 leaves out the pair (0, 1). On the list fixed to 3, the
  // constant 2 equals count(L) - 1 and 3 reads one position too far. With a free size, 2 fits
  // three elements but not fewer.
  const std::vector<Case> cases = {
      {"range(0, count(L) - 1) with i and i + 1", false, 0, 'm', 0, 0, 1, true},
      {"range(1, count(L)) with i - 1 and i", false, 1, 'c', 0, -1, 0, true},
      {"range(0, count(L)) with i and i + 1", false, 0, 'c', 0, 0, 1, false},
      {"range(0, count(L) - 1) with i and i + 2", false, 0, 'm', 0, 0, 2, false},
      {"range(1, count(L) - 1) with i and i + 1", false, 1, 'm', 0, 0, 1, false},
      {"range(0, 2) on a list of size fixed to 3", true, 0, 'k', 2, 0, 1, true},
      {"range(0, 2) on a list whose size is free", false, 0, 'k', 2, 0, 1, false},
      {"range(0, 3) on a list of size fixed to 3", true, 0, 'k', 3, 0, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Model m(k.fixedSize);
    PNode end;
    if (k.endForm == 'm') end = m.g.sum({m.g.count(m.l)}, -1);
    else if (k.endForm == 'c') end = m.g.count(m.l);
    else end = m.g.c(k.endConstant);
    m.post(m.g.c(k.rangeStart), end, k.o1, k.o2, kLeq, startPlusDuration());
    SchedulingDetectionContext context(m.g.dag, 100);
    // The check returns true for the forms it does not accept as well: an unrecognised shape is
    // not a refusal and shows in the empty sequenceStructures instead.
    ASSERT_TRUE(detectListPrecedences(context));
    // ASSERT rather than EXPECT, because the code below reads element 0. When it fails it leaves
    // the whole test, so the remaining cases do not run.
    ASSERT_EQ(context.sequenceStructures.size(), k.accepted ? 1u : 0u);
    if (!k.accepted) continue;
    const SequenceStructure& s = context.sequenceStructures[0];
    EXPECT_EQ(s.gap, 0);
    EXPECT_EQ(durationsOf(s), (Values{2, 3, 4}));
    const GroupedCollection& c = context.collections[s.collection];
    EXPECT_EQ(c.node, m.l);
    EXPECT_EQ(c.kind, kSequenceCollection);
    for (std::size_t v = 0; v < 3; ++v) {
      // An entry names a binding, and the binding names a value and a task. Entry v must lead to
      // value v and to the task that starts at s[v].
      const TaskBinding& b = context.bindings[std::size_t(s.entries[v].binding)];
      EXPECT_EQ(b.value, int(v));
      EXPECT_EQ(context.tasks[std::size_t(b.task)].start, m.s[v]);
      // The end is written as s + d, which is no decision of its own, so the task has no end node
      // and its length is kept in the entry's duration.
      EXPECT_TRUE(context.tasks[std::size_t(b.task)].end.isEmpty());
      EXPECT_TRUE(s.entries[v].transitions.empty());
    }
  }
}

// Every case uses the same range and positions, so differences in gap, durations and ends come
// from how the end and the comparison are written.
TEST(SchedulingListPrecedencesTest, TheEndsWritingsGiveDurationsEndsAndGaps) {
  struct Case {
    std::string name;
    NodeKind comparison;
    // ends is an output: a case whose end is a decision creates those decisions while the
    // constraint is being posted and hands them back for the final comparison.
    std::function<PNode(Model&, PNode, PNode, std::vector<PNode>& ends)> lhs;
    std::int64_t gap;
    Values durations;
    bool endNodes;  // the tasks have the end decisions
  };
  // A strict comparison adds 1 to the gap, as s + d < s' is s + d + 1 <= s' over integers. A
  // constant beside the end goes there too: s + 3 <= s' yields gap 3 with zero durations, and e +
  // 1 <= s' yields gap 1.
  const std::vector<Case> cases = {
      {"s + d <= s'", kLeq, [](Model& m, PNode a, PNode b, std::vector<PNode>&) { return startPlusDuration()(m, a, b); },
       0, {2, 3, 4}, false},
      {"s + d < s'", kLt, [](Model& m, PNode a, PNode b, std::vector<PNode>&) { return startPlusDuration()(m, a, b); },
       1, {2, 3, 4}, false},
      {"s' >= s + d", kGeq, [](Model& m, PNode a, PNode b, std::vector<PNode>&) { return startPlusDuration()(m, a, b); },
       0, {2, 3, 4}, false},
      {"s' > s + d", kGt, [](Model& m, PNode a, PNode b, std::vector<PNode>&) { return startPlusDuration()(m, a, b); },
       1, {2, 3, 4}, false},
      {"d + s <= s'", kLeq,
       [](Model& m, PNode a, PNode, std::vector<PNode>&) {
         return m.g.sum({m.g.at(m.durations, a), m.g.at(m.starts, a)});
       },
       0, {2, 3, 4}, false},
      {"s + 3 <= s'", kLeq,
       [](Model& m, PNode a, PNode, std::vector<PNode>&) { return m.g.sum({m.g.at(m.starts, a)}, 3); }, 3, {0, 0, 0},
       false},
      {"e <= s' with end decisions", kLeq,
       [](Model& m, PNode a, PNode, std::vector<PNode>& ends) {
         ends = m.g.vars(3);
         return m.g.at(m.g.array(ends), a);
       },
       0, {0, 0, 0}, true},
      {"e + 1 <= s' with end decisions", kLeq,
       [](Model& m, PNode a, PNode, std::vector<PNode>& ends) {
         ends = m.g.vars(3);
         return m.g.sum({m.g.at(m.g.array(ends), a)}, 1);
       },
       1, {0, 0, 0}, true},
      {"e <= s' with e the array of s + (5, 6, 7)", kLeq,
       [](Model& m, PNode a, PNode, std::vector<PNode>&) {
         // The model's own durations (2, 3, 4) take no part in this constraint. The expected ones
         // must be read from the array, one constant per element: s[1] + 6 gives value 1 the
         // duration 6.
         return m.g.at(m.g.array({m.g.sum({m.s[0]}, 5), m.g.sum({m.s[1]}, 6), m.g.sum({m.s[2]}, 7)}), a);
       },
       0, {5, 6, 7}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Model m;
    std::vector<PNode> ends;
    // post expects a function of three parameters; this wrapper supplies the fourth by reference,
    // so what a case assigns to ends is still there after the call.
    m.postCountMinusOne(k.comparison, [&](Model& model, PNode a, PNode b) { return k.lhs(model, a, b, ends); });
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectListPrecedences(context));
    ASSERT_EQ(context.sequenceStructures.size(), 1u);
    const SequenceStructure& s = context.sequenceStructures[0];
    EXPECT_EQ(s.gap, k.gap);
    EXPECT_EQ(durationsOf(s), k.durations);
    for (std::size_t v = 0; v < 3; ++v) {
      const DetectedTask& task = context.tasks[std::size_t(context.bindings[std::size_t(s.entries[v].binding)].task)];
      EXPECT_EQ(task.start, m.s[v]);
      // ends has elements just in the cases that create end decisions, so it is indexed under
      // endNodes alone; in the others the task's end must be the empty node.
      EXPECT_EQ(task.end, k.endNodes ? ends[v] : PNode{});
    }
  }
}

// The end carries a third term here. Its smallest entry moves into the gap and each entry keeps
// the remainder, so gap plus transitions[w] of entry v gives back the time from v to w.
TEST(SchedulingListPrecedencesTest, TransitionMatricesAreLoweredByTheirSmallestEntry) {
  struct Case {
    std::string name;
    // The transition term of elements a and b.
    std::function<PNode(Model&, PNode, PNode)> transition;
    bool accepted;
    std::int64_t gap;
    Matrix matrix;
  };
  // In the first matrix the 2s stand on the diagonal and the smallest entry off it is 3, so the
  // gap of 2 shows that the diagonal takes part in the minimum. Row 0 goes from (2, 5, 3) to (0,
  // 3, 1).
  const std::vector<Case> cases = {
      {"T[L[i]][L[i + 1]] whose smallest entry is 2",
       [](Model& m, PNode a, PNode b) { return m.g.at(m.g.matrix({{2, 5, 3}, {4, 2, 6}, {3, 7, 2}}), a, b); }, true, 2,
       {{0, 3, 1}, {2, 0, 4}, {1, 5, 0}}},
      {"T[L[i]][L[i + 1]] with a zero entry",
       [](Model& m, PNode a, PNode b) { return m.g.at(m.g.matrix({{0, 5, 3}, {4, 0, 6}, {3, 7, 1}}), a, b); }, true, 0,
       {{0, 5, 3}, {4, 0, 6}, {3, 7, 1}}},
      {"T[type[L[i]]][type[L[i + 1]]] with type = (1, 0, 1)",
       [](Model& m, PNode a, PNode b) {
         // The expected rows are per element, not per type. Elements 0 and 2 share type 1, so both
         // get T[1][1], T[1][0], T[1][1] = 3, 5, 3, which lowered by 2 is 1, 3, 1.
         const PNode type = m.g.constArray({1, 0, 1});
         return m.g.at(m.g.matrix({{2, 4}, {5, 3}}), m.g.at(type, a), m.g.at(type, b));
       },
       true, 2, {{1, 3, 1}, {2, 0, 2}, {1, 3, 1}}},
      {"T[type[L[i]]][type[L[i + 1]]] with a type array of constants",
       [](Model& m, PNode a, PNode b) {
         const PNode type = m.g.array({m.g.c(1), m.g.c(0), m.g.c(1)});
         return m.g.at(m.g.matrix({{2, 4}, {5, 3}}), m.g.at(type, a), m.g.at(type, b));
       },
       true, 2, {{1, 3, 1}, {2, 0, 2}, {1, 3, 1}}},
      {"an entry that does not evaluate to a constant",
       [](Model& m, PNode a, PNode b) {
         // Row 1 reads element 9 of a table of 3 values.
         const PNode table = m.g.constArray({1, 2, 3});
         // Eight of the nine entries are plain constants; the one at [1][1] is enough to drop the
         // match.
         const PNode rows = m.g.op(kArrayOfArrays, {m.g.array({m.g.c(2), m.g.c(2), m.g.c(2)}),
                                                     m.g.array({m.g.c(2), m.g.at(table, m.g.c(9)), m.g.c(2)}),
                                                     m.g.array({m.g.c(2), m.g.c(2), m.g.c(2)})});
         return m.g.at(rows, a, b);
       },
       false, 0, {}},
      {"the same rows with the entry read inside the table",
       [](Model& m, PNode a, PNode b) {
         const PNode table = m.g.constArray({1, 2, 3});
         // Element 2 of the table is 3, so entry [1][1] lowered by 2 is the one nonzero transition
         // left.
         const PNode rows = m.g.op(kArrayOfArrays, {m.g.array({m.g.c(2), m.g.c(2), m.g.c(2)}),
                                                     m.g.array({m.g.c(2), m.g.at(table, m.g.c(2)), m.g.c(2)}),
                                                     m.g.array({m.g.c(2), m.g.c(2), m.g.c(2)})});
         return m.g.at(rows, a, b);
       },
       true, 2, {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
      {"a type index beyond the matrix",
       [](Model& m, PNode a, PNode b) {
         // Element 2 has type 2, while the matrix has rows and columns 0 and 1.
         const PNode type = m.g.constArray({1, 0, 2});
         return m.g.at(m.g.matrix({{2, 4}, {5, 3}}), m.g.at(type, a), m.g.at(type, b));
       },
       false, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Model m;
    m.postCountMinusOne(kLeq, [&](Model& model, PNode a, PNode b) {
      return model.g.sum({model.g.at(model.starts, a), model.g.at(model.durations, a), k.transition(model, a, b)});
    });
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectListPrecedences(context));
    ASSERT_EQ(context.sequenceStructures.size(), k.accepted ? 1u : 0u);
    if (!k.accepted) {
      // A dropped match must leave nothing behind: the list is not registered as a collection
      // either.
      EXPECT_TRUE(context.collections.empty());
      continue;
    }
    const SequenceStructure& s = context.sequenceStructures[0];
    EXPECT_EQ(s.gap, k.gap);
    EXPECT_EQ(durationsOf(s), (Values{2, 3, 4}));
    Matrix rows;
    for (const SequenceEntry& e : s.entries) rows.push_back(e.transitions);
    EXPECT_EQ(rows, k.matrix);
  }
}

TEST(SchedulingListPrecedencesTest, ListsTheCheckRefusesToRegister) {
  {
    // Two constraints on the same list: the second fails the check.
    Model m;
    m.postCountMinusOne(kLeq, startPlusDuration());
    m.postCountMinusOne(kLt, startPlusDuration());
    SchedulingDetectionContext context(m.g.dag, 100);
    // The first constraint is already recorded when the second is refused, and its structure stays
    // in the context, so a false result does not mean that the context is empty.
    EXPECT_FALSE(detectListPrecedences(context));
    EXPECT_EQ(context.sequenceStructures.size(), 1u);
  }
  {
    // A list held by two collection families has no owner.
    Model m;
    const PNode other = m.g.list(3);
    m.g.family({m.l, other});
    m.g.family({other, m.l});
    m.postCountMinusOne(kLeq, startPlusDuration());
    SchedulingDetectionContext context(m.g.dag, 100);
    // The check learns from the context which family a list belongs to, so collectFamilies has to
    // run first.
    collectFamilies(context);
    EXPECT_FALSE(detectListPrecedences(context));
    EXPECT_TRUE(context.sequenceStructures.empty());
  }
  {
    // Two lists of one family share their group and its tasks.
    Model m;
    const PNode other = m.g.list(3);
    const PNode family = m.g.family({m.l, other});
    m.postCountMinusOne(kLeq, startPlusDuration());
    m.postCountMinusOne(kLeq, startPlusDuration(), other);
    SchedulingDetectionContext context(m.g.dag, 100);
    collectFamilies(context);
    ASSERT_TRUE(detectListPrecedences(context));
    ASSERT_EQ(context.sequenceStructures.size(), 2u);
    // Both lists draw on the same three starts, so value v means the same task on each and the
    // second list adds no task.
    EXPECT_EQ(context.tasks.size(), 3u);
    const GroupedCollection& c = context.collections[context.sequenceStructures[1].collection];
    EXPECT_EQ(context.groups[c.group].owner, family);
    EXPECT_EQ(context.groups[c.group].collections.size(), 2u);
  }
  {
    // A list of as many values as the size limit is never a sequence.
    Model m;
    m.postCountMinusOne(kLeq, startPlusDuration());
    // The limit is exclusive: 3 values under a limit of 3 are passed over, yet the result stays
    // true because nothing was contradicted.
    SchedulingDetectionContext context(m.g.dag, 3);
    ASSERT_TRUE(detectListPrecedences(context));
    EXPECT_TRUE(context.sequenceStructures.empty());
  }
  {
    // A start that ends another task already contradicts it.
    Model m;
    m.postCountMinusOne(kLeq, startPlusDuration());
    SchedulingDetectionContext context(m.g.dag, 100);
    // The second argument is the end, so s[1] becomes the end of an unrelated task before the
    // check needs it as the start of the task of value 1.
    context.addTask(m.g.var(), m.s[1]);
    EXPECT_FALSE(detectListPrecedences(context));
  }
}


// Random sequencing models written in the ways the check reads: one or two
// lists of a family over n <= 4 tasks, durations as an array or as ends
// s + d, a transition matrix indexed by the elements or by their types,
// strict or not, either orientation. The records must hold exactly what
// the generator wrote: per value its start, its duration and its row of
// transition times lowered by the matrix's smallest entry, and the gap.
TEST(SchedulingListPrecedencesTest, OracleRecordsWhatTheGeneratorWrote) {
  // The fixed seed makes a failing round repeatable, and the trace text below spells out its
  // model.
  std::mt19937 rng(20270101);
  const auto uniform = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    // With n = 1 there is no pair of neighbours, yet a structure with one entry is still expected.
    const std::int64_t n = uniform(1, 4);
    const int lists = int(uniform(1, 2));
    const bool endsAsSums = uniform(0, 1) == 1;
    const int transitionForm = int(uniform(0, 2));  // none, by element, by type
    const bool strict = uniform(0, 1) == 1;
    const bool reversed = uniform(0, 1) == 1;
    const std::int64_t types = uniform(1, 3);
    Values durations, type;
    for (std::int64_t k = 0; k < n; ++k) {
      durations.push_back(uniform(0, 6));
      type.push_back(uniform(0, types - 1));
    }
    // Types are drawn below `types`, so each index stays inside the table. The table is drawn for
    // form 0 as well, where no constraint reads it.
    const std::int64_t size = transitionForm == 2 ? types : n;
    Matrix table(static_cast<std::size_t>(size), Values(static_cast<std::size_t>(size)));
    // Entries start at 1, so a transition term raises the gap by at least 1 and a matrix that was
    // not lowered would show.
    for (Values& row : table)
      for (std::int64_t& x : row) x = uniform(1, 9);
    std::ostringstream text;
    text << "n " << n << " lists " << lists << " endsAsSums " << endsAsSums << " transition form " << transitionForm
         << " strict " << strict << " reversed " << reversed << " durations";
    for (const std::int64_t d : durations) text << " " << d;
    text << " types";
    for (const std::int64_t t : type) text << " " << t;
    text << " table";
    for (const Values& row : table) {
      text << " [";
      for (const std::int64_t x : row) text << " " << x;
      text << " ]";
    }
    SCOPED_TRACE(text.str());

    Graph g;
    const std::vector<PNode> s = g.vars(std::size_t(n));
    const PNode starts = g.array(s);
    std::vector<PNode> endSums;
    for (std::int64_t k = 0; k < n; ++k) endSums.push_back(g.sum({s[std::size_t(k)]}, durations[std::size_t(k)]));
    const PNode ends = g.array(endSums);
    const PNode durationArray = g.constArray(durations);
    const PNode typeArray = g.constArray(type);
    const PNode matrix = g.matrix(table);
    std::vector<PNode> machines;
    for (int m = 0; m < lists; ++m) machines.push_back(g.list(n));
    g.family(machines);
    for (const PNode l : machines) {
      const PNode i = g.arg();
      const PNode a = g.at(l, i);
      const PNode b = g.at(l, g.sum({i}, 1));
      std::vector<PNode> left;
      if (endsAsSums) {
        left.push_back(g.at(ends, a));
      } else {
        left.push_back(g.at(starts, a));
        left.push_back(g.at(durationArray, a));
      }
      if (transitionForm == 1) left.push_back(g.at(matrix, a, b));
      if (transitionForm == 2) left.push_back(g.at(matrix, g.at(typeArray, a), g.at(typeArray, b)));
      // With ends as sums and no transitions a single term remains; it is used as it stands
      // instead of being wrapped in a sum of one.
      const PNode lhs = left.size() == 1 ? left[0] : g.sum(left);
      const NodeKind k = reversed ? (strict ? kGt : kGeq) : (strict ? kLt : kLeq);
      const PNode right = g.at(starts, b);
      const PNode before = reversed ? g.cmp(k, right, lhs) : g.cmp(k, lhs, right);
      g.forAll(g.range(g.c(0), g.sum({g.count(l)}, -1)), g.function(i, before));
    }
    SchedulingDetectionContext context(g.dag, 100);
    collectFamilies(context);
    ASSERT_TRUE(detectListPrecedences(context));
    ASSERT_EQ(context.sequenceStructures.size(), std::size_t(lists));
    EXPECT_EQ(context.tasks.size(), std::size_t(n));
    // The expected rows and gap.
    Matrix rows(static_cast<std::size_t>(n));
    // Stays 0 without transitions, so the gap formula below holds for every form, and the rows
    // stay empty as the entries' transitions should.
    std::int64_t smallest = 0;
    if (transitionForm != 0) {
      smallest = std::numeric_limits<std::int64_t>::max();
      for (std::int64_t v = 0; v < n; ++v)
        for (std::int64_t w = 0; w < n; ++w) {
          // The minimum runs over pairs of elements, not over the whole table. With n = 1 and type
          // (0), table[0][0] alone counts, even if three types are drawn and another entry is
          // smaller.
          const std::int64_t x = transitionForm == 1 ? table[std::size_t(v)][std::size_t(w)]
                                                     : table[std::size_t(type[std::size_t(v)])][std::size_t(type[std::size_t(w)])];
          rows[std::size_t(v)].push_back(x);
          smallest = std::min(smallest, x);
        }
      for (Values& row : rows)
        for (std::int64_t& x : row) x -= smallest;
    }
    for (int m = 0; m < lists; ++m) {
      const SequenceStructure& seq = context.sequenceStructures[std::size_t(m)];
      // Structures are expected in the order in which the lists' constraints were posted.
      EXPECT_EQ(context.collections[seq.collection].node, machines[std::size_t(m)]);
      // A strict comparison with a smallest entry of 4 must give gap 5.
      EXPECT_EQ(seq.gap, (strict ? 1 : 0) + smallest);
      ASSERT_EQ(seq.entries.size(), std::size_t(n));
      for (std::int64_t v = 0; v < n; ++v) {
        const SequenceEntry& e = seq.entries[std::size_t(v)];
        const TaskBinding& b = context.bindings[std::size_t(e.binding)];
        EXPECT_EQ(b.value, int(v));
        EXPECT_EQ(context.tasks[std::size_t(b.task)].start, s[std::size_t(v)]);
        EXPECT_TRUE(context.tasks[std::size_t(b.task)].end.isEmpty());
        EXPECT_EQ(e.duration, durations[std::size_t(v)]);
        EXPECT_EQ(e.transitions, rows[std::size_t(v)]);
      }
    }
  }
}

}  // namespace scheduling_list_precedences_test
}  // namespace vorlan
