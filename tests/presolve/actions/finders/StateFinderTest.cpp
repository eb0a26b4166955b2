/*
 * Builds pairwise state constraints as models, converts them to graphs, runs the finder and checks
 * the fun_state node that takes the place of the outer conjunction. StateModel describes one
 * constraint; build writes it out as expressions and hands back a Built with the model, its graph
 * and the model indices by which tests recognise intervals and state decisions afterwards. The
 * fixed tests compare operands, transition table and row maxima with numbers worked out by hand.
 * The random test judges the meaning: writtenHolds evaluates the constraint as the loops state it,
 * stateNodeHolds evaluates the node's data, and the two must agree on each enumerated schedule and
 * state assignment.
 */
#include "presolve/actions/finders/StateFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace state_finder_test {

using Rows = std::vector<std::vector<std::int64_t>>;

// Forms of the pair body.
enum class Body { Or, IfDiffer, IfSame };

// A pairwise state constraint over n intervals A[k]:
// and(S, i => and(S', j => body)), the states s[k] constants or integer
// decisions in [0, stateCount - 1], each precedence
// end(A[i]) + delay + M[s[i]][s[j]] <= start(A[j]) (< when strict, the
// matrix term left out without a matrix).
struct StateModel {
  std::string name;
  int n = 3;
  Body body = Body::Or;
  bool strict = false;
  std::int64_t delay = 0;
  bool matrix = true;
  // rows[a][b] is the transition from state a to state b and need not equal rows[b][a]: here 0 to
  // 1 takes 3 and 1 to 0 takes 2. Both dimensions have to cover each state in use.
  Rows rows{{0, 3, 1}, {2, 0, 4}, {1, 1, 0}};
  // One state per interval: build reads n values from here, so a test that changes n has to resize
  // this as well.
  std::vector<std::int64_t> states{0, 1, 2};
  bool variableStates = false;
  int stateCount = 3;
  bool overList = false;      // S = S' = a list L of n values
  bool innerFromNext = true;  // S' = range(i + 1, n), else range(0, n)
  bool innerReversed = false; // the inner loop reads the intervals in reverse order
  std::int64_t backDelay = -1; // the delay of P(j, i) when not -1
};

std::string describe(const StateModel& c) {
  std::ostringstream os;
  os << c.name << ": n " << c.n << ", body " << static_cast<int>(c.body) << ", strict " << c.strict << ", delay "
     << c.delay << ", matrix " << c.matrix << ", variable states " << c.variableStates << ", list " << c.overList
     << ", inner from next " << c.innerFromNext << ", states";
  for (const std::int64_t s : c.states) os << ' ' << s;
  os << ", rows";
  for (const auto& row : c.rows) {
    os << " [";
    for (const std::int64_t v : row) os << ' ' << v;
    os << " ]";
  }
  return os.str();
}

// The converted graph of a state model, with the model indices of its
// intervals and state decisions.
struct Built {
  // Members are destroyed in reverse order, so the preprocessor goes before the model it was made
  // from.
  BModel model;
  std::unique_ptr<Preprocessor> preprocessor;
  std::vector<std::uint32_t> intervals;
  std::vector<std::uint32_t> stateDecisions;
  std::uint32_t list = 0;
  std::uint32_t root = 0;  // the model index of the constraint

  PDag& dag() { return preprocessor->pdag(); }
};

// Writes the model of c, converts it and, with presolve set, runs the common plan on the graph.
// Built lives on the heap, so the model keeps its address when the result is returned. The
// constraint and the objective are added before the model is closed, and the conversion comes
// after that.
std::unique_ptr<Built> build(const StateModel& c, bool presolve = false) {
  auto b = std::make_unique<Built>();
  BModel& m = b->model;
  const auto expr = [&m](std::uint8_t o, std::initializer_list<std::uint32_t> ops) {
    const std::uint32_t e = m.createExpression(o);
    for (const std::uint32_t x : ops) m.addOperand(e, x);
    return e;
  };
  const std::uint32_t n = static_cast<std::uint32_t>(c.n);
  for (std::uint32_t k = 0; k < n; ++k) b->intervals.push_back(expr(op::kInterval, {m.intConstant(0), m.intConstant(30)}));
  const std::uint32_t array = m.createExpression(op::kArray);
  for (const std::uint32_t a : b->intervals) m.addOperand(array, a);
  const std::uint32_t reversed = m.createExpression(op::kArray);
  // The unsigned index is tested before it is decremented, so the loop ends after 0. For n = 3 the
  // array reads A[2], A[1], A[0].
  for (std::uint32_t k = n; k-- > 0;) m.addOperand(reversed, b->intervals[k]);
  std::uint32_t states = 0;
  if (c.variableStates) {
    states = m.createExpression(op::kArray);
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t s = expr(op::kInt, {m.intConstant(0), m.intConstant(c.stateCount - 1)});
      b->stateDecisions.push_back(s);
      m.addOperand(states, s);
    }
  } else {
    states = m.createIntConstArray(c.states.data(), n);
  }
  const std::uint32_t gaps = m.createExpression(op::kArray);
  for (const auto& row : c.rows) {
    m.addOperand(gaps, m.createIntConstArray(row.data(), static_cast<std::uint32_t>(row.size())));
  }
  const std::uint32_t i = m.createExpression(op::kArgument);
  const std::uint32_t j = m.createExpression(op::kArgument);
  const std::uint32_t si = expr(op::kAt, {states, i});
  const std::uint32_t sj = expr(op::kAt, {states, j});
  const std::uint32_t ai = expr(op::kAt, {array, i});
  const std::uint32_t aj = expr(op::kAt, {c.innerReversed ? reversed : array, j});
  // With delay 1, states 0 and 1 and the default matrix this gives end(a) + 1 + 3 <= start(bb).
  // With neither delay nor matrix there is no sum and the bare end(a) is compared, so the finder
  // meets both shapes.
  const auto precedence = [&](std::uint32_t a, std::uint32_t bb, std::uint32_t sa, std::uint32_t sb,
                               std::int64_t delay) {
    std::uint32_t left = expr(op::kEnd, {a});
    if (c.matrix || delay != 0) {
      const std::uint32_t sum = expr(op::kSum, {left});
      if (delay != 0) m.addOperand(sum, m.intConstant(delay));
      if (c.matrix) m.addOperand(sum, expr(op::kAt, {gaps, sa, sb}));
      left = sum;
    }
    return expr(c.strict ? op::kLt : op::kLeq, {left, expr(op::kStart, {bb})});
  };
  const std::uint32_t p1 = precedence(ai, aj, si, sj, c.delay);
  // The reverse order swaps the states along with the intervals, so it reads the matrix at
  // [s[j]][s[i]]. Swapping just one of the two would state a different constraint.
  const std::uint32_t p2 = precedence(aj, ai, sj, si, c.backDelay < 0 ? c.delay : c.backDelay);
  std::uint32_t body = 0;
  switch (c.body) {
    // All three forms say the same: equal states need nothing, different ones need p1 or p2. The
    // constant 1 is the branch for equal states, which is the else branch under kNeq and the then
    // branch under kEq.
    case Body::Or: body = expr(op::kOr, {expr(op::kEq, {si, sj}), p1, p2}); break;
    case Body::IfDiffer: body = expr(op::kIf, {expr(op::kNeq, {si, sj}), expr(op::kOr, {p1, p2}), m.intConstant(1)}); break;
    case Body::IfSame: body = expr(op::kIf, {expr(op::kEq, {si, sj}), m.intConstant(1), expr(op::kOr, {p1, p2})}); break;
  }
  if (c.overList) b->list = expr(op::kList, {m.intConstant(c.n)});
  // Starting at i + 1 visits each pair once. The full range and the list visit each pair twice and
  // also pair i with itself, which adds nothing because its two states are equal. With a list both
  // loops share one node.
  const std::uint32_t innerDomain =
      c.overList ? b->list
                 : expr(op::kRange, {c.innerFromNext ? expr(op::kSum, {i, m.intConstant(1)}) : m.intConstant(0),
                                     m.intConstant(c.n)});
  const std::uint32_t outerDomain = c.overList ? b->list : expr(op::kRange, {m.intConstant(0), m.intConstant(c.n)});
  const std::uint32_t inner = expr(op::kAnd, {innerDomain, expr(op::kLambdaFunction, {j, body})});
  b->root = expr(op::kAnd, {outerDomain, expr(op::kLambdaFunction, {i, inner})});
  m.addConstraint(b->root);
  std::uint32_t makespan = expr(op::kMax, {});
  for (const std::uint32_t a : b->intervals) m.addOperand(makespan, expr(op::kEnd, {a}));
  m.addObjective(makespan, ObjectiveDirection::Minimize);
  m.close();
  b->preprocessor = std::make_unique<Preprocessor>(m);
  b->preprocessor->convert(ConversionRequest{});
  if (presolve) {
    BParameters parameters(nullptr);
    parameters.registerParameters();
    b->preprocessor->appendActions(commonPreprocessingPlan(parameters));
    ActionProgress progress;
    b->preprocessor->run(progress);
  }
  return b;
}

// The fun_state nodes of the graph.
std::vector<PNode> stateNodes(PDag& dag) {
  std::vector<PNode> out;
  for (std::uint32_t k = 0; k < dag.nodeCount(); ++k) {
    if (dag.type(k) == kind::kFunState) out.push_back(dag.node(k));
  }
  return out;
}

std::size_t countKind(PDag& dag, NodeKind k) {
  std::size_t count = 0;
  for (std::uint32_t x = 0; x < dag.nodeCount(); ++x) count += dag.type(x) == k ? 1 : 0;
  return count;
}

const StateDataSet& dataOf(PNode node) { return dynamic_cast<const StateDataSet&>(*node.dataSet()); }

// The position of a model index in `ids`, -1 when absent.
int positionOf(const std::vector<std::uint32_t>& ids, std::uint32_t modelIndex) {
  // Model indices tie a graph node to the interval or decision that build made, since node indices
  // say nothing about the model.
  const auto it = std::find(ids.begin(), ids.end(), modelIndex);
  return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

// --- the three written forms ---

TEST(StateFinderTest, RecognisesThePairwiseConstraintInEachWrittenForm) {
  const std::vector<StateModel> cases = {
      {.name = "or", .body = Body::Or},
      {.name = "if differ", .body = Body::IfDiffer},
      {.name = "if same", .body = Body::IfSame},
      {.name = "if differ over a list", .body = Body::IfDiffer, .overList = true},
      {.name = "or over every j", .body = Body::Or, .innerFromNext = false},
  };
  for (const StateModel& c : cases) {
    SCOPED_TRACE(describe(c));
    std::unique_ptr<Built> b = build(c);
    PDag& dag = b->dag();
    const std::size_t funAnds = countKind(dag, kind::kFunAnd);
    StateFinder finder(dag);
    EXPECT_EQ(finder.name(), "StateFinder");
    finder.run();
    const std::vector<PNode> found = stateNodes(dag);
    ASSERT_EQ(found.size(), 1u);
    const PNode node = found[0];
    // The root keeps its kind's place: one fun_and fewer, the inner loop stays.
    EXPECT_EQ(countKind(dag, kind::kFunAnd), funAnds - 1);
    EXPECT_EQ(node.subValueType(), subvalue::kBool);
    const StateDataSet& data = dataOf(node);
    EXPECT_EQ(data.firstGroupSize, 3);
    EXPECT_EQ(data.secondGroupSize, 0);
    EXPECT_EQ(data.values, (std::vector<std::int64_t>{0, 1, 2}));
    ASSERT_TRUE(data.table.has_value());
    // Delay 0 and a comparison that is not strict leave the matrix as written, so the rows are
    // compared unchanged and the index list stays empty.
    EXPECT_EQ(data.table->rows, c.rows);
    EXPECT_TRUE(data.table->indices.empty());
    EXPECT_TRUE(data.table->flag);
    ASSERT_TRUE(data.extraValues.has_value());
    // The largest entry of each row: 3 from {0, 3, 1}, 4 from {2, 0, 4}, 1 from {1, 1, 0}.
    EXPECT_EQ(*data.extraValues, (std::vector<std::int64_t>{3, 4, 1}));
    // Operands: the former two, the index set, the three elements.
    ASSERT_EQ(node.operandCount(), 6u);
    EXPECT_EQ(node.operand(1).type(), kind::kFunction);
    if (c.overList) {
      EXPECT_EQ(node.operand(0).type(), kind::kList);
      EXPECT_EQ(node.operand(2), node.operand(0));
    } else {
      EXPECT_EQ(node.operand(0).type(), kind::kRange);
      EXPECT_EQ(node.operand(2).type(), kind::kConstArray);
    }
    for (std::uint32_t k = 0; k < 3; ++k) {
      // The elements must follow the order of A, because states and elements are matched by
      // position.
      EXPECT_EQ(positionOf(b->intervals, dag.modelIndex(node.operand(3 + k).index)), static_cast<int>(k));
    }
  }
}

// The local search runs the finder on the graph the common plan left: the
// constraint is still found there.
TEST(StateFinderTest, FindsTheConstraintAfterTheCommonPlan) {
  const std::vector<StateModel> cases = {
      {.name = "or with delay and matrix", .body = Body::Or, .delay = 1},
      {.name = "if differ, strict", .body = Body::IfDiffer, .strict = true},
      {.name = "if same over a list", .body = Body::IfSame, .overList = true},
  };
  for (const StateModel& c : cases) {
    SCOPED_TRACE(describe(c));
    // The second argument runs the common plan first, so the finder may meet reshaped expressions.
    // One fun_state over three elements is all that is asked here; operands and table are checked
    // in the test above.
    std::unique_ptr<Built> b = build(c, true);
    StateFinder(b->dag()).run();
    const std::vector<PNode> found = stateNodes(b->dag());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(dataOf(found[0]).firstGroupSize, 3);
  }
}

// Shapes that say something else are left as they are.
TEST(StateFinderTest, LeavesOtherShapesAlone) {
  // In the first case position j reads the state s[j] but the interval A[n - 1 - j], so state and
  // interval no longer belong together. In the second the separation, 1 or 2, depends on which
  // interval the outer loop holds, which one table over states cannot express. In the third the
  // entry -1 with delay 0 gives a separation below zero.
  const std::vector<StateModel> cases = {
      {.name = "inner loop over the intervals in another order", .innerReversed = true},
      {.name = "the two orders with different delays", .delay = 1, .backDelay = 2},
      {.name = "a transition that makes a separation negative", .delay = 0, .rows = {{0, -1, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const StateModel& c : cases) {
    SCOPED_TRACE(describe(c));
    std::unique_ptr<Built> b = build(c);
    PDag& dag = b->dag();
    StateFinder finder(dag);
    finder.run();
    EXPECT_TRUE(stateNodes(dag).empty());
    EXPECT_EQ(dag.type(dag.constraints()[0]), kind::kFunAnd);
  }
}

// Index sets given as constant ranges get the index array 0 .. n-1, boolean
// for at most two elements.
TEST(StateFinderTest, ARangeIndexSetBecomesAnIndexArray) {
  // The sizes straddle the change of element type: indices 0 and 1 fit a boolean, index 2 does
  // not.
  for (const int n : {2, 3, 4}) {
    StateModel c{.name = "range", .n = n, .delay = 1, .matrix = false};
    c.states.assign(static_cast<std::size_t>(n), 0);
    c.states[0] = 1;
    SCOPED_TRACE(describe(c));
    std::unique_ptr<Built> b = build(c);
    PDag& dag = b->dag();
    StateFinder(dag).run();
    const std::vector<PNode> found = stateNodes(dag);
    ASSERT_EQ(found.size(), 1u);
    const PNode indices = found[0].operand(2);
    ASSERT_EQ(indices.type(), kind::kConstArray);
    EXPECT_EQ(indices.subValueType(), n <= 2 ? subvalue::kBool : subvalue::kInt);
    EXPECT_FALSE(indices.isFailable());
    ASSERT_EQ(indices.coefficientCount(), static_cast<std::uint32_t>(n));
    for (int k = 0; k < n; ++k) EXPECT_EQ(indices.coefficient(static_cast<std::uint32_t>(k)), k);
  }
}

// Without a transition lookup: a zero delay gives the trivial table, which
// leaves table and maxima absent; a delay gives one row reached from every
// state through the row-index list.
TEST(StateFinderTest, TablesWithoutTransitionLookup) {
  {
    // A separation of 0 between any two states needs no table, and stateNodeHolds reads a missing
    // table as 0.
    StateModel c{.name = "no delay", .delay = 0, .matrix = false};
    std::unique_ptr<Built> b = build(c);
    StateFinder(b->dag()).run();
    const std::vector<PNode> found = stateNodes(b->dag());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(dataOf(found[0]).table.has_value());
    EXPECT_FALSE(dataOf(found[0]).extraValues.has_value());
    EXPECT_EQ(dataOf(found[0]).values, c.states);
  }
  {
    // On integers end + 2 < start is the same as end + 3 <= start, hence the single entry 3. The
    // index list {0, 0, 0} sends states 0, 1 and 2 to row and column 0, and the maxima are listed
    // per state, so 3 appears three times.
    StateModel c{.name = "strict with delay 2", .strict = true, .delay = 2, .matrix = false};
    std::unique_ptr<Built> b = build(c);
    StateFinder(b->dag()).run();
    const std::vector<PNode> found = stateNodes(b->dag());
    ASSERT_EQ(found.size(), 1u);
    const StateDataSet& data = dataOf(found[0]);
    ASSERT_TRUE(data.table.has_value());
    EXPECT_EQ(data.table->rows, (Rows{{3}}));
    EXPECT_EQ(data.table->indices, (std::vector<std::int32_t>{0, 0, 0}));
    ASSERT_TRUE(data.extraValues.has_value());
    EXPECT_EQ(*data.extraValues, (std::vector<std::int64_t>{3, 3, 3}));
  }
}

// With a row-index list v, row r's maximum runs over T[v[r]][v[c]].
TEST(StateFinderTest, RowMaximaFollowTheRowIndexList) {
  StateFinder::TransitionTable table;
  table.rows = {{0, 5}, {7, 1}};
  table.present = true;
  EXPECT_EQ(StateFinder::rowMaxima(table), (std::vector<std::int64_t>{5, 7}));
  // The result now has one entry per index, not per row. Entry 0 has v[0] = 1 and looks at
  // T[1][1], T[1][1], T[1][0], that is 1, 1, 7, so it is 7. Entry 2 has v[2] = 0 and looks at 5,
  // 5, 0, so it is 5.
  table.indices = {1, 1, 0};
  EXPECT_EQ(StateFinder::rowMaxima(table), (std::vector<std::int64_t>{7, 7, 5}));
}

// Variable states: the state decisions follow the elements as operands.
TEST(StateFinderTest, VariableStatesBecomeOperands) {
  StateModel c{.name = "variable states", .body = Body::IfDiffer, .variableStates = true};
  std::unique_ptr<Built> b = build(c);
  PDag& dag = b->dag();
  StateFinder(dag).run();
  const std::vector<PNode> found = stateNodes(dag);
  ASSERT_EQ(found.size(), 1u);
  const StateDataSet& data = dataOf(found[0]);
  EXPECT_EQ(data.firstGroupSize, 3);
  EXPECT_EQ(data.secondGroupSize, 3);
  // No constants are stored, since the states are operands now. The nine operands are the two
  // former ones, the index set, three elements at 3 to 5 and three state decisions at 6 to 8.
  EXPECT_TRUE(data.values.empty());
  ASSERT_EQ(found[0].operandCount(), 9u);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(positionOf(b->stateDecisions, dag.modelIndex(found[0].operand(6 + k).index)), static_cast<int>(k));
  }
}

// --- oracle ---

// Whether the written constraint holds at (start, end, state) of every
// interval: for every pair the loops visit, equal states or one order
// separated by delay plus transition.
bool writtenHolds(const StateModel& c, const std::vector<std::int64_t>& start, const std::vector<std::int64_t>& end,
                  const std::vector<std::int64_t>& state) {
  // True when a ends early enough for b by the formula as written, with strictness kept as < and
  // the delay apart from the matrix. The data set folds these into its table, so the two
  // evaluations reach their answers by different routes.
  const auto before = [&](int a, int b) {
    std::int64_t left = end[std::size_t(a)] + c.delay;
    if (c.matrix) left += c.rows[std::size_t(state[std::size_t(a)])][std::size_t(state[std::size_t(b)])];
    return c.strict ? left < start[std::size_t(b)] : left <= start[std::size_t(b)];
  };
  for (int i = 0; i < c.n; ++i) {
    for (int j = c.innerFromNext ? i + 1 : 0; j < c.n; ++j) {
      // Equal states need no order. This also passes over the pair of an interval with itself,
      // which occurs when j starts at 0.
      if (state[std::size_t(i)] == state[std::size_t(j)]) continue;
      if (!before(i, j) && !before(j, i)) return false;
    }
  }
  return true;
}

// Whether the state node's structure holds there: two elements of
// different states run one after the other, separated by the table's entry.
bool stateNodeHolds(const StateDataSet& data, const std::vector<int>& element, const std::vector<std::int64_t>& start,
                    const std::vector<std::int64_t>& end, const std::vector<std::int64_t>& state) {
  // Looks the separation up as the data set stores it. With an index list v the entry is
  // rows[v[a]][v[b]]: for v = {0, 0, 0} and rows {{3}}, states 0 and 2 give 3. An empty list means
  // that states index the rows directly.
  const auto transition = [&](std::int64_t a, std::int64_t b) -> std::int64_t {
    if (!data.table) return 0;
    const std::vector<std::int32_t>& v = data.table->indices;
    const std::size_t r = v.empty() ? std::size_t(a) : std::size_t(v[std::size_t(a)]);
    const std::size_t col = v.empty() ? std::size_t(b) : std::size_t(v[std::size_t(b)]);
    return data.table->rows[r][col];
  };
  const std::size_t n = element.size();
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t q = p + 1; q < n; ++q) {
      // p and q are positions among the node's elements, a and b the intervals found there; start,
      // end and state are indexed by interval.
      const int a = element[p];
      const int b = element[q];
      const std::int64_t sa = state[std::size_t(a)];
      const std::int64_t sb = state[std::size_t(b)];
      if (sa == sb) continue;
      // The comparison is <= for strict constraints too, because the extra unit is part of the
      // table entry, as when a strict delay of 2 is stored as 3.
      const bool ab = end[std::size_t(a)] + transition(sa, sb) <= start[std::size_t(b)];
      const bool ba = end[std::size_t(b)] + transition(sb, sa) <= start[std::size_t(a)];
      if (!ab && !ba) return false;
    }
  }
  return true;
}

// On random instances the rewritten node states exactly the written
// constraint at every schedule of the intervals and every assignment of the
// states.
TEST(StateFinderTest, TheStateNodeStatesWhatThePairsState) {
  std::mt19937 rng(20270101);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int rewritten = 0;
  for (int trial = 0; trial < 40; ++trial) {
    StateModel c;
    c.name = "random " + std::to_string(trial);
    // Small sizes keep the enumeration short: at most 6·6·6 = 216 schedules times 3·3·3 = 27 state
    // assignments in a trial.
    c.n = pick(2, 3);
    c.body = static_cast<Body>(pick(0, 2));
    c.strict = pick(0, 1) == 1;
    c.delay = pick(0, 2);
    c.matrix = pick(0, 3) != 0;
    c.variableStates = pick(0, 2) == 0;
    c.stateCount = pick(2, 3);
    c.innerFromNext = pick(0, 1) == 1;
    c.overList = false;
    // The diagonal stays 0 and the other entries are drawn from 0 to 3, so no separation is
    // negative and each trial is expected to be rewritten.
    c.rows.assign(std::size_t(c.stateCount), std::vector<std::int64_t>(std::size_t(c.stateCount), 0));
    for (int a = 0; a < c.stateCount; ++a) {
      for (int s = 0; s < c.stateCount; ++s) {
        if (a != s) c.rows[std::size_t(a)][std::size_t(s)] = pick(0, 3);
      }
    }
    c.states.clear();
    for (int k = 0; k < c.n; ++k) c.states.push_back(pick(0, c.stateCount - 1));
    SCOPED_TRACE(describe(c));
    std::unique_ptr<Built> b = build(c);
    PDag& dag = b->dag();
    StateFinder(dag).run();
    const std::vector<PNode> found = stateNodes(dag);
    ASSERT_EQ(found.size(), 1u);
    ++rewritten;
    const PNode node = found[0];
    const StateDataSet& data = dataOf(node);
    ASSERT_EQ(data.firstGroupSize, c.n);
    std::vector<int> element;
    for (int k = 0; k < c.n; ++k) {
      element.push_back(positionOf(b->intervals, dag.modelIndex(node.operand(3 + std::uint32_t(k)).index)));
      ASSERT_GE(element.back(), 0);
    }
    // Every schedule of starts in 0..5 with lengths 1 or 2, every state
    // assignment (the constant one when the states are fixed).
    const int positions = 6;
    std::vector<int> lengths;
    for (int k = 0; k < c.n; ++k) lengths.push_back(pick(1, 2));
    std::int64_t combos = 1;
    for (int k = 0; k < c.n; ++k) combos *= positions;
    std::int64_t stateCombos = 1;
    if (c.variableStates) {
      for (int k = 0; k < c.n; ++k) stateCombos *= c.stateCount;
    }
    for (std::int64_t sc = 0; sc < stateCombos; ++sc) {
      std::vector<std::int64_t> state = c.states;
      if (c.variableStates) {
        // The code is read as digits in base stateCount, interval 0 first. With 3 states and 2
        // intervals, code 5 gives the states 2 and 1.
        std::int64_t code = sc;
        for (int k = 0; k < c.n; ++k) {
          state[std::size_t(k)] = code % c.stateCount;
          code /= c.stateCount;
        }
      }
      // The states as the node reads them: its constants or its state
      // nodes, in element order.
      std::vector<std::int64_t> nodeState(std::size_t(c.n), 0);
      // The node lists its states by element position while the oracle wants them by interval, so
      // element[p] translates. For state decisions the owner is found by model index, so decisions
      // attached to the wrong elements would give different states and show up in the comparison.
      for (int p = 0; p < c.n; ++p) {
        if (c.variableStates) {
          const PNode s = node.operand(3 + std::uint32_t(c.n + p));
          const int owner = positionOf(b->stateDecisions, dag.modelIndex(s.index));
          ASSERT_GE(owner, 0);
          nodeState[std::size_t(element[std::size_t(p)])] = state[std::size_t(owner)];
        } else {
          nodeState[std::size_t(element[std::size_t(p)])] = data.values[std::size_t(p)];
        }
      }
      for (std::int64_t code = 0; code < combos; ++code) {
        std::vector<std::int64_t> start(std::size_t(c.n));
        std::vector<std::int64_t> end(std::size_t(c.n));
        std::int64_t rest = code;
        for (int k = 0; k < c.n; ++k) {
          // The same decoding in base 6: code 8 puts interval 0 at 2 and interval 1 at 1.
          // Schedules with overlapping intervals are enumerated as well, so violated constraints
          // are compared too.
          start[std::size_t(k)] = rest % positions;
          end[std::size_t(k)] = start[std::size_t(k)] + lengths[std::size_t(k)];
          rest /= positions;
        }
        // Equality checks both directions: a node that forbids an allowed schedule fails just as
        // one that admits a forbidden schedule does.
        ASSERT_EQ(writtenHolds(c, start, end, state), stateNodeHolds(data, element, start, end, nodeState))
            << "at state code " << sc << ", schedule code " << code;
      }
    }
  }
  EXPECT_EQ(rewritten, 40);
}

}  // namespace state_finder_test
}  // namespace vorlan
